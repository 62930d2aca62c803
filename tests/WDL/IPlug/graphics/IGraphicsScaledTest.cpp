// The surface with an interface-resize object attached: the dirty union is
// built in design units and scaled, the resize controls keep the top
// layers, and a fast resize paints only the background. Each case runs in
// its own process, since the resize object keeps process-wide state.

#include <gtest/gtest.h>

#include "GraphicsFixture.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace {

// Background "bg" and three controls, then the resize object's two strips
// and itself, attached by the plug-in as in the meter. No Documents folder:
// no settings file is read or written.
struct ScaledSurface {
  GraphicsTestPlug plug;
  IGraphicsHeadless* gui;
  IPlugGUIResize* resize;
  std::vector<RecordingControl*> controls;
  std::vector<std::string> log;

  explicit ScaledSurface(double scale) : gui(new IGraphicsHeadless(&plug, 1050, 600)) {
    resize = new IPlugGUIResize(&plug, gui, true, 15, 10);
    plug.SetGUIResize(resize);
    resize->SetGUIScaleLimits(50, 400);
    resize->SetGUIScaleRatio(scale);
    for (const char* name : {"bg", "a", "b", "c"}) {
      auto* control = new RecordingControl(&plug, IRECT(0, 0, 10, 10), -1, &log, name);
      gui->AttachControl(control);
      controls.push_back(control);
    }
    plug.AttachGraphics(gui);
  }
  void CleanAll() {
    for (int i = 0; i < gui->GetNControls(); ++i) {
      gui->GetControl(i)->SetRedrawAgain(false);
      gui->GetControl(i)->SetClean();
    }
  }
  std::vector<IControl*> List() const {
    std::vector<IControl*> list;
    for (int i = 0; i < gui->GetNControls(); ++i) list.push_back(gui->GetControl(i));
    return list;
  }
};

TEST(IGraphicsScaled, DirtyUnionIsScaledFromDesignUnitsRoundingRightAndBottomUp) {
  struct Case {
    double scale;
    std::vector<IRECT> dirtyDesignRects;
    IRECT expected;
  };
  const std::vector<Case> cases = {
      {1.5, {IRECT(10, 10, 21, 21)}, IRECT(15, 15, 32, 32)},
      {2.0, {IRECT(10, 10, 20, 20)}, IRECT(20, 20, 40, 40)},
      {1.5, {IRECT(10, 10, 20, 20), IRECT(30, 5, 40, 15)}, IRECT(15, 7, 60, 30)},
      {0.5, {IRECT(0, 0, 0, 0), IRECT(3, 3, 5, 5)}, IRECT(1, 1, 3, 3)},
  };
  for (const Case& c : cases) {
    ScaledSurface s(c.scale);
    s.CleanAll();
    for (size_t i = 0; i < c.dirtyDesignRects.size(); ++i) {
      IControl* control = s.controls[i + 1];
      control->SetDrawRECT(c.dirtyDesignRects[i]);
      control->SetRECT(IRECT(500, 500, 501, 501));  // pixel rectangles play no part
      control->SetDirty(false);
    }
    IRECT r;
    ASSERT_TRUE(s.gui->IsDirty(&r)) << c.scale;
    EXPECT_EQ(r, c.expected) << c.scale;
  }
}

TEST(IGraphicsScaled, NothingDirtyLeavesTheRectangle) {
  ScaledSurface s(1.5);
  s.CleanAll();
  IRECT r(1, 2, 3, 4);
  EXPECT_FALSE(s.gui->IsDirty(&r));
  EXPECT_EQ(r, IRECT(1, 2, 3, 4));
}

TEST(IGraphicsScaled, ResizeControlsKeepTheTopLayers) {
  ScaledSurface s(1.0);
  ASSERT_EQ(s.gui->GetNControls(), 7);
  EXPECT_EQ(s.gui->GetControl(6), s.resize);
  const std::vector<IControl*> before = s.List();

  s.gui->MoveControlLayers(3, 4);  // onto the first strip
  s.gui->MoveControlLayers(6, 1);  // the handle down
  s.gui->SwapControlLayers(2, 5);
  s.gui->ReplaceControl(4, s.controls[1]);
  s.gui->ReplaceControl(6, s.controls[1]);
  EXPECT_EQ(s.List(), before);

  s.gui->MoveControlLayers(3, 1);  // among the ordinary controls it works
  EXPECT_EQ(s.gui->GetControl(1), s.controls[3]);
  EXPECT_EQ(s.gui->GetControl(6), s.resize);
}

TEST(IGraphicsScaled, FastResizePaintsOnlyTheBackgroundAndLeavesControlsDirty) {
  ScaledSurface s(1.0);
  s.resize->UsingBitmaps();
  s.resize->UseHandleForGUIScaling(true);
  IMouseMod left(true);
  s.resize->OnMouseDown(1045, 595, &left);
  ASSERT_TRUE(s.resize->CurrentlyFastResizing());
  s.controls[2]->SetDirty(false);

  IRECT r(0, 0, 10, 10);
  EXPECT_TRUE(s.gui->Draw(&r));
  EXPECT_TRUE(s.log.empty()) << "no control drew";
  EXPECT_TRUE(s.controls[2]->IsDirty());
  EXPECT_EQ(s.gui->LastDrawScreenRect(), IRECT(0, 0, 1050, 600));
  const LICE_pixel corner = LICE_GetPixel(s.gui->GetDrawBitmap(), 1049, 599);
  EXPECT_EQ(corner & 0xffffffu, 0x191919u);
}

}  // namespace
