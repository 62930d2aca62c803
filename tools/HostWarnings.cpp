/*
 * Turns what a run learns into messages through Warn, and none of them stops the run.
 * WarnOfIdleOptions looks only at the options, before anything is read. The other two read counts
 * from a SoundFileReader and so are useful only after the file has been rendered.
 */
#include "tools/HostWarnings.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "tools/HostMessages.h"
#include "tools/SoundFile.h"

namespace qlmhost {
namespace {

bool EndsWithPng(const std::string& path)
{
  // Names shorter than the four-character suffix cannot end with it, and this check also keeps the
  // substr below in range.
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast to unsigned char keeps tolower defined for bytes above 0x7F, so "A.PNG" and "a.Png"
  // both match.
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

std::string SampleCountText(uint64_t samples, const char* kind)
{
  // For example, (1, "NaN") gives "1 NaN sample" and (3, "infinite") gives "3 infinite samples".
  return std::to_string(samples) + " " + kind + (samples == 1 ? " sample" : " samples");
}

}  // namespace

void WarnOfShortFile(const Options& options, const SoundFileReader& file)
{
  const size_t frames = file.Frames(), promised = file.PromisedFrames();
  // Damage is reported alone and returns at once, so a damaged file is not also called cut short.
  // The "of the N" clause appears only when the header gave a count.
  if (file.StoppedAtDamage()) {
    Warn(options.file + " could not be read past frame " + std::to_string(frames) +
         (promised ? " of the " + std::to_string(promised) + " its header promises" : std::string()) +
         ": its data is damaged there, and only the frames before it were measured");
    return;
  }
  // A promised count of 0 means the header gave none, so there is nothing to compare. For example,
  // 900 frames against a promised 1000 warns, while 1000 or more stays silent.
  if (promised == 0 || frames >= promised) return;
  Warn(options.file + " holds " + FrameCountText(frames) + " where its header promises " + std::to_string(promised) +
       ": it was cut short, and only what is there was measured");
}

void WarnOfNonFiniteSamples(const Options& options, const SoundFileReader& file)
{
  const uint64_t nan = file.NanSamples(), infinite = file.InfiniteSamples();
  if (nan == 0 && infinite == 0) return;
  std::string counts = nan ? SampleCountText(nan, "NaN") : "";
  // For example, nan 2 and infinite 1 give "2 NaN samples and 1 infinite sample", and the pronoun
  // is "it" only when the two together make 1.
  if (infinite) counts += (counts.empty() ? "" : " and ") + SampleCountText(infinite, "infinite");
  Warn(options.file + " holds " + counts + ": the meter measures " + (nan + infinite == 1 ? "it" : "them") +
       " as silence");
}

void WarnOfIdleOptions(const Options& options)
{
  if (options.scaleGiven && options.picture.empty()) Warn("--scale has no effect without --picture");
  if (options.zoomGiven && options.picture.empty() && options.saveState.empty())
    Warn("--zoom has no effect without --picture or --save-state");
  if (!options.picture.empty() && !EndsWithPng(options.picture))
    Warn("--picture " + options.picture + " is written as PNG whatever its name");
}

}  // namespace qlmhost
