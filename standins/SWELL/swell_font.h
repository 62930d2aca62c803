// The inside of a SWELL font handle, shared with the bitmap kit's text
// renderer. Not for the framework: it sees HFONT as an opaque handle.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "standins/SWELL/swell.h"

struct SWELL_Font {
  SWELL_Font() = default;
  SWELL_Font(const SWELL_Font&) = delete;
  SWELL_Font& operator=(const SWELL_Font&) = delete;
  ~SWELL_Font();

  // One library per font: a FreeType library and its faces must not be used
  // from two threads at once, and fonts are shared between plug-in
  // instances, so each font brings its own and its user locks around it.
  FT_Library library = nullptr;
  FT_Face face = nullptr;  // the face's size is set to the requested height
  std::string filePath;
  int requestedHeight = 0;
  int escapement = 0;   // tenths of a degree; stored, not applied
  int orientation = 0;  // tenths of a degree; stored, not applied
  int weight = FW_NORMAL;
  bool italic = false;
  int quality = 0;
};
