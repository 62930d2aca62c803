#pragma once
// Value knobs: boxes that set a numeric parameter by dragging or with the
// mouse wheel (IKnobControl's own handling) and show its value as centred
// text on a rounded background. "Window Size", "Split Up", "Offset", "Zoom"
// and "True Peak Threshold".
//
// Threads: drawing and the mouse are [main thread]. The window-size knob's
// shown index is written by the plug-in's parameter reaction [any thread,
// under the instance lock] and read by Draw, so it is an atomic.

#include <atomic>
#include <string>

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

namespace qlm {

// "-23dB", or relative to the target when the scale is relative ("0dB").
std::string SplitKnobText(double value, bool relative, int target);
// "None" at 0, else "-1dB".
std::string OffsetKnobText(double value);
std::string RangeKnobText(double value);
// One decimal: "-1.0dB".
std::string TruePeakKnobText(double value);

// A "Window Size" index as the number and unit shown (5 sec, 10 sec .. 24 hrs).
struct WindowSizeLabel {
  int number = 10;
  const char* unit = " sec";
};
// False for an index outside 0 to 44 (the label is then left as it was).
bool WindowSizeLabelFor(int index, WindowSizeLabel& label);

}  // namespace qlm

// What the four parameter-text knobs share: a rounded box in the background
// colour and the text in the constructor's size and colour.
class ValueTextKnob : public IKnobControl, private qcairo_gui, private qcairo_text {
 public:
  ~ValueTextKnob() override = default;
  bool Draw(IGraphics* graphics) override;
  const char* Text() const { return mText.Get(); }

 protected:
  ValueTextKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
                int paramIdx, EDirection direction, double gearing);
  // The text for the bound parameter's current value. [main thread]
  virtual std::string BuildText(double value) = 0;

  double mSize;
  IColor mTextColour;
  IColor mBackgroundColour;
  WDL_String mText;
};

class SplitKnob : public ValueTextKnob {
 public:
  // target: the plug-in's target loudness; not owned.
  SplitKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
            int paramIdx, EDirection direction, double gearing, const std::atomic<int>* target);

 protected:
  std::string BuildText(double value) override;

 public:
  int ShownValue() const { return mShownValue; }

 private:
  const std::atomic<int>* mTarget;
  int mShownValue = 0;
};

class OffsetKnob : public ValueTextKnob {
 public:
  OffsetKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
             int paramIdx, EDirection direction, double gearing);

 protected:
  std::string BuildText(double value) override;

 public:
  int ShownValue() const { return mShownValue; }

 private:
  int mShownValue = 0;
};

class RangeKnob : public ValueTextKnob {
 public:
  RangeKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
            int paramIdx, EDirection direction, double gearing);

 protected:
  std::string BuildText(double value) override;

 public:
  int ShownValue() const { return mShownValue; }

 private:
  int mShownValue = 0;
};

class TruePeakKnob : public ValueTextKnob {
 public:
  TruePeakKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
               int paramIdx, EDirection direction, double gearing);

 protected:
  std::string BuildText(double value) override;

 public:
  double ShownValue() const { return mShownValue; }

 private:
  double mShownValue = 0.0;
};

class WindowSizeKnob : public IKnobControl, private qcairo_gui, private qcairo_text {
 public:
  WindowSizeKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor background,
                 EDirection direction, double gearing, double radius);
  ~WindowSizeKnob() override = default;

  // A press and a release each hand the value to the plug-in once more.
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

  // [any thread, under the instance lock] The plug-in's reaction to "Window Size".
  void SetShownIndex(int index) { mShownIndex.store(index, std::memory_order_relaxed); }
  int ShownIndex() const { return mShownIndex.load(std::memory_order_relaxed); }
  const char* Text() const { return mText.Get(); }
  int ShownNumber() const { return mShown.number; }

 private:
  IColor mBackgroundColour;
  double mRadius;
  qlm::WindowSizeLabel mShown;
  // The parameter's default until the plug-in's first reaction.
  std::atomic<int> mShownIndex{1};
  WDL_String mText;
};
