#pragma once
// A plug-in with the host side stubbed out and a link that stands in for
// the graphics layer, so the core's tests need neither host nor graphics.

#include <string>
#include <vector>

#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

// Records what the core asked of the graphics layer, in order, and owns the
// three hidden parameters an interface-resize object would own.
class FakeGUILink : public IPlugGUILink {
public:
  FakeGUILink() {
    mHidden[0].InitInt("", -1, -1, 1000000);
    mHidden[1].InitDouble("", -1.0, -1.0, 1e6, 1.0);
    mHidden[2].InitDouble("", -1.0, -1.0, 1e6, 1.0);
  }

  void PrepDraw(IGraphics*) override { mCalls.push_back("PrepDraw"); }
  void AttachGUIResize(IGraphics*, IPlugGUIResize*) override { mCalls.push_back("AttachGUIResize"); }
  void SetParameterFromPlug(IGraphics*, int paramIdx, double value, bool normalized) override {
    mCalls.push_back("SetParameterFromPlug " + std::to_string(paramIdx) + " " + std::to_string(value) +
                     (normalized ? " n" : " p"));
  }
  void BindToLice(qcairo_base*, IGraphics*) override { mCalls.push_back("BindToLice"); }
  void ResizeCairoSurface(qcairo_base*, IGraphics*) override { mCalls.push_back("ResizeCairoSurface"); }
  void ResizeAtGUIOpen(IPlugGUIResize*) override { mCalls.push_back("ResizeAtGUIOpen"); }
  int NHiddenParams(IPlugGUIResize*) override { return 3; }
  IParam* GetHiddenParam(IPlugGUIResize*, int i) override { return (i >= 0 && i < 3) ? &mHidden[i] : nullptr; }
  void DeleteGraphics(IGraphics*) override { mCalls.push_back("DeleteGraphics"); }
  void DeleteCairoBase(qcairo_base*) override { mCalls.push_back("DeleteCairoBase"); }

  std::vector<std::string> mCalls;
  IParam mHidden[3];
};

class FakePlug : public HostlessPlug {
public:
  explicit FakePlug(int nParams = 3, const char* channelIO = "1-1 2-2 6-6", int nPresets = 1)
      : HostlessPlug(nParams, channelIO, nPresets, "Effect", "Product", "Maker", 0x10500, 0x516C6D31, 0x5172766C, 0,
                     false, true, false, kAPIAU) {}

  void OnParamChange(int paramIdx) override {
    IPlugBase::OnParamChange(paramIdx);
    mParamChanges.push_back(paramIdx);
  }
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    mHostInformed.emplace_back(paramIdx, normalizedValue);
  }
  double GetTempo() override { return mTempo; }
  bool SendMidiMsg(IMidiMsg*) override {
    ++mMidiSent;
    return true;
  }

  std::vector<int> mParamChanges;
  std::vector<std::pair<int, double>> mHostInformed;
  double mTempo = 120.0;
  int mMidiSent = 0;
};

// Stand-in pointers for the interface objects; the core never dereferences them.
inline IGraphics* FakeGraphics() { return reinterpret_cast<IGraphics*>(0x1000); }
inline IPlugGUIResize* FakeGUIResize() { return reinterpret_cast<IPlugGUIResize*>(0x2000); }
inline qcairo_base* FakeCairoBase() { return reinterpret_cast<qcairo_base*>(0x3000); }
