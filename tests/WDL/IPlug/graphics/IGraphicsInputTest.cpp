// Input dispatch: hit order, capture, gestures, double clicks, wheel,
// hover and keys.

#include <gtest/gtest.h>

#include "GraphicsFixture.h"
#include "WDL/IPlug/IPopupMenu.h"

namespace {

using Log = std::vector<std::string>;

// Background "bg" (index 0) over the window; "low" (1) and "high" (2)
// overlapping in (40..60, 40..60); "knob" (3) bound to the double parameter.
struct InputScene {
  AttachedSurface s;
  RecordingControl* bg;
  RecordingControl* low;
  RecordingControl* high;
  RecordingControl* knob;
  // Modifier passed to every press, drag, release, double click and wheel call, built with its
  // first argument set to true.
  IMouseMod left{true};

  // Attach order sets the layer order: a control attached later sits on a higher layer and wins
  // the hit test where rectangles overlap.
  InputScene() {
    bg = s.Add(IRECT(0, 0, 400, 300), -1, "bg");
    low = s.Add(IRECT(20, 20, 60, 60), -1, "low");
    high = s.Add(IRECT(40, 40, 80, 80), -1, "high");
    // The automation hit test below returns 0 at this knob, so the "0" in the plug-in's gesture
    // log is this parameter's index.
    knob = s.Add(IRECT(200, 200, 240, 240), GraphicsTestPlug::kDouble, "knob");
  }
  IGraphicsHeadless* gui() { return s.gui; }
  Log& log() { return s.log; }
};

// At (80, 80) the point lies on the right and bottom edges of "high" (40..80) and outside "low"
// (20..60), so only the background is hit. Once the background is greyed, nothing under (300, 10)
// is left to take the click, so the result is -1.
TEST(IGraphicsInput, HitTestRunsFromTheTopLayerDownSkippingHiddenAndGreyed) {
  struct Case {
    const char* name;
    void (*setup)(InputScene&);
    int x, y;
    int expected;
  };
  const std::vector<Case> cases = {
      {"overlap goes to the upper layer", [](InputScene&) {}, 50, 50, 2},
      {"upper layer hidden", [](InputScene& sc) { sc.high->Hide(true); }, 50, 50, 1},
      {"upper layer greyed", [](InputScene& sc) { sc.high->GrayOut(true); }, 50, 50, 1},
      {"only the background", [](InputScene&) {}, 300, 10, 0},
      {"right and bottom edges are outside", [](InputScene&) {}, 80, 80, 0},
      {"outside every control", [](InputScene&) {}, 500, 500, -1},
      {"background greyed", [](InputScene& sc) { sc.bg->GrayOut(true); }, 300, 10, -1},
  };
  // Each case builds a fresh scene so that one case's hidden or greyed control cannot leak into
  // the next.
  for (const Case& c : cases) {
    InputScene sc;
    c.setup(sc);
    EXPECT_EQ(sc.gui()->GetMouseControlIdx(c.x, c.y), c.expected) << c.name;
  }
}

// The third argument asks for a hover lookup. A greyed control is passed over for hover until
// SetMOWhenGrayed opts it in, and clicks keep passing over it either way.
TEST(IGraphicsInput, HoverReachesAGreyedControlOnlyWhenItAsks) {
  InputScene sc;
  sc.high->GrayOut(true);
  EXPECT_EQ(sc.gui()->GetMouseControlIdx(50, 50, true), 1);
  sc.high->SetMOWhenGrayed(true);
  EXPECT_EQ(sc.gui()->GetMouseControlIdx(50, 50, true), 2);
  EXPECT_EQ(sc.gui()->GetMouseControlIdx(50, 50, false), 1) << "clicks still skip it";
}

// Drags report the offset from the previous position: (215, 205) minus the press at (210, 210)
// gives 5,-5, and (900, -40) minus (215, 205) gives 685,-245. Coordinates outside the 400x300
// window still reach the captured knob. The press and release bracket one begin/end gesture pair,
// and the release drops the capture.
TEST(IGraphicsInput, KnobGestureFollowsTheMouseOutsideTheWindow) {
  InputScene sc;
  sc.gui()->OnMouseDown(210, 210, &sc.left);
  EXPECT_EQ(sc.gui()->GetMouseCapture(), 3);
  sc.gui()->OnMouseDrag(215, 205, &sc.left);
  sc.gui()->OnMouseDrag(215, 205, &sc.left);  // did not move: no event
  sc.gui()->OnMouseDrag(900, -40, &sc.left);
  sc.gui()->OnMouseUp(900, -40, &sc.left);
  EXPECT_EQ(sc.log(), (Log{"knob down", "knob drag 5,-5", "knob drag 685,-245", "knob up"}));
  EXPECT_EQ(sc.s.plug.mEvents, (Log{"begin 0", "end 0"}));
  EXPECT_EQ(sc.gui()->GetMouseCapture(), -1);
}

// A press captures the background (index 0), but with no parameter bound it sends no gesture to
// the plug-in.
TEST(IGraphicsInput, ControlsWithoutParameterCauseNoGesture) {
  InputScene sc;
  sc.gui()->OnMouseDown(300, 10, &sc.left);  // the background
  EXPECT_EQ(sc.gui()->GetMouseCapture(), 0);
  sc.gui()->OnMouseUp(300, 10, &sc.left);
  EXPECT_EQ(sc.log(), (Log{"bg down", "bg up"}));
  EXPECT_TRUE(sc.s.plug.mEvents.empty());
}

// Once the capture is released by hand, a press over empty space captures nothing, and the drag
// and release that follow reach no control. The knob's release never arrives either.
TEST(IGraphicsInput, ClickOnNothing) {
  InputScene sc;
  sc.gui()->OnMouseDown(210, 210, &sc.left);
  sc.gui()->ReleaseMouseCapture();
  sc.gui()->OnMouseDown(500, 500, &sc.left);
  EXPECT_EQ(sc.gui()->GetMouseCapture(), -1);
  sc.gui()->OnMouseDrag(501, 501, &sc.left);
  sc.gui()->OnMouseUp(500, 500, &sc.left);
  EXPECT_EQ(sc.log(), (Log{"knob down"}));
}

// With no capture, a release goes to whatever control is hit. For a bound control the plug-in then
// hears an "end" with no matching "begin".
TEST(IGraphicsInput, ButtonUpWithoutCaptureGoesToTheHitControl) {
  InputScene sc;
  sc.gui()->OnMouseUp(210, 210, &sc.left);
  EXPECT_EQ(sc.log(), (Log{"knob up"}));
  EXPECT_EQ(sc.s.plug.mEvents, (Log{"end 0"}));
}

// A plain double click reaches the control as "dblclick" and returns false. Under
// SetMouseDblAsSingleClick it acts as a press instead: it returns true and captures the control.
// Over empty space it returns false and logs nothing. In every case the earlier capture is
// dropped.
TEST(IGraphicsInput, DoubleClickTable) {
  struct Case {
    const char* name;
    bool asSingle;
    int x, y;
    bool result;
    Log log;
    int capture;
  };
  const std::vector<Case> cases = {
      {"plain control", false, 50, 50, false, {"high dblclick"}, -1},
      {"double click as single click", true, 50, 50, true, {"high down"}, 2},
      {"nothing hit", true, 500, 500, false, {}, -1},
  };
  for (const Case& c : cases) {
    InputScene sc;
    sc.high->SetMouseDblAsSingleClick(c.asSingle);
    // This press captures the knob (3), so each case can show what the double click does to an
    // existing capture. Clearing the log keeps only the double click's own events.
    sc.gui()->OnMouseDown(210, 210, &sc.left);  // a capture the double click releases
    sc.log().clear();
    EXPECT_EQ(sc.gui()->OnMouseDblClick(c.x, c.y, &sc.left), c.result) << c.name;
    EXPECT_EQ(sc.log(), c.log) << c.name;
    EXPECT_EQ(sc.gui()->GetMouseCapture(), c.capture) << c.name;
  }
}

// The first press begins the gesture and the release ends it. The double click, treated as a
// press, returns true but sends no second "begin", so the final release adds a second "end" that
// has no partner.
TEST(IGraphicsInput, DoubleClickAsSingleSendsNoSecondGestureBegin) {
  InputScene sc;
  sc.knob->SetMouseDblAsSingleClick(true);
  sc.gui()->OnMouseDown(210, 210, &sc.left);
  sc.gui()->OnMouseUp(210, 210, &sc.left);
  EXPECT_TRUE(sc.gui()->OnMouseDblClick(210, 210, &sc.left));
  sc.gui()->OnMouseUp(210, 210, &sc.left);
  EXPECT_EQ(sc.s.plug.mEvents, (Log{"begin 0", "end 0", "end 0"}));
}

// The wheel at (50, 50) reaches "high" and the wheel over empty space reaches nothing. After the
// knob is captured, the wheel goes to the knob even though the mouse sits over "high".
TEST(IGraphicsInput, WheelGoesToTheCapturedElseTheHitControl) {
  InputScene sc;
  sc.gui()->OnMouseWheel(50, 50, &sc.left, 1);
  sc.gui()->OnMouseWheel(500, 500, &sc.left, 2);
  sc.gui()->OnMouseDown(210, 210, &sc.left);
  sc.gui()->OnMouseWheel(50, 50, &sc.left, -1);
  EXPECT_EQ(sc.log(), (Log{"high wheel 1", "knob down", "knob wheel -1"}));
}

// Until HandleMouseOver(true), OnMouseOver returns false and logs nothing. After that, each move
// over a control logs "over", even a repeat over the same control. Moving from "high" to "low"
// logs "low over" before "high out", and a move over empty space keeps the last hovered index (1).
TEST(IGraphicsInput, HoverNeedsTheFlagAndMovesBetweenControls) {
  InputScene sc;
  IMouseMod none;
  EXPECT_FALSE(sc.gui()->OnMouseOver(50, 50, &none));
  EXPECT_TRUE(sc.log().empty());

  sc.gui()->HandleMouseOver(true);
  EXPECT_TRUE(sc.gui()->OnMouseOver(50, 50, &none));
  EXPECT_TRUE(sc.gui()->OnMouseOver(51, 51, &none));
  EXPECT_TRUE(sc.gui()->OnMouseOver(25, 25, &none));
  EXPECT_EQ(sc.gui()->GetMouseOver(), 1);
  EXPECT_TRUE(sc.gui()->OnMouseOver(500, 500, &none));  // nothing there: nothing changes
  EXPECT_EQ(sc.gui()->GetMouseOver(), 1);
  EXPECT_EQ(sc.log(), (Log{"high over", "high over", "low over", "high out"}));

  sc.log().clear();
  // OnMouseOut clears the hovered index and logs one entry per control, four in this scene.
  sc.gui()->OnMouseOut();
  EXPECT_EQ(sc.gui()->GetMouseOver(), -1);
  EXPECT_EQ(sc.log().size(), 4u) << "every control hears the mouse leave";
}

// The receiver, in order: the captured control wherever the mouse is, then the control under the
// mouse. Over the background or over nothing, only a key catcher receives the key, and without a
// catcher OnKeyDown returns false. A captured background also passes the key to the catcher.
TEST(IGraphicsInput, KeyReceiverTable) {
  struct Case {
    const char* name;
    int captureAt;  // press here first (x == y), -1 for no capture
    int x, y;
    bool keyCatcher;
    bool result;
    Log log;
  };
  const std::vector<Case> cases = {
      {"control under the mouse", -1, 50, 50, false, true, {"high key 15"}},
      {"captured control, wherever the mouse is", 210, 50, 50, false, true, {"knob key 15"}},
      {"over the background, with a catcher", -1, 300, 10, true, true, {"catcher key 15"}},
      {"over the background, no catcher", -1, 300, 10, false, false, {}},
      {"background captured", 300, 50, 50, true, true, {"catcher key 15"}},
      {"over nothing, no catcher", -1, 500, 500, false, false, {}},
  };
  for (const Case& c : cases) {
    InputScene sc;
    if (c.keyCatcher)
      sc.gui()->AttachKeyCatcher(new RecordingControl(&sc.s.plug, IRECT(), -1, &sc.log(), "catcher"));
    // A captureAt of 300 presses at (300, 10): a y of 300 would fall on the background's bottom
    // edge and hit nothing.
    if (c.captureAt >= 0) sc.gui()->OnMouseDown(c.captureAt, c.captureAt == 300 ? 10 : c.captureAt, &sc.left);
    // Cleared so that the capturing press's "down" is not compared with the key's log.
    sc.log().clear();
    EXPECT_EQ(sc.gui()->OnKeyDown(c.x, c.y, KEY_ALPHA_A), c.result) << c.name;
    EXPECT_EQ(sc.log(), c.log) << c.name;
  }
}

// A control that declines keys makes OnKeyDown return false when no catcher is attached, so the
// key can be handled elsewhere.
TEST(IGraphicsInput, UnhandledKeyIsPassedOn) {
  InputScene sc;
  sc.high->mTakesKeys = false;
  EXPECT_FALSE(sc.gui()->OnKeyDown(50, 50, KEY_SPACE));
}

// The lookup returns the parameter of the hit control, or -1 for the unbound background and for
// empty space. The last-clicked value follows the most recent lookup: the miss at (500, 500)
// leaves -1, the next hit sets 0, and reading it resets it to -1.
TEST(IGraphicsInput, AutomationHitTest) {
  InputScene sc;
  EXPECT_EQ(sc.gui()->GetParamIdxForPTAutomation(210, 210), 0);
  EXPECT_EQ(sc.gui()->GetParamIdxForPTAutomation(300, 10), -1) << "the background";
  EXPECT_EQ(sc.gui()->GetParamIdxForPTAutomation(210, 210), 0);
  EXPECT_EQ(sc.gui()->GetParamIdxForPTAutomation(500, 500), -1) << "empty space";
  EXPECT_EQ(sc.gui()->GetLastClickedParamForPTAutomation(), -1);
  sc.gui()->GetParamIdxForPTAutomation(210, 210);
  EXPECT_EQ(sc.gui()->GetLastClickedParamForPTAutomation(), 0);
  EXPECT_EQ(sc.gui()->GetLastClickedParamForPTAutomation(), -1) << "reading resets it";
}

// The press captures the knob; opening a popup menu drops that capture.
TEST(IGraphicsInput, MenuReleasesTheCapture) {
  InputScene sc;
  sc.gui()->OnMouseDown(210, 210, &sc.left);
  IPopupMenu menu;
  IRECT where;
  sc.gui()->CreateIPopupMenu(&menu, &where);
  EXPECT_EQ(sc.gui()->GetMouseCapture(), -1);
}

}  // namespace
