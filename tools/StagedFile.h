#pragma once
// Files the host program writes appear whole or not at all. Each output is
// written under a new name in its destination's folder, flushed to disk and
// renamed over the destination only once the run has succeeded. An error
// removes the new file, and so does SIGINT, SIGTERM, SIGHUP or SIGPIPE,
// before the signal ends the program as it would have (a signal the program
// was started with ignored stays ignored). Until the rename, an existing
// destination stays byte for byte as it was.
//
// The destination must be a regular file or a new name: a rename would put
// a file where a device or a FIFO was, so those are refused before the run
// (see OutputPaths.h). A destination that is a link to a file replaces that
// file, as writing through the link did. A file replaced keeps its mode.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qlmhost {

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { Discard(); }

  // Makes the new, empty file next to `destination`. False with a message
  // that names the destination.
  bool Create(const std::string& destination, std::string& error);
  // Where the writer writes: the new file's absolute path.
  const std::string& Path() const { return path; }
  bool Created() const { return descriptor >= 0; }
  // Removes the new file, if it is still there.
  void Discard();

 private:
  friend bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error);
  bool Flush(std::string& error);
  bool Rename(std::string& error);

  std::string named;        // as given, for messages
  std::string destination;  // the file replaced: a link's target
  std::string path;
  int descriptor = -1;  // kept open, so the flush reaches what every writer wrote
  int slot = -1;        // in the table the signal handler removes from
  bool keepMode = false;
  mode_t mode = 0;
};

// Flushes every created file to disk, then renames each over its
// destination, with signals held off until all are in place: a signal then
// ends the program after the last rename. A flush that fails renames none
// (the files stay staged for their owners to discard); false with a message.
bool CommitStagedFiles(const std::vector<StagedFile*>& files, std::string& error);

}  // namespace qlmhost
