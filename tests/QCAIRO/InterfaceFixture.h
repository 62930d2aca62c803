#pragma once
// A plug-in built the way the meter builds its interface, on the headless
// surface: drawing context with its background first, the interface-resize
// object (settings file in a temporary Documents folder), a few cairo
// controls, then AttachGraphics through the real link. Shared by the tests
// of the cairo layer and of interface scaling.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QCAIRO/qcairo.h"
#include "WDL/IPlug/IControlGroup.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qlm-gui-XXXXXX").string();
    if (mkdtemp(pattern.data())) mPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!mPath.empty()) fs::remove_all(mPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// A cairo control that fills its drawing rectangle with one colour.
class FillControl : public IControl, private qcairo_gui {
 public:
  FillControl(IPlugBase* plug, qcairo_base* base, IRECT r, IColor colour, int paramIdx = -1)
      : IControl(plug, r, paramIdx), qcairo_gui(base, this), mColour(colour) {}
  bool Draw(IGraphics*) override {
    qcairo_prepare_draw();
    if (cairo_t* cr = qcairo_get_cr()) {
      qcairo_set_source_rgba(cr, mColour);
      cairo_paint(cr);  // the clip keeps it inside the drawing rectangle
    }
    qcairo_draw();
    ++mDraws;
    return true;
  }
  using qcairo_gui::qcairo_get_draw_rect;
  int mDraws = 0;

 private:
  IColor mColour;
};

class InterfaceTestPlug : public IPlugBase {
 public:
  static constexpr int kNumParams = 2;
  InterfaceTestPlug()
      : IPlugBase(kNumParams, "2-2", 0, "Quorvel Loudness Meter BETA", "Quorvel Loudness Meter", "Quorvel",
                  0x10500, 0x51726c6d, 0x5172766c, 0, false, true, false, kAPIAU) {
    GetParam(0)->InitDouble("Offset", 2.0, 0.0, 10.0, 0.1);
    GetParam(1)->InitBool("Settings", true);
  }
  void BeginInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int, double) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfProgramChange() override {}
  int GetSamplePos() override { return 0; }
  double GetTempo() override { return 120.0; }
  void GetTimeSig(int* n, int* d) override { *n = *d = 4; }
  void GetTime(ITimeInfo*) override {}
  bool SendMidiMsg(IMidiMsg*) override { return false; }
  // What the API layer does after the graphics was resized.
  void ResizeGraphics(int, int) override { ResizeCairoSurface(); }
  void SetGUILayout(int viewMode, double width, double height) override {
    ++mLayoutCalls;
    mLastLayout = {static_cast<double>(viewMode), width, height};
    if (mOnLayout) mOnLayout(width, height);
  }

  int mLayoutCalls = 0;
  std::vector<double> mLastLayout;
  std::function<void(double, double)> mOnLayout;
};

inline const IColor kBackground(255, 20, 20, 20);
inline const IColor kRed(255, 255, 0, 0);

// One plug-in instance with its interface. Controls, in list order:
// 0 background, 1 fill at (150, 85, 310, 150) bound to parameter 0,
// 2 fill at (0, 490, 30, 520), 3 fill at (440, 85, 915, 455), then what the
// attach adds (height strip, width strip, handle).
struct Interface {
  enum { kBackgroundIdx, kReadoutIdx, kSwitchIdx, kGraphIdx, kNumBuilt };

  // documents: the Documents folder the surface reports ("" for none).
  // Stops before AttachGraphics when attach is false.
  explicit Interface(const std::string& documents, bool attach = true) {
    plug = std::make_unique<InterfaceTestPlug>();
    graphics = new IGraphicsHeadless(plug.get(), 1050, 600);
    graphics->SetDocumentsPath(documents.c_str());
    base = new qcairo_base(plug.get());
    plug->SetCairoBase(base);
    plug->SetGUILink(GetGraphicsPlugLink());
    resize = new IPlugGUIResize(plug.get(), graphics, true, 15, 10);
    plug->SetGUIResize(resize);
    resize->SetWindowSizeLimits(0, 1050.0, 600.0, 10500.0, 6000.0);
    resize->SetGUIScaleLimits(50.0, 400.0);
    resize->UseControlAndClickOnHandleForGUIScaling(true);
    base->attach_background(graphics, kBackground);
    readout = Add(IRECT(150, 85, 310, 150), kRed, 0);
    switchControl = Add(IRECT(0, 490, 30, 520), IColor(255, 0, 255, 0));
    graph = Add(IRECT(440, 85, 915, 455), IColor(255, 0, 0, 255));
    if (attach) Attach();
  }
  ~Interface() {
    if (!attached) {  // the plug-in deletes only what was attached (and the drawing context)
      plug->SetGUIResize(nullptr);
      delete graphics;
      delete resize;
    }
  }
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  FillControl* Add(IRECT r, IColor colour, int paramIdx = -1) {
    auto* control = new FillControl(plug.get(), base, r, colour, paramIdx);
    graphics->AttachControl(control);
    return control;
  }
  void Attach() {
    plug->AttachGraphics(graphics);
    attached = true;
  }
  // Draws everything, as a timer tick over the whole window does.
  void DrawAll() {
    IRECT all(0, 0, graphics->Width(), graphics->Height());
    graphics->Draw(&all);
  }
  LICE_pixel Pixel(int x, int y) const { return LICE_GetPixel(graphics->GetDrawBitmap(), x, y) & 0xFFFFFFu; }

  std::unique_ptr<InterfaceTestPlug> plug;
  IGraphicsHeadless* graphics = nullptr;  // owned by the plug-in once attached
  qcairo_base* base = nullptr;            // owned by the plug-in
  IPlugGUIResize* resize = nullptr;       // owned by the graphics once attached
  FillControl* readout = nullptr;
  FillControl* switchControl = nullptr;
  FillControl* graph = nullptr;
  bool attached = false;
};

inline LICE_pixel Rgb(const IColor& c) {
  return (static_cast<LICE_pixel>(c.R) << 16) | (static_cast<LICE_pixel>(c.G) << 8) | static_cast<LICE_pixel>(c.B);
}

// Leaves the back buffer as a PNG beside the test binary when a drawing test
// failed, named after the test.
inline void KeepPictureOnFailure(const IGraphicsHeadless* graphics) {
  if (!graphics || !::testing::Test::HasFailure()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".png";
  graphics->WriteBackBufferPNG(name.c_str());
}
