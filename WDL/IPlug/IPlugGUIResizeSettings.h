#pragma once
// The per-user settings file of the interface scale: "Settings.ini" in
// <Documents>/<maker>/<plug-in>/, section "gui", key "guiscale".
//
// The file is outside input: anyone may edit or delete it while the plug-in
// runs. Every read accepts only a finite positive number (written and read
// independently of the process locale); anything else reads as "not set".
// Without an absolute Documents folder there is no file at all: reads say
// "not set" and writes do nothing.
//
// [main thread] (and the plug-in constructor). The file is shared by every
// instance of every host of the user; it is not locked.

#include "standins/WDL/wdlstring.h"

#include <cstddef>

// Parses a whole text (surrounding blanks allowed) as a finite number.
// False for empty text, words, trailing garbage, NaN, infinity.
bool ParseSettingsDouble(const char* text, double* value);
// The same, for a finite number above 0.
// False for empty text, words, trailing garbage, 0, negatives, NaN, infinity.
bool ParseGUIScaleText(const char* text, double* scale);

// The value as "%.15f" would print it in the "C" locale ("1.000000000000000").
// Non-finite values print as "-1.000000000000000" (reads back as not set).
void FormatSettingsDouble(double value, char* out, size_t outSize);

class GUIScaleSettingsFile {
 public:
  GUIScaleSettingsFile() = default;
  GUIScaleSettingsFile(const GUIScaleSettingsFile&) = delete;
  GUIScaleSettingsFile& operator=(const GUIScaleSettingsFile&) = delete;

  // Builds <documents>/<maker>/<plugin>/Settings.ini and creates the two
  // folders (mode 0755). A documents path that is empty or not absolute, or
  // a maker or plug-in name that is empty or holds a "/" or is "." or "..",
  // leaves the file unset.
  void Locate(const char* documentsPath, const char* makerName, const char* pluginName);

  bool HasFile() const { return mPath.GetLength() > 0; }
  const char* Path() const { return mPath.Get(); }

  // The scale stored under "guiscale", or false when there is none usable.
  bool ReadScale(double* scale) const;
  // Writes the scale as "%.15f"; nothing without a file or for a non-finite value.
  void WriteScale(double scale) const { WriteDouble("guiscale", scale); }

  // Any key of section "gui".
  bool ReadDouble(const char* key, double* value) const;
  void WriteDouble(const char* key, double value) const;
  int ReadInt(const char* key, int defaultValue) const;
  void WriteInt(const char* key, int value) const;

 private:
  WDL_String mPath;
};
