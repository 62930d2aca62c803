#pragma once
// One value per drawn column from a stretch of an engine history, for the
// history graph and its overview strip.
//
// The histories live in the engine's paged storage and are read through a
// HistoryReader, so a column cannot hand Interpolate a pointer into them.
// Copying a whole day's stretch would double the memory of the histories;
// instead each column copies only the slots its step reads (its own slots
// plus the neighbours the kernel looks at) into a small scratch array and
// resamples that. The result equals resampling the whole stretch at once:
// the neighbour clamp at the stretch's last slot falls inside the copy
// whenever the copy reaches it.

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

// Source positions per column: the last slot falls on the last column.
inline double ColumnStep(const ColumnRange& range) {
  if (range.columns > 1) return double(range.count - 1) / double(range.columns - 1);
  return double(range.count - 1);  // a single column covers the whole stretch
}

// Resamples with a reader of the slots: read(firstSlot, count, out).
template <class T, class Read>
void ResampleColumns(const ColumnRange& range, ColumnKernel kernel, std::vector<T>& scratch, T* out, Read read) {
  if (range.count <= 0 || range.columns <= 0 || !out) return;
  const int64_t last = range.count - 1;
  const double step = ColumnStep(range);
  // Slots one column reads beyond its first: its step, the partly covered
  // slot after it and the kernel's right neighbour.
  const int64_t reach = int64_t(std::ceil(step)) + 3;
  for (int k = 0; k < range.columns; ++k) {
    const double pos = k * step;
    const int64_t firstSlot = std::min<int64_t>(int64_t(pos), last);
    const int64_t lastSlot = std::min<int64_t>(last, firstSlot + reach);
    const int64_t copied = lastSlot - firstSlot + 1;
    if (scratch.size() < size_t(copied)) scratch.resize(size_t(copied));
    read(range.first + firstSlot, copied, scratch.data());
    out[k] = Interpolate<T>(scratch.data(), pos - double(firstSlot), step, int(lastSlot - firstSlot), false,
                            kernel.kernel, kernel.inner);
  }
}

inline void ResampleLevels(const HistoryReader& reader, LevelHistory which, const ColumnRange& range,
                           ColumnKernel kernel, std::vector<float>& scratch, float* out) {
  ResampleColumns<float>(range, kernel, scratch, out, [&](int64_t first, int64_t count, float* to) {
    reader.CopyLevels(which, first, count, to);
  });
}

inline void ResampleFlags(const HistoryReader& reader, FlagHistory which, const ColumnRange& range,
                          std::vector<int>& scratch, int* out) {
  ResampleColumns<int>(range, kPeakKernel, scratch, out, [&](int64_t first, int64_t count, int* to) {
    reader.CopyFlags(which, first, count, to);
  });
}

}  // namespace qlm
