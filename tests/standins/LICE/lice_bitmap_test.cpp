// Bitmap storage: row layout shared with cairo, size limits, and keeping
// the old pixels when a new size cannot be had.
#include <cairo.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "standins/LICE/lice.h"

namespace {

// One width and the row span expected for it, in pixels.
struct RowSpanCase {
  int width;
  int expectedRowSpan;
};
// Names the case by its width in test output.
void PrintTo(const RowSpanCase& c, std::ostream* os) { *os << "width " << c.width; }

class SysBitmapRowSpan : public ::testing::TestWithParam<RowSpanCase> {};

TEST_P(SysBitmapRowSpan, RowsArePaddedToFourPixelsAndMatchCairoStride) {
  const RowSpanCase c = GetParam();
  LICE_SysBitmap bmp(c.width, 3);
  EXPECT_EQ(bmp.getWidth(), c.width);
  // Rows are padded to a multiple of 4 pixels: width 5 gives 8 and 1051 gives 1052, while 2100 is
  // already a multiple.
  EXPECT_EQ(bmp.getRowSpan(), c.expectedRowSpan);
  // A cairo RGB24 surface over the pixels of a width rounded up to 4 must
  // have exactly the bitmap's row length.
  const int roundedWidth = (c.width + 3) / 4 * 4;
  // RGB24 takes 4 bytes per pixel, so for a width already a multiple of 4 cairo's stride is
  // exactly the row span times 4.
  EXPECT_EQ(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, roundedWidth),
            bmp.getRowSpan() * 4);
}

INSTANTIATE_TEST_SUITE_P(Widths, SysBitmapRowSpan,
                         ::testing::Values(RowSpanCase{1, 4}, RowSpanCase{4, 4},
                                           RowSpanCase{5, 8}, RowSpanCase{1050, 1052},
                                           RowSpanCase{1051, 1052}, RowSpanCase{2100, 2100}));

TEST(SysBitmap, CairoDrawsIntoThePixelsAsAARRGGBB) {
  LICE_SysBitmap bmp(7, 5);
  // Cairo draws into the bitmap's own pixel memory, with the row span in bytes as the stride.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bmp.getBits()), CAIRO_FORMAT_RGB24, bmp.getWidth(),
      bmp.getHeight(), bmp.getRowSpan() * 4);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
  cairo_rectangle(cr, 6, 4, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Flush makes sure cairo's drawing has reached the pixels before they are read, and destroying a
  // surface made for data leaves the bitmap's memory in place.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // RGB24 leaves the top byte undefined, so only the low 24 bits are compared: red lands in bits
  // 16 to 23.
  EXPECT_EQ(LICE_GetPixel(&bmp, 6, 4) & 0x00ffffffu, 0x00ff0000u);
  EXPECT_EQ(LICE_GetPixel(&bmp, 5, 4), 0u);
}

TEST(Bitmap, EmptyBitmapHasNoPixelsAndIgnoresDrawing) {
  // A zero by zero bitmap allocates nothing, and each drawing call below must return without
  // writing.
  LICE_MemBitmap empty(0, 0, 4);
  EXPECT_EQ(empty.getBits(), nullptr);
  EXPECT_EQ(empty.getRowSpan(), 0);
  LICE_FillRect(&empty, 0, 0, 10, 10, 0xffffffffu);
  LICE_Line(&empty, 0, 0, 10, 10, 0xffffffffu);
  LICE_PutPixel(&empty, 0, 0, 0xffffffffu, 1.0f, LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&empty, 0, 0), 0u);
}

TEST(Bitmap, MemBitmapAlignsRowsOnlyWhenAsked) {
  // Without an alignment argument rows are exactly the width. Asking for 4 rounds 5 up to 8.
  LICE_MemBitmap plain(5, 2);
  LICE_MemBitmap aligned(5, 2, 4);
  EXPECT_EQ(plain.getRowSpan(), 5);
  EXPECT_EQ(aligned.getRowSpan(), 8);
}

struct RefusedSize {
  int w, h;
};
void PrintTo(const RefusedSize& c, std::ostream* os) { *os << c.w << " x " << c.h; }

class RefusedResize : public ::testing::TestWithParam<RefusedSize> {};

// Each refused size must leave width, height, pixel buffer and contents exactly as they were.
TEST_P(RefusedResize, KeepsSizeAndPixels) {
  LICE_SysBitmap bmp(3, 2);
  LICE_PutPixel(&bmp, 2, 1, 0xff123456u, 1.0f, LICE_MODE_COPY);
  LICE_pixel* before = bmp.getBits();
  // Negative sides, a side of 32768 or more and huge totals are all refused.
  EXPECT_FALSE(bmp.resize(GetParam().w, GetParam().h));
  EXPECT_EQ(bmp.getWidth(), 3);
  EXPECT_EQ(bmp.getHeight(), 2);
  EXPECT_EQ(bmp.getBits(), before);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 1), 0xff123456u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedResize,
                         ::testing::Values(RefusedSize{-1, 10}, RefusedSize{10, -1},
                                           RefusedSize{32768, 1}, RefusedSize{1, 32768},
                                           RefusedSize{1000000, 1000000},
                                           RefusedSize{2147483647, 2147483647}));

// Always fails, so the allocation failure paths can be reached on demand.
void* failingAllocator(size_t) { return nullptr; }

TEST(Bitmap, FailedAllocationKeepsOldBuffer) {
  LICE_SysBitmap bmp(4, 4);
  LICE_FillRect(&bmp, 0, 0, 4, 4, 0xff00ff00u);
  LICE_SetPixelAllocatorForTesting(failingAllocator);
  const bool resized = bmp.resize(100, 100);
  // Built while the failing allocator is still installed, to check that construction also fails to
  // an empty bitmap.
  LICE_MemBitmap fresh(10, 10);
  // Restored before any check, so later tests allocate normally whatever the results.
  LICE_SetPixelAllocatorForTesting(nullptr);
  EXPECT_FALSE(resized);
  EXPECT_EQ(bmp.getWidth(), 4);
  EXPECT_EQ(LICE_GetPixel(&bmp, 3, 3), 0xff00ff00u);
  EXPECT_EQ(fresh.getWidth(), 0);  // a bitmap that could not be made is empty
  EXPECT_EQ(fresh.getBits(), nullptr);
}

TEST(Bitmap, LargestSideIsAccepted) {
  LICE_SysBitmap bmp;
  ASSERT_TRUE(bmp.resize(32767, 2));
  // 32767 rounds up to the next multiple of 4, which is 32768.
  EXPECT_EQ(bmp.getRowSpan(), 32768);
  LICE_PutPixel(&bmp, 32766, 1, 0xffffffffu, 1.0f, LICE_MODE_COPY);
  EXPECT_EQ(LICE_GetPixel(&bmp, 32766, 1), 0xffffffffu);
}

TEST(Bitmap, CopyTakesSourceSizeAndPixels) {
  LICE_MemBitmap src(3, 2);
  LICE_PutPixel(&src, 2, 1, 0x80abcdefu, 1.0f, LICE_MODE_COPY);
  LICE_SysBitmap dest(10, 10);
  // The destination takes the source's size, not its own 10 by 10.
  LICE_Copy(&dest, &src);
  EXPECT_EQ(dest.getWidth(), 3);
  EXPECT_EQ(dest.getHeight(), 2);
  EXPECT_EQ(LICE_GetPixel(&dest, 2, 1), 0x80abcdefu);
}

TEST(Bitmap, ClearRectAppliesMasksInsideTheBitmapOnly) {
  LICE_MemBitmap bmp(4, 4);
  LICE_Clear(&bmp, 0xff336699u);
  // The rectangle from -2 to 1 is clipped to 0 to 1 on each axis, so only four pixels change.
  LICE_ClearRect(&bmp, -2, -2, 4, 4, 0x00ffffffu, 0);  // clears alpha of (0..1, 0..1)
  EXPECT_EQ(LICE_GetPixel(&bmp, 1, 1), 0x00336699u);
  EXPECT_EQ(LICE_GetPixel(&bmp, 2, 1), 0xff336699u);
  EXPECT_EQ(LICE_GetPixel(&bmp, 1, 2), 0xff336699u);
}

TEST(Bitmap, GetPixelOutsideReadsZero) {
  LICE_MemBitmap bmp(2, 2);
  LICE_Clear(&bmp, 0xffffffffu);
  EXPECT_EQ(LICE_GetPixel(&bmp, -1, 0), 0u);
  EXPECT_EQ(LICE_GetPixel(&bmp, 0, 2), 0u);
  // A null bitmap reads as 0 rather than being dereferenced.
  EXPECT_EQ(LICE_GetPixel(nullptr, 0, 0), 0u);
}

}  // namespace
