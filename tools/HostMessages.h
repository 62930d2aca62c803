#pragma once
// The program's messages on standard error: a usage error with its hint, a
// warning, a failure with its exit status. Each names files as they were
// typed, through `shownPaths`.
#include <cstddef>
#include <string>

#include "tools/ShownPaths.h"

namespace qlmhost {

// How messages name the files of this run: as typed, tidied. Filled once,
// before anything that may fail names a file.
extern ShownPaths shownPaths;

// One line that says what is wrong, and where the full usage is; returns 2.
int UsageError(const std::string& message, const char* helpCommand = "qlm-host measure --help");

void Warn(const std::string& message);

// Says what failed; returns `code`.
int Failure(const std::string& message, int code = 1);

// "1 channel", "2 channels".
std::string ChannelCountText(int channels);

// "1 frame", "2 frames".
std::string FrameCountText(size_t frames);

}  // namespace qlmhost
