#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"

namespace qlm {

void HistoryColumns::Resize(int columns) {
  if (columns == Columns()) return;
  for (auto* levels : {&shortTerm, &momentary, &truePeak}) levels->resize(size_t(columns));
  for (auto* flags : {&truePeakFlags, &pause, &written}) flags->resize(size_t(columns));
  mReadValid = false;
}

bool HistoryColumns::Request::operator==(const Request& other) const {
  auto fields = [](const Request& r) {
    return std::make_tuple(r.changes, r.range.first, r.range.count, r.range.columns, r.curveKernel.kernel,
                           r.curveKernel.inner, r.shown.shortTerm, r.shown.momentary, r.shown.truePeak, r.threshold,
                           r.peakHold, r.timeCode);
  };
  return fields(*this) == fields(other);
}

void HistoryColumns::ResampleAs(uint64_t stamp, const HistoryReader& reader, const ColumnRange& range,
                                ColumnKernel curveKernel, CurveChoice shown, float threshold, int peakHold,
                                bool timeCode) {
  const Request request{stamp, range, curveKernel, shown, threshold, peakHold, timeCode};
  if (mReadValid && request == mRead) return;
  ReadHistories(reader, request);
  mRead = request;
  mReadValid = true;
}

void HistoryColumns::ReadHistories(const HistoryReader& reader, const Request& request) {
  const ColumnRange& range = request.range;
  const CurveChoice& shown = request.shown;
  if (shown.shortTerm)
    ResampleLevels(reader, LevelHistory::kShortTerm, range, request.curveKernel, mScratchLevels, shortTerm.data());
  if (shown.momentary || !shown.shortTerm)
    ResampleLevels(reader, LevelHistory::kMomentary, range, request.curveKernel, mScratchLevels, momentary.data());
  if (shown.truePeak) {
    ResampleLevels(reader, LevelHistory::kTruePeak, range, kPeakKernel, mScratchLevels, truePeak.data());
    FlagTruePeakColumns(truePeak.data(), range.columns, request.threshold, request.peakHold, truePeakFlags.data());
  }
  ResampleFlags(reader, FlagHistory::kPause, range, mScratchFlags, pause.data());
  if (request.timeCode) ResampleFlags(reader, FlagHistory::kWritten, range, mScratchFlags, written.data());
}

void HistoryColumns::AddTo(qcairo_draw_key& key) const {
  for (const auto* levels : {&shortTerm, &momentary, &truePeak}) key.add(*levels);
  for (const auto* flags : {&truePeakFlags, &pause, &written}) key.add(*flags);
}

const float* HistoryColumns::MainCurve(CurveChoice shown) const {
  if (shown.shortTerm) return shortTerm.data();
  return shown.momentary ? momentary.data() : nullptr;
}

PathCopy::~PathCopy() { Clear(); }

void PathCopy::Take(cairo_t* cr) {
  Clear();
  mPath = cairo_copy_path(cr);
}

void PathCopy::Clear() {
  if (mPath) cairo_path_destroy(mPath);
  mPath = nullptr;
}

void TakeLinePath(cairo_t* cr, QuorvelCairoArrayPath& paths, const float* values, int n, PathCopy& line) {
  cairo_new_path(cr);
  paths.qcairo_line_array_path(cr, values, n, n);
  line.Take(cr);
}

void TakeBlockPath(cairo_t* cr, QuorvelCairoArrayPath& paths, const int* flags, int n, bool inverted,
                   PathCopy& blocks) {
  cairo_new_path(cr);
  if (inverted)
    paths.qcairo_inverted_solid_block_array_path(cr, flags, n);
  else
    paths.qcairo_solid_block_array_path(cr, flags, n);
  paths.qcairo_line_array_close_path(cr, false);
  blocks.Take(cr);
}

void SetSource(cairo_t* cr, IColor colour, int alpha) {
  cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, alpha / 255.0);
}

void StrokePath(cairo_t* cr, const PathCopy& path, double width) {
  cairo_append_path(cr, path.Path());
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void FillPath(cairo_t* cr, const PathCopy& path) {
  cairo_append_path(cr, path.Path());
  cairo_fill(cr);
}

}  // namespace qlm

namespace qlm {

cairo_pattern_t* CreateSplitGradient(const SplitColouring& c) {
  const IRECT& r = c.rect;
  cairo_pattern_t* gradient = cairo_pattern_create_linear(r.L, r.T, r.L, r.B);
  auto stop = [&](double at, const IColor& colour) {
    cairo_pattern_add_color_stop_rgba(gradient, at, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, c.alpha);
  };
  stop(0.0, c.above);
  stop(c.fraction, c.above);
  stop(c.fraction, c.below);
  stop(1.0, c.below);
  return gradient;
}

namespace {

// A gradient sends every pixel it paints through pixman's general path
// (the gradient fetched, the coverage applied, the blend), several times
// the work of a solid colour, and the split's gradient is one colour on
// every row but the one or two the split crosses. So the rows are painted
// in three bands of whole pixel rows: solid above, the gradient itself over
// the rows next to the split, solid below. A solid colour composites to
// other bytes than the gradient's own colour, though: cairo takes a solid
// colour to 8 bits by truncating its 16-bit premultiplied value, where the
// gradient rounds the 8-bit product of colour and alpha. The solid colours
// are therefore chosen to land on the gradient's bytes.
void SetGradientSolid(cairo_t* cr, IColor colour, double alpha) {
  if (!(alpha > 0.0)) {
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.0);
    return;
  }
  const double alpha8 = std::round(alpha * 255.0);
  auto channel = [&](int value) {
    const double premultiplied8 = std::floor(alpha8 * value / 255.0 + 0.5);
    // The middle of that 8-bit step in cairo's 16-bit premultiplied scale.
    return std::min(1.0, (premultiplied8 * 256.0 + 128.0) / 65535.0 / alpha);
  };
  cairo_set_source_rgba(cr, channel(colour.R), channel(colour.G), channel(colour.B), alpha);
}

// The pixel row (of the surface cr draws on) that a design-unit y falls in.
double DeviceRow(cairo_t* cr, double y, double scale) {
  double x = 0.0;
  cairo_user_to_device(cr, &x, &y);
  return y * scale;
}

double UserY(cairo_t* cr, double deviceRow, double scale) {
  double x = 0.0, y = deviceRow / scale;
  cairo_device_to_user(cr, &x, &y);
  return y;
}

void ClipRows(cairo_t* cr, const IRECT& r, double top, double bottom) {
  cairo_new_path(cr);
  cairo_rectangle(cr, r.L, top, r.R - r.L, bottom - top);
  cairo_clip(cr);
}

void PaintPath(cairo_t* cr, const PathCopy& path, double strokeWidth) {
  if (strokeWidth > 0.0)
    StrokePath(cr, path, strokeWidth);
  else
    FillPath(cr, path);
}

}  // namespace

void PaintSplit(cairo_t* cr, const PathCopy& path, const SplitColouring& c, double strokeWidth) {
  if (!cr || !path) return;
  double scale = 1.0, unused = 1.0;
  cairo_surface_get_device_scale(cairo_get_target(cr), &scale, &unused);
  if (!(scale > 0.0)) scale = 1.0;
  const IRECT& r = c.rect;
  const double split = r.T + std::max(0.0, std::min(1.0, c.fraction)) * (r.B - r.T);
  const double splitRow = DeviceRow(cr, split, scale);
  // A row takes the gradient's colour at its middle: a row whose middle lies
  // more than a pixel from the split has one colour, whatever rounding the
  // gradient's fixed point makes.
  const double aboveEnd = UserY(cr, std::floor(splitRow) - 1.0, scale);
  const double belowStart = UserY(cr, std::floor(splitRow) + 2.0, scale);
  const double top = std::min<double>(r.T, aboveEnd), bottom = std::max<double>(r.B, belowStart);

  cairo_save(cr);
  ClipRows(cr, r, top, aboveEnd);
  SetGradientSolid(cr, c.above, c.alpha);
  PaintPath(cr, path, strokeWidth);
  cairo_restore(cr);

  cairo_save(cr);
  ClipRows(cr, r, aboveEnd, belowStart);
  cairo_pattern_t* gradient = CreateSplitGradient(c);
  cairo_set_source(cr, gradient);
  PaintPath(cr, path, strokeWidth);
  cairo_pattern_destroy(gradient);
  cairo_restore(cr);

  cairo_save(cr);
  ClipRows(cr, r, belowStart, bottom);
  SetGradientSolid(cr, c.below, c.alpha);
  PaintPath(cr, path, strokeWidth);
  cairo_restore(cr);
}

}  // namespace qlm
