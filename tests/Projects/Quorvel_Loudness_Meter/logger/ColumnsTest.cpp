// Column resampling from paged histories reads each narrow column's slots
// only, and must give what resampling the whole stretch at once gives; a wide
// column is the maximum of its slots, or the kernel's average of them
// computed exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdlib>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerColumns.h"
#include "tests/Projects/Quorvel_Loudness_Meter/EngineTestSupport.h"

namespace {

template <class T>
std::vector<T> Direct(const std::vector<T>& source, int64_t first, int64_t count, int columns, qlm::ColumnKernel k) {
  std::vector<T> out(static_cast<size_t>(columns));
  const double step = qlm::ColumnStep({first, count, columns});
  for (int c = 0; c < columns; ++c)
    out[size_t(c)] = Interpolate<T>(source.data() + first, c * step, step, int(count - 1), false, k.kernel, k.inner);
  return out;
}

// The kernel's value of one column as Interpolate defines it, for the
// linear or the none kernel, each visit's share summed in double.
double KernelModel(const float* a, double pos, double step, int64_t last, bool linear) {
  auto at = [&](double p) {
    const int64_t j = int64_t(p);
    const double x = p - double(j);
    const double y0 = a[j], y1 = a[std::min(j + 1, last)];
    return linear ? y1 * x + (1.0 - x) * y0 : y0;
  };
  const int64_t first = int64_t(pos);
  const int64_t end = int64_t(std::min(std::trunc(pos + step), double(last)));
  const int64_t cnt = end - first;
  if (!(step >= 1.0) || cnt == 0) return at(pos);
  const double sub = step / double(cnt);
  double sum = 0.0;
  for (int64_t k = 0;; ++k) {
    const double p = pos + double(k) * sub;
    if (k > 0 && int64_t(p) >= end) break;
    sum += at(p);
  }
  return sum / double(cnt);
}

// A stretch of a vector, read as ResampleColumns reads a history, that
// checks every read stays inside the stretch.
template <class T>
struct VectorSlots {
  const std::vector<T>& source;
  int64_t first, count;
  mutable int64_t longestCopy = 0;

  void Check(int64_t from, int64_t n) const {
    EXPECT_GE(from, first);
    EXPECT_LE(from + n, first + count);
  }
  void Copy(int64_t from, int64_t n, T* to) const {
    Check(from, n);
    longestCopy = std::max(longestCopy, n);
    for (int64_t i = 0; i < n; ++i) to[i] = source[size_t(from + i)];
  }
  T At(int64_t slot) const {
    Check(slot, 1);
    return source[size_t(slot)];
  }
  double Sum(int64_t from, int64_t n) const {
    Check(from, n);
    double sum = 0.0;
    for (int64_t i = from; i < from + n; ++i) sum += double(source[size_t(i)]);
    return sum;
  }
  T Max(int64_t from, int64_t n) const {
    Check(from, n);
    return *std::max_element(source.begin() + from, source.begin() + from + n);
  }
};

struct Stretch {
  int64_t first, count;
  int columns;
  bool anyWide;
};

// Checks every column of one stretch: narrow ones equal the whole-stretch
// kernel, wide maxima equal their slots' maximum.
template <class T>
void CheckStretch(const std::vector<T>& source, const Stretch& s, qlm::ColumnKernel k, const std::string& where) {
  VectorSlots<T> slots{source, s.first, s.count};
  std::vector<T> out(size_t(s.columns)), scratch;
  qlm::ResampleColumns<T>({s.first, s.count, s.columns}, k, scratch, out.data(), slots);
  const std::vector<T> direct = Direct(source, s.first, s.count, s.columns, k);
  const double step = qlm::ColumnStep({s.first, s.count, s.columns});
  bool anyWide = false;
  for (int c = 0; c < s.columns; ++c) {
    const qlm::ColumnSlots under = qlm::ReducedSlots(c * step, step, s.count - 1);
    const bool wide = step >= 1.0 && under.count >= qlm::kSummaryColumnSlots;
    anyWide = anyWide || wide;
    if (!wide) {
      EXPECT_EQ(out[size_t(c)], direct[size_t(c)]) << where << ", column " << c;
    } else if (k.inner == inner_max) {
      EXPECT_EQ(out[size_t(c)], slots.Max(s.first + under.first, under.count)) << where << ", column " << c;
    }
  }
  EXPECT_EQ(anyWide, s.anyWide) << where;
  // A narrow column reads about its own step, never the whole stretch (but
  // for kernels summaries cannot take, which the program does not use).
  if (s.columns > 1 && (k.kernel == interp_none || k.kernel == interp_linear)) {
    EXPECT_LE(slots.longestCopy, std::min<int64_t>(int64_t(std::ceil(step)), qlm::kSummaryColumnSlots) + 4) << where;
  }
}

TEST(Columns, NarrowColumnsEqualWholeStretchResamplingAndWideMaximaTheirSlots) {
  std::srand(7);
  std::vector<float> levels(30000);
  for (float& v : levels) v = -60.0f + float(std::rand() % 6000) / 100.0f;
  std::vector<int> flags(30000);
  for (int& f : flags) f = std::rand() % 3;

  const Stretch stretches[] = {{0, 1, 475, false},    {0, 2, 475, false},     {10, 300, 475, false},
                               {0, 475, 475, false},  {5, 476, 475, false},   {0, 1000, 475, false},
                               {123, 29000, 475, false}, {0, 29999, 30, true}, {0, 1000, 1, true},
                               {7, 9, 2, false},      {0, 30000, 400, true},  {17, 29900, 300, true},
                               {5000, 1000, 595, false}};  // every 22nd column ends on a whole slot
  for (const Stretch& s : stretches) {
    const std::string where = std::to_string(s.first) + "+" + std::to_string(s.count) + " over " +
                              std::to_string(s.columns);
    const qlm::ColumnKernel cubic{interp_cubic_4p, inner_average};  // reads a neighbour on the left too
    for (qlm::ColumnKernel k : {qlm::kCurveKernel, qlm::kStripKernel, qlm::kPeakKernel, cubic})
      CheckStretch(levels, s, k, where + ", kernel " + std::to_string(k.kernel) + "/" + std::to_string(k.inner));
    CheckStretch(flags, s, qlm::kPeakKernel, where + ", flags");
  }
}

// A restored short-term history with stretches of gap fill as long as
// several pages (never stored), between slow swells with slot-to-slot
// detail, so that misweighing any one slot of a column shows.
class KernelColumns : public ::testing::Test {
 protected:
  static constexpr int64_t kSlots = 2100000;

  static void SetUpTestSuite() {
    slots_ = new std::vector<float>(size_t(kSlots));
    for (int64_t i = 0; i < kSlots; ++i) {
      const bool gap = (i >= 5000 && i < 9100) || (i >= 1500000 && i < 1700000);
      (*slots_)[size_t(i)] = gap ? -100.0f
                                 : float(-35.0 + 20.0 * std::sin(double(i) * 1e-4) + double((i * 7919) % 997) / 50.0);
    }
    rig_ = new MeterRig(48000, 2, 1, 2);
    MeasurementState state;
    state.shortTerm = *slots_;
    rig_->meter.RestoreState(state);
  }
  static void TearDownTestSuite() {
    delete rig_;
    delete slots_;
    rig_ = nullptr;
    slots_ = nullptr;
  }

  static std::vector<float>* slots_;
  static MeterRig* rig_;
};
std::vector<float>* KernelColumns::slots_ = nullptr;
MeterRig* KernelColumns::rig_ = nullptr;

TEST_F(KernelColumns, AverageColumnsOfAnyWidthMatchTheKernel) {
  // Slots per column from 1 to 100,000; stretches starting at, just before
  // and just after a page or a summary run, inside and across gaps, and
  // ending at the history's last slot.
  const Stretch stretches[] = {
      {0, 475, 475, false},          // 1
      {1023, 700, 475, false},       // 1.5, from the last slot of a page
      {20000, 1000, 595, false},     // 37/22: every 22nd column ends on a whole slot
      {4990, 30000, 475, true},      // 63.3: 63 and 64 slots, into a gap
      {1024, 64 * 474 + 1, 475, true},  // 64 exactly, from a page's start
      {4095, 64 * 474 + 2, 475, true},  // just over 64, from a page's last slot
      {63, 100 * 474 + 1, 475, true},   // 100, from a summary run's last slot
      {8000, 47700, 475, true},      // 100.6, from inside a gap
      {0, 360000, 475, true},        // 1 h
      {1, 720000, 475, true},        // 2 h
      {1450000, 300000, 401, true},  // 750, across the long gap
      {kSlots - 12345 * 60 - 1, 12345 * 60 + 1, 61, true},  // 12,345, to the last slot
      {0, 100000 * 20 + 1, 21, true},      // 100,000
      {77, 100000 * 20 + 7, 21, true},     // just over 100,000
      {kSlots - 2000001, 2000001, 1, true},  // one column over it all
  };
  HistoryReader reader(rig_->meter);
  ASSERT_EQ(reader.Length10(), kSlots);
  std::vector<float> scratch;
  for (const Stretch& s : stretches) {
    const double step = qlm::ColumnStep({s.first, s.count, s.columns});
    for (qlm::ColumnKernel k : {qlm::kCurveKernel, qlm::kStripKernel}) {
      const std::string where = std::to_string(s.first) + "+" + std::to_string(s.count) + " over " +
                                std::to_string(s.columns) + ", kernel " + std::to_string(k.kernel);
      std::vector<float> out(size_t(s.columns));
      qlm::ResampleLevels(reader, LevelHistory::kShortTerm, {s.first, s.count, s.columns}, k, scratch, out.data());
      bool anyWide = false;
      for (int c = 0; c < s.columns; ++c) {
        const double model = KernelModel(slots_->data() + s.first, c * step, step, s.count - 1,
                                         k.kernel == interp_linear);
        const int64_t under = qlm::ReducedSlots(c * step, step, s.count - 1).count;
        const bool wide = under >= qlm::kSummaryColumnSlots;
        anyWide = anyWide || wide;
        // A wide column rounds once to float; a narrow one is the kernel
        // itself, which rounds each of its visits' running sum to float.
        const double ulp = std::ldexp(1.0, -17);  // of values up to 128
        const double tolerance = wide ? ulp : ulp * double(std::max<int64_t>(under, 1) + 2);
        EXPECT_NEAR(out[size_t(c)], model, tolerance) << where << ", column " << c << " of " << under << " slots";
      }
      EXPECT_EQ(anyWide, s.anyWide) << where;
    }
  }
}

// A column cut short by the stretch's last slot visits more than a slot
// apart, so its visits' fraction wraps; where it wraps once, the weighing
// still follows the kernel visit by visit, and where it wraps more often
// the column is left to the kernel itself.
TEST(Columns, ColumnsCutShortByTheLastSlotWeighLikeTheKernel) {
  std::vector<float> source(400);
  for (size_t i = 0; i < source.size(); ++i) source[i] = float(-50.0 + double((i * 7919) % 101) / 3.0);
  const struct {
    double pos, step;
    int64_t last;
    bool wrapsOnce;
  } columns[] = {
      {0.5, 100.7, 100, true},   {0.9, 100.95, 100, true}, {250.25, 149.9, 399, true},
      {10.0, 5.0, 12, true},     {3.0, 64.0, 399, true},   {0.0, 300.0, 100, false},
  };
  for (const auto& c : columns) {
    const qlm::ColumnVisits visits(c.pos, c.step, c.last);
    const std::string where = std::to_string(c.pos) + " + " + std::to_string(c.step) + " of " + std::to_string(c.last);
    ASSERT_EQ(visits.WrapsAtMostOnce(), c.wrapsOnce) << where;
    if (!c.wrapsOnce) continue;
    const VectorSlots<float> slots{source, 0, c.last + 1};
    for (bool linear : {true, false})
      EXPECT_NEAR(qlm::KernelAverage<float>(visits, linear, slots, 0),
                  KernelModel(source.data(), c.pos, c.step, c.last, linear), 1e-9)
          << where << (linear ? ", linear" : ", none");
  }
}

// On the graph's grid the column holding the newest slot reaches past it by
// any share of its step: it shows only what its slots hold. Its average
// lies between its slots' extremes, and its maximum misses none of them
// before the newest.
TEST(Columns, TheColumnReachingPastTheLastSlotShowsOnlyItsSlots) {
  std::srand(11);
  std::vector<float> levels(60000);
  for (float& v : levels) v = -60.0f + float(std::rand() % 6000) / 100.0f;
  const VectorSlots<float> slots{levels, 0, int64_t(levels.size())};
  // The graph's steps from a 10 s window to a 24 h one, 595 columns wide.
  for (double step : {999.0 / 595, 2999.0 / 595, 29999.0 / 595, 59999.0 / 595, 359999.0 / 595, 8639999.0 / 595}) {
    // Histories of a few columns, as far as the levels reach, each a slot
    // longer than the one before.
    const int64_t firstLast = std::min<int64_t>(int64_t(3.5 * step), 40000);
    for (int64_t last = firstLast; last < firstLast + 40; ++last) {
      const qlm::ColumnGrid grid{0, step, last};
      const int64_t column = int64_t(double(last) / step);
      const int64_t first = int64_t(double(column) * step);
      const std::string where = "step " + std::to_string(step) + ", last slot " + std::to_string(last);
      std::vector<float> scratch;
      float average[2], strip, peak;
      qlm::ResampleGridColumns<float>(grid, column - 1, 2, qlm::kCurveKernel, scratch, average, slots);
      qlm::ResampleGridColumns<float>(grid, column, 1, qlm::kStripKernel, scratch, &strip, slots);
      qlm::ResampleGridColumns<float>(grid, column, 1, qlm::kPeakKernel, scratch, &peak, slots);
      const auto read = std::minmax_element(levels.begin() + first, levels.begin() + last + 1);
      for (float value : {average[1], strip}) {
        EXPECT_GE(value, *read.first - 1e-3f) << where;
        EXPECT_LE(value, *read.second + 1e-3f) << where;
      }
      // The newest slot is left out, as the slot a column ends on always is
      // (the kernel reads it only as a neighbour): it counts once the next
      // slot arrives.
      if (last > first) {
        EXPECT_EQ(peak, slots.Max(first, last - first)) << where;
      }
      // The column before, which the last slot does not cut, is as it was.
      const double before = double(column - 1) * step;
      EXPECT_NEAR(average[0], KernelModel(levels.data(), before, step, last, true), 1e-3) << where;
    }
  }
}

TEST(Columns, EmptyStretchOrNoColumnsWritesNothing) {
  std::vector<float> source = {5.0f}, out = {1.0f, 2.0f}, scratch;
  VectorSlots<float> slots{source, 0, 0};
  qlm::ResampleColumns<float>({0, 0, 2}, qlm::kCurveKernel, scratch, out.data(), slots);
  qlm::ResampleColumns<float>({0, 10, 0}, qlm::kCurveKernel, scratch, out.data(), slots);
  EXPECT_EQ(slots.longestCopy, 0);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
