// The kept picture of a control: put back only when the key and the pixels
// beneath are what they were, and then exactly what drawing gives.

#include <gtest/gtest.h>

#include <vector>

#include "QCAIRO/qcairo_handles.h"
#include "QCAIRO/qcairo_picture_cache.h"

namespace {

// A small RGB24 surface and a control on it that draws a half-transparent
// disc, so what lies beneath shows through.
class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { Fill(0.1); }

  void Fill(double grey) {
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // One pass: the background, then the control through the cache, as its
  // Draw does.
  void Draw(double radius, double grey = 0.1) {
    Fill(grey);
    key.clear();
    key.add(radius);
    if (cache.restore(surface.get(), rect, key)) return;
    ++draws;
    DrawDisc(radius);
    cache.keep(surface.get());
  }
  void DrawDisc(double radius) {
    cairo_t* cr = cairo_create(surface.get());
    cairo_rectangle(cr, rect.L, rect.T, rect.W(), rect.H());
    cairo_clip(cr);
    cairo_arc(cr, 20.0, 15.0, radius, 0.0, 6.3);
    cairo_set_source_rgba(cr, 1.0, 0.5, 0.0, 0.6);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  std::vector<unsigned char> Pixels() {
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const size_t size = size_t(cairo_image_surface_get_stride(surface.get())) * size_t(cairo_image_surface_get_height(surface.get()));
    return std::vector<unsigned char>(data, data + size);
  }

  qcairo_surface_ptr surface{cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30)};
  IRECT rect{5, 3, 35, 27};
  qcairo_draw_key key;
  qcairo_picture_cache cache;
  int draws = 0;
};

TEST_F(PictureCacheTest, TheSamePictureOverTheSamePixelsIsPutBack) {
  Draw(8.0);
  Draw(8.0);  // the repeat keeps the picture
  const std::vector<unsigned char> drawn = Pixels();
  Draw(8.0);
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(Pixels(), drawn);
}

TEST_F(PictureCacheTest, ANewKeyOrNewPixelsBeneathAreDrawn) {
  struct Step {
    const char* what;
    double grey, radius;
    bool drawn;
  };
  const Step steps[] = {
      {"first", 0.1, 8.0, true},           {"repeat keeps", 0.1, 8.0, true},
      {"put back", 0.1, 8.0, false},       {"other key", 0.1, 9.0, true},
      {"old key again", 0.1, 8.0, true},   {"kept again", 0.1, 8.0, true},
      {"other beneath", 0.3, 8.0, true},   {"that kept", 0.3, 8.0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = draws;
    Draw(step.radius, step.grey);
    EXPECT_EQ(draws - before, step.drawn ? 1 : 0);
    const std::vector<unsigned char> shown = Pixels();
    Fill(step.grey);
    DrawDisc(step.radius);
    EXPECT_EQ(shown, Pixels());
  }
}

// A picture kept from its first draw is put back from the second on, and
// gives way to a new key or new pixels beneath as the others do.
TEST_F(PictureCacheTest, AFirstDrawCanBeKept) {
  cache.keep_from_first_draw();
  const struct {
    double grey, radius;
    bool drawn;
  } steps[] = {{0.1, 8.0, true}, {0.1, 8.0, false}, {0.1, 9.0, true}, {0.1, 9.0, false}, {0.3, 9.0, true},
               {0.3, 9.0, false}};
  for (const auto& step : steps) {
    const int before = draws;
    Draw(step.radius, step.grey);
    EXPECT_EQ(draws - before, step.drawn ? 1 : 0) << step.radius << " over " << step.grey;
    const std::vector<unsigned char> shown = Pixels();
    Fill(step.grey);
    DrawDisc(step.radius);
    EXPECT_EQ(shown, Pixels());
  }
}

// At 150 % the rectangle's edges fall inside pixels, which the clipped
// drawing covers in part; the kept pixels take them in.
TEST_F(PictureCacheTest, AtAFractionalScaleTheKeptPixelsHoldPartlyCoveredEdges) {
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 45);
  surface.reset(scaled);
  cairo_surface_set_device_scale(scaled, 1.5, 1.5);
  Draw(17.0);  // the disc reaches past the rectangle on every side
  Draw(17.0);
  const std::vector<unsigned char> drawn = Pixels();
  Draw(17.0);
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(Pixels(), drawn);
}

// A path in the key stands for what the rasteriser takes: coordinates on
// cairo's fixed-point grid (a 256th of a pixel). Moves below that step keep
// the key; a move by one step, or another shape, changes it.
TEST(DrawKeyPath, ThePathAddsItsFixedPointCoordinates) {
  qcairo_surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 20));
  cairo_surface_set_device_scale(surface.get(), 2.0, 2.0);
  cairo_t* cr = cairo_create(surface.get());
  auto keyOf = [cr](double y, bool closed) {
    cairo_new_path(cr);
    cairo_move_to(cr, 1.0, 2.0);
    cairo_line_to(cr, 5.0, y);
    cairo_line_to(cr, 8.0, 3.0);
    if (closed) cairo_close_path(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    qcairo_draw_key key;
    key.add_path(path);
    cairo_path_destroy(path);
    return key;
  };
  const double step = 1.0 / 512.0;  // one fixed-point step at scale 2
  EXPECT_TRUE(keyOf(4.0, false) == keyOf(4.0 + step / 8.0, false));
  EXPECT_FALSE(keyOf(4.0, false) == keyOf(4.0 + step, false));
  EXPECT_FALSE(keyOf(4.0, false) == keyOf(4.0, true));
  cairo_destroy(cr);
}

}  // namespace
