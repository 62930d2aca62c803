#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"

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
