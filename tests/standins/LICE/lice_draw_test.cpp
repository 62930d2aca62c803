// Blending, blits and shapes: the pixels that come out, and that nothing is
// ever written outside the bitmap.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <limits>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_picture.h"

namespace {

// Opaque white and opaque black in the AARRGGBB layout that the cairo test shows.
constexpr LICE_pixel kWhite = 0xffffffffu;
constexpr LICE_pixel kBlack = 0xff000000u;

// Counts exact matches over width by height only, so row padding is never included.
int countPixels(const LICE_IBitmap& bmp, LICE_pixel value) {
  int n = 0;
  for (int y = 0; y < bmp.getHeight(); ++y)
    for (int x = 0; x < bmp.getWidth(); ++x) n += LICE_GetPixel(&bmp, x, y) == value;
  return n;
}

// A bitmap with a guard band: drawing happens in a sub-bitmap view is not
// possible, so the fixture checks the padding columns of the row span, which
// lie past the width and must never be touched.
class Canvas : public ::testing::Test {
 protected:
  // A 21-pixel width is not a multiple of 4, so every row has padding columns for TearDown to
  // check.
  Canvas() : bmp(21, 13) { LICE_Clear(&bmp, kBlack); }
  void TearDown() override {
    for (int y = 0; y < bmp.getHeight(); ++y)
      for (int x = bmp.getWidth(); x < bmp.getRowSpan(); ++x)
        EXPECT_EQ(bmp.getBits()[y * bmp.getRowSpan() + x], 0u) << "padding written at " << x;
    // Keeps an image of the bitmap under the test's name when any check failed, to help when
    // reading the failure.
    if (HasFailure()) LICE_KeepPicture(&bmp, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  LICE_SysBitmap bmp;
};

// ---- blending ---------------------------------------------------------------

struct BlendCase {
  // Shown as the case name in test output and used as the parameter name.
  const char* name;
  LICE_pixel dst;
  LICE_pixel src;
  // The weight passed to LICE_PutPixel, applied on top of source alpha when the mode uses it.
  float alpha;
  // A LICE_MODE_ combination, which may be or-ed together.
  int mode;
  // Compared channel by channel with a tolerance of 1 for rounding.
  LICE_pixel expected;
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blend, PutPixelCombinesByMode) {
  const BlendCase c = GetParam();
  LICE_MemBitmap bmp(1, 1);
  LICE_Clear(&bmp, c.dst);
  LICE_PutPixel(&bmp, 0, 0, c.src, c.alpha, c.mode);
  const LICE_pixel got = LICE_GetPixel(&bmp, 0, 0);
  // Checks the four 8-bit channels one at a time, so a mismatch names the channel that is off.
  for (int shift = 0; shift < 32; shift += 8)
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), static_cast<int>((c.expected >> shift) & 0xff), 1)
        << c.name << " channel shift " << shift;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Blend,
    ::testing::Values(
        BlendCase{"copy_opaque_ignores_source_alpha", 0xff102030u, 0x00ffffffu, 1.0f, LICE_MODE_COPY, 0x00ffffffu},
        BlendCase{"copy_half", 0xff000000u, 0xffc8c8c8u, 0.5f, LICE_MODE_COPY, 0xff646464u},
        BlendCase{"copy_zero_alpha_leaves_dest", 0xff102030u, kWhite, 0.0f, LICE_MODE_COPY, 0xff102030u},
        BlendCase{"copy_nan_alpha_leaves_dest", 0xff102030u, kWhite, std::numeric_limits<float>::quiet_NaN(), LICE_MODE_COPY, 0xff102030u},
        BlendCase{"copy_alpha_above_one_is_opaque", 0xff102030u, 0xff405060u, 7.0f, LICE_MODE_COPY, 0xff405060u},
        BlendCase{"source_alpha_transparent", 0xff102030u, 0x00ffffffu, 1.0f, LICE_MODE_USE_SOURCE_ALPHA, 0xff102030u},
        BlendCase{"source_alpha_half", 0xff000000u, 0x80ffffffu, 1.0f, LICE_MODE_USE_SOURCE_ALPHA, 0xff808080u},
        BlendCase{"source_alpha_times_weight", 0xff000000u, 0x80ffffffu, 0.5f, LICE_MODE_USE_SOURCE_ALPHA, 0xff404040u},
        BlendCase{"add_saturates_every_channel", 0x80f00010u, 0xff402010u, 1.0f, LICE_MODE_ADD, 0xffff2020u},
        BlendCase{"add_builds_alpha", 0x00000000u, 0x40404040u, 1.0f, LICE_MODE_ADD, 0x40404040u},
        BlendCase{"add_with_source_alpha", 0xff000000u, 0x80ff0000u, 1.0f, LICE_MODE_ADD | LICE_MODE_USE_SOURCE_ALPHA, 0xff800000u},
        BlendCase{"dodge_brightens", 0xff808080u, 0xff808080u, 1.0f, LICE_MODE_DODGE, 0xffffffffu},
        BlendCase{"dodge_black_source_keeps", 0xff808080u, 0xff000000u, 1.0f, LICE_MODE_DODGE, 0xff808080u}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- blits ------------------------------------------------------------------

TEST_F(Canvas, BlitClipsAtEveryEdge) {
  // The corner blits keep a 2 by 2 part each. The third starts at source (3, 3) of a 5 by 5 image,
  // so 2 by 2 is left, for 4 + 4 + 4 pixels.
  LICE_MemBitmap src(5, 5);
  LICE_Clear(&src, kWhite);
  LICE_Blit(&bmp, &src, -3, -3, 0, 0, 5, 5, 1.0f, LICE_MODE_COPY);   // top-left corner
  LICE_Blit(&bmp, &src, 19, 11, 0, 0, 5, 5, 1.0f, LICE_MODE_COPY);   // bottom-right corner
  LICE_Blit(&bmp, &src, 10, 5, 3, 3, 50, 50, 1.0f, LICE_MODE_COPY);  // source area too big
  EXPECT_EQ(countPixels(bmp, kWhite), 4 + 4 + 4);
  EXPECT_EQ(LICE_GetPixel(&bmp, 1, 1), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 2), kBlack);
  EXPECT_EQ(LICE_GetPixel(&bmp, 20, 12), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 11, 6), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 12, 7), kBlack);
}

// A source origin of (-2, -1) skips the missing columns and rows and moves the destination by the
// same amount: source (0, 0) lands at (5 + 2, 5 + 1) = (7, 6).
TEST_F(Canvas, BlitFromNegativeSourceOriginShiftsDestination) {
  LICE_MemBitmap src(4, 4);
  LICE_PutPixel(&src, 0, 0, kWhite, 1.0f, LICE_MODE_COPY);
  LICE_Blit(&bmp, &src, 5, 5, -2, -1, 6, 6, 1.0f, LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 7, 6), kWhite);
  EXPECT_EQ(countPixels(bmp, kWhite), 1);
}

// Copying right by 2 within one row: writing before reading would copy pixels already overwritten
// and repeat the first two values.
TEST_F(Canvas, BlitOntoItselfReadsBeforeWriting) {
  for (int x = 0; x < 6; ++x) LICE_PutPixel(&bmp, x, 0, 0xff000000u | static_cast<LICE_pixel>(x + 1), 1.0f, 0);
  LICE_Blit(&bmp, &bmp, 2, 0, 0, 0, 6, 1, 1.0f, LICE_MODE_COPY);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(LICE_GetPixel(&bmp, x + 2, 0) & 0xff, static_cast<unsigned>(x + 1));
}

// Positions and sizes near the int limit, where sums like position plus size would overflow, must
// draw nothing.
TEST_F(Canvas, BlitWithHugeOffsetsDoesNothing) {
  LICE_MemBitmap src(4, 4);
  LICE_Clear(&src, kWhite);
  const int big = std::numeric_limits<int>::max();
  LICE_Blit(&bmp, &src, big, big, 0, 0, 4, 4, 1.0f, 0);
  LICE_Blit(&bmp, &src, 0, 0, big - 1, big - 1, big, big, 1.0f, 0);
  LICE_Blit(&bmp, &src, -big, 0, 0, 0, big, 4, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 0);
}

// 2 by 1 scaled to 4 by 2 makes each source pixel a 2 by 2 block, and column 4 is outside the
// destination area.
TEST_F(Canvas, ScaledBlitNearestDoublesEachPixel) {
  LICE_MemBitmap src(2, 1);
  LICE_PutPixel(&src, 0, 0, kWhite, 1.0f, 0);
  LICE_PutPixel(&src, 1, 0, 0xff0000ffu, 1.0f, 0);
  LICE_ScaledBlit(&bmp, &src, 0, 0, 4, 2, 0, 0, 2, 1, 1.0f, LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 0, 0), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 1, 1), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 0), 0xff0000ffu);
  EXPECT_EQ(LICE_GetPixel(&bmp, 3, 1), 0xff0000ffu);
  EXPECT_EQ(LICE_GetPixel(&bmp, 4, 0), kBlack);
}

// At equal source and destination sizes bilinear sampling must land exactly on source pixels and
// give them back unchanged.
TEST_F(Canvas, ScaledBlitBilinearAtRatioOneReproducesTheSource) {
  LICE_MemBitmap src(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) LICE_PutPixel(&src, x, y, LICE_RGBA(x * 50, y * 60, 7, 255), 1.0f, 0);
  LICE_ScaledBlit(&bmp, &src, 3, 2, 5, 4, 0, 0, 5, 4, 1.0f, LICE_MODE_COPY | LICE_MODE_BILINEAR);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(LICE_GetPixel(&bmp, x + 3, y + 2), LICE_GetPixel(&src, x, y));
}

// Black to white over 8 pixels: the ends keep the source colors and the middle rises steadily
// between them.
TEST_F(Canvas, ScaledBlitBilinearBlendsBetweenNeighbours) {
  LICE_MemBitmap src(2, 1);
  LICE_PutPixel(&src, 1, 0, kWhite, 1.0f, 0);
  LICE_PutPixel(&src, 0, 0, kBlack, 1.0f, 0);
  LICE_ScaledBlit(&bmp, &src, 0, 0, 8, 1, 0, 0, 2, 1, 1.0f, LICE_MODE_BILINEAR);
  unsigned previous = 0;
  for (int x = 0; x < 8; ++x) {  // a ramp that never falls
    const unsigned red = LICE_GETR(LICE_GetPixel(&bmp, x, 0));
    EXPECT_GE(red, previous);
    previous = red;
  }
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, 0, 0)), 0u);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, 7, 0)), 255u);
  EXPECT_GT(LICE_GETR(LICE_GetPixel(&bmp, 4, 0)), 60u);
  EXPECT_LT(LICE_GETR(LICE_GetPixel(&bmp, 3, 0)), 200u);
}

// A NaN origin, an infinite width and a negative width are all refused without drawing.
TEST_F(Canvas, ScaledBlitRefusesNonFiniteSourceArea) {
  LICE_MemBitmap src(2, 2);
  LICE_Clear(&src, kWhite);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  LICE_ScaledBlit(&bmp, &src, 0, 0, 4, 4, nan, 0, 2, 2, 1.0f, 0);
  LICE_ScaledBlit(&bmp, &src, 0, 0, 4, 4, 0, 0, inf, 2, 1.0f, 0);
  LICE_ScaledBlit(&bmp, &src, 0, 0, 4, 4, 0, 0, -2, 2, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 0);
}

// With no rotation, source (1, 0) at destination (5, 5) lands on (6, 5).
TEST_F(Canvas, RotatedBlitByZeroIsAPlainCopy) {
  LICE_MemBitmap src(4, 4);
  LICE_PutPixel(&src, 1, 0, kWhite, 1.0f, 0);
  LICE_RotatedBlit(&bmp, &src, 5, 5, 4, 4, 0, 0, 4, 4, 0.0f, true, 1.0f, LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 6, 5), kWhite);
  EXPECT_EQ(countPixels(bmp, kWhite), 1);
}

TEST_F(Canvas, RotatedBlitByQuarterTurnsClockwise) {
  // A mark at the top middle of a 5 by 5 image ends at the right middle.
  LICE_MemBitmap src(5, 5);
  LICE_PutPixel(&src, 2, 0, kWhite, 1.0f, 0);
  // The rotation is about the center, (2, 2): a quarter turn clockwise moves (2, 0), which is
  // above it, to (4, 2), which is to its right.
  LICE_RotatedBlit(&bmp, &src, 0, 0, 5, 5, 0, 0, 5, 5, static_cast<float>(M_PI / 2), true, 1.0f,
                   LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 4, 2), kWhite);
  EXPECT_EQ(countPixels(bmp, kWhite), 1);
}

TEST_F(Canvas, RotatedBlitClippedToSourceLeavesCornersAlone) {
  LICE_MemBitmap src(6, 6);
  LICE_Clear(&src, kWhite);
  // Rotated by 45 degrees, the square no longer reaches the destination corners, and with clipping
  // to the source those stay black.
  LICE_RotatedBlit(&bmp, &src, 0, 0, 6, 6, 0, 0, 6, 6, static_cast<float>(M_PI / 4), true, 1.0f,
                   LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 0, 0), kBlack);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 2), kWhite);
}

TEST_F(Canvas, RotatedBlitUsesSourceAlphaWhenAsked) {
  LICE_MemBitmap src(3, 3);
  LICE_Clear(&src, 0x00ffffffu);
  // Every source pixel has zero alpha, so with source alpha honoured nothing changes anywhere.
  LICE_RotatedBlit(&bmp, &src, 0, 0, 3, 3, 0, 0, 3, 3, 1.0f, true, 1.0f,
                   LICE_MODE_USE_SOURCE_ALPHA | LICE_MODE_BILINEAR);
  EXPECT_EQ(countPixels(bmp, kBlack), 21 * 13);
}

TEST_F(Canvas, BlurSpreadsAPointOverItsNeighbours) {
  LICE_MemBitmap src(5, 5);
  LICE_PutPixel(&src, 2, 2, 0xff909090u, 1.0f, 0);
  // A 3 by 3 box average: source (2, 2) at offset (10, 3) lands on (12, 5).
  LICE_Blur(&bmp, &src, 10, 3, 0, 0, 5, 5);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, 12, 5)), 0x10u);  // 0x90 / 9
  // (11, 4) is a diagonal neighbour inside the 3 by 3 box, while (10, 3) is two pixels away and
  // gets nothing.
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, 11, 4)), 0x10u);
  EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, 10, 3)), 0u);
}

// ---- lines ------------------------------------------------------------------

TEST_F(Canvas, LineIncludesBothEnds) {
  // From x = 2 to x = 9 with both ends drawn: 8 pixels.
  LICE_Line(&bmp, 2, 3, 9, 3, kWhite, 1.0f, LICE_MODE_COPY, false);
  EXPECT_EQ(countPixels(bmp, kWhite), 8);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 3), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 9, 3), kWhite);
}

TEST_F(Canvas, AntiAliasedDiagonalIsOnePixelPerStepAtFullWeight) {
  // On an exact 45-degree line each pixel center lies on the line, so full coverage, 11 pixels,
  // and no spill onto neighbours.
  LICE_Line(&bmp, 0, 10, 10, 0, kWhite, 1.0f, LICE_MODE_COPY, true);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(LICE_GetPixel(&bmp, i, 10 - i), kWhite) << i;
  EXPECT_EQ(countPixels(bmp, kWhite), 11);
  EXPECT_EQ(countPixels(bmp, kBlack), 21 * 13 - 11);
}

TEST_F(Canvas, AntiAliasedShallowLineSharesCoverageBetweenTwoRows) {
  LICE_Line(&bmp, 0, 0, 20, 10, kWhite, 1.0f, LICE_MODE_COPY, true);
  // At x = 1 the exact line is at y = 0.5: two half-covered pixels.
  EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, 1, 0)), 128, 2);
  EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, 1, 1)), 128, 2);
}

TEST_F(Canvas, LineAlphaScalesEveryPixel) {
  // A quarter of 255 is about 64, and the end pixels are scaled the same as the rest.
  LICE_Line(&bmp, 0, 5, 20, 5, kWhite, 0.25f, LICE_MODE_COPY, true);
  for (int x = 0; x <= 20; ++x) EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, x, 5)), 64, 1);
}

TEST_F(Canvas, LinesFarOutsideAreClippedWithoutWalkingThem) {
  const int big = std::numeric_limits<int>::max();
  const auto start = std::chrono::steady_clock::now();
  // Clipping to the bitmap first turns a 2^32-pixel line into one row of 21.
  LICE_Line(&bmp, -big, 6, big, 6, kWhite, 1.0f, 0, false);
  LICE_Line(&bmp, -big, -big, big, big, kWhite, 1.0f, 0, true);
  // Lies wholly outside the bitmap, so nothing is drawn.
  LICE_Line(&bmp, -5000, -5000, -10, -10, kWhite, 1.0f, 0, true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1));  // a walked line would take minutes
  EXPECT_EQ(LICE_GetPixel(&bmp, 0, 6), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 20, 6), kWhite);
  // The diagonal through the whole int range crosses (3, 3).
  EXPECT_EQ(LICE_GetPixel(&bmp, 3, 3), kWhite);
}

// ---- filled and round shapes ---------------------------------------------

TEST_F(Canvas, FillRectClipsAndBlends) {
  // x from -5 to 4 and y from -5 to 2 clip to 5 columns by 3 rows: 15 pixels.
  LICE_FillRect(&bmp, -5, -5, 10, 8, kWhite, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 5 * 3);
  LICE_FillRect(&bmp, 18, 10, 100, 100, kWhite, 0.5f, 0);
  // Half weight over black gives about 128 in the one corner pixel inside.
  EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, 20, 12)), 128, 1);
  // A size of INT_MAX from the origin must clip to the whole bitmap without overflowing.
  LICE_FillRect(&bmp, 0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), kWhite, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 21 * 13);
}

TEST_F(Canvas, FillCircleIsSymmetricAndRoughlyPiRSquared) {
  LICE_FillCircle(&bmp, 10, 6, 4, kWhite, 1.0f, 0, false);
  const int n = countPixels(bmp, kWhite);
  // pi times 4 squared is about 50.3, and the filled count must be within 8 of that.
  EXPECT_NEAR(n, M_PI * 16, 8);
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx)
      EXPECT_EQ(LICE_GetPixel(&bmp, 10 + dx, 6 + dy), LICE_GetPixel(&bmp, 10 - dx, 6 - dy));
  EXPECT_EQ(LICE_GetPixel(&bmp, 14, 6), kWhite);
  // Radius 4 reaches (14, 6) but not (15, 6).
  EXPECT_EQ(LICE_GetPixel(&bmp, 15, 6), kBlack);
}

TEST_F(Canvas, CircleOutlineLeavesTheInsideAlone) {
  LICE_Circle(&bmp, 10, 6, 5, kWhite, 1.0f, 0, false);
  EXPECT_EQ(LICE_GetPixel(&bmp, 10, 6), kBlack);
  EXPECT_EQ(LICE_GetPixel(&bmp, 15, 6), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 10, 1), kWhite);
}

TEST_F(Canvas, ArcCoversOnlyItsAnglesFromTopClockwise) {
  // 0 to a quarter turn: from straight up round to the right.
  LICE_Arc(&bmp, 10, 6, 5, 0.0f, static_cast<float>(M_PI / 2), kWhite, 1.0f, 0, false);
  EXPECT_EQ(LICE_GetPixel(&bmp, 10, 1), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 15, 6), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 5, 6), kBlack);
  EXPECT_EQ(LICE_GetPixel(&bmp, 10, 11), kBlack);
}

TEST_F(Canvas, RoundShapesRejectNonFiniteInput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN or infinite centers, radii, angles or sizes draw nothing, and neither do coordinates as
  // huge as 1e30.
  LICE_FillCircle(&bmp, nan, 5, 3, kWhite);
  LICE_Circle(&bmp, 5, 5, std::numeric_limits<float>::infinity(), kWhite);
  LICE_Arc(&bmp, 5, 5, 3, 0.0f, nan, kWhite);
  LICE_RoundRect(&bmp, 0, 0, nan, 5, 2, kWhite);
  LICE_FillCircle(&bmp, 1e30f, 1e30f, 1e30f, kWhite);
  EXPECT_EQ(countPixels(bmp, kWhite), 0);
}

TEST_F(Canvas, RoundRectHasStraightEdgesAndOpenCorners) {
  // 15 by 9 from (2, 2) covers x 2 to 16 and y 2 to 10, with corners of radius 3.
  LICE_RoundRect(&bmp, 2, 2, 15, 9, 3, kWhite, 1.0f, 0, false);
  EXPECT_EQ(LICE_GetPixel(&bmp, 9, 2), kWhite);   // top edge
  EXPECT_EQ(LICE_GetPixel(&bmp, 9, 10), kWhite);  // bottom edge
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 6), kWhite);   // left edge
  EXPECT_EQ(LICE_GetPixel(&bmp, 16, 6), kWhite);  // right edge
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 2), kBlack);   // corner cut off
  EXPECT_EQ(LICE_GetPixel(&bmp, 16, 10), kBlack);
  EXPECT_EQ(LICE_GetPixel(&bmp, 9, 6), kBlack);   // hollow
}

TEST_F(Canvas, TriangleFillsItsVerticesAndEdges) {
  // Legs of 10 pixels along x = 2 and y = 2, with the hypotenuse on x + y = 14.
  LICE_FillTriangle(&bmp, 2, 2, 12, 2, 2, 12, kWhite, 1.0f, 0);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 2), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 12, 2), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 12), kWhite);
  EXPECT_EQ(LICE_GetPixel(&bmp, 7, 7), kWhite);  // on the hypotenuse
  EXPECT_EQ(LICE_GetPixel(&bmp, 8, 8), kBlack);
  // Row y holds 14 - y - 2 + 1 pixels, from 11 down to 1, summing to 66.
  EXPECT_EQ(countPixels(bmp, kWhite), 11 * 12 / 2);
}

TEST_F(Canvas, ConvexPolygonClipsAndIgnoresBadInput) {
  const int xs[4] = {-10, 30, 30, -10}, ys[4] = {-10, -10, 3, 3};
  // Clipped to x 0 to 20 and y 0 to 3: 21 by 4 pixels.
  LICE_FillConvexPolygon(&bmp, xs, ys, 4, kWhite, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 21 * 4);
  // A null coordinate array and zero points are refused without drawing.
  LICE_FillConvexPolygon(&bmp, xs, nullptr, 4, kBlack, 1.0f, 0);
  LICE_FillConvexPolygon(&bmp, xs, ys, 0, kBlack, 1.0f, 0);
  EXPECT_EQ(countPixels(bmp, kWhite), 21 * 4);
}

TEST_F(Canvas, BezierFillsBetweenCurveAndBaseOnceEachColumn) {
  // A straight "curve" from (0, 4) to (20, 4), filled down to y = 10, at
  // half weight: any column filled twice would come out brighter.
  LICE_FillCBezier(&bmp, 0, 4, 5, 4, 15, 4, 20, 4, 10, kWhite, 0.5f, 0, 0.25);
  // Rows 4 to 9 are filled, and row 3 above the curve and row 10 at the base stay untouched.
  for (int x = 0; x <= 20; ++x) {
    EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, x, 3)), 0u) << x;
    EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, x, 4)), 128, 1) << x;
    EXPECT_NEAR(LICE_GETR(LICE_GetPixel(&bmp, x, 9)), 128, 1) << x;
    EXPECT_EQ(LICE_GETR(LICE_GetPixel(&bmp, x, 10)), 0u) << x;
  }
}

}  // namespace
