#pragma once
// The files a run will write, checked before anything is read or measured:
// none may be the file being read (writing the processed audio over its own
// input destroys the input while it is measured), none may share its file
// with another, and each must be writable now, so a bad name costs no
// measurement.

#include <string>
#include <vector>

namespace qlmhost {

// A path and the option that named it, for messages.
struct NamedPath {
  std::string option;
  std::string path;
};

// The file `path` names: where a symbolic link leads, link after link,
// whether or not the file there exists yet (a dangling link names the file
// it would be). `path` itself when it is no link, or when the links loop or
// cannot be read, which opening it then reports.
std::string FileNamedBy(const std::string& path);

// Whether two paths name one file: by device and inode when both exist,
// otherwise by their paths with every link resolved.
bool SameFile(const std::string& a, const std::string& b);

// Whether `path` names the file open on descriptor `fd`, by device and inode.
bool IsOpenOn(const std::string& path, int fd);

// Whether a file can be written at `path` now: an existing regular file that
// may be written, or a new name in a folder that may be written (for a
// dangling link, the folder of the file it names).
bool CheckWritable(const std::string& path, std::string& error);

// Every output against every input, against each other, against standard
// output and error, and for writing.
// Empty paths are skipped.
bool CheckOutputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs, std::string& error);

}  // namespace qlmhost
