#pragma once
// The test unit with its interface open in a window, as a host shows it, one
// control on the gain, and a host that closes the unit when it hears a
// chosen event of the gain (a value change, a gesture's begin or end).

#include <functional>
#include <memory>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphicsCocoa.h"
#include "WDL/IPlug/IGraphicsMac.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "standins/Cocoa/Cocoa.h"
#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {

// A control on the gain that does what the test gives it when pressed or
// when a key reaches it.
class GainControl : public IControl {
public:
  using Action = std::function<void(GainControl&)>;
  GainControl(IPlugBase* plug, IRECT r) : IControl(plug, r, kGain) {}
  bool Draw(IGraphics*) override { return true; }
  void OnMouseDown(int, int, IMouseMod*) override {
    if (mOnPress) mOnPress(*this);
  }
  bool OnKeyDown(int, int, int) override {
    if (mOnKey) mOnKey(*this);
    return true;
  }
  // As a control does when the user moves it: value, then the plug-in.
  void SetGain(double normalized) {
    SetValue(normalized);
    SetDirty(true);
  }
  Action mOnPress;
  Action mOnKey;
};

// The interface's background: takes no input of its own.
class Backdrop : public IControl {
public:
  Backdrop(IPlugBase* plug, IRECT r) : IControl(plug, r) {}
  bool Draw(IGraphics*) override { return true; }
};

class AUWindowTest : public AUTest {
protected:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 100;

  void SetUp() override {
    AUTest::SetUp();
    TestPlug* plug = Plug();
    plug->SetGUILink(GetGraphicsPlugLink());
    mGui = new IGraphicsMac(plug, kWidth, kHeight);
    plug->AttachGraphics(mGui);
    mGui->AttachControl(new Backdrop(plug, IRECT(0, 0, kWidth, kHeight)));
    mControl = new GainControl(plug, IRECT(10, 10, 60, 60));
    mGui->AttachControl(mControl);
    mWindow.reset(new NSWindow(NSMakeRect(0, 0, kWidth, kHeight)));
    mView = static_cast<IGraphicsCocoa_vQuorvel_Loudness_Meter_au*>(
        static_cast<NSView*>(mGui->OpenWindow(mWindow->contentView())));
    sHost = this;
    mListener = QlmAUEventListenerAdd(&HearEvent, nullptr);
  }
  void TearDown() override {
    QlmAUEventListenerRemove(mListener);
    sHost = nullptr;
    if (mClosed) mUnit = nullptr;
    AUTest::TearDown();  // the unit first: its graphics lets go of the view
    mWindow.reset();
    QlmSetMenuResponder(nullptr);
  }

  // The host closes the unit the first time it hears `kind` for the gain.
  void CloseOn(AudioUnitEventType kind) {
    mCloseOn = kind;
    mClosesArmed = true;
  }
  // True once the unit was closed, and freed exactly once.
  bool ClosedAndFreedOnce(int destroyedBefore) const {
    return mClosed && TestPlug::sDestroyed == destroyedBefore + 1;
  }

  NSPoint PointAt(int x, int y) const { return NSMakePoint(x + 2, kHeight - 3 - y); }
  void Send(NSEventType type, int x, int y) { mWindow->sendEvent(NSEvent::mouseEvent(type, PointAt(x, y))); }
  // One timer tick, then the window draws what became dirty.
  void Tick() {
    NSRunLoop::currentRunLoop()->fireTimers();
    if (!mClosed) mWindow->displayIfNeeded();
  }

  IGraphicsMac* mGui = nullptr;  // owned by the plug-in
  GainControl* mControl = nullptr;  // owned by the graphics
  IGraphicsCocoa_vQuorvel_Loudness_Meter_au* mView = nullptr;
  std::unique_ptr<NSWindow, NSReleaser> mWindow;
  bool mClosed = false;

private:
  static void HearEvent(void*, const AudioUnitEvent* event) {
    AUWindowTest* host = sHost;
    const AudioUnitParameter& parameter = event->mArgument.mParameter;
    if (!host || !host->mClosesArmed || host->mClosed || event->mEventType != host->mCloseOn ||
        parameter.mAudioUnit != host->mUnit || parameter.mParameterID != static_cast<UInt32>(kGain))
      return;
    host->mClosed = true;
    CloseComponent(host->mUnit);
  }

  static AUWindowTest* sHost;
  AUEventListenerRef mListener = nullptr;
  AudioUnitEventType mCloseOn = kAudioUnitEvent_ParameterValueChange;
  bool mClosesArmed = false;
};

inline AUWindowTest* AUWindowTest::sHost = nullptr;

}  // namespace autest
