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
#include "tests/support/HeadlessInterface.h"
#include "tests/support/HostlessPlug.h"

namespace fs = std::filesystem;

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

class InterfaceTestPlug : public HostlessPlug {
 public:
  static constexpr int kNumParams = 2;
  InterfaceTestPlug()
      : HostlessPlug(kNumParams, "2-2", 0, "Quorvel Loudness Meter BETA", "Quorvel Loudness Meter", "Quorvel",
                     0x10500, 0x51726c6d, 0x5172766c, 0, false, true, false, kAPIAU) {
    GetParam(0)->InitDouble("Offset", 2.0, 0.0, 10.0, 0.1);
    GetParam(1)->InitBool("Settings", true);
  }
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
    made = MakeHeadlessInterface(plug.get(), documents, kBackground);
    graphics = made.graphics;
    base = made.base;
    resize = made.resize;
    resize->UseControlAndClickOnHandleForGUIScaling(true);
    readout = Add(IRECT(150, 85, 310, 150), kRed, 0);
    switchControl = Add(IRECT(0, 490, 30, 520), IColor(255, 0, 255, 0));
    graph = Add(IRECT(440, 85, 915, 455), IColor(255, 0, 0, 255));
    if (attach) Attach();
  }
  ~Interface() {
    if (!attached) DiscardUnattached(plug.get(), made);  // the plug-in deletes only what was attached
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
  void DrawAll() { DrawWholeWindow(graphics); }
  LICE_pixel Pixel(int x, int y) const { return BackBufferPixel(graphics, x, y); }

  FreshInterfaceProcess freshProcess;
  std::unique_ptr<InterfaceTestPlug> plug;
  HeadlessInterface made;
  IGraphicsHeadless* graphics = nullptr;  // owned by the plug-in once attached
  qcairo_base* base = nullptr;            // owned by the plug-in
  IPlugGUIResize* resize = nullptr;       // owned by the graphics once attached
  FillControl* readout = nullptr;
  FillControl* switchControl = nullptr;
  FillControl* graph = nullptr;
  bool attached = false;
};

