// The window-system stand-in: object lifetimes, event routing, the manual
// timer tick, drawing into a recorded context, menus, text fields, images
// and the class registry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standins/Cocoa/Cocoa.h"

namespace {

// Holds one reference to an object and releases it through NSReleaser when the pointer goes out of
// scope.
template <class T>
using Counted = std::unique_ptr<T, NSReleaser>;

// A view that logs what reaches it and counts its own deletion.
class LoggingView : public NSView {
public:
  // Each log entry is the name followed by what happened, such as "inner down". The optional
  // counter is bumped when the view is deleted.
  LoggingView(NSRect frame, std::string name, std::vector<std::string>* log, int* deleted = nullptr)
      : NSView(frame), mName(std::move(name)), mLog(log), mDeleted(deleted) {}
  ~LoggingView() override {
    if (mDeleted) ++*mDeleted;
  }
  // A test sets this false so that makeFirstResponder refuses the view.
  bool acceptsFirstResponder() override { return mAcceptsFirstResponder; }
  void mouseDown(NSEvent*) override { Note("down"); }
  void mouseUp(NSEvent*) override { Note("up"); }
  void mouseDragged(NSEvent*) override { Note("drag"); }
  void mouseMoved(NSEvent*) override { Note("moved"); }
  // When keys are not taken, the base keyDown passes the event on up the chain, as the routing
  // test shows with "left key b".
  void keyDown(NSEvent* event) override {
    if (mTakesKeys) Note("key " + event->charactersIgnoringModifiers);
    else NSView::keyDown(event);
  }
  void drawRect(NSRect dirty) override {
    mDirty = dirty;
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    // The device width of a 1 x 1 size gives the scale: 2.0 in a window with backing factor 2. It
    // is 0 when there is no current context.
    mDeviceScale = context ? CGContextConvertSizeToDeviceSpace(context->CGContext(), CGSizeMake(1, 1)).width : 0;
    Note("draw");
  }
  // Only "choose:" is handled here; any other action goes to the base class.
  bool tryToPerform(const std::string& action, NSObject* sender) override {
    if (action != "choose:") return NSView::tryToPerform(action, sender);
    Note("choose " + static_cast<NSMenuItem*>(sender)->title());
    return true;
  }

  bool mAcceptsFirstResponder = true;
  bool mTakesKeys = true;
  NSRect mDirty;
  CGFloat mDeviceScale = 0;

private:
  // mLog must not be null, since every event is logged through it.
  void Note(const std::string& what) { mLog->push_back(mName + " " + what); }
  std::string mName;
  std::vector<std::string>* mLog;
  int* mDeleted;
};

TEST(CocoaStandinTest, SuperviewsHoldTheirSubviewsUntilRemovedOrGone) {
  std::vector<std::string> log;
  int deleted = 0;
  auto* parent = new LoggingView(NSMakeRect(0, 0, 100, 100), "parent", &log);
  auto* child = new LoggingView(NSMakeRect(10, 10, 20, 20), "child", &log, &deleted);
  parent->addSubview(child);
  // Once the creator's reference is released, only the parent keeps the child alive.
  child->release();  // the creator lets go; the parent keeps it
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(child->superview(), parent);
  // The extra reference keeps the child alive across removeFromSuperview. The second release then
  // leaves the parent's reference alone, so the parent's own release deletes the child: deleted
  // becomes 1.
  child->retain();
  child->removeFromSuperview();
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(parent->subviews().empty());
  parent->addSubview(child);
  child->release();
  parent->release();  // takes the child with it
  EXPECT_EQ(deleted, 1);
}

TEST(CocoaStandinTest, WindowsRoutePressesDragsMovesAndKeys) {
  std::vector<std::string> log;
  Counted<NSWindow> window(new NSWindow(NSMakeRect(0, 0, 200, 100)));
  auto* left = new LoggingView(NSMakeRect(0, 0, 100, 100), "left", &log);
  auto* inner = new LoggingView(NSMakeRect(10, 10, 20, 20), "inner", &log);
  window->contentView()->addSubview(left);
  left->addSubview(inner);
  left->release();
  inner->release();

  // (15, 15) lies in inner's frame (10 to 30 in left, which sits at the window's origin). The view
  // that took the press also gets the drag and the release, even outside its frame.
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(15, 15)));
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseDragged, NSMakePoint(150, 50)));  // outside: still inner
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseUp, NSMakePoint(150, 50)));
  window->sendEvent(NSEvent::mouseEvent(NSMouseMoved, NSMakePoint(50, 50)));  // not accepted yet
  window->setAcceptsMouseMovedEvents(true);
  window->sendEvent(NSEvent::mouseEvent(NSMouseMoved, NSMakePoint(50, 50)));
  // At (150, 50) only the content view is hit, and it logs nothing.
  window->sendEvent(NSEvent::mouseEvent(NSLeftMouseDown, NSMakePoint(150, 50)));  // the content view: unhandled
  EXPECT_EQ(log, (std::vector<std::string>{"inner down", "inner drag", "inner up", "left moved"}));

  // From the window, (15, 15) becomes 15 - 10 = 5 in inner; back again, 5 + 10 = 15.
  EXPECT_EQ(inner->convertPointFromView(NSMakePoint(15, 15), nullptr).x, 5);
  EXPECT_EQ(inner->convertPointToView(NSMakePoint(5, 5), nullptr).y, 15);

  log.clear();
  // The count is kept for the whole process, so only the increase is checked: one, for "c".
  const int unhandled = NSResponder::UnhandledEventCount();
  ASSERT_TRUE(window->makeFirstResponder(inner));
  window->sendEvent(NSEvent::keyEvent(0, "a"));
  inner->mTakesKeys = false;  // passes up to left, which takes it
  window->sendEvent(NSEvent::keyEvent(0, "b"));
  left->mTakesKeys = false;
  window->sendEvent(NSEvent::keyEvent(0, "c"));  // reaches the window's end of the chain
  EXPECT_EQ(log, (std::vector<std::string>{"inner key a", "left key b"}));
  EXPECT_EQ(NSResponder::UnhandledEventCount(), unhandled + 1);

  left->mAcceptsFirstResponder = false;
  // A refused makeFirstResponder leaves inner in place. Once inner leaves the window, the window
  // has no first responder.
  EXPECT_FALSE(window->makeFirstResponder(left));
  EXPECT_EQ(window->firstResponder(), inner);
  inner->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST(CocoaStandinTest, ATickFiresEachScheduledTimerOnceUntilInvalidated) {
  NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
  const size_t before = runLoop->timerCount();
  int repeating = 0, oneShot = 0, victimFires = 0;
  // killer is added before victim, so killer invalidates victim earlier in the same tick, and
  // victim never fires. After two ticks, repeating is 2, and the one-shot timer has fired once and
  // is no longer valid.
  Counted<NSTimer> victim(NSTimer::timerWithTimeInterval(0.01, [&](NSTimer*) { ++victimFires; }, true));
  Counted<NSTimer> killer(NSTimer::timerWithTimeInterval(0.01, [&](NSTimer*) {
    ++repeating;
    victim->invalidate();  // a later timer of the same tick
  }, true));
  Counted<NSTimer> once(NSTimer::timerWithTimeInterval(0.01, [&](NSTimer*) { ++oneShot; }, false));
  runLoop->addTimer(killer.get(), NSRunLoopCommonModes);
  runLoop->addTimer(victim.get(), NSRunLoopCommonModes);
  runLoop->addTimer(once.get(), NSRunLoopCommonModes);
  EXPECT_EQ(runLoop->timerCount(), before + 3);

  runLoop->fireTimers();
  runLoop->fireTimers();
  EXPECT_EQ(repeating, 2);
  EXPECT_EQ(victimFires, 0);
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->isValid());
  killer->invalidate();
  // Invalidated timers leave the run loop, so the count falls back to before, and a further tick
  // changes nothing.
  EXPECT_EQ(runLoop->timerCount(), before);
  runLoop->fireTimers();
  EXPECT_EQ(repeating, 2);
}

TEST(CocoaStandinTest, DisplayDrawsTheUnionOfWhatNeedsItAtTheWindowScale) {
  std::vector<std::string> log;
  Counted<NSWindow> window(new NSWindow(NSMakeRect(0, 0, 200, 100)));
  window->setScreenBackingScaleFactor(2.0);
  auto* view = new LoggingView(NSMakeRect(0, 0, 200, 100), "view", &log);
  window->contentView()->addSubview(view);
  view->release();

  // With nothing marked, the display pass draws nothing.
  window->displayIfNeeded();
  EXPECT_TRUE(log.empty());
  view->setNeedsDisplayInRect(NSMakeRect(10, 10, 10, 10));
  view->setNeedsDisplayInRect(NSMakeRect(30, 5, 10, 10));
  // Both marks are drawn in one pass as their union: x from 10 to 40 and y from 5 to 20, which
  // gives origin (10, 5) and size 30 x 15. The second pass has nothing left to draw.
  window->displayIfNeeded();
  window->displayIfNeeded();
  EXPECT_EQ(log, std::vector<std::string>{"view draw"});
  EXPECT_EQ(view->mDirty.origin.x, 10);
  EXPECT_EQ(view->mDirty.origin.y, 5);
  EXPECT_EQ(view->mDirty.size.width, 30);
  EXPECT_EQ(view->mDirty.size.height, 15);
  EXPECT_EQ(view->mDeviceScale, 2.0);
  // The context exists only during drawRect and is gone once display returns.
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

// Draws its whole bounds in one colour, as an image of the window's pixels.
class PaintingView : public NSView {
public:
  explicit PaintingView(NSRect frame) : NSView(frame) {}
  void drawRect(NSRect) override {
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    const CGFloat scale = CGContextConvertSizeToDeviceSpace(context->CGContext(), CGSizeMake(1, 1)).width;
    // The image is made at device resolution: a 200 x 100 view at scale 2 becomes 400 x 200
    // pixels.
    const size_t width = size_t(bounds().size.width * scale), height = size_t(bounds().size.height * scale);
    std::vector<uint32_t> pixels(width * height, mColour);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // The provider points into pixels, which lives only until drawRect returns.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size() * 4, nullptr);
    CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, space, kCGImageAlphaPremultipliedFirst,
                                     provider, nullptr, false, kCGRenderingIntentDefault);
    CGContextDrawImage(context->CGContext(), bounds(), image);
    CGImageRelease(image);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
  }
  // Read when drawing happens, so a changed colour shows only in regions displayed afterwards.
  uint32_t mColour = 0;
};

TEST(CocoaStandinTest, TheScreenTakesOnlyWhatWasDisplayedAtTheWindowScale) {
  for (CGFloat scale : {1.0, 2.0}) {
    Counted<NSWindow> window(new NSWindow(NSMakeRect(0, 0, 200, 100)));
    window->setScreenBackingScaleFactor(scale);
    auto* view = new PaintingView(NSMakeRect(0, 0, 200, 100));
    window->contentView()->addSubview(view);
    view->release();
    view->mColour = 0xFF111111u;
    view->setNeedsDisplay(true);
    window->displayIfNeeded();
    view->mColour = 0xFF2222EEu;
    // y from 5 to 20 in a 100-high view is rows 100 - 20 = 80 up to 100 - 5 = 95, exclusive,
    // counted from the top.
    view->setNeedsDisplayInRect(NSMakeRect(10, 5, 30, 15));  // from the bottom left
    window->displayIfNeeded();

    const QlmDrawnImage& screen = view->screenImage();
    ASSERT_EQ(screen.width, size_t(200 * scale));
    ASSERT_EQ(screen.height, size_t(100 * scale));
    // Screen rows count from the top: the rectangle is rows 80 to 94 there.
    const struct {
      double x, y;
      bool displayedAgain;
    } probes[] = {{10, 80, true}, {39.5, 94.5, true}, {25, 90, true}, {9.5, 85, false},
                  {40, 85, false}, {25, 79.5, false}, {25, 95, false}, {150, 20, false}};
    for (const auto& p : probes) {
      // Coordinates are scaled and then truncated. For example, 39.5 becomes column 79 at scale 2
      // and column 39 at scale 1, both still inside.
      EXPECT_EQ(screen.Pixel(size_t(p.x * scale), size_t(p.y * scale)), p.displayedAgain ? 0xFF2222EEu : 0xFF111111u)
          << "scale " << scale << " at " << p.x << ", " << p.y;
    }
  }
}

TEST(CocoaStandinTest, MenuChoicesWithoutATargetGoAlongTheViewsChain) {
  std::vector<std::string> log;
  Counted<LoggingView> parent(new LoggingView(NSMakeRect(0, 0, 100, 100), "parent", &log));
  auto* receiver = new LoggingView(NSMakeRect(0, 0, 10, 10), "receiver", &log);
  parent->addSubview(receiver);
  receiver->release();

  Counted<NSMenu> menu(new NSMenu);
  Counted<NSMenuItem> enabled(new NSMenuItem("One", "choose:"));
  Counted<NSMenuItem> disabled(new NSMenuItem("Two", "choose:"));
  Counted<NSMenuItem> unknown(new NSMenuItem("Three", "other:"));
  disabled->setEnabled(false);
  for (NSMenuItem* item : {enabled.get(), disabled.get(), unknown.get()}) menu->addItem(item);
  EXPECT_EQ(enabled->menu(), menu.get());
  EXPECT_EQ(menu->indexOfItem(unknown.get()), 2);

  // Index 0 is the enabled item and is logged. The disabled item is not. "other:" is handled by no
  // view on the chain. Index 5 is past the three items. With no responder set, nothing is chosen,
  // so the log holds one line.
  for (NSInteger index : {0, 1, 2, 5}) {
    QlmSetMenuResponder([index](NSMenu* shown, const NSEvent&, NSView*) { return shown->itemAtIndex(index); });
    NSMenu::popUpContextMenu(menu.get(), NSEvent{}, receiver);
  }
  QlmSetMenuResponder(nullptr);
  NSMenu::popUpContextMenu(menu.get(), NSEvent{}, receiver);
  EXPECT_EQ(log, std::vector<std::string>{"receiver choose One"});
}

class RefusingDigits : public NSFormatter {
public:
  NSString* stringForObjectValue(NSObject*) override { return nullptr; }
  bool getObjectValue(NSObject**, NSString*, std::string*) override { return true; }
  // Any digit in the partial string refuses it.
  bool isPartialStringValid(const std::string& partial, std::string*, std::string*) override {
    return partial.find_first_of("0123456789") == std::string::npos;
  }
};

class EndRecorder : public NSTextFieldDelegate {
public:
  void controlTextDidEndEditing(NSTextField* field) override { mEnded.push_back(field->stringValue()); }
  std::vector<std::string> mEnded;
};

TEST(CocoaStandinTest, TypingStopsAtTheFirstRefusedCharacterAndEndingTellsTheDelegate) {
  Counted<NSTextField> field(new NSTextField(NSMakeRect(0, 0, 50, 20)));
  auto* formatter = new RefusingDigits;
  field->setFormatter(formatter);
  formatter->release();
  EndRecorder delegate;
  field->setDelegate(&delegate);

  // Typing stops at "1", so "ab" stays and the call reports false.
  EXPECT_FALSE(field->qlmType("ab1cd"));
  EXPECT_EQ(field->stringValue(), "ab");
  field->qlmEndEditing();
  field->setDelegate(nullptr);
  // With the delegate cleared, ending again tells nobody, so only one "ab" is recorded.
  field->qlmEndEditing();
  EXPECT_EQ(delegate.mEnded, std::vector<std::string>{"ab"});
}

TEST(CocoaStandinTest, ImagesCopyTheirPixelsAndRefuseWhatTheBytesCannotHold) {
  // The row span is 16 bytes, or 4 words, so each row's fourth word lies outside the three-pixel
  // width.
  std::vector<uint32_t> pixels = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xDEAD};  // 3 x 2, row span 4
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size() * 4, nullptr);
  // Three rows need 48 bytes but the provider holds 32. A width of 5 needs 20 bytes per row, more
  // than the 16-byte span. Both are refused.
  EXPECT_EQ(CGImageCreate(3, 3, 8, 32, 16, space, 0, provider, nullptr, false, kCGRenderingIntentDefault), nullptr);
  EXPECT_EQ(CGImageCreate(5, 2, 8, 32, 16, space, 0, provider, nullptr, false, kCGRenderingIntentDefault), nullptr);
  CGImageRef image = CGImageCreate(3, 2, 8, 32, 16, space, 0x2002, provider, nullptr, false, kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  // The image copied the pixels when it was made, so this change is not drawn.
  pixels[0] = 99;  // after creation: not seen

  CGContextRef context = QlmCGContextCreate(1.0);
  CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), image);
  const QlmDrawnImage& drawn = QlmCGContextDrawnImages(context).front();
  // The padding words are dropped, and only the 3 x 2 pixels remain.
  EXPECT_EQ(drawn.pixels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(drawn.deviceRGB);
  QlmCGContextRelease(context);
  CGImageRelease(image);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(space);
}

class Registered : public NSObject {};

TEST(CocoaStandinTest, ClassesCanBeMadeByNameWhileRegistered) {
  {
    // The name makes objects only while the registration object lives. After the block it yields
    // nullptr, as does a null name.
    NSClassRegistration registration("Registered_For_Test", [] () -> NSObject* { return new Registered; });
    Counted<NSObject> made(NSCreateObjectOfClass("Registered_For_Test"));
    EXPECT_NE(dynamic_cast<Registered*>(made.get()), nullptr);
  }
  EXPECT_EQ(NSCreateObjectOfClass("Registered_For_Test"), nullptr);
  EXPECT_EQ(NSCreateObjectOfClass(nullptr), nullptr);
}

}  // namespace
