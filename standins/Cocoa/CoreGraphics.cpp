/*
 * Implements recording versions of the CoreGraphics calls in the header: rectangle geometry,
 * colour spaces counted so tests can spot leaks, images that copy a data provider's rows into
 * packed 32-bit pixels, and a context that appends a copy of each drawn image to a list.
 * QlmPutOnScreen then resamples one recorded image into a screen buffer by nearest pixel, flipping
 * from bottom-left view units to top-down rows. Creating an image needs a live colour space and
 * provider, but the image keeps neither. Display and cursor calls only set file-level globals that
 * the Qlm query functions read back.
 */
#include "standins/Cocoa/CoreGraphics.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>

// Only whether the space came from CGColorSpaceCreateDeviceRGB is kept; CGImageCreate copies this
// flag into the image.
struct QlmCGColorSpace {
  bool deviceRGB;
};
// Holds the caller's pointer without copying, so the bytes must outlive every CGImageCreate that
// reads them.
struct QlmCGDataProvider {
  const void* data;
  size_t size;
};
// pixels holds width*height words with row padding removed; bytesPerRow is kept only to be
// reported when the image is drawn.
struct QlmCGImage {
  size_t width, height, bytesPerRow;
  CGBitmapInfo bitmapInfo;
  bool deviceRGB;
  std::vector<uint32_t> pixels;
};
// deviceScale feeds CGContextConvertSizeToDeviceSpace; drawn grows by one entry for each
// CGContextDrawImage with a context and an image, and is never cleared.
struct QlmCGContext {
  CGFloat deviceScale;
  std::vector<QlmDrawnImage> drawn;
};

namespace {

// Incremented by NewColorSpace and decremented by CGColorSpaceRelease for non-null spaces, so it
// returns to its start value once every space is released.
int gLiveColorSpaces = 0;
bool gDisplayHasColorSpace = true;
bool gCursorHidden = false;
CGPoint gCursorPosition;
constexpr size_t kMainDisplayHeight = 1080;

CGColorSpaceRef NewColorSpace(bool deviceRGB) {
  ++gLiveColorSpaces;
  return new QlmCGColorSpace{deviceRGB};
}

}  // namespace

CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
  // A side with zero or negative width or height is skipped rather than stretched to. Example: a =
  // (0,0,10,10) and b = (5,-5,10,10) give left 0, bottom -5, right 15 and top 10, so the result is
  // (0,-5,15,15).
  if (CGRectIsEmpty(a)) return b;
  if (CGRectIsEmpty(b)) return a;
  const CGFloat left = std::min(a.origin.x, b.origin.x);
  const CGFloat bottom = std::min(a.origin.y, b.origin.y);
  const CGFloat right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const CGFloat top = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return CGRectMake(left, bottom, right - left, top - bottom);
}

bool CGRectContainsPoint(const CGRect& r, const CGPoint& p) {
  // Half-open: a point on the right or top edge is outside, so two rectangles sharing an edge
  // never both contain it.
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return NewColorSpace(true); }

CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID) {
  // QlmCGSetDisplayHasColorSpace(false) makes this return null so callers' fallbacks can be
  // tested; a returned space counts as live until it is released.
  return gDisplayHasColorSpace ? NewColorSpace(false) : nullptr;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (!space) return;
  --gLiveColorSpaces;
  delete space;
}

bool QlmCGColorSpaceIsDeviceRGB(CGColorSpaceRef space) { return space && space->deviceRGB; }
int QlmCGLiveColorSpaces() { return gLiveColorSpaces; }
void QlmCGSetDisplayHasColorSpace(bool hasColorSpace) { gDisplayHasColorSpace = hasColorSpace; }

CGDataProviderRef CGDataProviderCreateWithData(void*, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback) {
  // The info pointer and release callback are not kept, so the bytes are never freed here; a null
  // data pointer gives no provider, which makes CGImageCreate fail.
  if (!data) return nullptr;
  return new QlmCGDataProvider{data, size};
}

void CGDataProviderRelease(CGDataProviderRef provider) { delete provider; }

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat*, bool, CGColorRenderingIntent) {
  if (!provider || !space || bitsPerComponent != 8 || bitsPerPixel != 32) return nullptr;
  if (width == 0 || height == 0 || bytesPerRow < width * 4) return nullptr;
  // The last row need not carry its padding. Example: width 10, height 3 and bytesPerRow 48 need
  // 48*2 + 40 = 136 bytes.
  if (bytesPerRow * (height - 1) + width * 4 > provider->size) return nullptr;
  // The image keeps a copy: the real kit may read the provider any time
  // before the image is released, and the caller's pixels may change after.
  auto* image = new QlmCGImage{width, height, bytesPerRow, bitmapInfo, space->deviceRGB, {}};
  // Only width*4 bytes of each source row are copied, so the rows end up packed.
  image->pixels.resize(width * height);
  const auto* rows = static_cast<const unsigned char*>(provider->data);
  for (size_t y = 0; y < height; ++y)
    std::memcpy(&image->pixels[y * width], rows + y * bytesPerRow, width * 4);
  return image;
}

void CGImageRelease(CGImageRef image) { delete image; }
size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }

CGContextRef QlmCGContextCreate(CGFloat deviceScale) { return new QlmCGContext{deviceScale, {}}; }
void QlmCGContextRelease(CGContextRef context) { delete context; }

const std::vector<QlmDrawnImage>& QlmCGContextDrawnImages(CGContextRef context) { return context->drawn; }

namespace {

// The device pixels [from, to) covering the units [low, high), within [0, limit).
std::pair<long, long> DevicePixels(double low, double high, double scale, size_t limit) {
  // Floor and ceil keep every pixel the span touches. Example: units [10.2, 10.7) at scale 2 give
  // [20, 22); the clamps keep the result inside the screen.
  const long from = std::max(0L, long(std::floor(low * scale)));
  const long to = std::min(long(limit), long(std::ceil(high * scale)));
  return {from, to};
}

}  // namespace

void QlmPutOnScreen(const QlmDrawnImage& image, CGRect clip, CGRect bounds, CGFloat scale, QlmDrawnImage& screen) {
  // The screen is the view's bounds in device pixels, rounded to nearest: 100 by 50 units at scale
  // 2 gives 200 by 100.
  const size_t width = size_t(std::max(0L, std::lround(bounds.size.width * scale)));
  const size_t height = size_t(std::max(0L, std::lround(bounds.size.height * scale)));
  // A screen already of this size keeps its pixels, so successive calls paint over one another;
  // only a size change clears it to 0.
  if (screen.width != width || screen.height != height) {
    screen = QlmDrawnImage();
    screen.rect = bounds;
    screen.width = width;
    screen.height = height;
    screen.bytesPerRow = width * 4;
    screen.pixels.assign(width * height, 0u);
  }
  const CGRect& at = image.rect;
  // Written with ! so that NaN sizes are rejected as well.
  if (image.width == 0 || image.height == 0 || !(at.size.width > 0.0) || !(at.size.height > 0.0)) return;
  // The painted span is the overlap of the clip, the image rect and the view, still in bottom-up
  // units.
  const double left = std::max({clip.origin.x, at.origin.x, 0.0});
  const double right = std::min({clip.origin.x + clip.size.width, at.origin.x + at.size.width, bounds.size.width});
  const double bottom = std::max({clip.origin.y, at.origin.y, 0.0});
  const double top = std::min({clip.origin.y + clip.size.height, at.origin.y + at.size.height, bounds.size.height});
  if (!(left < right) || !(bottom < top)) return;
  // Rows count from the top on screen and in the image.
  const double viewHeight = bounds.size.height;
  // Distance from the view's top to the image's top, in units. Example: a view 50 high and an
  // image rect with y 10 and height 10 give 30.
  const double imageTop = viewHeight - (at.origin.y + at.size.height);
  const auto columns = DevicePixels(left, right, scale, width);
  // Rows are flipped: the span's top edge becomes the smaller top-down offset.
  const auto rows = DevicePixels(viewHeight - top, viewHeight - bottom, scale, height);
  for (long sy = rows.first; sy < rows.second; ++sy) {
    // Each screen pixel samples the image at its centre. Continuing the example at scale 2 with an
    // image 20 rows high: row 60 has centre 30.25, so iy = floor(0.25 * 20 / 10) = 0.
    const double unitY = (double(sy) + 0.5) / scale;
    const long iy = long(std::floor((unitY - imageTop) * double(image.height) / at.size.height));
    // Pixels that the rounded span reaches beyond the image edge are left as they were.
    if (iy < 0 || iy >= long(image.height)) continue;
    for (long sx = columns.first; sx < columns.second; ++sx) {
      const double unitX = (double(sx) + 0.5) / scale;
      const long ix = long(std::floor((unitX - at.origin.x) * double(image.width) / at.size.width));
      if (ix < 0 || ix >= long(image.width)) continue;
      screen.pixels[size_t(sy) * width + size_t(sx)] = image.Pixel(size_t(ix), size_t(iy));
    }
  }
}

CGSize CGContextConvertSizeToDeviceSpace(CGContextRef context, CGSize size) {
  if (!context) return size;
  // Only the scale is applied; a null context returns the size unchanged.
  return CGSize{size.width * context->deviceScale, size.height * context->deviceScale};
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  if (!context || !image) return;
  QlmDrawnImage drawn;
  drawn.rect = rect;
  drawn.width = image->width;
  drawn.height = image->height;
  drawn.bytesPerRow = image->bytesPerRow;
  drawn.bitmapInfo = image->bitmapInfo;
  drawn.deviceRGB = image->deviceRGB;
  // The pixels are copied, so the image may be released right after drawing.
  drawn.pixels = image->pixels;
  context->drawn.push_back(std::move(drawn));
}

CGDirectDisplayID CGMainDisplayID() { return 1; }
// The same height is reported for any display ID.
size_t CGDisplayPixelsHigh(CGDirectDisplayID) { return kMainDisplayHeight; }

CGError CGDisplayHideCursor(CGDirectDisplayID) {
  // A flag, not a count: one show after any number of hides reports the cursor visible.
  gCursorHidden = true;
  return kCGErrorSuccess;
}

CGError CGDisplayShowCursor(CGDirectDisplayID) {
  gCursorHidden = false;
  return kCGErrorSuccess;
}

CGError CGWarpMouseCursorPosition(CGPoint point) {
  // Only stored for QlmCGCursorPosition, which reads (0,0) until the first warp.
  gCursorPosition = point;
  return kCGErrorSuccess;
}

bool QlmCGCursorHidden() { return gCursorHidden; }
CGPoint QlmCGCursorPosition() { return gCursorPosition; }
