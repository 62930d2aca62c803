/*
 * Provides the helpers the meter's controls share for reading and setting parameters and the
 * interface scale, the text and colour rules of a reading, and TextReadout's behaviour. Readings
 * enter through ShowReading, which with max hold folds each one into the held maximum. Draw turns
 * the shown value into text through CurrentFormat and ReadoutText, and into a colour through
 * CurrentColour. IsDirty compares those with what the last whole draw recorded, so a reading that
 * rounds to the same text leaves nothing to repaint. A click resets the maximum and restarts the
 * ripple, which Draw advances once per draw.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"

#include <cmath>
#include <cstdio>

#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace qlm {

double ParamValue(const IPlugBase* plug, int paramIdx, double fallback) {
  const IParam* param = plug ? plug->GetParam(paramIdx) : nullptr;
  // The fallback applies when either the plug-in or the parameter is missing.
  return param ? param->Value() : fallback;
}

bool ParamIsOn(const IPlugBase* plug, int paramIdx) {
  const IParam* param = plug ? plug->GetParam(paramIdx) : nullptr;
  return param && param->Bool();
}

double InterfaceScale(const IPlugBase* plug) {
  const IPlugGUIResize* resize = plug ? plug->GetGUIResize() : nullptr;
  const double scale = resize ? resize->GetGUIScaleRatio() : 1.0;
  // Non-finite or non-positive ratios also give 1, so a mouse handler's division by the scale
  // never yields infinity or NaN.
  return (std::isfinite(scale) && scale > 0.0) ? scale : 1.0;
}

void SetParameterFromControl(IControl* control, double value) {
  IPlugBase* plug = control->GetPlug();
  IParam* param = control->GetParam();
  // Nothing is set without a plug-in and a bound parameter.
  if (!plug || !param) return;
  param->Set(value);
  // The interface receives the normalized value read back after Set, so it sees the value as Set
  // stored it.
  if (IGraphics* graphics = plug->GetGUI()) graphics->SetParameterFromGUI(control->ParamIdx(), param->GetNormalized());
}

void ToggleFromClick(IControl* control) {
  const double toggled = control->GetValue() > 0.5 ? 0.0 : 1.0;
  SetParameterFromControl(control, toggled);
  control->SetDirty(true);
}

std::string ReadoutText(double value, const ReadoutFormat& format) {
  // Covers −70 and below, including the −100 that marks no reading.
  if (value <= -70.0) return "-";
  const bool shifted = format.relative && format.isLoudness && !format.luOnly;
  // Relative, target −23: a reading of −20.04 becomes 2.96 and prints "3.0 LU". Not relative, it
  // prints "-20.0 LUFS". A difference reading (luOnly) is never shifted.
  const double number = shifted ? value - format.target : value;
  char digits[21];
  std::snprintf(digits, sizeof(digits), "%0.1f", number);
  std::string text = digits;
  if (!format.isLoudness) return text + " dB";
  const bool relativeUnit = format.relative || format.luOnly;
  if (format.lkNaming) return text + (relativeUnit ? " LK" : " LKFS");
  return text + (relativeUnit ? " LU" : " LUFS");
}

bool TruePeakOverThreshold(double value, double thresholdParameter) {
  // A parameter of −0.96 gives threshold −0.9. A value of −0.95 is within 0.1 and turns red; −1.2
  // does not.
  const double threshold = std::trunc(thresholdParameter * 10.0) / 10.0;
  return value > threshold || std::fabs(threshold - value) < 0.1;
}

}  // namespace qlm

TextReadout::TextReadout(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double size,
                         bool isLoudness, const std::atomic<bool>* lkNaming, const std::atomic<int>* target,
                         bool maxHold, bool luOnly)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mTarget(target),
      mLUOnly(luOnly),
      mLKNaming(lkNaming),
      mIsLoudness(isLoudness),
      mSize(size),
      mMaxHold(maxHold),
      mColour(colour) {
  SetMouseDblAsSingleClick(true);
}

void TextReadout::OnMouseDown(int x, int y, IMouseMod*) {
  // The ripple restarts even without max hold, but only a max-hold readout draws it.
  mHeldMaximum.store(kNoValue, std::memory_order_relaxed);
  const double scale = qlm::InterfaceScale(mPlug);
  mRipple.Restart(static_cast<int>(x / scale), static_cast<int>(y / scale));
  SetDirty(true);
}

void TextReadout::OnMouseUp(int, int, IMouseMod*) { SetDirty(true); }

void TextReadout::ShowReading(double reading) {
  if (mMaxHold) {
    double held = mHeldMaximum.load(std::memory_order_relaxed);
    double raised = std::max(reading, held);
    // A failed swap means the maximum changed meanwhile (a click reset it):
    // take the new maximum and compare again.
    while (!mHeldMaximum.compare_exchange_weak(held, raised, std::memory_order_relaxed)) {
      raised = std::max(reading, held);
    }
    reading = raised;
  }
  // Without max hold the reading is stored as given.
  mShownValue.store(reading, std::memory_order_relaxed);
  SetDirty(true);
}

void TextReadout::ResetHeldMaximum() {
  mHeldMaximum.store(kNoValue, std::memory_order_relaxed);
  SetDirty(true);
}

qlm::ReadoutFormat TextReadout::CurrentFormat() const {
  qlm::ReadoutFormat format;
  format.isLoudness = mIsLoudness;
  format.luOnly = mLUOnly;
  format.lkNaming = mLKNaming && mLKNaming->load(std::memory_order_relaxed);
  format.relative = qlm::ParamIsOn(mPlug, qlm::kRelativeScale);
  // With no target pointer, relative readings are shifted by 0.
  format.target = mTarget ? mTarget->load(std::memory_order_relaxed) : 0;
  return format;
}

IColor TextReadout::CurrentColour() const {
  if (mIsLoudness) return mColour;
  // When the parameter is missing, 0.0 stands as the threshold.
  const double threshold = qlm::ParamValue(mPlug, qlm::kTruePeakThreshold, 0.0);
  return qlm::TruePeakOverThreshold(ShownValue(), threshold) ? COLOR_RED : mColour;
}

void TextReadout::DrawRipple(cairo_t* cr) {
  if (!mMaxHold || !mRipple.Running()) return;
  // Advanced once per draw, so its pace follows the draw rate. The first draw after a click gives
  // radius 10 and alpha 72; at radius 230 alpha reaches 0 and the ripple stops.
  mRipple.Advance();
  cairo_new_sub_path(cr);
  cairo_arc(cr, mRipple.centreX, mRipple.centreY, mRipple.radius, 0.0, 2.0 * M_PI);
  const double grey = 240.0 / 256.0;
  cairo_set_source_rgba(cr, grey, grey, grey, mRipple.alpha / 256.0);
  cairo_fill(cr);
}

bool TextReadout::IsDirty() {
  if (mMaxHold && mRipple.Running()) return true;
  // If the last draw covered only part of the readout, the control stays dirty until a draw covers
  // all of it.
  return !mShownWhole || !(CurrentColour() == mShownColour) ||
         qlm::ReadoutText(ShownValue(), CurrentFormat()) != mShownText;
}

bool TextReadout::Draw(IGraphics*) {
  const std::string text = qlm::ReadoutText(ShownValue(), CurrentFormat());
  mText.Set(text.c_str());
  const IColor colour = CurrentColour();
  // A pass that repaints only part of the readout leaves the rest as it was.
  const IRECT* rect = qcairo_get_draw_rect();
  mShownWhole = rect && qcairo_get_base() && qcairo_get_base()->update_clip_covers(*rect);
  mShownText = text;
  mShownColour = colour;
  auto body = [&](cairo_t* cr, const IRECT& r) {
    DrawRipple(cr);
    qcairo_show_text(cr, mText.Get(), mSize, colour, r, _qcairo_text_w_center, _qcairo_text_h_center);
  };
  if (mMaxHold && mRipple.Running()) {  // the ripple moves at every draw
    // While the ripple runs, each draw paints afresh instead of the kept picture.
    qcairo_draw_in_rect(body);
    return true;
  }
  mDrawKey.clear();
  mDrawKey.add_text(mText.Get());
  mDrawKey.add(mSize);
  mDrawKey.add(colour);
  mDrawKey.add(qcairo_font_identity());
  qcairo_draw_in_rect_kept(mPicture, mDrawKey, body);
  return true;
}
