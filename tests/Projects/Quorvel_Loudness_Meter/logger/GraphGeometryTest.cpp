// The history graph's arithmetic: where the curve and the cursor go, the
// true-peak flags, the read-out texts and what the mouse does to the view.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerLayer.h"

namespace {

constexpr int kGraphL = 440, kGraphR = 915;

TEST(GraphGeometry, CurveKeepsRecordedSlotsInPlaceWithinTheWindow) {
  struct Case {
    const char* what;
    int window, count;
    int64_t entriesNow, scroll, historySize;
    double startX, endX;
  };
  const double ppe = 475.0 / 999.0;
  const Case cases[] = {
      {"5 s after a reset, tracking", 1000, 500, 500, 0, 500, kGraphL + 500 * ppe, kGraphR},
      {"history fills the window", 1000, 1000, 5000, 0, 5000, kGraphL, kGraphR},
      {"Time Code, now a tenth before the edge", 1000, 900, 5000, -100, 5000, kGraphL, kGraphR - 100 * ppe},
      {"scrolled back into the history", 1000, 1000, 5000, 2000, 5000, kGraphL, kGraphR},
  };
  for (const Case& c : cases) {
    const qlm::CurveSpan span = qlm::GraphCurveSpan(kGraphL, kGraphR, c.window, c.count, c.entriesNow, c.scroll, c.historySize);
    EXPECT_NEAR(span.startX, c.startX, 1e-9) << c.what;
    EXPECT_NEAR(span.endX, c.endX, 1e-9) << c.what;
  }
  // A one-slot window has no spacing to divide by: its slot takes the whole width.
  const qlm::CurveSpan one = qlm::GraphCurveSpan(kGraphL, kGraphR, 1, 1, 1, 0, 1);
  EXPECT_EQ(one.startX, kGraphL);
  EXPECT_EQ(one.endX, kGraphR);
}

TEST(GraphGeometry, SplitFractionPlacesTheSplitLevelFromTheTop) {
  EXPECT_DOUBLE_EQ(qlm::SplitFraction(0, 0, 60), 0.0);
  EXPECT_DOUBLE_EQ(qlm::SplitFraction(0, -30, 60), 0.5);
  EXPECT_LT(qlm::SplitFraction(0, 10, 60), 0.0);
  EXPECT_DOUBLE_EQ(qlm::SplitFraction(0, 0, 0), 0.0);
}

TEST(GraphGeometry, TruePeakFlagsHoldTwoColumns) {
  const std::vector<float> peaks = {-10, -0.5f, -10, -10, -10, -1.0f, -10, -10};
  std::vector<int> flags(peaks.size());
  qlm::FlagTruePeakColumns(peaks.data(), int(peaks.size()), -1.0f, qlm::kTruePeakHoldColumns, flags.data());
  EXPECT_EQ(flags, (std::vector<int>{0, 1, 1, 1, 0, 1, 1, 1}));
}

TEST(GraphGeometry, TruePeakBandIsASixtiethOfTheHeightButAtLeastOne) {
  EXPECT_EQ(qlm::TruePeakBandHeight(370), 6);
  EXPECT_EQ(qlm::TruePeakBandHeight(59), 1);
  EXPECT_EQ(qlm::TruePeakBandHeight(0), 1);
}

TEST(GraphGeometry, CursorSitsAtNowRelativeToTheRightEdge) {
  EXPECT_EQ(qlm::GraphCursorX(kGraphL, kGraphR, 1000, 0), kGraphR);        // tracking: on the edge, not drawn
  EXPECT_EQ(qlm::GraphCursorX(kGraphL, kGraphR, 1000, -100), kGraphR - 47);  // Time Code after a reset
  EXPECT_GT(qlm::GraphCursorX(kGraphL, kGraphR, 1000, 50), kGraphR);
  EXPECT_EQ(qlm::GraphCursorX(kGraphL, kGraphR, 0, -100), kGraphR);         // no window yet: not drawn
}

TEST(GraphReadOut, ColumnUnderTheMouse) {
  const qlm::ReadOutColumn middle = qlm::ReadOutColumnAt(677, 440.0, 915.0, 475);
  EXPECT_NEAR(middle.fraction, 0.5, 2e-3);
  EXPECT_EQ(middle.index, 236);  // trunc(474 * 237 / 475)
  EXPECT_LT(qlm::ReadOutColumnAt(430, 440.0, 915.0, 475).fraction, 0.0);
  EXPECT_LT(qlm::ReadOutColumnAt(500, 440.0, 440.5, 475).fraction, 0.0);  // no curve width
}

std::string Position(qlm::TimeBase base, int64_t back, int64_t size, int64_t now, int atReset = 0) {
  WDL_String text;
  qlm::ReadOutPositionText(&text, base, back, size, now, atReset);
  return text.Get();
}

TEST(GraphReadOut, PositionTextCountsLikeTheTimeLabels) {
  // Elapsed: the mouse 10 s left of now; after now (negative) reads 0s.
  EXPECT_EQ(Position(qlm::TimeBase::kElapsed, 1000, 5000, 5000), "10s");
  EXPECT_EQ(Position(qlm::TimeBase::kElapsed, -50, 5000, 5000), "0s");
  // Time Code: the slot under the mouse is entries now - back.
  const int64_t now = 372500 + 1000;
  EXPECT_EQ(Position(qlm::TimeBase::kTimeCode, 1000, 9999, now), "01:02:05");
  EXPECT_EQ(Position(qlm::TimeBase::kTimeCode, 300, 9999, 0), "-00:00:03");
  // System Time adds the time of day at the reset.
  EXPECT_EQ(Position(qlm::TimeBase::kSystemTime, 0, 100, 100, 3600), "01:00:01");
  EXPECT_EQ(Position(qlm::TimeBase::kContinuous, 6100, 1, 1), "1m 1s");
  // Slots back from the right edge: the scroll plus the distance to R.
  EXPECT_EQ(qlm::ReadOutSlotsBack(0, kGraphR, kGraphR - 475, 1000, kGraphL), 1000);
  EXPECT_EQ(qlm::ReadOutSlotsBack(200, kGraphR, kGraphR, 1000, kGraphL), 200);
}

TEST(GraphReadOut, ValueTextsWithUnits) {
  struct Case {
    double value;
    bool loudness, relative, lk;
    const char* text;
  };
  const Case cases[] = {
      {-20.0, true, false, false, "-20.0 LUFS"}, {-20.0, true, true, false, "3.0 LU"},
      {-20.0, true, true, true, "3.0 LK"},       {-20.0, true, false, true, "-20.0 LKFS"},
      {-1.0, false, true, false, "-1.0 dB"},     {-100.0, true, false, false, "- LUFS"},
      {-100.0, true, true, true, "- LK"},        {-70.0, false, false, false, "- dB"},
      {-69.9, true, false, false, "-69.9 LUFS"},
  };
  for (const Case& c : cases) {
    WDL_String text;
    qlm::ReadOutValueText(&text, c.value, c.loudness, c.relative, -23, c.lk);
    EXPECT_STREQ(text.Get(), c.text) << c.value;
  }
}

TEST(GraphMouse, DragDirectionIsDecidedByTwoPixelsAlongTheDominantAxis) {
  struct Case {
    int ddx, ddy;
    qlm::DragDirection direction;
  };
  const Case cases[] = {
      {1, 1, qlm::DragDirection::kUndecided},  {2, 1, qlm::DragDirection::kHorizontal},
      {-2, 1, qlm::DragDirection::kHorizontal}, {1, -2, qlm::DragDirection::kVertical},
      {3, 3, qlm::DragDirection::kUndecided},  {0, 0, qlm::DragDirection::kUndecided},
  };
  for (const Case& c : cases) EXPECT_EQ(qlm::DecideDrag(c.ddx, c.ddy), c.direction) << c.ddx << "," << c.ddy;
}

TEST(GraphMouse, HorizontalDragScrollsOneWindowPerGraphWidth) {
  EXPECT_EQ(qlm::HorizontalDragScroll(0, 475, 1000, 475), 1000);
  EXPECT_EQ(qlm::HorizontalDragScroll(100, -1, 1000, 475), 98);  // -2.1 truncates toward zero
  EXPECT_EQ(qlm::HorizontalDragScroll(100, 10, 1000, 0), 100);
}

TEST(GraphMouse, VerticalDragKeepsOffsetInItsRange) {
  EXPECT_DOUBLE_EQ(qlm::VerticalDragOffset(0.0, 370, 60, 370), 30.0);
  EXPECT_DOUBLE_EQ(qlm::VerticalDragOffset(0.0, -370, 60, 370), -10.0);
  EXPECT_NEAR(qlm::VerticalDragOffset(0.0, 37, 60, 370), 6.0, 1e-12);
}

TEST(GraphMouse, WheelKeepsNowOrThePointUnderTheMouseInPlace) {
  EXPECT_EQ(qlm::WheelScrollTracking(-100, 2000, 1000), -200);
  EXPECT_EQ(qlm::WheelScrollTracking(0, 2000, 1000), 0);
  EXPECT_EQ(qlm::WheelScrollTracking(-100, 2000, 0), -100);
  // Without tracking: the mouse in the middle moves the scroll by half the growth.
  EXPECT_EQ(qlm::WheelScrollFree(0, 678, kGraphL, kGraphR + 1, 2000, 1000), -500);
  EXPECT_EQ(qlm::WheelScrollFree(0, kGraphL, kGraphL, kGraphR, 2000, 1000), -1000);
  EXPECT_EQ(qlm::WheelScrollFree(0, kGraphR, kGraphL, kGraphR, 2000, 1000), 0);
}

}  // namespace

namespace {

TEST(GraphGrid, ColumnsLieOnAGridOverAbsoluteSlots) {
  const int width = 475;
  const double step = 999.0 / width;  // a 10 s window
  struct Case {
    const char* what;
    int64_t entriesNow, scroll, historySize;
    int64_t rightColumn, firstData, lastData;
  };
  const Case cases[] = {
      // The newest slot 6019 lies in grid column 2861 (from slot 6017.2).
      {"tracking a full window", 6020, 0, 6020, 2861, 2861 - width, 2861},
      {"one slot later: a column on, from slot 6019.2", 6021, 0, 6021, 2862, 2862 - width, 2862},
      {"two slots later: the same column", 6022, 0, 6022, 2862, 2862 - width, 2862},
      // 5 s recorded: the window reaches before slot 0, which column 0 starts.
      {"half a window recorded", 500, 0, 500, 237, 0, 237},
      // Time code: "now" a tenth of the window before the right edge.
      {"now before the right edge", 6020, -100, 6020, 2909, 2909 - width, 2861},
      {"the window ends before slot 0", 100, 500, 6020, -191, 0, -1},
  };
  for (const Case& c : cases) {
    const qlm::GraphGrid grid = qlm::AnchorGraphGrid(width, 1000, c.entriesNow, c.scroll, c.historySize);
    EXPECT_DOUBLE_EQ(grid.step, step) << c.what;
    EXPECT_EQ(grid.rightColumn, c.rightColumn) << c.what;
    EXPECT_EQ(grid.firstData, c.firstData) << c.what;
    EXPECT_EQ(grid.lastData, c.lastData) << c.what;
    EXPECT_EQ(grid.X(915, grid.rightColumn), 915.0) << c.what;
    EXPECT_EQ(grid.X(915, grid.LeftColumn()), 440.0) << c.what;
    // The right edge lags the window's newest slot by less than a column.
    const double newest = double(c.entriesNow - c.scroll - 1);
    EXPECT_GE(newest, double(grid.rightColumn) * step) << c.what;
    EXPECT_LT(newest, double(grid.rightColumn + 1) * step) << c.what;
  }
  EXPECT_FALSE(qlm::AnchorGraphGrid(0, 1000, 6020, 0, 6020).HasData()) << "no width";
  EXPECT_FALSE(qlm::AnchorGraphGrid(width, 1, 6020, 0, 6020).HasData()) << "a one-slot window";
}

TEST(GraphGrid, TheFirstChangedColumnCoversEveryColumnReadingTheSlot) {
  for (double step : {999.0 / 475, 0.5, 1.0, 63.9, 18189.4}) {
    for (int64_t since : {int64_t(0), int64_t(17), int64_t(6019), int64_t(8639999)}) {
      const int64_t first = qlm::FirstColumnReading(step, since);
      // Any column from `first` - 3 on may read it; none before reads it.
      const int64_t reach = int64_t(std::ceil(step)) + 3;
      for (int64_t column = first - 3; column < first; ++column)
        EXPECT_LT(int64_t(double(column) * step) + reach, since) << step << " " << since << " " << column;
    }
  }
}

}  // namespace
