// Text placement and the FreeType faces behind it: where the global face
// comes from, what happens when it cannot be had, and how long a face lives.

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include "QCAIRO/qcairo_font_loader.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "tests/QCAIRO/InterfaceFixture.h"

// Text drawn without a face of ours goes through cairo's own font lookup,
// whose font-configuration library keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// One horizontal and vertical alignment pair, with the start point expected for the fixed extents;
// label names the instantiated case.
struct PlacementCase {
  const char* label;
  _qcairo_text_w_aligement w;
  _qcairo_text_h_aligement h;
  double x;
  double y;
};
// Gives gtest the label for failure messages instead of a byte dump of the struct.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.label; }

class TextPlacement : public ::testing::TestWithParam<PlacementCase> {};

// The text is 40 wide with x_bearing 1, the font has ascent 12 and descent 3, and the box is 100 ×
// 20. The expected x is 0 at left, 59 (100 − 40 − 1) at right and 29.5 (half of 59) at centre. The
// expected y is 12 at top, 17 (20 − 3) at bottom and 14.5, midway between those, at centre.
TEST_P(TextPlacement, StartPointFromFixedExtents) {
  cairo_text_extents_t text{};
  text.width = 40.0;
  text.x_bearing = 1.0;
  cairo_font_extents_t font{};
  font.ascent = 12.0;
  font.descent = 3.0;
  font.height = 15.0;
  const qcairo_point start = qcairo_text_start_point(IRECT(0, 0, 100, 20), GetParam().w, GetParam().h, text, font);
  EXPECT_DOUBLE_EQ(start.x, GetParam().x);
  EXPECT_DOUBLE_EQ(start.y, GetParam().y);
}

// The name generator uses each label, so labels must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryAlignment, TextPlacement,
    ::testing::Values(PlacementCase{"LeftCentre", _qcairo_text_w_left, _qcairo_text_h_center, 0.0, 14.5},
                      PlacementCase{"RightTop", _qcairo_text_w_right, _qcairo_text_h_top, 59.0, 12.0},
                      PlacementCase{"CentreBottom", _qcairo_text_w_center, _qcairo_text_h_bottom, 29.5, 17.0},
                      PlacementCase{"CentreCentre", _qcairo_text_w_center, _qcairo_text_h_center, 29.5, 14.5}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.label); });

// SetUp registers this identifier for the temporary bundle, and Build hands it to the interface.
constexpr const char* kBundleId = "com.quorvel.tests.fonts";

// A bundle registered under a test identifier whose resources folder holds
// the given font file (or a file that is no font).
class FontTest : public ::testing::Test {
 protected:
  // Saves the working folder before loading changes it, creates the resources folder in the
  // temporary bundle and registers the bundle under kBundleId.
  void SetUp() override {
    startFolder = fs::current_path();
    resources = fs::path(bundle.Path()) / QLM_BUNDLE_RESOURCES_FOLDER;
    fs::create_directories(resources);
    QlmCFBundleRegister(kBundleId, bundle.Path().c_str(), nullptr);
  }
  // Loading moves the process into the bundle's folder, which goes away.
  void TearDown() override { fs::current_path(startFolder); }
  // Both installers write Lato.ttf under the same name, so a broken case differs from a good one
  // only in content.
  void InstallFont() { fs::copy_file(QLM_TEST_FONT, resources / "Lato.ttf", fs::copy_options::overwrite_existing); }
  void InstallBrokenFont() { WriteFile((resources / "Lato.ttf").string(), "not a font"); }
  void Build() {
    ui = std::make_unique<Interface>(documents.Path(), false);
    ui->base->set_BUNDLE_ID(kBundleId);
  }

  fs::path startFolder;
  TempFolder bundle;
  TempFolder documents;
  fs::path resources;
  std::unique_ptr<Interface> ui;
};

// A name relative to the bundle is resolved through the registered identifier. The loaded face
// reports family Lato, and the working folder ends up at the bundle's resources folder.
TEST_F(FontTest, GlobalFontComesFromTheBundleResourcesAndSetsTheCurrentFolder) {
  InstallFont();
  Build();
  ui->base->create_global_font_from_memory(102, 256, "resources/Lato.ttf");
  ASSERT_TRUE(ui->base->global_font_initialized());
  ASSERT_NE(*ui->base->get_global_ft_face(), nullptr);
  EXPECT_STREQ((*ui->base->get_global_ft_face())->family_name, "Lato");
  EXPECT_EQ(fs::current_path(), fs::canonical(resources));
}

// install says whether any file is placed, broken picks the non-font file, and bundleId, which may
// be null, replaces the identifier Build set.
struct BadFontCase {
  const char* label;
  const char* name;
  bool install;
  bool broken;
  const char* bundleId;
};
void PrintTo(const BadFontCase& c, std::ostream* os) { *os << c.label; }

class FontFailure : public FontTest, public ::testing::WithParamInterface<BadFontCase> {};

// On every failure there is no face and no FreeType library handle. A text helper then falls back
// to the context's font and leaves the cairo context with no error.
TEST_P(FontFailure, LeavesTheFontUnloadedAndTextDrawable) {
  if (GetParam().install) GetParam().broken ? InstallBrokenFont() : InstallFont();
  Build();
  // Overriding the identifier after Build is what lets the unknown and null identifiers be tried.
  ui->base->set_BUNDLE_ID(GetParam().bundleId);
  ui->base->create_global_font_from_memory(102, 256, GetParam().name);
  EXPECT_FALSE(ui->base->global_font_initialized());
  EXPECT_EQ(*ui->base->get_global_ft_face(), nullptr);
  EXPECT_EQ(*ui->base->get_global_ft_lib(), nullptr);
  // A text helper then draws with the context's current font.
  ui->Attach();
  qcairo_text text(ui->base);
  EXPECT_FALSE(text.qcairo_has_font_face());
  text.qcairo_show_text(ui->base->get_cr(), "-23.0", 20.0, COLOR_WHITE, IRECT(0, 0, 200, 40), _qcairo_text_w_center,
                        _qcairo_text_h_center);
  EXPECT_EQ(cairo_status(ui->base->get_cr()), CAIRO_STATUS_SUCCESS);
}

// UnknownBundle and NoBundleId install a good font, so only the identifier can fail.
// NameWithoutFile names just the folder.
INSTANTIATE_TEST_SUITE_P(Cases, FontFailure,
                         ::testing::Values(BadFontCase{"NoFile", "resources/Lato.ttf", false, false, kBundleId},
                                           BadFontCase{"NotAFont", "resources/Lato.ttf", true, true, kBundleId},
                                           BadFontCase{"UnknownBundle", "resources/Lato.ttf", true, false,
                                                       "com.quorvel.unknown"},
                                           BadFontCase{"NoBundleId", "resources/Lato.ttf", true, false, nullptr},
                                           BadFontCase{"NameWithoutFile", "resources/", true, false, kBundleId}),
                         [](const ::testing::TestParamInfo<BadFontCase>& info) {
                           return std::string(info.param.label);
                         });

// A helper built after the font stays linked across reloads. After a good reload from a path it
// still has a face, and after a failed one it holds no face at all and draws with the context font
// without error.
TEST_F(FontTest, ReloadReplacesTheFaceAndAFailedReloadLeavesNoStaleHandle) {
  InstallFont();
  Build();
  ui->base->create_global_font_from_memory(0, 0, "resources/Lato.ttf");
  ui->Attach();
  qcairo_text text(ui->base);  // built after the font: linked to it
  ASSERT_TRUE(text.qcairo_has_font_face());
  text.qcairo_show_text(ui->base->get_cr(), "LUFS", 20.0, COLOR_WHITE, IRECT(0, 0, 200, 40), _qcairo_text_w_left,
                        _qcairo_text_h_top);

  ui->base->create_global_font_from_path(QLM_TEST_FONT);
  ASSERT_TRUE(ui->base->global_font_initialized());
  ASSERT_NE(*ui->base->get_global_ft_face(), nullptr);
  EXPECT_STREQ((*ui->base->get_global_ft_face())->family_name, "Lato");
  EXPECT_TRUE(text.qcairo_has_font_face());
  text.qcairo_show_text(ui->base->get_cr(), "LUFS", 20.0, COLOR_WHITE, IRECT(0, 0, 200, 40), _qcairo_text_w_left,
                        _qcairo_text_h_top);

  ui->base->create_global_font_from_path((resources / "missing.ttf").c_str());
  EXPECT_FALSE(ui->base->global_font_initialized());
  EXPECT_EQ(*ui->base->get_global_ft_face(), nullptr);
  EXPECT_FALSE(text.qcairo_has_font_face());
  text.qcairo_show_text(ui->base->get_cr(), "LUFS", 20.0, COLOR_WHITE, IRECT(0, 0, 200, 40), _qcairo_text_w_left,
                        _qcairo_text_h_top);
  EXPECT_EQ(cairo_status(ui->base->get_cr()), CAIRO_STATUS_SUCCESS);
}

// A helper built before any global font reports no face even once the font loads, while one built
// after reports one. The link is fixed when the helper is constructed.
TEST_F(FontTest, HelperBuiltBeforeTheFontUsesTheContextFont) {
  InstallFont();
  Build();
  qcairo_text early(ui->base);
  ui->base->create_global_font_from_memory(0, 0, "resources/Lato.ttf");
  qcairo_text late(ui->base);
  EXPECT_FALSE(early.qcairo_has_font_face());
  EXPECT_TRUE(late.qcairo_has_font_face());
}

// A face the helper loads itself differs from the global one. A failed own load drops it, and the
// helper falls back to the global face.
TEST_F(FontTest, OwnFaceWinsOverTheGlobalOne) {
  InstallFont();
  Build();
  ui->base->create_global_font_from_memory(0, 0, "resources/Lato.ttf");
  qcairo_text text(ui->base);
  text.qcairo_create_font_from_path(QLM_TEST_FONT);
  ASSERT_TRUE(text.qcairo_own_face_loaded());
  EXPECT_NE(text.qcairo_get_own_face(), *ui->base->get_global_ft_face());
  text.qcairo_create_font_from_path("/nonexistent/font.ttf");
  EXPECT_FALSE(text.qcairo_own_face_loaded());
  EXPECT_TRUE(text.qcairo_has_font_face());  // back to the global face
}

// Creating a cairo face takes its own hold on the font: after the only shared_ptr is reset, the
// weak_ptr has not expired, and drawing through the face still succeeds.
TEST(FontLifetime, FaceOutlivesEveryCairoFontFaceMadeFromIt) {
  qcairo_ft_font_ref font = qcairo_ft_font::open(QLM_TEST_FONT);
  ASSERT_NE(font, nullptr);
  std::weak_ptr<qcairo_ft_font> watch = font;
  cairo_font_face_t* face = qcairo_create_font_face(font);
  ASSERT_NE(face, nullptr);
  font.reset();  // the owner lets go first, as a reload does
  EXPECT_FALSE(watch.expired());

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 50);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, 20.0);
  cairo_move_to(cr, 5.0, 30.0);
  cairo_show_text(cr, "-14.2 LUFS");  // reads the face: must still be there
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(face);
}

// A null, empty or missing path gives no font, and no cairo face can be made from a null font.
TEST(FontLifetime, UnopenableFilesGiveNoFont) {
  EXPECT_EQ(qcairo_ft_font::open(nullptr), nullptr);
  EXPECT_EQ(qcairo_ft_font::open(""), nullptr);
  EXPECT_EQ(qcairo_ft_font::open("/nonexistent/Lato.ttf"), nullptr);
  EXPECT_EQ(qcairo_create_font_face(nullptr), nullptr);
}

// Draws "LUFS" centred in (600, 500, 800, 560) after a full pass has filled the background, then
// scans a 20-pixel margin around the box. Any non-background pixel counts as lit: more than 50
// must be inside and none outside.
TEST_F(FontTest, TextIsDrawnInsideItsRectangle) {
  InstallFont();
  Build();
  ui->base->create_global_font_from_memory(0, 0, "resources/Lato.ttf");
  ui->Attach();
  ui->DrawAll();
  qcairo_text text(ui->base);
  cairo_t* cr = ui->base->get_cr();
  text.qcairo_show_text(cr, "LUFS", 30.0, COLOR_WHITE, IRECT(600, 500, 800, 560), _qcairo_text_w_center,
                        _qcairo_text_h_center);
  // Flushing makes cairo finish pending drawing into the buffer before pixels are read from its
  // memory directly.
  cairo_surface_flush(ui->base->get_surface());
  int lit = 0, litOutside = 0;
  for (int y = 480; y < 580; ++y)
    for (int x = 580; x < 820; ++x) {
      const bool inside = x >= 600 && x < 800 && y >= 500 && y < 560;
      if (ui->Pixel(x, y) != Rgb(kBackground)) (inside ? lit : litOutside)++;
    }
  EXPECT_GT(lit, 50);
  EXPECT_EQ(litOutside, 0);
  // FontTest has no TearDown that keeps the picture, so this test keeps it itself.
  KeepPictureOnFailure(ui->graphics);
}

}  // namespace
