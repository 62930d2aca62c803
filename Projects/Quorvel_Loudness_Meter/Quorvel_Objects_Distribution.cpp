/*
 * Draws a loudness histogram: measurement slots add counts into atomic level bins through
 * SetBuffer or Feed, which also rations redraw requests, and Draw turns a copy of the bins into a
 * filled and stroked outline over a dB grid. TakeOutline smooths the bins with a triangular
 * kernel, resamples them with a quadratic at least once per display unit, and snaps each vertex to
 * the rasteriser's grid. The outline is filled and stroked in one colour above the split level and
 * another below it. When the whole area is drawn, the picture is kept under a key of every drawing
 * input except the outline. A later draw with the same key restores it and repaints only the rows
 * whose vertices moved, found by ChangedRows and VerticesReaching.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "WDL/IPlug/IPlugBase.h"

namespace qlm {

namespace {

// Truncated toward zero; values beyond int are pushed outside any bin range.
int TruncatedIndex(double x) {
  if (!(x > -1e9)) return -1;
  if (!(x < 1e9)) return 1000000000;
  return static_cast<int>(x);
}

// Whole bins per dB: the bin count divided by 100 in integer arithmetic, so a remainder is dropped
// before the conversion.
double BinsPerDb(int bins) { return static_cast<double>(bins / 100); }

}  // namespace

// Bin 0 starts at -70 dB. With 10 bins per dB, -23.04 dB gives 46.96 * 10 = 469.6, which is bin
// 469.
int DistributionBinOf(double level, double binsPerDb) { return TruncatedIndex((level + 70.0) * binsPerDb); }

// Inverse of the bin mapping at a bin's centre: with 10 bins per dB, position 469 gives 469.5 / 10
// - 70 = -23.05 dB.
double DistributionLevelAt(double position, double binsPerDb) { return (position + 0.5) / binsPerDb - 70.0; }

double DistributionLevelY(double level, int offset, double zoom, double top, double height) {
  // The grid strokes its 1-unit lines over the height less a line.
  const double unitsPerDb = (height - 1.0) / zoom;
  // The offset level sits on the top line's centre, and lower levels lie further down. With a
  // height of 301 and a zoom of 60 there are 5 units per dB, so -23 dB at offset 0 lands 115.5
  // below the top.
  return top + 0.5 + (offset - level) * unitsPerDb;
}

DistributionVertices DistributionVerticesFor(int offset, double zoom, double height, double binsPerDb) {
  DistributionVertices vertices;
  // A zero, negative or NaN zoom, height or density returns the default vertices unchanged.
  if (!(zoom > 0.0) || zoom > 1e6 || !(height > 1.0) || !(binsPerDb > 0.0)) return vertices;
  const double unitsPerDb = (height - 1.0) / zoom;
  const double unitsPerBin = unitsPerDb / binsPerDb;
  // There are enough vertices per bin that neighbours are at most one display unit apart, clamped
  // to 1..10000. At 0.5 units per bin this is 1.
  vertices.perBin = static_cast<int>(std::min(std::ceil(unitsPerBin), 1e4));
  if (vertices.perBin < 1) vertices.perBin = 1;
  // The levels on the top and bottom edges, half a row beyond the grid's
  // outermost line centres.
  auto positionOf = [binsPerDb](double level) { return (level + 70.0) * binsPerDb - 0.5; };
  const double lowest = positionOf(offset - zoom - 0.5 / unitsPerDb);
  const double highest = positionOf(offset + 0.5 / unitsPerDb);
  // Worked example: offset 0, zoom 60, height 301 and 10 bins per dB give lowest 98.5 and highest
  // 700.5, so the vertices run from 98 to 701. Floor and ceil widen the range outward so that the
  // edges are covered.
  const double first = std::floor(lowest * vertices.perBin), last = std::ceil(highest * vertices.perBin);
  if (!(first > -1e9) || !(last < 1e9)) return vertices;  // a range no parameter gives
  vertices.first = static_cast<int>(first);
  vertices.last = static_cast<int>(last);
  return vertices;
}

double DistributionSmoothingRadius(double zoom, double height, double binsPerDb) {
  if (!(zoom > 0.0) || !(height > 1.0) || !(binsPerDb > 0.0)) return 0.0;
  const double unitsPerBin = (height - 1.0) / zoom / binsPerDb;
  // The radius in bins that spans kDistributionSmoothingUnits display units, so the smoothing
  // looks the same width at any zoom. Invalid inputs give 0, meaning no smoothing.
  return kDistributionSmoothingUnits / unitsPerBin;
}

void SmoothDistribution(const std::vector<double>& bins, double radius, std::vector<double>& smoothed) {
  const int count = static_cast<int>(bins.size());
  smoothed.assign(bins.size(), 0.0);
  // Bins strictly within the radius have a weight.
  const int reach = radius > 1.0 ? static_cast<int>(std::min(std::ceil(radius) - 1.0, double(count))) : 0;
  auto weight = [radius](int distance) { return distance == 0 ? 1.0 : 1.0 - std::abs(distance) / radius; };
  // The total covers the full kernel even near the ends, where fewer bins are summed. Bins beyond
  // the ends therefore act as zeros instead of the weights being renormalised.
  double total = 0.0;
  for (int d = -reach; d <= reach; ++d) total += weight(d);
  for (int i = 0; i < count; ++i) {
    double sum = 0.0;
    for (int j = std::max(0, i - reach); j <= std::min(count - 1, i + reach); ++j)
      sum += bins[static_cast<size_t>(j)] * weight(j - i);
    smoothed[static_cast<size_t>(i)] = sum / total;
  }
}

double DistributionValueAt(const std::vector<double>& bins, double position) {
  const int count = static_cast<int>(bins.size());
  auto at = [&](int i) { return i >= 0 && i < count ? bins[static_cast<size_t>(i)] : 0.0; };
  // Floor rather than truncation keeps i below the position for negative positions. The cell's t
  // then runs over [-0.5, 0.5).
  const int i = static_cast<int>(std::floor(position));
  const double t = position - i - 0.5;
  const double ym1 = at(i - 1), y0 = at(i), y1 = at(i + 1), y2 = at(i + 2);
  // These terms form a quadratic over bins i-1 to i+2. A constant run of bins returns its value
  // exactly, but bin values are blurred rather than passed through: a lone bin of 1 at index i
  // reads 0.5 at position i and 0.25 at i+1. Bins outside the array count as zero.
  const double c0 = 0.4375 * (y0 + y1) + 0.0625 * (ym1 + y2);
  const double c1 = 0.25 * ((y1 - y0) + (y2 - ym1));
  const double c2 = 0.25 * ((ym1 + y2) - (y0 + y1));
  return (c2 * t + c1) * t + c0;
}

RowSpan ChangedRows(const OutlinePoints& before, const OutlinePoints& now, double reach) {
  const size_t n = now.y.size();
  // When the vertex counts differ, no vertex-by-vertex comparison is possible, so every row counts
  // as changed.
  if (before.y.size() != n || before.x.size() != n || now.x.size() != n) return {-1e9, 1e9};
  size_t first = n, last = 0;
  for (size_t j = 0; j < n; ++j) {
    if (before.x[j] == now.x[j] && before.y[j] == now.y[j]) continue;
    first = std::min(first, j);
    last = j;
  }
  // Identical outlines return the default span.
  if (first == n) return {};
  // The segments on either side of a moved vertex move with it.
  const size_t from = first > 0 ? first - 1 : 0, to = std::min(n - 1, last + 1);
  double top = 1e300, bottom = -1e300;
  for (size_t j = from; j <= to; ++j)
    for (double y : {before.y[j], now.y[j]}) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  // The span is padded by the ink's reach beyond the path, so the stroke and its antialiasing are
  // repainted too.
  return {top - reach, bottom + reach};
}

VertexRun VerticesReaching(const OutlinePoints& points, double top, double bottom, double reach) {
  const int n = int(points.y.size());
  VertexRun run;
  // A segment qualifies when its y extent overlaps the band widened by the reach on both sides.
  auto reaches = [&](double a, double b) { return std::max(a, b) >= top - reach && std::min(a, b) <= bottom + reach; };
  // A single vertex has no segment, so it is tested as a point.
  if (n == 1 && reaches(points.y[0], points.y[0])) return {0, 0};
  for (int j = 0; j + 1 < n; ++j) {
    if (!reaches(points.y[size_t(j)], points.y[size_t(j) + 1])) continue;
    // The test last < first holds only until the first segment matches. Non-matching segments
    // between matches are still included, so the result is one contiguous run.
    if (run.last < run.first) run.first = j;
    run.last = j + 1;
  }
  return run;
}

}  // namespace qlm

namespace {

// How far the outline's ink reaches from its path: half the line width
// (its round joins too), and a pixel of antialiasing beyond.
double OutlineReach(double scale) { return 0.75 + 1.0 / (scale > 0.0 ? scale : 1.0); }

double SurfaceScale(cairo_surface_t* surface) {
  double sx = 1.0, sy = 1.0;
  if (surface) cairo_surface_get_device_scale(surface, &sx, &sy);
  // Only the vertical scale is returned, because the callers measure rows. Without a surface the
  // scale is 1.
  return sy;
}

// A design-unit coordinate as the rasteriser takes it: on the nearest step of
// its fixed-point grid, 1/256 of a device pixel (rounding half to even, as it
// does).
double OnRasterGrid(double value, double scale) {
  const double steps = 256.0 * (scale > 0.0 ? scale : 1.0);
  // At a scale of 2 there are 512 steps per unit, so 10.3 becomes 5273.6 steps, rounds to 5274,
  // and returns 10.30078125.
  return std::nearbyint(value * steps) / steps;
}

void AppendVertices(cairo_t* cr, const qlm::OutlinePoints& points, const qlm::VertexRun& run) {
  // A fresh sub-path keeps the run from being joined to any point already in the path. The run
  // must be non-empty and within the points.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, points.x[size_t(run.first)], points.y[size_t(run.first)]);
  for (int j = run.first + 1; j <= run.last; ++j) cairo_line_to(cr, points.x[size_t(j)], points.y[size_t(j)]);
}

}  // namespace

DistributionDisplay::DistributionDisplay(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor aboveSplit,
                                         IColor belowSplit, const std::atomic<int>* target)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mAboveSplitColour(aboveSplit),
      mBelowSplitColour(belowSplit),
      mTarget(target) {
  // Bins start at zero counts.
  for (auto& bin : mBins) bin.store(0.0, std::memory_order_relaxed);
}

void DistributionDisplay::AddToBin(int i, double delta) {
  // Indices outside the bins, including the far values from TruncatedIndex, are dropped.
  if (i < 0 || i >= qlm::kDistributionBinCount) return;
  std::atomic<double>& bin = mBins[static_cast<size_t>(i)];
  double old = bin.load(std::memory_order_relaxed);
  // This is an atomic add by compare-and-swap. On failure, compare_exchange_weak reloads old with
  // the current value and the sum is retried, so concurrent adds are not lost.
  while (!bin.compare_exchange_weak(old, old + delta, std::memory_order_relaxed)) {
  }
}

void DistributionDisplay::SetBuffer(int64_t slot, float levelAtSlot, bool replaced, double replacedValue,
                                    int samples) {
  // Each slot is counted once: repeat calls for the same slot only request a redraw.
  if (slot != mCurrentSlot) {
    const double binsPerDb = qlm::BinsPerDb(qlm::kDistributionBinCount);
    // The value the slot replaced loses its count before the new level gains one.
    if (replaced) AddToBin(qlm::DistributionBinOf(replacedValue, binsPerDb), -1.0);
    AddToBin(qlm::DistributionBinOf(static_cast<double>(levelAtSlot), binsPerDb), 1.0);
    mCurrentSlot = slot;
  }
  RequestRedraw(samples);
}

void DistributionDisplay::Feed(const LoudnessMeter& engine, int samples) {
  const int64_t slot = engine.Slot10();
  float level = -100.0f;
  // The level is read only for a new slot. Otherwise SetBuffer ignores the -100 placeholder.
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
  // Example: with a period of 4, a counter of 3 (position 2) and 5 samples, 2 + 5 > 4 wraps past
  // 1, so a redraw is requested and the counter becomes 7 % 4 + 1 = 4.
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

void DistributionDisplay::ReadBins() {
  mBinCopy.resize(static_cast<size_t>(qlm::kDistributionBinCount));
  // Each bin is loaded separately, so drawing works on a plain copy rather than on the atomics.
  for (int i = 0; i < qlm::kDistributionBinCount; ++i) mBinCopy[static_cast<size_t>(i)] = Bin(i);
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
    // The outline is built before the key and the cache checks, because both need to know whether
    // it has vertices and where they lie.
    TakeOutline(r, SurfaceScale(qcairo_get_surface()));
    // Only a draw of the whole area is kept, since a partial draw would leave an incomplete
    // picture.
    const bool keepable = qcairo_drawn_whole();
    if (keepable) MakeDrawKey(r, grid);
    if (!keepable || !MendKeptPicture(cr, r, grid)) {
      DrawRows(cr, r, grid, r.T, r.B);
      if (keepable) {
        mPicture.keep(qcairo_get_surface());
        // The kept points record what the kept picture shows, which is the baseline for the next
        // ChangedRows.
        mKeptPoints = mPoints;
      }
    }
  }
  qcairo_draw();
  return true;
}

bool DistributionDisplay::MendKeptPicture(cairo_t* cr, const IRECT& r, const DbGridInputs& grid) {
  cairo_surface_t* surface = qcairo_get_surface();
  // A key that differs from the kept one makes the restore fail, and Draw then repaints
  // everything.
  if (!mPicture.restore(surface, r, mDrawKey)) return false;
  const qlm::RowSpan changed = qlm::ChangedRows(mKeptPoints, mPoints, OutlineReach(SurfaceScale(surface)));
  if (changed.Empty()) return true;
  // The changed span is widened or clipped to whole cached rows. An empty band means nothing
  // visible moved.
  const qcairo_picture_cache::row_band rows = mPicture.reopen_rows(surface, changed.top, changed.bottom);
  if (rows.empty()) return true;
  DrawRows(cr, r, grid, rows.top, rows.bottom);
  mPicture.keep_rows(surface, rows);
  // Only after the rows are kept may the baseline move on. Otherwise later comparisons would miss
  // this change.
  mKeptPoints = mPoints;
  return true;
}

void DistributionDisplay::DrawRows(cairo_t* cr, const IRECT& r, const DbGridInputs& grid, double top,
                                   double bottom) {
  // The colours change where the scale puts the split level.
  const double splitY = qlm::DistributionLevelY(mSplit, mOffset, mZoom, r.T, r.H());
  // The histogram draws under the grid, and the grid is clipped to the rows being repainted so a
  // partial repaint matches a full one.
  if (!mPoints.y.empty()) DrawHistogram(cr, r, r.T - splitY, top, bottom);
  cairo_rectangle(cr, r.L, top, r.W(), bottom - top);
  cairo_clip(cr);
  DrawDbGridLines(cr, r.L, r.T, r.R, r.H(), grid, mZoom, 1.0, IColor(25, 255, 255, 255));
  qcairo_reset_clip(cr);
  // Clears any leftover path so it cannot leak into the next drawing.
  cairo_new_path(cr);
}

void DistributionDisplay::TakeOutline(const IRECT& r, double scale) {
  mPoints.Clear();
  // The outline stays empty for a non-positive zoom or height, and DrawRows then draws only the
  // grid.
  if (!(mZoom > 0.0) || r.H() <= 0) return;
  mVertical = true;
  mAutoRange = true;
  mZeroFloor = true;
  mX1 = r.R - 1;
  mX2 = r.L + 1;

  const double binsPerDb = qlm::BinsPerDb(qlm::kDistributionBinCount);
  const qlm::DistributionVertices vertices = qlm::DistributionVerticesFor(mOffset, mZoom, r.H(), binsPerDb);
  mFine.clear();
  // At least two vertices are needed to make a segment.
  if (vertices.Count() < 2) return;
  ReadBins();
  // Smoothing happens in bin space, and the result is then sampled at every vertex position.
  qlm::SmoothDistribution(mBinCopy, qlm::DistributionSmoothingRadius(mZoom, r.H(), binsPerDb), mSmoothed);
  for (int k = vertices.first; k <= vertices.last; ++k)
    mFine.push_back(qlm::DistributionValueAt(mSmoothed, vertices.Position(k)));
  // The path lays its values evenly from y1 to y2: the first vertex's level
  // and the last's.
  mY1 = qlm::DistributionLevelY(qlm::DistributionLevelAt(vertices.Position(vertices.first), binsPerDb), mOffset,
                                mZoom, r.T, r.H());
  mY2 = qlm::DistributionLevelY(qlm::DistributionLevelAt(vertices.Position(vertices.last), binsPerDb), mOffset,
                                mZoom, r.T, r.H());

  // Every vertex, one per fine value, so that two outlines compare vertex by
  // vertex even where a straight run would fold into one segment of a path;
  // each where the rasteriser puts it, so that a rescale too small to move
  // any vertex on its grid leaves the picture as it is.
  const int n = static_cast<int>(mFine.size());
  qcairo_line_array_points(mFine.data(), n, n, [this, scale](double x, double y) {
    mPoints.x.push_back(OnRasterGrid(x, scale));
    mPoints.y.push_back(OnRasterGrid(y, scale));
  });
}

void DistributionDisplay::MakeDrawKey(const IRECT& r, const DbGridInputs& grid) {
  // The key covers every input that changes the picture except the outline's vertices, which are
  // compared separately by ChangedRows.
  mDrawKey.clear();
  mDrawKey.add(r);
  mDrawKey.add(SurfaceScale(qcairo_get_surface()));
  mDrawKey.add(mOffset);
  mDrawKey.add(mSplit);
  mDrawKey.add(mZoom);
  mDrawKey.add(mAboveSplitColour);
  mDrawKey.add(mBelowSplitColour);
  AddToKey(mDrawKey, grid);
  // Whether an outline exists changes what DrawRows paints, even if the vertex positions cannot be
  // compared.
  mDrawKey.add(!mPoints.y.empty());
}

void DistributionDisplay::DrawHistogram(cairo_t* cr, const IRECT& r, double splitDepth, double top,
                                        double bottom) {
  // The split level lies -splitDepth below the top edge.
  const SideBand above{static_cast<double>(r.T), -splitDepth};
  const SideBand below{r.T - splitDepth, r.H() + splitDepth};
  // Both fills go first, so that each stroke lies on top of both fills.
  FillSide(cr, r, above, mAboveSplitColour, top, bottom);
  FillSide(cr, r, below, mBelowSplitColour, top, bottom);
  StrokeSide(cr, r, above, mAboveSplitColour, top, bottom);
  StrokeSide(cr, r, below, mBelowSplitColour, top, bottom);
}

void DistributionDisplay::ClipToSide(cairo_t* cr, const IRECT& r, const SideBand& side) {
  cairo_rectangle(cr, r.L, side.top, r.W(), side.height);
  cairo_clip(cr);
}

namespace {

// The rows of a side band that lie between top and bottom.
struct Rows {
  double top, bottom;
  bool Empty() const { return !(bottom > top); }
};
Rows SideRows(double sideTop, double sideHeight, double top, double bottom) {
  // Negative heights are normalised: a top of 100 and a height of -20 give rows 80 to 100. These
  // are then intersected with the repaint band.
  const double a = std::min(sideTop, sideTop + sideHeight), b = std::max(sideTop, sideTop + sideHeight);
  return {std::max(a, top), std::min(b, bottom)};
}

}  // namespace

void DistributionDisplay::FillSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour, double top,
                                   double bottom) {
  const Rows rows = SideRows(side.top, side.height, top, bottom);
  const qlm::VertexRun run = qlm::VerticesReaching(mPoints, rows.top, rows.bottom, OutlineReach(SurfaceScale(qcairo_get_surface())));
  if (rows.Empty() || run.last < run.first) return;
  IColor fill = colour;
  fill.A = 100;
  // The clips are nested: first the repaint band, then the side's band.
  cairo_rectangle(cr, r.L, top, r.W(), bottom - top);
  cairo_clip(cr);
  ClipToSide(cr, r, side);
  // The outline closed along the count's zero edge: the area under it.
  const double zeroX = r.R - 1;
  AppendVertices(cr, mPoints, run);
  // At the outline's first or last vertex, the closing edge runs to the bottom or top edge.
  // Elsewhere it runs straight across from the run's end vertex to the zero column.
  const bool toTop = run.last == int(mPoints.y.size()) - 1, fromBottom = run.first == 0;
  cairo_line_to(cr, zeroX, toTop ? double(r.T) : mPoints.y[size_t(run.last)]);
  cairo_line_to(cr, zeroX, fromBottom ? double(r.B) : mPoints.y[size_t(run.first)]);
  cairo_close_path(cr);
  qcairo_set_source_rgba(cr, fill);
  cairo_fill(cr);
  qcairo_reset_clip(cr);
  cairo_new_path(cr);
}

void DistributionDisplay::StrokeSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour, double top,
                                     double bottom) {
  const Rows rows = SideRows(side.top, side.height, top, bottom);
  const qlm::VertexRun run = qlm::VerticesReaching(mPoints, rows.top, rows.bottom, OutlineReach(SurfaceScale(qcairo_get_surface())));
  if (rows.Empty() || run.last < run.first) return;
  cairo_rectangle(cr, r.L, top, r.W(), bottom - top);
  cairo_clip(cr);
  ClipToSide(cr, r, side);
  qcairo_set_source_rgba(cr, colour);
  // The 1.5 line width matches the 0.75 half-width assumed by OutlineReach.
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  AppendVertices(cr, mPoints, run);
  cairo_stroke(cr);
  qcairo_reset_clip(cr);
  cairo_new_path(cr);
}
