// The bitmap-drawn stock controls: frame choice, switching, radio buttons,
// the fader, the knobs and the overlay.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/WDL/IPlug/stock/StockFixture.h"

namespace {
// The first constructor flag marks the left button.
IMouseMod Left() { return IMouseMod(true); }
// The second constructor flag marks the right button.
IMouseMod Right() { return IMouseMod(false, true); }
}  // namespace

// The frame is 1 plus value times (frames - 1), rounded, then kept within 1 to n. With 5 frames,
// 0.124×4=0.496 gives frame 1 and 0.125×4=0.5 gives frame 2. Values of 1.2 and -0.3 clamp to the
// ends, strips with 1 or 0 frames give 1, and NaN gives 1.
TEST(FrameForValue, RoundsToTheNearestFrameWithinTheStrip) {
  struct Case {
    double value;
    int nFrames;
    int frame;
  };
  const Case cases[] = {
      {0.0, 5, 1}, {0.5, 5, 3}, {1.0, 5, 5}, {1.2, 5, 5}, {-0.3, 5, 1}, {0.124, 5, 1}, {0.125, 5, 2},
      {0.7, 1, 1}, {0.7, 0, 1}, {0.49, 2, 1}, {0.5, 2, 2}, {std::numeric_limits<double>::quiet_NaN(), 5, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameForValue(c.value, c.nFrames), c.frame) << c.value << " of " << c.nFrames;
}

using StockBitmaps = StockFixture;

TEST_F(StockBitmaps, BitmapControlDrawsTheFrameOfItsValue) {
  // The control's rectangle is one 6 by 4 frame placed at (10, 20).
  auto* control = Attach(new IBitmapControl(&plug, 10, 20, MakeStrip(6, 4, 5)));
  EXPECT_EQ(*control->GetRECT(), IRECT(10, 20, 16, 24));
  for (const auto& [value, frame] : {std::pair<double, int>{0.0, 1}, {0.5, 3}, {1.0, 5}}) {
    control->SetValue(value);
    EXPECT_TRUE(control->Draw(gui));
    EXPECT_EQ(Pixel(12, 22), FrameColor(frame)) << value;
  }
  // Column 16 is the exclusive right edge, so drawing never reaches it.
  EXPECT_EQ(Pixel(16, 22), kBackground);
}

TEST_F(StockBitmaps, SwitchStepsThroughItsFramesAndWraps) {
  // A 3-frame switch steps by 1/(3-1)=0.5 and wraps from 1.0 back to 0.
  auto* three = Attach(new ISwitchControl(&plug, 0, 0, GraphicsTestPlug::kDouble, MakeStrip(4, 4, 3)));
  // A one-frame switch toggles between 0 and 1.
  auto* one = Attach(new ISwitchControl(&plug, 10, 0, MakeStrip(4, 4, 1)));
  IMouseMod mod = Left();
  std::vector<double> seen, seenOne;
  for (int click = 0; click < 3; ++click) {
    three->OnMouseDown(1, 1, &mod);
    seen.push_back(three->GetValue());
    one->OnMouseDblClick(11, 1, &mod);  // a double click steps as a click does
    seenOne.push_back(one->GetValue());
  }
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 0.0}));
  EXPECT_EQ(seenOne, (std::vector<double>{1.0, 0.0, 1.0}));
  // Each step reached the parameter.
  ASSERT_FALSE(plug.mInformed.empty());
  // The last value sent to the plug-in is the wrapped 0.0 for the double parameter.
  EXPECT_EQ(plug.mInformed.back(), (std::pair<int, double>{GraphicsTestPlug::kDouble, 0.0}));
}

TEST_F(StockBitmaps, ContactReturnsToZeroAndInvisibleSwitchToggles) {
  auto* contact = Attach(new IContactControl(&plug, 0, 0, MakeStrip(4, 4, 2)));
  IMouseMod mod = Left();
  // A contact is 1 only while the button is held, and returns to 0 on release.
  contact->OnMouseDown(1, 1, &mod);
  EXPECT_DOUBLE_EQ(contact->GetValue(), 1.0);
  contact->OnMouseUp(1, 1, &mod);
  EXPECT_DOUBLE_EQ(contact->GetValue(), 0.0);

  auto* invisible = Attach(new IInvisibleSwitchControl(&plug, IRECT(20, 20, 40, 40), GraphicsTestPlug::kBool));
  EXPECT_EQ(invisible->GetBlend()->mMethod, IChannelBlend::kBlendClobber);
  // Each press toggles the invisible switch and writes the new value to its bool parameter.
  invisible->OnMouseDown(25, 25, &mod);
  EXPECT_DOUBLE_EQ(invisible->GetValue(), 1.0);
  EXPECT_TRUE(plug.GetParam(GraphicsTestPlug::kBool)->Bool());
  invisible->OnMouseDown(25, 25, &mod);
  EXPECT_DOUBLE_EQ(invisible->GetValue(), 0.0);
  // Drawing succeeds but paints nothing, so the probe pixel keeps the background.
  EXPECT_TRUE(invisible->Draw(gui));
  EXPECT_EQ(Pixel(25, 25), kBackground);
}

TEST_F(StockBitmaps, PopUpSwitchPromptsForItsParameter) {
  auto* popup = Attach(new ISwitchPopUpControl(&plug, 0, 0, GraphicsTestPlug::kEnum, MakeStrip(4, 4, 3)));
  // The surface answers the next menu with item 2. The test expects one menu to be shown, the
  // parameter to become 2 and the control to be marked dirty.
  gui->QueueMenuAnswer(2);
  IMouseMod mod = Left();
  popup->OnMouseDown(1, 1, &mod);
  EXPECT_EQ(gui->ShownMenus().size(), 1u);
  EXPECT_EQ(plug.GetParam(GraphicsTestPlug::kEnum)->Int(), 2);
  EXPECT_TRUE(popup->IsDirty());
}

TEST_F(StockBitmaps, SwitchFramesPicksThePartClicked) {
  IMouseMod mod = Left();
  // Four stacked 10 by 8 frames: parts of 2 pixels down, or 2 pixels across.
  auto* down = Attach(new ISwitchFramesControl(&plug, 0, 0, -1, MakeStrip(10, 8, 4)));
  auto* across = Attach(new ISwitchFramesControl(&plug, 50, 0, -1, MakeStrip(10, 8, 4), true));
  EXPECT_FALSE(down->IsPromptDisabled());
  // Parts are 2 pixels each, so y=7 is part 7/2=3, and its value is 3/(4-1)=1.0.
  down->OnMouseDown(5, 7, &mod);  // fourth part of four
  EXPECT_DOUBLE_EQ(down->GetValue(), 1.0);
  // y=3 is part 1, so the value is 1/3.
  down->OnMouseDown(5, 3, &mod);
  EXPECT_NEAR(down->GetValue(), 1.0 / 3.0, 1e-12);
  down->OnMouseDown(5, 40, &mod);  // no part: the value stays
  EXPECT_NEAR(down->GetValue(), 1.0 / 3.0, 1e-12);
  // x=54 is 4 pixels into the control, which is part 2, so the value is 2/3.
  across->OnMouseDown(54, 7, &mod);
  EXPECT_NEAR(across->GetValue(), 2.0 / 3.0, 1e-12);

  // With one frame there are no steps, so a click gives 0 whatever value was set before.
  auto* single = Attach(new ISwitchFramesControl(&plug, 100, 0, -1, MakeStrip(10, 8, 1)));
  single->SetValue(0.7);
  single->OnMouseDown(101, 1, &mod);
  EXPECT_DOUBLE_EQ(single->GetValue(), 0.0);
}

// ---- Radio buttons ----------------------------------------------------------------------

struct RadioCase {
  // Name, direction code, resize scale, and the rectangle expected for each of the three buttons.
  const char* name;
  int direction;
  double scale;
  std::vector<IRECT> buttons;
};
void PrintTo(const RadioCase& c, std::ostream* os) { *os << c.name; }

class RadioLayout : public StockFixture, public ::testing::WithParamInterface<RadioCase> {};

// Three 10 by 6 buttons in (100, 50, 140, 110): vertical gap (60 - 18) / 2 =
// 21, horizontal gap (40 - 30) / 2 = 5; at scale 2 the rectangle doubles and
// the buttons follow the rescaled bitmap's frames (here unchanged).
TEST_P(RadioLayout, ButtonsFillTheRectangleFromTheirFirstEdge) {
  // Direction 0 fills from the top, 1 from the right and 2 from the bottom; button 0 always sits
  // at the starting edge. At scale 2 the area is 80 by 120, so the gaps are (80-30)/2=25 and
  // (120-18)/2=51.
  const RadioCase& c = GetParam();
  auto* radio = Attach(new IRadioButtonsControl(&plug, IRECT(100, 50, 140, 110), -1, 3, MakeStrip(10, 6, 2),
                                                c.direction));
  radio->AfterGUIResize(c.scale);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*radio->GetButtonRECT(i), c.buttons[static_cast<size_t>(i)]) << "button " << i;
  // An index past the last button returns null.
  EXPECT_EQ(radio->GetButtonRECT(3), nullptr);
}

// Each test is named from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Directions, RadioLayout,
    ::testing::Values(
        RadioCase{"TopToBottom", 0, 1.0, {IRECT(100, 50, 110, 56), IRECT(100, 77, 110, 83), IRECT(100, 104, 110, 110)}},
        RadioCase{"RightToLeft", 1, 1.0, {IRECT(130, 50, 140, 56), IRECT(115, 50, 125, 56), IRECT(100, 50, 110, 56)}},
        RadioCase{"BottomToTop", 2, 1.0, {IRECT(100, 104, 110, 110), IRECT(100, 77, 110, 83), IRECT(100, 50, 110, 56)}},
        RadioCase{"RightToLeftAtTwice", 1, 2.0,
                  {IRECT(270, 100, 280, 106), IRECT(235, 100, 245, 106), IRECT(200, 100, 210, 106)}},
        RadioCase{"BottomToTopAtTwice", 2, 2.0,
                  {IRECT(200, 214, 210, 220), IRECT(200, 157, 210, 163), IRECT(200, 100, 210, 106)}}),
    [](const ::testing::TestParamInfo<RadioCase>& info) { return info.param.name; });

TEST_F(StockBitmaps, RadioButtonsClickDrawAndPrompt) {
  IMouseMod left = Left(), right = Right();
  // This is one 10-wide column of three 6-tall buttons in 60 rows: the gap is 21, so the tops are
  // 0, 27 and 54.
  auto* radio = Attach(new IRadioButtonsControl(&plug, IRECT(0, 0, 10, 60), GraphicsTestPlug::kEnum, 3,
                                                MakeStrip(10, 6, 2)));
  // y=28 falls in the middle button (rows 27 to 32), giving 1/2. The enum parameter becomes 1.
  radio->OnMouseDown(5, 28, &left);  // the middle button
  EXPECT_DOUBLE_EQ(radio->GetValue(), 0.5);
  EXPECT_EQ(plug.GetParam(GraphicsTestPlug::kEnum)->Int(), 1);
  radio->SetValue(1.0);
  // The selected third button draws frame 2, and the unselected ones draw frame 1.
  radio->Draw(gui);
  EXPECT_EQ(Pixel(5, 2), FrameColor(1));
  EXPECT_EQ(Pixel(5, 29), FrameColor(1));
  EXPECT_EQ(Pixel(5, 56), FrameColor(2));
  // Row 40 lies between the second button's end at 33 and the third's start at 54.
  radio->OnMouseDown(5, 40, &left);  // between buttons: value kept, still pushed
  EXPECT_DOUBLE_EQ(radio->GetValue(), 1.0);

  radio->DisablePrompt(false);
  // Once the prompt is enabled, a right click opens a menu and leaves the value as it was.
  radio->OnMouseDown(5, 2, &right);
  EXPECT_EQ(gui->ShownMenus().size(), 1u);
  EXPECT_DOUBLE_EQ(radio->GetValue(), 1.0);

  // A single button fills the whole control and gives 0 when clicked.
  auto* single = Attach(new IRadioButtonsControl(&plug, IRECT(50, 0, 60, 6), -1, 1, MakeStrip(10, 6, 2)));
  EXPECT_EQ(*single->GetButtonRECT(0), IRECT(50, 0, 60, 6));
  single->OnMouseDown(52, 2, &left);
  EXPECT_DOUBLE_EQ(single->GetValue(), 0.0);
}

// ---- Fader --------------------------------------------------------------------------------

struct FaderCase {
  // Direction code, value, and the handle rectangle expected at that value.
  int direction;
  double value;
  IRECT handle;
};
void PrintTo(const FaderCase& c, std::ostream* os) { *os << "direction " << c.direction << " value " << c.value; }

class FaderHandle : public StockFixture, public ::testing::WithParamInterface<FaderCase> {};

// Track of 100 at (10, 20); the handle is 12 by 20, so it travels 80
// vertically or 88 horizontally.
TEST_P(FaderHandle, SitsAtItsValueAndSnapsBackToIt) {
  // Vertical: 0 puts the handle top at 20+80=100 and 1 puts it at 20, so 0.5 gives 60. Horizontal:
  // 0 puts the left at 10 and 1 puts it at 98, so 0.25 gives 10+22=32.
  const FaderCase& c = GetParam();
  auto* fader = Attach(new IFaderControl(&plug, 10, 20, 100, GraphicsTestPlug::kDouble, MakeStrip(12, 20, 1),
                                         c.direction));
  EXPECT_EQ(*fader->GetRECT(), c.direction == 0 ? IRECT(10, 20, 22, 120) : IRECT(10, 20, 110, 40));
  EXPECT_EQ(fader->GetHandleRECT(c.value), c.handle);
  // Clicking the handle's centre gives its value back.
  const IRECT& h = c.handle;
  IMouseMod mod = Left();
  // A click at the handle centre maps back to the same value, which checks the snap against the
  // layout.
  fader->OnMouseDown((h.L + h.R) / 2, (h.T + h.B) / 2, &mod);
  EXPECT_NEAR(fader->GetValue(), c.value, 1e-9);
  fader->Draw(gui);
  // The probe is one pixel inside the handle rectangle.
  EXPECT_EQ(Pixel(h.L + 1, h.T + 1), FrameColor(1));
}

INSTANTIATE_TEST_SUITE_P(Positions, FaderHandle,
                         ::testing::Values(FaderCase{0, 0.0, IRECT(10, 100, 22, 120)},
                                           FaderCase{0, 0.5, IRECT(10, 60, 22, 80)},
                                           FaderCase{0, 1.0, IRECT(10, 20, 22, 40)},
                                           FaderCase{1, 0.0, IRECT(10, 20, 22, 40)},
                                           FaderCase{1, 0.25, IRECT(32, 20, 44, 40)},
                                           FaderCase{1, 1.0, IRECT(98, 20, 110, 40)}));

TEST_F(StockBitmaps, FaderWheelHitAndRescale) {
  auto* fader = Attach(new IFaderControl(&plug, 10, 20, 100, -1, MakeStrip(12, 20, 1), IFaderControl::kVertical,
                                         true));
  fader->SetValue(0.5);
  IMouseMod plain, shift(false, false, true);
  // A plain wheel moves 0.01 per notch, so 3 notches add 0.03.
  fader->OnMouseWheel(0, 0, &plain, 3);
  EXPECT_NEAR(fader->GetValue(), 0.53, 1e-12);
  // With shift held, each notch moves 0.001, so -10 notches take away 0.01.
  fader->OnMouseWheel(0, 0, &shift, -10);
  EXPECT_NEAR(fader->GetValue(), 0.52, 1e-12);
  // A large move is clamped to 1.
  fader->OnMouseWheel(0, 0, &plain, 100);
  EXPECT_DOUBLE_EQ(fader->GetValue(), 1.0);

  // Only the handle takes the mouse: at 1.0 it covers rows 20 to 39.
  EXPECT_TRUE(fader->IsHit(15, 25));
  EXPECT_FALSE(fader->IsHit(15, 90));

  // Resizing scales the track from 100 to 150 and the headroom to 30, which is 1.5 times the
  // handle's 20.
  fader->AfterGUIResize(1.5);
  EXPECT_EQ(fader->GetLength(), 150);
  EXPECT_EQ(fader->GetHandleHeadroom(), 30);

  // A track no longer than its handle keeps the value rather than dividing by zero.
  auto* stuck = Attach(new IFaderControl(&plug, 0, 0, 20, -1, MakeStrip(12, 20, 1)));
  stuck->SetValue(0.25);
  stuck->SnapToMouse(5, 5);
  EXPECT_DOUBLE_EQ(stuck->GetValue(), 0.25);
}

// ---- Knobs and overlay ----------------------------------------------------------------------

TEST_F(StockBitmaps, KnobsDrawByValue) {
  // The control's rectangle is one 8 by 8 frame of the horizontal strip; 0.7 selects frame
  // 1+round(2.1)=3.
  auto* multi = Attach(new IKnobMultiControl(&plug, 0, 0, -1, MakeStrip(8, 8, 4, true)));
  EXPECT_EQ(*multi->GetRECT(), IRECT(0, 0, 8, 8));
  multi->SetValue(0.7);
  multi->Draw(gui);
  EXPECT_EQ(Pixel(4, 4), FrameColor(3));

  const IColor red(255, 255, 0, 0);
  // The centre is (120, 120). With a default outer radius of 20, the line ends at y=100.
  auto* line = Attach(new IKnobLineControl(&plug, IRECT(100, 100, 140, 140), -1, &red));
  EXPECT_EQ(line->GetBlend()->mMethod, IChannelBlend::kBlendClobber);
  line->SetValue(0.5);  // angle 0: straight up, to the default outer radius of 20
  line->Draw(gui);
  // Either column may carry the anti-aliased line, so the brighter red of the two is checked.
  EXPECT_GT(std::max(LICE_GETR(Pixel(119, 105)), LICE_GETR(Pixel(120, 105))), 100u);
  // Below the centre stays empty, and so does (120, 95), beyond the radius.
  EXPECT_EQ(Pixel(120, 135), kBackground);
  EXPECT_EQ(Pixel(120, 95), kBackground);
}

TEST_F(StockBitmaps, OverlayShowsOnlyWhenOnAndMovesItsMouseArea) {
  // While off, the mouse area is the given rectangle (0, 0, 10, 10), and nothing is drawn.
  auto* overlay = Attach(new IBitmapOverlayControl(&plug, 50, 50, -1, MakeStrip(20, 20, 2), IRECT(0, 0, 10, 10)));
  overlay->Draw(gui);
  EXPECT_EQ(*overlay->GetTargetRECT(), IRECT(0, 0, 10, 10));
  EXPECT_EQ(Pixel(55, 55), kBackground);

  IMouseMod mod = Left();
  overlay->OnMouseDown(5, 5, &mod);
  EXPECT_DOUBLE_EQ(overlay->GetValue(), 1.0);
  overlay->Draw(gui);
  // When on, the mouse area becomes the 20 by 20 bitmap rectangle at (50, 50).
  EXPECT_EQ(*overlay->GetTargetRECT(), IRECT(50, 50, 70, 70));
  EXPECT_EQ(Pixel(55, 55), FrameColor(2));

  // After scaling, the off-state area is 10×1.55=15.5, truncated to 15.
  overlay->AfterGUIResize(1.55);
  overlay->SetValue(0.0);
  overlay->Draw(gui);
  EXPECT_EQ(*overlay->GetTargetRECT(), IRECT(0, 0, 15, 15));
}
