// The overview strip's selector box, history span, now line and mouse rules.

#include <gtest/gtest.h>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"

namespace {

constexpr int kL = 440, kR = 915, kW = kR - kL;

TEST(StripSelector, BoxAndHistorySpanForTheUsualViews) {
  struct Case {
    const char* what;
    int64_t e, w, s, c;
    double left, right, x1, x2;  // box, and the history's span L - leftExt .. R + rightExt
    double tolerance;
  };
  const int64_t tenMinutes = 60000;
  const Case cases[] = {
      // The window is longer than the history: the box fills the strip and
      // the history takes the right half, as in the graph.
      {"5 s after a reset, 10 s window", 500, 1000, 500, 0, kL, kR, kL + kW / 2.0, kR, 1e-9},
      // The history is longer: the box is the window's share at the right end.
      {"10 min recorded, 10 s window", tenMinutes, 1000, tenMinutes, 0, kR - 1000.0 * kW / tenMinutes, kR, kL, kR,
       0.01},
  };
  for (const Case& c : cases) {
    const qlm::SelectorPlace p = qlm::StripSelector(kL, kR, c.e, c.w, c.s, c.c);
    EXPECT_NEAR(p.left, c.left, c.tolerance) << c.what;
    EXPECT_NEAR(p.right, c.right, c.tolerance) << c.what;
    EXPECT_NEAR(kL - p.leftExtension, c.x1, c.tolerance) << c.what;
    EXPECT_NEAR(kR + p.rightExtension, c.x2, c.tolerance) << c.what;
  }
  const qlm::SelectorPlace tenMin = qlm::StripSelector(kL, kR, tenMinutes, 1000, tenMinutes, 0);
  EXPECT_NEAR(tenMin.right - tenMin.left, 7.9, 0.1);
}

TEST(StripSelector, TimeCodeAfterResetEndsTheHistoryBeforeTheRightEdge) {
  // Long history, window 1000, "now" a tenth of the window before the edge.
  const int64_t s = 100000;
  const qlm::SelectorPlace p = qlm::StripSelector(kL, kR, s, 1000, s, -100);
  const double share = 100.0 / s * kW;  // the future part, in strip units
  EXPECT_NEAR(kR + p.rightExtension, kR - share, 1e-9);
  EXPECT_NEAR(kL - p.leftExtension, kL - share, 1e-9);
  EXPECT_DOUBLE_EQ(p.right, kR);  // the box is clamped into the strip
}

TEST(StripSelector, WindowEntirelyBeforeTheHistoryPutsTheHistoryRightOfTheStrip) {
  // Short history scrolled far back: the history's span starts beyond R,
  // where the strip draws right-pointing chevrons.
  const qlm::SelectorPlace p = qlm::StripSelector(kL, kR, 500, 1000, 500, 3000);
  EXPECT_GT(kL - p.leftExtension, kR);
  EXPECT_GE(p.left, kL);
  EXPECT_LE(p.right, kR);
}

TEST(StripSelector, NoHistoryYetGivesAnEmptyBoxAndNoDivisionByZero) {
  const qlm::SelectorPlace p = qlm::StripSelector(kL, kR, 0, 1000, 0, 0);
  EXPECT_DOUBLE_EQ(p.left, kL);
  EXPECT_DOUBLE_EQ(p.right, kL);
  EXPECT_DOUBLE_EQ(p.leftExtension, 0.0);
  EXPECT_DOUBLE_EQ(p.rightExtension, 0.0);
}

TEST(StripNowLine, OnTheNewestSlotAndNoneForASingleSlot) {
  int x = 0;
  ASSERT_TRUE(qlm::StripNowX(500, 500, kL + 237.5, kR, &x));
  EXPECT_GE(x, kR);  // tracking: on R, not drawn
  ASSERT_TRUE(qlm::StripNowX(250, 501, kL, kR, &x));
  EXPECT_EQ(x, kL + 237);
  EXPECT_FALSE(qlm::StripNowX(0, 1, kL, kR, &x));
  EXPECT_FALSE(qlm::StripNowX(0, 0, kL, kR, &x));
}

TEST(StripMouse, PressGrabsTheBoxOrWithinAHundredthOfItsSides) {
  qlm::SelectorPlace box;
  box.left = 600.0;
  box.right = 650.0;
  const struct {
    int x;
    bool grabs;
  } cases[] = {{595, false}, {596, true}, {625, true}, {653, true}, {654, false}};
  for (const auto& c : cases) EXPECT_EQ(qlm::PressGrabsSelector(c.x, box, kW), c.grabs) << c.x;
}

TEST(StripMouse, ClickCentresTheWindowOnTheClickedPoint) {
  // 10 minutes recorded, 10 s window: a click in the middle of the strip
  // puts the window's centre on the middle slot.
  const int64_t s = 60000;
  const qlm::SelectorPlace p = qlm::StripSelector(kL, kR, s, 1000, s, 0);
  const int64_t scroll = qlm::ScrollCentredOn(kL + kW / 2, kL, kW, p, s, 1000, s);
  const int64_t rightEdge = s - scroll;
  EXPECT_NEAR(double(rightEdge - 500), s / 2.0, s / double(kW) + 1);
}

TEST(StripMouse, DraggingTheBoxRightMovesTheWindowTowardNow) {
  const int64_t s = 60000;
  const int64_t scroll = qlm::ScrollAfterSelectorDrag(1000, 19, 1.0, 1000, s, kW);
  EXPECT_EQ(scroll, 1000 - 2400);
  // Pixels are divided by the interface scale first.
  EXPECT_EQ(qlm::ScrollAfterSelectorDrag(1000, 38, 2.0, 1000, s, kW), 1000 - 2400);
  EXPECT_EQ(qlm::ScrollAfterSelectorDrag(1000, 38, 0.0, 1000, s, kW), 1000);
}

}  // namespace

namespace {

TEST(StripFrame, CurvesAreDrawnAgainOnlyOnceAWholeColumnChanged) {
  // 475 columns over 47 401 slots: 100 slots a column.
  qlm::StripFrame drawn;
  drawn.historySize = drawn.entriesNow = 47401;
  drawn.lastWritten = 47400;
  drawn.jumps = 2;
  drawn.generation = 3;
  drawn.valid = true;
  struct Case {
    const char* what;
    int64_t historySize, entriesNow, lastWritten;
    uint64_t jumps, generation;
    bool stale;
  };
  const Case cases[] = {
      {"nothing moved", 47401, 47401, 47400, 2, 3, false},
      {"grown by less than a column", 47500, 47500, 47499, 2, 3, false},
      {"grown by a column", 47501, 47501, 47500, 2, 3, true},
      {"now moved back by a column (time code)", 47401, 47301, 47400, 2, 3, true},
      {"now moved ahead by less than a column", 47401, 47450, 47400, 2, 3, false},
      {"the writes moved by a column", 47401, 47401, 47300, 2, 3, true},
      {"the writes jumped", 47401, 47401, 47400, 3, 3, true},
      {"shrunk by one slot (a reset)", 47400, 47400, 47399, 2, 3, true},
      {"a restore of the same length", 47401, 47401, 47400, 2, 4, true},
  };
  for (const Case& c : cases) {
    qlm::StripFrame now;
    now.historySize = c.historySize;
    now.entriesNow = c.entriesNow;
    now.lastWritten = c.lastWritten;
    now.jumps = c.jumps;
    now.generation = c.generation;
    EXPECT_EQ(qlm::StripFrameStale(drawn, now, 475), c.stale) << c.what;
  }
  EXPECT_TRUE(qlm::StripFrameStale(qlm::StripFrame(), drawn, 475)) << "nothing drawn yet";
  qlm::StripFrame shortHistory = drawn, oneMore = drawn;
  shortHistory.historySize = shortHistory.entriesNow = 10;
  oneMore.historySize = oneMore.entriesNow = 11;
  EXPECT_TRUE(qlm::StripFrameStale(shortHistory, oneMore, 475)) << "a short history: every slot is a column";
}

}  // namespace
