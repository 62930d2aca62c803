// A headless surface with a back buffer, a resource folder of PNGs made by
// the test, and a way to set the rectangle of the redraw in progress.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "WDL/IPlug/IGraphicsHeadless.h"
#include "standins/LICE/lice.h"
#include "standins/LICE/lice_picture.h"

class TestSurface : public IGraphicsHeadless {
public:
  TestSurface(int w, int h) : IGraphicsHeadless(nullptr, w, h) {}
  void SetDrawRect(const IRECT& r) { mDrawRECT = r; }
};

class BitmapFixture : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/iplug_bitmaps_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    resources = pattern;
    gfx.SetResourcePath(resources.c_str());
    gfx.PrepDraw();
    gfx.SetDrawRect(IRECT(0, 0, gfx.Width(), gfx.Height()));
    LICE_Clear(gfx.GetDrawBitmap(), kBackground);
  }
  void TearDown() override {
    if (HasFailure())
      LICE_KeepPicture(gfx.GetDrawBitmap(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::system(("rm -rf '" + resources + "'").c_str());
  }

  // A w by h PNG in the resource folder whose pixel (x, y) is pixel(x, y).
  template <typename PixelFn>
  void MakePNG(const char* name, int w, int h, PixelFn pixel) {
    LICE_MemBitmap image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) LICE_PutPixel(&image, x, y, pixel(x, y), 1.0f, LICE_MODE_COPY);
    ASSERT_TRUE(LICE_WritePNG((resources + "/" + name).c_str(), &image));
  }
  void MakeSolidPNG(const char* name, int w, int h, LICE_pixel color) {
    MakePNG(name, w, h, [color](int, int) { return color; });
  }
  LICE_pixel Pixel(int x, int y) { return LICE_GetPixel(gfx.GetDrawBitmap(), x, y); }

  static constexpr LICE_pixel kBackground = 0xff101010u;
  std::string resources;
  TestSurface gfx{200, 100};
};
