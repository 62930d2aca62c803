/*
 * Tests the settings panel, its gear button and the two view switches. It first checks the pure
 * geometry helpers: the gear outline, the close box and the window size for each pair of show
 * flags. A fixture at 200 % then stacks a switch under the panel and attaches everything, so each
 * pixel coordinate is twice the design unit. The tests follow clicks through the interface, check
 * that the close box only works once a draw has placed it, check the window width and its limit
 * after each view toggle, and probe drawn pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Panels.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

TEST(PanelGeometry, GearOfFortyUnits) {
  // A 40-unit square puts the centre at (120, 70) with an outer radius of half the side, 20.
  const qlm::GearShape gear = qlm::GearShapeFor(IRECT(100, 50, 140, 90));
  EXPECT_DOUBLE_EQ(gear.centreX, 120.0);
  EXPECT_DOUBLE_EQ(gear.centreY, 70.0);
  EXPECT_DOUBLE_EQ(gear.outerRadius, 20.0);
  EXPECT_NEAR(gear.innerRadius, 14.81, 0.005);
  EXPECT_NEAR(gear.holeRadius, 10.81, 0.005);
  // A start point and two points for each of the fourteen flanks.
  ASSERT_EQ(gear.outline.size(), 29u);
  // The first outline point lies on the outer circle: the centre plus 20 times the given
  // unit-vector components.
  EXPECT_NEAR(gear.outline[0].x, 120.0 + 0.9937122098932426 * 20.0, 1e-9);
  EXPECT_NEAR(gear.outline[0].y, 70.0 + 0.11196447610330786 * 20.0, 1e-9);
  // Every point lies on the outer or the inner circle.
  for (const qlm::PanelPoint& p : gear.outline) {
    // The distance from the centre must match either the outer radius or the inner radius.
    const double r = std::hypot(p.x - 120.0, p.y - 70.0);
    EXPECT_TRUE(std::fabs(r - 20.0) < 1e-9 || std::fabs(r - gear.innerRadius) < 1e-9) << r;
  }
}

TEST(PanelGeometry, CloseBoxIsHalfOpenAndEmptyBeforeDrawing) {
  // The box is 15 units square and sits 10 units in from the right and top edges: L = 400 - 25 =
  // 375, T = 100 + 10 = 110, R = 390, B = 125.
  const IRECT box = qlm::PanelCloseBox(IRECT(100, 100, 400, 300));
  EXPECT_EQ(box.L, 375);
  EXPECT_EQ(box.T, 110);
  EXPECT_EQ(box.R, 390);
  EXPECT_EQ(box.B, 125);
  // The left and top edges count as inside; the right edge (x 390) and the bottom edge (y 125) do
  // not.
  EXPECT_TRUE(qlm::CloseBoxContains(box, 375, 110));
  EXPECT_FALSE(qlm::CloseBoxContains(box, 390, 110));
  EXPECT_FALSE(qlm::CloseBoxContains(box, 380, 125));
  // An empty rectangle contains nothing, and so does one of zero width that has height.
  EXPECT_FALSE(qlm::CloseBoxContains(IRECT(), 0, 0));
  EXPECT_FALSE(qlm::CloseBoxContains(IRECT(0, 0, 0, 20), 0, 5));
}

TEST(PanelGeometry, WindowSizeForTheShowFlags) {
  struct Case {
    bool distribution, histogram;
    double width, maxWidth;
  } cases[] = {{true, true, 1050, 10500}, {false, true, 940, 9400}, {true, false, 440, 440}, {false, false, 330, 330}};
  for (const Case& c : cases) {
    const qlm::ViewWindowSize size = qlm::ViewWindowSizeFor(c.distribution, c.histogram);
    EXPECT_DOUBLE_EQ(size.width, c.width);
    EXPECT_DOUBLE_EQ(size.maxWidth, c.maxWidth);
  }
}

// Fill colour that the pixel probe inside the panel is compared against.
const IColor kPanelFill(255, 50, 50, 90);

class Panels : public ::testing::Test {
 protected:
  // At 200 %, pixel (2x, 2y) is design point (x, y).
  Panels() : ui(200.0) {
    const IColor on(255, 0, 200, 0), off(255, 90, 90, 90), thumbOn(255, 255, 255, 255), thumbOff(255, 200, 200, 200);
    // Attached before the panel, whose rectangle (100..400 by 100..300) covers this switch's whole
    // area.
    beneath = ui.Add(new MaterialDesignSwitch(ui.plug.get(), ui.base, IRECT(120, 120, 160, 140),
                                              qlm::kRelativeScale, on, off, thumbOn, thumbOff));
    panel = ui.Add(new SettingsBackground(ui.plug.get(), ui.base, IRECT(100, 100, 400, 300), kPanelFill,
                                          qlm::kSettings, 10.0));
    // The gear spans design 0..40, so pixel (40, 40) is its centre at design (20, 20).
    gearButton = ui.Add(new SettingsSwitch(ui.plug.get(), ui.base, IRECT(0, 0, 40, 40), qlm::kSettings,
                                           IColor(255, 255, 255, 255)));
    // Both view switches share the two flags by pointer, so either one can rewrite both.
    distribution = ui.Add(new ViewSwitch(ui.plug.get(), ui.base, IRECT(500, 100, 540, 120), qlm::kShowDistribution,
                                         &showDistribution, &showHistogram, on, off, thumbOn, thumbOff));
    histogram = ui.Add(new ViewSwitch(ui.plug.get(), ui.base, IRECT(500, 130, 540, 150), qlm::kShowHistogram,
                                      &showDistribution, &showHistogram, on, off, thumbOn, thumbOff));
    ui.Attach();
  }
  ~Panels() override { KeepPictureOnFailure(ui); }

  // Declared before ui, so the flags outlive the switches that point at them.
  bool showDistribution = true;
  bool showHistogram = true;
  ObjectsInterface ui;
  MaterialDesignSwitch* beneath = nullptr;
  SettingsBackground* panel = nullptr;
  SettingsSwitch* gearButton = nullptr;
  ViewSwitch* distribution = nullptr;
  ViewSwitch* histogram = nullptr;
};

TEST_F(Panels, ToggleButtonOpensAndDoubleClickLeavesItAsItWas) {
  IMouseMod left(true);
  ui.graphics->OnMouseDown(40, 40, &left);  // the gear, pixels at 200 %
  ui.graphics->OnMouseUp(40, 40, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kSettings)->Value(), 1.0);
  EXPECT_DOUBLE_EQ(panel->GetValue(), 1.0);
  const int changes = ui.ChangesOf(qlm::kSettings);
  // The count is at least two for one click.
  EXPECT_GE(changes, 2);  // the routing, then the final hand-over

  ui.graphics->OnMouseDblClick(40, 40, &left);  // taken as one more click
  ui.graphics->OnMouseUp(40, 40, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kSettings)->Value(), 0.0);
}

TEST_F(Panels, CloseBoxClosesAnOpenPanelOnly) {
  IMouseMod left(true);
  ui.SetParam(qlm::kSettings, 1.0);
  // Design (380, 115) lies inside the close box 375..390 by 110..125. Doubled, that is pixel (760,
  // 230).
  const int closeX = (400 - 20) * 2, closeY = (100 + 15) * 2;  // design (380, 115)
  ui.graphics->OnMouseDown(closeX, closeY, &left);  // before the first draw there is no box
  ui.graphics->OnMouseUp(closeX, closeY, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kSettings)->Value(), 1.0);

  // The close box exists only after the panel has drawn once.
  ui.DrawAll();
  ui.graphics->OnMouseDown(closeX, closeY, &left);
  ui.graphics->OnMouseUp(closeX, closeY, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kSettings)->Value(), 0.0);
  EXPECT_DOUBLE_EQ(gearButton->GetValue(), 0.0);

  // Cleared so that only changes caused by the next click are counted.
  ui.plug->mParamChanges.clear();
  ui.graphics->OnMouseDown(closeX, closeY, &left);  // already closed
  EXPECT_EQ(ui.ChangesOf(qlm::kSettings), 0);
}

TEST_F(Panels, ClickElsewhereOnThePanelReachesNothingBeneath) {
  IMouseMod left(true);
  ui.SetParam(qlm::kSettings, 1.0);
  ui.DrawAll();
  // Design (130, 130) lies over both the open panel and the switch beneath it.
  ui.graphics->OnMouseDown(130 * 2, 130 * 2, &left);  // over the switch beneath
  ui.graphics->OnMouseUp(130 * 2, 130 * 2, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kSettings)->Value(), 1.0);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kRelativeScale)->Value(), 0.0);
  EXPECT_TRUE(ui.plug->mParamChanges.empty());
}

TEST_F(Panels, ViewSwitchesSetFlagsWindowAndLimits) {
  // Starts from a large window so that the shrink after the toggle can be seen.
  ui.resize->SetWindowSize(1200.0, 900.0);
  histogram->OnMouseDown(0, 0, nullptr);  // histogram off
  EXPECT_TRUE(showDistribution);
  EXPECT_FALSE(showHistogram);
  // With distribution on and histogram off the width is 440, matching ViewWindowSizeFor(true,
  // false). The height is 600.
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 440.0);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowHeight(), 600.0);
  ui.resize->SetWindowSize(2000.0, 600.0);  // cannot be widened
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 440.0);

  histogram->OnMouseDown(0, 0, nullptr);  // back on
  EXPECT_TRUE(showHistogram);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 1050.0);
  // The limit is now 10500, so a wider request is clamped to it.
  ui.resize->SetWindowSize(20000.0, 600.0);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 10500.0);

  // Either switch derives both flags from the parameters.
  ui.plug->GetParam(qlm::kShowHistogram)->Set(0.0);
  // kShowHistogram is already 0, so switching the distribution off clears both flags and the width
  // becomes 330.
  distribution->OnMouseDown(0, 0, nullptr);  // distribution off
  EXPECT_FALSE(showDistribution);
  EXPECT_FALSE(showHistogram);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 330.0);
  // Each of the three toggles asked for a new layout.
  EXPECT_GE(ui.plug->mLayoutCalls, 3);
}

TEST_F(Panels, DrawnShapesAtProbePoints) {
  ui.SetParam(qlm::kSettings, 1.0);
  ui.DrawAll();
  // The interface background set in ObjectsInterface.
  const unsigned background = Rgb(IColor(255, 20, 20, 20));
  // Gear: solid between the hole and the inner radius, empty in the hole.
  EXPECT_EQ(ui.Pixel(2 * 20 + 12 * 2, 2 * 20), 0xFFFFFFu);
  EXPECT_EQ(ui.Pixel(2 * 20, 2 * 20), background);
  // Panel fill, and the white cross through the close box's centre.
  EXPECT_EQ(ui.Pixel(2 * 250, 2 * 200), Rgb(kPanelFill));
  // Design (382, 117) is next to the close box centre (382.5, 117.5), where the cross strokes
  // meet.
  EXPECT_EQ(ui.Pixel(2 * 382, 2 * 117), 0xFFFFFFu);
  // A view switch that is on: thumb at the right end.
  EXPECT_EQ(ui.Pixel(2 * 532, 2 * 110), 0xFFFFFFu);
}

}  // namespace
