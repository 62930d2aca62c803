#pragma once
// Reads the measurement out of the meter's state chunk (the class-info
// "data" entry): the held maxima, integrated loudness and loudness range with
// their gated block counts, how much time the measurement wrote, the sample
// rate it was taken at and the parameter values behind it. A chunk
// counts as the meter's only when every field reads and the parameter block
// (with or without the three values of the interface-resize object) ends
// exactly at the end of the chunk.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "standins/CoreFoundation/CoreFoundation.h"

namespace qlmhost {

struct MeterReadings {
  int version = 0;
  double momentaryMax = 0, shortTermMax = 0, truePeakMax = 0;
  double integrated = 0, loudnessRange = 0;
  double integratedBlocks = 0, rangeBlocks = 0;  // gated blocks behind each
  uint64_t writtenSlots = 0;  // 10 ms slots the measurement wrote (the written flags not "never")
  uint64_t historySlots = 0;  // 10 ms slots the histories hold, written or not: what the window can show
  bool hasSampleRate = false;
  double sampleRate = 0;
  std::vector<double> parameters;  // the plug-in's parameters, without the hidden ones
  // The window's size in design units as the interface-resize object stored
  // it; below 0 when the chunk holds none or the window was never resized.
  double windowWidth = -1, windowHeight = -1;
};

bool DecodeMeterState(const uint8_t* chunk, size_t size, MeterReadings& readings);
// The same from a class-info state: its "data" entry.
bool DecodeMeterClassInfo(CFPropertyListRef state, MeterReadings& readings);

// The window shows "-" for a level at or below -70 dB: the meter keeps
// -100 for a reading it has no value for (nothing measured, or not enough for
// the gate), and a level that low is below the gate anyway.
constexpr double kLowestShownLevel = -70.0;
inline bool HoldsValue(double level) { return std::isfinite(level) && level > kLowestShownLevel; }
// A loudness range needs gated short-term blocks; with none the meter keeps 0,
// which is no measured range.
inline bool RangeHoldsValue(const MeterReadings& readings)
{
  return readings.rangeBlocks > 0 && HoldsValue(readings.loudnessRange);
}
// Whether two states hold the same measurement, as far as the report reads
// it: the same held maxima, integrated loudness, loudness range and written
// slots. A unit that dropped a restored measurement holds a fresh one.
bool SameMeasurement(const MeterReadings& a, const MeterReadings& b);
// The time the measurement wrote: its written 10 ms slots but the first,
// each int(rate / 100) samples long at the rate it was taken at (10 ms when
// the chunk does not say). The meter writes a slot on the first sample of
// each period, the first one as measuring begins: each later slot holds the
// period before it.
double MeasuredSeconds(const MeterReadings& readings);

// Parameter indices the host program reads back or sets.
constexpr int kPauseParam = 12;
constexpr int kChannelConfigurationParam = 13;
constexpr int kLoudnessStandardParam = 15;

}  // namespace qlmhost
