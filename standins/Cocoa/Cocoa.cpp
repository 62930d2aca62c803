#include "standins/Cocoa/Cocoa.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// Incremented when an event reaches the end of a responder chain with no handler;
// UnhandledEventCount reads it.
int gUnhandledEvents = 0;
// Non-null only while a drawRect runs inside displayIfNeeded. The previous value is restored
// afterwards, so nested displays unwind correctly.
NSGraphicsContext* gCurrentContext = nullptr;
// Each window takes the next number at construction, starting at 1; numbers are never reused.
NSInteger gNextWindowNumber = 1;
// Duration of the current grouping. It is reset to 0.25 at each outermost beginGrouping, and
// copied into gLastAnimationDuration at every endGrouping.
NSTimeInterval gAnimationDuration = 0.25;
NSTimeInterval gLastAnimationDuration = 0.25;
int gAnimationDepth = 0;
// Empty until set. With no responder, context menus do nothing, file panels report no choice, and
// alerts get the default response.
QlmMenuResponder gMenuResponder;
QlmFilePanelResponder gFilePanelResponder;
QlmAlertResponder gAlertResponder;

// A function-local static, so static NSClassRegistration objects in other translation units find
// the map constructed regardless of initialisation order.
std::map<std::string, NSClassFactory>& ClassRegistry() {
  static std::map<std::string, NSClassFactory> registry;
  return registry;
}

// The view's origin in its window's coordinates.
NSPoint OriginInWindow(const NSView* view) {
  NSPoint origin;
  // Sums frame origins up to the root, including the root's own origin. For example, a view at
  // (10,5) inside a content view at (0,0) gives (10,5). No flipping or bounds offset is applied.
  for (const NSView* v = view; v; v = v->superview()) {
    origin.x += v->frame().origin.x;
    origin.y += v->frame().origin.y;
  }
  return origin;
}

}  // namespace

bool NSApplicationLoad() { return true; }

void NSObject::release() {
  // The object deletes itself when its count drops to zero; the caller must not touch it
  // afterwards.
  if (--mRetainCount == 0) delete this;
}

NSCharacterSet* NSCharacterSet::characterSetWithCharactersInString(const std::string& characters) {
  return new NSCharacterSet(characters);
}

bool NSCharacterSet::characterIsMember(char c) const { return mCharacters.find(c) != std::string::npos; }

// ---- class registry ----------------------------------------------------------

NSClassRegistration::NSClassRegistration(const char* className, NSClassFactory factory)
    : mClassName(className ? className : "") {
  // A null or empty name or a null factory is ignored. A second registration under the same name
  // replaces the first factory.
  if (!mClassName.empty() && factory) ClassRegistry()[mClassName] = factory;
}

// Erases by name, so this also drops a factory that a later registration put under the same name.
NSClassRegistration::~NSClassRegistration() { ClassRegistry().erase(mClassName); }

NSObject* NSCreateObjectOfClass(const char* className) {
  if (!className) return nullptr;
  const auto found = ClassRegistry().find(className);
  // Each call runs the factory again; an unknown name gives null.
  return found == ClassRegistry().end() ? nullptr : found->second();
}

// ---- events ------------------------------------------------------------------

NSEvent NSEvent::mouseEvent(NSEventType type, NSPoint location, NSUInteger modifiers, NSInteger clickCount) {
  NSEvent event;
  event.type = type;
  event.locationInWindow = location;
  event.modifierFlags = modifiers;
  event.clickCount = clickCount;
  return event;
}

NSEvent NSEvent::scrollEvent(NSPoint location, CGFloat deltaY, NSUInteger modifiers) {
  NSEvent event = mouseEvent(NSScrollWheel, location, modifiers, 0);
  event.deltaY = deltaY;
  return event;
}

NSEvent NSEvent::keyEvent(unsigned short keyCode, std::string characters, NSUInteger modifiers) {
  NSEvent event;
  event.type = NSKeyDown;
  event.keyCode = keyCode;
  event.charactersIgnoringModifiers = std::move(characters);
  event.modifierFlags = modifiers;
  return event;
}

NSPoint NSEvent::mouseLocation() {
  const CGPoint cursor = QlmCGCursorPosition();
  // Flips the cursor from a top-left origin to a bottom-left one: on a 900-pixel-high main
  // display, cursor y 100 becomes 800.
  return NSMakePoint(cursor.x, static_cast<CGFloat>(CGDisplayPixelsHigh(CGMainDisplayID())) - cursor.y);
}

NSEvent NSEvent::otherEvent(NSEventType type, NSPoint location, NSUInteger modifiers, NSTimeInterval time,
                            NSInteger windowNumber, NSGraphicsContext* context, short subtype,
                            NSInteger data1, NSInteger data2) {
  // Built on mouseEvent, so clickCount is 0 and the other fields start at their defaults.
  NSEvent event = mouseEvent(type, location, modifiers, 0);
  event.timestamp = time;
  event.windowNumber = windowNumber;
  event.context = context;
  event.subtype = subtype;
  event.data1 = data1;
  event.data2 = data2;
  return event;
}

// ---- responders ----------------------------------------------------------------

#define QLM_PASS_ON(name)                            \
  void NSResponder::name(NSEvent* event) {           \
    if (mNextResponder) mNextResponder->name(event); \
    else ++gUnhandledEvents;                         \
  }
// Each handler hands the event to the next responder. At the end of the chain it only counts the
// event as unhandled.
QLM_PASS_ON(mouseDown)
QLM_PASS_ON(mouseUp)
QLM_PASS_ON(mouseDragged)
QLM_PASS_ON(mouseMoved)
QLM_PASS_ON(rightMouseDown)
QLM_PASS_ON(rightMouseUp)
QLM_PASS_ON(rightMouseDragged)
QLM_PASS_ON(scrollWheel)
QLM_PASS_ON(keyDown)
#undef QLM_PASS_ON

bool NSResponder::tryToPerform(const std::string& action, NSObject* sender) {
  // Walks the chain; false means no responder took the action.
  return mNextResponder ? mNextResponder->tryToPerform(action, sender) : false;
}

int NSResponder::UnhandledEventCount() { return gUnhandledEvents; }

// ---- views -----------------------------------------------------------------------

NSView::NSView(NSRect frame) : mFrame(frame) {}

// Detaches from the window first so it drops its first-responder and mouse-down pointers to this
// view. Each subview is unlinked and released, which destroys it if this view held the only
// reference.
NSView::~NSView() {
  if (mWindow) mWindow->viewLeaving(this);
  for (NSView* subview : mSubviews) {
    subview->mSuperview = nullptr;
    subview->setNextResponder(nullptr);
    subview->setWindow(nullptr);
    subview->release();
  }
}

void NSView::addSubview(NSView* view) {
  // Null or self is ignored. The view is retained before leaving its old superview, because
  // removeFromSuperview releases it and could otherwise delete it.
  if (!view || view == this) return;
  view->retain();
  if (view->mSuperview) view->removeFromSuperview();
  mSubviews.push_back(view);
  view->mSuperview = this;
  // The superview becomes the next responder, so unhandled events bubble upward.
  view->setNextResponder(this);
  view->setWindow(mWindow);
}

void NSView::removeFromSuperview() {
  NSView* parent = mSuperview;
  if (!parent) return;
  parent->mSubviews.erase(std::find(parent->mSubviews.begin(), parent->mSubviews.end(), this));
  mSuperview = nullptr;
  setNextResponder(nullptr);
  setWindow(nullptr);
  release();  // the superview's reference; this may be gone now
}

void NSView::setWindow(NSWindow* window) {
  // Setting the same window is a no-op. Otherwise the old window forgets this view, the whole
  // subtree moves, and viewDidMoveToWindow runs on subviews before their parent.
  if (mWindow == window) return;
  if (mWindow) mWindow->viewLeaving(this);
  mWindow = window;
  for (NSView* subview : mSubviews) subview->setWindow(window);
  viewDidMoveToWindow();
}

NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const {
  // Both conversions go through window coordinates; a null view means window coordinates
  // themselves.
  if (view) point = view->convertPointToView(point, nullptr);
  const NSPoint origin = OriginInWindow(this);
  return NSMakePoint(point.x - origin.x, point.y - origin.y);
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const {
  const NSPoint origin = OriginInWindow(this);
  const NSPoint inWindow = NSMakePoint(point.x + origin.x, point.y + origin.y);
  return view ? view->convertPointFromView(inWindow, nullptr) : inWindow;
}

NSView* NSView::hitTest(NSPoint point) {
  // The point is in the superview's coordinates. Subviews are tried last-added first, so the
  // front-most and deepest view wins; if none hits, this view is returned.
  if (!CGRectContainsPoint(mFrame, point)) return nullptr;
  const NSPoint local = NSMakePoint(point.x - mFrame.origin.x, point.y - mFrame.origin.y);
  for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it)
    if (NSView* hit = (*it)->hitTest(local)) return hit;
  return this;
}

void NSView::setNeedsDisplayInRect(NSRect rect) {
  // Dirty rects accumulate as a union: (0,0,10,10) followed by (20,0,5,5) yields (0,0,25,10).
  mNeedsDisplayRect = mNeedsDisplay ? CGRectUnion(mNeedsDisplayRect, rect) : rect;
  mNeedsDisplay = true;
}

void NSView::setNeedsDisplay(bool needs) {
  if (needs) setNeedsDisplayInRect(bounds());
  else {
    mNeedsDisplay = false;
    mNeedsDisplayRect = NSRect{};
  }
}

void NSView::displayIfNeeded() {
  // Retains itself, and each subview in a snapshot, because drawRect or a child's display may
  // remove views from the tree.
  retain();
  if (mNeedsDisplay) {
    const NSRect dirty = mNeedsDisplayRect;
    // The dirty state is cleared before drawing, so an invalidation raised inside drawRect
    // schedules another pass instead of being lost.
    mNeedsDisplay = false;
    mNeedsDisplayRect = NSRect{};
    CGContextRef context = QlmCGContextCreate(mWindow ? mWindow->backingScaleFactor() : 1.0);
    NSGraphicsContext graphicsContext(context);
    NSGraphicsContext* previous = gCurrentContext;
    gCurrentContext = &graphicsContext;
    drawRect(dirty);
    gCurrentContext = previous;
    // Keeps the drawn images and displayed rect for inspection, then puts each image on screen at
    // the window's backing scale, or 1.0 with no window.
    mLastDrawnImages = QlmCGContextDrawnImages(context);
    mLastDisplayedRect = dirty;
    const CGFloat scale = mWindow ? mWindow->backingScaleFactor() : 1.0;
    for (const QlmDrawnImage& image : mLastDrawnImages) QlmPutOnScreen(image, dirty, bounds(), scale, mScreen);
    QlmCGContextRelease(context);
  }
  const std::vector<NSView*> subviews = mSubviews;
  for (NSView* subview : subviews) subview->retain();
  for (NSView* subview : subviews) {
    subview->displayIfNeeded();
    subview->release();
  }
  release();
}

NSInteger NSView::addToolTipRect(NSRect rect, NSView* owner, void* userData) {
  // Tags count up per view. Rects are never removed here.
  const NSInteger tag = mNextToolTipTag++;
  mToolTips.push_back(ToolTip{tag, rect, owner, userData});
  return tag;
}

std::string NSView::toolTipAt(NSPoint point) {
  // The most recently added rect containing the point wins. Rects without an owner are skipped,
  // and no match gives an empty string.
  for (auto it = mToolTips.rbegin(); it != mToolTips.rend(); ++it)
    if (CGRectContainsPoint(it->rect, point) && it->owner)
      return it->owner->viewStringForToolTip(this, it->tag, point, it->userData);
  return "";
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return gCurrentContext; }

void NSAnimationContext::beginGrouping() {
  // Only the outermost grouping resets the duration.
  if (gAnimationDepth++ == 0) gAnimationDuration = 0.25;
}

void NSAnimationContext::endGrouping() {
  // An unmatched endGrouping does not drive the depth negative. Every end, nested or not, records
  // the duration.
  if (gAnimationDepth > 0) --gAnimationDepth;
  gLastAnimationDuration = gAnimationDuration;
}

void NSAnimationContext::setDuration(NSTimeInterval duration) { gAnimationDuration = duration; }
NSTimeInterval NSAnimationContext::lastDuration() { return gLastAnimationDuration; }

// ---- windows ---------------------------------------------------------------------

struct QlmCarbonWindow {
  NSRect frame;
};

// The Carbon window keeps only its frame. windowWithWindowRef makes a new NSWindow from that frame
// on each call.
WindowRef QlmCreateCarbonWindow(NSRect frame) { return new QlmCarbonWindow{frame}; }
void QlmDisposeCarbonWindow(WindowRef window) { delete window; }

NSWindow* NSWindow::windowWithWindowRef(WindowRef window) {
  return window ? new NSWindow(window->frame) : nullptr;
}

NSWindow::NSWindow(NSRect frame, NSUInteger styleMask, NSBackingStoreType backing)
    : mFrame(frame),
      mStyleMask(styleMask),
      mBacking(backing),
      mContentView(new NSView(NSMakeRect(0, 0, frame.size.width, frame.size.height))),
      mWindowNumber(gNextWindowNumber++) {
  // The content view's next responder is the window, so unhandled view events reach the window's
  // own chain.
  mContentView->setNextResponder(this);
  mContentView->setWindow(this);
}

NSWindow::~NSWindow() {
  // Children are released. This window also unlinks itself from its parent's list so the parent
  // never holds a dangling pointer.
  for (NSWindow* child : mChildWindows) {
    child->mParentWindow = nullptr;
    child->release();
  }
  if (mParentWindow) {
    auto& siblings = mParentWindow->mChildWindows;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // The content view is detached before release so every view in it clears its window pointer.
  mContentView->setWindow(nullptr);
  mContentView->release();
}

void NSWindow::addChildWindow(NSWindow* child, NSWindowOrderingMode) {
  // Null, self, or a window that already has a parent is ignored.
  if (!child || child == this || child->mParentWindow) return;
  child->retain();
  child->mParentWindow = this;
  mChildWindows.push_back(child);
}

void NSWindow::removeChildWindow(NSWindow* child) {
  const auto found = std::find(mChildWindows.begin(), mChildWindows.end(), child);
  if (found == mChildWindows.end()) return;
  mChildWindows.erase(found);
  child->mParentWindow = nullptr;
  child->release();
}

void NSWindow::orderFront(NSObject*) {
  mVisible = true;
  ++mOrderFrontCount;
}

void NSWindow::orderOut(NSObject*) { mVisible = false; }

void NSWindow::close() {
  // A second close is a no-op. The window is released only when it is set to release on close.
  if (mClosed) return;
  mClosed = true;
  orderOut(nullptr);
  if (mReleasedWhenClosed) release();  // this may be gone now
}

bool NSWindow::makeFirstResponder(NSResponder* responder) {
  // Null clears the first responder. The window itself is always accepted; other responders must
  // accept first-responder status.
  if (responder && responder != this && !responder->acceptsFirstResponder()) return false;
  mFirstResponder = responder;
  return true;
}

void NSWindow::makeKeyAndOrderFront(NSObject*) {
  // Only the key flag is set, and only when the window can become key; visibility is left
  // unchanged.
  if (canBecomeKeyWindow()) mIsKey = true;
}

void NSWindow::viewLeaving(NSView* view) {
  if (mFirstResponder == view) mFirstResponder = nullptr;
  if (mMouseDownView == view) mMouseDownView = nullptr;
}

void NSWindow::sendEvent(NSEvent event) {
  NSResponder* target = nullptr;
  switch (event.type) {
    case NSLeftMouseDown:
    case NSRightMouseDown:
      // The hit view is remembered so that later drags and the mouse-up go to it even if the
      // pointer leaves it.
      mMouseDownView = mContentView->hitTest(event.locationInWindow);
      target = mMouseDownView;
      break;
    case NSLeftMouseUp:
    case NSRightMouseUp:
    case NSLeftMouseDragged:
    case NSRightMouseDragged:
      target = mMouseDownView ? mMouseDownView : mContentView->hitTest(event.locationInWindow);
      break;
    case NSMouseMoved:
      // Mouse-moved events are delivered only when the window accepts them.
      if (mAcceptsMouseMoved) target = mContentView->hitTest(event.locationInWindow);
      break;
    case NSScrollWheel:
      target = mContentView->hitTest(event.locationInWindow);
      break;
    case NSKeyDown:
      // Keys go to the first responder, or to the window when there is none.
      target = mFirstResponder ? mFirstResponder : this;
      break;
    default:
      break;
  }
  if (!target) return;
  event.windowNumber = mWindowNumber;
  target->retain();
  switch (event.type) {
    case NSLeftMouseDown: target->mouseDown(&event); break;
    case NSRightMouseDown: target->rightMouseDown(&event); break;
    case NSLeftMouseUp: target->mouseUp(&event); break;
    case NSRightMouseUp: target->rightMouseUp(&event); break;
    case NSLeftMouseDragged: target->mouseDragged(&event); break;
    case NSRightMouseDragged: target->rightMouseDragged(&event); break;
    case NSMouseMoved: target->mouseMoved(&event); break;
    case NSScrollWheel: target->scrollWheel(&event); break;
    case NSKeyDown: target->keyDown(&event); break;
    default: break;
  }
  // A mouse-up ends the press, so the next drag is hit-tested afresh.
  if (event.type == NSLeftMouseUp || event.type == NSRightMouseUp) mMouseDownView = nullptr;
  target->release();
}

void NSWindow::displayIfNeeded() { mContentView->displayIfNeeded(); }

// ---- timers ------------------------------------------------------------------------

const char* const NSRunLoopCommonModes = "kCFRunLoopCommonModes";

NSTimer* NSTimer::timerWithTimeInterval(NSTimeInterval interval, Action action, bool repeats) {
  return new NSTimer(interval, std::move(action), repeats);
}

void NSTimer::fire() {
  // Invalid timers do nothing. The timer is retained through its action, and a non-repeating timer
  // is invalidated after its first fire.
  if (!mValid) return;
  retain();
  if (mAction) mAction(this);
  if (!mRepeats) invalidate();
  release();
}

void NSTimer::invalidate() {
  if (!mValid) return;
  mValid = false;
  // Removal from the run loop drops the run loop's reference.
  NSRunLoop::currentRunLoop()->removeTimer(this);
}

NSRunLoop* NSRunLoop::currentRunLoop() {
  // One shared run loop is returned on every call.
  static NSRunLoop mainRunLoop;
  return &mainRunLoop;
}

void NSRunLoop::addTimer(NSTimer* timer, const char*) {
  // Invalid timers and timers already scheduled are ignored. The mode is not used. The run loop
  // holds one reference per timer.
  if (!timer || !timer->isValid()) return;
  if (std::find(mTimers.begin(), mTimers.end(), timer) != mTimers.end()) return;
  timer->retain();
  mTimers.push_back(timer);
}

void NSRunLoop::fireTimers() {
  // A timer's action may invalidate timers or add new ones: tick the ones
  // scheduled now, each kept alive until its turn is over.
  const std::vector<NSTimer*> scheduled = mTimers;
  for (NSTimer* timer : scheduled) timer->retain();
  for (NSTimer* timer : scheduled) {
    timer->fire();
    timer->release();
  }
}

void NSRunLoop::removeTimer(NSTimer* timer) {
  const auto found = std::find(mTimers.begin(), mTimers.end(), timer);
  if (found == mTimers.end()) return;
  mTimers.erase(found);
  timer->release();
}

// ---- menus ----------------------------------------------------------------------------

NSMenuItem::NSMenuItem(std::string title, std::string action)
    : mTitle(std::move(title)), mAction(std::move(action)) {}

NSMenuItem* NSMenuItem::separatorItem() {
  // Separators have an empty title and action, so popUpContextMenu never performs them.
  auto* item = new NSMenuItem("", "");
  item->mSeparator = true;
  return item;
}

NSMenuItem::~NSMenuItem() {
  if (mSubmenu) mSubmenu->release();
}

void NSMenuItem::setSubmenu(NSMenu* submenu) {
  // Retaining before releasing keeps a submenu alive when the same one is set again.
  if (submenu) submenu->retain();
  if (mSubmenu) mSubmenu->release();
  mSubmenu = submenu;
}

NSMenu::~NSMenu() {
  for (NSMenuItem* item : mItems) {
    // The item's back pointer is cleared before release, since the item may outlive this menu.
    item->mMenu = nullptr;
    item->release();
  }
}

void NSMenu::addItem(NSMenuItem* item) {
  if (!item) return;
  item->retain();
  item->mMenu = this;
  mItems.push_back(item);
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const {
  // Out-of-range indexes give null.
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return mItems[static_cast<size_t>(index)];
}

NSInteger NSMenu::indexOfItem(const NSMenuItem* item) const {
  const auto found = std::find(mItems.begin(), mItems.end(), item);
  // Gives -1 when the item is not in this menu.
  return found == mItems.end() ? -1 : static_cast<NSInteger>(found - mItems.begin());
}

void QlmSetMenuResponder(QlmMenuResponder responder) { gMenuResponder = std::move(responder); }

void NSMenu::popUpContextMenu(NSMenu* menu, const NSEvent& event, NSView* view) {
  // The installed responder chooses the item. Disabled items, separators and items without an
  // action are ignored. A responder target gets the action; an item with no target sends it up the
  // view's chain; any other target gets nothing.
  if (!menu || !gMenuResponder) return;
  NSMenuItem* item = gMenuResponder(menu, event, view);
  if (!item || !item->isEnabled() || item->isSeparatorItem() || item->action().empty()) return;
  item->retain();
  if (auto* target = dynamic_cast<NSResponder*>(item->target())) target->tryToPerform(item->action(), item);
  else if (!item->target() && view) view->tryToPerform(item->action(), item);
  item->release();
}

// ---- text fields ------------------------------------------------------------------------

NSTextField::~NSTextField() {
  if (mFormatter) mFormatter->release();
}

void NSTextField::setFormatter(NSFormatter* formatter) {
  if (formatter) formatter->retain();
  if (mFormatter) mFormatter->release();
  mFormatter = formatter;
}

bool NSTextField::qlmType(const std::string& text) {
  // Each character is checked against the formatter with the text so far plus that character. The
  // first refusal stops typing and returns false, keeping the characters already accepted.
  for (char c : text) {
    const std::string candidate = mString + c;
    std::string newEditing, error;
    if (mFormatter && !mFormatter->isPartialStringValid(candidate, &newEditing, &error)) return false;
    mString = candidate;
  }
  return true;
}

void NSTextField::qlmEndEditing() {
  if (!mDelegate) return;
  // The field is retained so the delegate may release it during the callback.
  retain();
  mDelegate->controlTextDidEndEditing(this);
  release();
}

// ---- pasteboard, workspace, panels, alerts --------------------------------------------------

NSPasteboard* NSPasteboard::generalPasteboard() {
  static NSPasteboard general;
  return &general;
}

bool NSPasteboard::stringForType(std::string* text) const {
  // False when nothing is set. The text pointer may be null to test for a string only.
  if (!mHasString) return false;
  if (text) *text = mString;
  return true;
}

void NSPasteboard::setString(const std::string& text) {
  mString = text;
  mHasString = true;
}

void NSPasteboard::clearContents() {
  mString.clear();
  mHasString = false;
}

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace shared;
  return &shared;
}

bool NSWorkspace::openURL(const std::string& url, bool isFileURL) {
  mOpened.push_back(isFileURL ? "file://" + url : url);
  return mAnswer;
}

void QlmSetFilePanelResponder(QlmFilePanelResponder responder) { gFilePanelResponder = std::move(responder); }

bool QlmRunFilePanel(const QlmFilePanelRequest& request, std::string* path) {
  std::string chosen;
  // An empty chosen path counts as a cancel.
  if (!gFilePanelResponder || !gFilePanelResponder(request, &chosen) || chosen.empty()) return false;
  if (path) *path = chosen;
  return true;
}

void QlmSetAlertResponder(QlmAlertResponder responder) { gAlertResponder = std::move(responder); }

int QlmDisplayAlert(const QlmAlertRequest& request, unsigned long* response) {
  // With no responder the default response is given. The return value is always 0.
  const unsigned long answer = gAlertResponder ? gAlertResponder(request) : kCFUserNotificationDefaultResponse;
  if (response) *response = answer;
  return 0;
}

// ---- folders --------------------------------------------------------------------------------

std::string NSHomeDirectory() {
  const char* home = std::getenv("HOME");
  // An unset or relative HOME gives an empty path. Trailing slashes are trimmed, but a lone "/" is
  // kept.
  if (!home || home[0] != '/') return "";
  std::string path(home);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domain, bool) {
  const char* leaf = nullptr;
  switch (directory) {
    case NSDocumentDirectory: leaf = "Documents"; break;
    case NSDesktopDirectory: leaf = "Desktop"; break;
    case NSApplicationSupportDirectory: leaf = "Library/Application Support"; break;
  }
  // An unknown directory gives an empty list.
  if (!leaf) return {};
  if (domain == NSLocalDomainMask) {
    // The local domain offers only Application Support, as "/Library/Application Support". Every
    // other domain is resolved under the home folder.
    if (directory != NSApplicationSupportDirectory) return {};
    return {std::string("/") + leaf};
  }
  std::string home = NSHomeDirectory();
  if (home.empty()) return {};
  // A root home is cleared so the result is "/Documents" rather than "//Documents".
  if (home == "/") home.clear();
  return {home + "/" + leaf};
}
