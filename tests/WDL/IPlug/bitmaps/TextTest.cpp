// Cached-font text on the interface surface: one font per style, the
// measuring rule by alignment, and what a font that cannot be made does.
#include "tests/WDL/IPlug/bitmaps/BitmapFixture.h"
#include "standins/LICE/lice_text.h"

namespace {

// Adds a style builder and a measuring helper to the back-buffer fixture.
class SurfaceText : public BitmapFixture {
protected:
  // Every style is white "Lato" in normal style, so two styles differ only in size, alignment and
  // quality.
  static IText Style(int size, IText::EAlign align, IText::EQuality quality = IText::kQualityDefault) {
    const IColor white(255, 255, 255, 255);
    return IText(size, &white, "Lato", IText::kStyleNormal, align, 0, quality);
  }
  // Width and height of the text as the font measures it.
  static void Extent(LICE_IFont* font, const char* str, int* w, int* h) {
    RECT r{0, 0, 0, 0};
    // With LICE_DT_CALCRECT and a zero rectangle the font only measures, so right and bottom
    // become the text's width and height.
    font->DrawText(nullptr, str, -1, &r, LICE_DT_CALCRECT);
    *w = r.right;
    *h = r.bottom;
  }
};

// Styles that differ only in alignment and quality share the same cached font, which CacheFont
// also stores in mCached; a size of 15 gets a font of its own, and size 14 gives a line height
// within 1 of 14.
TEST_F(SurfaceText, OneFontPerStyleWhateverTheQuality) {
  IText a = Style(14, IText::kAlignNear);
  IText b = Style(14, IText::kAlignFar, IText::kQualityAntiAliased);
  IText bigger = Style(15, IText::kAlignNear);
  LICE_IFont* fa = gfx.CacheFont(&a);
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(a.mCached, fa);
  EXPECT_EQ(gfx.CacheFont(&b), fa);
  EXPECT_NE(gfx.CacheFont(&bigger), fa);
  EXPECT_NEAR(fa->GetLineHeight(), 14, 1);
}

struct MeasureCase {
  const char* name;
  IText::EAlign align;
};
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

class Measuring : public SurfaceText, public ::testing::WithParamInterface<MeasureCase> {};

// Measuring keeps the top and sets the bottom to the top plus the height; the horizontal edges
// follow the alignment, for example a width of 60 centred in 100 to 200 gives 120 to 180.
TEST_P(Measuring, RectangleFollowsTheAlignmentRule) {
  IText style = Style(16, GetParam().align);
  LICE_IFont* font = gfx.CacheFont(&style);
  ASSERT_NE(font, nullptr);
  int w, h;
  Extent(font, "Loudness 23", &w, &h);
  IRECT r(100, 10, 200, 30);
  EXPECT_TRUE(gfx.MeasureIText(&style, "Loudness 23", &r));
  EXPECT_EQ(r.T, 10);
  EXPECT_EQ(r.B, 10 + h);
  switch (GetParam().align) {
    case IText::kAlignNear:  // the right edge becomes the width itself
      EXPECT_EQ(r.L, 100);
      EXPECT_EQ(r.R, w);
      break;
    case IText::kAlignCenter:
      EXPECT_EQ(r.L, 150 - w / 2);
      EXPECT_EQ(r.R, r.L + w);
      break;
    case IText::kAlignFar:
      EXPECT_EQ(r.L, 200 - w);
      EXPECT_EQ(r.R, 200);
      break;
  }
  // Measuring draws nothing.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(Pixel(x, y), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Alignments, Measuring,
                         ::testing::Values(MeasureCase{"left", IText::kAlignNear},
                                           MeasureCase{"centre", IText::kAlignCenter},
                                           MeasureCase{"right", IText::kAlignFar}),
                         [](const auto& info) { return std::string(info.param.name); });

// More than 20 pixels must be inked, and the middle of the inked columns must be within 3 of 100,
// the centre of 40 to 160.
TEST_F(SurfaceText, DrawingInksInsideTheRectangleArea) {
  IText style = Style(16, IText::kAlignCenter);
  IRECT r(40, 20, 160, 50);
  EXPECT_TRUE(gfx.DrawIText(&style, "LUFS", &r));
  int inked = 0, left = 1000, right = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (Pixel(x, y) != kBackground) {
        ++inked;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GT(inked, 20);
  EXPECT_NEAR((left + right) / 2, 100, 3);  // centred
}

// Empty and null strings return true before any font is made, so even a font path that does not
// exist is never tried and mCached stays null.
TEST_F(SurfaceText, EmptyTextIsDoneAndNeedsNoFont) {
  IText style(12, nullptr, "/no/such/font.ttf");
  IRECT r(0, 0, 10, 10);
  EXPECT_TRUE(gfx.DrawIText(&style, "", &r));
  EXPECT_TRUE(gfx.DrawIText(&style, nullptr, &r));
  EXPECT_EQ(style.mCached, nullptr);
}

// Every path through a font that cannot be made fails: drawing returns false, nothing is cached,
// and measuring returns false with the rectangle unchanged.
TEST_F(SurfaceText, FontThatCannotBeMadeFailsAndIsNotCached) {
  IText style(12, nullptr, "/no/such/font.ttf");
  IRECT r(0, 0, 100, 20);
  EXPECT_FALSE(gfx.DrawIText(&style, "text", &r));
  EXPECT_EQ(style.mCached, nullptr);
  EXPECT_EQ(gfx.CacheFont(&style), nullptr);
  EXPECT_FALSE(gfx.MeasureIText(&style, "text", &r));
  EXPECT_EQ(r, IRECT(0, 0, 100, 20));
}

// Sizes of zero and below still yield a font whose line height is at least 1.
TEST_F(SurfaceText, TinySizesStillGiveAFont) {
  for (int size : {-5, 0, 1, 2}) {
    IText style = Style(size, IText::kAlignNear);
    LICE_IFont* font = gfx.CacheFont(&style);
    ASSERT_NE(font, nullptr) << size;
    EXPECT_GE(font->GetLineHeight(), 1);
  }
}

}  // namespace
