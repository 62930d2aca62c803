// The history graph's main curve painted in bands of solid rows with the
// gradient only next to the split shows what painting it with the gradient
// shows: at whole and fractional scales, in a context moved as the graph's layer is, with the
// split inside the graph, beyond either edge and on a pixel's middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "QCAIRO/qcairo_handles.h"

namespace {

const IRECT kGraph(10, 5, 110, 42);  // 37 units high: a split at half lies on a pixel's middle
const IColor kAbove(255, 158, 65, 50), kBelow(255, 114, 172, 204);

struct Case {
  const char* what;
  double scale;
  double fraction;
  bool moved;  // drawn through a context translated as the layer's is
};

class SplitPaintTest : public ::testing::TestWithParam<Case> {
 protected:
  // A surface holding the graph at the case's scale, on the window's background.
  qcairo_surface_ptr NewSurface() const {
    const double scale = GetParam().scale;
    qcairo_surface_ptr surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(120 * scale), int(50 * scale)));
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    qcairo_context_ptr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 20 / 255.0, 20 / 255.0, 20 / 255.0);
    cairo_paint(cr.get());
    return surface;
  }

  qcairo_context_ptr NewContext(cairo_surface_t* surface) const {
    qcairo_context_ptr cr(cairo_create(surface));
    if (GetParam().moved) cairo_translate(cr.get(), -3.5, -2.0);
    return cr;
  }

  // A jagged curve across the graph, closed to the bottom for the fill.
  void TakeCurve(cairo_t* cr, bool closed, qlm::PathCopy& path) const {
    cairo_new_path(cr);
    for (int x = kGraph.L; x <= kGraph.R; ++x) {
      const double y = 20.0 + 9.0 * std::sin(x * 0.3) + ((x % 2) ? 6.0 : -6.0);
      if (x == kGraph.L)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    if (closed) {
      cairo_line_to(cr, kGraph.R, kGraph.B);
      cairo_line_to(cr, kGraph.L, kGraph.B);
      cairo_close_path(cr);
    }
    path.Take(cr);
    cairo_new_path(cr);
  }

  // The fill with alpha 100 and the 3-unit line, painted by `paint`.
  template <class Paint>
  qcairo_surface_ptr Draw(Paint&& paint) const {
    qcairo_surface_ptr surface = NewSurface();
    qcairo_context_ptr cr = NewContext(surface.get());
    cairo_rectangle(cr.get(), kGraph.L, kGraph.T, kGraph.W(), kGraph.H());
    cairo_clip(cr.get());
    qlm::PathCopy area, line;
    TakeCurve(cr.get(), true, area);
    TakeCurve(cr.get(), false, line);
    const qlm::SplitColouring fill{kGraph, GetParam().fraction, kAbove, kBelow, 100.0 / 255.0};
    qlm::SplitColouring stroke = fill;
    stroke.alpha = 1.0;
    paint(cr.get(), area, fill, 0.0);
    paint(cr.get(), line, stroke, 3.0);
    cairo_surface_flush(surface.get());
    return surface;
  }
};

int WorstChannelDifference(cairo_surface_t* a, cairo_surface_t* b) {
  const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
  const int stride = cairo_image_surface_get_stride(a);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    const auto* rowA = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + y * stride);
    const auto* rowB = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + y * stride);
    for (int x = 0; x < width; ++x)
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((rowA[x] >> shift) & 0xff) - int((rowB[x] >> shift) & 0xff)));
  }
  return worst;
}

TEST_P(SplitPaintTest, BandsShowWhatTheGradientShows) {
  const qcairo_surface_ptr banded = Draw(qlm::PaintSplit);
  const qcairo_surface_ptr gradient = Draw([](cairo_t* cr, const qlm::PathCopy& path,
                                              const qlm::SplitColouring& colouring, double width) {
    cairo_pattern_t* pattern = qlm::CreateSplitGradient(colouring);
    cairo_set_source(cr, pattern);
    if (width > 0.0)
      qlm::StrokePath(cr, path, width);
    else
      qlm::FillPath(cr, path);
    cairo_pattern_destroy(pattern);
  });
  // A stroke cut at a band's edge may round its edges a 256th of a pixel
  // apart: one level at most, on a few pixels.
  EXPECT_LE(WorstChannelDifference(banded.get(), gradient.get()), 1);
}

const Case kCases[] = {
    {"split_inside", 1.0, 23.0 / 60.0, false},
    {"split_inside_at_200", 2.0, 23.0 / 60.0, false},
    {"split_inside_moved", 1.0, 23.0 / 60.0, true},
    {"split_inside_moved_at_200", 2.0, 23.0 / 60.0, true},
    {"split_inside_at_50", 0.5, 23.0 / 60.0, true},
    {"split_inside_at_150", 1.5, 23.0 / 60.0, true},
    {"split_on_a_pixel_middle", 1.0, 0.5, false},
    {"split_above_the_top", 1.0, -0.25, true},
    {"split_below_the_bottom", 2.0, 1.4, true},
};

INSTANTIATE_TEST_SUITE_P(Splits, SplitPaintTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
