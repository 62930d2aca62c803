/*
 * Bridges the native view to IGraphics. A repeating timer at the graphics' frame rate runs the
 * plug-in's idle work and the dirty scan, then marks the dirty area, and drawRect later hands that
 * area to Draw. Mouse and key events are turned into back-buffer pixel positions with the vertical
 * axis flipped and are forwarded. Pop-up menus are built as native menus that mirror the
 * IPopupMenu tree, and a single in-place text field with a character-filtering formatter serves
 * text entry. Every entry into the plug-in is wrapped in a ViewCall, and once mGraphics is cleared
 * on removal every handler does nothing.
 */
#include "WDL/IPlug/IGraphicsCocoa.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphicsMac.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPopupMenu.h"

namespace {

// Key codes of the arrow keys and space on the keyboard.
constexpr unsigned short kKeyCodeLeft = 123;
constexpr unsigned short kKeyCodeRight = 124;
constexpr unsigned short kKeyCodeDown = 125;
constexpr unsigned short kKeyCodeUp = 126;
constexpr unsigned short kKeyCodeSpace = 49;

// The modifier flags of the event that opens a pop-up menu.
constexpr NSUInteger kMenuEventModifiers = 15;
// How far below the rectangle's origin the menu opens.
constexpr CGFloat kMenuDrop = 4.0;
// Text-entry fonts are drawn a little smaller than the control's text.
constexpr double kTextEntryFontRatio = 0.9;

// Truncates toward zero rather than rounding, so 3.9 gives 3 and -0.5 gives 0.
int Trunc(CGFloat value) { return static_cast<int>(value); }

// Counts UTF-8 characters by counting only the bytes that are not continuation bytes (10xxxxxx),
// so a two-byte character counts once.
size_t CountCharacters(const std::string& utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The framework's key code, or -1 for a key it does not take.
int MapKey(unsigned short keyCode, char c) {
  switch (keyCode) {
    case kKeyCodeLeft: return KEY_LEFTARROW;
    case kKeyCodeRight: return KEY_RIGHTARROW;
    case kKeyCodeDown: return KEY_DOWNARROW;
    case kKeyCodeUp: return KEY_UPARROW;
    case kKeyCodeSpace: return KEY_SPACE;
    default: break;
  }
  // Digits and letters map by offset: '7' gives KEY_DIGIT_0 + 7 = 12, and 'q' or 'Q' gives
  // KEY_ALPHA_A + 16 = 31, so case is ignored.
  if (c >= '0' && c <= '9') return KEY_DIGIT_0 + (c - '0');
  if (c >= 'A' && c <= 'Z') return KEY_ALPHA_A + (c - 'A');
  if (c >= 'a' && c <= 'z') return KEY_ALPHA_A + (c - 'a');
  return -1;
}

// The characters the text-entry formatter accepts for a parameter type; only the double type adds
// the decimal point.
const char* ParamCharacters(int paramType) {
  switch (paramType) {
    case IParam::kTypeBool:
    case IParam::kTypeInt:
    case IParam::kTypeEnum: return "0123456789-+";
    case IParam::kTypeDouble: return "0123456789.-+";
    default: return "";
  }
}

// Scales each 0..255 channel to 0..1, so 128 becomes about 0.502.
NSColor ToNSColor(const IColor& color) {
  return NSColor{color.R / 255.0, color.G / 255.0, color.B / 255.0, color.A / 255.0};
}

// What one event, tick or drawing does through the view is one call into
// the plug-in: a host that closes the unit when it hears of a change made
// here (a parameter set, a gesture, a reset, a menu choice) frees the unit,
// with its graphics and controls, only as the handler returns. The view is
// held as well, since the unit's close takes it off its window.
class ViewCall {
public:
  // Retains the view and opens the plug-in's call scope; with null graphics the scope is given no
  // plug-in.
  ViewCall(NSView* view, IGraphicsMac* graphics)
      : mView(static_cast<NSView*>(view->retain())), mCall(graphics ? graphics->GetPlug() : nullptr) {}
  ViewCall(const ViewCall&) = delete;
  ViewCall& operator=(const ViewCall&) = delete;

private:
  // Released after the call has ended, and with it perhaps the unit.
  std::unique_ptr<NSView, NSReleaser> mView;
  IPlugBase::CallScope mCall;
};

}  // namespace

// A null pointer becomes an empty string, so callers can pass texts that may be absent.
std::string ToNSString(const char* utf8Text) { return utf8Text ? utf8Text : ""; }

// Flips IRECT (top-left origin, R and B counted inclusively) to view space (bottom-left origin):
// IRECT(10,20,30,40) at height 100 gives origin (10,59) and size 21 by 21.
NSRect ToNSRect(const IRECT& r, int graphicsHeight) {
  return NSMakeRect(r.L, graphicsHeight - 1 - r.B, r.R - r.L + 1, r.B - r.T + 1);
}

// Flips view space back to IRECT with truncated values: origin (10,59) and size 21 by 21 at height
// 100 gives IRECT(10,20,31,41).
IRECT ToIRECT(const NSRect& r, int graphicsHeight) {
  const int x = Trunc(r.origin.x);
  const int y = Trunc(r.origin.y);
  const int w = Trunc(r.size.width);
  const int h = Trunc(r.size.height);
  return IRECT(x, graphicsHeight - y - h, x + w, graphicsHeight - y);
}

// With height 100, the view point (10.7, 50.2) gives x = 10 - 2 = 8 and y = 100 - 3 - 50 = 47.
void ViewPointToMouseXY(NSPoint point, int graphicsHeight, int* x, int* y) {
  *x = Trunc(point.x) - 2;
  *y = graphicsHeight - 3 - Trunc(point.y);
}

// ---- the view ------------------------------------------------------------------------

IGraphicsCocoa_vQuorvel_Loudness_Meter_au::IGraphicsCocoa_vQuorvel_Loudness_Meter_au() = default;

// The view starts at the graphics' pixel size; the timer interval is one frame, so 120 fps gives
// about 8.3 ms.
IGraphicsCocoa_vQuorvel_Loudness_Meter_au::IGraphicsCocoa_vQuorvel_Loudness_Meter_au(IGraphicsMac* graphics)
    : NSView(NSMakeRect(0, 0, graphics->Width(), graphics->Height())), mGraphics(graphics) {
  const double interval = 1.0 / graphics->FPS();
  mTimer = NSTimer::timerWithTimeInterval(interval, [this](NSTimer* sender) { onTimer(sender); }, true);
  // Common modes keep the ticks coming while the run loop is in an event-tracking mode, such as
  // during a drag or an open menu.
  NSRunLoop::currentRunLoop()->addTimer(mTimer, NSRunLoopCommonModes);
}

IGraphicsCocoa_vQuorvel_Loudness_Meter_au::~IGraphicsCocoa_vQuorvel_Loudness_Meter_au() {
  // The timer's action points here; a view dropped without killTimer must
  // not leave it running.
  killTimer();
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::viewDidMoveToWindow() {
  if (!window()) return;
  // Becoming first responder is what lets keyDown reach this view, and mouse-moved events must be
  // asked for or mouseMoved and the hover handling never fire.
  window()->makeFirstResponder(this);
  window()->setAcceptsMouseMovedEvents(true);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::drawRect(NSRect rect) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  // The rectangle the system asks to redraw, in back-buffer pixels; Draw draws it and puts it on
  // screen.
  IRECT r = ToIRECT(rect, mGraphics->Height());
  mGraphics->Draw(&r);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::onTimer(NSTimer* sender) {
  // A tick from any timer other than the current one, or one after the graphics were detached, is
  // ignored.
  if (sender != mTimer || !mGraphics) return;
  const ViewCall call(this, mGraphics);
  // The plug-in's idle time on the main thread, before the dirty scan, so
  // what it changes is drawn in this tick. A host's set left for the lock
  // by a holder that does not apply it lands here at the latest.
  if (IPlugBase* plug = mGraphics->GetPlug()) {
    plug->TryApplyParkedParamSets();
    plug->OnIdle();
  }
  IRECT r;
  // Only marks the area; the drawing itself happens when the system later calls drawRect with it.
  if (mGraphics->IsDirty(&r)) setNeedsDisplayInRect(ToNSRect(r, mGraphics->Height()));
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::getMouseXY(NSEvent* event, int* x, int* y) {
  if (!mGraphics) return;
  const NSPoint point = convertPointFromView(event->locationInWindow, nullptr);
  ViewPointToMouseXY(point, mGraphics->Height(), x, y);
  // The last position is kept for keyDown, since key events carry no position of their own.
  mPrevX = *x;
  mPrevY = *y;
}

IMouseMod IGraphicsCocoa_vQuorvel_Loudness_Meter_au::LeftButtonMod(const NSEvent* event) const {
  const NSUInteger flags = event->modifierFlags;
  return IMouseMod(true, (flags & NSCommandKeyMask) != 0, (flags & NSShiftKeyMask) != 0,
                   (flags & NSControlKeyMask) != 0, (flags & NSAlternateKeyMask) != 0);
}

// Unlike LeftButtonMod, the second flag is set unconditionally here and the Command key is not
// read.
IMouseMod IGraphicsCocoa_vQuorvel_Loudness_Meter_au::RightButtonMod(const NSEvent* event) const {
  const NSUInteger flags = event->modifierFlags;
  return IMouseMod(false, true, (flags & NSShiftKeyMask) != 0, (flags & NSControlKeyMask) != 0,
                   (flags & NSAlternateKeyMask) != 0);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::mouseDown(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = LeftButtonMod(event);
  // A second or later click of a run goes to OnMouseDblClick, whose result is not used here.
  if (event->clickCount < 2) mGraphics->OnMouseDown(x, y, &mod);
  else mGraphics->OnMouseDblClick(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::mouseUp(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = LeftButtonMod(event);
  mGraphics->OnMouseUp(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::mouseDragged(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = LeftButtonMod(event);
  // While a text field is open, drags are not forwarded, so the control under it is not changed by
  // the drag.
  if (!mTextFieldView) mGraphics->OnMouseDrag(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::rightMouseDown(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = RightButtonMod(event);
  mGraphics->OnMouseDown(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::rightMouseUp(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = RightButtonMod(event);
  mGraphics->OnMouseUp(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::rightMouseDragged(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = RightButtonMod(event);
  if (!mTextFieldView) mGraphics->OnMouseDrag(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::mouseMoved(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = LeftButtonMod(event);
  mGraphics->OnMouseOver(x, y, &mod);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::scrollWheel(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  // Scrolling ends any open text entry first, committing nothing.
  if (mTextFieldView) endUserInput();
  int x = 0, y = 0;
  getMouseXY(event, &x, &y);
  IMouseMod mod = LeftButtonMod(event);
  // The delta is truncated, so a fractional scroll step such as 0.6 arrives as 0.
  mGraphics->OnMouseWheel(x, y, &mod, static_cast<int>(event->deltaY));
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::keyDown(NSEvent* event) {
  if (!mGraphics) return;
  const ViewCall call(this, mGraphics);
  const std::string& characters = event->charactersIgnoringModifiers;
  // Only presses that yield exactly one character are considered; none or several pass straight
  // on.
  if (CountCharacters(characters) != 1) return;
  const int code = MapKey(event->keyCode, characters[0]);
  // Unmapped keys and keys IGraphics does not take go on to the base class, so they travel up the
  // responder chain.
  if (code < 0 || !mGraphics->OnKeyDown(mPrevX, mPrevY, code)) NSView::keyDown(event);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::killTimer() {
  if (!mTimer) return;
  mTimer->invalidate();
  mTimer->release();
  // Nulling the pointer makes a second call, such as the destructor's after an earlier kill, do
  // nothing.
  mTimer = nullptr;
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::removeFromSuperview() {
  retain();  // the graphics and the superview may both let go below
  if (mTextFieldView) endUserInput();
  if (IGraphicsMac* graphics = mGraphics) {
    // mGraphics is cleared before CloseWindow, so a handler or a second removal that arrives
    // during the close finds no graphics and does not close again.
    mGraphics = nullptr;
    graphics->CloseWindow();
  }
  NSView::removeFromSuperview();
  release();
}

// ---- pop-up menus ------------------------------------------------------------------------

IPopupMenu* IGraphicsCocoa_vQuorvel_Loudness_Meter_au::createIPopupMenu(IPopupMenu* menu, NSRect rect) {
  if (!menu) return nullptr;
  std::unique_ptr<IGraphicsMenuRcvr_vQuorvel_Loudness_Meter_au, NSReleaser> receiver(
      new IGraphicsMenuRcvr_vQuorvel_Loudness_Meter_au(rect));
  std::unique_ptr<IGraphicsNSMenu_vQuorvel_Loudness_Meter_au, NSReleaser> nativeMenu(
      new IGraphicsNSMenu_vQuorvel_Loudness_Meter_au(menu, receiver.get()));

  // The menu opens kMenuDrop units below the rectangle's origin, converted to window coordinates.
  NSPoint location = convertPointToView(NSMakePoint(rect.origin.x, rect.origin.y - kMenuDrop), nullptr);
  const CGFloat screenScale = window() ? window()->screenBackingScaleFactor() : 0.0;
  // Without a window or a positive backing scale the location is left unscaled; with a scale of 2,
  // (200,100) becomes (100,50).
  const CGFloat scale = screenScale > 0.0 ? screenScale : 1.0;
  location.x /= scale;
  location.y /= scale;
  const NSEvent event = NSEvent::otherEvent(NSApplicationDefined, location, kMenuEventModifiers, 0.0,
                                            window() ? window()->windowNumber() : 0,
                                            NSGraphicsContext::currentContext(), 0, 0, 0);
  // Runs the menu modally; when it returns, the receiver holds the chosen item or nothing.
  NSMenu::popUpContextMenu(nativeMenu.get(), event, receiver.get());

  NSMenuItem* chosen = receiver->MenuItem();
  if (!chosen) return nullptr;
  // The chosen item may sit in a submenu, so its own native menu is asked for the IPopupMenu it
  // mirrors.
  auto* chosenMenu = dynamic_cast<IGraphicsNSMenu_vQuorvel_Loudness_Meter_au*>(chosen->menu());
  IPopupMenu* chosenIPopupMenu = chosenMenu ? chosenMenu->AssociatedIPopupMenu() : nullptr;
  // Native indices equal IPopupMenu indices because the native menu is built with exactly one item
  // per item, separators included, in order.
  const NSInteger index = chosenMenu ? chosenMenu->indexOfItem(chosen) : -1;
  if (!chosenIPopupMenu || index < 0) return nullptr;
  chosenIPopupMenu->SetChosenItemIdx(static_cast<int>(index));
  return chosenIPopupMenu;
}

bool IGraphicsMenuRcvr_vQuorvel_Loudness_Meter_au::tryToPerform(const std::string& action, NSObject* sender) {
  // Only the menu action is taken here; every other action gets the ordinary view handling.
  if (action != IGraphicsCocoa_vQuorvel_Loudness_Meter_au::kMenuAction) return NSView::tryToPerform(action, sender);
  OnMenuSelection(dynamic_cast<NSMenuItem*>(sender));
  return true;
}

IGraphicsNSMenu_vQuorvel_Loudness_Meter_au::IGraphicsNSMenu_vQuorvel_Loudness_Meter_au(IPopupMenu* menu,
                                                                                     NSView* receiver)
    : NSMenu(""), mIPopupMenu(menu) {
  // With automatic enabling off, the setEnabled(false) below is respected instead of being
  // recomputed by the menu system.
  setAutoenablesItems(false);
  // Builds one native item per IPopupMenu item, keeping the order that createIPopupMenu relies on
  // to map a choice back to its index.
  for (int i = 0; i < menu->GetNItems(); ++i) {
    const IPopupMenuItem* item = menu->GetItem(i);
    const std::string title = ToNSString(menu->GetDisplayText(i).Get());
    NSMenuItem* nativeItem = nullptr;
    if (item->GetSubmenu()) {
      nativeItem = new NSMenuItem(title, "");
      auto* submenu = new IGraphicsNSMenu_vQuorvel_Loudness_Meter_au(item->GetSubmenu(), receiver);
      nativeItem->setSubmenu(submenu);
      // The item retains its submenu, so the reference from new is dropped here; submenus are
      // built recursively the same way.
      submenu->release();
    } else if (item->GetIsSeparator()) {
      nativeItem = NSMenuItem::separatorItem();
    } else {
      nativeItem = new NSMenuItem(title, IGraphicsCocoa_vQuorvel_Loudness_Meter_au::kMenuAction);
      nativeItem->setTarget(nullptr);  // the receiver view takes the choice
      if (item->GetIsTitle()) nativeItem->setIndentationLevel(1);
      if (item->GetChecked()) nativeItem->setState(1);
      if (!item->GetEnabled()) nativeItem->setEnabled(false);
    }
    addItem(nativeItem);
    nativeItem->release();
  }
}

// ---- text entry ----------------------------------------------------------------------------

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::createTextEntry(IControl* control, IParam* param,
                                                               const IText* text, const char* str,
                                                               NSRect rect) {
  // Only one text entry can be open at a time; a second request, or one without a control, is
  // ignored.
  if (!control || mTextFieldView) return;
  auto* field = new NSTextField(rect);
  if (text) {
    // The entry font is 90 % of the control's text size, truncated: size 14 gives 12.
    field->setFont(ToNSString(text->mFont), std::trunc(text->mSize * kTextEntryFontRatio));
    switch (text->mAlign) {
      case IText::kAlignNear: field->setAlignment(NSLeftTextAlignment); break;
      case IText::kAlignCenter: field->setAlignment(NSCenterTextAlignment); break;
      case IText::kAlignFar: field->setAlignment(NSRightTextAlignment); break;
    }
  }
  if (param) {
    auto* formatter = new CocoaFormatter_vQuorvel_Loudness_Meter_au;
    // The formatter rejects, as they are typed, characters outside the parameter type's set and
    // text beyond the control's entry length.
    NSCharacterSet* characters = NSCharacterSet::characterSetWithCharactersInString(ParamCharacters(param->Type()));
    formatter->setAcceptableCharacterSet(characters);
    characters->release();
    formatter->setMaximumLength(control->GetTextEntryLength());
    field->setFormatter(formatter);
    formatter->release();
  }
  field->setLineBreakMode(NSLineBreakByTruncatingTail);
  field->setAllowsEditingTextAttributes(false);
  if (text) {
    field->setTextColor(ToNSColor(text->mTextEntryFGColor));
    field->setBackgroundColor(ToNSColor(text->mTextEntryBGColor));
  }
  field->setStringValue(ToNSString(str));
  field->setBordered(false);
  field->setFocusRingType(NSFocusRingTypeNone);
  // As delegate, this view receives controlTextDidEndEditing, where the entry is applied.
  field->setDelegate(this);

  addSubview(field);
  field->release();  // this view holds it from here
  if (window()) {
    window()->makeKeyAndOrderFront(nullptr);
    // Focusing the field lets typing go to it rather than to the view's keyDown.
    window()->makeFirstResponder(field);
  }
  mTextFieldView = field;
  mEdParam = param;
  mEdControl = control;
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::controlTextDidEndEditing(NSTextField* field) {
  // Calls for any field other than the open one are ignored.
  if (field != mTextFieldView) return;
  const ViewCall call(this, mGraphics);
  // The text is copied out before endUserInput removes the field.
  const std::string text = field->stringValue();
  // A parameter entry is parsed by the graphics; a control without a parameter gets the raw text.
  if (mGraphics && mEdParam) mGraphics->SetFromStringAfterPrompt(mEdControl, mEdParam, text.c_str());
  else if (mGraphics && mEdControl) mEdControl->TextFromTextEntry(text.c_str());
  endUserInput();
  setNeedsDisplay(true);
}

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::endUserInput() {
  NSTextField* field = mTextFieldView;
  // The members are cleared first, so any end-of-editing call that arrives during the removal
  // fails the check in controlTextDidEndEditing.
  mTextFieldView = nullptr;
  mEdControl = nullptr;
  mEdParam = nullptr;
  if (field) {
    // Dropping the delegate before removal keeps the removed field from calling back into this
    // view.
    field->setDelegate(nullptr);
    field->removeFromSuperview();
  }
  // Restores key focus to the view so keyDown works again.
  if (window()) window()->makeFirstResponder(this);
}

// ---- tool tips ----------------------------------------------------------------------------------

void IGraphicsCocoa_vQuorvel_Loudness_Meter_au::registerToolTip(const IRECT* rect) {
  if (!rect || !mGraphics) return;
  // The view is the tooltip's owner, so viewStringForToolTip supplies its text when it shows.
  addToolTipRect(ToNSRect(*rect, mGraphics->Height()), this, nullptr);
}

std::string IGraphicsCocoa_vQuorvel_Loudness_Meter_au::viewStringForToolTip(NSView*, NSInteger, NSPoint, void*) {
  if (!mGraphics) return "";
  // Uses the control under the mouse at display time, not the one whose rectangle was registered;
  // with none hovered, index -1 gives null and an empty tip.
  const IControl* control = mGraphics->GetControl(mGraphics->GetMouseOver());
  return control ? ToNSString(control->GetTooltip()) : "";
}

// ---- the formatter ------------------------------------------------------------------------------

CocoaFormatter_vQuorvel_Loudness_Meter_au::~CocoaFormatter_vQuorvel_Loudness_Meter_au() {
  if (filterCharacterSet) filterCharacterSet->release();
}

void CocoaFormatter_vQuorvel_Loudness_Meter_au::setAcceptableCharacterSet(NSCharacterSet* characters) {
  // Retaining the new set before releasing the old keeps the set alive when the same one is set
  // again.
  if (characters) characters->retain();
  if (filterCharacterSet) filterCharacterSet->release();
  filterCharacterSet = characters;
}

NSString* CocoaFormatter_vQuorvel_Loudness_Meter_au::stringForObjectValue(NSObject* object) {
  // Returns null for any object that is not a string.
  return dynamic_cast<NSString*>(object);
}

bool CocoaFormatter_vQuorvel_Loudness_Meter_au::getObjectValue(NSObject** object, NSString* string, std::string*) {
  // Every string is accepted and stored as a new copy; the filtering happens in
  // isPartialStringValid.
  if (object && string) *object = new NSString(string->str());
  return true;
}

bool CocoaFormatter_vQuorvel_Loudness_Meter_au::isPartialStringValid(const std::string& partial, std::string*,
                                                                    std::string*) {
  if (filterCharacterSet)
    for (char c : partial)
      if (!filterCharacterSet->characterIsMember(c)) return false;
  // A length limit of zero or less turns the length check off, and a maximum value of zero turns
  // the value check off; with a limit of 3, "12.5" (4 characters) is refused.
  if (maxLength > 0 && CountCharacters(partial) > static_cast<size_t>(maxLength)) return false;
  // strtoll saturates where atoi would overflow on a long run of digits.
  if (maxValue != 0 && std::strtoll(partial.c_str(), nullptr, 10) > maxValue) return false;
  return true;
}
