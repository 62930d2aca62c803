#pragma once
// One value per drawn column from a stretch of an engine history, for the
// history graph and its overview strip.
//
// The histories live in the engine's paged storage and are read through a
// HistoryReader, so a column cannot hand Interpolate a pointer into them.
// Two ways to a column's value, by how many slots the column covers:
// - A wide column (kSummaryColumnSlots or more) is reduced from the reader's
//   range summaries, in time that does not grow with the slots. Its maximum
//   is the maximum of every slot under it. Its average is the kernel's,
//   exactly: the kernel visits the column one sub-step (step / slots) apart,
//   once in each slot, and each visit gives 1 - x to its slot and x to the
//   next (linear, x its fraction) or 1 to its slot (none). As x moves by
//   sub-step - 1 from one visit to the next, every slot between the first
//   and the last gets the same weight, 2 - sub-step (or 1). So the column is
//   its slots' sum times that weight, with the two slots at each end weighed
//   visit by visit. (A column the stretch's end cuts short is reduced over
//   its slots before the end only, one visit a slot: see CoveredStep. Where
//   the visits' fraction wraps, the slots there are weighed one by one too.)
//   The sum is in double where the kernel sums in float.
// - A narrow column copies only the slots its step reads (its own slots plus
//   the neighbours the kernel looks at) into a small scratch array and
//   resamples that as a window of the whole stretch, at the column's own
//   position in the stretch: the result equals resampling the whole stretch
//   at once to the bit (a position taken relative to the window would round
//   otherwise where a column ends on a whole slot).
// So a redraw costs at most columns x kSummaryColumnSlots slot reads, plus
// the summaries and a few slots per column, whatever the length of the
// stretch.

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

// The step the column starting at pos is reduced over. A column whose step
// reaches past the stretch's last slot (the one holding "now" on a grid
// laid over absolute slots) is reduced over as many positions as it has
// slots before the last: Interpolate spreads a column's visits over its
// whole step but divides their sum by the slots it reaches, so over the
// whole step the visits past the last slot, never made, would count as
// zeros (a column of levels would read louder than every slot under it).
// So cut, the column visits each of its slots once, a whole slot apart, as
// a column inside the stretch does.
inline double CoveredStep(double pos, double step, int64_t last) {
  if (!(std::trunc(pos + step) > double(last)) || int64_t(pos) > last) return step;
  return double(last - int64_t(pos));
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

// The positions Interpolate visits in a column whose step is at least one
// slot, each computed as it computes them: pos + k * sub for k = 0 ..
// Count() - 1, every one in a slot before the column's end.
class ColumnVisits {
 public:
  ColumnVisits(double pos, double step, int64_t last) : mPos(pos), mFirst(int64_t(pos)) {
    const int64_t end = int64_t(std::min(std::trunc(pos + step), double(last)));
    mDivisor = end - mFirst;
    if (mDivisor <= 0) return;
    mSub = step / double(mDivisor);
    mCount = CountBefore(end);
    mLastDrift = Drift(mCount - 1);
    if (mLastDrift != 0) mWrap = FirstWrapped();
  }

  // What the kernel divides the sum of its visits by; 0 or less when it
  // does not reduce the column.
  int64_t Divisor() const { return mDivisor; }
  double SubStep() const { return mSub; }
  int64_t Count() const { return mCount; }
  double At(int64_t k) const { return mPos + double(k) * mSub; }
  int64_t SlotOf(int64_t k) const { return int64_t(At(k)); }
  int64_t FirstSlot() const { return mFirst; }
  // Whether the visits' fraction wraps at most once, so that the visits land
  // one slot apart everywhere but at one place. A column the stretch's end
  // does not cut short lands once in each of its slots and never wraps,
  // but for rounding.
  bool WrapsAtMostOnce() const { return mDivisor > 0 && mLastDrift >= -1 && mLastDrift <= 1; }
  // The first visit after the wrap; 0 when there is none.
  int64_t Wrap() const { return mWrap; }

  // The weight the kernel gives slot s over all visits: a visit at slot j
  // and fraction x gives 1 - x to j and x to j + 1 (linear), or 1 to j.
  double SlotWeight(int64_t s, bool linear) const {
    const int64_t lowDrift = std::min<int64_t>(0, mLastDrift), highDrift = std::max<int64_t>(0, mLastDrift);
    // Visits landing in s - 1 or s, with a visit's margin for rounding.
    const int64_t from = std::max<int64_t>(0, s - mFirst - highDrift - 2);
    const int64_t to = std::min<int64_t>(mCount - 1, s - mFirst - lowDrift + 1);
    double weight = 0.0;
    for (int64_t k = from; k <= to; ++k) {
      const double p = At(k);
      const int64_t j = int64_t(p);
      const double x = p - double(j);
      if (j == s) weight += linear ? 1.0 - x : 1.0;
      if (linear && j + 1 == s) weight += x;
    }
    return weight;
  }

 private:
  // How many slots visit k lies past the k-th slot after the first: 0 until
  // the visits' fraction wraps, then 1 (sub-step above 1) or -1 (below).
  int64_t Drift(int64_t k) const { return SlotOf(k) - mFirst - k; }

  // The visits: the first from 1 on whose slot is at or past end.
  int64_t CountBefore(int64_t end) const {
    int64_t k = std::max<int64_t>(1, int64_t(std::ceil((double(end) - mPos) / mSub)));
    while (k > 1 && SlotOf(k - 1) >= end) --k;
    while (SlotOf(k) < end) ++k;
    return k;
  }

  // The first visit whose drift is no longer 0 (the positions only grow, so
  // the drift changes once when it changes by one).
  int64_t FirstWrapped() const {
    int64_t lo = 1, hi = mCount - 1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (Drift(mid) != 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }

  double mPos;
  int64_t mFirst;
  int64_t mDivisor = 0;
  double mSub = 1.0;
  int64_t mCount = 0;
  int64_t mLastDrift = 0;
  int64_t mWrap = 0;
};

// A few slots to weigh one by one: at most three runs of slots.
class WeighedSlots {
 public:
  static constexpr int kMostRuns = 3;
  static constexpr int kMostSlots = 8;  // two at each end, four at the wrap
  struct Run {
    int64_t first, last;  // inclusive
  };
  // Adds [first, last], cut to [lo, hi], in order of first.
  void Add(int64_t first, int64_t last, int64_t lo, int64_t hi) {
    first = std::max(first, lo);
    last = std::min(last, hi);
    if (first > last || mCount == kMostRuns) return;
    int at = mCount++;
    for (; at > 0 && mRuns[at - 1].first > first; --at) mRuns[at] = mRuns[at - 1];
    mRuns[at] = {first, last};
  }
  // The runs in order, overlapping or touching ones joined.
  int Merge() {
    int merged = 0;
    for (int r = 0; r < mCount; ++r) {
      if (merged > 0 && mRuns[r].first <= mRuns[merged - 1].last + 1)
        mRuns[merged - 1].last = std::max(mRuns[merged - 1].last, mRuns[r].last);
      else
        mRuns[merged++] = mRuns[r];
    }
    return mCount = merged;
  }
  const Run& operator[](int r) const { return mRuns[r]; }

 private:
  Run mRuns[kMostRuns] = {};
  int mCount = 0;
};

// The kernel's average of a column whose visits wrap at most once, from the
// sum of its slots and the few slots weighed otherwise. `slots` reads the
// stretch's slots at origin + index.
template <class T, class Slots>
double KernelAverage(const ColumnVisits& visits, bool linear, const Slots& slots, int64_t origin) {
  const int64_t lo = visits.FirstSlot();
  const int64_t lastVisit = visits.Count() - 1;
  const int64_t hi = visits.SlotOf(lastVisit) + (linear ? 1 : 0);
  const double passedOver = linear ? 2.0 - visits.SubStep() : 1.0;
  const double sum = slots.Sum(origin + lo, hi - lo + 1);
  if (visits.Wrap() == 0 && lastVisit > 0) {
    // One visit in each slot: only the first slot's and the one after the
    // last visit's weights differ, and only for the linear kernel.
    if (!linear) return sum / double(visits.Divisor());
    const double firstShare = 1.0 - (visits.At(0) - double(lo));
    const double lastShare = visits.At(lastVisit) - double(hi - 1);
    return (passedOver * sum + (firstShare - passedOver) * double(slots.At(origin + lo)) +
            (lastShare - passedOver) * double(slots.At(origin + hi))) /
           double(visits.Divisor());
  }
  WeighedSlots ends;
  ends.Add(lo, lo + 1, lo, hi);
  ends.Add(hi - 1, hi, lo, hi);
  if (visits.Wrap() > 0) {
    const int64_t wrapSlot = visits.SlotOf(visits.Wrap());
    ends.Add(wrapSlot - 2, wrapSlot + 1, lo, hi);
  }
  double total = passedOver * sum;
  T values[WeighedSlots::kMostSlots];
  for (int r = 0, runs = ends.Merge(); r < runs; ++r) {
    const int64_t count = ends[r].last - ends[r].first + 1;
    slots.Copy(origin + ends[r].first, count, values);
    for (int64_t i = 0; i < count; ++i)
      total += (visits.SlotWeight(ends[r].first + i, linear) - passedOver) * double(values[i]);
  }
  return total / double(visits.Divisor());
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

// Resamples grid columns [fromColumn, fromColumn + columns) into out, from
// `slots`, which reads the history's slots with Copy(first, count, out),
// At(slot) and Sum(first, count) (both for floating types only) and
// Max(first, count). Every column must start at or before the grid's last
// slot.
template <class T, class Slots>
void ResampleGridColumns(const ColumnGrid& grid, int64_t fromColumn, int columns, ColumnKernel kernel,
                         std::vector<T>& scratch, T* out, const Slots& slots) {
  if (grid.last < 0 || columns <= 0 || !out) return;
  const int64_t last = grid.last;
  const bool maximum = kernel.inner == inner_max && kernel.kernel == interp_none;
  const bool average = std::is_floating_point<T>::value && kernel.inner == inner_average &&
                       (kernel.kernel == interp_none || kernel.kernel == interp_linear);
  const bool summarised = grid.step >= 1.0 && (maximum || average);
  // Slots one column reads beyond its first: its step, the partly covered
  // slot after it and the kernel's right neighbour.
  const int64_t reach = int64_t(std::ceil(grid.step)) + 3;
  const int64_t sideReach = resampler_detail::KernelReach(kernel.kernel);  // neighbours on either side
  for (int j = 0; j < columns; ++j) {
    const double pos = double(fromColumn + j) * grid.step;
    const double step = CoveredStep(pos, grid.step, last);
    const ColumnSlots wide = ReducedSlots(pos, step, last);
    if (summarised && wide.count >= kSummaryColumnSlots) {
      if (maximum) {
        out[j] = slots.Max(grid.origin + wide.first, wide.count);
        continue;
      }
      if constexpr (std::is_floating_point<T>::value) {
        const ColumnVisits visits(pos, step, last);
        if (visits.WrapsAtMostOnce()) {
          out[j] = T(KernelAverage<T>(visits, kernel.kernel == interp_linear, slots, grid.origin));
          continue;
        }
      }
    }
    const int64_t firstSlot = std::min<int64_t>(int64_t(pos), last);
    const int64_t windowFirst = std::max<int64_t>(0, firstSlot - sideReach);
    const int64_t windowLast = std::min<int64_t>(last, firstSlot + reach + sideReach);
    const int64_t copied = windowLast - windowFirst + 1;
    if (scratch.size() < size_t(copied)) scratch.resize(size_t(copied));
    slots.Copy(grid.origin + windowFirst, copied, scratch.data());
    out[j] = resampler_detail::InterpolateIn<T>(scratch.data(), int(windowFirst), pos, step, int(last), false,
                                                kernel.kernel, kernel.inner);
  }
}

// The same over a stretch: its columns spread evenly over its slots.
template <class T, class Slots>
void ResampleColumns(const ColumnRange& range, ColumnKernel kernel, std::vector<T>& scratch, T* out,
                     const Slots& slots) {
  if (range.count <= 0 || range.columns <= 0) return;
  ResampleGridColumns<T>(GridOf(range), 0, range.columns, kernel, scratch, out, slots);
}

// The slots of one level history, for ResampleColumns.
struct LevelSlots {
  const HistoryReader& reader;
  LevelHistory which;
  void Copy(int64_t first, int64_t count, float* out) const { reader.CopyLevels(which, first, count, out); }
  float At(int64_t slot) const { return reader.Level(which, slot); }
  double Sum(int64_t first, int64_t count) const { return reader.LevelSum(which, first, count); }
  float Max(int64_t first, int64_t count) const { return reader.LevelMax(which, first, count); }
};

// The slots of one flag history, for ResampleColumns.
struct FlagSlots {
  const HistoryReader& reader;
  FlagHistory which;
  void Copy(int64_t first, int64_t count, int* out) const { reader.CopyFlags(which, first, count, out); }
  int Max(int64_t first, int64_t count) const { return reader.FlagMax(which, first, count); }
};

inline void ResampleLevels(const HistoryReader& reader, LevelHistory which, const ColumnGrid& grid,
                           int64_t fromColumn, int columns, ColumnKernel kernel, std::vector<float>& scratch,
                           float* out) {
  ResampleGridColumns<float>(grid, fromColumn, columns, kernel, scratch, out, LevelSlots{reader, which});
}

inline void ResampleFlags(const HistoryReader& reader, FlagHistory which, const ColumnGrid& grid,
                          int64_t fromColumn, int columns, std::vector<int>& scratch, int* out) {
  ResampleGridColumns<int>(grid, fromColumn, columns, kPeakKernel, scratch, out, FlagSlots{reader, which});
}

inline void ResampleLevels(const HistoryReader& reader, LevelHistory which, const ColumnRange& range,
                           ColumnKernel kernel, std::vector<float>& scratch, float* out) {
  ResampleColumns<float>(range, kernel, scratch, out, LevelSlots{reader, which});
}

inline void ResampleFlags(const HistoryReader& reader, FlagHistory which, const ColumnRange& range,
                          std::vector<int>& scratch, int* out) {
  ResampleColumns<int>(range, kPeakKernel, scratch, out, FlagSlots{reader, which});
}

}  // namespace qlm
