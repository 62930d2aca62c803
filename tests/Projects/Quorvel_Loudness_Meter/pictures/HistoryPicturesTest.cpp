// The history graph and its overview strip against reference pictures, for
// each history length and history window. The references are kept in
// pictures/reference/; QLM_WRITE_REFERENCE_PICTURES=1 writes them anew from
// the code under test instead of comparing.
//
// The references were drawn when every column came from the resampling
// kernel, which sums a wide column's slots one by one in float. A wide column
// now is the exact mean (or maximum) of the same slots, from the history's
// range summaries. So a pixel matches when each channel differs by at most
// 2, or else when the difference comes from such a column: within 3 pixels
// (the widest stroke's half-width and its antialiasing) of a drawn column
// whose value moved between the kernel's sum and the exact mean, by at most
// 2 + 255 x (that move in pixels + one subpixel row of coverage, 1/16), or
// any amount where a flag or true-peak band column turned on or off.

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <memory>
#include <string>

#include "HistoryWindow.h"
#include "PictureCompare.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundleSuite.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerColumns.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "standins/LICE/lice_picture.h"

using namespace qlm::pictures;

namespace {

struct Case {
  const char* name;
  int64_t slots;
  int window;
};

const Case kCases[] = {
    {"1min_10s", kSlotsPerMinute, kTenSecondWindow}, {"1min_24h", kSlotsPerMinute, kDayWindow},
    {"1h_10s", kSlotsPerHour, kTenSecondWindow},     {"1h_24h", kSlotsPerHour, kDayWindow},
    {"24h_10s", kSlotsPerDay, kTenSecondWindow},     {"24h_24h", kSlotsPerDay, kDayWindow},
};

// The largest difference of one colour channel between two pictures of one size.
int WorstChannelDifference(const LICE_IBitmap& shown, const LICE_IBitmap& expected) {
  int worst = 0;
  for (int y = 0; y < shown.getHeight(); ++y)
    for (int x = 0; x < shown.getWidth(); ++x)
      for (int shift : {0, 8, 16}) {
        const LICE_pixel a = LICE_GetPixel(&shown, x, y), b = LICE_GetPixel(&expected, x, y);
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
      }
  return worst;
}

// Coverage is sampled on a grid of subpixel rows, so an edge moved by any
// amount may change a pixel it crosses by one row's share.
constexpr double kCoverageStep = 1.0 / 16.0;

// Per window pixel column, the channel difference the summaries may cause.
class Allowance {
 public:
  explicit Allowance(int width) : mLimit(size_t(std::max(width, 0)), 2) {}
  int At(int x) const { return x >= 0 && x < int(mLimit.size()) ? mLimit[size_t(x)] : 2; }

  // One drawn curve: its columns from the kernel and from the summaries, laid
  // from startX to endX, pxPerUnit pixels per unit of value (0: a band that is
  // either drawn or not).
  template <class T>
  void Add(const std::vector<T>& kernel, const std::vector<T>& summarised, double startX, double endX,
           double pxPerUnit) {
    const size_t n = kernel.size();
    for (size_t k = 0; k < n; ++k) {
      if (kernel[k] == summarised[k]) continue;
      const double move = pxPerUnit > 0.0 ? std::abs(double(kernel[k]) - double(summarised[k])) * pxPerUnit : 1.0;
      const int limit = int(std::min(255.0, 2.0 + std::ceil(255.0 * (move + kCoverageStep))));
      const double x = n > 1 ? startX + double(k) * (endX - startX) / double(n - 1) : startX;
      for (int px = int(std::floor(x)) - 3; px <= int(std::ceil(x)) + 3; ++px)
        if (px >= 0 && px < int(mLimit.size())) mLimit[size_t(px)] = std::max(mLimit[size_t(px)], limit);
    }
  }

 private:
  std::vector<int> mLimit;
};

// Every column of a stretch of `all` from the kernel, as the references were
// drawn.
template <class T>
std::vector<T> KernelColumns(const std::vector<T>& all, const qlm::ColumnRange& range, qlm::ColumnKernel kernel) {
  std::vector<T> out(size_t(range.columns));
  const double step = qlm::ColumnStep(range);
  for (int k = 0; k < range.columns; ++k)
    out[size_t(k)] = Interpolate<T>(all.data() + range.first, k * step, step, int(range.count - 1), false,
                                    kernel.kernel, kernel.inner);
  return out;
}

// Every slot of the histories the curves draw, read once.
struct AllSlots {
  explicit AllSlots(const HistoryReader& reader) {
    const int64_t n = reader.Length10();
    for (auto* levels : {&shortTerm, &momentary, &truePeak}) levels->resize(size_t(n));
    pause.resize(size_t(n));
    reader.CopyLevels(LevelHistory::kShortTerm, 0, n, shortTerm.data());
    reader.CopyLevels(LevelHistory::kMomentary, 0, n, momentary.data());
    reader.CopyLevels(LevelHistory::kTruePeak, 0, n, truePeak.data());
    reader.CopyFlags(FlagHistory::kPause, 0, n, pause.data());
  }
  std::vector<float> shortTerm, momentary, truePeak;
  std::vector<int> pause;
};

// What the summaries may change in one control's curves.
struct Curves {
  qlm::ColumnRange range;
  qlm::ColumnKernel curveKernel;
  double startX, endX, pxPerDb;
  int peakHold;  // columns a true-peak flag is held; 0: not held
};

void AddCurves(const HistoryReader& reader, const AllSlots& all, const Curves& c, float threshold,
               Allowance& allowance) {
  std::vector<float> scratch;
  std::vector<int> flagScratch;
  const struct {
    LevelHistory which;
    const std::vector<float>& slots;
  } curves[] = {{LevelHistory::kShortTerm, all.shortTerm}, {LevelHistory::kMomentary, all.momentary}};
  for (const auto& curve : curves) {
    std::vector<float> summarised(size_t(c.range.columns));
    qlm::ResampleLevels(reader, curve.which, c.range, c.curveKernel, scratch, summarised.data());
    allowance.Add(KernelColumns(curve.slots, c.range, c.curveKernel), summarised, c.startX, c.endX, c.pxPerDb);
  }
  std::vector<float> peaks(size_t(c.range.columns));
  qlm::ResampleLevels(reader, LevelHistory::kTruePeak, c.range, qlm::kPeakKernel, scratch, peaks.data());
  const std::vector<float> kernelPeaks = KernelColumns(all.truePeak, c.range, qlm::kPeakKernel);
  std::vector<int> band(peaks.size()), kernelBand(peaks.size());
  qlm::FlagTruePeakColumns(peaks.data(), int(peaks.size()), threshold, c.peakHold, band.data());
  qlm::FlagTruePeakColumns(kernelPeaks.data(), int(peaks.size()), threshold, c.peakHold, kernelBand.data());
  allowance.Add(kernelBand, band, c.startX, c.endX, 0.0);
  std::vector<int> pause(size_t(c.range.columns));
  qlm::ResampleFlags(reader, FlagHistory::kPause, c.range, flagScratch, pause.data());
  allowance.Add(KernelColumns(all.pause, c.range, qlm::kPeakKernel), pause, c.startX, c.endX, 0.0);
}

template <class T>
T* Find(IGraphics& graphics) {
  for (int i = 0; i < graphics.GetNControls(); ++i)
    if (auto* control = dynamic_cast<T*>(graphics.GetControl(i))) return control;
  return nullptr;
}

// The allowance over the whole window's width for the graph and the strip.
Allowance SummaryAllowance(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  Allowance allowance(graphics.Width());
  const DisplayProperties* view = Find<DisplayProperties>(graphics);
  const IRECT graph = *Find<LoggerDisplay>(graphics)->GetRECT();
  const IRECT strip = *Find<LoggerDisplayControl>(graphics)->GetRECT();
  const double zoom = window.Meter().GetParam(qlm::kZoom)->Int();
  const float threshold = float(window.Meter().GetParam(qlm::kTruePeakThreshold)->Int());
  const int64_t historySize = view->mHistorySize.load(), entriesNow = view->mEntriesNow.load();
  const int windowSlots = view->mWindow.load(), visible = view->mVisibleCount.load();
  HistoryReader reader(window.Meter().GetEngine());
  const AllSlots all(reader);

  const qlm::CurveSpan span =
      qlm::GraphCurveSpan(graph.L, graph.R, windowSlots, visible, entriesNow, view->mScroll.load(), historySize);
  AddCurves(reader, all,
            {{view->mFirstVisible.load(), visible, graph.W()}, qlm::kCurveKernel, span.startX, span.endX,
             graph.H() / zoom, qlm::TruePeakHoldColumns(historySize, windowSlots)},
            threshold, allowance);
  const qlm::SelectorPlace place =
      qlm::StripSelector(strip.L, strip.R, entriesNow, windowSlots, historySize, view->mScroll.load());
  AddCurves(reader, all,
            {{0, historySize, strip.W()}, qlm::kStripKernel, strip.L - place.leftExtension,
             strip.R + place.rightExtension, strip.H() / zoom, 0},
            threshold, allowance);
  return allowance;
}

std::string ReferencePath(const Case& c) {
  return std::string(QLM_REFERENCE_PICTURES) + "/history_" + c.name + ".png";
}

// The graph's curves lie on a grid of one column a design unit, laid over
// absolute slot positions, so that the graph can scroll by whole columns; the
// history pictures above were drawn before, with the columns spread evenly
// over the visible slots. The graph is compared with pictures of its own.
std::string GraphReferencePath(const Case& c) {
  return std::string(QLM_REFERENCE_PICTURES) + "/graph_" + c.name + ".png";
}

IRECT GraphRect(HistoryWindow& window) { return *Find<LoggerDisplay>(window.Graphics())->GetRECT(); }

class HistoryPicturesTest : public WithMeterBundle<::testing::TestWithParam<Case>> {};

TEST_P(HistoryPicturesTest, HistoryDisplaysMatchTheReference) {
  const Case& c = GetParam();
  HistoryWindow window(c.slots, 1.0);
  window.ChooseWindow(c.window);
  window.DrawAll();
  std::unique_ptr<LICE_MemBitmap> drawn(CopyRegion(window.Graphics().GetDrawBitmap(), window.HistoryRegion()));
  std::unique_ptr<LICE_MemBitmap> graph(CopyRegion(window.Graphics().GetDrawBitmap(), GraphRect(window)));
  const char* write = std::getenv("QLM_WRITE_REFERENCE_PICTURES");
  if (write && *write == '2') {  // the graph's pictures only
    ASSERT_TRUE(LICE_WritePNG(GraphReferencePath(c).c_str(), graph.get(), false));
    return;
  }
  if (write && *write == '1') {
    ASSERT_TRUE(LICE_WritePNG(ReferencePath(c).c_str(), drawn.get(), false));
    ASSERT_TRUE(LICE_WritePNG(GraphReferencePath(c).c_str(), graph.get(), false));
    return;
  }
  std::unique_ptr<LICE_IBitmap> graphReference(LICE_LoadPNG(GraphReferencePath(c).c_str()));
  ASSERT_TRUE(graphReference) << GraphReferencePath(c);
  EXPECT_LE(WorstChannelDifference(*graph, *graphReference), 2) << "the graph";
  std::unique_ptr<LICE_IBitmap> reference(LICE_LoadPNG(ReferencePath(c).c_str()));
  ASSERT_TRUE(reference) << ReferencePath(c);
  ASSERT_EQ(reference->getWidth(), drawn->getWidth());
  ASSERT_EQ(reference->getHeight(), drawn->getHeight());
  const Allowance allowance = SummaryAllowance(window);
  const int left = window.HistoryRegion().L;
  IRECT graphInRegion = GraphRect(window);
  graphInRegion.L -= left;
  graphInRegion.R -= left;
  graphInRegion.T -= window.HistoryRegion().T;
  graphInRegion.B -= window.HistoryRegion().T;
  int worst = 0, beyond = 0, summarised = 0;
  for (int y = 0; y < drawn->getHeight(); ++y) {
    for (int x = 0; x < drawn->getWidth(); ++x) {
      if (graphInRegion.Contains(x, y)) continue;
      const LICE_pixel a = LICE_GetPixel(drawn.get(), x, y), b = LICE_GetPixel(reference.get(), x, y);
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        worst = std::max(worst, d);
        if (d > 2) ++summarised;
        if (d > allowance.At(left + x)) {
          ++beyond;
          if (beyond <= 5) ADD_FAILURE() << "at " << x << ", " << y << ": " << d << " where " << allowance.At(left + x) << " is allowed";
        }
      }
    }
  }
  EXPECT_EQ(beyond, 0) << "worst channel difference " << worst << ", " << summarised
                       << " channels beyond 2 where summaries moved a column";
  if (HasFailure()) {
    LICE_KeepPicture(drawn.get(), (std::string("history_") + c.name).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryPicturesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name).replace(std::string(info.param.name).find('_'), 1, "_window_"); });

// The graph and the strip put back their last picture, and their columns,
// while nothing they draw changed. After each kind of change, a window that
// has been drawing all along shows exactly what a window that kept no
// picture shows.
struct Change {
  const char* name;
  void (*apply)(HistoryWindow&);
  // Whether the window to compare with draws before the change too (so its
  // views follow the audio as the other's do), or only after it (so nothing
  // it read before can be in its picture).
  bool freshDrawsBefore = true;
};

const Change kChanges[] = {
    {"nothing", [](HistoryWindow&) {}},
    {"offset", [](HistoryWindow& w) { w.SetParameter(qlm::kOffset, -5.0); }},
    {"split", [](HistoryWindow& w) { w.SetParameter(qlm::kSplitUp, -30.0); }},
    {"zoom", [](HistoryWindow& w) { w.SetParameter(qlm::kZoom, 30.0); }},
    {"short_term_off", [](HistoryWindow& w) { w.SetParameter(qlm::kShortTermHistogram, 0.0); }},
    {"momentary_off", [](HistoryWindow& w) { w.SetParameter(qlm::kMomentaryHistogram, 0.0); }},
    {"true_peak_threshold", [](HistoryWindow& w) { w.SetParameter(qlm::kTruePeakThreshold, -12.0); }},
    {"relative_scale", [](HistoryWindow& w) { w.SetParameter(qlm::kRelativeScale, 1.0); }},
    {"history_window", [](HistoryWindow& w) { w.ChooseWindow(kDayWindow); }},
    // Only the selector box and the graph move; the strip's curves stay.
    {"scroll", [](HistoryWindow& w) {
       w.SetParameter(qlm::kTracking, 0.0);
       DisplayProperties* view = Find<DisplayProperties>(w.Graphics());
       view->mScroll.store(kSlotsPerMinute / 3);
       view->UpdateVisibleRange();
       view->RequestRedraw();
     }},
    {"audio", [](HistoryWindow& w) {
       w.RunTransport();
       for (int tick = 0; tick < 5; ++tick) {
         w.Play(20);
         w.Tick();
       }
     }},
    // Old slots written again: neither the length nor the layout changes.
    {"rewritten_slots", [](HistoryWindow& w) {
       w.RunTransportFrom(kSlotsPerMinute / 2);
       w.Play(100);
       w.Tick();
     }, false},
};

// A full draw in two halves, each cutting the graph and the strip: no kept
// picture is put back, every control draws afresh.
void DrawAfresh(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  IRECT dirty;
  graphics.IsDirty(&dirty);
  const int middle = window.HistoryRegion().MW();
  IRECT left(0, 0, middle, graphics.Height()), right(middle, 0, graphics.Width(), graphics.Height());
  graphics.Draw(&left);
  graphics.Draw(&right);
}

class KeptPicturesTest : public WithMeterBundle<::testing::TestWithParam<Change>> {};

TEST_P(KeptPicturesTest, AfterAChangeTheWindowShowsAFreshDraw) {
  HistoryWindow drawing(kSlotsPerMinute, 1.0), fresh(kSlotsPerMinute, 1.0);
  drawing.ChooseWindow(kTenSecondWindow);  // a window every slot of audio moves
  fresh.ChooseWindow(kTenSecondWindow);
  for (int i = 0; i < 3; ++i) {  // the pictures are kept from the second draw on
    drawing.DrawAll();
    if (GetParam().freshDrawsBefore) DrawAfresh(fresh);
  }
  GetParam().apply(drawing);
  GetParam().apply(fresh);
  drawing.DrawAll();
  DrawAfresh(fresh);
  const IRECT region = drawing.HistoryRegion();
  std::unique_ptr<LICE_MemBitmap> shown(CopyRegion(drawing.Graphics().GetDrawBitmap(), region));
  std::unique_ptr<LICE_MemBitmap> expected(CopyRegion(fresh.Graphics().GetDrawBitmap(), region));
  // A composite cut by the halves' clip may round one level apart.
  EXPECT_LE(WorstChannelDifference(*shown, *expected), 1);
  if (HasFailure()) LICE_KeepPicture(shown.get(), (std::string("kept_") + GetParam().name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptPicturesTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick repaints only the dirty controls' rectangles. A window ticking so
// shows what a window given the same audio shows when each of its ticks
// draws the whole union of the dirty rectangles, in two halves, so that
// every control meeting the union draws afresh.
void TickInHalves(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  IRECT dirty;
  if (!graphics.IsDirty(&dirty)) return;
  const int middle = dirty.MW();
  IRECT left(dirty.L, dirty.T, middle, dirty.B), right(middle, dirty.T, dirty.R, dirty.B);
  graphics.Draw(&left);
  graphics.Draw(&right);
}

class TickedWindow : public WithMeterBundle<::testing::Test> {};

TEST_F(TickedWindow, ShowsWhatTicksDrawingTheWholeUnionShow) {
  for (double scale : {1.0, 2.0}) {
    HistoryWindow ticking(kSlotsPerMinute, scale), whole(kSlotsPerMinute, scale);
    for (HistoryWindow* window : {&ticking, &whole}) {
      window->ChooseWindow(kTenSecondWindow);
      window->DrawAll();
      window->RunTransport();
    }
    for (int tick = 0; tick < 8; ++tick) {
      ticking.Play(2);
      whole.Play(2);
      ticking.Tick();
      TickInHalves(whole);
    }
    const IRECT all(0, 0, ticking.Graphics().Width(), ticking.Graphics().Height());
    std::unique_ptr<LICE_MemBitmap> shown(CopyRegion(ticking.Graphics().GetDrawBitmap(), all));
    std::unique_ptr<LICE_MemBitmap> expected(CopyRegion(whole.Graphics().GetDrawBitmap(), all));
    // A composite cut by the halves' clip may round one level apart; the
    // ticking graph draws only the columns that changed, whose edges may
    // cross one coverage row apart.
    EXPECT_TRUE(Within(*shown, *expected, 1)) << "at scale " << scale;
    if (HasFailure()) LICE_KeepPicture(shown.get(), "ticked_window");
  }
}

}  // namespace
