/*
 * Makes the value knobs' text from parameter values and draws the knobs. The qlm functions turn a
 * value into a string: a truncated whole number of dB, "None" for a zero offset, one decimal for
 * the true-peak threshold, or a window-size index mapped to a number and a unit. ValueTextKnob
 * reads its parameter at every draw and passes it to its rule. SplitKnob's rule also reads the
 * target and the relative-scale parameter at that moment, so its text follows both. WindowSizeKnob
 * shows the index stored by SetShownIndex rather than the parameter value.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Knobs.h"

#include <cstdio>
#include <utility>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "WDL/IPlug/IPlugBase.h"

namespace qlm {

namespace {

// "%i" of a number (at most 20 characters) followed by its unit.
std::string NumberWithUnit(int number, const char* unit) {
  // 21 bytes hold the longest int, "-2147483648" (11 characters), with room to spare.
  char digits[21];
  std::snprintf(digits, sizeof(digits), "%i", number);
  return std::string(digits) + unit;
}

// Truncated toward zero, kept inside int for any stored value.
int TruncatedInt(double value) {
  // NaN fails both comparisons and gives 0. Minus infinity, or anything at or below -2^31, gives
  // INT_MIN, which is spelt as -2147483647 - 1 because 2147483648 does not fit an int.
  if (!(value > -2147483648.0)) return value != value ? 0 : -2147483647 - 1;
  // Plus infinity, or anything at or above 2^31 - 1, gives INT_MAX.
  if (!(value < 2147483647.0)) return 2147483647;
  return static_cast<int>(value);
}

}  // namespace

std::string SplitKnobText(double value, bool relative, int target) {
  int level = TruncatedInt(value);
  // A relative scale shows the distance from the target: value -18.6 truncates to -18, and with
  // target -23 the text is "5dB".
  if (relative) level -= target;
  return NumberWithUnit(level, "dB");
}

std::string OffsetKnobText(double value) {
  const int offset = TruncatedInt(value);
  // Truncation toward zero also gives "None" for any value strictly between -1 and 1, such as
  // -0.9.
  return offset == 0 ? "None" : NumberWithUnit(offset, "dB");
}

std::string RangeKnobText(double value) { return NumberWithUnit(TruncatedInt(value), "dB"); }

std::string TruePeakKnobText(double value) {
  char digits[21];
  std::snprintf(digits, sizeof(digits), "%.1f", value);
  return std::string(digits) + "dB";
}

bool WindowSizeLabelFor(int index, WindowSizeLabel& label) {
  if (index == 0) {
    label = {5, " sec"};
  } else if (index >= 1 && index <= 3) {
    // Indices 1 to 3 give 10, 20 and 30 sec.
    label = {10 * index, " sec"};
  } else if (index >= 4 && index <= 12) {
    // Indices 4 to 12 give 1 to 9 min.
    label = {index - 3, " min"};
  } else if (index >= 13 && index <= 22) {
    // Indices 13 to 22 step by five minutes: 13 gives 10 min and 22 gives 55 min.
    label = {5 * index - 55, " min"};
  } else if (index >= 23 && index <= 41) {
    // Indices 23 to 41 give 1 to 19 hrs.
    label = {index - 22, " hrs"};
  } else if (index >= 42 && index <= 44) {
    // Indices 42 to 44 give 20, 22 and 24 hrs.
    label = {2 * index - 64, " hrs"};
  } else {
    // The label is left untouched, so the caller keeps whatever it held before.
    return false;
  }
  return true;
}

}  // namespace qlm

namespace {

void FillRoundedBox(cairo_t* cr, const IRECT& r, double radius, IColor colour) {
  qcairo_gui::qcairo_set_source_rgba(cr, colour);
  qcairo_gui::qcairo_rounded_rectangle(cr, r.L, r.T, r.W(), r.H(), radius);
  cairo_fill(cr);
}

}  // namespace

ValueTextKnob::ValueTextKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background,
                             double size, int paramIdx, EDirection direction, double gearing, TextRule rule)
    : IKnobControl(plug, rect, paramIdx, direction, gearing),
      qcairo_gui(base, this),
      qcairo_text(base),
      mRule(std::move(rule)),
      mSize(size),
      mTextColour(text),
      mBackgroundColour(background) {}

bool ValueTextKnob::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    FillRoundedBox(cr, r, 5.0, mBackgroundColour);
    // The value is stored so that ShownValue reports exactly what this draw turned into text.
    mShownValue = qlm::ParamValue(mPlug, mParamIdx, 0.0);
    mText.Set(mRule(mShownValue).c_str());
    qcairo_show_text(cr, mText.Get(), mSize, mTextColour, r, _qcairo_text_w_center, _qcairo_text_h_center);
  });
  return true;
}

SplitKnob::SplitKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor text, IColor background, double size,
                     int paramIdx, EDirection direction, double gearing, const std::atomic<int>* target)
    : ValueTextKnob(plug, base, rect, text, background, size, paramIdx, direction, gearing,
                    [plug, target](double value) {
                      // A null target counts as a target of 0.
                      const int targetLevel = target ? target->load(std::memory_order_relaxed) : 0;
                      return qlm::SplitKnobText(value, qlm::ParamIsOn(plug, qlm::kRelativeScale), targetLevel);
                    }) {}

WindowSizeKnob::WindowSizeKnob(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor background,
                               EDirection direction, double gearing, double radius)
    : IKnobControl(plug, rect, paramIdx, direction, gearing),
      qcairo_gui(base, this),
      qcairo_text(base),
      mBackgroundColour(background),
      mRadius(radius) {}

// SetDirty(true) marks the control for redraw and passes its value on to the plug-in again.
void WindowSizeKnob::OnMouseDown(int, int, IMouseMod*) { SetDirty(true); }

void WindowSizeKnob::OnMouseUp(int, int, IMouseMod*) { SetDirty(true); }

bool WindowSizeKnob::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    FillRoundedBox(cr, r, mRadius, mBackgroundColour);
    // The result is ignored: an index outside 0 to 44 leaves the last label shown, which is 10 sec
    // before any valid index.
    qlm::WindowSizeLabelFor(ShownIndex(), mShown);
    char digits[21];
    std::snprintf(digits, sizeof(digits), "%i", mShown.number);
    mText.Set(digits);
    mText.Append(mShown.unit);
    qcairo_show_text(cr, mText.Get(), 24.0, IColor(255, 255, 255, 255), r, _qcairo_text_w_center,
                     _qcairo_text_h_center);
  });
  return true;
}
