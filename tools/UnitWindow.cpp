/*
 * Opens an audio unit's Cocoa view in a window of its own and keeps a picture of what the view
 * draws. Open asks the unit for its view class, creates an instance of it, takes the view it makes
 * and puts that view into a new window at the given backing scale. Close undoes this and empties
 * the picture. Tick and TickUntilSettled fire the run-loop timers, display the views that need it
 * and copy each drawn image into a screen buffer of premultiplied ARGB pixels. WrittenPixel and
 * SavePicture read that buffer back as straight RGBA, the byte order ReadPictureFile also loads.
 */
#include "tools/UnitWindow.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "standins/Cocoa/AUCocoaUIView.h"
#include "standins/Cocoa/Cocoa.h"

namespace qlmhost {

namespace {

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

std::string ViewClassName(AudioUnit unit)
{
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr)
    return "";
  char name[256] = {};
  // Only the first class of the property is used, and a name that fails to convert counts as no
  // view class.
  const bool named = info.mCocoaAUViewClass[0] &&
                     CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8);
  // The property hands over both the class string and the bundle location, so each is released
  // whether or not the name converted.
  if (info.mCocoaAUViewClass[0]) CFRelease(info.mCocoaAUViewClass[0]);
  if (info.mCocoaAUViewBundleLocation) CFRelease(info.mCocoaAUViewBundleLocation);
  return named ? name : "";
}

bool NeedsDisplay(NSView* view)
{
  // A view counts as dirty when it or any descendant, at any depth, needs display.
  if (view->needsDisplay()) return true;
  for (NSView* subview : view->subviews())
    if (NeedsDisplay(subview)) return true;
  return false;
}

uint8_t Unpremultiplied(uint32_t channel, uint32_t alpha)
{
  // Divides out alpha with rounding: channel 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. A
  // channel above its alpha clamps to 255, and alpha 0 gives 0.
  return alpha == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

UnitWindow::~UnitWindow() { Close(); }

bool UnitWindow::HasView(AudioUnit unit, std::string& error)
{
  return !ViewClassName(unit).empty() || Fail(error, "the unit names no view class");
}

bool UnitWindow::Open(AudioUnit unit, double backingScale, std::string& error)
{
  // Any earlier window and its picture go first, so a failed Open leaves the object closed.
  Close();
  const std::string className = ViewClassName(unit);
  if (className.empty()) return Fail(error, "the unit names no view class");
  // The factory object is released when Open returns; the view it made stays alive in the window's
  // content view.
  std::unique_ptr<NSObject, NSReleaser> object(NSCreateObjectOfClass(className.c_str()));
  auto* factory = dynamic_cast<AUCocoaUIBase*>(object.get());
  if (!factory) return Fail(error, "no view factory of class " + className);
  NSView* made = factory->uiViewForAudioUnit(unit, NSMakeSize(0, 0));
  if (!made) return Fail(error, "the view factory made no view");
  const NSRect frame = made->frame();
  // The window takes the size the view was made with.
  window = new NSWindow(NSMakeRect(0, 0, frame.size.width, frame.size.height));
  window->setScreenBackingScaleFactor(backingScale);
  window->contentView()->addSubview(made);
  view = made;
  return true;
}

void UnitWindow::Close()
{
  if (view) view->removeFromSuperview();
  view = nullptr;
  if (window) window->release();
  window = nullptr;
  // The next window may have another size or scale: it starts a picture of its own.
  screen.clear();
  width = height = 0;
}

void UnitWindow::Tick(int times)
{
  // The loop checks for a view on each pass, so it does nothing once the window is closed.
  for (int i = 0; i < times && view; ++i) {
    NSRunLoop::currentRunLoop()->fireTimers();
    window->displayIfNeeded();
    TakeWhatWasDrawn();
  }
}

bool UnitWindow::TickUntilSettled(int maxTicks)
{
  for (int i = 0; i < maxTicks && view; ++i) {
    // Timers fire before the check, so a redraw they request counts as not settled.
    NSRunLoop::currentRunLoop()->fireTimers();
    // The picture must hold something, so a view that has never drawn is displayed at least once
    // before it can count as settled.
    if (!screen.empty() && !NeedsDisplay(view)) return true;
    window->displayIfNeeded();
    TakeWhatWasDrawn();
  }
  // Also false when the window is closed or maxTicks is 0 or less.
  return false;
}

NSSize UnitWindow::ViewSize() const { return view ? view->frame().size : NSMakeSize(0, 0); }

void UnitWindow::Send(NSEvent event, NSPoint fromTopLeft)
{
  if (!view) return;
  const NSRect frame = view->frame();
  // The content view follows the view's current frame, so the event lands in a window of matching
  // size.
  window->contentView()->setFrameSize(frame.size);
  // A view that is not flipped counts y from the bottom: in a view 100 points high, a point 10
  // from the top becomes y = 90.
  const NSPoint inView = NSMakePoint(fromTopLeft.x, view->isFlipped() ? fromTopLeft.y : frame.size.height - fromTopLeft.y);
  // Converting to a null view gives window coordinates, which is where the window reads an event's
  // location.
  event.locationInWindow = view->convertPointToView(inView, nullptr);
  window->sendEvent(event);
}

// Each drawn image lands where its rectangle says, in the device pixels of
// the image: the first full drawing sets the picture's size, and so does the
// first one after the view changed its size (a resize redraws everything).
void UnitWindow::TakeWhatWasDrawn()
{
  const NSRect bounds = view->bounds();
  for (const QlmDrawnImage& image : view->lastDrawnImages()) {
    // An image is skipped when its rectangle has no width or its pixel buffer holds fewer than
    // width times height pixels.
    if (image.rect.size.width <= 0 || image.pixels.size() < image.width * image.height) continue;
    // An image 200 pixels wide drawn into a 100-point rectangle gives 2 pixels per point, so a
    // view of 300 by 150 points needs a picture of 600 by 300.
    const double pixelsPerPoint = double(image.width) / image.rect.size.width;
    const size_t viewWidth = size_t(std::lround(bounds.size.width * pixelsPerPoint));
    const size_t viewHeight = size_t(std::lround(bounds.size.height * pixelsPerPoint));
    // A change of size clears the whole picture to zero, which is transparent, before this image
    // is copied into it.
    if (screen.empty() || viewWidth != width || viewHeight != height) {
      width = viewWidth;
      height = viewHeight;
      screen.assign(width * height, 0);
    }
    // In a view that is not flipped, the rectangle's origin is its bottom edge: in a view 150
    // points high, a 50-point rectangle at y = 100 starts at the top, row 0.
    const double top = view->isFlipped() ? image.rect.origin.y
                                         : bounds.size.height - image.rect.origin.y - image.rect.size.height;
    const long left = std::lround(image.rect.origin.x * pixelsPerPoint);
    const long first = std::lround(top * pixelsPerPoint);
    for (size_t y = 0; y < image.height; ++y) {
      const long row = first + long(y);
      // Rows and columns that fall outside the picture are clipped pixel by pixel; the rest of the
      // image is still copied.
      if (row < 0 || size_t(row) >= height) continue;
      for (size_t x = 0; x < image.width; ++x) {
        const long column = left + long(x);
        if (column >= 0 && size_t(column) < width) screen[size_t(row) * width + size_t(column)] = image.Pixel(x, y);
      }
    }
  }
}

uint32_t UnitWindow::WrittenPixel(size_t x, size_t y) const
{
  const uint32_t pixel = screen[y * width + x];
  const uint32_t alpha = pixel >> 24;
  // Turns premultiplied 0xAARRGGBB into straight 0xRRGGBBAA, dividing each colour channel by the
  // alpha.
  return uint32_t(Unpremultiplied((pixel >> 16) & 0xFF, alpha)) << 24 |
         uint32_t(Unpremultiplied((pixel >> 8) & 0xFF, alpha)) << 16 |
         uint32_t(Unpremultiplied(pixel & 0xFF, alpha)) << 8 | alpha;
}

bool UnitWindow::SavePicture(const std::string& path, std::string& error) const
{
  if (screen.empty()) return Fail(error, "the window has drawn nothing yet");
  std::vector<uint8_t> rgba(width * height * 4);
  for (size_t i = 0; i < screen.size(); ++i) {
    const uint32_t pixel = WrittenPixel(i % width, i / width);
    // Shifting by 24, 16, 8 and 0 puts R, G, B and A in that byte order, the order PNG_FORMAT_RGBA
    // expects.
    for (int c = 0; c < 4; ++c) rgba[4 * i + size_t(c)] = uint8_t(pixel >> (24 - 8 * c));
  }
  png_image picture{};
  picture.version = PNG_IMAGE_VERSION;
  picture.width = png_uint_32(width);
  picture.height = png_uint_32(height);
  picture.format = PNG_FORMAT_RGBA;
  // Written through our own stream, so a failed write tells its reason (a
  // full disk), not only the library's "write error".
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
  // A row stride of 0 lets the library derive the stride from the width.
  const bool encoded = png_image_write_to_stdio(&picture, file, 0, rgba.data(), 0, nullptr) != 0;
  // An error from flushing or closing the stream is reported ahead of the encoder's result; when
  // errno is 0, EIO is used in its place.
  int writeError = std::fflush(file) != 0 || std::ferror(file) ? (errno ? errno : EIO) : 0;
  // A close failure is reported only when no earlier write error was found.
  if (std::fclose(file) != 0 && writeError == 0) writeError = errno ? errno : EIO;
  if (writeError != 0) return Fail(error, "cannot write " + path + ": " + std::strerror(writeError));
  if (!encoded) return Fail(error, "cannot write " + path + ": " + picture.message);
  return true;
}

uint32_t PictureFile::Pixel(size_t x, size_t y) const
{
  // Rows are width * 4 bytes with no padding, as the zero stride given to png_image_finish_read
  // lays them out.
  const uint8_t* p = &rgba[4 * (y * width + x)];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool ReadPictureFile(const std::string& path, PictureFile& picture, std::string& error)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return Fail(error, "cannot read " + path + ": " + image.message);
  // The format is set before PNG_IMAGE_SIZE, so the buffer is sized for four bytes per pixel and
  // the library converts whatever the file holds to RGBA.
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  // On failure the width and height are already set, so the caller must go by the return value,
  // not by the fields.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
    return Fail(error, "cannot read " + path + ": " + image.message);
  return true;
}

}  // namespace qlmhost
