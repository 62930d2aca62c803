// Time texts, label steps and where the time labels go.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerText.h"

namespace {

struct TextCase {
  int seconds;
  const char* text;
};

std::string Elapsed(int seconds) {
  WDL_String text;
  qlm::ElapsedTimeText(&text, seconds);
  return text.Get();
}

std::string TimeCode(int seconds) {
  WDL_String text;
  qlm::TimeCodeText(&text, seconds);
  return text.Get();
}

TEST(TimeTexts, ElapsedTextKeepsSignOnFirstNumberAndShowsWholeMinutes) {
  const TextCase cases[] = {
      {0, "0s"},      {59, "59s"},      {60, "1m"},          {61, "1m 1s"},   {3599, "59m 59s"},
      {3600, "1h"},   {3630, "1h 0m"},  {3660, "1h 1m"},     {7199, "1h 59m"}, {-5, "-5s"},
      {-65, "-1m 5s"}, {-7200, "-2h"},  {90000, "25h"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Elapsed(c.seconds), c.text) << c.seconds;
}

TEST(TimeTexts, TimeCodeDoesNotWrapHoursAndSignsNegativePositions) {
  const TextCase cases[] = {
      {0, "00:00:00"}, {3725, "01:02:05"}, {90000, "25:00:00"}, {-61, "-00:01:01"}, {-3, "-00:00:03"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TimeCode(c.seconds), c.text) << c.seconds;
  // The most negative int still has a magnitude to print.
  EXPECT_EQ(TimeCode(-2147483647 - 1)[0], '-');
}

TEST(TimeTexts, LabelStepGrowsWithTheWindow) {
  const std::pair<int, int> cases[] = {{1, 2},    {2, 5},     {3, 5},     {4, 15},    {5, 30},    {6, 60},
                                       {9, 60},   {10, 120},  {13, 120},  {14, 300},  {17, 300},  {18, 600},
                                       {23, 600}, {24, 1800}, {25, 3600}, {28, 3600}, {29, 7200}, {33, 7200},
                                       {34, 14400}, {44, 14400}};
  for (const auto& c : cases) EXPECT_EQ(qlm::LabelStepSeconds(c.first), c.second) << c.first;
}

struct Label {
  int x;
  int64_t seconds;
  bool operator==(const Label& o) const { return x == o.x && seconds == o.seconds; }
};

std::vector<Label> Labels(const qlm::LabelRow& row) {
  std::vector<Label> labels;
  qlm::ForEachTimeLabel(row, [&](int x, int64_t seconds) { labels.push_back({x, seconds}); });
  return labels;
}

// The default layout: 440 to 915, a 10 s window (1000 slots), 2 s steps.
qlm::LabelRow DefaultRow(int64_t scroll, int64_t reference) {
  qlm::LabelRow row;
  row.left = 440;
  row.right = 915;
  row.window = 1000;
  row.stepSeconds = 2;
  row.scroll = scroll;
  row.reference = reference;
  return row;
}

TEST(TimeLabels, ElapsedRowCountsBackFromNowAndReachesOneLabelPastTheLeftEdge) {
  const std::vector<Label> expected = {{915, 0},       {915 - 95, 2},  {915 - 190, 4}, {915 - 285, 6},
                                       {915 - 380, 8}, {440, 10},      {440 - 95, 12}};
  EXPECT_EQ(Labels(DefaultRow(0, 0)), expected);
}

TEST(TimeLabels, ScrolledRowStartsRightOfTheEdge) {
  const std::vector<Label> labels = Labels(DefaultRow(150, 0));
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], (Label{915 + 71, 0}));
  EXPECT_EQ(labels[1], (Label{915 - 24, 2}));
  EXPECT_EQ(labels[2], (Label{915 - 119, 4}));
}

TEST(TimeLabels, TimeCodeRowShowsTimelinePositions) {
  const int64_t now = (3600 + 2 * 60 + 5) * 100;  // 01:02:05 in slots
  const std::vector<Label> labels = Labels(DefaultRow(0, now));
  ASSERT_GE(labels.size(), 2u);
  // Label values are minus the position: the text shows -seconds.
  EXPECT_EQ(labels[0], (Label{915 - 47, -3724}));
  EXPECT_EQ(labels[1], (Label{915 - 142, -3722}));
  EXPECT_EQ(TimeCode(-static_cast<int>(labels[0].seconds)), "01:02:04");
}

// Timeline positions stand on the graph's column grid, whose right edge lies
// less than a column before the window's: the labels of the window's own
// placement, each at most a unit further left. While the window moves on,
// each label moves by whole columns exactly as the grid does, and so with
// the curve beneath.
TEST(TimeLabels, TimeCodeLabelsMoveWithTheGraphsColumns) {
  const int64_t now = (3600 + 2 * 60 + 5) * 100;
  qlm::LabelRow row = DefaultRow(0, now);
  row.onColumns = true;
  row.rightEdge = now;
  const std::vector<Label> atNow = Labels(row);
  ASSERT_GE(atNow.size(), 2u);
  EXPECT_EQ(atNow[0], (Label{915 - 47, -3724}));
  EXPECT_EQ(atNow[1], (Label{915 - 143, -3722}));

  const int64_t firstColumn = qlm::AnchorGraphGrid(475, 1000, now, 0, now).rightColumn;
  for (int64_t moved = 1; moved <= 400; ++moved) {  // two slots a tick
    qlm::LabelRow later = DefaultRow(0, now + 2 * moved);
    later.onColumns = true;
    later.rightEdge = now + 2 * moved;
    const int64_t columns = qlm::AnchorGraphGrid(475, 1000, later.rightEdge, 0, later.rightEdge).rightColumn -
                            firstColumn;
    for (const Label& label : Labels(later))
      for (const Label& before : atNow) {
        if (label.seconds != before.seconds) continue;
        EXPECT_EQ(label.x, before.x - columns) << moved << " ticks on";
      }
  }
}

TEST(TimeLabels, SystemTimeRowRunsPastMidnightWithoutWrapping) {
  const int64_t reference = 100LL * (23 * 3600 + 59 * 60 + 50) + 2000;  // reset 23:59:50, 20 s recorded
  const std::vector<Label> labels = Labels(DefaultRow(0, reference));
  ASSERT_GE(labels.size(), 6u);
  EXPECT_EQ(TimeCode(-static_cast<int>(labels[1].seconds)), "24:00:08");
  EXPECT_EQ(labels[5].x, 440);
  EXPECT_EQ(TimeCode(-static_cast<int>(labels[5].seconds)), "24:00:00");
}

TEST(TimeLabels, PositionsBeforeTheTimelineZeroReadNegative) {
  const std::vector<Label> labels = Labels(DefaultRow(0, -300));  // "now" 3 s before zero
  ASSERT_GE(labels.size(), 1u);
  EXPECT_EQ(TimeCode(-static_cast<int>(labels[0].seconds)), "-00:00:02");
}

TEST(TimeLabels, DayWindowPutsALabelEveryFourHours) {
  qlm::LabelRow row = DefaultRow(0, 0);
  row.window = 24 * 360000;
  row.stepSeconds = qlm::LabelStepSeconds(44);
  const std::vector<Label> labels = Labels(row);
  ASSERT_GE(labels.size(), 7u);
  EXPECT_EQ(labels[1].seconds, 4 * 3600);
  EXPECT_EQ(labels[6].x, 440);
}

TEST(TimeLabels, DegenerateRowsEndWithoutLabels) {
  qlm::LabelRow noWindow = DefaultRow(0, 0);
  noWindow.window = 0;
  EXPECT_TRUE(Labels(noWindow).empty());
  qlm::LabelRow noWidth = DefaultRow(0, 0);
  noWidth.right = noWidth.left;
  EXPECT_TRUE(Labels(noWidth).empty());
  // A window far shorter than the label spacing still ends.
  qlm::LabelRow tiny = DefaultRow(0, 0);
  tiny.window = 1;
  EXPECT_LE(Labels(tiny).size(), 3u);
}

}  // namespace
