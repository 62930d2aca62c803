/*
 * Finds, reads and writes the per-user interface-scale file through the profile-string calls, and
 * parses and prints its numbers without the process locale. Locate must run first: every read and
 * write checks HasFile, so before Locate, or after a rejected call, reads give defaults and writes
 * do nothing. Numbers read pass through ParseSettingsDouble and numbers written pass through
 * FormatSettingsDouble, so a written value reads back unchanged.
 */
#include "WDL/IPlug/IPlugGUIResizeSettings.h"

#include "standins/SWELL/swell.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char kSection[] = "gui";
const char kScaleKey[] = "guiscale";
// A missing key yields this text, which parses as -1: ReadDouble then returns true with -1, and
// ReadScale rejects it because it is not positive.
const char kNotSet[] = "-1.0";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsPlainFolderName(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

bool ParseSettingsDouble(const char* text, double* parsed) {
  if (!text || !parsed) return false;
  const char* begin = text;
  // Blanks are trimmed by hand because from_chars accepts none before the number and the whole
  // text must be consumed.
  const char* end = text + std::strlen(text);
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin < end && *begin == '+') ++begin;  // "%f" never writes it, but hand edits may
  if (begin == end) return false;
  double value = 0.0;
  // from_chars reads the "C" number form whatever the process locale says.
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  // Text such as "1.5x" fails here because ptr stops before the end.
  if (result.ec != std::errc() || result.ptr != end) return false;
  // from_chars accepts "inf" and "nan", so this check is what rejects them.
  if (!std::isfinite(value)) return false;
  *parsed = value;
  return true;
}

bool ParseGUIScaleText(const char* text, double* scale) {
  double value = 0.0;
  if (!scale || !ParseSettingsDouble(text, &value) || value <= 0.0) return false;
  *scale = value;
  return true;
}

void FormatSettingsDouble(double value, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  if (!std::isfinite(value)) value = -1.0;
  // One byte is held back for the terminator. In a 128-byte buffer, 1e300 needs over 300
  // characters, so to_chars fails and the text is left empty.
  const auto result = std::to_chars(out, out + outSize - 1, value, std::chars_format::fixed, 15);
  if (result.ec != std::errc()) {
    out[0] = '\0';
    return;
  }
  *result.ptr = '\0';
}

void GUIScaleSettingsFile::Locate(const char* documentsPath, const char* makerName,
                                  const char* pluginName) {
  mPath.Set("");
  if (!documentsPath || documentsPath[0] != '/') return;
  if (!IsPlainFolderName(makerName) || !IsPlainFolderName(pluginName)) return;

  std::string path(documentsPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/home/u/Documents/" becomes "/home/u/Documents"; a bare "/" is cleared so that the path does
  // not start with "//".
  if (path == "/") path.clear();
  path += '/';
  path += makerName;
  mkdir(path.c_str(), 0755);  // an existing folder is fine; a failure shows at write
  path += '/';
  path += pluginName;
  // The maker folder is made before the plug-in folder inside it, because mkdir makes only one
  // level.
  mkdir(path.c_str(), 0755);
  path += "/Settings.ini";
  mPath.Set(path.c_str());
}

bool GUIScaleSettingsFile::ReadScale(double* scale) const {
  double value = 0.0;
  if (!scale || !ReadDouble(kScaleKey, &value) || value <= 0.0) return false;
  *scale = value;
  return true;
}

bool GUIScaleSettingsFile::ReadDouble(const char* key, double* value) const {
  if (!HasFile() || !key) return false;
  char text[128] = {};
  GetPrivateProfileString(kSection, key, kNotSet, text, sizeof(text), mPath.Get());
  text[sizeof(text) - 1] = '\0';
  return ParseSettingsDouble(text, value);
}

void GUIScaleSettingsFile::WriteDouble(const char* key, double value) const {
  if (!HasFile() || !key || !std::isfinite(value)) return;
  char text[128];
  FormatSettingsDouble(value, text, sizeof(text));
  if (!text[0]) return;
  WritePrivateProfileString(kSection, key, text, mPath.Get());
}

int GUIScaleSettingsFile::ReadInt(const char* key, int defaultValue) const {
  if (!HasFile() || !key) return defaultValue;
  return GetPrivateProfileInt(kSection, key, defaultValue, mPath.Get());
}

void GUIScaleSettingsFile::WriteInt(const char* key, int value) const {
  if (!HasFile() || !key) return;
  char text[16];
  const auto result = std::to_chars(text, text + sizeof(text) - 1, value);
  *result.ptr = '\0';
  WritePrivateProfileString(kSection, key, text, mPath.Get());
}
