/*
 * Reads a unit's parameter list through the Audio Unit property calls and turns typed text into
 * parameter values. ListParameters asks for the list's size, fetches the IDs, then asks each ID
 * for its info and, when the unit names its values, for their texts. The UnitParameter records it
 * returns are all that FindParameter, ParameterValue and ParameterNames work on; none of them
 * calls the unit again. Names and value texts are matched ignoring case byte by byte, so the user
 * may type them in any case.
 */
#include "tools/UnitParameters.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "tools/Numbers.h"

namespace qlmhost {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
  // Strings of different lengths can never match, and this check keeps the loop within both
  // strings.
  if (a.size() != b.size()) return false;
  // Each byte goes through unsigned char because tolower on a negative char value is undefined.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string TextOf(CFStringRef string)
{
  char text[256];
  // Empty when the string is null or does not convert into the 256-byte buffer as UTF-8.
  if (!string || !CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8)) return "";
  return text;
}

// The name as the unit gives it: the full string when it has one, else the
// fixed-size field.
std::string NameOf(const AudioUnitParameterInfo& info)
{
  std::string name;
  if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) && info.cfNameString) {
    name = TextOf(info.cfNameString);
    // The info hands over the name string when this flag is set, so it is released once its text
    // is copied; NameOf must run only once per info.
    if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
  }
  // strnlen bounds the read, since the fixed field need not end in a terminator when the name
  // fills it.
  if (name.empty()) name.assign(info.name, strnlen(info.name, sizeof info.name));
  return name;
}

std::vector<std::string> ValueTexts(AudioUnit unit, AudioUnitParameterID id)
{
  std::vector<std::string> texts;
  CFArrayRef array = nullptr;
  UInt32 size = sizeof array;
  // A failed query or a null array leaves the list empty, which ParameterValue takes to mean the
  // parameter is numeric.
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &array,
                           &size) != noErr ||
      !array)
    return texts;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    texts.push_back(TextOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
  // The property hands over the array, so it is released once its texts are copied.
  CFRelease(array);
  return texts;
}

std::string RangeText(const UnitParameter& parameter)
{
  return ShortestText(parameter.minimum) + " to " + ShortestText(parameter.maximum);
}

// "off or on", "a, b or c".
std::string Choices(const std::vector<std::string>& texts)
{
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i)
    out += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + texts[i];
  return out;
}

}  // namespace

std::vector<UnitParameter> ListParameters(AudioUnit unit)
{
  std::vector<UnitParameter> parameters;
  UInt32 size = 0;
  Boolean writable = 0;
  // The list is read in two steps: its byte size first, then the IDs into a buffer holding that
  // many whole IDs.
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                               &writable) != noErr)
    return parameters;
  std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
  size = UInt32(ids.size() * sizeof(AudioUnitParameterID));
  if (ids.empty() || AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                          ids.data(), &size) != noErr)
    return parameters;
  // The unit may report fewer bytes on the second call, so the list shrinks to what was filled.
  ids.resize(size / sizeof(AudioUnitParameterID));
  for (AudioUnitParameterID id : ids) {
    AudioUnitParameterInfo info{};
    UInt32 infoSize = sizeof info;
    // A parameter whose info cannot be read is skipped, and the rest are still listed.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                             &infoSize) != noErr)
      continue;
    // The unit-name string is not kept, so it is released here; NameOf releases the name string
    // itself.
    if (info.unitName && (info.flags & kAudioUnitParameterFlag_CFNameRelease)) CFRelease(info.unitName);
    UnitParameter parameter;
    parameter.id = id;
    parameter.name = NameOf(info);
    parameter.unit = info.unit;
    parameter.minimum = info.minValue;
    parameter.maximum = info.maxValue;
    // The name is read, and its string handled, before this test, so a nameless parameter is
    // dropped before its value texts are fetched.
    if (parameter.name.empty()) continue;
    parameter.valueTexts = ValueTexts(unit, id);
    parameters.push_back(parameter);
  }
  return parameters;
}

const UnitParameter* FindParameter(const std::vector<UnitParameter>& parameters, const std::string& name)
{
  for (const UnitParameter& parameter : parameters)
    if (SameTextIgnoringCase(parameter.name, name)) return &parameter;
  return nullptr;
}

bool ParameterValue(const UnitParameter& parameter, const std::string& text, float& value, std::string& error)
{
  const std::string refusal = "\"" + parameter.name + "\" takes ";
  const std::string given = ", not \"" + text + "\"";
  // A parameter with named values accepts only those texts. With texts "Off" and "On" and minimum
  // 0, typing "on" matches index 1 and gives the value 0 + 1 = 1.
  if (!parameter.valueTexts.empty()) {
    for (size_t i = 0; i < parameter.valueTexts.size(); ++i)
      if (SameTextIgnoringCase(parameter.valueTexts[i], text)) {
        value = float(parameter.minimum + double(i));
        return true;
      }
    error = refusal + Choices(parameter.valueTexts) + given;
    return false;
  }
  // An indexed parameter takes only whole numbers, so "2.5" is refused even inside a range of 0 to
  // 3, and the message then says "a whole number from" followed by RangeText.
  const bool whole = parameter.unit == kAudioUnitParameterUnit_Indexed;
  double number = 0;
  // Text that does not parse as a number gets the same message as a number out of range; both
  // bounds are inclusive.
  if (!ParseReal(text, number) || (whole && number != std::floor(number)) || number < parameter.minimum ||
      number > parameter.maximum) {
    error = refusal + (whole ? "a whole number from " : "a number from ") + RangeText(parameter) + given;
    return false;
  }
  value = float(number);
  return true;
}

std::string ParameterNames(const std::vector<UnitParameter>& parameters)
{
  std::string names;
  for (const UnitParameter& parameter : parameters) names += (names.empty() ? "" : ", ") + parameter.name;
  return names;
}

}  // namespace qlmhost
