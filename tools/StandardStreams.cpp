#include "tools/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qlmhost {

bool OccupyStandardDescriptors()
{
  const struct {
    int descriptor;
    int mode;  // the opposite of its use, so that using it fails
  } streams[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
  for (const auto& stream : streams) {
    if (fcntl(stream.descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the one closed: those below it are open.
    const int opened = open("/dev/null", stream.mode);
    if (opened < 0) return false;
    if (opened != stream.descriptor) {
      close(opened);
      return false;
    }
  }
  return true;
}

bool StandardOutputWritten() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

}  // namespace qlmhost
