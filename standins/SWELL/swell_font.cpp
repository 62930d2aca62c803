// Font handles over FreeType. A face name is resolved to a file through
// fontconfig, which also picks a stand-in family (for example for "Arial")
// when the named one is not installed.
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "standins/SWELL/swell.h"
#include "standins/SWELL/swell_font.h"

namespace {

// Lookups use a configuration of our own, made at the first lookup and
// destroyed at exit, so the stand-in leaves nothing of fontconfig behind;
// one lock serialises lookups on it.
std::mutex g_fontconfigLock;

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

FcConfig* fontConfig() {
  static std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  return config.get();
}

std::string findFontFile(const char* faceName, int weight, bool italic) {
  std::lock_guard<std::mutex> hold(g_fontconfigLock);
  FcConfig* config = fontConfig();
  if (!config) return {};
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= FW_BOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
    path = reinterpret_cast<const char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// Sets the face's pixel size so that its line (ascent + descent) is the
// requested cell height, or its em is the requested height when negative.
void setPixelSize(FT_Face face, int height) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(height));
  if (height < 0 || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Set_Pixel_Sizes(face, 0, magnitude);
    return;
  }
  const double cellUnits = static_cast<double>(face->ascender) - face->descender;
  const double em = cellUnits > 0 ? magnitude * face->units_per_EM / cellUnits : magnitude;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1.0, std::round(em))));
}

}  // namespace

SWELL_Font::~SWELL_Font() {
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
}

HFONT CreateFont(int height, int /*width*/, int escapement, int orientation, int weight,
                 char italic, char /*underline*/, char /*strikeOut*/, char /*charSet*/,
                 char /*outPrecision*/, char /*clipPrecision*/, char quality,
                 char /*pitchAndFamily*/, const char* faceName) {
  if (!faceName || height == 0 || std::abs(static_cast<long>(height)) > 10000) return nullptr;
  const bool isPath = std::string(faceName).find('/') != std::string::npos;
  const std::string path = isPath ? faceName : findFontFile(faceName, weight, italic != 0);
  if (path.empty()) return nullptr;

  auto font = std::make_unique<SWELL_Font>();
  if (FT_Init_FreeType(&font->library) != 0) {
    font->library = nullptr;
    return nullptr;
  }
  if (FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  setPixelSize(font->face, height);
  font->filePath = path;
  font->requestedHeight = height;
  font->escapement = escapement;
  font->orientation = orientation;
  font->weight = weight;
  font->italic = italic != 0;
  font->quality = quality;
  return font.release();
}

void DeleteFont(HFONT font) { delete font; }
