// Column resampling from paged histories reads each narrow column's slots
// only, and must give what resampling the whole stretch at once gives; a wide
// column is the exact mean or maximum of the slots the kernel would reduce.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <cstdlib>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerColumns.h"

namespace {

template <class T>
std::vector<T> Direct(const std::vector<T>& source, int64_t first, int64_t count, int columns, qlm::ColumnKernel k) {
  std::vector<T> out(static_cast<size_t>(columns));
  const double step = qlm::ColumnStep({first, count, columns});
  for (int c = 0; c < columns; ++c)
    out[size_t(c)] = Interpolate<T>(source.data() + first, c * step, step, int(count - 1), false, k.kernel, k.inner);
  return out;
}

// The exact reduction of source[first, first + count).
template <class T>
T Reduce(const std::vector<T>& source, int64_t first, int64_t count, int inner) {
  double sum = 0.0;
  T most = source[size_t(first)];
  for (int64_t i = first; i < first + count; ++i) {
    sum += double(source[size_t(i)]);
    most = std::max(most, source[size_t(i)]);
  }
  return inner == inner_max ? most : T(sum / double(count));
}

struct Resampled {
  std::vector<float> values;
  std::vector<bool> summarised;
  std::vector<int64_t> wideCount;  // slots the kernel reduces for the column
  int64_t maxRead = 0;
};

template <class T>
Resampled Chunked(const std::vector<T>& source, int64_t first, int64_t count, int columns, qlm::ColumnKernel k) {
  std::vector<T> out(static_cast<size_t>(columns)), scratch;
  Resampled r;
  std::vector<std::pair<int64_t, int64_t>> summaries;
  qlm::ResampleColumns<T>(
      {first, count, columns}, k, scratch, out.data(),
      [&](int64_t from, int64_t n, T* to) {
        ASSERT_GE(from, first);
        ASSERT_LE(from + n, first + count);  // never past the stretch
        r.maxRead = std::max(r.maxRead, n);
        for (int64_t i = 0; i < n; ++i) to[i] = source[size_t(from + i)];
      },
      [&](int64_t from, int64_t n, int inner) {
        summaries.emplace_back(from, n);
        return Reduce(source, from, n, inner);
      });
  // Summaries are asked, in column order, for exactly the slots the kernel
  // reduces in each wide column.
  const double step = qlm::ColumnStep({first, count, columns});
  size_t next = 0;
  for (int c = 0; c < columns; ++c) {
    const qlm::ColumnSlots slots = qlm::ReducedSlots(c * step, step, count - 1);
    const bool wide = step >= 1.0 && slots.count >= qlm::kSummaryColumnSlots;
    if (wide) {
      EXPECT_LT(next, summaries.size()) << "column " << c;
      if (next < summaries.size()) {
        EXPECT_EQ(summaries[next].first, first + slots.first) << "column " << c;
        EXPECT_EQ(summaries[next].second, slots.count) << "column " << c;
      }
      ++next;
    }
    r.values.push_back(float(out[size_t(c)]));
    r.summarised.push_back(wide);
    r.wideCount.push_back(slots.count);
  }
  EXPECT_EQ(next, summaries.size());
  return r;
}

template <class T>
std::vector<float> AsFloats(const std::vector<T>& v) {
  return std::vector<float>(v.begin(), v.end());
}

TEST(Columns, NarrowColumnsEqualWholeStretchResamplingAndWideOnesTheirSlotsReduced) {
  std::srand(7);
  std::vector<float> levels(30000);
  for (float& v : levels) v = -60.0f + float(std::rand() % 6000) / 100.0f;
  std::vector<int> flags(30000);
  for (int& f : flags) f = std::rand() % 3;

  const struct {
    int64_t first, count;
    int columns;
    bool anyWide;
  } stretches[] = {{0, 1, 475, false},    {0, 2, 475, false},     {10, 300, 475, false}, {0, 475, 475, false},
                   {5, 476, 475, false},  {0, 1000, 475, false},  {123, 29000, 475, false},
                   {0, 29999, 30, true},  {0, 1000, 1, true},     {7, 9, 2, false},
                   {0, 30000, 400, true}, {17, 29900, 300, true}};
  for (const auto& s : stretches) {
    const std::string where = std::to_string(s.first) + "+" + std::to_string(s.count) + " over " +
                              std::to_string(s.columns);
    auto check = [&](const Resampled& chunked, const std::vector<float>& direct, const std::string& kernel) {
      bool anyWide = false;
      for (size_t c = 0; c < direct.size(); ++c) {
        anyWide = anyWide || chunked.summarised[c];
        // The kernel samples the same slots the summary reduces; its float
        // sum, its weighting of the edge slots and a slot its sampling may
        // skip or repeat leave a difference of a few slots' share of the
        // values' 60 dB spread.
        if (chunked.summarised[c])
          EXPECT_NEAR(chunked.values[c], direct[c], 4.0 * 60.0 / double(chunked.wideCount[c]))
              << where << ", " << kernel << ", column " << c;
        else
          EXPECT_EQ(chunked.values[c], direct[c]) << where << ", " << kernel << ", column " << c;
      }
      EXPECT_EQ(anyWide, s.anyWide) << where << ", " << kernel;
      // A narrow column reads about its own step, never the whole stretch.
      if (s.columns > 1) {
        EXPECT_LE(chunked.maxRead, std::min<int64_t>(int64_t(std::ceil(qlm::ColumnStep({s.first, s.count, s.columns}))),
                                                     qlm::kSummaryColumnSlots) + 4);
      }
    };
    for (qlm::ColumnKernel k : {qlm::kCurveKernel, qlm::kStripKernel, qlm::kPeakKernel}) {
      check(Chunked(levels, s.first, s.count, s.columns, k), Direct(levels, s.first, s.count, s.columns, k),
            std::to_string(k.kernel) + "/" + std::to_string(k.inner));
    }
    check(Chunked(flags, s.first, s.count, s.columns, qlm::kPeakKernel),
          AsFloats(Direct(flags, s.first, s.count, s.columns, qlm::kPeakKernel)), "flags");
  }
}

TEST(Columns, EmptyStretchOrNoColumnsWritesNothing) {
  std::vector<float> out = {1.0f, 2.0f}, scratch;
  int reads = 0;
  auto read = [&](int64_t, int64_t, float*) { ++reads; };
  auto summarise = [&](int64_t, int64_t, int) {
    ++reads;
    return 0.0f;
  };
  qlm::ResampleColumns<float>({0, 0, 2}, qlm::kCurveKernel, scratch, out.data(), read, summarise);
  qlm::ResampleColumns<float>({0, 10, 0}, qlm::kCurveKernel, scratch, out.data(), read, summarise);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
