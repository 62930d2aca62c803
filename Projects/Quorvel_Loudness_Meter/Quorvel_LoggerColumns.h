#pragma once
// One value per drawn column from a stretch of an engine history, for the
// history graph and its overview strip.
//
// The histories live in the engine's paged storage and are read through a
// HistoryReader, so a column cannot hand Interpolate a pointer into them.
// Two ways to a column's value, by how many slots the column covers:
// - A wide column (kSummaryColumnSlots or more) is the mean or maximum of its
//   slots, from the reader's range summaries, in time that does not grow
//   with the slots. That is what the kernel's sampling of the same slots
//   comes to, up to the rounding of its float running sum and the kernel's
//   weighting of the column's two edge slots.
// - A narrow column copies only the slots its step reads (its own slots plus
//   the neighbours the kernel looks at) into a small scratch array and
//   resamples that. The result equals resampling the whole stretch at once:
//   the neighbour clamp at the stretch's last slot falls inside the copy
//   whenever the copy reaches it.
// So a redraw costs at most columns x kSummaryColumnSlots slot reads, plus
// the summaries, whatever the length of the stretch.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Resampler2.h"

namespace qlm {

static_assert(std::is_same<int32_t, int>::value, "flag histories resample as int");

// Slots [first, first + count) of a history laid over `columns` columns.
struct ColumnRange {
  int64_t first = 0;
  int64_t count = 0;
  int columns = 0;
};

struct ColumnKernel {
  int kernel = interp_none;
  int inner = inner_max;
};
constexpr ColumnKernel kCurveKernel{interp_linear, inner_average};   // the graph's curves
constexpr ColumnKernel kStripKernel{interp_none, inner_average};     // the strip's curves
constexpr ColumnKernel kPeakKernel{interp_none, inner_max};          // true peak and flags

// Columns covering at least this many slots are read from range summaries.
constexpr int64_t kSummaryColumnSlots = 64;

// Source positions per column: the last slot falls on the last column.
inline double ColumnStep(const ColumnRange& range) {
  if (range.columns > 1) return double(range.count - 1) / double(range.columns - 1);
  return double(range.count - 1);  // a single column covers the whole stretch
}

// The slots [first, first + count) that Interpolate reduces for the column
// starting at pos (relative to the stretch), when it reduces more than one.
struct ColumnSlots {
  int64_t first = 0;
  int64_t count = 0;
};
inline ColumnSlots ReducedSlots(double pos, double step, int64_t last) {
  const int64_t first = int64_t(pos);
  const int64_t end = int64_t(std::min(std::trunc(pos + step), double(last)));
  return {first, end - first};
}

// Columns on a grid of `step` source positions from slot `origin`: column k
// starts at position k * step, over the slots [origin, origin + last]. The
// columns of a range are a grid whose column 0 sits on the range's first
// slot; the history graph lays a grid of its own over absolute slot
// positions, so that a column keeps its value while the window scrolls.
struct ColumnGrid {
  int64_t origin = 0;
  double step = 1.0;
  int64_t last = 0;
};
inline ColumnGrid GridOf(const ColumnRange& range) { return {range.first, ColumnStep(range), range.count - 1}; }

// Resamples grid columns [fromColumn, fromColumn + columns) into out, with a
// reader of the slots, read(firstSlot, count, out), and of their summaries,
// summarise(firstSlot, count, inner) for the reduction of a wide column.
// Every column must start at or before the grid's last slot.
template <class T, class Read, class Summarise>
void ResampleGridColumns(const ColumnGrid& grid, int64_t fromColumn, int columns, ColumnKernel kernel,
                         std::vector<T>& scratch, T* out, Read read, Summarise summarise) {
  if (grid.last < 0 || columns <= 0 || !out) return;
  const int64_t last = grid.last;
  const double step = grid.step;
  const bool reduces = step >= 1.0 && (kernel.inner == inner_average || kernel.inner == inner_max);
  // Slots one column reads beyond its first: its step, the partly covered
  // slot after it and the kernel's right neighbour.
  const int64_t reach = int64_t(std::ceil(step)) + 3;
  for (int j = 0; j < columns; ++j) {
    const double pos = double(fromColumn + j) * step;
    const ColumnSlots wide = ReducedSlots(pos, step, last);
    if (reduces && wide.count >= kSummaryColumnSlots) {
      out[j] = summarise(grid.origin + wide.first, wide.count, kernel.inner);
      continue;
    }
    const int64_t firstSlot = std::min<int64_t>(int64_t(pos), last);
    const int64_t lastSlot = std::min<int64_t>(last, firstSlot + reach);
    const int64_t copied = lastSlot - firstSlot + 1;
    if (scratch.size() < size_t(copied)) scratch.resize(size_t(copied));
    read(grid.origin + firstSlot, copied, scratch.data());
    out[j] = Interpolate<T>(scratch.data(), pos - double(firstSlot), step, int(lastSlot - firstSlot), false,
                            kernel.kernel, kernel.inner);
  }
}

template <class T, class Read, class Summarise>
void ResampleColumns(const ColumnRange& range, ColumnKernel kernel, std::vector<T>& scratch, T* out, Read read,
                     Summarise summarise) {
  if (range.count <= 0 || range.columns <= 0) return;
  ResampleGridColumns<T>(GridOf(range), 0, range.columns, kernel, scratch, out, read, summarise);
}

inline void ResampleLevels(const HistoryReader& reader, LevelHistory which, const ColumnGrid& grid,
                           int64_t fromColumn, int columns, ColumnKernel kernel, std::vector<float>& scratch,
                           float* out) {
  ResampleGridColumns<float>(
      grid, fromColumn, columns, kernel, scratch, out,
      [&](int64_t first, int64_t count, float* to) { reader.CopyLevels(which, first, count, to); },
      [&](int64_t first, int64_t count, int inner) {
        if (inner == inner_max) return reader.LevelMax(which, first, count);
        return float(reader.LevelSum(which, first, count) / double(count));
      });
}

inline void ResampleFlags(const HistoryReader& reader, FlagHistory which, const ColumnGrid& grid,
                          int64_t fromColumn, int columns, std::vector<int>& scratch, int* out) {
  ResampleGridColumns<int>(
      grid, fromColumn, columns, kPeakKernel, scratch, out,
      [&](int64_t first, int64_t count, int* to) { reader.CopyFlags(which, first, count, to); },
      [&](int64_t first, int64_t count, int) { return reader.FlagMax(which, first, count); });
}

inline void ResampleLevels(const HistoryReader& reader, LevelHistory which, const ColumnRange& range,
                           ColumnKernel kernel, std::vector<float>& scratch, float* out) {
  if (range.count <= 0 || range.columns <= 0) return;
  ResampleLevels(reader, which, GridOf(range), 0, range.columns, kernel, scratch, out);
}

inline void ResampleFlags(const HistoryReader& reader, FlagHistory which, const ColumnRange& range,
                          std::vector<int>& scratch, int* out) {
  if (range.count <= 0 || range.columns <= 0) return;
  ResampleFlags(reader, which, GridOf(range), 0, range.columns, scratch, out);
}

}  // namespace qlm
