// Bitmap storage and whole-bitmap operations.
#include <cstdlib>
#include <cstring>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_blend.h"

namespace {

LICE_PixelAllocator g_allocator = nullptr;

void* allocatePixels(size_t bytes) {
  return g_allocator ? g_allocator(bytes) : std::malloc(bytes);
}

// Rounds the width up to a whole multiple of lineAlign pixels, for example width 10 with lineAlign
// 4 gives (10 + 3) / 4 * 4 = 12; an alignment below 2 adds no padding.
int alignedRowSpan(int width, int lineAlign) {
  if (lineAlign < 2) return width;
  // width <= 32767, so this cannot overflow.
  return (width + lineAlign - 1) / lineAlign * lineAlign;
}

}  // namespace

void LICE_SetPixelAllocatorForTesting(LICE_PixelAllocator allocator) { g_allocator = allocator; }

void LICE_IBitmap::FreePixels::operator()(LICE_pixel* p) const { std::free(p); }

LICE_IBitmap::~LICE_IBitmap() = default;

// New storage is swapped in only after allocation succeeds, so on any failure the old pixels, size
// and row span stay as they were. On success the old contents are dropped and every pixel is
// zeroed.
bool LICE_IBitmap::resize(int w, int h) {
  if (w < 0 || h < 0 || w > LICE_MAX_BITMAP_SIDE || h > LICE_MAX_BITMAP_SIDE) return false;
  const int rowSpan = alignedRowSpan(w, m_lineAlign);
  // A large line alignment could pad a row past the bound the byte count below relies on, so such
  // spans are refused.
  if (rowSpan > LICE_MAX_BITMAP_SIDE + 3) return false;
  // At most 32770 * 32767 * 4 bytes: fits size_t on every platform we build.
  const size_t pixels = static_cast<size_t>(rowSpan) * static_cast<size_t>(h);
  // A zero width or height frees the pixels and leaves getBits() null, yet the size is still
  // recorded: resize(0, 5) gives a 0 x 5 bitmap with no storage.
  if (pixels == 0) {
    m_storage.reset();
    m_bits = nullptr;
  } else {
    std::unique_ptr<LICE_pixel, FreePixels> fresh(
        static_cast<LICE_pixel*>(allocatePixels(pixels * sizeof(LICE_pixel))));
    if (!fresh) return false;
    std::memset(fresh.get(), 0, pixels * sizeof(LICE_pixel));
    m_storage = std::move(fresh);
    m_bits = m_storage.get();
  }
  m_width = w;
  m_height = h;
  m_rowSpan = rowSpan;
  return true;
}

// Rows are aligned to 4 pixels. The result of resize is not checked, so callers compare getWidth()
// with the request, as LICE_Blur does.
LICE_SysBitmap::LICE_SysBitmap(int w, int h) : LICE_IBitmap(4) { resize(w, h); }

LICE_MemBitmap::LICE_MemBitmap(int w, int h, int lineAlignPixels)
    : LICE_IBitmap(lineAlignPixels) {
  resize(w, h);
}

// An and-mask of 0 makes every pixel exactly color.
void LICE_Clear(LICE_IBitmap* dest, LICE_pixel color) {
  if (!dest) return;
  LICE_ClearRect(dest, 0, 0, dest->getWidth(), dest->getHeight(), 0, color);
}

// Each clipped pixel becomes (p & andMask) | orMask, written directly without blending or alpha.
void LICE_ClearRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel andMask,
                    LICE_pixel orMask) {
  lice_detail::Span s;
  if (!dest || !lice_detail::clipRect(x, y, w, h, dest->getWidth(), dest->getHeight(), &s))
    return;
  for (int row = s.y0; row < s.y1; ++row) {
    LICE_pixel* p = lice_detail::pixelAt(dest, s.x0, row);
    for (int col = s.x0; col < s.x1; ++col, ++p) *p = (*p & andMask) | orMask;
  }
}

// The destination is resized to the source's size, which drops its contents. Rows are copied one
// at a time because the two bitmaps' row spans can differ. If resize fails, nothing is copied.
void LICE_Copy(LICE_IBitmap* dest, const LICE_IBitmap* src) {
  if (!dest || !src || dest == src) return;
  if (!dest->resize(src->getWidth(), src->getHeight())) return;
  for (int row = 0; row < src->getHeight(); ++row)
    std::memcpy(lice_detail::pixelAt(dest, 0, row), lice_detail::pixelAt(src, 0, row),
                static_cast<size_t>(src->getWidth()) * sizeof(LICE_pixel));
}

// Points outside the bitmap are dropped by plot. The float alpha becomes a 0..256 weight.
void LICE_PutPixel(LICE_IBitmap* dest, int x, int y, LICE_pixel color, float alpha, int mode) {
  if (!dest) return;
  lice_detail::plot(dest, x, y, color, lice_detail::alphaWeight(alpha), mode);
}

// Null bitmaps and points outside the bitmap both give 0, which a caller cannot tell apart from a
// stored pixel of 0.
LICE_pixel LICE_GetPixel(const LICE_IBitmap* src, int x, int y) {
  if (!src || !lice_detail::inside(src, x, y)) return 0;
  return *lice_detail::pixelAt(src, x, y);
}
