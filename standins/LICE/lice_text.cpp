// Cached-glyph text. Glyphs are rendered by FreeType from the font handle's
// face the first time they are needed and kept as coverage maps.
#include "standins/LICE/lice_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "standins/LICE/lice_blend.h"
#include "standins/SWELL/swell_font.h"

namespace {

// Converts a FreeType 26.6 fixed-point value to whole pixels, rounding to nearest: adding 32 (half
// a pixel) before shifting off the six fraction bits turns 800 (12.5 px) into 832 >> 6 = 13.
int roundedPixels(FT_Pos value26_6) { return static_cast<int>((value26_6 + 32) >> 6); }

// UTF-8 to code points; a byte that does not start a valid sequence stands
// for itself, so any text can be drawn without reading past its end.
std::vector<unsigned> decode(const char* text, size_t length) {
  std::vector<unsigned> codes;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    const unsigned c = s[i];
    // The lead byte gives how many continuation bytes follow; bytes 0x80–0xBF and 0xF8 and above
    // get 0 and stand for themselves.
    int extra = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (c >= 0xf8) extra = 0;
    unsigned code = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0fu : extra == 1 ? c & 0x1fu : c;
    // The sequence must end inside the buffer: for a 2-byte lead at i, i + 1 < length is required,
    // so a lead byte cut off at the end is kept as a single code.
    bool valid = i + static_cast<size_t>(extra) < length;
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned next = s[i + static_cast<size_t>(k)];
      valid = (next & 0xc0u) == 0x80u;
      // For "é" (0xC3 0xA9) the lead keeps 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
      code = (code << 6) | (next & 0x3fu);
    }
    if (!valid || extra == 0) {
      codes.push_back(c);
      ++i;
    } else {
      codes.push_back(code);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return codes;
}

}  // namespace

LICE_CachedFont::LICE_CachedFont() = default;

LICE_CachedFont::~LICE_CachedFont() { releaseFont(); }

// Cached glyphs and metrics came from the old face, so they are dropped with it; the handle is
// deleted only if this font took ownership.
void LICE_CachedFont::releaseFont() {
  if (m_ownsFont) DeleteFont(m_font);
  m_font = nullptr;
  m_ownsFont = false;
  m_glyphs.clear();
  m_ascent = 0;
  m_lineHeight = 0;
}

void LICE_CachedFont::SetFromHFont(HFONT font, int flags) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Setting the same handle again keeps the cache; ownership can be gained this way but never
  // given up.
  if (font == m_font) {
    m_ownsFont = m_ownsFont || (flags & LICE_FONT_FLAG_OWNS_HFONT) != 0;
    return;
  }
  releaseFont();
  m_font = font;
  m_ownsFont = (flags & LICE_FONT_FLAG_OWNS_HFONT) != 0;
  if (m_font && m_font->face && m_font->face->size) {
    const FT_Size_Metrics& metrics = m_font->face->size->metrics;
    // Ascent places the baseline inside a line; line height is ascender minus the (negative)
    // descender, at least 1 pixel.
    m_ascent = roundedPixels(metrics.ascender);
    m_lineHeight = std::max(1, roundedPixels(metrics.ascender - metrics.descender));
  }
}

void LICE_CachedFont::SetTextColor(LICE_pixel color) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_color = color;
}

LICE_pixel LICE_CachedFont::GetTextColor() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_color;
}

int LICE_CachedFont::GetLineHeight() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lineHeight;
}

const LICE_CachedFont::Glyph* LICE_CachedFont::glyphFor(unsigned codePoint) {
  // Glyphs are rendered once per code point and then reused; a failed load is cached too, as an
  // empty glyph with advance 0, so it is not retried. The map owns each glyph through unique_ptr,
  // so returned pointers stay valid while more glyphs are added.
  auto found = m_glyphs.find(codePoint);
  if (found != m_glyphs.end()) return found->second.get();
  auto glyph = std::make_unique<Glyph>();
  FT_Face face = m_font->face;
  if (FT_Load_Char(face, codePoint, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->advance = roundedPixels(slot->advance.x);
    glyph->width = static_cast<int>(bm.width);
    glyph->rows = static_cast<int>(bm.rows);
    glyph->coverage.resize(static_cast<size_t>(glyph->width) * glyph->rows);
    for (int y = 0; y < glyph->rows; ++y) {
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < glyph->width; ++x) {
        // Monochrome bitmaps pack 8 pixels per byte with the leftmost in bit 7, and are widened to
        // 0 or 255 so every glyph is an 8-bit coverage map.
        const unsigned char value = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                        ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                        : row[x];
        glyph->coverage[static_cast<size_t>(y) * glyph->width + x] = value;
      }
    }
  }
  return m_glyphs.emplace(codePoint, std::move(glyph)).first->second.get();
}

int LICE_CachedFont::lineWidth(const unsigned* codes, size_t count) {
  int width = 0;
  for (size_t i = 0; i < count; ++i) width += glyphFor(codes[i])->advance;
  return width;
}

int LICE_CachedFont::DrawText(LICE_IBitmap* dest, const char* text, int len, RECT* rect,
                              unsigned format) {
  // Argument checks come before taking the lock; the font checks need it, since SetFromHFont may
  // swap the handle.
  if (!text || !rect) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_font || !m_font->face) return 0;
  const size_t length = len < 0 ? std::char_traits<char>::length(text) : static_cast<size_t>(len);
  const std::vector<unsigned> codes = decode(text, length);

  // Lines and their widths.
  std::vector<std::pair<size_t, size_t>> lines;  // first code, count
  size_t start = 0;
  // Running to codes.size() inclusive always closes a last line, so empty text still gives one
  // empty line and a height of one line.
  for (size_t i = 0; i <= codes.size(); ++i) {
    const bool breakHere = i == codes.size() || (codes[i] == '\n' && !(format & LICE_DT_SINGLELINE));
    if (!breakHere) continue;
    size_t count = i - start;
    // A '\r' before the '\n' is dropped, so "a\r\nb" splits into (0,1) and (3,1). With
    // LICE_DT_SINGLELINE, '\n' stays in the line as a glyph.
    if (count > 0 && codes[start + count - 1] == '\r') --count;
    lines.emplace_back(start, count);
    start = i + 1;
  }
  std::vector<int> widths;
  int maxWidth = 0;
  for (const auto& line : lines) {
    widths.push_back(lineWidth(codes.data() + line.first, line.second));
    maxWidth = std::max(maxWidth, widths.back());
  }
  const int height = m_lineHeight * static_cast<int>(lines.size());

  // Measuring returns before the bitmap is checked, so it works with a null dest.
  if (format & LICE_DT_CALCRECT) {
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + height;
    return height;
  }
  if (!dest || !dest->getBits()) return height;

  // Where drawing may land: the bitmap, and the rectangle unless NOCLIP.
  lice_detail::Span clip{0, 0, dest->getWidth(), dest->getHeight()};
  if (!(format & LICE_DT_NOCLIP)) {
    clip.x0 = std::max(clip.x0, rect->left);
    clip.y0 = std::max(clip.y0, rect->top);
    clip.x1 = std::min(clip.x1, rect->right);
    clip.y1 = std::min(clip.y1, rect->bottom);
  }
  int top = rect->top;
  // Vertical placement of the whole block: for rect top 0, bottom 100 and height 30, VCENTER puts
  // the first line's top at 35.
  if (format & LICE_DT_BOTTOM) top = rect->bottom - height;
  else if (format & LICE_DT_VCENTER) top = rect->top + (rect->bottom - rect->top - height) / 2;

  const unsigned colorAlpha = (format & LICE_DT_USEFGALPHA) ? LICE_GETA(m_color) : 255u;
  // The colour's own alpha is replaced: full 255 unless LICE_DT_USEFGALPHA asks for the colour's
  // alpha.
  const LICE_pixel ink = (m_color & 0x00ffffffu) | (colorAlpha << 24);
  for (size_t l = 0; l < lines.size(); ++l) {
    int x = rect->left;
    if (format & LICE_DT_RIGHT) x = rect->right - widths[l];
    else if (format & LICE_DT_CENTER) x = rect->left + (rect->right - rect->left - widths[l]) / 2;
    const int baseline = top + static_cast<int>(l) * m_lineHeight + m_ascent;
    for (size_t i = 0; i < lines[l].second; ++i) {
      const Glyph* g = glyphFor(codes[lines[l].first + i]);
      for (int gy = 0; gy < g->rows; ++gy) {
        const int py = baseline - g->top + gy;
        // Clip edges are half-open: x0/y0 are drawn, x1/y1 are not.
        if (py < clip.y0 || py >= clip.y1) continue;
        for (int gx = 0; gx < g->width; ++gx) {
          const int px = x + g->left + gx;
          if (px < clip.x0 || px >= clip.x1) continue;
          const unsigned coverage = g->coverage[static_cast<size_t>(gy) * g->width + gx];
          // Adding coverage >> 7 maps coverage 255 to 256 and leaves values below 128 unchanged,
          // so with alpha 255 full coverage gives weight 256 and coverage 100 gives 100.
          const int weight = static_cast<int>((coverage + (coverage >> 7)) * colorAlpha / 255u);
          lice_detail::blendPixel(lice_detail::pixelAt(dest, px, py), ink, weight,
                                  LICE_MODE_COPY);
        }
      }
      x += g->advance;
    }
  }
  return height;
}
