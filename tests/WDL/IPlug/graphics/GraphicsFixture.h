#pragma once
// A small plug-in with the graphics layer's link, and a control that
// records what the framework asks of it: enough to drive the interface
// surface and its controls without a window or a host.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

// Parameters: 0 double 0..10 (step 0.1), 1 enum of three texts, 2 int 0..3,
// 3 bool, 4 double -20..0 shown negated.
class GraphicsTestPlug : public HostlessPlug {
public:
  enum { kDouble, kEnum, kInt, kBool, kNegated, kNumParams };

  GraphicsTestPlug()
      : HostlessPlug(kNumParams, "2-2", 1, "Effect", "Product", "Maker", 0x10000, 0x54737431, 0x5473746d, 0, false,
                     true, false, kAPIAU) {
    GetParam(kDouble)->InitDouble("Gain", 5.0, 0.0, 10.0, 0.1, "dB");
    GetParam(kEnum)->InitEnum("Mode", 1, 3);
    GetParam(kEnum)->SetDisplayText(0, "Mono");
    GetParam(kEnum)->SetDisplayText(1, "Stereo");
    GetParam(kEnum)->SetDisplayText(2, "Surround");
    GetParam(kInt)->InitInt("Steps", 1, 0, 3);
    GetParam(kBool)->InitBool("Pause", false);
    GetParam(kNegated)->InitDouble("Threshold", -10.0, -20.0, 0.0, 1.0);
    GetParam(kNegated)->NegateDisplay();
    SetGUILink(GetGraphicsPlugLink());
  }

  void BeginInformHostOfParamChange(int paramIdx) override { mEvents.push_back("begin " + std::to_string(paramIdx)); }
  void InformHostOfParamChange(int paramIdx, double value) override { mInformed.emplace_back(paramIdx, value); }
  void EndInformHostOfParamChange(int paramIdx) override { mEvents.push_back("end " + std::to_string(paramIdx)); }
  void ResizeGraphics(int width, int height) override { mResizes.emplace_back(width, height); }
  void ApplyParkedParamSets() override { ++mParkedSetApplications; }

  std::vector<std::string> mEvents;                   // gesture begin/end, in order
  std::vector<std::pair<int, double>> mInformed;      // value changes the host heard
  std::vector<std::pair<int, int>> mResizes;          // ResizeGraphics calls
  int mParkedSetApplications = 0;
};

// Records draws and input; otherwise the plain base control.
class RecordingControl : public IControl {
public:
  RecordingControl(IPlugBase* plug, IRECT r, int paramIdx = -1, std::vector<std::string>* log = nullptr,
                   std::string name = "")
      : IControl(plug, r, paramIdx), mLog(log), mName(std::move(name)) {}

  bool Draw(IGraphics*) override {
    ++mDraws;
    Note("draw");
    return true;
  }
  void OnMouseDown(int x, int y, IMouseMod* mod) override {
    Note("down");
    IControl::OnMouseDown(x, y, mod);
  }
  void OnMouseUp(int, int, IMouseMod*) override { Note("up"); }
  void OnMouseDrag(int, int, int dX, int dY, IMouseMod*) override {
    Note("drag " + std::to_string(dX) + "," + std::to_string(dY));
  }
  void OnMouseDblClick(int, int, IMouseMod*) override { Note("dblclick"); }
  void OnMouseWheel(int, int, IMouseMod*, int d) override { Note("wheel " + std::to_string(d)); }
  void OnMouseOver(int, int, IMouseMod*) override { Note("over"); }
  void OnMouseOut() override { Note("out"); }
  bool OnKeyDown(int, int, int key) override {
    Note("key " + std::to_string(key));
    return mTakesKeys;
  }
  void TextFromTextEntry(const char* text) override { Note(std::string("text ") + text); }

  int mDraws = 0;
  bool mTakesKeys = true;

private:
  void Note(const std::string& what) {
    if (mLog) mLog->push_back(mName + " " + what);
  }
  std::vector<std::string>* mLog;
  std::string mName;
};

// A recording control attached to the surface, writing to the log.
inline RecordingControl* AttachRecordingControl(IGraphics* gui, IPlugBase* plug, IRECT r, int paramIdx,
                                                std::vector<std::string>* log, const std::string& name) {
  auto* control = new RecordingControl(plug, r, paramIdx, log, name);
  gui->AttachControl(control);
  return control;
}

// Every control of the surface clean, as after a drawn frame.
inline void CleanAllControls(IGraphics* gui) {
  for (int i = 0; i < gui->GetNControls(); ++i) {
    gui->GetControl(i)->SetRedrawAgain(false);
    gui->GetControl(i)->SetClean();
  }
}

// A plug-in with an attached headless surface of 400 by 300 pixels; the
// plug-in owns and deletes it. Controls added later get no value from the
// attach: a test that needs one pushes it with SetParameterFromPlug.
struct AttachedSurface {
  GraphicsTestPlug plug;
  IGraphicsHeadless* gui;
  std::vector<std::string> log;

  AttachedSurface() : gui(new IGraphicsHeadless(&plug, 400, 300)) { plug.AttachGraphics(gui); }

  RecordingControl* Add(IRECT r, int paramIdx = -1, const std::string& name = "") {
    return AttachRecordingControl(gui, &plug, r, paramIdx, &log, name);
  }
  void CleanAll() { CleanAllControls(gui); }
};
