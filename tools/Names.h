#pragma once
// The meter's loudness standards and channel configurations, by the names
// its menus show and by index (the parameter value).

#include <string>

namespace qlmhost {

constexpr const char* kStandardNames[] = {"ITU-R BS.1770-4", "EBU R128",    "EBU R128 S1",     "ATSC A/85",
                                          "OP-59",           "ARIB TR-B32", "AGCOM 219/09/CSP"};
constexpr const char* kConfigurationNames[] = {"Mono", "Stereo", "5.1 DTS", "5.1 ITU", "5.1 Film"};
// The short forms the window's selector box shows.
constexpr const char* kStandardShortNames[] = {"BS.1770", "EBU R128", "EBU S1", "ATSC", "OP-59", "ARIB", "AGCOM"};
// "5.1" alone is the ITU layout, the one a 6-channel file gets by default.
constexpr const char* kConfigurationShortNames[] = {"Mono", "Stereo", "5.1 DTS", "5.1", "5.1 Film"};

// The names of the loudness units under a standard, as the meter writes them:
// LKFS and LK, or LUFS and LU for the European standards. Null for an index
// outside the table.
struct LoudnessUnits {
  const char* absolute;
  const char* relative;
};
LoudnessUnits LoudnessUnitsOf(int standard);

// Index for a name or short form (case ignored) or a decimal index; -1 when none.
int LookUpStandard(const std::string& text);
int LookUpConfiguration(const std::string& text);
// Name for an index, or null outside the table.
const char* StandardName(int index);
const char* ConfigurationName(int index);
// The sample rates the meter measures; it refuses others.
constexpr double kMeterMinSampleRate = 8000.0;
constexpr double kMeterMaxSampleRate = 768000.0;
// "8000 to 768000 Hz", for messages.
std::string MeterSampleRateRange();

// The configuration that suits a channel count: Mono, Stereo or 5.1 ITU.
int DefaultConfiguration(int channels);
// The channels a configuration measures: 1, 2 or 6.
int ConfigurationChannels(int configuration);

}  // namespace qlmhost
