#pragma once
// A unit's window opened the way a host opens it: the class named by the
// unit's Cocoa UI property makes the view, which goes into a window of its
// own on a screen of the given backing scale. Ticks fire the run loop's
// timers (the unit's redraw timer among them) and display what needs it;
// what the view puts on screen is kept as one picture, updated rectangle by
// rectangle, that can be written as a PNG file.
//
// [main thread]

#include <cstdint>
#include <string>
#include <vector>

#include "standins/AudioUnit/AudioUnit.h"
#include "standins/Cocoa/Cocoa.h"

namespace qlmhost {

class UnitWindow {
 public:
  UnitWindow() = default;
  UnitWindow(const UnitWindow&) = delete;
  UnitWindow& operator=(const UnitWindow&) = delete;
  ~UnitWindow();

  // Whether the unit names a view class, so a window can be opened later.
  static bool HasView(AudioUnit unit, std::string& error);
  bool Open(AudioUnit unit, double backingScale, std::string& error);
  // Takes the view out of its window (the unit closes its interface) and
  // drops the window.
  void Close();
  bool IsOpen() const { return view != nullptr; }

  void Tick(int times);
  // Ticks until a tick finds nothing to draw (no control dirty, no flash or
  // other animation under way), at most maxTicks times; false when the view
  // was still drawing at the last.
  bool TickUntilSettled(int maxTicks);
  // The view's size in the window's units; 0 by 0 while closed.
  NSSize ViewSize() const;
  // Delivers the event through the window as the window system does, at a
  // point of the view counted from its top left corner in the window's
  // units. The window first takes the view's size, as a host's window
  // follows a view that resized itself.
  void Send(NSEvent event, NSPoint fromTopLeft);
  bool SavePicture(const std::string& path, std::string& error) const;

  size_t PictureWidth() const { return width; }
  size_t PictureHeight() const { return height; }
  // Premultiplied 0xAARRGGBB, rows from the top.
  uint32_t Pixel(size_t x, size_t y) const { return screen[y * width + x]; }
  // The pixel as SavePicture writes it: R, G, B and A, not premultiplied,
  // in the low 32 bits as 0xRRGGBBAA.
  uint32_t WrittenPixel(size_t x, size_t y) const;

 private:
  void TakeWhatWasDrawn();

  NSWindow* window = nullptr;
  NSView* view = nullptr;  // owned by the window's content view
  std::vector<uint32_t> screen;
  size_t width = 0, height = 0;
};

// A PNG file as 8-bit R, G, B, A rows from the top (what SavePicture writes).
struct PictureFile {
  size_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t Pixel(size_t x, size_t y) const;  // 0xRRGGBBAA
};
bool ReadPictureFile(const std::string& path, PictureFile& picture, std::string& error);

}  // namespace qlmhost
