// Control groups: members follow the top-left corner of the group, in the
// layout at 150 %, or directly without an interface-resize object.

#include <gtest/gtest.h>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

// Writes guiscale=1.5 before ResizeAtGUIOpen so the layout opens at 150 %. It then makes a group
// over design units 440,85 to 915,455 that holds graph.
class ControlGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<Interface>(documents.Path());
    WriteFile(ui->resize->GetSettingsPath(), "[gui]\nguiscale=1.5\n");
    ui->resize->ResizeAtGUIOpen();
    group = ui->graphics->CreateControlGroup(IRECT(440, 85, 915, 455));
    group->AddControl(ui->graph, false);
  }

  TempFolder documents;
  std::unique_ptr<Interface> ui;
  IControlGroup* group = nullptr;
};

// MoveGroupHorizontally sets the left edge. At 330 the group keeps its width of 475 (915 - 440)
// and ends at 805. graph's design rectangles follow, while its pixel rectangle is scaled: 330 *
// 1.5 = 495.
TEST_F(ControlGroupTest, MembersFollowTheCornerNotTheFarEdges) {
  group->MoveGroupHorizontally(330.0);
  EXPECT_EQ(group->GetGroupRECT(), DRECT(330.0, 85.0, 805.0, 455.0));
  EXPECT_EQ(*ui->graph->GetDrawRECT(), IRECT(330, 85, 805, 455));
  EXPECT_EQ(*ui->resize->GetLayoutContainerTargetRECT(0, ui->graph), DRECT(330.0, 85.0, 805.0, 455.0));
  EXPECT_EQ(ui->graph->GetRECT()->L, 495);
  EXPECT_EQ(ui->graph->GetTargetRECT()->L, 495);

  // Moving only the right edge widens the group to 925 without moving graph.
  group->MoveGroupRightEdge(925.0);
  EXPECT_DOUBLE_EQ(group->R(), 925.0);
  EXPECT_EQ(*ui->graph->GetDrawRECT(), IRECT(330, 85, 805, 455));

  group->MoveGroupHorizontally(440.0);  // only the displacement since the last move
  EXPECT_EQ(*ui->graph->GetDrawRECT(), IRECT(440, 85, 915, 455));
}

// Moving the top from 85 to 100 shifts graph down by 15. After the relayout its pixel rectangle is
// the design one times 1.5, truncated, so 915 * 1.5 = 1372.5 gives 1372.
TEST_F(ControlGroupTest, GroupMovesSurviveARelayout) {
  group->MoveGroupVertically(100.0);
  ui->resize->ResizeGraphics();
  EXPECT_EQ(*ui->graph->GetDrawRECT(), IRECT(440, 100, 915, 470));
  EXPECT_EQ(*ui->graph->GetRECT(), IRECT(660, 150, 1372, 705));
}

// sub holds switchControl and carries deeper, which holds readout. All three levels shift by the
// same (-10, 20), so sub goes from 0,480 to -10,500.
TEST_F(ControlGroupTest, SubgroupsMoveShowAndCount) {
  IControlGroup* sub = ui->graphics->CreateControlGroup(IRECT(0, 480, 60, 530));
  sub->AddControl(ui->switchControl);
  IControlGroup* deeper = ui->graphics->CreateControlGroup(IRECT(0, 0, 10, 10));
  deeper->AddControl(ui->readout);
  sub->AttachSubgroup(deeper);
  group->AttachSubgroup(sub);

  group->RelativelyMoveGroup(-10.0, 20.0);
  EXPECT_EQ(*ui->switchControl->GetDrawRECT(), IRECT(-10, 510, 20, 540));
  EXPECT_EQ(*ui->readout->GetDrawRECT(), IRECT(140, 105, 300, 170));
  EXPECT_EQ(sub->GetGroupRECT(), DRECT(-10.0, 500.0, 50.0, 550.0));
  group->MoveGroupRightEdge(1000.0);  // no displacement: nothing rides along
  EXPECT_EQ(sub->GetGroupRECT(), DRECT(-10.0, 500.0, 50.0, 550.0));

  // HideControls(false) hides only the group's own members. HideControls(true) reaches into
  // subgroups, as ShowControls(true) does, and the shown state holds after a relayout.
  group->HideControls(false);
  EXPECT_TRUE(ui->graph->IsHidden());
  EXPECT_FALSE(ui->switchControl->IsHidden());
  group->HideControls(true);
  EXPECT_TRUE(ui->readout->IsHidden());
  group->ShowControls(true);
  EXPECT_FALSE(ui->readout->IsHidden());
  EXPECT_FALSE(ui->graph->IsHidden());
  ui->resize->ResizeGraphics();  // hidden flags went through the layout
  EXPECT_FALSE(ui->readout->IsHidden());

  // The count and the index reach graph and switchControl but not readout in the nested deeper.
  // FindIndexOfPropertiesForControl looks only at the group's own members.
  EXPECT_EQ(group->GetNumberOfControlsIncludingSubgroups(), 2);
  EXPECT_EQ(group->GetControlIncludingSubgroups(1), ui->switchControl);
  EXPECT_EQ(group->GetControlIncludingSubgroups(2), nullptr);
  EXPECT_EQ(group->GetSubgroup(1), nullptr);
  EXPECT_EQ(group->FindIndexOfPropertiesForControl(ui->readout), -1);
  EXPECT_EQ(group->FindIndexOfPropertiesForControl(ui->graph), 0);
}

TEST_F(ControlGroupTest, HiddenGroupStaysHiddenThroughRelayouts) {
  group->HideControls(false);
  ui->resize->ResizeGraphics();
  EXPECT_TRUE(ui->graph->IsHidden());
}

// Without an interface-resize object the group writes the rectangles itself.
class PlainPlug : public InterfaceTestPlug {};

// MoveGroup(15.7, 20.2) moves the corner there. The displacement of 5.7 and 0.2 is truncated to 5
// and 0, and the group shifts the pixel, target and draw rectangles alike.
TEST(ControlGroupWithoutResize, ShiftsPixelRectanglesByTruncatedDisplacement) {
  PlainPlug plug;
  FillControl control(&plug, nullptr, IRECT(10, 20, 30, 40), kRed);
  IControlGroup group(&plug, DRECT(10.0, 20.0, 30.0, 40.0));
  group.AddControl(&control);
  group.MoveGroup(15.7, 20.2);
  EXPECT_EQ(*control.GetRECT(), IRECT(15, 20, 35, 40));
  EXPECT_EQ(*control.GetTargetRECT(), IRECT(15, 20, 35, 40));
  EXPECT_EQ(*control.GetDrawRECT(), IRECT(15, 20, 35, 40));
}

}  // namespace
