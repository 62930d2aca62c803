// The history graph's true-peak band in drawn pictures: one short over marks
// the columns that hold it and the two after, however much of the window the
// history fills.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "HistoryWindow.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "WDL/IPlug/IGraphics.h"
#include "standins/LICE/lice_picture.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundleSuite.h"

using namespace qlm::pictures;

namespace {

constexpr int64_t kOverSlots = 5;  // 50 ms
constexpr int kHoldColumns = 2;

// A steady programme whose true peak crosses the threshold once.
MeasurementState OneOver(int64_t slots, int64_t overAt) {
  MeasurementState s;
  const size_t n = size_t(slots);
  s.momentary.assign(n, -23.0f);
  s.shortTerm.assign(n, -23.0f);
  s.truePeak.assign(n, -20.0f);
  for (int64_t i = overAt; i < overAt + kOverSlots; ++i) s.truePeak[size_t(i)] = -0.2f;
  s.pauseFlags.assign(n, 0);
  s.writtenFlags.assign(n, 1);
  const float energy = float(std::pow(10.0, (-23.0 + 0.691) / 10.0));
  s.momentaryEnergy.assign((n + 9) / 10, energy);
  s.shortTermEnergy.assign((n + 9) / 10, energy);
  s.integrated = -23.0;
  return s;
}

LoggerDisplay& GraphOf(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  for (int i = 0; i < graphics.GetNControls(); ++i)
    if (auto* graph = dynamic_cast<LoggerDisplay*>(graphics.GetControl(i))) return *graph;
  std::abort();
}

// The run of band-red pixels in one row: [first, first + length).
struct RedRun {
  int first = -1;
  int length = 0;
};
RedRun RedRunInRow(const LICE_IBitmap& picture, int y) {
  RedRun run;
  for (int x = 0; x < picture.getWidth(); ++x) {
    const LICE_pixel p = LICE_GetPixel(&picture, x, y);
    const bool red = ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
    if (!red) continue;
    if (run.first < 0) run.first = x;
    run.length = x - run.first + 1;
  }
  return run;
}

struct BandCase {
  const char* name;
  int64_t slots;  // history
  int window;     // Window Size index
  int64_t windowSlots;
  int64_t overAt;
};

const BandCase kBandCases[] = {
    {"5min_in_1h", 5 * kSlotsPerMinute, 23, kSlotsPerHour, 150 * 100},
    {"1min_in_10min", kSlotsPerMinute, 13, 10 * kSlotsPerMinute, 30 * 100},
    {"1h_in_24h", kSlotsPerHour, kDayWindow, kSlotsPerDay, 30 * kSlotsPerMinute},
    {"5min_filling_5min", 5 * kSlotsPerMinute, 8, 5 * kSlotsPerMinute, 150 * 100},
    {"20min_in_10min", 20 * kSlotsPerMinute, 13, 10 * kSlotsPerMinute, 15 * kSlotsPerMinute},
};

class TruePeakBandPicturesTest : public WithMeterBundle<::testing::TestWithParam<BandCase>> {};

TEST_P(TruePeakBandPicturesTest, AnOverMarksItsColumnsAndTwoMore) {
  const BandCase& c = GetParam();
  for (double scale : {1.0, 2.0}) {
    HistoryWindow window(1, scale);
    window.Restore(OneOver(c.slots, c.overAt));
    window.ChooseWindow(c.window);
    window.DrawAll();
    LoggerDisplay& graph = GraphOf(window);
    const IRECT pixels = *graph.GetRECT();
    const IRECT units = *graph.GetDrawRECT();
    std::unique_ptr<LICE_MemBitmap> drawn(CopyRegion(window.Graphics().GetDrawBitmap(), pixels));
    const std::string where = std::string(c.name) + " at scale " + std::to_string(int(scale));

    // In the middle of the band, which hangs from the top edge.
    const RedRun run = RedRunInRow(*drawn, int(3.0 * scale));
    ASSERT_GT(run.length, 0) << where << ": no band";
    // The over's place: the curve ends on the newest slot, a column a design
    // unit, (window - 1) / width slots a column.
    const double slotsPerUnit = double(c.windowSlots - 1) / double(units.W());
    const double overX = graph.CurveEndX() - double(c.slots - 1 - c.overAt) / slotsPerUnit - units.L;
    EXPECT_NEAR(double(run.first) / scale, overX, 1.5) << where;
    // The columns holding the over (one, or two where it straddles their
    // boundary) and the hold after them.
    const double columns = double(run.length) / scale;
    EXPECT_GE(columns, 1.0 + kHoldColumns - 0.5) << where;
    EXPECT_LE(columns, 2.0 + kHoldColumns + 0.5) << where;
    if (HasFailure()) {
      LICE_KeepPicture(drawn.get(), ("true_peak_band_" + std::string(c.name) + "_x" + std::to_string(int(scale))).c_str());
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Overs, TruePeakBandPicturesTest, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
