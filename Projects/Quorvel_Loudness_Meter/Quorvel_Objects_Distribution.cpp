#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Resampler2.h"
#include "WDL/IPlug/IPlugBase.h"

namespace qlm {

namespace {

// Truncated toward zero; values beyond int are pushed outside any bin range.
int TruncatedIndex(double x) {
  if (!(x > -1e9)) return -1;
  if (!(x < 1e9)) return 1000000000;
  return static_cast<int>(x);
}

double BinsPerDb(int bins) { return static_cast<double>(bins / 100); }

}  // namespace

int DistributionBinOf(double level, double binsPerDb) { return TruncatedIndex((level + 70.0) * binsPerDb); }

DistributionWindow DistributionWindowFor(int offset, double zoom, double binsPerDb) {
  const int first = TruncatedIndex((offset - zoom + 70.0) * binsPerDb);
  const int count = TruncatedIndex((offset + 70.0) * binsPerDb - (first + 1));
  return {first, count};
}

void AverageDistributionWindow(const std::vector<double>& window, std::vector<double>& coarse) {
  const int count = static_cast<int>(window.size());
  const int m = static_cast<int>(coarse.size());
  if (count == 0 || m == 0) return;
  // One coarse value stands for the whole window.
  const double step = m > 1 ? (count - 1) / static_cast<double>(m - 1) : static_cast<double>(count - 1);
  for (int k = 0; k < m; ++k)
    coarse[static_cast<size_t>(k)] =
        Interpolate<double>(window.data(), k * step, step, count - 1, false, interp_none, inner_average);
}

void UpsampleDistribution(const std::vector<double>& coarse, std::vector<double>& fine) {
  const int m = static_cast<int>(coarse.size());
  const int n = static_cast<int>(fine.size());
  if (m == 0 || n == 0) return;
  const double ratio = n > 1 ? (m - 1) / static_cast<double>(n - 1) : 0.0;
  auto at = [&](int i) { return coarse[static_cast<size_t>(std::clamp(i, 0, m - 1))]; };
  for (int j = 0; j < n; ++j) {
    const double x = j * ratio;
    const int i = static_cast<int>(x);
    const double t = x - i - 0.5;
    const double ym1 = at(i - 1), y0 = at(i), y1 = at(i + 1), y2 = at(i + 2);
    const double c0 = 0.4375 * (y0 + y1) + 0.0625 * (ym1 + y2);
    const double c1 = 0.25 * ((y1 - y0) + (y2 - ym1));
    const double c2 = 0.25 * ((ym1 + y2) - (y0 + y1));
    fine[static_cast<size_t>(j)] = (c2 * t + c1) * t + c0;
  }
}

}  // namespace qlm

DistributionDisplay::DistributionDisplay(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor aboveSplit,
                                         IColor belowSplit, const std::atomic<int>* target)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mAboveSplitColour(aboveSplit),
      mBelowSplitColour(belowSplit),
      mTarget(target) {
  for (auto& bin : mBins) bin.store(0.0, std::memory_order_relaxed);
}

void DistributionDisplay::AddToBin(int i, double delta) {
  if (i < 0 || i >= qlm::kDistributionBinCount) return;
  std::atomic<double>& bin = mBins[static_cast<size_t>(i)];
  double old = bin.load(std::memory_order_relaxed);
  while (!bin.compare_exchange_weak(old, old + delta, std::memory_order_relaxed)) {
  }
}

void DistributionDisplay::SetBuffer(int64_t slot, float levelAtSlot, bool replaced, double replacedValue,
                                    int samples) {
  if (slot != mCurrentSlot) {
    const double binsPerDb = qlm::BinsPerDb(qlm::kDistributionBinCount);
    if (replaced) AddToBin(qlm::DistributionBinOf(replacedValue, binsPerDb), -1.0);
    AddToBin(qlm::DistributionBinOf(static_cast<double>(levelAtSlot), binsPerDb), 1.0);
    mCurrentSlot = slot;
  }
  RequestRedraw(samples);
}

void DistributionDisplay::Feed(const LoudnessMeter& engine, int samples) {
  const int64_t slot = engine.Slot10();
  float level = -100.0f;
  if (slot != mCurrentSlot) {
    HistoryReader reader(engine);
    level = reader.Level(LevelHistory::kShortTerm, slot);
  }
  SetBuffer(slot, level, engine.PreviousSlotMeasured(), engine.PreviousShortTerm(), samples);
}

void DistributionDisplay::RequestRedraw(int samples) {
  // One sample moves the counter 1 -> 2 -> ... -> divider -> 1 (1 -> 2 -> 1
  // with a divider below 2) and asks for a redraw when it leaves 1.
  if (samples <= 0) return;
  const int period = std::max(mRedrawDivider.load(std::memory_order_relaxed), 2);
  if (mRedrawCounter > period) {  // the divider was lowered mid-cycle: that cycle ends
    mRedrawCounter = 1;
    --samples;
  }
  const int64_t position = mRedrawCounter - 1;  // samples since the last request, within the cycle
  if (samples > 0 && (position == 0 || position + samples > period)) SetDirty(true);
  mRedrawCounter = int((position + samples) % period) + 1;
}

void DistributionDisplay::ClearBins() {
  for (auto& bin : mBins) bin.store(0.0, std::memory_order_relaxed);
}

double DistributionDisplay::Bin(int i) const {
  if (i < 0 || i >= qlm::kDistributionBinCount) return 0.0;
  return mBins[static_cast<size_t>(i)].load(std::memory_order_relaxed);
}

void DistributionDisplay::SetBin(int i, double count) {
  if (i < 0 || i >= qlm::kDistributionBinCount) return;
  mBins[static_cast<size_t>(i)].store(count, std::memory_order_relaxed);
}

std::vector<double> DistributionDisplay::ReadWindow(const qlm::DistributionWindow& window) const {
  // Bins outside the array (a range reaching below -70 dB, which the
  // parameter reactions normally prevent) read as empty.
  std::vector<double> values(static_cast<size_t>(std::max(window.count, 0)));
  for (int j = 0; j < window.count; ++j) values[static_cast<size_t>(j)] = Bin(window.first + j);
  return values;
}

bool DistributionDisplay::Draw(IGraphics*) {
  qcairo_prepare_draw();
  cairo_t* cr = qcairo_get_cr();
  if (cr) {
    const IRECT r = *qcairo_get_draw_rect();
    mOffset = static_cast<int>(qlm::ParamValue(mPlug, qlm::kOffset, 0.0));
    mSplit = static_cast<int>(qlm::ParamValue(mPlug, qlm::kSplitUp, 0.0));
    mZoom = qlm::ParamValue(mPlug, qlm::kZoom, 60.0);
    const int target = mTarget ? mTarget->load(std::memory_order_relaxed) : 0;
    const DbGridInputs grid = ReadDbGridInputs(mPlug, target);
    TakeOutline(cr, r);
    const bool keepable = qcairo_drawn_whole();
    if (keepable) MakeDrawKey(r, grid);
    if (!keepable || !mPicture.restore(qcairo_get_surface(), r, mDrawKey)) {
      if (mOutline) DrawHistogram(cr, r, (mSplit - mOffset) * (r.H() / mZoom));
      DrawDbGridLines(cr, r.L, r.T, r.R, r.H(), grid, mZoom, 1.0, IColor(25, 255, 255, 255));
      if (keepable) mPicture.keep(qcairo_get_surface());
    }
  }
  qcairo_draw();
  return true;
}

void DistributionDisplay::TakeOutline(cairo_t* cr, const IRECT& r) {
  mOutline.Clear();
  if (!(mZoom > 0.0) || r.H() <= 0) return;
  mVertical = true;
  mAutoRange = true;
  mZeroFloor = true;
  mX1 = r.R - 1;
  mY1 = r.B;
  mX2 = r.L + 1;
  mY2 = r.T;

  const double binsPerDb = qlm::BinsPerDb(qlm::kDistributionBinCount);
  const std::vector<double> window = ReadWindow(qlm::DistributionWindowFor(mOffset, mZoom, binsPerDb));
  mCoarse.assign(static_cast<size_t>(r.H() / 5), 0.0);
  mFine.assign(static_cast<size_t>(r.H()), 0.0);
  qlm::AverageDistributionWindow(window, mCoarse);
  qlm::UpsampleDistribution(mCoarse, mFine);

  const int n = static_cast<int>(mFine.size());
  cairo_new_path(cr);
  qcairo_line_array_path<double>(cr, mFine.data(), n, n);
  mOutline.Take(cr);
  cairo_new_path(cr);
}

void DistributionDisplay::MakeDrawKey(const IRECT& r, const DbGridInputs& grid) {
  mDrawKey.clear();
  mDrawKey.add(r);
  mDrawKey.add(mOffset);
  mDrawKey.add(mSplit);
  mDrawKey.add(mZoom);
  mDrawKey.add(mAboveSplitColour);
  mDrawKey.add(mBelowSplitColour);
  AddToKey(mDrawKey, grid);
  mDrawKey.add(bool(mOutline));
  if (mOutline) mDrawKey.add_path(mOutline.Path());
}

void DistributionDisplay::DrawHistogram(cairo_t* cr, const IRECT& r, double splitDepth) {
  // The outline closed along the count's zero edge: the area under it.
  cairo_new_path(cr);
  cairo_append_path(cr, mOutline.Path());
  qcairo_line_array_close_path(cr, false);
  cairo_path_t* area = cairo_copy_path(cr);
  cairo_new_path(cr);

  // The split level lies -splitDepth below the top edge.
  const SideBand above{static_cast<double>(r.T), -splitDepth};
  const SideBand below{r.T - splitDepth, r.H() + splitDepth};
  FillSide(cr, r, above, mAboveSplitColour, area);
  FillSide(cr, r, below, mBelowSplitColour, area);
  StrokeSide(cr, r, above, mAboveSplitColour, mOutline.Path());
  StrokeSide(cr, r, below, mBelowSplitColour, mOutline.Path());

  cairo_path_destroy(area);
}

void DistributionDisplay::ClipToSide(cairo_t* cr, const IRECT& r, const SideBand& side) {
  cairo_rectangle(cr, r.L, side.top, r.W(), side.height);
  cairo_clip(cr);
}

void DistributionDisplay::FillSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour,
                                   cairo_path_t* area) {
  IColor fill = colour;
  fill.A = 100;
  ClipToSide(cr, r, side);
  cairo_append_path(cr, area);
  qcairo_set_source_rgba(cr, fill);
  cairo_fill(cr);
  qcairo_reset_clip(cr);
  cairo_new_path(cr);
}

void DistributionDisplay::StrokeSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour,
                                     const cairo_path_t* outline) {
  ClipToSide(cr, r, side);
  qcairo_set_source_rgba(cr, colour);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_append_path(cr, outline);
  cairo_stroke(cr);
  qcairo_reset_clip(cr);
  cairo_new_path(cr);
}
