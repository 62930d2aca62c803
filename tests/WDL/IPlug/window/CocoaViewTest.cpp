// The view's part: events into the surface's input, keys, the redraw timer,
// the in-place text field with its formatter, and pop-up menus.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPopupMenu.h"
#include "tests/WDL/IPlug/window/WindowFixture.h"

namespace {

// Remembers the position and modifiers of the last press.
class PressRecorder : public IControl {
public:
  PressRecorder(IPlugBase* plug, IRECT r) : IControl(plug, r) {}
  bool Draw(IGraphics*) override { return true; }
  // Copies the modifiers out of the pointer so they can be checked after the press has been
  // handled.
  void OnMouseDown(int x, int y, IMouseMod* mod) override {
    mX = x;
    mY = y;
    mMod = *mod;
    ++mPresses;
  }
  // Positions stay -1 until the first press; mPresses lets a test see that exactly one press
  // arrived.
  int mX = -1, mY = -1, mPresses = 0;
  IMouseMod mMod;
};

// Counts the keys that reach the end of the responder chain.
class KeyRecorder : public NSResponder {
public:
  // Installed as the window's next responder, it sees only the keys the view passes on, so an
  // empty list means the view kept or dropped the key.
  void keyDown(NSEvent* event) override { mKeys.push_back(event->keyCode); }
  std::vector<unsigned short> mKeys;
};

// A full-window background control lies under whatever a test adds, and the key recorder is
// chained after the window.
struct InputWindow : OpenCocoaWindow {
  InputWindow() : OpenCocoaWindow(400, 300) {
    Add(IRECT(0, 0, 400, 300), -1, "bg");
    window->setNextResponder(&keys);
  }
  // Members are destroyed before the base that owns the window, so the window is unhooked from the
  // recorder first.
  ~InputWindow() { window->setNextResponder(nullptr); }
  KeyRecorder keys;
};

TEST(CocoaViewTest, MousePressesCarryTheButtonAndModifiersOfTheirKind) {
  struct Case {
    NSEventType type;
    NSUInteger flags;
    bool L, R, S, C, A;
  };
  // On the left button Command also sets R, Control sets C and the alternate mask sets A. On the
  // right button Shift sets S while Command adds nothing, so C stays false.
  const Case cases[] = {
      {NSLeftMouseDown, 0, true, false, false, false, false},
      {NSLeftMouseDown, NSCommandKeyMask, true, true, false, false, false},
      {NSLeftMouseDown, NSShiftKeyMask | NSControlKeyMask | NSAlternateKeyMask, true, false, true, true, true},
      {NSRightMouseDown, 0, false, true, false, false, false},
      {NSRightMouseDown, NSShiftKeyMask | NSCommandKeyMask, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    // A fresh window per case, so no capture or state from an earlier press carries over.
    InputWindow w;
    // Attached after the background and covering 40..80 by 50..90, it is the control that takes a
    // press at 45,60, and it gets those coordinates unchanged.
    auto* recorder = new PressRecorder(&w.plug, IRECT(40, 50, 80, 90));
    w.gui->AttachControl(recorder);
    w.Send(c.type, 45, 60, c.flags);
    ASSERT_EQ(recorder->mPresses, 1);
    EXPECT_EQ(recorder->mX, 45);
    EXPECT_EQ(recorder->mY, 60);
    const IMouseMod& mod = recorder->mMod;
    EXPECT_EQ(mod.L, c.L);
    EXPECT_EQ(mod.R, c.R);
    EXPECT_EQ(mod.S, c.S);
    EXPECT_EQ(mod.C, c.C);
    EXPECT_EQ(mod.A, c.A);
  }
}

TEST(CocoaViewTest, ClicksDragsAndTheWheelReachTheControlUnderTheMouse) {
  InputWindow w;
  w.Add(IRECT(100, 100, 200, 200), -1, "knob");
  w.Send(NSLeftMouseDown, 150, 150);
  // Drags are logged as the change from the last position: going from 150,150 to 153,148 is 3,-2.
  w.Send(NSLeftMouseDragged, 153, 148);
  w.Send(NSLeftMouseUp, 153, 148);
  // The last argument of 2 marks a second click. On the left button it becomes a double-click; on
  // the right it is only a plain press.
  w.Send(NSLeftMouseDown, 150, 150, 0, 2);
  w.Send(NSRightMouseDown, 150, 150, 0, 2);  // no double-click test for the right button
  w.Send(NSRightMouseUp, 150, 150);
  // The deltas 0.5, 2.9 and -1.5 reach the control truncated toward zero, as 0, 2 and -1.
  for (double delta : {0.5, 2.9, -1.5})
    w.window->sendEvent(NSEvent::scrollEvent(w.PointAt(150, 150), delta));

  const std::vector<std::string> expected = {"knob down", "knob drag 3,-2", "knob up", "knob dblclick",
                                             "knob down", "knob up", "knob wheel 0", "knob wheel 2",
                                             "knob wheel -1"};
  EXPECT_EQ(w.log, expected);
  // The position the view remembers is that of the last events at 150,150, not the drag's end at
  // 153,148.
  EXPECT_EQ(w.view->prevX(), 150);
  EXPECT_EQ(w.view->prevY(), 150);
}

TEST(CocoaViewTest, KeysMapToTheFrameworkCodesOrGoOnToTheNextResponder) {
  struct Case {
    unsigned short keyCode;
    const char* characters;
    const char* taken;   // what the control logs, "" for nothing
    bool passedOn;
  };
  // Key codes 123 to 126 give 3, 4, 2 and 1, and space gives 0. Digits give 5 plus the digit, so
  // '9' is 14, and letters of either case give 15 plus their place in the alphabet, so 'z' is
  // 15+25 = 40. Unmapped keys such as Escape and '=' go on to the next responder, while an event
  // with two characters or none is dropped outright.
  const Case cases[] = {
      {123, "\xef\x9c\x82", "key 3", false},
      {124, "\xef\x9c\x83", "key 4", false},
      {125, "\xef\x9c\x81", "key 2", false},
      {126, "\xef\x9c\x80", "key 1", false},
      {49, " ", "key 0", false},
      {29, "0", "key 5", false},
      {25, "9", "key 14", false},
      {0, "a", "key 15", false},
      {0, "A", "key 15", false},
      {6, "z", "key 40", false},
      {53, "\x1b", "", true},  // Escape
      {24, "=", "", true},
      {0, "ab", "", false},  // two characters: dropped
      {0, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyCode);
    InputWindow w;
    w.Add(IRECT(100, 100, 200, 200), -1, "knob");
    // The mouse is moved onto the knob before the key and that move's log entry is cleared, so the
    // first entry, if any, is the key's.
    w.Send(NSMouseMoved, 150, 150);
    w.log.clear();
    w.Key(c.keyCode, c.characters);
    // substr(5) strips the "knob " prefix, leaving entries such as "key 15".
    EXPECT_EQ(w.log.empty() ? "" : w.log.front().substr(5), c.taken);
    EXPECT_EQ(w.keys.mKeys.size(), c.passedOn ? 1u : 0u);
  }
}

TEST(CocoaViewTest, AKeyTheControlDoesNotTakeGoesOnToTheNextResponder) {
  InputWindow w;
  RecordingControl* knob = w.Add(IRECT(100, 100, 200, 200), -1, "knob");
  // A mapped key that the control declines still goes on to the next responder.
  knob->mTakesKeys = false;
  w.Send(NSMouseMoved, 150, 150);
  w.Key(0, "a");
  EXPECT_EQ(w.keys.mKeys.size(), 1u);
}

// A host's set parked for the instance lock lands within a tick, whoever
// held the lock; the tick never waits for a holder that is still there.
TEST(CocoaViewTest, EachTickAppliesTheParkedParameterSetsWhenTheLockIsFree) {
  OpenCocoaWindow w;
  const int before = w.plug.mParkedSetApplications;
  // A tick on the view's own timer, with the lock free, applies the parked sets once.
  w.view->onTimer(w.view->timer());
  EXPECT_EQ(w.plug.mParkedSetApplications, before + 1);

  std::atomic<int> step{0};
  // The helper thread takes the instance lock and holds it until step 2, which is set only after
  // the tick returns. Had the tick waited for the lock, the test would hang; the unchanged count
  // shows it skipped the sets instead.
  std::thread holder([&] {
    WDL_MutexLock lock(&w.plug.GetMutex());
    step = 1;
    while (step.load() < 2) std::this_thread::yield();
  });
  while (step.load() < 1) std::this_thread::yield();
  w.view->onTimer(w.view->timer());
  step = 2;
  holder.join();
  EXPECT_EQ(w.plug.mParkedSetApplications, before + 1);
}

TEST(CocoaViewTest, EachViewRedrawsOnlyOnItsOwnTimerTheDirtyArea) {
  OpenCocoaWindow first(1050, 600);
  OpenCocoaWindow second(1050, 600);
  RecordingControl* control = first.Add(IRECT(10, 20, 30, 40));
  first.CleanAll();
  // After CleanAll only this control is dirty, so the area to redraw is its rectangle alone.
  control->SetDirty(false);

  // A tick from another view's timer leaves this view untouched.
  first.view->onTimer(second.view->timer());
  EXPECT_FALSE(first.view->needsDisplay());

  first.view->onTimer(first.view->timer());
  ASSERT_TRUE(first.view->needsDisplay());
  // The dirty rectangle is IRECT(10,20,30,40) flipped at height 600: 10, 559 and 21 by 21.
  const NSRect dirty = first.view->needsDisplayRect();
  EXPECT_EQ(dirty.origin.x, 10);
  EXPECT_EQ(dirty.origin.y, 559);
  EXPECT_EQ(dirty.size.width, 21);
  EXPECT_EQ(dirty.size.height, 21);

  const int drawsBefore = control->mDraws;
  first.window->displayIfNeeded();
  // Displaying draws the dirty control once and puts up a single image.
  EXPECT_EQ(control->mDraws, drawsBefore + 1);
  EXPECT_EQ(first.view->lastDrawnImages().size(), 1u);
}

// ---- text entry ----

struct PromptWindow : InputWindow {
  // A right-aligned gain field over the kDouble parameter. IColor takes alpha first here, so green
  // is 51/255 = 0.2 and blue 255/255 = 1.0.
  PromptWindow() {
    gain = Add(IRECT(100, 100, 200, 130), GraphicsTestPlug::kDouble, "gain");
    IText text(20, nullptr, "Lato", IText::kStyleNormal, IText::kAlignFar);
    text.mTextEntryBGColor = IColor(255, 0, 51, 255);
    gain->SetText(text);
  }
  // Opens an entry over the control's rectangle starting with the text "5.0"; with a null param
  // the text goes to the control instead of a parameter.
  void Prompt(RecordingControl* control, IParam* param) {
    IRECT r = *control->GetRECT();
    gui->CreateTextEntry(control, control->GetText(), &r, "5.0", param);
  }
  IParam* GainParam() { return plug.GetParam(GraphicsTestPlug::kDouble); }
  RecordingControl* gain;
};

TEST(CocoaViewTest, APromptOpensOneStyledFieldThatHandsItsTextToTheParameter) {
  PromptWindow w;
  w.Prompt(w.gain, w.GainParam());
  NSTextField* field = w.view->textField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->stringValue(), "5.0");
  EXPECT_EQ(field->fontName(), "Lato");
  // The style's size of 20 shows in the field as 18.
  EXPECT_EQ(field->fontSize(), 18);
  EXPECT_EQ(field->alignment(), NSRightTextAlignment);
  EXPECT_DOUBLE_EQ(field->backgroundColor().blue, 1.0);
  EXPECT_DOUBLE_EQ(field->backgroundColor().green, 0.2);
  EXPECT_FALSE(field->isBordered());
  EXPECT_EQ(field->focusRingType(), NSFocusRingTypeNone);
  EXPECT_EQ(field->lineBreakMode(), NSLineBreakByTruncatingTail);
  EXPECT_EQ(w.window->firstResponder(), field);
  EXPECT_TRUE(w.window->isKeyWindow());
  // The view takes the field's rectangle in view coordinates.
  EXPECT_EQ(field->frame().origin.y, 300 - 1 - 130);

  w.Prompt(w.gain, w.GainParam());  // a second prompt changes nothing
  EXPECT_EQ(w.view->textField(), field);
  EXPECT_EQ(w.view->subviews().size(), 1u);

  // The press lands on the gain control; the drag that follows is held back while the field is
  // open.
  w.Send(NSLeftMouseDown, 150, 115);
  w.log.clear();
  w.Send(NSLeftMouseDragged, 160, 115);  // drags wait while the field is open
  EXPECT_TRUE(w.log.empty());

  // Clearing the field first makes the typed text replace it; qlmType reports whether the text was
  // taken.
  field->setStringValue("");
  EXPECT_TRUE(field->qlmType("7.5"));
  // Ending the edit sends 7.5 to the parameter, removes the field, hands first responder back to
  // the view and marks it for redraw.
  field->qlmEndEditing();
  EXPECT_DOUBLE_EQ(w.GainParam()->Value(), 7.5);
  EXPECT_EQ(w.view->textField(), nullptr);
  EXPECT_TRUE(w.view->subviews().empty());
  EXPECT_EQ(w.window->firstResponder(), w.view);
  EXPECT_TRUE(w.view->needsDisplay());
}

TEST(CocoaViewTest, WithoutAParameterTheControlGetsTheTextAndNothingFiltersIt) {
  PromptWindow w;
  w.Prompt(w.gain, nullptr);
  NSTextField* field = w.view->textField();
  ASSERT_NE(field, nullptr);
  // With no parameter there is no formatter, so any text is taken and arrives at the control as a
  // "text" log entry.
  EXPECT_EQ(field->formatter(), nullptr);
  field->setStringValue("");
  EXPECT_TRUE(field->qlmType("any text at all"));
  field->qlmEndEditing();
  EXPECT_EQ(w.log.back(), "gain text any text at all");
}

TEST(CocoaViewTest, TheWheelEndsAnOpenTextEntryWithoutTakingItsText) {
  PromptWindow w;
  w.Prompt(w.gain, w.GainParam());
  ASSERT_NE(w.view->textField(), nullptr);
  // Scrolling over the open field closes it; the parameter keeps 5.0 and does not take the field's
  // text.
  w.window->sendEvent(NSEvent::scrollEvent(w.PointAt(150, 115), 1.0));
  EXPECT_EQ(w.view->textField(), nullptr);
  EXPECT_DOUBLE_EQ(w.GainParam()->Value(), 5.0);
}

TEST(CocoaViewTest, TheFormatterRefusesWhatTheParameterCannotTake) {
  struct Case {
    int paramIdx;
    int entryLength;
    const char* typed;
    bool taken;
  };
  // The entry length caps the characters: "12345678" is 8, over a limit of 7, and "1.25" is 4,
  // over 3. Double parameters take a sign and a point but not letters, integer ones take a leading
  // plus but not a point, and enum and bool parameters take a digit.
  const Case cases[] = {
      {GraphicsTestPlug::kDouble, 7, "-12.5", true},
      {GraphicsTestPlug::kDouble, 7, "12a", false},
      {GraphicsTestPlug::kDouble, 7, "12345678", false},
      {GraphicsTestPlug::kDouble, 3, "1.25", false},
      {GraphicsTestPlug::kInt, 7, "+3", true},
      {GraphicsTestPlug::kInt, 7, "3.5", false},
      {GraphicsTestPlug::kEnum, 7, "2", true},
      {GraphicsTestPlug::kBool, 7, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PromptWindow w;
    w.gain->SetTextEntryLength(c.entryLength);
    w.Prompt(w.gain, w.plug.GetParam(c.paramIdx));
    NSTextField* field = w.view->textField();
    ASSERT_NE(field, nullptr);
    field->setStringValue("");
    EXPECT_EQ(field->qlmType(c.typed), c.taken);
  }
}

TEST(CocoaViewTest, FormatterLimitsAndObjectValues) {
  Counted<CocoaFormatter_vQuorvel_Loudness_Meter_au> formatter(new CocoaFormatter_vQuorvel_Loudness_Meter_au);
  // With no maximum set, any string passes. After setMaximumValue(100), "100" is accepted, while
  // "101" and the 23-digit number both fail.
  EXPECT_TRUE(formatter->isPartialStringValid("anything goes", nullptr, nullptr));
  formatter->setMaximumValue(100);
  EXPECT_TRUE(formatter->isPartialStringValid("100", nullptr, nullptr));
  EXPECT_FALSE(formatter->isPartialStringValid("101", nullptr, nullptr));
  EXPECT_FALSE(formatter->isPartialStringValid("99999999999999999999999", nullptr, nullptr));

  Counted<NSString> text(new NSString("-23"));
  // A string object comes back as itself, and anything else as null.
  EXPECT_EQ(formatter->stringForObjectValue(text.get()), text.get());
  Counted<NSCharacterSet> notAString(NSCharacterSet::characterSetWithCharactersInString("x"));
  EXPECT_EQ(formatter->stringForObjectValue(notAString.get()), nullptr);
  NSObject* value = nullptr;
  // getObjectValue yields a string with the same text; with a null out pointer it still returns
  // true.
  EXPECT_TRUE(formatter->getObjectValue(&value, text.get(), nullptr));
  Counted<NSObject> copy(value);
  ASSERT_NE(dynamic_cast<NSString*>(value), nullptr);
  EXPECT_STREQ(dynamic_cast<NSString*>(value)->UTF8String(), "-23");
  EXPECT_TRUE(formatter->getObjectValue(nullptr, text.get(), nullptr));
}

// ---- pop-up menus ----

struct ShownMenu {
  // Each vector has one entry per top-level item, in menu order; a separator keeps its place with
  // an empty title.
  std::vector<std::string> titles;
  std::vector<bool> enabled;
  std::vector<int> states;
  std::vector<NSInteger> indents;
  std::vector<bool> separators;
  std::vector<std::string> submenuTitles;  // the menu is gone once closed
  NSEvent event;
};

// Reads every top-level item; the titles of all submenus are appended to one list in the order
// they are met.
ShownMenu Describe(NSMenu* menu, const NSEvent& event) {
  ShownMenu shown;
  shown.event = event;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem* item = menu->itemAtIndex(i);
    shown.titles.push_back(item->title());
    shown.enabled.push_back(item->isEnabled());
    shown.states.push_back(item->state());
    shown.indents.push_back(item->indentationLevel());
    shown.separators.push_back(item->isSeparatorItem());
    if (NSMenu* submenu = item->submenu())
      for (NSInteger k = 0; k < submenu->numberOfItems(); ++k) shown.submenuTitles.push_back(submenu->itemAtIndex(k)->title());
  }
  return shown;
}

struct MenuWindow : OpenCocoaWindow {
  // The 2x screen halves the menu event's position. SetPrefix(2) numbers titles from "01:" and
  // counts the separator, so the title item is "04: Standards" and shows indented one level. The
  // checked item has state 1, the disabled one is not enabled, and "More" holds the two-item
  // submenu.
  MenuWindow() : OpenCocoaWindow(400, 300) {
    window->setScreenBackingScaleFactor(2.0);
    menu.SetPrefix(2);
    menu.AddItem("Stereo", -1, IPopupMenuItem::kChecked);
    menu.AddItem("Surround", -1, IPopupMenuItem::kDisabled);
    menu.AddSeparator();
    menu.AddItem("Standards", -1, IPopupMenuItem::kTitle);
    menu.AddItem("More", &submenu);
    submenu.AddItem("EBU R128");
    submenu.AddItem("ATSC A/85");
  }
  // Shows the menu at {40, 100, 140, 120}; the responder picks with `choose`.
  IPopupMenu* Run(std::function<NSMenuItem*(NSMenu*)> choose) {
    // The responder gets the native menu in place of a user: it records what was shown and returns
    // the item to pick, where null means closed without a choice.
    QlmSetMenuResponder([this, choose](NSMenu* nativeMenu, const NSEvent& event, NSView*) {
      shown = Describe(nativeMenu, event);
      return choose(nativeMenu);
    });
    IRECT area(40, 100, 140, 120);
    // Returns the IPopupMenu that holds the chosen item, or null when nothing was chosen.
    return gui->CreateIPopupMenu(&menu, &area);
  }
  IPopupMenu menu;
  IPopupMenu submenu;
  ShownMenu shown;
};

TEST(CocoaViewTest, MenusShowTheItemsWithTheirPrefixesAndStates) {
  MenuWindow w;
  w.Run([](NSMenu*) { return nullptr; });
  EXPECT_EQ(w.shown.titles, (std::vector<std::string>{"01: Stereo", "02: Surround", "", "04: Standards", "05: More"}));
  EXPECT_EQ(w.shown.enabled, (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(w.shown.states, (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(w.shown.indents, (std::vector<NSInteger>{0, 0, 0, 1, 0}));
  EXPECT_EQ(w.shown.separators, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(w.shown.submenuTitles, (std::vector<std::string>{"EBU R128", "ATSC A/85"}));

  // An application-defined event 4 units below the rectangle's origin, in
  // window coordinates divided by the screen's scale.
  EXPECT_EQ(w.shown.event.type, NSApplicationDefined);
  EXPECT_EQ(w.shown.event.modifierFlags, 15u);
  EXPECT_EQ(w.shown.event.windowNumber, w.window->windowNumber());
  EXPECT_DOUBLE_EQ(w.shown.event.locationInWindow.x, 40 / 2.0);
  // For the rectangle 40,100,140,120 in a 300-high window, x is 40/2 = 20 and y is (300-1-120-4)/2
  // = 87.5.
  EXPECT_DOUBLE_EQ(w.shown.event.locationInWindow.y, (300 - 1 - 120 - 4) / 2.0);
}

TEST(CocoaViewTest, AChoiceMarksAndReturnsTheMenuThatHoldsIt) {
  {
    MenuWindow w;
    IPopupMenu* chosen = w.Run([](NSMenu* shown) { return shown->itemAtIndex(0); });
    EXPECT_EQ(chosen, &w.menu);
    EXPECT_EQ(w.menu.GetChosenItemIdx(), 0);
  }
  {
    MenuWindow w;
    // A submenu item is marked in the submenu, which is what comes back; the top menu keeps -1.
    IPopupMenu* chosen = w.Run([](NSMenu* shown) { return shown->itemAtIndex(4)->submenu()->itemAtIndex(1); });
    EXPECT_EQ(chosen, &w.submenu);
    EXPECT_EQ(w.submenu.GetChosenItemIdx(), 1);
    EXPECT_EQ(w.menu.GetChosenItemIdx(), -1);
  }
  // Closed without a choice, or on an item that cannot be chosen.
  for (NSInteger index : {-1, 1, 2}) {
    MenuWindow w;
    IPopupMenu* chosen = w.Run([index](NSMenu* shown) { return shown->itemAtIndex(index); });
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(w.menu.GetChosenItemIdx(), -1);
  }
}

TEST(CocoaViewTest, AMenuReleasesTheMouseCapture) {
  MenuWindow w;
  w.Add(IRECT(0, 0, 400, 300), -1, "bg");
  w.Add(IRECT(40, 100, 140, 120), -1, "selector");
  // The press on the selector, control 1 after the background at 0, captures the mouse before the
  // menu opens.
  w.Send(NSLeftMouseDown, 50, 110);
  ASSERT_EQ(w.gui->GetMouseCapture(), 1);
  w.Run([](NSMenu*) { return nullptr; });
  EXPECT_EQ(w.gui->GetMouseCapture(), -1);
}

TEST(CocoaViewTest, ToolTipsAreRegisteredOnlyWhenSwitchedOn) {
  OpenCocoaWindow w;
  w.Add(IRECT(0, 0, 400, 300));
  RecordingControl* knob = w.Add(IRECT(10, 20, 30, 40));
  knob->SetTooltip("Gain");
  w.Add(IRECT(50, 50, 60, 60))->Hide(true);
  w.Add(IRECT());
  w.gui->UpdateTooltips();
  // With tooltips off nothing is registered, even though the knob has text.
  EXPECT_EQ(w.view->toolTipCount(), 0u);

  w.gui->EnableTooltips(true);
  w.gui->HandleMouseOver(true);
  w.gui->UpdateTooltips();
  // Two of the four controls get a tooltip rectangle. The second is the knob's, flipped to y
  // 300-1-40 = 259.
  ASSERT_EQ(w.view->toolTipCount(), 2u);
  EXPECT_EQ(w.view->toolTipRect(1).origin.y, 300 - 1 - 40);
  w.Send(NSMouseMoved, 20, 30);
  // Pixel 20,30 is view point 20,269, inside the knob's view rectangle of 10..31 by 259..280, so
  // it finds "Gain".
  EXPECT_EQ(w.view->toolTipAt(ToNSRect(IRECT(20, 30, 20, 30), 300).origin), "Gain");
}

}  // namespace
