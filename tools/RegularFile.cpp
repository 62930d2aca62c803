/*
 * Opens only regular files. OpenRegularFile opens without blocking, checks the file type through
 * the descriptor, then restores blocking and hands back the descriptor and size. ReadRegularFile
 * reads a whole file through it when the size is within maxBytes.
 */
#include "tools/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qlmhost {

namespace {

const char* KindOfNonRegular(mode_t mode)
{
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

int OpenRegularFile(const std::string& path, uint64_t& size, std::string& error)
{
  // Non-blocking, so a FIFO without a writer answers at once; checked
  // through the descriptor, so what is checked is what gets read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "cannot read " + path + ": " + KindOfNonRegular(status.st_mode);
    close(fd);
    return -1;
  }
  // Blocking is restored so later reads wait for data instead of failing with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = uint64_t(status.st_size);
  return fd;
}

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error)
{
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, size, error);
  if (fd < 0) return false;
  if (size > maxBytes) {
    close(fd);
    error = path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " expected";
    return false;
  }
  // The size is the one fstat gave at opening; a file that grows afterwards is read only that far.
  bytes.resize(size_t(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  // errno is kept before close can change it; when none is kept, the file ended early and is
  // reported as shrunk.
  const int readError = done < bytes.size() ? errno : 0;
  close(fd);
  if (done < bytes.size()) {
    error = "cannot read " + path + (readError ? std::string(": ") + std::strerror(readError) : ": it shrank");
    return false;
  }
  return true;
}

}  // namespace qlmhost
