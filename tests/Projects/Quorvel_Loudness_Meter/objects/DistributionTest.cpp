#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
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

TEST(DistributionGeometry, WindowOfTheScaleRange) {
  const qlm::DistributionWindow full = qlm::DistributionWindowFor(0, 60.0, 3.0);
  EXPECT_EQ(full.first, 30);
  EXPECT_EQ(full.count, 179);
  const qlm::DistributionWindow top = qlm::DistributionWindowFor(30, 10.0, 3.0);
  EXPECT_EQ(top.first, 270);
  EXPECT_LE(top.first + top.count, 300);
  // A range reaching below -70 dB starts before the first bin.
  EXPECT_LT(qlm::DistributionWindowFor(-60, 70.0, 3.0).first, 0);
}

TEST(DistributionGeometry, ResamplingKeepsAFlatWindowFlat) {
  std::vector<double> window(179, 4.0), coarse(60), fine(300);
  qlm::AverageDistributionWindow(window, coarse);
  qlm::UpsampleDistribution(coarse, fine);
  for (double v : coarse) EXPECT_NEAR(v, 4.0, 1e-9);
  for (double v : fine) EXPECT_NEAR(v, 4.0, 1e-9);
}

TEST(DistributionGeometry, ResamplingAveragesAndFollowsAPeak) {
  std::vector<double> window(9, 0.0);
  window[4] = 9.0;  // one bin in the middle
  std::vector<double> coarse(3), fine(9);
  qlm::AverageDistributionWindow(window, coarse);
  // Steps of 4 bins: [0, 4) is empty, [4, 8) averages the peak over 4.
  EXPECT_DOUBLE_EQ(coarse[0], 0.0);
  EXPECT_DOUBLE_EQ(coarse[1], 9.0 / 4.0);
  qlm::UpsampleDistribution(coarse, fine);
  const auto peak = std::max_element(fine.begin(), fine.end());
  EXPECT_EQ(peak - fine.begin(), 4);  // the middle of the upsampled curve
}

TEST(DistributionGeometry, TinyHeightsStayFinite) {
  // One coarse value (a display below 10 units) and one fine value.
  for (int n : {1, 2, 5}) {
    std::vector<double> window(50, 2.0), coarse(1), fine(static_cast<size_t>(n));
    qlm::AverageDistributionWindow(window, coarse);
    qlm::UpsampleDistribution(coarse, fine);
    for (double v : fine) EXPECT_TRUE(std::isfinite(v)) << n;
  }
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
  ASSERT_EQ(display->FineValues().size(), 300u);
  for (double v : display->FineValues()) EXPECT_TRUE(std::isfinite(v));
  // The lower part of the range lies below -70 dB, where nothing is counted.
  EXPECT_NEAR(display->FineValues().front(), 0.0, 1e-9);
  EXPECT_NEAR(display->FineValues().back(), 5.0, 1e-9);
}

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
