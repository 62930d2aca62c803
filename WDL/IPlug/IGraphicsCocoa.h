#pragma once
// The Cocoa side of the interface: the view that runs the redraw timer,
// turns drawRect: into IGraphics::Draw and mouse, wheel and key events into
// IGraphics input; the menu built from an IPopupMenu with the view that
// receives its choice; the formatter that filters what a parameter's text
// entry accepts; the borderless window of sub-window mode.
//
// Coordinates. The view is not flipped (origin bottom left); back-buffer
// pixels have their origin top left. H is the graphics height.
//
// [main thread] only: the timer, drawing, events, menus and text entry. The
// values the controls draw are written by the audio thread into the
// controls' atomics without a lock.

#include <string>

#include "WDL/IPlug/IPlugStructs.h"
#include "standins/Cocoa/Cocoa.h"

class IControl;
class IGraphicsMac;
class IParam;
class IPopupMenu;

std::string ToNSString(const char* utf8Text);

// A back-buffer rectangle {L, T, R, B} as the view rectangle that covers it.
NSRect ToNSRect(const IRECT& r, int graphicsHeight);
// A view rectangle to redraw as a back-buffer rectangle.
IRECT ToIRECT(const NSRect& r, int graphicsHeight);
// A view point as the mouse position in back-buffer pixels. The offsets of
// 2 and 3 pixels are part of how controls have always been hit.
void ViewPointToMouseXY(NSPoint point, int graphicsHeight, int* x, int* y);

class IGraphicsCocoa_vQuorvel_Loudness_Meter_au : public NSView, private NSTextFieldDelegate {
public:
  static constexpr const char* kMenuAction = "OnMenuSelection:";

  // A view without graphics (not used by the system).
  IGraphicsCocoa_vQuorvel_Loudness_Meter_au();
  // Frame (0, 0, graphics width, graphics height); schedules the repeating
  // redraw timer at the graphics frame rate.
  explicit IGraphicsCocoa_vQuorvel_Loudness_Meter_au(IGraphicsMac* graphics);

  bool isOpaque() override { return mGraphics != nullptr; }
  bool acceptsFirstResponder() override { return true; }
  bool acceptsFirstMouse(NSEvent*) override { return true; }
  void viewDidMoveToWindow() override;
  void drawRect(NSRect rect) override;
  // Redraws the dirty area; only the view's own timer counts.
  void onTimer(NSTimer* sender);
  void getMouseXY(NSEvent* event, int* x, int* y);

  void mouseDown(NSEvent* event) override;
  void mouseUp(NSEvent* event) override;
  void mouseDragged(NSEvent* event) override;
  void rightMouseDown(NSEvent* event) override;
  void rightMouseUp(NSEvent* event) override;
  void rightMouseDragged(NSEvent* event) override;
  void mouseMoved(NSEvent* event) override;
  void scrollWheel(NSEvent* event) override;
  void keyDown(NSEvent* event) override;

  void killTimer();
  // Ends a text entry and closes the graphics' hold on the view first.
  void removeFromSuperview() override;

  // Runs the menu at a view rectangle; the menu that holds the chosen item,
  // with its chosen index set, or null.
  IPopupMenu* createIPopupMenu(IPopupMenu* menu, NSRect rect);
  // Opens the in-place text field (a control is needed; one at a time).
  void createTextEntry(IControl* control, IParam* param, const IText* text, const char* str, NSRect rect);
  void endUserInput();

  void registerToolTip(const IRECT* rect);
  std::string viewStringForToolTip(NSView* view, NSInteger tag, NSPoint point, void* userData) override;

  IGraphicsMac* graphics() const { return mGraphics; }
  void clearGraphics() { mGraphics = nullptr; }
  NSTimer* timer() const { return mTimer; }
  NSTextField* textField() const { return mTextFieldView; }
  int prevX() const { return mPrevX; }
  int prevY() const { return mPrevY; }

private:
  ~IGraphicsCocoa_vQuorvel_Loudness_Meter_au() override;
  void controlTextDidEndEditing(NSTextField* field) override;
  IMouseMod LeftButtonMod(const NSEvent* event) const;
  IMouseMod RightButtonMod(const NSEvent* event) const;

  IGraphicsMac* mGraphics = nullptr;
  NSTimer* mTimer = nullptr;  // retained until killTimer
  int mPrevX = 0;
  int mPrevY = 0;
  NSTextField* mTextFieldView = nullptr;  // held by this view as a subview
  IControl* mEdControl = nullptr;
  IParam* mEdParam = nullptr;
};

// Receives the choice of a pop-up menu (the menu's items have no target).
class IGraphicsMenuRcvr_vQuorvel_Loudness_Meter_au : public NSView {
public:
  explicit IGraphicsMenuRcvr_vQuorvel_Loudness_Meter_au(NSRect frame) : NSView(frame) {}
  bool tryToPerform(const std::string& action, NSObject* sender) override;
  void OnMenuSelection(NSMenuItem* item) { nsMenuItem = item; }
  NSMenuItem* MenuItem() const { return nsMenuItem; }

private:
  NSMenuItem* nsMenuItem = nullptr;  // belongs to its menu
};

// A native menu built from an IPopupMenu, its submenus built the same way.
class IGraphicsNSMenu_vQuorvel_Loudness_Meter_au : public NSMenu {
public:
  IGraphicsNSMenu_vQuorvel_Loudness_Meter_au(IPopupMenu* menu, NSView* receiver);
  IPopupMenu* AssociatedIPopupMenu() const { return mIPopupMenu; }

private:
  IPopupMenu* mIPopupMenu;
};

// Filters typing in a text field: characters, length and integer value.
class CocoaFormatter_vQuorvel_Loudness_Meter_au : public NSFormatter {
public:
  void setAcceptableCharacterSet(NSCharacterSet* characters);  // retained
  void setMaximumLength(int length) { maxLength = length; }
  void setMaximumValue(int value) { maxValue = value; }
  NSCharacterSet* acceptableCharacterSet() const { return filterCharacterSet; }
  int maximumLength() const { return maxLength; }
  int maximumValue() const { return maxValue; }

  NSString* stringForObjectValue(NSObject* object) override;
  bool getObjectValue(NSObject** object, NSString* string, std::string* error) override;
  bool isPartialStringValid(const std::string& partial, std::string* newEditing, std::string* error) override;

private:
  ~CocoaFormatter_vQuorvel_Loudness_Meter_au() override;
  NSCharacterSet* filterCharacterSet = nullptr;
  int maxLength = 0;  // 0: none
  int maxValue = 0;   // 0: none
};

// The borderless window holding the view over a host window.
class CustomCocoaWindow_vQuorvel_Loudness_Meter_au : public NSWindow {
public:
  CustomCocoaWindow_vQuorvel_Loudness_Meter_au(NSRect frame, NSUInteger styleMask, NSBackingStoreType backing)
      : NSWindow(frame, styleMask, backing) {}
  bool canBecomeKeyWindow() override { return true; }
};
