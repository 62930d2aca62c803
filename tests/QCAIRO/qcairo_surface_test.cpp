// The drawing context over the back buffer: binding, background, device
// scale, clipping to a control, and the path and colour helpers.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

class SurfaceTest : public ::testing::Test {
 protected:
  // ui stays null when a test stops before Build runs, so the picture is kept only when an
  // interface exists.
  void TearDown() override {
    if (ui) KeepPictureOnFailure(ui->graphics);
  }
  // Every test calls Build first, because all the other helpers and assertions reach the interface
  // through ui.
  void Build() { ui = std::make_unique<Interface>(documents.Path()); }
  // Writes a settings file with a [gui] section holding guiscale, then opens the GUI so the resize
  // object reads it. For example, 2.0 is written as "guiscale=2.000000", since std::to_string
  // prints six decimals.
  void OpenAtScale(double scale) {
    WriteFile(ui->resize->GetSettingsPath(), "[gui]\nguiscale=" + std::to_string(scale) + "\n");
    ui->resize->ResizeAtGUIOpen();
  }

  TempFolder documents;
  std::unique_ptr<Interface> ui;
};

// Binding gives an RGB24 image surface over the back buffer's own memory, not a copy: the data
// pointer is the same and the width is 1050. The stride is the bitmap's row span in pixels times 4
// bytes.
TEST_F(SurfaceTest, BindLaysTheSurfaceOverTheBackBufferAndFillsIt) {
  Build();
  cairo_surface_t* surface = ui->base->get_surface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_RGB24);
  EXPECT_EQ(cairo_image_surface_get_data(surface), reinterpret_cast<unsigned char*>(ui->graphics->GetBits()));
  EXPECT_EQ(cairo_image_surface_get_width(surface), 1050);
  EXPECT_EQ(cairo_image_surface_get_stride(surface), ui->graphics->GetDrawBitmap()->getRowSpan() * 4);
  // The background components come back as fractions of 255, so a red of 20 reads 20/255.
  EXPECT_DOUBLE_EQ(ui->base->get_background_red(), 20 / 255.0);
  // Filled at once, before any control draws.
  EXPECT_EQ(ui->Pixel(0, 0), Rgb(kBackground));
  EXPECT_EQ(ui->Pixel(1049, 599), Rgb(kBackground));
}

// At 1051 pixels a row would be 1051 × 4 = 4204 bytes. The expected 4208 is 1052 pixels, so the
// surface uses the bitmap's padded row rather than width times four.
TEST_F(SurfaceTest, OddWidthUsesTheBackBuffersPaddedRows) {
  Build();
  ui->graphics->Resize(1051, 600);
  cairo_surface_t* surface = ui->base->get_surface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 1051);
  EXPECT_EQ(cairo_image_surface_get_stride(surface), 4208);
  // The last real column, 1050, is filled too, so the fill covers the full width and not a rounded
  // one.
  EXPECT_EQ(ui->Pixel(1050, 599), Rgb(kBackground));
}

TEST_F(SurfaceTest, ResizeReplacesTheSurfaceWithOneOfTheNewSize) {
  Build();
  cairo_surface_t* before = ui->base->get_surface();
  // Holding a reference keeps the old address from being freed and reused, which would spoil the
  // pointer comparison. The destroy at the end of the test balances it.
  cairo_surface_reference(before);  // keep the old one alive to compare
  ui->graphics->Resize(1200, 700);
  cairo_surface_t* after = ui->base->get_surface();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(cairo_image_surface_get_width(after), 1200);
  EXPECT_EQ(cairo_image_surface_get_height(after), 700);
  EXPECT_EQ(ui->Pixel(1199, 699), Rgb(kBackground));
  cairo_surface_destroy(before);
}

// Once the surface is released, a resize does not make a new one, and a later draw pass must still
// run.
TEST_F(SurfaceTest, NoSurfaceMeansResizeCairoSurfaceDoesNothing) {
  Build();
  ui->base->release_surface();
  ui->graphics->Resize(1200, 700);
  EXPECT_EQ(ui->base->get_surface(), nullptr);
  ui->DrawAll();  // controls draw nothing without a context, and do not crash
}

TEST_F(SurfaceTest, FailedResizeKeepsDrawingIntoTheOldBufferAndRetriesAtTheNextOpen) {
  Build();
  // The GUI is opened once with normal allocation, so the failing resize starts from a bound
  // 1050-wide buffer.
  ui->resize->ResizeAtGUIOpen();
  // Every pixel allocation returns null until the allocator is reset with nullptr below, so the
  // bitmap cannot grow to 1200 × 700.
  LICE_SetPixelAllocatorForTesting([](size_t) -> void* { return nullptr; });
  ui->resize->SetWindowSize(1200.0, 700.0);
  ui->resize->ResizeGraphics();
  LICE_SetPixelAllocatorForTesting(nullptr);
  const LICE_SysBitmap* buffer = ui->graphics->GetDrawBitmap();
  ASSERT_EQ(buffer->getWidth(), 1050);
  cairo_surface_t* surface = ui->base->get_surface();
  ASSERT_NE(surface, nullptr);
  // After the failed resize the surface still matches the bitmap that really exists, so drawing
  // stays inside allocated memory.
  EXPECT_EQ(cairo_image_surface_get_width(surface), buffer->getWidth());
  EXPECT_EQ(cairo_image_surface_get_height(surface), buffer->getHeight());
  ui->DrawAll();  // within the old buffer

  // A second open with working allocation retries the resize and reaches 1200.
  ui->resize->ResizeAtGUIOpen();
  EXPECT_EQ(ui->graphics->GetDrawBitmap()->getWidth(), 1200);
  EXPECT_EQ(cairo_image_surface_get_width(ui->base->get_surface()), 1200);
}

// At scale 2.0 the buffer doubles to 2100 × 1200 and the surface gets a device scale of 2, so
// controls keep drawing in design units. The readout's (150, 85, 310, 150) becomes pixels 300 to
// 619 across and 170 to 299 down.
TEST_F(SurfaceTest, AtTwiceTheScaleDesignUnitsCoverTheWholeBuffer) {
  Build();
  OpenAtScale(2.0);
  ASSERT_EQ(ui->graphics->Width(), 2100);
  ASSERT_EQ(ui->graphics->Height(), 1200);
  ui->DrawAll();
  double sx = 0.0, sy = 0.0;
  cairo_surface_get_device_scale(ui->base->get_surface(), &sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 2.0);
  EXPECT_DOUBLE_EQ(sy, 2.0);
  // The readout at (150, 85, 310, 150) units lands at twice those pixels.
  EXPECT_EQ(ui->Pixel(300, 170), Rgb(kRed));
  EXPECT_EQ(ui->Pixel(619, 299), Rgb(kRed));
  EXPECT_EQ(ui->Pixel(620, 300), Rgb(kBackground));
  EXPECT_EQ(ui->Pixel(299, 169), Rgb(kBackground));
  // Far corners of the doubled buffer are checked, so the background covers all of it and not only
  // the 1050 × 600 design area.
  EXPECT_EQ(ui->Pixel(5, 1199), Rgb(kBackground));
  EXPECT_EQ(ui->Pixel(2099, 5), Rgb(kBackground));
}

TEST_F(SurfaceTest, ClipFollowsALayoutMoveWithoutTouchingTheHelper) {
  Build();
  ui->resize->ResizeAtGUIOpen();
  ui->resize->MoveControl(ui->readout, 100.0, 460.0);
  ui->DrawAll();
  // The helper's draw rectangle is the same pointer as the control's own, so a layout move reaches
  // the clip without the helper being told. The readout is 160 × 65, so moved to (100, 460) it
  // spans (100, 460, 260, 525), with the right and bottom edges exclusive.
  EXPECT_EQ(ui->readout->qcairo_get_draw_rect(), ui->readout->GetDrawRECT());
  EXPECT_EQ(*ui->readout->GetDrawRECT(), IRECT(100, 460, 260, 525));
  EXPECT_EQ(ui->Pixel(100, 460), Rgb(kRed));
  EXPECT_EQ(ui->Pixel(259, 524), Rgb(kRed));
  EXPECT_EQ(ui->Pixel(260, 525), Rgb(kBackground));
  // The readout's old place now shows only background.
  EXPECT_EQ(ui->Pixel(150, 85), Rgb(kBackground));
}

// A pass repaints only its update rectangle, as a view's clip during its own
// redraw: the background fills that, and a control that meets it is cut down
// to it, so no pixel outside changes (at both scales, in pixels).
TEST_F(SurfaceTest, APassTouchesNothingOutsideItsUpdateRectangle) {
  Build();
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    OpenAtScale(scale);
    ui->DrawAll();
    const LICE_pixel marker = 0x123456;
    // Clearing the whole bitmap to a marker shows exactly which pixels the partial pass writes.
    LICE_Clear(ui->graphics->GetDrawBitmap(), marker);
    // Over part of the readout at (150, 85, 310, 150) units and the window around it.
    const int s = int(scale);
    // The update rectangle is given in pixels; at scale 2 it is (280, 200, 400, 240). It overlaps
    // the readout from x 150·s and across its whole height.
    IRECT update(140 * s, 100 * s, 200 * s, 120 * s);
    ui->graphics->Draw(&update);
    EXPECT_EQ(ui->Pixel(145 * s, 110 * s), Rgb(kBackground));
    EXPECT_EQ(ui->Pixel(150 * s, 100 * s), Rgb(kRed));
    EXPECT_EQ(ui->Pixel(200 * s - 1, 120 * s - 1), Rgb(kRed));
    // These are points one pixel outside each edge of the update rectangle, plus the origin and a
    // readout pixel below the update. Each must keep the marker.
    for (auto [x, y] : {std::pair{140 * s - 1, 110 * s}, {200 * s, 110 * s}, {170 * s, 100 * s - 1},
                        {170 * s, 120 * s}, {0, 0}, {160 * s, 140 * s}})
      EXPECT_EQ(ui->Pixel(x, y), marker) << x << ", " << y;
    ui->DrawAll();  // a full pass repaints everything again
    EXPECT_EQ(ui->Pixel(0, 0), Rgb(kBackground));
    EXPECT_EQ(ui->Pixel(160 * s, 140 * s), Rgb(kRed));
  }
}

// A full component of 255 maps to exactly 1.0 in the plain setter. The fast setter gives 255/256,
// so it never quite reaches 1.0.
TEST(CairoGuiHelpers, SourceColours) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  cairo_t* cr = cairo_create(surface);
  double r, g, b, a;
  qcairo_gui::qcairo_set_source_rgba(cr, IColor(255, 255, 255, 255));
  cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
  EXPECT_EQ(std::vector<double>({r, g, b, a}), std::vector<double>({1.0, 1.0, 1.0, 1.0}));
  qcairo_gui::qcairo_set_source_rgba_fast(cr, IColor(255, 255, 255, 255));
  cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
  EXPECT_EQ(std::vector<double>({r, g, b, a}), std::vector<double>(4, 255.0 / 256.0));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Each test gets a fresh 100 × 100 surface and context, destroyed context first.
class CairoPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cr = cairo_create(surface);
  }
  void TearDown() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

TEST_F(CairoPathTest, CircleAfterACurrentPointIsJoinedByALine) {
  cairo_move_to(cr, 0.0, 0.0);
  qcairo_gui::qcairo_circle(cr, 50.0, 50.0, 10.0);
  cairo_path_t* path = cairo_copy_path(cr);
  // A move and a line take two entries each, so there are at least 4.
  ASSERT_GE(path->num_data, 4);
  EXPECT_EQ(path->data[0].header.type, CAIRO_PATH_MOVE_TO);
  // header.length counts the header and its points, so this index is the element after the move.
  const int next = path->data[0].header.length;
  ASSERT_EQ(path->data[next].header.type, CAIRO_PATH_LINE_TO);
  // The joining line ends at the circle's rightmost point: centre x 50 plus radius 10 gives 60.
  EXPECT_DOUBLE_EQ(path->data[next + 1].point.x, 60.0);
  EXPECT_DOUBLE_EQ(path->data[next + 1].point.y, 50.0);
  cairo_path_destroy(path);
}

TEST_F(CairoPathTest, RoundedRectangleWithoutRadiusIsThePlainRectangle) {
  qcairo_gui::qcairo_rounded_rectangle(cr, 10.0, 20.0, 30.0, 40.0, 0.0);
  double x1, y1, x2, y2;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  // With radius 0 the extents are x, y, x + w, y + h, which is 10, 20, 40, 60.
  EXPECT_EQ(std::vector<double>({x1, y1, x2, y2}), std::vector<double>({10.0, 20.0, 40.0, 60.0}));
  // The path is cleared so the fill tests see only the rounded shape.
  cairo_new_path(cr);
  qcairo_gui::qcairo_rounded_rectangle(cr, 10.0, 20.0, 30.0, 40.0, 5.0);
  // The corner is cut, the middle of an edge is not.
  EXPECT_FALSE(cairo_in_fill(cr, 10.5, 20.5));
  // The point (10.5, 20.5) sits in the cut 5-unit corner, while (10.5, 40.0) is on the left edge
  // halfway between y 20 and 60.
  EXPECT_TRUE(cairo_in_fill(cr, 10.5, 40.0));
}

}  // namespace
