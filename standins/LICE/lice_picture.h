// Keeps a picture of a bitmap for a person to look at, typically the back
// buffer of a drawing test that failed:
//   if (HasFailure()) LICE_KeepPicture(&backBuffer, "knob_at_200_percent");
// The file goes to $QLM_PICTURE_DIR, or the system's temporary folder, as
// <name>.png; the full path is returned ("" when it could not be written).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "standins/LICE/lice.h"

inline std::string LICE_KeepPicture(const LICE_IBitmap* bmp, const char* name) {
  const char* dir = std::getenv("QLM_PICTURE_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  const std::string path = std::string(dir) + "/" + (name ? name : "picture") + ".png";
  if (!LICE_WritePNG(path.c_str(), bmp)) return {};
  std::fprintf(stderr, "picture kept: %s\n", path.c_str());
  return path;
}
