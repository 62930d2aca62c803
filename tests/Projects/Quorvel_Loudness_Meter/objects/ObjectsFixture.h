#pragma once
// A plug-in with the meter's parameters and a real interface on the headless
// surface (drawing context, background, interface-resize object, font), to
// which a test adds the controls it checks. Parameter changes handed to the
// plug-in are recorded in order.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "QCAIRO/qcairo.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "tests/support/HeadlessInterface.h"
#include "tests/support/HostlessPlug.h"

class ObjectsTestPlug : public HostlessPlug {
 public:
  ObjectsTestPlug()
      : HostlessPlug(qlm::kNumParams, "2-2", 0, "Quorvel Loudness Meter BETA", "", "Quorvel", 0x10500, 0x51726c6d,
                     0x5172766c, 0, false, true, false, kAPIAU) {
    using namespace qlm;
    GetParam(kOffset)->InitInt("Offset", 0, -60, 30);
    GetParam(kSplitUp)->InitInt("Split Up", -23, -70, 30);
    GetParam(kZoom)->InitInt("Zoom", 60, 10, 70);
    GetParam(kWindowSize)->InitInt("Window Size", 1, 1, 44);
    GetParam(kShortTermHistogram)->InitBool("Short Term - Histogram", true);
    GetParam(kMomentaryHistogram)->InitBool("Momentary - Histogram", true);
    GetParam(kTruePeakHistogram)->InitBool("True Peak - Histogram", true);
    GetParam(kTruePeakThreshold)->InitDouble("True Peak Threshold", -1.0, -20.0, 0.0, 0.1);
    GetParam(kTracking)->InitBool("Tracking in Histogram", true);
    GetParam(kIntegratedHistogram)->InitBool("Integrated - Histogram", true);
    GetParam(kHistogramMode)->InitEnum("Histogram Mode", 4, 5);
    GetParam(kAutoReset)->InitBool("Auto Reset - Transport", true);
    GetParam(kPause)->InitBool("Pause - Transport", false);
    GetParam(kChannelConfiguration)->InitEnum("Channel Configuration", 1, 5);
    GetParam(kSettings)->InitBool("Settings", false);
    GetParam(kLoudnessStandard)->InitEnum("Loudness Standard", 1, 7);
    GetParam(kRelativeScale)->InitBool("Relative Scale", false);
    GetParam(kViewSelector)->InitBool("View Selector", false);
    GetParam(kShowDistribution)->InitBool("Show Distribution", true);
    GetParam(kShowHistogram)->InitBool("Show Histogram", true);
  }
  void InformHostOfParamChange(int paramIdx, double value) override { mHostInformed.emplace_back(paramIdx, value); }
  void SetGUILayout(int, double, double) override { ++mLayoutCalls; }
  void OnParamChange(int paramIdx) override { mParamChanges.emplace_back(paramIdx, GetParam(paramIdx)->Value()); }
  EHost GetHost() override { return mFakeHost; }

  // (index, plain value) for every change handed to the plug-in.
  std::vector<std::pair<int, double>> mParamChanges;
  std::vector<std::pair<int, double>> mHostInformed;
  EHost mFakeHost = kHostUnknown;
  int mLayoutCalls = 0;
};

// One plug-in with its interface. Add controls, then Attach.
struct ObjectsInterface {
  explicit ObjectsInterface(double scalePercent = 100.0) {
    plug = std::make_unique<ObjectsTestPlug>();
    made = MakeHeadlessInterface(plug.get(), "", IColor(255, 20, 20, 20));
    graphics = made.graphics;
    base = made.base;
    resize = made.resize;
    resize->SetGUIScaleRatio(scalePercent / 100.0);
    base->create_global_font_from_path(QLM_TEST_FONT);
  }
  ~ObjectsInterface() {
    if (!attached) DiscardUnattached(plug.get(), made);
  }
  ObjectsInterface(const ObjectsInterface&) = delete;
  ObjectsInterface& operator=(const ObjectsInterface&) = delete;

  template <class Control>
  Control* Add(Control* control) {
    graphics->AttachControl(control);
    return control;
  }
  void Attach() {
    plug->AttachGraphics(graphics);
    attached = true;
    resize->ResizeGraphics();
    plug->mParamChanges.clear();
    plug->mHostInformed.clear();
  }
  void SetParam(int idx, double value) {
    plug->GetParam(idx)->Set(value);
    graphics->SetParameterFromPlug(idx, value, false);
  }
  void DrawAll() { DrawWholeWindow(graphics); }
  // Back-buffer pixel (pixels, not design units), 0xRRGGBB.
  unsigned Pixel(int x, int y) const { return BackBufferPixel(graphics, x, y); }
  // Changes handed to the plug-in for one parameter.
  int ChangesOf(int idx) const {
    int n = 0;
    for (const auto& change : plug->mParamChanges) n += change.first == idx ? 1 : 0;
    return n;
  }

  FreshInterfaceProcess freshProcess;
  std::unique_ptr<ObjectsTestPlug> plug;
  HeadlessInterface made;
  IGraphicsHeadless* graphics = nullptr;  // owned by the plug-in once attached
  qcairo_base* base = nullptr;            // owned by the plug-in
  IPlugGUIResize* resize = nullptr;       // owned by the graphics once attached
  bool attached = false;
};

// Leaves the back buffer as a PNG beside the test binary when a drawing
// test failed.
inline void KeepPictureOnFailure(const ObjectsInterface& ui) { KeepPictureOnFailure(ui.graphics); }
