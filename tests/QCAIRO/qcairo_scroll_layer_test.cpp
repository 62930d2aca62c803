// The scrolling layer: content moved left by whole pixels, with only what
// scrolled in drawn, must be what drawing all of it at its new place gives,
// however often the layer has run through its spare width.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QCAIRO/qcairo_handles.h"
#include "QCAIRO/qcairo_scroll_layer.h"

namespace {

constexpr double kGrey = 0.1;
const IRECT kRect{5, 3, 45, 23};  // design units

// A window of 50 by 30 design units at `scale`, grey all over.
qcairo_surface_ptr Window(double scale) {
  qcairo_surface_ptr surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(50 * scale), int(30 * scale)));
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
  cairo_paint(cr);
  cairo_destroy(cr);
  return surface;
}

// Content laid over absolute design-unit columns: a bar per column whose
// height and colour follow the column, and a line joining their tops, so
// neighbouring columns meet in antialiased pixels. `shift` columns have gone
// by; drawn from design-unit x `from` on.
void DrawContent(cairo_t* cr, int shift, double from) {
  cairo_save(cr);
  cairo_rectangle(cr, from, kRect.T, kRect.R - from, kRect.H());
  cairo_clip(cr);
  for (int x = kRect.L - 2; x < kRect.R + 2; ++x) {
    const int column = x + shift;
    const double top = kRect.T + 2.0 + 8.0 * (1.0 + std::sin(column * 0.7));
    cairo_rectangle(cr, x, top, 1.0, kRect.B - top);
    cairo_set_source_rgba(cr, 0.2 + 0.1 * (column % 7), 0.5, 0.9, 0.6);
    cairo_fill(cr);
    cairo_move_to(cr, x, top);
    cairo_line_to(cr, x + 1.0, kRect.T + 2.0 + 8.0 * (1.0 + std::sin((column + 1) * 0.7)));
  }
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

std::vector<uint32_t> Pixels(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int height = cairo_image_surface_get_height(surface), width = cairo_image_surface_get_width(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) + y * stride);
    for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
  }
  return pixels;
}

// The layer's picture put on a fresh window.
std::vector<uint32_t> Shown(const qcairo_scroll_layer& layer, double scale) {
  qcairo_surface_ptr window = Window(scale);
  cairo_t* cr = cairo_create(window.get());
  layer.paint_onto(cr);
  cairo_destroy(cr);
  return Pixels(window.get());
}

std::vector<uint32_t> DrawnWhole(int shift, double scale) {
  qcairo_surface_ptr window = Window(scale);
  cairo_t* cr = cairo_create(window.get());
  DrawContent(cr, shift, kRect.L);
  cairo_destroy(cr);
  return Pixels(window.get());
}

TEST(ScrollLayer, MovedContentIsWhatDrawingItWholeGives) {
  for (double scale : {1.0, 2.0}) {
    qcairo_scroll_layer layer;
    qcairo_surface_ptr window = Window(scale);
    ASSERT_TRUE(layer.bind(kRect, scale));
    layer.take_beneath(window.get());
    ASSERT_TRUE(layer.take_beneath(window.get())) << "a plain window beneath can be moved over";
    DrawContent(layer.begin_redraw_from(kRect.L), 0, kRect.L);
    layer.end_redraw();
    int shift = 0;
    // 3 columns a step, 40 steps: through the spare width three times.
    for (int step = 1; step <= 40; ++step) {
      shift += 3;
      layer.shift_left(int(3 * scale));
      const double from = kRect.R - 3 - 2;  // what came in and the columns whose joins reach it
      DrawContent(layer.begin_redraw_from(from), shift, from);
      layer.end_redraw();
      ASSERT_EQ(Shown(layer, scale), DrawnWhole(shift, scale)) << "scale " << scale << ", step " << step;
    }
  }
}

TEST(ScrollLayer, OnlyAWindowOfOnePlainColourBeneathCountsAsUnchanged) {
  qcairo_scroll_layer layer;
  qcairo_surface_ptr window = Window(1.0);
  layer.bind(kRect, 1.0);
  layer.take_beneath(window.get());
  EXPECT_TRUE(layer.beneath_still_uniform(window.get()));
  cairo_t* cr = cairo_create(window.get());
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_FALSE(layer.beneath_still_uniform(window.get())) << "another colour";
  // A picture beneath that is not one colour all over.
  cr = cairo_create(window.get());
  cairo_rectangle(cr, 0, 0, 25, 30);
  cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
  cairo_fill(cr);
  cairo_destroy(cr);
  layer.take_beneath(window.get());
  EXPECT_FALSE(layer.beneath_still_uniform(window.get()));
}

}  // namespace
