// Text drawn into bitmaps with a font handle of the SWELL layer, its glyphs
// rendered once and kept.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "standins/LICE/lice.h"
#include "standins/SWELL/swell.h"

// DrawText format bits.
enum : unsigned {
  LICE_DT_LEFT = 0x0,
  LICE_DT_CENTER = 0x1,
  LICE_DT_RIGHT = 0x2,
  LICE_DT_VCENTER = 0x4,
  LICE_DT_BOTTOM = 0x8,
  LICE_DT_SINGLELINE = 0x20,
  LICE_DT_NOCLIP = 0x100,       // draw outside the rectangle too
  LICE_DT_CALCRECT = 0x400,     // only measure: rect.right/bottom := extent
  LICE_DT_USEFGALPHA = 0x40000000u,  // draw with the text colour's alpha
};

// SetFromHFont flags.
enum : int {
  LICE_FONT_FLAG_OWNS_HFONT = 0x400,  // the font deletes the handle
  LICE_FONT_FLAG_FORCE_NATIVE = 0x200,  // accepted; rendering is always FreeType
};

class LICE_IFont {
 public:
  LICE_IFont() = default;
  LICE_IFont(const LICE_IFont&) = delete;
  LICE_IFont& operator=(const LICE_IFont&) = delete;
  virtual ~LICE_IFont() = default;

  virtual void SetFromHFont(HFONT font, int flags) = 0;
  virtual void SetTextColor(LICE_pixel color) = 0;
  virtual LICE_pixel GetTextColor() const = 0;
  // Height of one line in pixels; 0 without a font.
  virtual int GetLineHeight() = 0;
  // Draws text (len < 0: up to its NUL) in rect by the format bits and
  // returns the height of the text. With LICE_DT_CALCRECT nothing is drawn,
  // rect->right := left + width and rect->bottom := top + height.
  virtual int DrawText(LICE_IBitmap* dest, const char* text, int len, RECT* rect,
                       unsigned format) = 0;
};

// A font that renders each glyph once, as an 8-bit coverage map, and blends
// it in the text colour. Safe to share between threads: drawing and
// measuring take the font's own lock.
class LICE_CachedFont : public LICE_IFont {
 public:
  LICE_CachedFont();
  ~LICE_CachedFont() override;

  void SetFromHFont(HFONT font, int flags) override;
  void SetTextColor(LICE_pixel color) override;
  LICE_pixel GetTextColor() const override;
  int GetLineHeight() override;
  int DrawText(LICE_IBitmap* dest, const char* text, int len, RECT* rect,
               unsigned format) override;

  HFONT GetHFont() const { return m_font; }

 private:
  struct Glyph {
    int left = 0;     // from the pen position to the coverage map
    int top = 0;      // from the baseline up to the coverage map
    int advance = 0;  // pen step in pixels
    int width = 0;
    int rows = 0;
    std::vector<unsigned char> coverage;
  };

  const Glyph* glyphFor(unsigned codePoint);  // under m_lock
  int lineWidth(const unsigned* codes, size_t count);  // under m_lock
  void releaseFont();

  mutable std::mutex m_lock;
  HFONT m_font = nullptr;
  bool m_ownsFont = false;
  LICE_pixel m_color = LICE_RGBA(0, 0, 0, 255);
  int m_ascent = 0;
  int m_lineHeight = 0;
  std::map<unsigned, std::unique_ptr<Glyph>> m_glyphs;
};
