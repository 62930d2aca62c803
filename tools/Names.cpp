/*
 * Maps the meter's standard, configuration, time-base and window-size indexes to the texts its
 * menus and knob show, and maps those texts back to indexes. Every text lookup compares through
 * SameIgnoringCase. The standard and configuration lookups also accept a one- or two-digit index.
 * The window-size knob is described once, by the stretch table: WindowSizeText, WindowSizeSteps
 * and LookUpWindowSize build their texts from it, while WindowSizeSlots gives each step's length
 * in 10 ms slots by formulas that must agree with it.
 */
#include "tools/Names.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "tools/Numbers.h"

namespace qlmhost {

namespace {

// Walks both strings together and is true only when both end at the same place; the cast to
// unsigned char keeps tolower defined for bytes above 127.
bool SameIgnoringCase(const std::string& a, const char* b)
{
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

template <size_t N>
int LookUp(const std::string& text, const char* const (&names)[N], const char* const (&shortNames)[N])
{
  for (size_t i = 0; i < N; ++i)
    if (SameIgnoringCase(text, names[i]) || SameIgnoringCase(text, shortNames[i])) return int(i);
  // Only one or two digits count as an index, so stoi cannot overflow; with seven standards "3"
  // gives 3 and "9" gives -1.
  if (text.empty() || text.size() > 2) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  const int index = std::stoi(text);
  return index < int(N) ? index : -1;
}

// Each name, with its short form where that differs, then the indexes.
template <size_t N>
std::string Choices(const char* const (&names)[N], const char* const (&shortNames)[N])
{
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    out += names[i];
    // Configuration 3 adds "5.1 ITU (5.1), "; where both forms match, only one is written.
    if (std::strcmp(names[i], shortNames[i]) != 0) out += std::string(" (") + shortNames[i] + ")";
    out += ", ";
  }
  return out + "or 0 to " + std::to_string(N - 1);
}

}  // namespace

std::string StandardChoices() { return Choices(kStandardNames, kStandardShortNames); }
std::string ConfigurationChoices() { return Choices(kConfigurationNames, kConfigurationShortNames); }

int LookUpStandard(const std::string& text) { return LookUp(text, kStandardNames, kStandardShortNames); }
int LookUpConfiguration(const std::string& text)
{
  return LookUp(text, kConfigurationNames, kConfigurationShortNames);
}

LoudnessUnits LoudnessUnitsOf(int standard)
{
  // Indexes of EBU R128, EBU R128 S1 and AGCOM 219/09/CSP in kStandardNames.
  constexpr int kEbuR128 = 1, kEbuR128S1 = 2, kAgcom = 6;
  if (!StandardName(standard)) return {nullptr, nullptr};
  if (standard == kEbuR128 || standard == kEbuR128S1 || standard == kAgcom) return {"LUFS", "LU"};
  return {"LKFS", "LK"};
}

const char* StandardName(int index)
{
  return index >= 0 && index < int(std::size(kStandardNames)) ? kStandardNames[index] : nullptr;
}

const char* ConfigurationName(int index)
{
  return index >= 0 && index < int(std::size(kConfigurationNames)) ? kConfigurationNames[index] : nullptr;
}

std::string MeterSampleRateRange()
{
  return PlainText(kMeterMinSampleRate) + " to " + PlainText(kMeterMaxSampleRate) + " Hz";
}

int LookUpTimeBase(const std::string& text)
{
  for (size_t i = 0; i < std::size(kTimeBaseNames); ++i)
    if (SameIgnoringCase(text, kTimeBaseNames[i]) || SameIgnoringCase(text, kTimeBaseShortNames[i]))
      return kFirstTimeBase + int(i);
  return -1;
}

namespace {

// The knob's steps, in stretches of one unit and one stride between numbers.
struct WindowStretch {
  int firstIndex, lastIndex;
  int firstNumber, stride;
  const char* unit;
};
// The stretches run in order and cover 1 to 44 without gaps, which WindowStepOf relies on: index
// 15 lies in the third, giving 10 + 5 × (15 - 13) = 20 min.
constexpr WindowStretch kWindowStretches[] = {
    {1, 3, 10, 10, "sec"}, {4, 12, 1, 1, "min"}, {13, 22, 10, 5, "min"}, {23, 41, 1, 1, "hrs"}, {42, 44, 20, 2, "hrs"}};

// The knob's number and unit for an index within the range.
struct WindowStep {
  int number;
  const char* unit;
};

WindowStep WindowStepOf(int index)
{
  for (const WindowStretch& stretch : kWindowStretches)
    if (index <= stretch.lastIndex)
      return {stretch.firstNumber + stretch.stride * (index - stretch.firstIndex), stretch.unit};
  return {0, ""};
}

// A stretch of a few steps is listed step by step, a longer one as its ends.
std::string StretchText(const WindowStretch& stretch)
{
  constexpr int kMostStepsListed = 3;
  // The first and last stretches, three steps each, are listed in full ("20 hrs, 22 hrs, 24 hrs");
  // the others become, for example, "10 min to 55 min by 5".
  if (stretch.lastIndex - stretch.firstIndex + 1 <= kMostStepsListed) {
    std::string out;
    for (int index = stretch.firstIndex; index <= stretch.lastIndex; ++index)
      out += (out.empty() ? "" : ", ") + WindowSizeText(index);
    return out;
  }
  return WindowSizeText(stretch.firstIndex) + " to " + WindowSizeText(stretch.lastIndex) +
         (stretch.stride == 1 ? "" : " by " + std::to_string(stretch.stride));
}

}  // namespace

std::string WindowSizeSteps()
{
  std::string out;
  for (const WindowStretch& stretch : kWindowStretches) out += (out.empty() ? "" : ", ") + StretchText(stretch);
  return out;
}

std::string WindowSizeText(int index)
{
  if (index < kSmallestWindowSize || index > kLargestWindowSize) return "";
  const WindowStep step = WindowStepOf(index);
  return std::to_string(step.number) + " " + step.unit;
}

int LookUpWindowSize(const std::string& text)
{
  for (int index = kSmallestWindowSize; index <= kLargestWindowSize; ++index) {
    const WindowStep step = WindowStepOf(index);
    const std::string number = std::to_string(step.number);
    if (SameIgnoringCase(text, (number + " " + step.unit).c_str()) ||
        SameIgnoringCase(text, (number + step.unit).c_str()))
      return index;
  }
  return -1;
}

bool IsFitZoom(const std::string& text) { return SameIgnoringCase(text, "fit"); }

uint64_t WindowSizeSlots(int index)
{
  if (index < kSmallestWindowSize || index > kLargestWindowSize) return 0;
  // Each formula is the knob's length at 100 slots a second: index 4 gives 6000 × 4 - 18000 = 6000
  // slots (1 min), and index 44 gives 720000 × 44 - 23040000 = 8640000 (24 hrs).
  const int64_t v = index;
  if (v <= 3) return uint64_t(v * 1000);
  if (v <= 12) return uint64_t(v * 6000 - 18000);
  if (v <= 22) return uint64_t(v * 30000 - 330000);
  if (v <= 41) return uint64_t(v * 360000 - 7920000);
  return uint64_t(v * 720000 - 23040000);
}

int FittingWindowSize(uint64_t slots)
{
  // The search stops short of the largest index, which is also returned when nothing fits, as for
  // more than 24 hours; 7000 slots passes index 4 (6000) and stops at 5 (12000).
  for (int index = kSmallestWindowSize; index < kLargestWindowSize; ++index)
    if (WindowSizeSlots(index) >= slots) return index;
  return kLargestWindowSize;
}

// Any count other than 1 or 6 gets Stereo.
int DefaultConfiguration(int channels) { return channels == 1 ? 0 : channels == 6 ? 3 : 1; }

// Every configuration past Stereo, and any out-of-range value, measures 6 channels.
int ConfigurationChannels(int configuration) { return configuration == 0 ? 1 : configuration == 1 ? 2 : 6; }

}  // namespace qlmhost
