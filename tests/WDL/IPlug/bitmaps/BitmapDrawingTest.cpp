// Drawing on the back buffer: bitmaps clipped to the redraw in progress,
// frames, blends, lines and shapes at the pixels the geometry gives.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/WDL/IPlug/bitmaps/BitmapFixture.h"

namespace {

using BitmapDrawing = BitmapFixture;

const IColor kWhite(255, 255, 255, 255);

// Resource ids of table rows: one per file name.
int UniqueID(const char* name) { return 10000 + static_cast<int>(std::hash<std::string>()(name) % 100000); }
constexpr LICE_pixel kWhitePixel = 0xffffffffu;

// The destination spans 10 to 29 and the redraw rectangle starts at 15, so only 15 to 29 on each
// axis may change: row and column 14 stay background, and 30 is outside the destination because
// its right and bottom edges are exclusive.
TEST_F(BitmapDrawing, DrawBitmapClipsToTheRedrawRectangle) {
  MakeSolidPNG("red.png", 20, 20, 0xffff0000u);
  IBitmap* red = gfx.LoadPointerToBitmap(2001, "red.png");
  gfx.SetDrawRect(IRECT(15, 15, 100, 100));
  IRECT dest(10, 10, 30, 30);
  EXPECT_TRUE(gfx.DrawBitmap(red, &dest, 1));
  EXPECT_EQ(Pixel(14, 20), kBackground);
  EXPECT_EQ(Pixel(20, 14), kBackground);
  EXPECT_EQ(Pixel(15, 15), 0xffff0000u);
  EXPECT_EQ(Pixel(29, 29), 0xffff0000u);
  EXPECT_EQ(Pixel(30, 30), kBackground);
}

TEST_F(BitmapDrawing, EmptyRedrawRectangleDrawsNoBitmap) {
  MakeSolidPNG("red2.png", 20, 20, 0xffff0000u);
  IBitmap* red = gfx.LoadPointerToBitmap(2002, "red2.png");
  IRECT dest(10, 10, 30, 30);
  // Neither the default rectangle nor one that misses the destination lets the bitmap through, so
  // the middle of the destination keeps the background after both calls.
  gfx.SetDrawRect(IRECT());
  gfx.DrawBitmap(red, &dest, 1);
  gfx.SetDrawRect(IRECT(50, 50, 60, 60));  // no overlap
  gfx.DrawBitmap(red, &dest, 1);
  EXPECT_EQ(Pixel(20, 20), kBackground);
}

// Clipping away the destination's first five columns must move the source start five columns as
// well, on top of the requested source offset of 3.
TEST_F(BitmapDrawing, SourceOffsetFollowsTheClip) {
  // Column x of the image has red = x * 10.
  MakePNG("ramp.png", 20, 4, [](int x, int) { return LICE_RGBA(x * 10, 0, 0, 255); });
  IBitmap* ramp = gfx.LoadPointerToBitmap(2003, "ramp.png");
  gfx.SetDrawRect(IRECT(105, 0, 200, 100));
  IRECT dest(100, 0, 110, 4);
  // This overload takes a source x and y offset where the other calls pass a frame number.
  gfx.DrawBitmap(ramp, &dest, 3, 0);
  EXPECT_EQ(LICE_GETR(Pixel(105, 0)), 80u);  // source x = 3 + 105 - 100
  // Pixel 109 samples source column 3 + 109 - 100 = 12, so red 120.
  EXPECT_EQ(LICE_GETR(Pixel(109, 0)), 120u);
}

// One row of the frame table: the strip's frame count and direction, the frame asked for, and the
// red value expected at the destination's corner.
struct FrameCase {
  const char* name;
  int nFrames;
  bool horizontal;
  int frame;
  // Equal to the red channel read back, because each pixel stores its own position along the
  // strip.
  int expectedOffset;  // along the strip
};
// Lets the test framework print a case by its file name.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameOffsets : public BitmapFixture, public ::testing::WithParamInterface<FrameCase> {};

// The strip is 100 pixels long, so frame f of n starts at trunc((f - 1) * 100 / n + 0.5); frames
// below 1 and any frame of a one-frame image start at 0.
TEST_P(FrameOffsets, FrameChoosesWhereTheSourceStarts) {
  const FrameCase c = GetParam();
  // Every pixel holds its position along the strip in its red channel.
  const int length = 100, across = 4;
  // Width and height swap so that the 100 pixels lie along x for a horizontal strip and along y
  // for a vertical one; positions up to 99 fit in the red byte.
  MakePNG(c.name, c.horizontal ? length : across, c.horizontal ? across : length,
          [&](int x, int y) { return LICE_RGBA(c.horizontal ? x : y, 0, 0, 255); });
  // The frame count and direction given to the loader decide how the strip is cut, and the id
  // comes from the file name so each table row loads its own resource.
  IBitmap* strip = gfx.LoadPointerToBitmap(UniqueID(c.name), c.name, c.nFrames, c.horizontal);
  IRECT dest(0, 0, 4, 4);
  gfx.DrawBitmap(strip, &dest, c.frame);
  EXPECT_EQ(static_cast<int>(LICE_GETR(Pixel(0, 0))), c.expectedOffset);
}

// Test names are the first four characters of the file name, such as "v5f3"; for h3f3 the start is
// 200 / 3 = 66.67, plus 0.5 truncates to 67.
INSTANTIATE_TEST_SUITE_P(
    Strips, FrameOffsets,
    ::testing::Values(FrameCase{"v5f3.png", 5, false, 3, 40},   // trunc(2 * 100 / 5 + 0.5)
                      FrameCase{"v5f1.png", 5, false, 1, 0},
                      FrameCase{"v5f0.png", 5, false, 0, 0},    // below the first frame
                      FrameCase{"h3f2.png", 3, true, 2, 33},    // trunc(100 / 3 + 0.5)
                      FrameCase{"h3f3.png", 3, true, 3, 67},    // trunc(200 / 3 + 0.5)
                      FrameCase{"h1f4.png", 1, true, 4, 0}),    // a plain image has one frame
    [](const auto& info) { return std::string(info.param.name).substr(0, 4); });

// One blend case: method and weight for the IChannelBlend, the solid source colour, and the pixel
// expected over the background.
struct BlendCase {
  const char* name;
  int method;
  float weight;
  LICE_pixel source;
  LICE_pixel expected;
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blends : public BitmapFixture, public ::testing::WithParamInterface<BlendCase> {};

// Each case draws a solid 2 by 2 bitmap as frame 1 over the background and reads back its top-left
// pixel.
TEST_P(Blends, MethodAndWeightPickTheBlend) {
  const BlendCase c = GetParam();
  MakeSolidPNG(c.name, 2, 2, c.source);
  IBitmap* bmp = gfx.LoadPointerToBitmap(UniqueID(c.name), c.name);
  IRECT dest(0, 0, 2, 2);
  // Against the 0x10 background the table gives: clobber copies the source even with alpha 0; the
  // plain blend leaves an alpha-0 source invisible; weight 0.25 gives 0x10 + 0.25 * (0x90 - 0x10)
  // = 0x30; add gives 0x10 + 0x20; dodge gives 16 / (1 - 128 / 255), about 32, that is 0x20.
  const IChannelBlend blend(c.method, c.weight);
  gfx.DrawBitmap(bmp, &dest, 1, &blend);
  const LICE_pixel got = Pixel(0, 0);
  // Shifts 0, 8, 16 and 24 cover the four bytes, and each may differ by 1 to allow for rounding in
  // the blend.
  for (int shift = 0; shift < 32; shift += 8)
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), static_cast<int>((c.expected >> shift) & 0xff), 1)
        << "shift " << shift;
}

// Background 0xff101010 everywhere.
INSTANTIATE_TEST_SUITE_P(
    Methods, Blends,
    ::testing::Values(BlendCase{"clobber.png", IChannelBlend::kBlendClobber, 1.0f, 0x00808080u, 0x00808080u},
                      BlendCase{"normal.png", IChannelBlend::kBlendNone, 1.0f, 0x00808080u, 0xff101010u},
                      BlendCase{"normalopaque.png", IChannelBlend::kBlendNone, 1.0f, 0xff808080u, 0xff808080u},
                      BlendCase{"greyed.png", IChannelBlend::kBlendNone, 0.25f, 0xff909090u, 0xff303030u},
                      BlendCase{"add.png", IChannelBlend::kBlendAdd, 1.0f, 0xff202020u, 0xff303030u},
                      BlendCase{"dodge.png", IChannelBlend::kBlendColorDodge, 1.0f, 0xff808080u, 0xff202020u}),
    [](const auto& info) { return std::string(info.param.name).substr(0, std::string(info.param.name).size() - 4); });

// At angle zero the 10 by 6 image is centred on (50, 50), so it covers x 45 to 54 and y 47 to 52,
// and the pixels just outside those bounds stay background.
TEST_F(BitmapDrawing, RotatedBitmapIsCentredOnThePoint) {
  MakeSolidPNG("rot.png", 10, 6, 0xff00ff00u);
  IBitmap* bmp = gfx.LoadPointerToBitmap(2004, "rot.png");
  gfx.DrawRotatedBitmap(bmp, 50, 50, 0.0);
  EXPECT_EQ(Pixel(45, 47), 0xff00ff00u);
  EXPECT_EQ(Pixel(54, 52), 0xff00ff00u);
  EXPECT_EQ(Pixel(44, 47), kBackground);
  EXPECT_EQ(Pixel(55, 52), kBackground);
  // A NaN angle is only required not to crash; nothing is checked after it.
  gfx.DrawRotatedBitmap(bmp, 50, 50, std::numeric_limits<double>::quiet_NaN());
}

TEST_F(BitmapDrawing, RotatedMaskShowsTopOverMaskAtThePosition) {
  MakeSolidPNG("base.png", 8, 8, 0xff000000u);
  MakeSolidPNG("mask.png", 8, 8, 0xff404040u);
  MakePNG("top.png", 8, 8, [](int x, int) { return x < 4 ? 0xffff0000u : 0x00000000u; });
  IBitmap* base = gfx.LoadPointerToBitmap(2005, "base.png");
  IBitmap* mask = gfx.LoadPointerToBitmap(2006, "mask.png");
  IBitmap* top = gfx.LoadPointerToBitmap(2007, "top.png");
  // At angle zero the 8-pixel images cover x 20 to 27, starting at the given x; column 21 lies in
  // the top image's opaque left half and column 26 in its transparent half, where base and mask
  // show through.
  gfx.DrawRotatedMask(base, mask, top, 20, 30, 0.0, nullptr);
  EXPECT_EQ(LICE_GETR(Pixel(21, 33)), 255u);  // the top image's opaque half
  EXPECT_EQ(LICE_GETG(Pixel(26, 33)), 0x40u);  // the mask added to the base
  EXPECT_EQ(Pixel(19, 33), kBackground);
  EXPECT_EQ(Pixel(28, 33), kBackground);
}

// The rectangle spans x 10 to 50 and y 20 to 60; fractions outside 0 to 1 clamp to the edges, and
// 0.5 gives x = 10 + trunc(40 * 0.5) = 30.
TEST_F(BitmapDrawing, FractionalLinesClampIntoTheRectangle) {
  IRECT r(10, 20, 50, 60);
  gfx.DrawVerticalLine(&kWhite, &r, 1.7f);
  gfx.DrawVerticalLine(&kWhite, &r, -0.2f);
  gfx.DrawVerticalLine(&kWhite, &r, 0.5f);
  // The horizontal fraction counts up from the bottom edge, so 0.25 lands on row 50, not row 30.
  gfx.DrawHorizontalLine(&kWhite, &r, 0.25f);
  EXPECT_EQ(Pixel(50, 40), kWhitePixel);   // x = R
  EXPECT_EQ(Pixel(10, 40), kWhitePixel);   // x = L
  EXPECT_EQ(Pixel(30, 40), kWhitePixel);
  EXPECT_EQ(Pixel(40, 50), kWhitePixel);   // y = B - trunc(40 * 0.25)
  // Row 20, the top edge, stays background because no line was drawn at fraction 1.
  EXPECT_EQ(Pixel(40, 20), kBackground);
  // A NaN fraction is only required not to crash.
  gfx.DrawVerticalLine(&kWhite, &r, std::numeric_limits<float>::quiet_NaN());
}

// The outline covers x 10 to 20 and y 10 to 15 inclusive: all four corners and the midpoints of
// the top and bottom edges are white, while the inside stays background.
TEST_F(BitmapDrawing, RectOutlineIncludesTheFarEdges) {
  IRECT r(10, 10, 20, 15);
  gfx.DrawRect(&kWhite, &r);
  for (auto [x, y] : {std::pair{10, 10}, {20, 10}, {10, 15}, {20, 15}, {15, 10}, {15, 15}})
    EXPECT_EQ(Pixel(x, y), kWhitePixel) << x << "," << y;
  EXPECT_EQ(Pixel(15, 12), kBackground);
}

// With radius 5 the filled area keeps the midpoints of its top row 10, left column 10 and right
// column 39, but the rounded corners at (10, 10) and (39, 29) stay background; column 40 is
// outside the fill.
TEST_F(BitmapDrawing, FilledRoundRectLeavesItsCornersOnly) {
  IRECT r(10, 10, 40, 30);
  gfx.FillRoundRect(&kWhite, &r, nullptr, 5, false);
  EXPECT_EQ(Pixel(25, 20), kWhitePixel);
  EXPECT_EQ(Pixel(25, 10), kWhitePixel);
  EXPECT_EQ(Pixel(10, 20), kWhitePixel);
  EXPECT_EQ(Pixel(39, 20), kWhitePixel);
  EXPECT_EQ(Pixel(10, 10), kBackground);
  EXPECT_EQ(Pixel(39, 29), kBackground);
  EXPECT_EQ(Pixel(40, 20), kBackground);
}

TEST_F(BitmapDrawing, RadialLineZeroPointsUpAndTurnsClockwise) {
  // Angle 0 points up from (50, 50), and radii 10 to 20 draw from y 40 to y 30, which includes the
  // checked pixel at y 35; below the centre stays background.
  gfx.DrawRadialLine(&kWhite, 50, 50, 0.0f, 10, 20);
  EXPECT_EQ(Pixel(50, 35), kWhitePixel);
  EXPECT_EQ(Pixel(50, 65), kBackground);
  // A quarter turn points right, so the segment runs from x 60 to 70 and x 35 to the left stays
  // background.
  gfx.DrawRadialLine(&kWhite, 50, 50, static_cast<float>(M_PI / 2), 10, 20);
  EXPECT_EQ(Pixel(65, 50), kWhitePixel);
  EXPECT_EQ(Pixel(35, 50), kBackground);
}

TEST_F(BitmapDrawing, PointsRoundAndPixelsStayInside) {
  // 3.5 rounds up to 4 and 4.4 rounds down to 4.
  gfx.DrawPoint(&kWhite, 3.5f, 4.4f);
  EXPECT_EQ(Pixel(4, 4), kWhitePixel);
  const IColor red(255, 255, 0, 0);
  // ForcePixel writes the colour directly, and GetPoint reads it back as an IColor with alpha as
  // its first component.
  gfx.ForcePixel(&red, 7, 8);
  EXPECT_EQ(gfx.GetPoint(7, 8), red);
  // The buffer is 200 by 100, so x of -1, x of 200 and y of 100000 all lie outside; these writes
  // must change nothing, and reading outside returns an all-zero colour.
  gfx.ForcePixel(&red, -1, 0);
  gfx.ForcePixel(&red, 200, 0);
  gfx.ForcePixel(&red, 0, 100000);
  EXPECT_EQ(gfx.GetPoint(-1, 0), IColor(0, 0, 0, 0));
  EXPECT_EQ(gfx.GetPoint(0, 0), IColor(255, 0x10, 0x10, 0x10));
}

// Each call with a NaN, infinite or huge coordinate must still return true; the only pixel check
// is that the huge fill reaches the whole buffer.
TEST_F(BitmapDrawing, HostileCoordinatesDrawNothingAndReturnTrue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(gfx.DrawLine(&kWhite, nan, 0, 10, 10));
  EXPECT_TRUE(gfx.DrawLine(&kWhite, 0, 0, inf, 10));
  EXPECT_TRUE(gfx.DrawLine(&kWhite, -3e9f, 5, 3e9f, 5));
  EXPECT_TRUE(gfx.DrawPoint(&kWhite, nan, nan));
  EXPECT_TRUE(gfx.DrawCircle(&kWhite, nan, 5, 5));
  EXPECT_TRUE(gfx.DrawArc(&kWhite, 5, 5, 5, 0, nan));
  EXPECT_TRUE(gfx.FillCircle(&kWhite, 5, 5, inf));
  EXPECT_TRUE(gfx.FillCBezier(&kWhite, nan, 0, 1, 1, 2, 2, 3, 3, 50, 1.0f, 0, 0.5f));
  IRECT huge(-2000000000, -2000000000, 2000000000, 2000000000);
  EXPECT_TRUE(gfx.FillIRect(&kWhite, &huge));
  EXPECT_EQ(Pixel(0, 0), kWhitePixel);  // the whole buffer, clipped
  EXPECT_TRUE(gfx.FillRoundRect(&kWhite, &huge, nullptr, 2000000000, false));
  EXPECT_TRUE(gfx.DrawVerticalLine(&kWhite, &huge, 0.5f));
  EXPECT_TRUE(gfx.RoundRect(&kWhite, &huge, nullptr, 3, true));
  MakeSolidPNG("tiny.png", 2, 2, 0xff0000ffu);
  IBitmap* tiny = gfx.LoadPointerToBitmap(2009, "tiny.png");
  // The redraw rectangle gets the same huge bounds, so the bitmap calls below are clipped against
  // the extreme rectangle as well.
  gfx.SetDrawRect(huge);
  EXPECT_TRUE(gfx.DrawBitmap(tiny, &huge, 1));
  // The frame and source offsets sit at the limits of int.
  EXPECT_TRUE(gfx.DrawBitmap(tiny, &huge, 2147483647, -2147483647));
  EXPECT_TRUE(gfx.DrawRotatedBitmap(tiny, 2147483647, -2147483647, 1.0));
  EXPECT_TRUE(gfx.DrawRotatedMask(tiny, tiny, tiny, 2147483647, 2147483647, 10.0));
  EXPECT_TRUE(gfx.BlurBitmap(tiny, 0, 0, huge));
  // Cropping to the huge rectangle is expected to give a bitmap with no pixel data.
  EXPECT_EQ(gfx.CropBitmap(tiny, &huge).mData, nullptr);
}

// Without PrepDraw the surface has no back buffer; drawing must still report true, and reading
// gives an all-zero colour.
TEST_F(BitmapDrawing, DrawingBeforeTheBackBufferExistsIsHarmless) {
  TestSurface bare(50, 50);  // no PrepDraw
  IRECT r(0, 0, 10, 10);
  EXPECT_TRUE(bare.FillIRect(&kWhite, &r));
  EXPECT_TRUE(bare.DrawLine(&kWhite, 0, 0, 10, 10));
  EXPECT_TRUE(bare.ForcePixel(&kWhite, 1, 1));
  EXPECT_EQ(bare.GetPoint(1, 1), IColor(0, 0, 0, 0));
}

TEST_F(BitmapDrawing, BlurWritesTheSoftenedAreaAtThePoint) {
  MakePNG("dot.png", 3, 3, [](int x, int y) { return x == 1 && y == 1 ? 0xff909090u : 0xff000000u; });
  IBitmap* dot = gfx.LoadPointerToBitmap(2008, "dot.png");
  // The blurred 3 by 3 area is written with its top-left at (60, 60), so source pixel (1, 1) lands
  // on (61, 61).
  gfx.BlurBitmap(dot, 60, 60, IRECT(0, 0, 3, 3));
  // The centre averages all nine source pixels, 0x90 / 9 = 0x10; the corner averages the 2 by 2
  // block that holds the dot, 0x90 / 4 = 0x24.
  EXPECT_EQ(LICE_GETR(Pixel(61, 61)), 0x10u);
  EXPECT_EQ(LICE_GETR(Pixel(60, 60)), 0x24u);  // a corner averages its 4 neighbours
}

}  // namespace
