#pragma once
// TextReadout: one numeric reading in large centred text with its unit
// ("-23.4 LUFS"). A readout with max hold keeps the largest value since its
// last reset; a click resets that maximum and answers with a ripple of light
// spreading from the click point.
//
// Threads. The value and the held maximum are written by the audio road
// [audio thread] and by a click or the measurement reset [main thread or the
// caller's thread], and read by Draw [main thread]. Both are atomic doubles.
// The audio road raises the maximum with a compare-and-swap on the held
// maximum: an update that read the maximum before a click's reset fails its
// swap and starts again from -100, so the reset is never undone. Everything
// else is [main thread].

#include <algorithm>
#include <atomic>
#include <string>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

namespace qlm {

// ---- shared by the meter's controls ----------------------------------------
// The plug-in's parameter by index; the fallback when it has none.
double ParamValue(const IPlugBase* plug, int paramIdx, double fallback);
// The parameter reads as on (at or above its Boolean threshold).
bool ParamIsOn(const IPlugBase* plug, int paramIdx);
// The interface scale of the plug-in's interface-resize object (1 without
// one). Mouse handlers divide pixel positions by it to get design units.
double InterfaceScale(const IPlugBase* plug);
// The toggle click of switches and panel buttons: 0 when the value is above
// 0.5, else 1; stored in the parameter (bounded), handed to every bound
// control and once more to the plug-in by the final SetDirty. [main thread]
void ToggleFromClick(IControl* control);
// Stores value (bounded) in the control's parameter and hands it to every
// control bound to it. [main thread]
void SetParameterFromControl(IControl* control, double value);

// The text of a reading: "-" at or below -70, else "%0.1f" of the value
// (less the target for a relative loudness reading that is not a loudness
// difference) followed by its unit.
struct ReadoutFormat {
  bool isLoudness = true;  // false: true peak, unit dB
  bool luOnly = false;     // a loudness difference: never shifted, relative unit
  bool lkNaming = false;   // LK / LKFS instead of LU / LUFS
  bool relative = false;   // "Relative Scale" is on
  int target = -23;
};
std::string ReadoutText(double value, const ReadoutFormat& format);

// The true-peak readout turns red above the threshold (taken to one decimal,
// truncated toward zero) or within 0.1 dB of it.
bool TruePeakOverThreshold(double value, double thresholdParameter);

// The click ripple: restarted at a click point, grown 10 units per draw
// until its opacity reaches 0.
struct ReadoutRipple {
  int alpha = 255;   // while running, opacity in 1/256
  int centreX = 0;   // design units
  int centreY = 0;
  int radius = 0;    // design units
  void Restart(int x, int y) {
    centreX = x;
    centreY = y;
    radius = 0;
    alpha = 255;
  }
  bool Running() const { return alpha > 0; }
  // One draw's growth.
  void Advance() {
    if (radius <= 279) radius += 10;
    alpha = std::max(75 - radius / 3, 0);
  }
};

}  // namespace qlm

class TextReadout : public IControl, private qcairo_gui, private qcairo_text {
 public:
  static constexpr double kNoValue = -100.0;

  // lkNaming and target are the plug-in's; not owned, they outlive the control.
  TextReadout(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double size, bool isLoudness,
              const std::atomic<bool>* lkNaming, const std::atomic<int>* target, bool maxHold, bool luOnly);
  ~TextReadout() override = default;

  // Resets the held maximum and restarts the ripple at the click. [main thread]
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;
  // Whenever what it shows would change: another text or colour than the
  // last whole draw left on screen, or a running ripple. The audio road
  // marks it dirty at every sample, mostly with a reading that rounds to
  // the same text.
  bool IsDirty() override;

  // [audio thread] A new reading; with max hold both value and held maximum
  // become max(reading, held maximum). Marks the control dirty.
  void ShowReading(double reading);
  // [any thread] Held maximum to -100, marked dirty; the shown value stays.
  void ResetHeldMaximum();

  double ShownValue() const { return mShownValue.load(std::memory_order_relaxed); }
  double HeldMaximum() const { return mHeldMaximum.load(std::memory_order_relaxed); }
  bool HasMaxHold() const { return mMaxHold; }
  const qlm::ReadoutRipple& Ripple() const { return mRipple; }
  const char* Text() const { return mText.Get(); }

 private:
  qlm::ReadoutFormat CurrentFormat() const;
  void DrawRipple(cairo_t* cr);
  IColor CurrentColour() const;

  qlm::ReadoutRipple mRipple;
  const std::atomic<int>* mTarget;
  bool mLUOnly;
  const std::atomic<bool>* mLKNaming;
  bool mIsLoudness;
  double mSize;
  std::atomic<double> mShownValue{kNoValue};
  bool mMaxHold;
  std::atomic<double> mHeldMaximum{kNoValue};
  IColor mColour;
  WDL_String mText;
  // What the last draw that covered the whole readout showed.
  std::string mShownText;
  IColor mShownColour;
  bool mShownWhole = false;
  // Put back while the text and its colour are the same and no ripple runs.
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
};
