// The history graph of a measurement whose loudness never changed, at every
// history window: no column may show a level the measurement never had,
// neither in the columns the graph keeps nor in the picture it draws. The
// graph's columns lie on a grid over absolute slots, so the column holding
// "now" usually reaches past the newest slot, by a different share for each
// length of history and each window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HistoryWindow.h"
#include "PictureCompare.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "standins/LICE/lice_picture.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundleSuite.h"

using namespace qlm::pictures;

namespace {

constexpr float kSteadyLevel = -30.0f;  // short-term and momentary, LUFS

MeasurementState SteadyMeasurement(int64_t slots) {
  MeasurementState s;
  const size_t n = size_t(slots);
  s.momentary.assign(n, kSteadyLevel);
  s.shortTerm.assign(n, kSteadyLevel);
  s.truePeak.assign(n, kSteadyLevel + 3.0f);  // far below the threshold: no band
  s.pauseFlags.assign(n, 0);
  s.writtenFlags.assign(n, 1);
  const float energy = float(std::pow(10.0, (double(kSteadyLevel) + 0.691) / 10.0));
  s.momentaryEnergy.assign((n + 9) / 10, energy);
  s.shortTermEnergy.assign((n + 9) / 10, energy);
  s.integrated = kSteadyLevel;
  return s;
}

struct SteadyHistory {
  const char* name;
  int64_t slots;
};

const SteadyHistory kSteadyHistories[] = {
    {"1min", kSlotsPerMinute},
    {"20min", 20 * kSlotsPerMinute},
    {"1h", kSlotsPerHour},
    {"3h", 3 * kSlotsPerHour},
};

LoggerDisplay& SteadyGraphOf(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  for (int i = 0; i < graphics.GetNControls(); ++i)
    if (auto* graph = dynamic_cast<LoggerDisplay*>(graphics.GetControl(i))) return *graph;
  std::abort();
}

// The row a level's curve runs along in a graph picture, for the window's
// offset and zoom: the offset on the top edge, offset - zoom on the bottom.
double CurveRow(HistoryWindow& window, const IRECT& graph, double level) {
  const double top = window.Meter().GetParam(qlm::kOffset)->Int();
  const double zoom = window.Meter().GetParam(qlm::kZoom)->Int();
  const double share = (level - (top - zoom)) / zoom;
  return (1.0 - share) * double(graph.H());
}

// The first row from the top in which column x of `drawn` differs clearly
// from the picture without curves, or -1.
int TopCurveRow(const LICE_IBitmap& drawn, const LICE_IBitmap& plain, int x) {
  constexpr int kClearly = 64;
  for (int y = 0; y < drawn.getHeight(); ++y)
    if (ChannelDifference(drawn, plain, x, y) > kClearly) return y;
  return -1;
}

void ShowCurves(HistoryWindow& window, bool shown) {
  window.SetParameter(qlm::kShortTermHistogram, shown ? 1.0 : 0.0);
  window.SetParameter(qlm::kMomentaryHistogram, shown ? 1.0 : 0.0);
}

class SteadyHistoryPicturesTest : public WithMeterBundle<::testing::TestWithParam<SteadyHistory>> {};

TEST_P(SteadyHistoryPicturesTest, NoColumnLeavesTheMeasuredLevelAtAnyWindow) {
  HistoryWindow window(1, 1.0);
  window.Restore(SteadyMeasurement(GetParam().slots));
  LoggerDisplay& graph = SteadyGraphOf(window);
  const IRECT rect = *graph.GetRECT();
  ShowCurves(window, false);
  window.DrawAll();
  std::unique_ptr<LICE_MemBitmap> plain(CopyRegion(window.Graphics().GetDrawBitmap(), rect));
  ShowCurves(window, true);
  // The top of the 3-unit line, and how far antialiasing may move its first
  // clearly coloured row.
  const double lineTop = CurveRow(window, rect, kSteadyLevel) - 1.5;
  constexpr double kRowSlack = 1.5;
  for (int index = 0; index <= kDayWindow; ++index) {
    window.ChooseWindow(index);
    window.DrawAll();
    const std::string where = std::string(GetParam().name) + " of history, window index " + std::to_string(index);
    for (const std::vector<float>* columns : {&graph.ShortTermColumns(), &graph.MomentaryColumns()}) {
      ASSERT_FALSE(columns->empty()) << where;
      for (size_t c = 0; c < columns->size(); ++c) {
        if (std::abs((*columns)[c] - kSteadyLevel) <= 1e-3f) continue;
        ADD_FAILURE() << where << ": column " << c << " of " << columns->size() << " holds " << (*columns)[c];
        break;
      }
    }
    std::unique_ptr<LICE_MemBitmap> drawn(CopyRegion(window.Graphics().GetDrawBitmap(), rect));
    // The line runs from the first column over recorded slots to the last:
    // the pixel columns it crosses whole.
    const int from = int(std::ceil(graph.CurveStartX())) - rect.L;
    const int to = int(std::floor(graph.CurveEndX())) - rect.L - 1;
    for (int x = std::max(from, 0); x <= to && x < rect.W(); ++x) {
      const int top = TopCurveRow(*drawn, *plain, x);
      if (std::abs(double(top) - lineTop) <= kRowSlack) continue;
      ADD_FAILURE() << where << ": pixel column " << x << " of " << rect.W() << " is coloured from row " << top
                    << ", the curve's line from row " << lineTop;
      LICE_KeepPicture(drawn.get(), (std::string("steady_") + GetParam().name + "_" + std::to_string(index)).c_str());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Histories, SteadyHistoryPicturesTest, ::testing::ValuesIn(kSteadyHistories),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
