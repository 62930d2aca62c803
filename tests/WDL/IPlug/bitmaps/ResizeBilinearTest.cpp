// The area-averaging resampler and the frame-wise resize of image strips.
#include <gtest/gtest.h>

#include <vector>

#include "WDL/IPlug/IGraphics.h"
#include "standins/LICE/lice.h"

namespace {

// An opaque grey with all three colour channels equal to v.
LICE_pixel Gray(unsigned v) { return LICE_RGBA(v, v, v, 255); }

// Alpha varies by column (200 + x), so an exact match also shows that alpha passes through
// unchanged at ratio one.
TEST(ResizeBilinear, RatioOneReproducesTheSource) {
  LICE_MemBitmap src(7, 5), dst(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) LICE_PutPixel(&src, x, y, LICE_RGBA(x * 30, y * 50, 99, 200 + x), 1.0f, 0);
  // One frame with the vertical flag false, so the whole image is resized as a single picture.
  ResizeBitmap(&src, &dst, 1, false);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(LICE_GetPixel(&dst, x, y), LICE_GetPixel(&src, x, y)) << x << "," << y;
}

TEST(ResizeBilinear, HalvingAveragesEachTwoByTwoBlock) {
  LICE_MemBitmap src(4, 2), dst(2, 1);
  const unsigned values[2][4] = {{0, 40, 100, 100}, {80, 120, 200, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) LICE_PutPixel(&src, x, y, Gray(values[y][x]), 1.0f, 0);
  ResizeBitmap(&src, &dst, 1, false);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 0, 0)), 60u);   // (0 + 40 + 80 + 120) / 4
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 1, 0)), 100u);  // (100 + 100 + 200 + 0) / 4
  // Opaque blocks average to alpha 255.
  EXPECT_EQ(LICE_GETA(LICE_GetPixel(&dst, 1, 0)), 255u);
}

// Column 1 of the destination falls between source values 0 and 200 and gets 100; column 3
// averages 200 with the implied 0 past the edge.
TEST(ResizeBilinear, DoublingInterpolatesBetweenNeighbours) {
  LICE_MemBitmap src(2, 1), dst(4, 2);
  LICE_PutPixel(&src, 0, 0, Gray(0), 1.0f, 0);
  LICE_PutPixel(&src, 1, 0, Gray(200), 1.0f, 0);
  ResizeBitmap(&src, &dst, 1, false);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 0, 0)), 0u);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 1, 0)), 100u);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 2, 0)), 200u);
  // Past the last column the neighbour counts as 0.
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&dst, 3, 0)), 100u);
}

// Each call has one degenerate argument (a zero, a -1 or a null source), and the destination must
// keep its 9s.
TEST(ResizeBilinear, IgnoresDegenerateSizes) {
  int src[4] = {1, 2, 3, 4};
  int dst[4] = {9, 9, 9, 9};
  ResizeBilinear(2, 2, 2, 2, src, dst, 0, 2, 2, 2, false);
  ResizeBilinear(2, 2, 2, 2, src, dst, 2, 2, 2, -1, false);
  ResizeBilinear(2, 2, 2, 2, nullptr, dst, 2, 2, 2, 2, false);
  for (int v : dst) EXPECT_EQ(v, 9);
}

// Four frames of 25 by 40, each a solid colour, scaled by 1.5 into 154 by
// 60: frame k lands at trunc(154k / 4 + 0.5), 37 wide, and the spare
// columns between frames stay transparent black.
TEST(ResizeBitmapFrames, HorizontalStripKeepsFramesApart) {
  const LICE_pixel colours[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u};
  LICE_MemBitmap src(100, 40), dst(154, 60);
  for (int k = 0; k < 4; ++k) LICE_FillRect(&src, 25 * k, 0, 25, 40, colours[k], 1.0f, 0);
  // The destination is first filled with a nonzero value, so a 0 read back later shows that the
  // resize wrote the spare columns.
  LICE_Clear(&dst, 0xdeadbeefu);
  ResizeBitmap(&src, &dst, 4, true);
  // trunc(154k / 4 + 0.5) for k = 1, 2, 3 is trunc(39.0), trunc(77.5) and trunc(116.0), which
  // gives 39, 77 and 116.
  const int starts[4] = {0, 39, 77, 116};
  for (int k = 0; k < 4; ++k) {
    // Only the first 36 of each frame's 37 columns are checked, at the top, middle and bottom
    // rows.
    for (int x = starts[k]; x < starts[k] + 36; ++x)
      for (int y : {0, 30, 58}) ASSERT_EQ(LICE_GetPixel(&dst, x, y), colours[k]) << "frame " << k << " x " << x;
    // The columns from the end of a frame up to the next start, or up to 154 after the last frame,
    // must be transparent black.
    for (int x = starts[k] + 37; x < (k < 3 ? starts[k + 1] : 154); ++x)
      EXPECT_EQ(LICE_GetPixel(&dst, x, 30), 0u) << "spare column " << x;
  }
}

TEST(ResizeBitmapFrames, StackedStripScalesEachFrame) {
  const LICE_pixel colours[3] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
  LICE_MemBitmap src(10, 30), dst(20, 63);  // 2x: frames of 20 rows, 3 spare
  for (int k = 0; k < 3; ++k) LICE_FillRect(&src, 0, 10 * k, 10, 10, colours[k], 1.0f, 0);
  ResizeBitmap(&src, &dst, 3, false);
  // Frame k starts at trunc(63k / 3 + 0.5) = 21k.
  const int starts[3] = {0, 21, 42};
  for (int k = 0; k < 3; ++k) {
    // Nineteen of the 20 scaled rows are checked against the frame colour, and row 20 after each
    // start must be the transparent spare row.
    for (int y = starts[k]; y < starts[k] + 19; ++y) ASSERT_EQ(LICE_GetPixel(&dst, 5, y), colours[k]) << k << "," << y;
    EXPECT_EQ(LICE_GetPixel(&dst, 5, starts[k] + 20), 0u);
  }
}

}  // namespace
