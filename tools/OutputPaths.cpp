/*
 * Checks the files a run will write before the run starts. CheckOutputs takes each non-empty
 * output in order and refuses it when it is an input, standard output or error, or an earlier
 * output; it then asks CheckWritable whether the file can be written. SameFile decides whether two
 * paths are one file: by device and inode when both exist, otherwise by the paths after
 * FileNamedBy follows their links and ResolvedPath normalizes them, so an output not yet created
 * can still match. Every refusal leaves its message in `error`.
 */
#include "tools/OutputPaths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qlmhost {

namespace {

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

std::string ResolvedPath(const std::string& path)
{
  std::error_code failed;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failed);
  // weakly_canonical resolves the part of the path that exists and tidies the rest; when it fails,
  // the path is only normalized lexically, so "a/./b" still equals "a/b".
  return failed ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

std::string ParentFolder(const std::string& path)
{
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name's folder is the working folder, ".".
  return parent.empty() ? "." : parent.string();
}

}  // namespace

std::string FileNamedBy(const std::string& path)
{
  constexpr int kMaxLinksFollowed = 40;  // as the system follows them before it gives up
  std::string current = path;
  for (int followed = 0; followed < kMaxLinksFollowed; ++followed) {
    struct stat status;
    // lstat looks at the link itself; when it fails, as at the missing target of a dangling link,
    // that target is the answer.
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof target);
    // readlink writes no terminator, and a result that fills the buffer may be cut short, so the
    // path is given up.
    if (length <= 0 || size_t(length) >= sizeof target) return path;
    const std::filesystem::path next(std::string(target, size_t(length)));
    // A relative target is taken from the link's own folder: link /out/x pointing to ../y names
    // /out/../y.
    current = next.is_absolute() ? next.string() : (std::filesystem::path(current).parent_path() / next).string();
  }
  return path;
}

bool SameFile(const std::string& a, const std::string& b)
{
  struct stat first, second;
  const bool firstExists = stat(a.c_str(), &first) == 0, secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  // When only one of the two exists, they cannot be one file.
  if (firstExists != secondExists) return false;
  return ResolvedPath(FileNamedBy(a)) == ResolvedPath(FileNamedBy(b));
}

bool IsOpenOn(const std::string& path, int fd)
{
  struct stat file, open;
  return stat(path.c_str(), &file) == 0 && fstat(fd, &open) == 0 && file.st_dev == open.st_dev &&
         file.st_ino == open.st_ino;
}

bool CheckWritable(const std::string& path, std::string& error)
{
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    // An output is renamed over its destination at the end; that must never be a device or a FIFO.
    if (S_ISDIR(status.st_mode)) return Fail(error, "cannot write " + path + ": a folder");
    if (!S_ISREG(status.st_mode)) return Fail(error, "cannot write " + path + ": not a regular file");
    if (access(path.c_str(), W_OK) != 0) return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
    return true;
  }
  // Only a missing file goes on to the folder check; any other failure, such as search permission
  // denied along the way, is reported.
  if (errno != ENOENT) return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
  const std::string folder = ParentFolder(FileNamedBy(path));
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return Fail(error, "cannot write " + path + ": no folder " + folder);
  // Creating a file needs both write and search permission on its folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
  return true;
}

bool CheckOutputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs, std::string& error)
{
  for (size_t i = 0; i < outputs.size(); ++i) {
    const NamedPath& output = outputs[i];
    if (output.path.empty()) continue;
    for (const NamedPath& input : inputs)
      if (!input.path.empty() && SameFile(output.path, input.path))
        return Fail(error, output.option + " " + output.path + " is the " + input.option + "; it would be overwritten");
    if (IsOpenOn(output.path, STDOUT_FILENO))
      return Fail(error,
                  output.option + " " + output.path + " is the program's standard output, where the report goes");
    if (IsOpenOn(output.path, STDERR_FILENO))
      return Fail(error, output.option + " " + output.path + " is the program's standard error, where messages go");
    // Only earlier outputs are compared, so each pair is checked once and the message names the
    // earlier option first.
    for (size_t j = 0; j < i; ++j)
      if (!outputs[j].path.empty() && SameFile(output.path, outputs[j].path))
        return Fail(error, outputs[j].option + " and " + output.option + " both name " + output.path);
    if (!CheckWritable(output.path, error)) return false;
  }
  return true;
}

}  // namespace qlmhost
