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
#include <functional>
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

// The four parameter-text knobs: a rounded box in the background colour and
// the bound parameter's value as text in the constructor's size and colour.
// The kinds differ only in how the text is made from the value.
class ValueTextKnob : public IKnobControl, private qcairo_gui, private qcairo_text {
 public:
  // The text for a value of the bound parameter. [main thread]
  using TextRule = std::function<std::string(double value)>;

  ValueTextKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
                int paramIdx, EDirection direction, double gearing, TextRule rule);
  ~ValueTextKnob() override = default;
  bool Draw(IGraphics* graphics) override;
  const char* Text() const { return mText.Get(); }
  // The parameter value the last draw showed.
  double ShownValue() const { return mShownValue; }

 private:
  TextRule mRule;
  double mSize;
  IColor mTextColour;
  IColor mBackgroundColour;
  double mShownValue = 0.0;
  WDL_String mText;
};

// A knob whose text depends on the value alone.
template <std::string (*Rule)(double)>
class PlainValueTextKnob : public ValueTextKnob {
 public:
  PlainValueTextKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
                     int paramIdx, EDirection direction, double gearing)
      : ValueTextKnob(plug, base, rect, text, background, size, paramIdx, direction, gearing, Rule) {}
};

using OffsetKnob = PlainValueTextKnob<qlm::OffsetKnobText>;
using RangeKnob = PlainValueTextKnob<qlm::RangeKnobText>;
using TruePeakKnob = PlainValueTextKnob<qlm::TruePeakKnobText>;

// "Split Up": also relative to the target when the scale is relative.
class SplitKnob : public ValueTextKnob {
 public:
  // target: the plug-in's target loudness; not owned.
  SplitKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
            int paramIdx, EDirection direction, double gearing, const std::atomic<int>* target);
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
