/*
 * Shows on standard error the share of a long input measured so far, as a percent rewritten in
 * place; whether to show it is settled once, in the constructor.
 */
#include "tools/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qlmhost {
namespace {

constexpr double kProgressAfterSeconds = 60.0;

}  // namespace

Progress::Progress(bool wanted, size_t total, double rate)
    : shown(wanted && isatty(STDERR_FILENO) && double(total) / rate > kProgressAfterSeconds), frames(total)
{
}

void Progress::Update(size_t done)
{
  if (!shown) return;
  // frames is never 0 here, since a zero total is never shown.
  const int percent = std::min(100, int(100.0 * double(done) / double(frames)));  // the length may be an estimate
  if (percent == lastPercent) return;
  lastPercent = percent;
  std::fprintf(stderr, "\rmeasuring: %3d%%", percent);
  std::fflush(stderr);
}

void Progress::Finish()
{
  if (shown) std::fprintf(stderr, "\r               \r");
}

}  // namespace qlmhost
