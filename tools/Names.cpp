#include "tools/Names.h"

#include <cctype>
#include <iterator>

#include "tools/Numbers.h"

namespace qlmhost {

namespace {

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
  if (text.empty() || text.size() > 2) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  const int index = std::stoi(text);
  return index < int(N) ? index : -1;
}

}  // namespace

int LookUpStandard(const std::string& text) { return LookUp(text, kStandardNames, kStandardShortNames); }
int LookUpConfiguration(const std::string& text)
{
  return LookUp(text, kConfigurationNames, kConfigurationShortNames);
}

LoudnessUnits LoudnessUnitsOf(int standard)
{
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
  return ShortestText(kMeterMinSampleRate) + " to " + ShortestText(kMeterMaxSampleRate) + " Hz";
}

int DefaultConfiguration(int channels) { return channels == 1 ? 0 : channels == 6 ? 3 : 1; }

int ConfigurationChannels(int configuration) { return configuration == 0 ? 1 : configuration == 1 ? 2 : 6; }

}  // namespace qlmhost
