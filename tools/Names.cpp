#include "tools/Names.h"

#include <cctype>
#include <iterator>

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
int LookUp(const std::string& text, const char* const (&names)[N])
{
  for (size_t i = 0; i < N; ++i)
    if (SameIgnoringCase(text, names[i])) return int(i);
  if (text.empty() || text.size() > 2) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  const int index = std::stoi(text);
  return index < int(N) ? index : -1;
}

}  // namespace

int LookUpStandard(const std::string& text) { return LookUp(text, kStandardNames); }
int LookUpConfiguration(const std::string& text) { return LookUp(text, kConfigurationNames); }

const char* StandardName(int index)
{
  return index >= 0 && index < int(std::size(kStandardNames)) ? kStandardNames[index] : nullptr;
}

const char* ConfigurationName(int index)
{
  return index >= 0 && index < int(std::size(kConfigurationNames)) ? kConfigurationNames[index] : nullptr;
}

int DefaultConfiguration(int channels) { return channels == 1 ? 0 : channels == 6 ? 3 : 1; }

}  // namespace qlmhost
