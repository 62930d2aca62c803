#pragma once
// A small CoreGraphics of our own: geometry records, colour spaces, images
// over caller pixels and an off-screen drawing context that records every
// image drawn into it (with a copy of its pixels) so tests can check what
// reached the screen. Cursor calls only record their state.
//
// [main thread] only, like the window system it serves.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef double CGFloat;
typedef int32_t CGError;
typedef uint32_t CGDirectDisplayID;
typedef uint32_t CGBitmapInfo;

struct CGPoint {
  CGFloat x = 0.0;
  CGFloat y = 0.0;
};
struct CGSize {
  CGFloat width = 0.0;
  CGFloat height = 0.0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return CGSize{w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }
inline bool CGRectIsEmpty(const CGRect& r) { return r.size.width <= 0.0 || r.size.height <= 0.0; }
// Smallest rectangle holding both; an empty one yields the other.
CGRect CGRectUnion(const CGRect& a, const CGRect& b);
bool CGRectContainsPoint(const CGRect& r, const CGPoint& p);

enum : CGError { kCGErrorSuccess = 0, kCGErrorFailure = 1000 };
enum : CGBitmapInfo {
  kCGImageAlphaPremultipliedFirst = 2,
  kCGBitmapByteOrder32Little = 2u << 12,
};
enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

// ---- colour spaces ---------------------------------------------------------
typedef struct QlmCGColorSpace* CGColorSpaceRef;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
// The display's own colour space (+1), or null when the display gives none.
CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID display);
void CGColorSpaceRelease(CGColorSpaceRef space);  // null is ignored
bool QlmCGColorSpaceIsDeviceRGB(CGColorSpaceRef space);
// Colour spaces made and not yet released (leak checks in tests).
int QlmCGLiveColorSpaces();
// Whether the main display answers a colour space (true by default).
void QlmCGSetDisplayHasColorSpace(bool hasColorSpace);

// ---- images ----------------------------------------------------------------
typedef struct QlmCGDataProvider* CGDataProviderRef;
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
void CGDataProviderRelease(CGDataProviderRef provider);

typedef struct QlmCGImage* CGImageRef;
// Null when the description does not fit the provider's bytes or is not 8
// bits per component and 32 per pixel (all this system makes).
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);

// ---- the drawing context ----------------------------------------------------
// What one CGContextDrawImage put on screen.
struct QlmDrawnImage {
  CGRect rect;
  size_t width = 0;
  size_t height = 0;
  size_t bytesPerRow = 0;
  CGBitmapInfo bitmapInfo = 0;
  bool deviceRGB = false;
  std::vector<uint32_t> pixels;  // width x height, rows packed

  uint32_t Pixel(size_t x, size_t y) const { return pixels[y * width + x]; }
};

typedef struct QlmCGContext* CGContextRef;
// An off-screen context whose user unit is `deviceScale` device pixels.
CGContextRef QlmCGContextCreate(CGFloat deviceScale);
void QlmCGContextRelease(CGContextRef context);
const std::vector<QlmDrawnImage>& QlmCGContextDrawnImages(CGContextRef context);
// Puts the part of a drawn image inside `clip` (view units, origin at the
// bottom left, as the image's rect) on the screen of a view of `bounds` at
// `scale` device pixels a unit, nearest pixel. A screen of another size is
// first made the view's size, all 0.
void QlmPutOnScreen(const QlmDrawnImage& image, CGRect clip, CGRect bounds, CGFloat scale, QlmDrawnImage& screen);
CGSize CGContextConvertSizeToDeviceSpace(CGContextRef context, CGSize size);
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);

// ---- displays and the cursor ------------------------------------------------
CGDirectDisplayID CGMainDisplayID();
size_t CGDisplayPixelsHigh(CGDirectDisplayID display);
CGError CGDisplayHideCursor(CGDirectDisplayID display);
CGError CGDisplayShowCursor(CGDirectDisplayID display);
CGError CGWarpMouseCursorPosition(CGPoint point);
bool QlmCGCursorHidden();
CGPoint QlmCGCursorPosition();
