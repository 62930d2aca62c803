#pragma once
// The meter's loudness standards, channel configurations and time bases, by
// the names its menus show and by index (the parameter value), and the
// lengths of its history window, by the texts its window-size knob shows.

#include <cstdint>
#include <string>

namespace qlmhost {

constexpr const char* kStandardNames[] = {"ITU-R BS.1770-4", "EBU R128",    "EBU R128 S1",     "ATSC A/85",
                                          "OP-59",           "ARIB TR-B32", "AGCOM 219/09/CSP"};
constexpr const char* kConfigurationNames[] = {"Mono", "Stereo", "5.1 DTS", "5.1 ITU", "5.1 Film"};
// The short forms the window's selector box shows.
constexpr const char* kStandardShortNames[] = {"BS.1770", "EBU R128", "EBU S1", "ATSC", "OP-59", "ARIB", "AGCOM"};
// "5.1" alone is the ITU layout, the one a 6-channel file gets by default.
constexpr const char* kConfigurationShortNames[] = {"Mono", "Stereo", "5.1 DTS", "5.1", "5.1 Film"};

// The time-base menu's items, the values 1 to 4 of the "Histogram Mode"
// parameter; its box shows "System" for the third.
constexpr const char* kTimeBaseNames[] = {"Elapsed", "Time Code", "System Time", "Continuous"};
constexpr const char* kTimeBaseShortNames[] = {"Elapsed", "Time Code", "System", "Continuous"};
constexpr int kFirstTimeBase = 1;

// The "Window Size" parameter's range: each index a history window length.
constexpr int kSmallestWindowSize = 1;
constexpr int kLargestWindowSize = 44;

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
// What --standard and --channels take, for messages: each name with its
// short form where that differs, then the indexes ("..., 5.1 Film, or 0 to 4").
std::string StandardChoices();
std::string ConfigurationChoices();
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

// The "Histogram Mode" value for a menu name or box text (case ignored); -1 when none.
int LookUpTimeBase(const std::string& text);

// The window-size knob's text for an index ("10 sec", "5 min", "1 hrs"); empty outside the range.
std::string WindowSizeText(int index);
// Every text the knob shows, as its steps run: "10 sec, 20 sec, 30 sec, 1 min
// to 9 min, 10 min to 55 min by 5, ...".
std::string WindowSizeSteps();
// The index for a knob text, case ignored, the space before the unit optional; -1 when none.
int LookUpWindowSize(const std::string& text);
// Whether a --zoom text asks for the smallest window that fits the measurement ("fit", any case).
bool IsFitZoom(const std::string& text);
// The history window of an index, in 10 ms slots; 0 outside the range.
uint64_t WindowSizeSlots(int index);
// The smallest index whose window holds `slots` 10 ms slots; the largest when none does.
int FittingWindowSize(uint64_t slots);

}  // namespace qlmhost
