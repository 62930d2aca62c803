#pragma once
// A small AppKit and Foundation of our own, in C++: reference-counted
// objects, views with a frame that draw into an off-screen context when
// displayed, windows that deliver mouse and key events, a repeating timer
// that a test or the host program fires by hand (no real run loop), tool
// tips, pop-up menus and text fields answered by a scriptable responder,
// a pasteboard, a workspace, file panels and the user's folders, and a class
// registry so a host can make an object from a class name.
//
// Objects are counted: whoever creates or retains one releases it once; the
// last release deletes it. A superview retains its subviews and a run loop
// its timers. There are no autorelease pools: "autoreleased" objects of the
// real kit are plain locals here.
//
// [main thread] only: nothing here is locked.

#include <functional>
#include <string>
#include <vector>

#include "standins/Cocoa/CoreGraphics.h"

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
typedef double NSTimeInterval;
typedef long NSInteger;
typedef unsigned long NSUInteger;

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return NSSize{w, h}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectMake(x, y, w, h); }

bool NSApplicationLoad();

// ---- objects ----------------------------------------------------------------
class NSObject {
public:
  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  NSObject* retain() { ++mRetainCount; return this; }
  void release();
  int retainCount() const { return mRetainCount; }

protected:
  virtual ~NSObject() = default;  // only release deletes

private:
  int mRetainCount = 1;
};

// Releases a counted object when it goes out of scope.
struct NSReleaser {
  void operator()(NSObject* object) const { if (object) object->release(); }
};

class NSString : public NSObject {
public:
  explicit NSString(std::string text) : mText(std::move(text)) {}
  const char* UTF8String() const { return mText.c_str(); }
  const std::string& str() const { return mText; }

private:
  std::string mText;
};

class NSCharacterSet : public NSObject {
public:
  // +1.
  static NSCharacterSet* characterSetWithCharactersInString(const std::string& characters);
  bool characterIsMember(char c) const;

private:
  explicit NSCharacterSet(std::string characters) : mCharacters(std::move(characters)) {}
  std::string mCharacters;
};

// ---- the class registry -------------------------------------------------------
// A class a host can make by name (the view factory of a plug-in). The
// factory returns a new object (+1).
typedef NSObject* (*NSClassFactory)();
// Registers the class for the life of this object; a module loaded and
// unloaded by a host registers at load and unregisters at unload.
class NSClassRegistration {
public:
  NSClassRegistration(const char* className, NSClassFactory factory);
  ~NSClassRegistration();
  NSClassRegistration(const NSClassRegistration&) = delete;
  NSClassRegistration& operator=(const NSClassRegistration&) = delete;

private:
  std::string mClassName;
};
// A new object of the named class (+1), null for an unknown class.
NSObject* NSCreateObjectOfClass(const char* className);

// ---- events -------------------------------------------------------------------
enum NSEventType {
  NSLeftMouseDown = 1,
  NSLeftMouseUp = 2,
  NSRightMouseDown = 3,
  NSRightMouseUp = 4,
  NSMouseMoved = 5,
  NSLeftMouseDragged = 6,
  NSRightMouseDragged = 7,
  NSKeyDown = 10,
  NSApplicationDefined = 15,
  NSScrollWheel = 22,
};
enum : NSUInteger {
  NSAlphaShiftKeyMask = 1ul << 16,
  NSShiftKeyMask = 1ul << 17,
  NSControlKeyMask = 1ul << 18,
  NSAlternateKeyMask = 1ul << 19,
  NSCommandKeyMask = 1ul << 20,
};

class NSGraphicsContext;

struct NSEvent {
  NSEventType type = NSApplicationDefined;
  NSPoint locationInWindow;
  NSUInteger modifierFlags = 0;
  NSInteger clickCount = 0;
  CGFloat deltaY = 0.0;
  std::string charactersIgnoringModifiers;
  unsigned short keyCode = 0;
  NSInteger windowNumber = 0;
  NSTimeInterval timestamp = 0.0;
  NSGraphicsContext* context = nullptr;
  short subtype = 0;
  NSInteger data1 = 0;
  NSInteger data2 = 0;

  static NSEvent mouseEvent(NSEventType type, NSPoint location, NSUInteger modifiers = 0,
                            NSInteger clickCount = 1);
  static NSEvent scrollEvent(NSPoint location, CGFloat deltaY, NSUInteger modifiers = 0);
  static NSEvent keyEvent(unsigned short keyCode, std::string characters, NSUInteger modifiers = 0);
  // The pointer on the main display, origin at its bottom left.
  static NSPoint mouseLocation();
  static NSEvent otherEvent(NSEventType type, NSPoint location, NSUInteger modifiers,
                            NSTimeInterval time, NSInteger windowNumber, NSGraphicsContext* context,
                            short subtype, NSInteger data1, NSInteger data2);
};

// ---- responders, views and windows ------------------------------------------------
class NSMenuItem;
class NSView;
class NSWindow;

class NSResponder : public NSObject {
public:
  NSResponder* nextResponder() const { return mNextResponder; }
  void setNextResponder(NSResponder* responder) { mNextResponder = responder; }
  virtual bool acceptsFirstResponder() { return false; }

  // By default every event goes on to the next responder; an event no
  // responder takes is counted (the real kit beeps at an unused key).
  virtual void mouseDown(NSEvent* event);
  virtual void mouseUp(NSEvent* event);
  virtual void mouseDragged(NSEvent* event);
  virtual void mouseMoved(NSEvent* event);
  virtual void rightMouseDown(NSEvent* event);
  virtual void rightMouseUp(NSEvent* event);
  virtual void rightMouseDragged(NSEvent* event);
  virtual void scrollWheel(NSEvent* event);
  virtual void keyDown(NSEvent* event);

  // An action sent without a target: the first responder on the chain that
  // performs it answers true.
  virtual bool tryToPerform(const std::string& action, NSObject* sender);

  static int UnhandledEventCount();

private:
  NSResponder* mNextResponder = nullptr;  // not retained
};

class NSView : public NSResponder {
public:
  explicit NSView(NSRect frame = NSRect{});
  ~NSView() override;

  NSRect frame() const { return mFrame; }
  NSRect bounds() const { return NSMakeRect(0, 0, mFrame.size.width, mFrame.size.height); }
  void setFrameSize(NSSize size) { mFrame.size = size; }
  void setFrame(NSRect frame) { mFrame = frame; }

  NSView* superview() const { return mSuperview; }
  NSWindow* window() const { return mWindow; }
  const std::vector<NSView*>& subviews() const { return mSubviews; }
  // Retains the view and moves it here (from any other superview).
  void addSubview(NSView* view);
  // Releases the view from its superview (it may be deleted on return).
  virtual void removeFromSuperview();
  virtual void viewDidMoveToWindow() {}

  virtual bool isOpaque() { return false; }
  virtual bool acceptsFirstMouse(NSEvent* /*event*/) { return false; }
  virtual bool isFlipped() { return false; }

  // A point in window coordinates (view null) or in another view's, made
  // into this view's; and back out to the window's.
  NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
  NSPoint convertPointToView(NSPoint point, const NSView* view) const;
  // The deepest subview (or this view) under a point of the superview's
  // coordinates; null when outside.
  NSView* hitTest(NSPoint point);

  // ---- drawing ----
  virtual void drawRect(NSRect /*dirty*/) {}
  void setNeedsDisplayInRect(NSRect rect);
  void setNeedsDisplay(bool needs);
  bool needsDisplay() const { return mNeedsDisplay; }
  NSRect needsDisplayRect() const { return mNeedsDisplayRect; }
  // Draws what needs display (this view, then its subviews) into a new
  // off-screen context of the window's backing scale; what it put on screen
  // stays readable in lastDrawnImages.
  void displayIfNeeded();
  const std::vector<QlmDrawnImage>& lastDrawnImages() const { return mLastDrawnImages; }
  NSRect lastDisplayedRect() const { return mLastDisplayedRect; }
  // What this view shows on screen, in device pixels, rows from the top.
  // Each display puts in it what was drawn inside the rectangle displayed,
  // as a real view's clip does, and leaves the rest as it was; a change of
  // size or backing scale starts it anew (all 0).
  const QlmDrawnImage& screenImage() const { return mScreen; }

  // ---- tool tips ----
  // The owner answers the text (view:stringForToolTip:point:userData:).
  NSInteger addToolTipRect(NSRect rect, NSView* owner, void* userData);
  void removeAllToolTips() { mToolTips.clear(); }
  size_t toolTipCount() const { return mToolTips.size(); }
  NSRect toolTipRect(size_t index) const { return mToolTips[index].rect; }
  // The text of the tool tip under a view point, "" when none.
  std::string toolTipAt(NSPoint point);
  virtual std::string viewStringForToolTip(NSView* /*view*/, NSInteger /*tag*/, NSPoint /*point*/,
                                           void* /*userData*/) { return ""; }

private:
  friend class NSWindow;
  void setWindow(NSWindow* window);

  struct ToolTip {
    NSInteger tag;
    NSRect rect;
    NSView* owner;
    void* userData;
  };

  NSRect mFrame;
  NSView* mSuperview = nullptr;  // not retained
  NSWindow* mWindow = nullptr;   // not retained
  std::vector<NSView*> mSubviews;  // retained
  bool mNeedsDisplay = false;
  NSRect mNeedsDisplayRect;
  NSRect mLastDisplayedRect;
  std::vector<QlmDrawnImage> mLastDrawnImages;
  QlmDrawnImage mScreen;
  std::vector<ToolTip> mToolTips;
  NSInteger mNextToolTipTag = 1;
};

// A window of the older window kit a host may still give (sub-window mode).
typedef struct QlmCarbonWindow* WindowRef;
WindowRef QlmCreateCarbonWindow(NSRect frame);
void QlmDisposeCarbonWindow(WindowRef window);

enum : NSUInteger { NSBorderlessWindowMask = 0, NSTitledWindowMask = 1 };
enum NSBackingStoreType { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };
enum NSWindowOrderingMode { NSWindowBelow = -1, NSWindowOut = 0, NSWindowAbove = 1 };

class NSWindow : public NSResponder {
public:
  // A window with an empty content view of the frame's size.
  explicit NSWindow(NSRect frame, NSUInteger styleMask = NSTitledWindowMask,
                    NSBackingStoreType backing = NSBackingStoreBuffered);
  // A window over one of the older kit (+1); null for none.
  static NSWindow* windowWithWindowRef(WindowRef window);
  ~NSWindow() override;

  NSUInteger styleMask() const { return mStyleMask; }
  NSBackingStoreType backingType() const { return mBacking; }
  bool isOpaque() const { return mOpaque; }
  void setOpaque(bool opaque) { mOpaque = opaque; }
  bool hasShadow() const { return mHasShadow; }
  void setHasShadow(bool hasShadow) { mHasShadow = hasShadow; }
  bool canHide() const { return mCanHide; }
  void setCanHide(bool canHide) { mCanHide = canHide; }
  // When set, close releases the window once (off by default here).
  void setReleasedWhenClosed(bool released) { mReleasedWhenClosed = released; }

  // Child windows are retained by their parent and move with it.
  void addChildWindow(NSWindow* child, NSWindowOrderingMode order);
  void removeChildWindow(NSWindow* child);
  const std::vector<NSWindow*>& childWindows() const { return mChildWindows; }
  NSWindow* parentWindow() const { return mParentWindow; }
  void orderFront(NSObject* sender);
  void orderOut(NSObject* sender);
  bool isVisible() const { return mVisible; }
  int orderFrontCount() const { return mOrderFrontCount; }
  // Orders out; releases the window when it is released when closed.
  void close();
  bool isClosed() const { return mClosed; }
  // Draws every view that needs display now.
  void display() { displayIfNeeded(); }

  NSView* contentView() const { return mContentView; }
  NSRect frame() const { return mFrame; }
  NSInteger windowNumber() const { return mWindowNumber; }

  NSResponder* firstResponder() const { return mFirstResponder; }
  // Refused (false) when the responder does not accept it.
  bool makeFirstResponder(NSResponder* responder);
  void setAcceptsMouseMovedEvents(bool accepts) { mAcceptsMouseMoved = accepts; }
  bool acceptsMouseMovedEvents() const { return mAcceptsMouseMoved; }
  virtual bool canBecomeKeyWindow() { return true; }
  void makeKeyAndOrderFront(NSObject* sender);
  bool isKeyWindow() const { return mIsKey; }

  // The backing scale of the window's screen; 0 means the screen does not
  // answer it.
  CGFloat screenBackingScaleFactor() const { return mBackingScale; }
  void setScreenBackingScaleFactor(CGFloat scale) { mBackingScale = scale; }
  // The scale drawing uses: the screen's, 1.0 when it does not answer.
  CGFloat backingScaleFactor() const { return mBackingScale > 0.0 ? mBackingScale : 1.0; }

  // Delivers an event as the real window would: mouse presses, wheel and
  // movement to the view under the location (movement only when accepted),
  // drags and releases to the view that took the press, keys to the first
  // responder.
  void sendEvent(NSEvent event);
  // Draws every view that needs display.
  void displayIfNeeded();

private:
  friend class NSView;
  void viewLeaving(NSView* view);

  NSRect mFrame;
  NSUInteger mStyleMask;
  NSBackingStoreType mBacking;
  NSView* mContentView;  // retained
  std::vector<NSWindow*> mChildWindows;  // retained
  NSWindow* mParentWindow = nullptr;
  bool mOpaque = true;
  bool mHasShadow = true;
  bool mCanHide = true;
  bool mReleasedWhenClosed = false;
  bool mVisible = false;
  bool mClosed = false;
  int mOrderFrontCount = 0;
  NSResponder* mFirstResponder = nullptr;
  NSView* mMouseDownView = nullptr;
  NSInteger mWindowNumber;
  bool mAcceptsMouseMoved = false;
  bool mIsKey = false;
  CGFloat mBackingScale = 1.0;
};

// The context views draw into while they are displayed.
class NSGraphicsContext {
public:
  // Null outside a display.
  static NSGraphicsContext* currentContext();
  CGContextRef CGContext() const { return mContext; }

private:
  friend class NSView;
  explicit NSGraphicsContext(CGContextRef context) : mContext(context) {}
  CGContextRef mContext;
};

// Frame changes made between these two happen at once here.
class NSAnimationContext {
public:
  static void beginGrouping();
  static void endGrouping();
  static void setDuration(NSTimeInterval duration);
  static NSTimeInterval lastDuration();
};

// ---- timers -----------------------------------------------------------------
class NSTimer : public NSObject {
public:
  using Action = std::function<void(NSTimer*)>;
  // +1; not scheduled until added to a run loop.
  static NSTimer* timerWithTimeInterval(NSTimeInterval interval, Action action, bool repeats);
  NSTimeInterval timeInterval() const { return mInterval; }
  bool isValid() const { return mValid; }
  // Runs the action (a valid timer only); a one-shot timer then invalidates.
  void fire();
  // Stops it for good and takes it off its run loop.
  void invalidate();

private:
  NSTimer(NSTimeInterval interval, Action action, bool repeats)
      : mInterval(interval), mAction(std::move(action)), mRepeats(repeats) {}
  NSTimeInterval mInterval;
  Action mAction;
  bool mRepeats;
  bool mValid = true;
};

extern const char* const NSRunLoopCommonModes;

class NSRunLoop {
public:
  static NSRunLoop* currentRunLoop();
  // Retains the timer until it is invalidated.
  void addTimer(NSTimer* timer, const char* mode);
  // One manual tick: fires every scheduled timer once, in the order added.
  void fireTimers();
  size_t timerCount() const { return mTimers.size(); }

private:
  friend class NSTimer;
  void removeTimer(NSTimer* timer);
  std::vector<NSTimer*> mTimers;
};

// ---- menus ------------------------------------------------------------------
class NSMenu;

class NSMenuItem : public NSObject {
public:
  // An action name of "" makes an item without action.
  NSMenuItem(std::string title, std::string action);
  static NSMenuItem* separatorItem();  // +1
  ~NSMenuItem() override;

  const std::string& title() const { return mTitle; }
  const std::string& action() const { return mAction; }
  NSObject* target() const { return mTarget; }
  void setTarget(NSObject* target) { mTarget = target; }
  NSMenu* submenu() const { return mSubmenu; }
  void setSubmenu(NSMenu* submenu);  // retained
  bool isEnabled() const { return mEnabled; }
  void setEnabled(bool enabled) { mEnabled = enabled; }
  int state() const { return mState; }  // 1 on
  void setState(int state) { mState = state; }
  NSInteger indentationLevel() const { return mIndentation; }
  void setIndentationLevel(NSInteger level) { mIndentation = level; }
  bool isSeparatorItem() const { return mSeparator; }
  NSMenu* menu() const { return mMenu; }

private:
  friend class NSMenu;
  std::string mTitle;
  std::string mAction;
  NSObject* mTarget = nullptr;  // not retained
  NSMenu* mSubmenu = nullptr;
  NSMenu* mMenu = nullptr;  // the menu holding the item
  bool mEnabled = true;
  int mState = 0;
  NSInteger mIndentation = 0;
  bool mSeparator = false;
};

class NSMenu : public NSObject {
public:
  explicit NSMenu(std::string title = "") : mTitle(std::move(title)) {}
  ~NSMenu() override;

  const std::string& title() const { return mTitle; }
  void setAutoenablesItems(bool autoenables) { mAutoenables = autoenables; }
  bool autoenablesItems() const { return mAutoenables; }
  void addItem(NSMenuItem* item);  // retained
  NSInteger numberOfItems() const { return static_cast<NSInteger>(mItems.size()); }
  NSMenuItem* itemAtIndex(NSInteger index) const;  // null outside
  NSInteger indexOfItem(const NSMenuItem* item) const;  // -1 when absent

  // Shows the menu for the view and returns when it closes. The chosen
  // item's action goes to its target, or without one along the view's
  // responder chain.
  static void popUpContextMenu(NSMenu* menu, const NSEvent& event, NSView* view);

private:
  std::string mTitle;
  bool mAutoenables = true;
  std::vector<NSMenuItem*> mItems;  // retained
};

// Chooses in a shown menu: returns an item of the menu or of one of its
// submenus, or null to close it without a choice. Without a responder every
// menu closes without a choice.
using QlmMenuResponder = std::function<NSMenuItem*(NSMenu* menu, const NSEvent& event, NSView* view)>;
void QlmSetMenuResponder(QlmMenuResponder responder);

// ---- text fields --------------------------------------------------------------
class NSFormatter : public NSObject {
public:
  virtual NSString* stringForObjectValue(NSObject* object) = 0;
  // On success *object holds a new object (+1).
  virtual bool getObjectValue(NSObject** object, NSString* string, std::string* error) = 0;
  virtual bool isPartialStringValid(const std::string& partial, std::string* newEditing,
                                    std::string* error) = 0;
};

struct NSColor {
  CGFloat red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
};

enum NSTextAlignment { NSLeftTextAlignment = 0, NSRightTextAlignment = 1, NSCenterTextAlignment = 2 };
enum NSLineBreakMode { NSLineBreakByWordWrapping = 0, NSLineBreakByTruncatingTail = 4 };
enum NSFocusRingType { NSFocusRingTypeDefault = 0, NSFocusRingTypeNone = 1 };

class NSTextField;
class NSTextFieldDelegate {
public:
  virtual void controlTextDidEndEditing(NSTextField* field) = 0;

protected:
  ~NSTextFieldDelegate() = default;
};

class NSTextField : public NSView {
public:
  explicit NSTextField(NSRect frame) : NSView(frame) {}
  ~NSTextField() override;

  bool acceptsFirstResponder() override { return true; }
  const std::string& stringValue() const { return mString; }
  void setStringValue(std::string text) { mString = std::move(text); }
  void setFont(std::string name, CGFloat size) { mFontName = std::move(name); mFontSize = size; }
  const std::string& fontName() const { return mFontName; }
  CGFloat fontSize() const { return mFontSize; }
  NSTextAlignment alignment() const { return mAlignment; }
  void setAlignment(NSTextAlignment alignment) { mAlignment = alignment; }
  NSFormatter* formatter() const { return mFormatter; }
  void setFormatter(NSFormatter* formatter);  // retained
  NSTextFieldDelegate* delegate() const { return mDelegate; }
  void setDelegate(NSTextFieldDelegate* delegate) { mDelegate = delegate; }
  NSLineBreakMode lineBreakMode() const { return mLineBreak; }
  void setLineBreakMode(NSLineBreakMode mode) { mLineBreak = mode; }
  bool allowsEditingTextAttributes() const { return mRichText; }
  void setAllowsEditingTextAttributes(bool allows) { mRichText = allows; }
  NSColor textColor() const { return mTextColor; }
  void setTextColor(NSColor color) { mTextColor = color; }
  NSColor backgroundColor() const { return mBackgroundColor; }
  void setBackgroundColor(NSColor color) { mBackgroundColor = color; }
  bool isBordered() const { return mBordered; }
  void setBordered(bool bordered) { mBordered = bordered; }
  NSFocusRingType focusRingType() const { return mFocusRing; }
  void setFocusRingType(NSFocusRingType type) { mFocusRing = type; }

  // The user types, one character at a time; a character the formatter
  // refuses is dropped with the rest of the text. True when all was taken.
  bool qlmType(const std::string& text);
  // The user ends the editing (Return, or focus elsewhere): the delegate hears of it.
  void qlmEndEditing();

private:
  std::string mString;
  std::string mFontName;
  CGFloat mFontSize = 0.0;
  NSTextAlignment mAlignment = NSLeftTextAlignment;
  NSFormatter* mFormatter = nullptr;
  NSTextFieldDelegate* mDelegate = nullptr;  // not retained
  NSLineBreakMode mLineBreak = NSLineBreakByWordWrapping;
  bool mRichText = true;
  NSColor mTextColor;
  NSColor mBackgroundColor{1.0, 1.0, 1.0, 1.0};
  bool mBordered = true;
  NSFocusRingType mFocusRing = NSFocusRingTypeDefault;
};

// ---- pasteboard, workspace, file panels, alerts -------------------------------------------
class NSPasteboard {
public:
  static NSPasteboard* generalPasteboard();
  // False when it holds no string.
  bool stringForType(std::string* text) const;
  void setString(const std::string& text);
  void clearContents();

private:
  bool mHasString = false;
  std::string mString;
};

class NSWorkspace {
public:
  static NSWorkspace* sharedWorkspace();
  // The URL is recorded; the answer is what the test set (true by default).
  bool openURL(const std::string& url, bool isFileURL);
  const std::vector<std::string>& openedURLs() const { return mOpened; }
  void qlmSetOpenAnswer(bool answer) { mAnswer = answer; }

private:
  std::vector<std::string> mOpened;
  bool mAnswer = true;
};

// What a file panel was opened with.
struct QlmFilePanelRequest {
  bool save = false;
  std::string directory;
  std::string fileName;
  std::vector<std::string> fileTypes;
  bool allowsOtherFileTypes = false;
  bool canChooseDirectories = false;
  bool resolvesAliases = false;
};
// Answers a file panel: true (OK) with the chosen path, or false (cancel).
// Without a responder every panel is cancelled.
using QlmFilePanelResponder = std::function<bool(const QlmFilePanelRequest& request, std::string* path)>;
void QlmSetFilePanelResponder(QlmFilePanelResponder responder);
bool QlmRunFilePanel(const QlmFilePanelRequest& request, std::string* path);

// Alert boxes (CFUserNotificationDisplayAlert).
enum : unsigned long {
  kCFUserNotificationNoteAlertLevel = 1,
  kCFUserNotificationDefaultResponse = 0,
  kCFUserNotificationAlternateResponse = 1,
  kCFUserNotificationOtherResponse = 2,
  kCFUserNotificationCancelResponse = 3,
};
struct QlmAlertRequest {
  std::string header;
  std::string message;
  std::string defaultButton;  // "" for the kit's own
  std::string alternateButton;
  std::string otherButton;
};
// Answers an alert with one of the responses above; without a responder the
// default button is pressed.
using QlmAlertResponder = std::function<unsigned long(const QlmAlertRequest& request)>;
void QlmSetAlertResponder(QlmAlertResponder responder);
// Returns 0, with the button pressed in *response.
int QlmDisplayAlert(const QlmAlertRequest& request, unsigned long* response);

// ---- the user's folders ----------------------------------------------------------
enum NSSearchPathDirectory {
  NSApplicationSupportDirectory = 14,
  NSDesktopDirectory = 12,
  NSDocumentDirectory = 9,
};
enum NSSearchPathDomainMask { NSUserDomainMask = 1, NSLocalDomainMask = 2 };
// The folders of that kind. The user domain stands on $HOME and gives
// nothing when it is unset or not an absolute path; the local domain gives
// the system's own folder.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domain,
                                                             bool expandTilde);
// $HOME when absolute, else "".
std::string NSHomeDirectory();
