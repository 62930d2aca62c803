#pragma once
// The Cocoa surface of a small plug-in, its view open in a window of the
// same size, and helpers that deliver events at back-buffer pixels the way
// the window would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WDL/IPlug/IGraphicsCocoa.h"
#include "WDL/IPlug/IGraphicsMac.h"
#include "standins/Cocoa/Cocoa.h"
#include "tests/WDL/IPlug/graphics/GraphicsFixture.h"

using CocoaView = IGraphicsCocoa_vQuorvel_Loudness_Meter_au;

template <class T>
using Counted = std::unique_ptr<T, NSReleaser>;

struct OpenCocoaWindow {
  GraphicsTestPlug plug;
  IGraphicsMac* gui;  // owned by the plug-in
  Counted<NSWindow> window;
  CocoaView* view = nullptr;
  std::vector<std::string> log;

  explicit OpenCocoaWindow(int width = 400, int height = 300)
      : gui(new IGraphicsMac(&plug, width, height)), window(new NSWindow(NSMakeRect(0, 0, width, height))) {
    plug.AttachGraphics(gui);
    view = static_cast<CocoaView*>(static_cast<NSView*>(gui->OpenWindow(window->contentView())));
  }
  ~OpenCocoaWindow() {
    QlmSetMenuResponder(nullptr);
  }

  RecordingControl* Add(IRECT r, int paramIdx = -1, const std::string& name = "c") {
    return AttachRecordingControl(gui, &plug, r, paramIdx, &log, name);
  }
  void CleanAll() { CleanAllControls(gui); }
  // The window point whose mouse position is the back-buffer pixel (x, y).
  NSPoint PointAt(int x, int y) const { return NSMakePoint(x + 2, gui->Height() - 3 - y); }
  void Send(NSEventType type, int x, int y, NSUInteger modifiers = 0, NSInteger clicks = 1) {
    window->sendEvent(NSEvent::mouseEvent(type, PointAt(x, y), modifiers, clicks));
  }
  void Click(int x, int y, NSUInteger modifiers = 0) {
    Send(NSLeftMouseDown, x, y, modifiers);
    Send(NSLeftMouseUp, x, y, modifiers);
  }
  void Key(unsigned short keyCode, const std::string& characters) {
    window->sendEvent(NSEvent::keyEvent(keyCode, characters));
  }
  // One timer tick, then the window draws what became dirty.
  void Tick() {
    NSRunLoop::currentRunLoop()->fireTimers();
    window->displayIfNeeded();
  }
};
