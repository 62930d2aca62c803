#pragma once
// A plug-in with the meter's scale and history-view parameters and, for the
// drawing tests, a headless interface surface at scale 1 with a background
// and the interface font: attach a control, draw, probe pixels.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "QCAIRO/qcairo.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HeadlessInterface.h"
#include "tests/support/HostlessPlug.h"

class DisplayPlug : public HostlessPlug {
 public:
  static constexpr int kNumParams = 20;
  DisplayPlug()
      : HostlessPlug(kNumParams, "2-2", 0, "Quorvel Loudness Meter BETA", "Quorvel Loudness Meter", "Quorvel",
                     0x10500, 0x51726c6d, 0x5172766c, 0, false, true, false, kAPIAU) {
    for (int i = 0; i < kNumParams; ++i) GetParam(i)->InitBool("Flag", false);
    GetParam(0)->InitDouble("Offset", 0.0, -100.0, 20.0, 1.0);
    GetParam(1)->InitDouble("Split Up", -14.0, -100.0, 20.0, 1.0);
    GetParam(2)->InitDouble("Zoom", 60.0, 10.0, 100.0, 1.0);
    GetParam(3)->InitInt("Window Size", 1, 1, 44);
    GetParam(8)->InitBool("Tracking in Histogram", true);
    GetParam(16)->InitBool("Relative Scale", false);
  }
};

inline const IColor kBackgroundColour(255, 20, 20, 20);
inline const IColor kWhite(255, 255, 255, 255);
inline const IColor kRedColour(255, 255, 0, 0);
inline const IColor kBlueColour(255, 0, 0, 255);

class DisplayFixture : public ::testing::Test {
 protected:
  DisplayFixture() {
    plug = std::make_unique<DisplayPlug>();
    graphics = new IGraphicsHeadless(plug.get(), 300, 320);
    base = new qcairo_base(plug.get());
    plug->SetCairoBase(base);
    plug->SetGUILink(GetGraphicsPlugLink());
    base->attach_background(graphics, kBackgroundColour);
    base->create_global_font_from_path(QLM_DISPLAY_FONT);
  }
  ~DisplayFixture() override {
    KeepPictureOnFailure(graphics);
    if (!attached) delete graphics;
  }

  template <class Control>
  Control* Attach(Control* control) {
    graphics->AttachControl(control);
    return control;
  }
  void DrawAll() {
    if (!attached) {
      plug->AttachGraphics(graphics);
      attached = true;
    }
    IRECT all(0, 0, graphics->Width(), graphics->Height());
    graphics->Draw(&all);
  }
  LICE_pixel Pixel(int x, int y) const { return BackBufferPixel(graphics, x, y); }
  // Whether any pixel in [l, r) x [t, b) differs from the background.
  bool AnyInk(int l, int t, int r, int b) const {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if (Pixel(x, y) != Rgb(kBackgroundColour)) return true;
    return false;
  }

  std::unique_ptr<DisplayPlug> plug;
  IGraphicsHeadless* graphics = nullptr;  // owned by the plug-in once attached
  qcairo_base* base = nullptr;            // owned by the plug-in
  std::atomic<int> target{-23};
  bool attached = false;
};

