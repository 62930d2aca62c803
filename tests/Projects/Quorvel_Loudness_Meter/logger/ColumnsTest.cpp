// Column resampling from paged histories reads each column's slots only, and
// must give what resampling the whole stretch at once gives.

#include <gtest/gtest.h>

#include <cmath>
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

template <class T>
std::vector<T> Chunked(const std::vector<T>& source, int64_t first, int64_t count, int columns, qlm::ColumnKernel k,
                       int64_t* maxRead) {
  std::vector<T> out(static_cast<size_t>(columns)), scratch;
  qlm::ResampleColumns<T>({first, count, columns}, k, scratch, out.data(), [&](int64_t from, int64_t n, T* to) {
    ASSERT_GE(from, first);
    ASSERT_LE(from + n, first + count);  // never past the stretch
    *maxRead = std::max(*maxRead, n);
    for (int64_t i = 0; i < n; ++i) to[i] = source[size_t(from + i)];
  });
  return out;
}

TEST(Columns, ChunkedResamplingEqualsWholeStretchResampling) {
  std::srand(7);
  std::vector<float> levels(30000);
  for (float& v : levels) v = -60.0f + float(std::rand() % 6000) / 100.0f;
  std::vector<int> flags(30000);
  for (int& f : flags) f = std::rand() % 3;

  const struct {
    int64_t first, count;
    int columns;
  } stretches[] = {{0, 1, 475}, {0, 2, 475}, {10, 300, 475}, {0, 475, 475}, {5, 476, 475},
                   {0, 1000, 475}, {123, 29000, 475}, {0, 29999, 30}, {0, 1000, 1}, {7, 9, 2}};
  for (const auto& s : stretches) {
    for (qlm::ColumnKernel k : {qlm::kCurveKernel, qlm::kStripKernel, qlm::kPeakKernel}) {
      int64_t maxRead = 0;
      EXPECT_EQ(Chunked(levels, s.first, s.count, s.columns, k, &maxRead),
                Direct(levels, s.first, s.count, s.columns, k))
          << s.first << "+" << s.count << " over " << s.columns << ", kernel " << k.kernel << "/" << k.inner;
      // A column reads about its own step, never the whole stretch.
      if (s.columns > 1) {
        EXPECT_LE(maxRead, int64_t(std::ceil(qlm::ColumnStep({s.first, s.count, s.columns}))) + 4);
      }
    }
    int64_t maxRead = 0;
    EXPECT_EQ(Chunked(flags, s.first, s.count, s.columns, qlm::kPeakKernel, &maxRead),
              Direct(flags, s.first, s.count, s.columns, qlm::kPeakKernel));
  }
}

TEST(Columns, EmptyStretchOrNoColumnsWritesNothing) {
  std::vector<float> out = {1.0f, 2.0f}, scratch;
  int reads = 0;
  auto read = [&](int64_t, int64_t, float*) { ++reads; };
  qlm::ResampleColumns<float>({0, 0, 2}, qlm::kCurveKernel, scratch, out.data(), read);
  qlm::ResampleColumns<float>({0, 10, 0}, qlm::kCurveKernel, scratch, out.data(), read);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
