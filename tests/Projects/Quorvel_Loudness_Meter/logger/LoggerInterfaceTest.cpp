// The history graph, time labels and overview strip on the headless surface.
// Pixels are probed at a few points; mouse handlers are driven directly.

#include <gtest/gtest.h>

#include <vector>

#include "LoggerFixture.h"

namespace {

using namespace logger_test;

class LoggerInterface : public ::testing::Test {
 protected:
  LoggerUI ui;
  IMouseMod left{true};
};

// ---- graph drawing ----------------------------------------------------------

TEST_F(LoggerInterface, CurveColourFollowsTheSplitLevel) {
  // Short-term at -30 with Offset 0 and Zoom 60: the curve lies at y 270.
  ui.Set(kMomentary, 0.0);
  ui.Show(LoggerUI::Histories(5000));
  const struct {
    int split;
    IColor colour;
  } cases[] = {{-23, kBelow}, {0, kBelow}, {10, kBelow}, {-40, kAbove}, {-60, kAbove}};
  for (const auto& c : cases) {
    ui.Set(kSplit, c.split);
    ui.DrawAll();
    EXPECT_EQ(ui.Pixel(600, 270), Rgb(c.colour)) << "split " << c.split;
  }
}

TEST_F(LoggerInterface, HiddenShortTermLetsMomentaryFormTheCurve) {
  LoggerUI::Histories h(5000);
  h.momentary.assign(5000, -12.0f);  // y 159
  ui.Set(kShortTerm, 0.0);
  ui.Show(h);
  ui.DrawAll();
  // The gradient curve (-12 lies above the split at -23), not the momentary colour.
  EXPECT_EQ(ui.Pixel(600, 159), Rgb(kAbove));
  EXPECT_NE(ui.Pixel(600, 270), Rgb(kBelow));
}

TEST_F(LoggerInterface, TruePeakBandMarksColumnsFromTheTruncatedThreshold) {
  LoggerUI::Histories h(5000);
  for (int i = 4000; i < 4200; ++i) h.truePeak[size_t(i)] = -1.2f;  // below -1: not flagged
  for (int i = 4500; i < 4700; ++i) h.truePeak[size_t(i)] = -0.9f;  // flagged
  ui.Set(kThreshold, -1.5);  // a whole dB: -1
  ui.Show(h);
  ui.DrawAll();
  const int bandY = 88;  // the band is 6 units high from T = 85
  // The window shows slots 4000 to 5000.
  EXPECT_EQ(ui.Pixel(440 + int(0.1 * 475), bandY), Rgb(kBackground));  // -1.2 dBTP
  EXPECT_EQ(ui.Pixel(440 + int(0.6 * 475), bandY), Rgb(COLOR_RED));    // -0.9 dBTP
  EXPECT_EQ(ui.Pixel(440 + int(0.95 * 475), bandY), Rgb(kBackground));
}

TEST_F(LoggerInterface, TimeCodeCursorIsRedWhileStoppedAndAmberWhileRunning) {
  ui.TimeBase(false, true);
  ui.Set(kHistogramMode, 2);
  ui.plug->timeline.mStartPulse = false;
  ui.Show(LoggerUI::Histories(5000), -100);  // "now" a tenth of the window before R
  const int cursorX = 915 - 47;
  ui.plug->timeline.mRunning = false;
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(cursorX - 1, 400), Rgb(IColor(255, 200, 25, 25)));
  ui.plug->timeline.mRunning = true;
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(cursorX - 1, 400), Rgb(IColor(255, 246, 182, 64)));
  ui.graph->SetWarmUp(true);
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(cursorX - 1, 400), Rgb(IColor(255, 200, 25, 25)));
}

TEST_F(LoggerInterface, StartPulseCountsOnceAsRunningAndIsCleared) {
  ui.TimeBase(false, true);
  ui.plug->timeline.mStartPulse = true;
  ui.plug->timeline.mRunning = false;
  ui.Show(LoggerUI::Histories(5000), -100);
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(915 - 48, 400), Rgb(IColor(255, 246, 182, 64)));
  EXPECT_FALSE(ui.plug->timeline.mStartPulse.load());
}

TEST_F(LoggerInterface, ViewFromBeforeAResetKeepsTheLastColumns) {
  ui.Show(LoggerUI::Histories(5000));
  ui.DrawAll();
  const std::vector<float> before = ui.graph->ShortTermColumns();
  ui.plug->engine.ResetAllBuffers();  // the history shrinks to one slot; the view still names 4000..5000
  ui.DrawAll();
  EXPECT_EQ(ui.graph->ShortTermColumns(), before);
}

TEST_F(LoggerInterface, ReadOutBoxShrinksByTwentyPerHiddenCurve) {
  ui.Show(LoggerUI::Histories(5000));
  ui.graph->OnMouseOver(600, 200, &left);
  ASSERT_TRUE(ui.graph->Hover());
  const int boxX = 915 - 123, probeY = 145;  // inside the box, clear of text and grid
  ui.DrawAll();
  EXPECT_NE(ui.Pixel(boxX, probeY), Rgb(kBackground));
  ui.Set(kShortTerm, 0.0);
  ui.Set(kMomentary, 0.0);  // box bottom moves from T + 90 to T + 50
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(boxX, probeY), Rgb(kBackground));
  EXPECT_NE(ui.Pixel(boxX, 85 + 45), Rgb(kBackground));
  ui.graph->OnMouseOut();
  EXPECT_FALSE(ui.graph->Hover());
}

TEST_F(LoggerInterface, ReadOutValuesComeFromTheColumnUnderTheMouse) {
  LoggerUI::Histories h(5000);
  for (int i = 4000; i < 5000; ++i) h.shortTerm[size_t(i)] = -40.0f + (i - 4000) * 0.02f;
  ui.Show(h);
  ui.DrawAll();
  ui.graph->OnMouseOver(677, 200, &left);
  double m = 0, s = 0, tp = 0;
  ui.graph->GetMouseOverValues(&m, &s, &tp);
  EXPECT_FLOAT_EQ(float(s), ui.graph->ShortTermColumns()[236]);
  EXPECT_DOUBLE_EQ(tp, -10.0);
  // Off the curve: no value.
  ui.graph->OnMouseOver(300, 200, &left);
  ui.graph->GetMouseOverValues(&m, &s, &tp);
  EXPECT_DOUBLE_EQ(s, -100.0);
}

// Whether the label row holds white ink in the columns [x0, x1).
bool LabelInkIn(const LoggerUI& ui, int x0, int x1) {
  for (int x = x0; x < x1; ++x)
    for (int y = 465; y < 480; ++y)
      if (ui.Red(x, y) > 128) return true;
  return false;
}

TEST_F(LoggerInterface, TimeLabelsAppearInsideTheRowOnly) {
  ui.Show(LoggerUI::Histories(5000));
  ui.DrawAll();
  EXPECT_TRUE(LabelInkIn(ui, 915 - 95, 915 - 75));  // "2s"
  EXPECT_TRUE(LabelInkIn(ui, 440, 460));            // "10s" at L
  EXPECT_FALSE(LabelInkIn(ui, 916, 1000));          // "0s" at R is clipped
}

// System Time in a 2 min window, now at 01:56:05: labels fall 19 units left
// of R ("01:56:00") and 19 left of L ("01:54:00"); a row that drew them would
// show "01:5" at the right end and ":54:00" at the left.
TEST_F(LoggerInterface, TimeLabelsCutByTheRowsEndsAreLeftOut) {
  ui.Set(kHistogramMode, 3);
  ui.Set(kWindowSize, 5);
  ui.plug->timeline.mTimeOfDayAtReset = 6915;  // 01:55:15, and 50 s of history
  ui.Show(LoggerUI::Histories(5000));
  ui.DrawAll();
  EXPECT_TRUE(LabelInkIn(ui, 540, 600));   // "01:55:00", whole
  EXPECT_TRUE(LabelInkIn(ui, 778, 835));   // "01:55:30", whole
  EXPECT_FALSE(LabelInkIn(ui, 440, 530));  // nothing of "01:54:00" at L - 19
  EXPECT_FALSE(LabelInkIn(ui, 850, 916));  // nothing of "01:56:00" at R - 19
}

// ---- graph mouse --------------------------------------------------------------

TEST_F(LoggerInterface, ClickStopsTrackingAndDoubleClickResumesIt) {
  ui.Show(LoggerUI::Histories(5000));
  ui.DrawAll();
  ui.graph->OnMouseDown(600, 200, &left);
  ui.graph->OnMouseUp(600, 200, &left);
  EXPECT_EQ(ui.Get(kTracking), 0.0);
  ui.graph->OnMouseDblClick(600, 200, &left);
  ui.graph->OnMouseUp(600, 200, &left);
  EXPECT_EQ(ui.Get(kTracking), 1.0);
  EXPECT_EQ(ui.view->mScroll.load(), 0);
}

TEST_F(LoggerInterface, DoubleClickInTimeCodePutsNowATenthBeforeTheEdge) {
  ui.TimeBase(false, true);
  ui.Show(LoggerUI::Histories(5000), 700);
  ui.graph->OnMouseDblClick(600, 200, &left);
  EXPECT_EQ(ui.view->mScroll.load(), -100);
}

TEST_F(LoggerInterface, HorizontalDragStepsBackOneSlotThenFollowsTheMouse) {
  ui.Show(LoggerUI::Histories(5000), 0);
  ui.DrawAll();
  ui.graph->OnMouseDown(600, 200, &left);
  ui.graph->OnMouseDrag(601, 201, 1, 1, &left);  // undecided
  EXPECT_EQ(ui.view->mScroll.load(), 0);
  ui.graph->OnMouseDrag(602, 201, 1, 0, &left);  // horizontal: -1, then trunc(1 * 1000 / 475)
  EXPECT_EQ(ui.view->mScroll.load(), -1 + 2);
  EXPECT_EQ(ui.Get(kTracking), 0.0);
  ui.graph->OnMouseUp(602, 201, &left);
  EXPECT_EQ(ui.Get(kTracking), 0.0);
}

TEST_F(LoggerInterface, VerticalDragMovesOffsetWithinItsLimitsAndKeepsTracking) {
  ui.Show(LoggerUI::Histories(5000));
  ui.DrawAll();
  ui.graph->OnMouseDown(600, 200, &left);
  ui.graph->OnMouseDrag(600, 203, 0, 3, &left);
  for (int i = 0; i < 20; ++i) ui.graph->OnMouseDrag(600, 203, 0, -370, &left);
  EXPECT_EQ(ui.Get(kOffset), -10.0);  // Zoom 60: Zoom - 70
  for (int i = 0; i < 20; ++i) ui.graph->OnMouseDrag(600, 203, 0, 370, &left);
  EXPECT_EQ(ui.Get(kOffset), 30.0);
  ui.graph->OnMouseUp(600, 203, &left);
  EXPECT_EQ(ui.Get(kTracking), 1.0);
}

TEST_F(LoggerInterface, WheelChangesTheWindowAroundNowOrTheMouse) {
  ui.TimeBase(false, true);
  ui.Show(LoggerUI::Histories(5000), -100);
  ui.DrawAll();  // tracking on
  ui.graph->OnMouseWheel(600, 200, &left, 1);
  EXPECT_EQ(ui.Get(kWindowSize), 2.0);
  EXPECT_EQ(ui.view->mWindow.load(), 2000);
  EXPECT_EQ(ui.view->mScroll.load(), -200);
  ui.Set(kTracking, 0.0);
  ui.DrawAll();
  ui.graph->OnMouseWheel(440, 200, &left, -1);  // left edge: the window's left edge stays
  EXPECT_EQ(ui.view->mWindow.load(), 1000);
  EXPECT_EQ(ui.view->mScroll.load(), -200 + 1000);
  for (int i = 0; i < 5; ++i) ui.graph->OnMouseWheel(440, 200, &left, -1);
  EXPECT_EQ(ui.Get(kWindowSize), 1.0);
}

// ---- overview strip -------------------------------------------------------------

TEST_F(LoggerInterface, StripShowsAShortHistoryInItsRightHalf) {
  ui.Show(LoggerUI::Histories(500));  // 5 s, window 10 s: the curve lies at y 505
  ui.DrawAll();
  EXPECT_GT(ui.Red(440 + 350, 505), 150);
  EXPECT_LT(ui.Red(440 + 100, 505), 100);
}

TEST_F(LoggerInterface, StripTruePeakFlagsHaveNoHold) {
  LoggerUI::Histories h(475);  // one slot per column
  h.truePeak[100] = 0.0f;
  ui.Show(h);
  ui.DrawAll();
  const std::vector<int>& flags = ui.strip->TruePeakFlags();
  ASSERT_EQ(flags.size(), 475u);
  EXPECT_EQ(flags[100], 1);
  EXPECT_EQ(flags[101], 0);
}

TEST_F(LoggerInterface, StripClickBesideTheBoxCentresTheWindowAndStopsTracking) {
  ui.Show(LoggerUI::Histories(60000));
  ui.DrawAll();
  ui.strip->OnMouseDown(440 + 100, 505, &left);
  EXPECT_FALSE(ui.strip->Dragging());
  EXPECT_EQ(ui.Get(kTracking), 0.0);
  const int centre = 60000 - ui.view->mScroll.load() - 500;
  EXPECT_NEAR(centre, 100 * 60000 / 475, 130);
}

TEST_F(LoggerInterface, StripPressOnTheBoxDragsIt) {
  ui.Show(LoggerUI::Histories(60000), 30000);
  ui.DrawAll();
  double left = 0, right = 0;
  ui.strip->GetSelectorPosition(&left, &right, nullptr, nullptr);
  ui.strip->OnMouseDown(int(left) + 2, 505, &this->left);
  ASSERT_TRUE(ui.strip->Dragging());
  ui.strip->OnMouseDrag(int(left) + 12, 505, 10, 0, &this->left);
  EXPECT_EQ(ui.view->mScroll.load(), 30000 - int(60000.0 / 475 * 10));
  ui.strip->OnMouseUp(0, 0, &this->left);
  EXPECT_FALSE(ui.strip->Dragging());
}

TEST_F(LoggerInterface, StripPressBeforeAnyHistoryChangesNothing) {
  ui.view->mHistorySize = 0;
  ui.view->mScroll = 123;
  ui.strip->OnMouseDown(600, 505, &left);
  EXPECT_EQ(ui.view->mScroll.load(), 123);
  EXPECT_EQ(ui.Get(kTracking), 1.0);
}

TEST_F(LoggerInterface, StripWheelStepsTheWindowSizeWithinItsRange) {
  ui.strip->OnMouseWheel(600, 505, &left, 3);
  EXPECT_EQ(ui.Get(kWindowSize), 4.0);
  ui.strip->OnMouseWheel(600, 505, &left, 100);
  EXPECT_EQ(ui.Get(kWindowSize), 44.0);
}

}  // namespace
