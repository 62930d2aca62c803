// Layout operations at 150 %: which rectangles a move changes, the rounding
// of pixel and design-unit rectangles, moves relative to the window, and
// visibility kept through relayouts.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

// Each test starts from a fresh temporary documents folder and an interface built on it, then sets
// the scale to 1.5 before the view opens. Every expectation in this file therefore maps design
// units to pixels by a factor of 1.5.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<Interface>(documents.Path());
    // The settings path comes from the constructed interface, so the file can only be written
    // after construction. The scale in it takes effect at the following ResizeAtGUIOpen, as it
    // does when another instance writes the file.
    WriteFile(ui->resize->GetSettingsPath(), "[gui]\nguiscale=1.5\n");
    ui->resize->ResizeAtGUIOpen();
  }
  // Returns a copy of the draw rectangle held in view 0's layout, in design units. The control
  // must have a layout entry, because the returned pointer is dereferenced without a check.
  DRECT LayoutDraw(IControl* c) { return *ui->resize->GetLayoutContainerDrawRECT(0, c); }
  // Returns the same kind of copy for the target rectangle; the same precondition applies.
  DRECT LayoutTarget(IControl* c) { return *ui->resize->GetLayoutContainerTargetRECT(0, c); }

  TempFolder documents;
  std::unique_ptr<Interface> ui;
};

// Design units are rounded to whole numbers: 10.5→11, 20.5→21, 30.25→30, 40.75→41. Pixels are the
// unrounded units times 1.5, truncated: 15.75→15, 30.75→30, 45.375→45, 61.125→61. The background
// control's design rectangle of 1050 by 600 becomes 1575 by 900 pixels.
TEST_F(LayoutTest, RelayoutTruncatesPixelsAndRoundsDesignUnits) {
  ui->resize->SetLayoutContainerAt(0, ui->readout, DRECT(10.5, 20.5, 30.25, 40.75), DRECT(10.5, 20.5, 30.25, 40.75), 0);
  ui->resize->ResizeGraphics();
  EXPECT_EQ(*ui->readout->GetDrawRECT(), IRECT(11, 21, 30, 41));
  EXPECT_EQ(*ui->readout->GetRECT(), IRECT(15, 30, 45, 61));
  EXPECT_EQ(*ui->readout->GetTargetRECT(), IRECT(15, 30, 45, 61));
  EXPECT_EQ(*ui->graphics->GetControl(0)->GetDrawRECT(), IRECT(0, 0, 1050, 600));
  EXPECT_EQ(*ui->graphics->GetControl(0)->GetRECT(), IRECT(0, 0, 1575, 900));
}

// One row of the move table: the flag handed to MoveControl, and whether the draw and the target
// rectangles are expected to follow the move.
struct FlagCase {
  const char* label;
  int flag;
  bool drawMoves;
  bool targetMoves;
};
// Makes gtest print the label in failure messages instead of a byte dump of the struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class MoveFlags : public LayoutTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(MoveFlags, ChangeOnlyTheRectanglesTheyName) {
  // The readout at (150, 85, 310, 150) is (225, 127, 465, 225) in pixels.
  ui->resize->MoveControl(ui->readout, 200.0, 100.0, GetParam().flag);
  // The move sets the top-left corner to (200, 100) and keeps the width of 160 and the height of
  // 65.
  const DRECT movedLayout(200.0, 100.0, 360.0, 165.0), oldLayout(150.0, 85.0, 310.0, 150.0);
  const IRECT movedPixels(300, 150, 540, 248), oldPixels(225, 127, 465, 225);
  // The layout entry, the pixel rectangle and the design-unit draw rectangle all follow drawMoves
  // together.
  EXPECT_EQ(LayoutDraw(ui->readout), GetParam().drawMoves ? movedLayout : oldLayout);
  EXPECT_EQ(*ui->readout->GetRECT(), GetParam().drawMoves ? movedPixels : oldPixels);
  EXPECT_EQ(*ui->readout->GetDrawRECT(), GetParam().drawMoves ? IRECT(200, 100, 360, 165) : IRECT(150, 85, 310, 150));
  // The target rectangle is checked apart from the draw rectangle, so a flag that moves only one
  // of them is caught.
  EXPECT_EQ(LayoutTarget(ui->readout), GetParam().targetMoves ? movedLayout : oldLayout);
  EXPECT_EQ(*ui->readout->GetTargetRECT(), GetParam().targetMoves ? movedPixels : oldPixels);
}

// Flag 0 moves both rectangles, 1 moves only the draw rectangle and 2 only the target. Flag 7 is
// none of these, and the move then changes neither. The name generator turns each label into the
// test name, so labels must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Flags, MoveFlags,
                         ::testing::Values(FlagCase{"Both", 0, true, true}, FlagCase{"DrawOnly", 1, true, false},
                                           FlagCase{"TargetOnly", 2, false, true}, FlagCase{"Unknown", 7, false, false}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.label); });

TEST_F(LayoutTest, HorizontalMoveRoundsFromThePixelWidth) {
  // The pixel rectangle is set directly to 100 by 50, so the move below works from this pixel
  // width rather than from any layout entry.
  ui->readout->SetRECT(IRECT(0, 0, 100, 50));
  // The shift of 10.5 units is 15.75 pixels at 1.5. The width of 100 pixels is kept, so both edges
  // move by the same rounded amount.
  ui->resize->MoveControlHorizontally(ui->readout, 10.5, 1);
  EXPECT_EQ(ui->readout->GetRECT()->L, 16);  // round(15.75)
  EXPECT_EQ(ui->readout->GetRECT()->R, 116);  // round(115.75)
  EXPECT_EQ(ui->readout->GetRECT()->T, 0);
}

TEST_F(LayoutTest, EdgeMovesResizeAndKeepTheOtherEdges) {
  // Only the right edge changes; left 440, top 85 and bottom 455 stay.
  ui->resize->MoveControlRightEdge(ui->graph, 925.0);
  EXPECT_EQ(LayoutDraw(ui->graph), DRECT(440.0, 85.0, 925.0, 455.0));
  EXPECT_EQ(*ui->graph->GetDrawRECT(), IRECT(440, 85, 925, 455));
  EXPECT_EQ(ui->graph->GetRECT()->R, 1388);  // round(1387.5)
  // This bottom-edge move on top of the earlier right-edge move shows that edge moves accumulate
  // in the layout entry.
  ui->resize->MoveControlBottomEdge(Interface::kGraphIdx, 480.0);  // by list index, as the layout does
  EXPECT_EQ(LayoutDraw(ui->graph), DRECT(440.0, 85.0, 925.0, 480.0));
  // A relative move shifts all four edges by the same amount: 440-10=430, 85+5=90, 925-10=915,
  // 480+5=485.
  ui->resize->RelativelyMoveControl(ui->graph, -10.0, 5.0);
  EXPECT_EQ(LayoutDraw(ui->graph), DRECT(430.0, 90.0, 915.0, 485.0));
}

TEST_F(LayoutTest, MovesRelativeToTheWindowFollowTheDefaultRectangles) {
  // The callback runs during each relayout and places the readout and the switch by their list
  // indices.
  ui->plug->mOnLayout = [this](double, double) {
    ui->resize->ResizeControlVerticallyRelativeToWindowSize(Interface::kReadoutIdx);
    ui->resize->MoveControlRelativeToWindowSize(Interface::kSwitchIdx);
  };
  // The window is set to twice the design size of 1050 by 600, so window-relative placement works
  // with a factor of 2 on both axes.
  ui->resize->SetWindowSize(2100.0, 1200.0);
  ui->resize->ResizeGraphics();
  // Only the vertical extent of the readout follows the window: top 85→170 and bottom 150→300,
  // while left and right stay at 150 and 310.
  EXPECT_EQ(*ui->readout->GetDrawRECT(), IRECT(150, 170, 310, 300));
  // These pixels are the doubled units times 1.5: 170→255 and 300→450.
  EXPECT_EQ(*ui->readout->GetRECT(), IRECT(225, 255, 465, 450));
  EXPECT_EQ(LayoutTarget(ui->readout), DRECT(150.0, 170.0, 310.0, 300.0));
  // The switch keeps its 30 by 30 size while its position follows the window.
  EXPECT_EQ(*ui->switchControl->GetDrawRECT(), IRECT(0, 980, 30, 1010));  // left edge 0 stays 0

  // The moves live in the layout: a relayout without them keeps them.
  ui->plug->mOnLayout = nullptr;
  // The callback is cleared before this relayout, so the expectations below can only be met by
  // positions the layout stored.
  ui->resize->ResizeGraphics();
  EXPECT_EQ(*ui->readout->GetDrawRECT(), IRECT(150, 170, 310, 300));
  EXPECT_EQ(*ui->switchControl->GetDrawRECT(), IRECT(0, 980, 30, 1010));
}

TEST_F(LayoutTest, PlacementRelativeToAnotherControl) {
  // The ratios 0.5 across and 1.0 down place the switch inside the graph's draw rectangle.
  ui->resize->MoveControlRelativeToControlDrawRect(ui->switchControl, ui->graph, 0.5, 1.0);
  // The switch is 30 by 30 units; centred on the graph's width, on its bottom.
  EXPECT_EQ(*ui->switchControl->GetDrawRECT(), IRECT(663, 425, 693, 455));
}

TEST_F(LayoutTest, HiddenByIndexStaysHiddenThroughRelayouts) {
  // Hiding by list index is recorded in the layout, so a relayout does not make the readout
  // visible again.
  ui->resize->HideControl(Interface::kReadoutIdx);
  ui->resize->ResizeGraphics();
  EXPECT_TRUE(ui->readout->IsHidden());
  // Showing by index is recorded in the same way and holds through the next relayout.
  ui->resize->ShowControl(Interface::kReadoutIdx);
  ui->resize->ResizeGraphics();
  EXPECT_FALSE(ui->readout->IsHidden());
}

TEST_F(LayoutTest, CallsNamingNoControlAreIgnored) {
  // An index past the end of the list, a negative index and a null control are each expected to be
  // ignored without a crash.
  ui->resize->MoveControl(99, 10.0, 10.0);
  ui->resize->HideControl(-1);
  ui->resize->MoveControlRelativeToWindowSize(nullptr);
  // This control is built on the plug-in but has no layout entry. The test owns it and deletes it
  // at the end.
  IControl* stranger = new FillControl(ui->plug.get(), ui->base, IRECT(1, 2, 3, 4), kRed);
  ui->resize->MoveControl(stranger, 100.0, 100.0);  // no layout entry: stays
  EXPECT_EQ(*stranger->GetRECT(), IRECT(1, 2, 3, 4));
  delete stranger;
}

TEST_F(LayoutTest, UnknownViewIdSelectsTheFirstView) {
  // The new view with id 7 and a size of 800 by 500 becomes view mode 1, because it is the second
  // view after the default one.
  ui->resize->AddNewView(7, 800, 500);
  ui->resize->SelectViewMode(7);
  EXPECT_EQ(ui->resize->GetViewMode(), 1);
  // An id that no view has falls back to view 0 and its 1050-unit width, rather than keeping view
  // 1.
  ui->resize->SelectViewMode(42);
  EXPECT_EQ(ui->resize->GetViewMode(), 0);
  EXPECT_DOUBLE_EQ(ui->resize->GetWindowWidth(), 1050.0);
}

}  // namespace
