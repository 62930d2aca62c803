// Cached-font text: measuring, placement by alignment, clipping and the
// text colour's alpha.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_picture.h"
#include "standins/LICE/lice_text.h"

namespace {

// The background colour is opaque black, and any pixel with another value counts as drawn.
constexpr LICE_pixel kInkBlack = 0xff000000u;

// Column range [first, last] holding any drawn pixel; first > last when none.
struct Ink {
  // The starting values are sentinels that any real pixel replaces, and rows are tracked the same
  // way as columns.
  int first = 1 << 30, last = -1, top = 1 << 30, bottom = -1;
};

// Scans every pixel for the bounding box of changed ones: pixels at (3,5) and (9,7) give first 3,
// last 9, top 5, bottom 7.
Ink inkOf(const LICE_IBitmap& bmp) {
  Ink ink;
  for (int y = 0; y < bmp.getHeight(); ++y)
    for (int x = 0; x < bmp.getWidth(); ++x)
      if (LICE_GetPixel(&bmp, x, y) != kInkBlack) {
        ink.first = std::min(ink.first, x);
        ink.last = std::max(ink.last, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

class CachedFontText : public ::testing::Test {
 protected:
  // White text on black means any pixel the font touches differs from kInkBlack. The flags hand
  // the font handle to the cached font, so it is never deleted here.
  void SetUp() override {
    HFONT handle = CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, QLM_TEST_FONT);
    ASSERT_NE(handle, nullptr);
    font.SetFromHFont(handle, LICE_FONT_FLAG_OWNS_HFONT | LICE_FONT_FLAG_FORCE_NATIVE);
    font.SetTextColor(0xffffffffu);
    LICE_Clear(&bmp, kInkBlack);
  }
  void TearDown() override {
    // After a failure the bitmap is saved under the test's name so the drawn text can be
    // inspected.
    if (HasFailure()) LICE_KeepPicture(&bmp, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // CALCRECT on a zero rectangle at the origin reports the width in r.right without drawing;
  // NOCLIP keeps that width unclamped.
  int measure(const char* text) {
    RECT r{0, 0, 0, 0};
    font.DrawText(&bmp, text, -1, &r, LICE_DT_NOCLIP | LICE_DT_CALCRECT);
    return r.right;
  }

  LICE_CachedFont font;
  LICE_SysBitmap bmp{200, 60};
};

TEST_F(CachedFontText, LineHeightIsTheRequestedCellHeight) {
  EXPECT_NEAR(font.GetLineHeight(), 20, 1);
}

TEST_F(CachedFontText, MeasuringDrawsNothingAndAddsUp) {
  // The rectangle starts at (10,5) with no size, so the measured width is r.right minus 10 and the
  // height is added to top 5.
  RECT r{10, 5, 10, 5};
  const int height = font.DrawText(&bmp, "Loudness", -1, &r, LICE_DT_CALCRECT);
  EXPECT_EQ(height, font.GetLineHeight());
  EXPECT_EQ(r.bottom, 5 + height);
  EXPECT_GT(r.right - r.left, 40);
  // The word's width must equal the sum of its halves' widths.
  EXPECT_EQ(r.right - 10, measure("Loud") + measure("ness"));
  // A last column of -1 means no pixel changed, so measuring drew nothing.
  EXPECT_EQ(inkOf(bmp).last, -1);
  RECT two{0, 0, 0, 0};
  // The newline starts a second line, so the returned height doubles.
  EXPECT_EQ(font.DrawText(&bmp, "a\nb", -1, &two, LICE_DT_CALCRECT), 2 * font.GetLineHeight());
}

TEST_F(CachedFontText, LengthLimitsTheText) {
  RECT r{0, 0, 0, 0};
  // A length of 4 limits drawing to "Loud", even though the string goes on.
  font.DrawText(&bmp, "LoudXYZ", 4, &r, LICE_DT_CALCRECT);
  EXPECT_EQ(r.right, measure("Loud"));
}

struct AlignCase {
  unsigned format;
  const char* name;
};
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class TextAlignment : public CachedFontText, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignment, InkLiesWhereTheAlignmentPutsIt) {
  // The expected left edge comes from the measured width in the 120-pixel-wide box from 40 to 160.
  // For a width of 30, centre gives 40+(120-30)/2=85 and right gives 160-30=130.
  const int width = measure("IIII");
  RECT r{40, 10, 160, 40};
  font.DrawText(&bmp, "IIII", -1, &r, GetParam().format | LICE_DT_NOCLIP);
  const Ink ink = inkOf(bmp);
  ASSERT_GE(ink.last, ink.first);
  int expectedLeft = 40;
  if (GetParam().format & LICE_DT_CENTER) expectedLeft = 40 + (120 - width) / 2;
  if (GetParam().format & LICE_DT_RIGHT) expectedLeft = 160 - width;
  // Side bearings move ink by a pixel or two from the advance box.
  EXPECT_NEAR(ink.first, expectedLeft, 4);
  EXPECT_NEAR(ink.last, expectedLeft + width, 4);
  // The text must not rise above the rectangle's top, whatever the alignment.
  EXPECT_GE(ink.top, 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, TextAlignment,
                         ::testing::Values(AlignCase{LICE_DT_LEFT, "left"},
                                           AlignCase{LICE_DT_CENTER, "centre"},
                                           AlignCase{LICE_DT_RIGHT, "right"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CachedFontText, ClipsToTheRectangleUnlessToldNot) {
  RECT r{10, 10, 30, 40};
  // Eight W glyphs are far wider than the 20-pixel box, so clipping shows as ink stopping before
  // x=30. With NOCLIP it runs past x=60.
  font.DrawText(&bmp, "WWWWWWWW", -1, &r, LICE_DT_LEFT);
  EXPECT_LT(inkOf(bmp).last, 30);
  LICE_Clear(&bmp, kInkBlack);
  font.DrawText(&bmp, "WWWWWWWW", -1, &r, LICE_DT_LEFT | LICE_DT_NOCLIP);
  EXPECT_GT(inkOf(bmp).last, 60);
}

TEST_F(CachedFontText, TextOutsideTheBitmapIsClipped) {
  // This rectangle reaches far past every edge of the 200x60 bitmap, and the next one starts 10
  // pixels from its right and bottom edges.
  RECT r{-500, -500, 5000, 5000};
  font.DrawText(&bmp, "clipped everywhere", -1, &r, LICE_DT_CENTER | LICE_DT_VCENTER | LICE_DT_NOCLIP);
  RECT far{190, 50, 400, 90};
  font.DrawText(&bmp, "WWWW", -1, &far, LICE_DT_NOCLIP);
  SUCCEED();  // reaching here under the sanitizers is the check
}

// With alpha 64 and no USEFGALPHA flag the colour's alpha is ignored and glyph cores reach full
// white. With the flag, blending white at 64/255 over black peaks near 64.
TEST_F(CachedFontText, ColourAlphaAppliesOnlyWhenAsked) {
  font.SetTextColor(LICE_RGBA(255, 255, 255, 64));
  RECT r{0, 0, 200, 60};
  font.DrawText(&bmp, "I", -1, &r, LICE_DT_NOCLIP);
  unsigned brightest = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) brightest = std::max(brightest, LICE_GETR(LICE_GetPixel(&bmp, x, y)));
  EXPECT_EQ(brightest, 255u);
  LICE_Clear(&bmp, kInkBlack);
  font.DrawText(&bmp, "I", -1, &r, LICE_DT_NOCLIP | LICE_DT_USEFGALPHA);
  brightest = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) brightest = std::max(brightest, LICE_GETR(LICE_GetPixel(&bmp, x, y)));
  EXPECT_NEAR(brightest, 64, 2);
}

TEST_F(CachedFontText, BrokenUtf8IsDrawnByteByByte) {
  // Measuring wider than "A" alone shows that the dangling lead byte gets a glyph of its own
  // instead of being dropped or swallowing the terminator.
  const char text[] = {'A', '\xc3', '\0'};  // a lead byte with nothing after it
  RECT r{0, 0, 0, 0};
  font.DrawText(&bmp, text, -1, &r, LICE_DT_CALCRECT);
  EXPECT_GT(r.right, measure("A"));
  const char bad[] = {'\xf0', '\x28', '\x8c', '\x28', '\0'};
  RECT d{0, 0, 200, 60};
  // An invalid four-byte sequence drawn into a real rectangle, checked only by completing without
  // a crash.
  font.DrawText(&bmp, bad, -1, &d, 0);
}

// A cached font with no font handle set draws nothing, measures 0 and leaves the rectangle at
// zero.
TEST(CachedFontWithoutHandle, DrawsNothingAndMeasuresZero) {
  LICE_CachedFont font;
  LICE_SysBitmap bmp(10, 10);
  RECT r{0, 0, 0, 0};
  EXPECT_EQ(font.DrawText(&bmp, "abc", -1, &r, LICE_DT_CALCRECT), 0);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(font.GetLineHeight(), 0);
}

}  // namespace
