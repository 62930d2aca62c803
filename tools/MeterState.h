#pragma once
// Reads the measurement out of the meter's state chunk (the class-info
// "data" entry): the held maxima, integrated loudness and loudness range, the
// sample rate it was taken at and the parameter values behind it. A chunk
// counts as the meter's only when every field reads and the parameter block
// (with or without the three values of the interface-resize object) ends
// exactly at the end of the chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "standins/CoreFoundation/CoreFoundation.h"

namespace qlmhost {

struct MeterReadings {
  int version = 0;
  double momentaryMax = 0, shortTermMax = 0, truePeakMax = 0;
  double integrated = 0, loudnessRange = 0;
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

// The meter marks a reading it has no value for (nothing measured, or not
// enough for the gate) with exactly this level.
constexpr double kNoValue = -100.0;
inline bool HoldsValue(double reading) { return reading != kNoValue; }

// Parameter indices the host program reads back.
constexpr int kChannelConfigurationParam = 13;
constexpr int kLoudnessStandardParam = 15;

}  // namespace qlmhost
