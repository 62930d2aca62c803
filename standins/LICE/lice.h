// Bitmaps and drawing on 32-bit pixels, the kit the framework's back buffer
// and its bitmap drawing stand on.
//
// Pixels are native 32-bit words 0xAARRGGBB, so a cairo image surface
// (RGB24 or ARGB32) can lie over the same memory. Every drawing function
// clips to the destination bitmap and does nothing for a null bitmap.
//
// Blend modes: the low byte picks how a source pixel meets the destination,
// the flags above it refine that:
//   LICE_MODE_COPY   dst := src * a + dst * (1 - a), all four channels
//   LICE_MODE_ADD    dst := min(255, dst + src * a), all four channels
//   LICE_MODE_DODGE  dst := dst * 256 / (256 - src * a), colour channels
//   LICE_MODE_USE_SOURCE_ALPHA  a is also multiplied by the source alpha,
//                               and copy composites alpha "over" dst
//   LICE_MODE_BILINEAR          scaled and rotated blits filter bilinearly
// where a is the call's alpha (weight, 0 to 1).
//
// Bitmaps are not shared between threads by the kit; callers that share one
// lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

typedef uint32_t LICE_pixel;

constexpr LICE_pixel LICE_RGBA(unsigned r, unsigned g, unsigned b, unsigned a) {
  return ((a & 0xffu) << 24) | ((r & 0xffu) << 16) | ((g & 0xffu) << 8) | (b & 0xffu);
}
constexpr unsigned LICE_GETA(LICE_pixel p) { return (p >> 24) & 0xffu; }
constexpr unsigned LICE_GETR(LICE_pixel p) { return (p >> 16) & 0xffu; }
constexpr unsigned LICE_GETG(LICE_pixel p) { return (p >> 8) & 0xffu; }
constexpr unsigned LICE_GETB(LICE_pixel p) { return p & 0xffu; }

enum : int {
  LICE_MODE_COPY = 0,
  LICE_MODE_ADD = 1,
  LICE_MODE_DODGE = 2,
  LICE_MODE_MASK = 0xff,
  LICE_MODE_BILINEAR = 0x100,
  LICE_MODE_USE_SOURCE_ALPHA = 0x10000,
};

// The largest side a bitmap may have: what cairo can draw on.
constexpr int LICE_MAX_BITMAP_SIDE = 32767;

// A bitmap: width by height pixels in rows of getRowSpan() pixels.
class LICE_IBitmap {
 public:
  LICE_IBitmap() = default;
  LICE_IBitmap(const LICE_IBitmap&) = delete;
  LICE_IBitmap& operator=(const LICE_IBitmap&) = delete;
  virtual ~LICE_IBitmap();

  // Null while the bitmap is empty (0 pixels).
  LICE_pixel* getBits() { return m_bits; }
  const LICE_pixel* getBits() const { return m_bits; }
  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  int getRowSpan() const { return m_rowSpan; }  // in pixels, >= width

  // Makes the bitmap w by h pixels, cleared to 0. Sizes below 0 or above
  // LICE_MAX_BITMAP_SIDE are refused; when memory cannot be had the old
  // pixels and size stay. Returns whether the bitmap now has the new size.
  bool resize(int w, int h);

 protected:
  explicit LICE_IBitmap(int lineAlignPixels) : m_lineAlign(lineAlignPixels) {}

 private:
  struct FreePixels {
    void operator()(LICE_pixel* p) const;
  };

  int m_lineAlign;  // row span is a multiple of this many pixels (0, 1: none)
  int m_width = 0;
  int m_height = 0;
  int m_rowSpan = 0;
  std::unique_ptr<LICE_pixel, FreePixels> m_storage;
  LICE_pixel* m_bits = nullptr;
};

// The window's back buffer: rows padded to a multiple of 4 pixels, the row
// length a system image of the same width uses.
class LICE_SysBitmap : public LICE_IBitmap {
 public:
  explicit LICE_SysBitmap(int w = 0, int h = 0);
};

// An off-screen bitmap; rows are padded to lineAlignPixels when it is 2 or
// more.
class LICE_MemBitmap : public LICE_IBitmap {
 public:
  explicit LICE_MemBitmap(int w = 0, int h = 0, int lineAlignPixels = 0);
};

// Replaces the allocator of bitmap pixels (null restores the default). For
// tests and fuzzing of allocation failures; not thread-safe.
typedef void* (*LICE_PixelAllocator)(size_t bytes);
void LICE_SetPixelAllocatorForTesting(LICE_PixelAllocator allocator);

// ---- whole bitmaps --------------------------------------------------------

void LICE_Clear(LICE_IBitmap* dest, LICE_pixel color);
// Every pixel of the rectangle := (pixel & andMask) | orMask.
void LICE_ClearRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel andMask,
                    LICE_pixel orMask);
// dest takes src's size and pixels (dest unchanged when it cannot be sized).
void LICE_Copy(LICE_IBitmap* dest, const LICE_IBitmap* src);

// ---- blits ----------------------------------------------------------------

// Copies the source area (srcX, srcY, srcW, srcH) to (dstX, dstY), one to one.
void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int srcX,
               int srcY, int srcW, int srcH, float alpha, int mode);

// Maps the source area onto the destination area (dstW by dstH), nearest
// pixel, or bilinear with LICE_MODE_BILINEAR.
void LICE_ScaledBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int dstW,
                     int dstH, float srcX, float srcY, float srcW, float srcH, float alpha,
                     int mode);

// Maps the source area onto the destination area turned by angle (radians,
// clockwise on screen) about the area's centre moved by (rotXCentre,
// rotYCentre) pixels. With clipToSourceRect, points that fall outside the
// source area are left alone; otherwise they read the nearest pixel of the
// source bitmap.
void LICE_RotatedBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int dstW,
                      int dstH, float srcX, float srcY, float srcW, float srcH, float angle,
                      bool clipToSourceRect, float alpha, int mode, float rotXCentre = 0.0f,
                      float rotYCentre = 0.0f);

// Writes a 3 by 3 box blur of the source area to (dstX, dstY); dest and src
// may be the same bitmap.
void LICE_Blur(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int srcX,
               int srcY, int srcW, int srcH);

// ---- pixels ---------------------------------------------------------------

void LICE_PutPixel(LICE_IBitmap* dest, int x, int y, LICE_pixel color, float alpha, int mode);
// 0 outside the bitmap.
LICE_pixel LICE_GetPixel(const LICE_IBitmap* src, int x, int y);

// ---- shapes ---------------------------------------------------------------

// A one-pixel line including both end points; anti-aliased lines spread each
// step over the two nearest pixels.
void LICE_Line(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, LICE_pixel color,
               float alpha = 1.0f, int mode = LICE_MODE_COPY, bool antiAlias = true);
// An arc of radius r from minAngle to maxAngle (radians, 0 up, clockwise).
void LICE_Arc(LICE_IBitmap* dest, float cx, float cy, float r, float minAngle, float maxAngle,
              LICE_pixel color, float alpha = 1.0f, int mode = LICE_MODE_COPY,
              bool antiAlias = true);
void LICE_Circle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color,
                 float alpha = 1.0f, int mode = LICE_MODE_COPY, bool antiAlias = true);
void LICE_FillCircle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color,
                     float alpha = 1.0f, int mode = LICE_MODE_COPY, bool antiAlias = true);
// The outline of (x, y, w, h) with quarter circles of cornerRadius.
void LICE_RoundRect(LICE_IBitmap* dest, float x, float y, float w, float h, int cornerRadius,
                    LICE_pixel color, float alpha = 1.0f, int mode = LICE_MODE_COPY,
                    bool antiAlias = true);
void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color,
                   float alpha = 1.0f, int mode = LICE_MODE_COPY);
void LICE_FillTriangle(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, int x3, int y3,
                       LICE_pixel color, float alpha = 1.0f, int mode = LICE_MODE_COPY);
// Fills the polygon of n points, edges included. Meant for convex polygons:
// each row is filled from its leftmost to its rightmost edge crossing.
void LICE_FillConvexPolygon(LICE_IBitmap* dest, const int* x, const int* y, int n,
                            LICE_pixel color, float alpha = 1.0f, int mode = LICE_MODE_COPY);
// Fills, column by column, between the cubic Bezier curve and the line
// y = yFill; tolerance is the flatness of the curve in pixels.
void LICE_FillCBezier(LICE_IBitmap* dest, double xStart, double yStart, double xCtl1,
                      double yCtl1, double xCtl2, double yCtl2, double xEnd, double yEnd,
                      int yFill, LICE_pixel color, float alpha = 1.0f,
                      int mode = LICE_MODE_COPY, double tolerance = 0.25);

// ---- PNG files ------------------------------------------------------------

// Reads a PNG file into bmp (which takes its size), or into a new
// LICE_MemBitmap when bmp is null. Returns the bitmap, or null for a missing,
// damaged or oversized file (bmp then keeps what it held). Colours keep
// straight (not premultiplied) alpha, as the blend modes expect.
LICE_IBitmap* LICE_LoadPNG(const char* fileName, LICE_IBitmap* bmp = nullptr);

// Writes the bitmap as an 8-bit RGBA PNG (alpha forced opaque unless
// withAlpha); used to keep a picture of a failing drawing test. Returns
// false when the file cannot be written.
bool LICE_WritePNG(const char* fileName, const LICE_IBitmap* bmp, bool withAlpha = true);
