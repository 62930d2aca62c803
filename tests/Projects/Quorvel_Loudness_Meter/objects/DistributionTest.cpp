#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

TEST(DistributionGeometry, BinOfShortTermLevel) {
  struct Case {
    double level;
    int bin;
  } cases[] = {{-23.0, 141}, {-70.0, 0}, {-70.2, 0}, {-69.9, 0}, {29.9, 299}, {30.0, 300}, {-100.0, -90}};
  for (const Case& c : cases) EXPECT_EQ(qlm::DistributionBinOf(c.level, 3.0), c.bin) << c.level;
}

TEST(DistributionGeometry, AFlatHistogramStaysFlatAtEveryZoom) {
  const std::vector<double> bins(300, 4.0);
  std::vector<double> smoothed;
  for (double zoom : {10.0, 30.0, 60.0, 70.0}) {
    qlm::SmoothDistribution(bins, qlm::DistributionSmoothingRadius(zoom, 370.0, 3.0), smoothed);
    const qlm::DistributionVertices vertices = qlm::DistributionVerticesFor(10, zoom, 370.0, 3.0);
    ASSERT_GT(vertices.Count(), 1) << zoom;
    for (int k = vertices.first; k <= vertices.last; ++k)
      EXPECT_NEAR(qlm::DistributionValueAt(smoothed, vertices.Position(k)), 4.0, 1e-9) << "zoom " << zoom;
  }
}

TEST(DistributionGeometry, VerticesSpanTheHeightAtMostAUnitApart) {
  const struct {
    int offset;
    double zoom, height;
  } cases[] = {{0, 60.0, 370.0}, {0, 10.0, 370.0}, {30, 70.0, 300.0}, {-20, 25.0, 123.0}, {0, 60.0, 3.0}};
  for (const auto& c : cases) {
    const qlm::DistributionVertices v = qlm::DistributionVerticesFor(c.offset, c.zoom, c.height, 3.0);
    auto y = [&](int k) {
      return qlm::DistributionLevelY(qlm::DistributionLevelAt(v.Position(k), 3.0), c.offset, c.zoom, 0.0, c.height);
    };
    ASSERT_GT(v.Count(), 1) << c.zoom << " " << c.height;
    EXPECT_GE(y(v.first), c.height) << c.zoom << " " << c.height;  // at or below the bottom edge
    EXPECT_LE(y(v.last), 0.0) << c.zoom << " " << c.height;        // at or above the top edge
    EXPECT_LE(y(v.first) - y(v.first + 1), 1.0 + 1e-9) << c.zoom << " " << c.height;
  }
  // No span: no outline.
  EXPECT_LT(qlm::DistributionVerticesFor(0, 0.0, 370.0, 3.0).Count(), 1);
  EXPECT_LT(qlm::DistributionVerticesFor(0, 60.0, 1.0, 3.0).Count(), 1);
}

class Distribution : public ::testing::Test {
 protected:
  Distribution() {
    display = ui.Add(new DistributionDisplay(ui.plug.get(), ui.base, IRECT(100, 100, 200, 400), kAbove, kBelow,
                                             &target));
    ui.Attach();
  }
  ~Distribution() override { KeepPictureOnFailure(ui); }

  double Total() const {
    double sum = 0.0;
    for (int i = 0; i < display->NumberOfBins(); ++i) sum += display->Bin(i);
    return sum;
  }

  static inline const IColor kAbove{255, 250, 60, 20};
  static inline const IColor kBelow{255, 20, 120, 250};
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  DistributionDisplay* display = nullptr;
};

TEST_F(Distribution, FeedCountsOncePerSlotAndSkipsMissingValues) {
  display->SetBuffer(1, -23.0f, false, -100.0);
  display->SetBuffer(1, -23.0f, false, -100.0);  // the same slot again
  EXPECT_DOUBLE_EQ(display->Bin(141), 1.0);
  display->SetBuffer(2, -100.0f, false, -100.0);  // no value
  display->SetBuffer(3, 30.0f, false, -100.0);    // beyond the top bin
  display->SetBuffer(4, -70.2f, false, -100.0);
  EXPECT_DOUBLE_EQ(display->Bin(0), 1.0);
  EXPECT_DOUBLE_EQ(Total(), 2.0);
}

TEST_F(Distribution, RewrittenSlotMovesItsCount) {
  display->SetBuffer(1, -20.0f, false, -100.0);
  EXPECT_DOUBLE_EQ(display->Bin(150), 1.0);
  display->SetBuffer(2, -10.0f, true, -20.0);  // a slot that held -20 now holds -10
  EXPECT_DOUBLE_EQ(display->Bin(150), 0.0);
  EXPECT_DOUBLE_EQ(display->Bin(180), 1.0);
  EXPECT_DOUBLE_EQ(Total(), 1.0);
}

TEST_F(Distribution, RedrawOncePerDividerCalls) {
  auto redraws = [&](int calls) {
    int dirty = 0;
    for (int k = 0; k < calls; ++k) {
      display->SetClean();
      display->SetBuffer(0, -23.0f, false, -100.0);
      dirty += display->IsDirty() ? 1 : 0;
    }
    return dirty;
  };
  display->SetClean();
  EXPECT_EQ(redraws(8), 4);  // before the first Reset: every second call
  display->SetRedrawDivider(480);
  redraws(1);                    // finish the running cycle
  EXPECT_EQ(redraws(4800), 10);  // one per 10 ms of samples at 48 kHz
}

// The audio road feeds once per run of samples (at most one 10 ms step): the
// throttle counts the samples, as if fed one at a time, so a run asks for a
// redraw when any of its samples would.
TEST_F(Distribution, RunsOfSamplesCountEverySample) {
  struct OneAtATime {
    int counter = 1;
    bool Sample(int divider) {
      if (counter == 1) {
        counter = 2;
        return true;
      }
      counter = counter < divider ? counter + 1 : 1;
      return false;
    }
  };
  const struct {
    int run;
    int divider;
    int laterDivider;  // set half-way
  } cases[] = {{480, 480, 480}, {1, 480, 480},   {100, 480, 480}, {479, 480, 480},  {960, 480, 480},
               {441, 441, 441}, {512, 0, 480},   {7, 480, 100},   {300, 1000, 3},   {33, 1, 1}};
  for (const auto& c : cases) {
    OneAtATime model;
    DistributionDisplay fed(ui.plug.get(), ui.base, IRECT(100, 100, 200, 400), kAbove, kBelow, &target);
    int asked = 0, expected = 0;
    const int runs = 96000 / c.run;  // 2 s at 48 kHz
    for (int k = 0; k < runs; ++k) {
      const int divider = k < runs / 2 ? c.divider : c.laterDivider;
      fed.SetRedrawDivider(divider);
      bool any = false;
      for (int i = 0; i < c.run; ++i) any = model.Sample(divider) || any;
      expected += any ? 1 : 0;
      fed.SetClean();
      fed.SetBuffer(0, -23.0f, false, -100.0, c.run);
      asked += fed.IsDirty() ? 1 : 0;
    }
    EXPECT_EQ(asked, expected) << "runs of " << c.run << ", divider " << c.divider << " then " << c.laterDivider;
  }
  // 2 s of 480-sample runs at 48 kHz ask for a redraw every run.
  display->SetRedrawDivider(480);
  int asked = 0;
  for (int k = 0; k < 200; ++k) {
    display->SetClean();
    display->SetBuffer(0, -23.0f, false, -100.0, 480);
    asked += display->IsDirty() ? 1 : 0;
  }
  EXPECT_EQ(asked, 200);
}

TEST_F(Distribution, ClearAndRestoreBins) {
  display->SetBuffer(1, -23.0f, false, -100.0);
  display->ClearBins();
  EXPECT_DOUBLE_EQ(Total(), 0.0);
  display->SetBin(10, 7.0);
  display->SetBin(300, 1.0);  // outside: ignored
  display->SetBin(-1, 1.0);
  EXPECT_DOUBLE_EQ(display->Bin(10), 7.0);
  EXPECT_DOUBLE_EQ(Total(), 7.0);
  EXPECT_DOUBLE_EQ(display->Bin(300), 0.0);
}

unsigned Blend(const IColor& c, int alpha, int background) {
  auto channel = [&](int v) { return static_cast<unsigned>(background + (v - background) * alpha / 255.0 + 0.5); };
  return (channel(c.R) << 16) | (channel(c.G) << 8) | channel(c.B);
}

bool Near(unsigned a, unsigned b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
  return true;
}

TEST_F(Distribution, FillsInTheColourOfEachSideOfTheSplit) {
  for (int i = 0; i < 300; ++i) display->SetBin(i, 5.0);  // flat: the area spans the width
  ui.SetParam(qlm::kSplitUp, -30.0);
  ui.DrawAll();
  // 5 units per dB at Offset 0, Zoom 60 over 300 units.
  EXPECT_TRUE(Near(ui.Pixel(150, 100 + 7), Blend(kAbove, 100, 20))) << std::hex << ui.Pixel(150, 107);
  EXPECT_TRUE(Near(ui.Pixel(150, 100 + 292), Blend(kBelow, 100, 20))) << std::hex << ui.Pixel(150, 392);

  // A split above the top draws everything in the colour below it.
  ui.SetParam(qlm::kSplitUp, 10.0);
  ui.DrawAll();
  EXPECT_TRUE(Near(ui.Pixel(150, 100 + 7), Blend(kBelow, 100, 20))) << std::hex << ui.Pixel(150, 107);
}

TEST_F(Distribution, EmptyBinsDrawNothingButTheGrid) {
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(150, 107), Rgb(IColor(255, 20, 20, 20)));
  for (double v : display->FineValues()) EXPECT_DOUBLE_EQ(v, 0.0);
}

TEST_F(Distribution, RangeBelowTheLowestBinReadsEmpty) {
  for (int i = 0; i < 300; ++i) display->SetBin(i, 5.0);
  ui.SetParam(qlm::kOffset, -60.0);
  ui.SetParam(qlm::kZoom, 70.0);
  ui.DrawAll();
  ASSERT_FALSE(display->FineValues().empty());
  for (double v : display->FineValues()) EXPECT_TRUE(std::isfinite(v));
  // The lower part of the range lies below -70 dB, where nothing is counted.
  EXPECT_NEAR(display->FineValues().front(), 0.0, 1e-9);
  EXPECT_NEAR(display->FineValues().back(), 5.0, 1e-9);
}

// The histogram as drawn, at scale 1 and 2: where a steady level's peak
// stands against the scale, and how far equal counts reach.
class DistributionPicture : public ::testing::TestWithParam<double> {
 protected:
  static constexpr int kL = 100, kT = 100, kR = 200, kB = 400;

  DistributionPicture() : ui(GetParam() * 100.0) {
    display = ui.Add(new DistributionDisplay(ui.plug.get(), ui.base, IRECT(kL, kT, kR, kB), kAbove, kBelow, &target));
    ui.Attach();
  }
  ~DistributionPicture() override { KeepPictureOnFailure(ui); }

  double Scale() const { return GetParam(); }

  // Empties the bins, then puts `count` slots at each level.
  void Counts(const std::vector<double>& levels, double count) {
    display->ClearBins();
    for (double level : levels) display->SetBin(qlm::DistributionBinOf(level, 3.0), count);
  }

  // Whether a pixel holds the histogram's ink: the grid's faint lines do not.
  bool Inked(int x, int y) const {
    const unsigned p = ui.Pixel(x, y);
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - 20) > 40) return true;
    return false;
  }

  // How far the ink reaches left from the right edge in each pixel row.
  std::vector<int> Reach() const {
    const int left = static_cast<int>(kL * Scale()), right = static_cast<int>(kR * Scale());
    std::vector<int> reach;
    for (int y = static_cast<int>(kT * Scale()); y < static_cast<int>(kB * Scale()); ++y) {
      int x = left;
      while (x < right && !Inked(x, y)) ++x;
      reach.push_back(right - x);
    }
    return reach;
  }

  // The peak within the design-unit rows [top, bottom): its reach in pixels
  // and the centre of the rows that reach that far, in design units.
  struct Peak {
    int reach = 0;
    double y = 0.0;
  };
  Peak PeakBetween(const std::vector<int>& reach, double top, double bottom) const {
    Peak peak;
    int first = -1, last = -1;
    for (int row = 0; row < static_cast<int>(reach.size()); ++row) {
      const double y = kT + (row + 0.5) / Scale();
      if (y < top || y >= bottom) continue;
      if (reach[static_cast<size_t>(row)] > peak.reach) {
        peak.reach = reach[static_cast<size_t>(row)];
        first = last = row;
      } else if (reach[static_cast<size_t>(row)] == peak.reach && last == row - 1) {
        last = row;
      }
    }
    peak.y = kT + (first + last + 1) / 2.0 / Scale();
    return peak;
  }

  static inline const IColor kAbove{255, 250, 60, 20};
  static inline const IColor kBelow{255, 20, 120, 250};
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  DistributionDisplay* display = nullptr;
};

// A programme that stayed at one level peaks where the scale beside it
// shows that level, within half a bin (and half a pixel row) whatever the
// offset and zoom.
TEST_P(DistributionPicture, ASteadyLevelPeaksAtItsLevelOnTheScale) {
  const struct {
    int offset, zoom;
  } scales[] = {{0, 60}, {0, 10}, {-10, 30}, {10, 70}, {-15, 20}};
  for (const auto& s : scales) {
    ui.SetParam(qlm::kOffset, s.offset);
    ui.SetParam(qlm::kZoom, s.zoom);
    const double unitsPerDb = (kB - kT - 1.0) / s.zoom;
    std::vector<std::pair<int, double>> lines;  // the scale's levels and rows
    VisitDbGridLevels(s.offset, s.zoom, -23, unitsPerDb,
                      [&](int level, double offset) { lines.emplace_back(level, kT + offset + 0.5); });
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
      if (line.first >= s.offset - 1 || line.first <= s.offset - s.zoom + 1) continue;  // its peak is cut
      Counts({static_cast<double>(line.first)}, 2000.0);
      ui.DrawAll();
      const Peak peak = PeakBetween(Reach(), kT, kB);
      const double halfBin = unitsPerDb / 3.0 / 2.0;
      EXPECT_NEAR(peak.y, line.second, halfBin + 0.5 / Scale() + 1e-6)
          << "level " << line.first << " at offset " << s.offset << ", zoom " << s.zoom;
    }
  }
}

// Three passages of the same length at three levels reach equally far,
// wherever their bins fall among the rows and wherever the split lies.
TEST_P(DistributionPicture, EqualDurationsDrawEqualPeaks) {
  for (int zoom : {60, 45, 30, 10}) {
    ui.SetParam(qlm::kZoom, zoom);
    const double unitsPerDb = (kB - kT - 1.0) / zoom;
    // Levels within the range, a few dB apart, moved a third of a dB (a bin)
    // at a time.
    const double spread = zoom >= 30 ? 7.0 : 3.0;
    const double start = zoom >= 30 ? -23.0 : -5.0;
    for (int third = 0; third < 6; ++third) {
      const double middle = start + third / 3.0;
      const std::vector<double> levels = {middle - spread, middle, middle + spread};
      for (double split : {-23.0, middle, middle - spread}) {
        ui.SetParam(qlm::kSplitUp, split);
        Counts(levels, 2000.0);
        ui.DrawAll();
        const std::vector<int> reach = Reach();
        std::vector<int> peaks;
        for (double level : levels) {
          const double y = kT + 0.5 + (0.0 - level) * unitsPerDb;  // the level's row on the scale
          peaks.push_back(PeakBetween(reach, y - spread * unitsPerDb / 2, y + spread * unitsPerDb / 2).reach);
        }
        const auto most = std::minmax_element(peaks.begin(), peaks.end());
        EXPECT_LE(*most.second - *most.first, 1)
            << "zoom " << zoom << ", levels " << levels[0] << ", " << levels[1] << ", " << levels[2] << ", split "
            << split << ": reach " << peaks[0] << ", " << peaks[1] << ", " << peaks[2] << " pixels";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, DistributionPicture, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return "x" + std::to_string(static_cast<int>(info.param)); });

// The display puts its last picture back while what it draws is the same;
// any change to its bins, the scale or the split must reach the screen. Each
// row draws the changed state once from scratch, then a long run of the old
// state (kept from its second draw), then the changed state again: that draw
// must show the fresh picture, not the kept one.
TEST_F(Distribution, AKeptPictureGivesWayToAChange) {
  struct Change {
    const char* what;
    int param;        // -1: the bins change
    double from, to;  // the parameter's values, or the count of bins 150 to 160
  };
  const Change changes[] = {
      {"bins", -1, 5.0, 40.0},
      {"split", qlm::kSplitUp, -30.0, -20.0},
      {"zoom", qlm::kZoom, 60.0, 40.0},
      {"offset", qlm::kOffset, 0.0, -5.0},
  };
  auto pixels = [this] {
    std::vector<unsigned> shown;
    for (int y = 100; y < 400; ++y)
      for (int x = 100; x < 200; ++x) shown.push_back(ui.Pixel(x, y));
    return shown;
  };
  for (int i = 0; i < 300; ++i) display->SetBin(i, 5.0 + (i % 7));
  for (const Change& change : changes) {
    auto set = [&](double value) {
      if (change.param < 0) {
        for (int i = 150; i < 160; ++i) display->SetBin(i, value);
      } else {
        ui.SetParam(change.param, value);
      }
    };
    set(change.to);
    ui.DrawAll();
    const std::vector<unsigned> fresh = pixels();
    set(change.from);
    for (int draw = 0; draw < 3; ++draw) ui.DrawAll();
    ASSERT_NE(pixels(), fresh) << change.what << ": the change shows nothing";
    set(change.to);
    ui.DrawAll();
    EXPECT_EQ(pixels(), fresh) << change.what;
  }
}

// A new count moves the outline near its bin, and a new largest count moves
// all of it: the display mends only the rows that moved in its kept picture,
// which must then be what a whole drawing gives, pixel for pixel.
TEST_F(Distribution, AMendedPictureIsAWholeDrawing) {
  struct Counts {
    const char* what;
    int first, last;  // bins set to `count`
    double count;
  };
  const Counts changes[] = {
      {"a bin in the middle", 120, 120, 9.0},
      {"bins across the split level", 147, 153, 3.0},
      {"the lowest bin shown", 30, 30, 11.0},
      {"the highest bin shown", 206, 208, 10.0},
      {"a new largest count", 100, 100, 50.0},
      {"every bin", 0, 299, 6.0},
      {"a run of empty bins, a straight stretch", 120, 135, 0.0},
  };
  ui.SetParam(qlm::kSplitUp, -20.0);
  auto pixels = [this] {
    std::vector<unsigned> shown;
    for (int y = 100; y < 400; ++y)
      for (int x = 100; x < 200; ++x) shown.push_back(ui.Pixel(x, y));
    return shown;
  };
  for (const Counts& change : changes) {
    for (int i = 0; i < 300; ++i) display->SetBin(i, 5.0 + (i % 7));
    for (int draw = 0; draw < 3; ++draw) ui.DrawAll();  // the picture is kept from the second
    const std::vector<unsigned> before = pixels();
    for (int i = change.first; i <= change.last; ++i) display->SetBin(i, change.count);
    ui.DrawAll();
    const std::vector<unsigned> mended = pixels();
    ui.base->draw_next_pass_afresh();
    ui.DrawAll();
    ASSERT_NE(pixels(), before) << change.what << ": the change shows nothing";
    EXPECT_EQ(mended, pixels()) << change.what;
  }
}

}  // namespace
