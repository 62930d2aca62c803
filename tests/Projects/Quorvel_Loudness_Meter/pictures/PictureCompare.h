#pragma once
// Comparing two pictures of the window for the picture tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "standins/LICE/lice.h"

namespace qlm::pictures {

// How two pictures differ: the largest difference of one colour channel,
// and the box of the pixels that differ by more than a tolerance.
struct Difference {
  int worst = 0;
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  bool Within() const { return right < 0; }
};

inline int ChannelDifference(const LICE_IBitmap& a, const LICE_IBitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= a.getWidth() || y >= a.getHeight()) return 0;
  const LICE_pixel p = LICE_GetPixel(&a, x, y), q = LICE_GetPixel(&b, x, y);
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
  return worst;
}

// The rasteriser samples coverage on rows of a fifteenth of a pixel, and an
// edge cairo drew as one line where the other picture's path gave it two
// (it joins collinear line segments) may cross a row a 256th of a pixel
// apart: the pixels it crosses in that one pixel row may then differ by one
// sample row's share, with the rows above and below the same.
constexpr int kOneCoverageRow = 255 / 15;

// Pixels within `tolerance`, but for such rows of pixels.
inline Difference Compare(const LICE_IBitmap& shown, const LICE_IBitmap& expected, int tolerance) {
  Difference d;
  for (int y = 0; y < shown.getHeight(); ++y)
    for (int x = 0; x < shown.getWidth(); ++x) {
      const int channel = ChannelDifference(shown, expected, x, y);
      d.worst = std::max(d.worst, channel);
      if (channel <= tolerance) continue;
      bool oneRow = channel <= kOneCoverageRow;
      for (int dy : {-1, 1})
        for (int dx = -1; dx <= 1 && oneRow; ++dx)
          if (ChannelDifference(shown, expected, x + dx, y + dy) > tolerance) oneRow = false;
      if (oneRow) continue;
      d.left = std::min(d.left, x);
      d.top = std::min(d.top, y);
      d.right = std::max(d.right, x);
      d.bottom = std::max(d.bottom, y);
    }
  return d;
}

inline ::testing::AssertionResult Within(const LICE_IBitmap& shown, const LICE_IBitmap& expected, int tolerance) {
  const Difference d = Compare(shown, expected, tolerance);
  if (d.Within()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "channels differ by up to " << d.worst << " in x " << d.left << " to "
                                       << d.right << ", y " << d.top << " to " << d.bottom;
}

}  // namespace qlm::pictures
