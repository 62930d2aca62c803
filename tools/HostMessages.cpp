/*
 * Writes the host's messages to stderr with control characters escaped and returns the exit code
 * the caller passes on.
 */
#include "tools/HostMessages.h"

#include <cstdio>

namespace qlmhost {

ShownPaths shownPaths;

// Returns 2 and shows message as given, without the path substitution Warn and Failure apply.
int UsageError(const std::string& message, const char* helpCommand)
{
  std::fprintf(stderr, "qlm-host: %s\ntry '%s'\n", ControlsEscaped(message).c_str(), helpCommand);
  return 2;
}

void Warn(const std::string& message)
{
  std::fprintf(stderr, "qlm-host: warning: %s\n", ControlsEscaped(shownPaths.In(message)).c_str());
}

int Failure(const std::string& message, int code)
{
  std::fprintf(stderr, "qlm-host: %s\n", ControlsEscaped(shownPaths.In(message)).c_str());
  return code;
}

// Singular only for exactly 1, so 0 reads "0 channels".
std::string ChannelCountText(int channels)
{
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::string FrameCountText(size_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

}  // namespace qlmhost
