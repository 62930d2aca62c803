// Monospaced bitmap text.

#include "WDL/IPlug/IBitmapMonoText.h"

#include <cstring>

namespace {
// A character's frame is its code minus 31, so space (32) is frame 1 and '!' is frame 2.
constexpr int kFirstGlyph = 31;  // frame 1 is the space, character 32

int FirstLineLeft(const IRECT& r, int textWidth, int align) {
  switch (align) {
    // Centre is L + (R - L - width) / 2 in integer pixels.
    case IText::kAlignCenter: return r.L + (r.R - (textWidth + r.L)) / 2;
    case IText::kAlignFar: return r.R - textWidth;
    default: return r.L;
  }
}
}  // namespace

void DrawBitmapedText(IGraphics* graphics, IBitmap* glyphs, IRECT* r, IText* style, const IChannelBlend* blend,
                      const char* text, bool vCenter, bool multiline, int cw, int ch, int offset) {
  if (!graphics || !glyphs || !r || !text || !text[0] || cw <= 0) return;
  const long len = static_cast<long>(std::strlen(text));
  const long textWidth = len * cw;
  const int available = r->R - r->L;
  if (available <= 0) return;

  // Vertical centring uses the height of one glyph cell, even for multiline text.
  const int top = vCenter ? r->T + (r->B - (r->T + ch)) / 2 : r->T;
  const int left = FirstLineLeft(*r, static_cast<int>(textWidth), style ? style->mAlign : IText::kAlignNear);
  long charsPerLine = available / cw;
  long lines = 1;
  // Example: 10 characters, cw 8, 30 pixels wide gives 80/30 + 1 = 3 lines of 3 characters, so 9
  // are drawn.
  if (multiline && textWidth > available) lines = textWidth / available + 1;
  if (charsPerLine < 1) return;

  long index = 0;
  for (long line = 0; line < lines && index < len; ++line) {
    int x = left;
    const int y = top + static_cast<int>(line) * ch;
    for (long column = 0; column < charsPerLine && index < len; ++column, ++index) {
      // Read as unsigned so that bytes above 127 map to high frames instead of negative ones.
      const int frame = static_cast<unsigned char>(text[index]) - kFirstGlyph;
      // Codes whose frame falls outside 1..N draw nothing but still take up a cell.
      if (frame >= 1 && frame <= glyphs->N) {
        IRECT cell(x, y, x + cw, y + ch);
        graphics->DrawBitmap(glyphs, &cell, frame, blend);
      }
      // offset adds space between glyphs.
      x += cw + offset;
    }
  }
}
