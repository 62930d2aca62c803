// The dB grid: which levels the zoom selects, and the scale controls drawn on
// the headless surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "tests/Projects/Quorvel_Loudness_Meter/display/DisplayFixture.h"

namespace {

struct Visit {
  int level;
  double offset;
};

std::vector<Visit> GridOf(int top, double zoom, std::optional<int> marker, double unitsPerDb = 1.0) {
  std::vector<Visit> visits;
  VisitDbGridLevels(top, zoom, marker, unitsPerDb, [&](int level, double offset) { visits.push_back({level, offset}); });
  return visits;
}

std::vector<int> LevelsOf(const std::vector<Visit>& visits) {
  std::vector<int> levels;
  for (const Visit& v : visits) levels.push_back(v.level);
  return levels;
}

}  // namespace

TEST(DbGrid, ZoomChoosesTheTiers) {
  struct Case {
    int top;
    double zoom;
    std::optional<int> marker;
    std::vector<int> levels;  // in visiting order
  };
  const Case cases[] = {
      // Multiples of 9, then 6 and -6 (6 lies above the top so is not visited), 3 and -3, marker.
      {0, 60, -23, {0, -9, -18, -27, -36, -45, -54, -6, -3, -23}},
      // Multiples of 6 but -24, then 3 and -3, then the marker -24 once.
      {0, 50, -24, {0, -6, -12, -18, -30, -36, -42, -48, -3, -24}},
      // Multiples of 3 but -24, and the marker.
      {-10, 20, -24, {-9, -12, -15, -18, -21, -27, -30, -24}},
      // Below 20 every whole dB, whatever the marker.
      {0, 10, -23, {0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10}},
      // A relative scale (top 23, no marker): 0 comes from the 9 tier.
      {23, 60, std::nullopt, {18, 9, 0, -9, -18, -27, -36, 6, -6, 3, -3}},
      // Offset -5: the first 9-step level is 0, above the top.
      {-5, 60, -23, {0, -9, -18, -27, -36, -45, -54, -63, -6, -3, -23}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelsOf(GridOf(c.top, c.zoom, c.marker)), c.levels) << "top " << c.top << " zoom " << c.zoom;
}

TEST(DbGrid, OffsetsCountFromTheTopAndReachTheBottomLevel) {
  // 2.5 units per dB; top -5: the 9 tier's first level 0 lies 12.5 above the top.
  std::map<int, double> offsets;
  for (const Visit& v : GridOf(-5, 60, -23, 2.5)) offsets[v.level] = v.offset;
  EXPECT_DOUBLE_EQ(offsets[0], -12.5);
  EXPECT_DOUBLE_EQ(offsets[-9], 10.0);
  EXPECT_DOUBLE_EQ(offsets[-23], 45.0);
  EXPECT_DOUBLE_EQ(offsets[-63], 145.0);
  // The bottom level top - zoom is visited by the marker tier at zoom * p.
  const auto fine = GridOf(0, 10, std::nullopt, 3.0);
  EXPECT_EQ(fine.back().level, -10);
  EXPECT_DOUBLE_EQ(fine.back().offset, 30.0);
}

TEST(DbGrid, FractionalZoomComparesAsGivenAndEndsAtItsWholePart) {
  EXPECT_EQ(LevelsOf(GridOf(0, 19.5, std::nullopt)).size(), 20u);  // every dB from 0 to -19
  EXPECT_TRUE(LevelsOf(GridOf(0, 44.9, std::nullopt)).size() > 2u);
  EXPECT_TRUE(GridOf(0, -1.0, 0).empty());
}

TEST(DbGrid, InputsFollowTheRelativeScale) {
  DisplayPlug plug;
  plug.GetParam(0)->Set(-5.0);
  plug.GetParam(2)->Set(40.0);
  DbGridInputs absolute = ReadDbGridInputs(&plug, -23);
  EXPECT_EQ(absolute.top, -5);
  EXPECT_EQ(absolute.zoom, 40);
  EXPECT_EQ(absolute.marker, -23);
  plug.GetParam(16)->Set(1.0);
  DbGridInputs relative = ReadDbGridInputs(&plug, -23);
  EXPECT_EQ(relative.top, 18);
  EXPECT_FALSE(relative.marker.has_value());
}

class ScaleDrawTest : public DisplayFixture {};

TEST_F(ScaleDrawTest, LinesLieOnTheirLevelsAndClicksPassThrough) {
  // A box 100 tall + 1 for the line width: 10 units per dB over a zoom of 10.
  plug->GetParam(0)->Set(0.0);
  plug->GetParam(2)->Set(10.0);
  auto* lines = Attach(new MeterLines(plug.get(), base, IRECT(20, 20, 120, 121), kWhite, 1.0, &target));
  DrawAll();
  EXPECT_TRUE(lines->GetTargetRECT()->Empty());
  EXPECT_FALSE(lines->IsHit(50, 50));
  for (int level = 0; level <= 10; ++level) EXPECT_EQ(Pixel(60, 20 + level * 10), Rgb(kWhite)) << level;
  EXPECT_EQ(Pixel(60, 25), Rgb(kBackgroundColour));
  EXPECT_EQ(Pixel(10, 20), Rgb(kBackgroundColour));  // nothing outside the rectangle
}

TEST_F(ScaleDrawTest, NumbersHangBelowTheirLevelsAndSkipThoseAboveTheTop) {
  plug->GetParam(0)->Set(-5.0);
  plug->GetParam(2)->Set(60.0);
  Attach(new MeterTextScale(plug.get(), base, IRECT(0, 0, 40, 312), kWhite, 12.0, &target));
  DrawAll();
  // 5 units per dB ((312 - 16) / 60 = 4.93): the -9 tier level sits 19 below
  // the top, the marker -23 at 88; text lies just under each, right-aligned.
  EXPECT_TRUE(AnyInk(20, 19, 40, 31)) << "-9";
  EXPECT_TRUE(AnyInk(20, 88, 40, 100)) << "-23";
  EXPECT_TRUE(AnyInk(20, 4, 40, 16)) << "-6";
}

// A scale that reaches past the bar or graph it labels keeps its numbers'
// ink above that edge: the bottom level's number (-45 at offset 15 and zoom
// 60) would otherwise run across it. Numbers higher up keep their places.
TEST_F(ScaleDrawTest, BottomNumberEndsOnTheLabelledEdge) {
  plug->GetParam(0)->Set(15.0);
  plug->GetParam(2)->Set(60.0);
  constexpr int kLabelledBottom = 300, kReach = 9;
  auto* lifted = Attach(new MeterTextScale(plug.get(), base, IRECT(0, 0, 40, kLabelledBottom + kReach), kWhite, 13.5,
                                           &target));
  lifted->SetLabelledBottomInset(kReach);
  Attach(new MeterTextScale(plug.get(), base, IRECT(50, 0, 90, kLabelledBottom + kReach), kWhite, 13.5, &target));
  DrawAll();
  EXPECT_TRUE(AnyInk(50, kLabelledBottom, 90, kLabelledBottom + kReach)) << "without the inset: across the edge";
  EXPECT_FALSE(AnyInk(0, kLabelledBottom, 40, kLabelledBottom + kReach)) << "-45 below the edge";
  EXPECT_TRUE(AnyInk(0, kLabelledBottom - 12, 40, kLabelledBottom)) << "-45 just above it";
  for (int y = 0; y < kLabelledBottom - 30; ++y)  // the rest as without the inset
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Pixel(x, y), Pixel(x + 50, y)) << x << ", " << y;
}

// The lines and numbers put back their last picture while the scale is the
// same; a change of offset, zoom, relative scale or target must reach the
// screen. Each row draws the changed state once from scratch, then the old
// state until it is kept, then the changed state again: that draw must show
// the fresh picture.
TEST_F(ScaleDrawTest, AKeptScaleGivesWayToAChange) {
  Attach(new MeterLines(plug.get(), base, IRECT(20, 20, 120, 301), kWhite, 1.0, &target));
  Attach(new MeterTextScale(plug.get(), base, IRECT(130, 0, 170, 312), kWhite, 12.0, &target));
  struct Change {
    const char* what;
    int param;  // -1: the target level
    double from, to;
  };
  const Change changes[] = {
      {"offset", 0, 0.0, -7.0},
      {"zoom", 2, 60.0, 30.0},
      {"relative scale", 16, 0.0, 1.0},
      {"target", -1, -23.0, -16.0},
  };
  auto screen = [this] {
    std::vector<LICE_pixel> pixels;
    for (int y = 0; y < graphics->Height(); ++y)
      for (int x = 0; x < graphics->Width(); ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  for (const Change& change : changes) {
    auto set = [&](double value) {
      if (change.param < 0)
        target = int(value);
      else
        plug->GetParam(change.param)->Set(value);
    };
    set(change.to);
    DrawAll();
    const std::vector<LICE_pixel> fresh = screen();
    set(change.from);
    for (int draw = 0; draw < 3; ++draw) DrawAll();
    ASSERT_NE(screen(), fresh) << change.what << ": the change shows nothing";
    set(change.to);
    DrawAll();
    EXPECT_EQ(screen(), fresh) << change.what;
    set(change.from);
  }
}
