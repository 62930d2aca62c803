// Interface scaling end to end: the attach, the handle (drags, double click,
// geometry, cursor), two instances on one settings file, and the window size
// restored with the host's state.

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <vector>

#include "standins/SWELL/swell.h"
#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

// Each test gets a fresh interface over its own temporary documents folder. Instances built on the
// same folder share the settings file, and TearDown passes the surface to KeepPictureOnFailure.
class GUIResizeTest : public ::testing::Test {
 protected:
  void SetUp() override { ui = std::make_unique<Interface>(documents.Path()); }
  void TearDown() override { KeepPictureOnFailure(ui->graphics); }

  std::string SettingsText() const { return ReadFile(ui->resize->GetSettingsPath()); }
  // std::to_string writes six decimals, e.g. guiscale=2.000000, which the next ResizeAtGUIOpen
  // reads.
  void StoreScale(double scale) {
    WriteFile(ui->resize->GetSettingsPath(), "[gui]\nguiscale=" + std::to_string(scale) + "\n");
  }
  // A drag of the handle from its middle to (x, y), through the surface's dispatch.
  void DragHandle(int x, int y, bool control) {
    // Presses at the handle's centre, drags once and releases. The fourth IMouseMod argument
    // carries control, which the HandleDrag cases show picks scaling over sizing.
    const IRECT handle = *ui->resize->GetRECT();
    IMouseMod down(true, false, false, control);
    ui->graphics->OnMouseDown((handle.L + handle.R) / 2, (handle.T + handle.B) / 2, &down);
    ui->graphics->OnMouseDrag(x, y, &down);
    ui->graphics->OnMouseUp(x, y, &down);
  }
  // The size must agree in three places: the graphics object, its LICE draw bitmap and the cairo
  // image surface. A resize that misses any one of them fails here.
  void ExpectBackBuffer(int width, int height) {
    EXPECT_EQ(ui->graphics->Width(), width);
    EXPECT_EQ(ui->graphics->Height(), height);
    ASSERT_NE(ui->graphics->GetDrawBitmap(), nullptr);
    EXPECT_EQ(ui->graphics->GetDrawBitmap()->getWidth(), width);
    EXPECT_EQ(ui->graphics->GetDrawBitmap()->getHeight(), height);
    ASSERT_NE(ui->base->get_surface(), nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(ui->base->get_surface()), width);
    EXPECT_EQ(cairo_image_surface_get_height(ui->base->get_surface()), height);
  }

  TempFolder documents;
  std::unique_ptr<Interface> ui;
};

// At the default scale the buffer is the 1050 x 600 design size. Attach appends three controls
// after the built ones: the vertical strip, the horizontal strip, and the handle last. Both strips
// start hidden, and the handle is a 15-pixel square in the bottom-right corner, 1035..1050 by
// 585..600.
TEST_F(GUIResizeTest, AttachBuildsBufferStripsHandleValuesAndSurface) {
  ExpectBackBuffer(1050, 600);
  const int n = ui->graphics->GetNControls();
  ASSERT_EQ(n, Interface::kNumBuilt + 3);
  EXPECT_NE(dynamic_cast<VerticalResizing*>(ui->graphics->GetControl(n - 3)), nullptr);
  EXPECT_NE(dynamic_cast<HorisontalResizing*>(ui->graphics->GetControl(n - 2)), nullptr);
  EXPECT_EQ(ui->graphics->GetControl(n - 1), ui->resize);
  EXPECT_TRUE(ui->graphics->GetControl(n - 3)->IsHidden());
  EXPECT_TRUE(ui->graphics->GetControl(n - 2)->IsHidden());
  EXPECT_TRUE(ui->resize->IsAttachedToIPlugBase());
  // Parameter 0 (2.0 of 0..10) was pushed into its control.
  EXPECT_DOUBLE_EQ(ui->readout->GetValue(), 0.2);
  EXPECT_EQ(*ui->resize->GetRECT(), IRECT(1035, 585, 1050, 600));
  EXPECT_EQ(ui->Pixel(0, 0), Rgb(kBackground));
}

TEST_F(GUIResizeTest, ParameterBlockCarriesTheThreeHiddenValues) {
  // After a 1200 x 700 window and a relayout, the block is a 4-byte count, then the three hidden
  // doubles (view mode 0, width, height), then one double per parameter. Reading starts at offset
  // 4 to skip the count.
  ui->resize->ResizeAtGUIOpen();
  ui->resize->SetWindowSize(1200.0, 700.0);
  ui->resize->ResizeGraphics();
  ByteChunk chunk;
  ASSERT_TRUE(ui->plug->SerializeParams(&chunk));
  ASSERT_EQ(chunk.Size(), 4 + 8 * 3 + 8 * InterfaceTestPlug::kNumParams);
  double hidden[3];
  int pos = 4;
  for (double& value : hidden) pos = chunk.Get(&value, pos);
  EXPECT_EQ(std::vector<double>(hidden, hidden + 3), std::vector<double>({0.0, 1200.0, 700.0}));
}

// One drag: the pointer target, whether control is held, and the expected scale, back-buffer size
// and stored text, which carries fifteen decimals.
struct DragCase {
  const char* label;
  int x, y;
  bool control;
  double scale;
  int pixelWidth, pixelHeight;
  const char* stored;
};
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.label; }

class HandleDrag : public GUIResizeTest, public ::testing::WithParamInterface<DragCase> {};

// With control, the drag sets the scale, clamped to 0.5..4, so 2000 x 1300 gives 2 and a 2100 x
// 1200 buffer. Without control the scale stays 1 and the window follows the pointer, raised to
// 1050 x 600 or cut to 10500 x 6000.
TEST_P(HandleDrag, ScalesWithControlAndSizesWithout) {
  ui->resize->ResizeAtGUIOpen();
  DragHandle(GetParam().x, GetParam().y, GetParam().control);
  EXPECT_DOUBLE_EQ(ui->resize->GetGUIScaleRatio(), GetParam().scale);
  ExpectBackBuffer(GetParam().pixelWidth, GetParam().pixelHeight);
  EXPECT_NE(SettingsText().find(std::string("guiscale=") + GetParam().stored), std::string::npos);
  // The handle follows into the new corner.
  EXPECT_EQ(ui->resize->GetRECT()->R, GetParam().pixelWidth);
  EXPECT_EQ(ui->resize->GetRECT()->B, GetParam().pixelHeight);
  // The plug's last recorded layout holds the window width at index 1.
  EXPECT_EQ(ui->plug->mLastLayout[1], ui->resize->GetWindowWidth());
}

INSTANTIATE_TEST_SUITE_P(
    Drags, HandleDrag,
    ::testing::Values(DragCase{"ControlToTwice", 2000, 1300, true, 2.0, 2100, 1200, "2.000000000000000"},
                      DragCase{"ControlBeyondMaximum", 30000, 30000, true, 4.0, 4200, 2400, "4.000000000000000"},
                      DragCase{"ControlToOrigin", 0, 0, true, 0.5, 525, 300, "0.500000000000000"},
                      DragCase{"PlainBelowMinimum", 900, 500, false, 1.0, 1050, 600, "1.000000000000000"},
                      DragCase{"PlainBeyondMaximum", 20000, 9000, false, 1.0, 10500, 6000, "1.000000000000000"},
                      DragCase{"PlainInRange", 1500, 800, false, 1.0, 1500, 800, "1.000000000000000"}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.label); });

// After a control drag to scale 2, a double click inside the handle returns the scale to 1, the
// buffer to 1050 x 600 and the stored value to 1.0.
TEST_F(GUIResizeTest, DoubleClickReturnsToOneHundredPercent) {
  ui->resize->ResizeAtGUIOpen();
  DragHandle(2000, 1300, true);
  ASSERT_DOUBLE_EQ(ui->resize->GetGUIScaleRatio(), 2.0);
  const IRECT handle = *ui->resize->GetRECT();
  IMouseMod mod(true);
  ui->graphics->OnMouseDblClick(handle.L + 5, handle.T + 5, &mod);
  EXPECT_DOUBLE_EQ(ui->resize->GetGUIScaleRatio(), 1.0);
  ExpectBackBuffer(1050, 600);
  EXPECT_NE(SettingsText().find("guiscale=1.000000000000000"), std::string::npos);
}

struct HandleCase {
  const char* label;
  double scale;
  IRECT handle;
};
void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.label; }

class HandleGeometry : public GUIResizeTest, public ::testing::WithParamInterface<HandleCase> {};

// The handle side is 15 pixels times the scale, but never less than 10. So 0.5 gives 10 (515..525)
// and 2.0 gives 30 (2070..2100), and the pixel and target rectangles match.
TEST_P(HandleGeometry, SquareInTheCornerAndNeverBelowTheMinimum) {
  StoreScale(GetParam().scale);
  ui->resize->ResizeAtGUIOpen();
  EXPECT_EQ(*ui->resize->GetRECT(), GetParam().handle);
  EXPECT_EQ(*ui->resize->GetTargetRECT(), GetParam().handle);
}

INSTANTIATE_TEST_SUITE_P(Scales, HandleGeometry,
                         ::testing::Values(HandleCase{"Half", 0.5, IRECT(515, 290, 525, 300)},
                                           HandleCase{"One", 1.0, IRECT(1035, 585, 1050, 600)},
                                           HandleCase{"Twice", 2.0, IRECT(2070, 1170, 2100, 1200)}),
                         [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.label); });

// Above the handle's diagonal the background shows through. Along the right edge the pixel's low
// byte rises towards the corner: over 200 at 1049,599, and lower but above 20 at 1049,592.
TEST_F(GUIResizeTest, HandleIsDrawnOverTheControlsWithRisingOpacity) {
  ui->resize->ResizeAtGUIOpen();
  ui->DrawAll();
  EXPECT_EQ(ui->Pixel(1036, 586), Rgb(kBackground));  // above the diagonal
  const LICE_pixel corner = ui->Pixel(1049, 599);
  EXPECT_GT(corner & 0xFF, 200u);                      // nearly white
  const LICE_pixel middle = ui->Pixel(1049, 592);
  EXPECT_GT(middle & 0xFF, 20u);
  EXPECT_LT(middle & 0xFF, corner & 0xFF);
}

// A pass that repaints only part of the handle's square (a control beneath
// it redrawn alone) leaves the rest of the handle as it was, not blended twice.
TEST(GUIResizeHandle, APassOverPartOfTheHandleLeavesTheRestAsItWas) {
  TempFolder documents;
  Interface ui(documents.Path(), false);
  // beneath is added before Attach, which appends the handle last, so the handle is drawn over it.
  FillControl* beneath = ui.Add(IRECT(1042, 588, 1050, 600), kBackground);
  ui.Attach();
  ui.resize->ResizeAtGUIOpen();
  ui.DrawAll();
  IRECT dirty;
  while (ui.graphics->IsDirty(&dirty)) ui.graphics->Draw(&dirty);
  // Snapshot of the 16 x 16 square around the handle, 1034..1049 by 584..599.
  std::vector<LICE_pixel> before;
  for (int y = 584; y < 600; ++y)
    for (int x = 1034; x < 1050; ++x) before.push_back(ui.Pixel(x, y));

  // Only beneath is marked dirty, so this pass covers part of the handle's square, and every pixel
  // must still match the snapshot.
  beneath->SetDirty(false);
  ASSERT_TRUE(ui.graphics->IsDirty(&dirty));
  ui.graphics->Draw(&dirty);

  size_t i = 0;
  for (int y = 584; y < 600; ++y)
    for (int x = 1034; x < 1050; ++x, ++i) EXPECT_EQ(ui.Pixel(x, y), before[i]) << x << "," << y;
}

// Hovering at 1045,595, inside the handle, sets the diagonal sizing cursor. Leaving the surface
// restores the arrow.
TEST_F(GUIResizeTest, HoverAndReleaseSetTheCursors) {
  SWELL_ResetCursorForTesting();
  IMouseMod none;
  ui->graphics->OnMouseOver(1045, 595, &none);
  EXPECT_EQ(SWELL_GetCursorIdForTesting(), IDC_SIZENWSE);
  ui->graphics->OnMouseOut();
  EXPECT_EQ(SWELL_GetCursorIdForTesting(), IDC_ARROW);
}

// A scale stored before the first open is applied at that open. The buffer becomes 2100 x 1200
// after exactly one layout call, and the global ratio follows.
TEST_F(GUIResizeTest, FirstViewOpenAtAStoredScaleResizesTheBuffer) {
  StoreScale(2.0);
  ui->resize->ResizeAtGUIOpen();
  ExpectBackBuffer(2100, 1200);
  EXPECT_EQ(ui->plug->mLayoutCalls, 1);
  EXPECT_DOUBLE_EQ(IPlugGUIResize::GetGlobalGUIScaleRatio(), 2.0);
}

// Both instances share the settings in documents. The drag in ui leaves other at 1.0 and 1050
// pixels until its own next ResizeAtGUIOpen picks up 2.0.
TEST_F(GUIResizeTest, AnotherInstanceTakesTheScaleAtItsNextViewOpen) {
  Interface other(documents.Path());
  other.resize->ResizeAtGUIOpen();
  ui->resize->ResizeAtGUIOpen();
  DragHandle(2000, 1300, true);
  EXPECT_DOUBLE_EQ(other.resize->GetGUIScaleRatio(), 1.0);
  EXPECT_EQ(other.graphics->Width(), 1050);
  other.resize->ResizeAtGUIOpen();
  EXPECT_DOUBLE_EQ(other.resize->GetGUIScaleRatio(), 2.0);
  EXPECT_EQ(other.graphics->Width(), 2100);
}

struct RestoredCase {
  const char* label;
  double viewMode, width, height;
  double scale;
  double designWidth, designHeight;
};
void PrintTo(const RestoredCase& c, std::ostream* os) { *os << c.label; }

class RestoredState : public GUIResizeTest, public ::testing::WithParamInterface<RestoredCase> {};

// Round-trips a block with chosen hidden values, then opens at the stored scale. The window ends
// at the expected design size with view mode 0, and the buffer is that size times the scale,
// truncated.
TEST_P(RestoredState, OpensAtTheRestoredSizeWhenItCanBeDrawn) {
  // The parameter block as the host hands it back.
  ByteChunk chunk;
  // Same layout as SerializeParams: the count, the three hidden doubles, then each parameter's
  // current value, so only the hidden values differ from the plug's own.
  int count = InterfaceTestPlug::kNumParams;
  chunk.Put(&count);
  for (double value : {GetParam().viewMode, GetParam().width, GetParam().height}) chunk.Put(&value);
  for (int i = 0; i < count; ++i) {
    double value = ui->plug->GetParam(i)->Value();
    chunk.Put(&value);
  }
  ASSERT_GT(ui->plug->UnserializeParams(&chunk, 0), 0);
  StoreScale(GetParam().scale);
  ui->plug->ResizeAtGUIOpen(ui->graphics);

  EXPECT_DOUBLE_EQ(ui->resize->GetWindowWidth(), GetParam().designWidth);
  EXPECT_DOUBLE_EQ(ui->resize->GetWindowHeight(), GetParam().designHeight);
  EXPECT_EQ(ui->resize->GetViewMode(), 0);
  EXPECT_LE(ui->graphics->Width(), kMaxPixelSide);
  EXPECT_LE(ui->graphics->Height(), kMaxPixelSide);
  ExpectBackBuffer(GUITrunc(GetParam().designWidth * GetParam().scale),
                   GUITrunc(GetParam().designHeight * GetParam().scale));
  // Applied once: a later open keeps the size the user made.
  ui->resize->SetWindowSize(1100.0, 650.0);
  ui->resize->ResizeGraphics();
  ui->resize->ResizeAtGUIOpen();
  EXPECT_DOUBLE_EQ(ui->resize->GetWindowWidth(), 1100.0);
}

// 20000 x 7000 at scale 1 is kept even though it is past the drag's 10500 x 6000. At scale 2,
// 16383.5 passes while 16384 does not; then only the width falls back to 1050 and the height 700
// is kept. View mode 5 with 1e6 sides, zero sides and -1 sides all end at 1050 x 600.
INSTANTIATE_TEST_SUITE_P(
    States, RestoredState,
    ::testing::Values(RestoredCase{"Saved2000x800", 0.0, 2000.0, 800.0, 1.0, 2000.0, 800.0},
                      // Below the view's minimum: grown to it.
                      RestoredCase{"Compact330x600", 0.0, 330.0, 600.0, 1.0, 1050.0, 600.0},
                      RestoredCase{"OnePixel", 0.0, 1.0, 1.0, 1.0, 1050.0, 600.0},
                      RestoredCase{"ShortOnly", 0.0, 1200.0, 10.0, 1.0, 1200.0, 600.0},
                      RestoredCase{"BeyondTheMaximum", 0.0, 20000.0, 7000.0, 1.0, 20000.0, 7000.0},
                      RestoredCase{"LargestAtScaleTwo", 0.0, 16383.5, 600.0, 2.0, 16383.5, 600.0},
                      // Sides that cannot be drawn keep the current size.
                      RestoredCase{"WiderThanDrawable", 0.0, 16384.0, 700.0, 2.0, 1050.0, 700.0},
                      RestoredCase{"Huge", 5.0, 1e6, 1e6, 1.0, 1050.0, 600.0},
                      RestoredCase{"Zero", 0.0, 0.0, 0.0, 1.0, 1050.0, 600.0},
                      RestoredCase{"NotSet", -1.0, -1.0, -1.0, 1.0, 1050.0, 600.0}),
    [](const ::testing::TestParamInfo<RestoredCase>& info) { return std::string(info.param.label); });

// SetGUIScaleRatio(4) on a 10500 x 6000 window narrows the width to kMaxPixelSide / 4, so its
// pixel width is exactly kMaxPixelSide. The height fits, since 6000 * 4 = 24000, and stays as it
// is.
TEST_F(GUIResizeTest, LargestWindowAtTheLargestScaleFitsWhatCairoCanDraw) {
  // Checked on the sizes only: the buffer itself would take gigabytes.
  ui->resize->SetWindowSize(10500.0, 6000.0);
  ui->resize->SetGUIScaleRatio(4.0);
  EXPECT_DOUBLE_EQ(ui->resize->GetWindowWidth(), kMaxPixelSide / 4.0);
  EXPECT_EQ(ui->resize->GetWindowPixelWidth(), kMaxPixelSide);
  EXPECT_EQ(ui->resize->GetWindowPixelHeight(), 24000);
}

struct ExtentCase {
  double design, scale;
  int pixels;
};
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.design << " at scale " << c.scale; }

class PixelExtent : public ::testing::TestWithParam<ExtentCase> {};

// GUIPixelExtent truncates design times scale: 1050 * 1.5 = 1575, and 525.5 * 0.5 = 262.75 gives
// 262. Results past kMaxPixelSide clamp to it, and zero, negative or NaN products give 1.
TEST_P(PixelExtent, TruncatedAndKeptWithinOneToTheLargestSide) {
  EXPECT_EQ(GUIPixelExtent(GetParam().design, GetParam().scale), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PixelExtent,
                         ::testing::Values(ExtentCase{1050.0, 1.5, 1575}, ExtentCase{525.5, 0.5, 262},
                                           ExtentCase{1e6, 4.0, kMaxPixelSide}, ExtentCase{1e300, 1e300, kMaxPixelSide},
                                           ExtentCase{0.0, 1.0, 1}, ExtentCase{-5.0, 1.0, 1},
                                           ExtentCase{NAN, 1.0, 1}));

TEST(OneSideResizing, StripsSitOnTheEdgesAndResizeOneDimension) {
  TempFolder documents;
  Interface ui(documents.Path(), false);
  // One-side resizing is set up before Attach with 10 and 8 for both sides, so both strips show at
  // the next open.
  ui.resize->UseOneSideResizing(10, 8, _horisontalAndVertical);
  ui.Attach();
  WriteFile(ui.resize->GetSettingsPath(), "[gui]\nguiscale=0.5\n");
  ui.resize->ResizeAtGUIOpen();
  const int n = ui.graphics->GetNControls();
  IControl* heightStrip = ui.graphics->GetControl(n - 3);
  IControl* widthStrip = ui.graphics->GetControl(n - 2);
  EXPECT_FALSE(widthStrip->IsHidden());
  EXPECT_FALSE(heightStrip->IsHidden());
  // 10 units are 5 pixels at 50 %: widened to the 8-pixel minimum, on the edge.
  EXPECT_EQ(*widthStrip->GetRECT(), IRECT(517, 0, 525, 300));
  EXPECT_EQ(*heightStrip->GetRECT(), IRECT(0, 292, 525, 300));

  // A drag on the width strip to x = 600 moves the right edge to the pointer: 600 pixels at 50 %
  // is 1200 design units. The height stays 600, the buffer becomes 600 pixels wide, and the strip
  // follows to the new edge.
  IMouseMod left(true);
  ui.graphics->OnMouseDown(520, 100, &left);
  ui.graphics->OnMouseDrag(600, 100, &left);
  ui.graphics->OnMouseUp(600, 100, &left);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 1200.0);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowHeight(), 600.0);
  EXPECT_EQ(ui.graphics->Width(), 600);
  EXPECT_EQ(widthStrip->GetRECT()->R, 600);

  // After the horizontal side is disabled and the layout is redone, the width strip is hidden and
  // the height strip stays shown.
  ui.resize->DisableOneSideResizing(_horisontalOnly);
  ui.resize->ResizeGraphics();
  EXPECT_TRUE(widthStrip->IsHidden());
  EXPECT_FALSE(heightStrip->IsHidden());
}

}  // namespace
