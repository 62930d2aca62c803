// Loading image resources through the bitmap cache, the records kept for
// rescaling, and what retain and release do to them.
#include <cmath>

#include "tests/WDL/IPlug/bitmaps/BitmapFixture.h"

namespace {

using BitmapCache = BitmapFixture;

// Each load returns a record sized from the file, 30 by 90, carrying the frame count and
// orientation passed in, even though the path given has a directory part the created file lacks.
TEST_F(BitmapCache, LoadGivesTheImageSizeAndFrames) {
  MakeSolidPNG("knob.png", 30, 90, 0xff00ff00u);
  IBitmap* knob = gfx.LoadPointerToBitmap(1001, "img/knob.png", 3, false);
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(knob->mData, nullptr);
  EXPECT_EQ(knob->W, 30);
  EXPECT_EQ(knob->H, 90);
  EXPECT_EQ(knob->N, 3);
  EXPECT_FALSE(knob->mFramesAreHorizontal);
}

TEST_F(BitmapCache, SameResourceTwiceSharesOneBitmap) {
  MakeSolidPNG("panel.png", 8, 8, 0xff0000ffu);
  IBitmap* first = gfx.LoadPointerToBitmap(1002, "panel.png");
  // The file is gone, but the cache still has the bitmap.
  std::remove((resources + "/panel.png").c_str());
  // The second load of id 1002 gets its own record but the first one's pixel data, so W is still 8
  // while N and the horizontal flag come from this call's arguments.
  IBitmap* second = gfx.LoadPointerToBitmap(1002, "panel.png", 2, true);
  ASSERT_NE(first, second);
  EXPECT_EQ(first->mData, second->mData);
  EXPECT_EQ(second->W, 8);
  EXPECT_EQ(second->N, 2);
  EXPECT_TRUE(second->mFramesAreHorizontal);
}

TEST_F(BitmapCache, MissingResourceDrawsNothingAndLoadsLater) {
  // A file that does not exist yet still yields a record, with zero size, which drawing skips.
  IBitmap* missing = gfx.LoadPointerToBitmap(1003, "late.png", 1, false);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->W, 0);
  EXPECT_EQ(missing->H, 0);
  IRECT everywhere(0, 0, 200, 100);
  gfx.DrawBitmap(missing, &everywhere, 1);
  EXPECT_EQ(Pixel(0, 0), kBackground);
  // Once the file exists, a rescale finds it.
  MakeSolidPNG("late.png", 4, 4, 0xffffffffu);
  // Rescaling retries loading any record that has no image yet.
  gfx.RescaleBitmaps(1.0);
  EXPECT_EQ(missing->W, 4);
  EXPECT_EQ(missing->H, 4);
}

// A 100 by 40 strip of four horizontal frames at 150 %: 150 + 4 spare
// columns by 60; every record of the resource follows.
TEST_F(BitmapCache, RescaleAddsOneSparePixelPerFrame) {
  MakeSolidPNG("strip.png", 100, 40, 0xffff0000u);
  IBitmap* a = gfx.LoadPointerToBitmap(1004, "strip.png", 4, true);
  IBitmap* b = gfx.LoadPointerToBitmap(1004, "strip.png", 4, true);
  gfx.RescaleBitmaps(1.5);
  EXPECT_EQ(a->W, 154);
  EXPECT_EQ(a->H, 60);
  EXPECT_EQ(b->W, 154);
  EXPECT_EQ(a->mData->getWidth(), 154);
  EXPECT_EQ(a->mData->getHeight(), 60);
  // Back at 100 %, each of the four frames still gets its spare column: 100 + 4 = 104 wide, and
  // the height returns to 40.
  gfx.RescaleBitmaps(1.0);
  EXPECT_EQ(a->W, 104);
  EXPECT_EQ(a->H, 40);
}

TEST_F(BitmapCache, RescaleIgnoresUnusableScales) {
  MakeSolidPNG("s.png", 10, 10, 0xffff0000u);
  IBitmap* bmp = gfx.LoadPointerToBitmap(1005, "s.png");
  // Zero, negative, NaN, huge and even a small positive finite scale like 0.01 are all expected to
  // leave both the record and its pixels at width 10.
  for (double scale : {0.0, -1.0, std::nan(""), 1e300, 0.01})
    gfx.RescaleBitmaps(scale);
  EXPECT_EQ(bmp->W, 10);
  EXPECT_EQ(bmp->mData->getWidth(), 10);
}

TEST_F(BitmapCache, HighResolutionFactorDefersToRescale) {
  MakeSolidPNG("hi.png", 40, 20, 0xff00ffffu);
  gfx.SetBitmapResolutionFactor(2);
  // With a factor of 2 the 40 by 20 file is recorded at 40 / 2 by 20 / 2, and the full pixels
  // arrive only with a rescale by that factor.
  IBitmap* bmp = gfx.LoadPointerToBitmap(1006, "hi.png");
  EXPECT_EQ(bmp->W, 20);
  EXPECT_EQ(bmp->H, 10);
  EXPECT_EQ(bmp->mData->getWidth(), 1);  // a placeholder until rescaled
  gfx.RescaleBitmaps(2.0);
  EXPECT_EQ(bmp->W, 40);
  EXPECT_EQ(bmp->mData->getWidth(), 40);
  EXPECT_EQ(LICE_GetPixel(bmp->mData, 20, 10), 0xff00ffffu);
}

TEST_F(BitmapCache, ReleaseDeletesOnceAndNeutralisesSharingRecords) {
  MakeSolidPNG("r.png", 6, 6, 0xffffffffu);
  IBitmap* a = gfx.LoadPointerToBitmap(1007, "r.png");
  IBitmap* b = gfx.LoadPointerToBitmap(1007, "r.png");
  // Releasing one record clears the pixel pointer of every record sharing resource 1007.
  gfx.ReleaseBitmap(a);
  EXPECT_EQ(a->mData, nullptr);
  EXPECT_EQ(b->mData, nullptr);
  gfx.ReleaseBitmap(b);  // no longer cached: nothing
  // A released resource is not reloaded by a rescale, so drawing it leaves the background
  // untouched.
  gfx.RescaleBitmaps(2.0);
  IRECT r(0, 0, 6, 6);
  gfx.DrawBitmap(b, &r, 1);
  EXPECT_EQ(Pixel(1, 1), kBackground);
}

TEST_F(BitmapCache, RetainTakesOwnershipOnce) {
  IBitmap own(new LICE_MemBitmap(3, 3), 3, 3);
  gfx.RetainBitmap(&own);
  gfx.RetainBitmap(&own);  // a second retain must not cache it twice
  // One release after two retains empties the record, so the two retains made a single cache
  // entry.
  gfx.ReleaseBitmap(&own);
  EXPECT_EQ(own.mData, nullptr);
  IBitmap notCached(nullptr, 0, 0);
  // Releasing a record that was never cached, or a null pointer, must simply return.
  gfx.ReleaseBitmap(&notCached);
  gfx.ReleaseBitmap(nullptr);
}

TEST_F(BitmapCache, ScaleAndCropMakeCachedCopies) {
  MakePNG("grid.png", 4, 4, [](int x, int y) { return LICE_RGBA(x * 60, y * 60, 0, 255); });
  IBitmap* src = gfx.LoadPointerToBitmap(1008, "grid.png", 2, true);
  // The scaled copy keeps the frame count 2 but reports its frames as vertical, although the
  // source's are horizontal.
  IBitmap scaled = gfx.ScaleBitmap(src, 8, 8);
  ASSERT_NE(scaled.mData, nullptr);
  EXPECT_EQ(scaled.W, 8);
  EXPECT_EQ(scaled.N, 2);
  EXPECT_FALSE(scaled.mFramesAreHorizontal);
  EXPECT_EQ(LICE_GetPixel(scaled.mData, 0, 0), LICE_GetPixel(src->mData, 0, 0));
  IRECT area(1, 2, 3, 4);
  // The area runs from (1, 2) to (3, 4), giving a 2 by 2 crop whose pixel (0, 0) is the source's
  // (1, 2).
  IBitmap cropped = gfx.CropBitmap(src, &area);
  ASSERT_NE(cropped.mData, nullptr);
  EXPECT_EQ(cropped.W, 2);
  EXPECT_EQ(cropped.H, 2);
  EXPECT_EQ(LICE_GetPixel(cropped.mData, 0, 0), LICE_GetPixel(src->mData, 1, 2));
  EXPECT_EQ(LICE_GetPixel(cropped.mData, 1, 1), LICE_GetPixel(src->mData, 2, 3));
  // A negative width, an oversized width or a null source each give a bitmap with no pixel data.
  EXPECT_EQ(gfx.ScaleBitmap(src, -1, 5).mData, nullptr);
  EXPECT_EQ(gfx.ScaleBitmap(src, 40000, 5).mData, nullptr);
  EXPECT_EQ(gfx.CropBitmap(nullptr, &area).mData, nullptr);
}

}  // namespace
