// The control base: value rules, the dirty protocol, prompts and auxiliary
// parameters; and the knob's drag and wheel handling.

#include "WDL/IPlug/IControl.h"

#include <algorithm>
#include <cstring>

#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"

namespace {

// A NaN differs from everything, itself included.
bool Differs(double a, double b) { return !(a == b); }

// A null modifier means coarse movement; either Control or Shift selects fine movement.
bool IsFine(const IMouseMod* mod) { return mod && (mod->C || mod->S); }

}  // namespace

IGraphics* IControl::GetGUI() const { return mPlug ? mPlug->GetGUI() : nullptr; }

IParam* IControl::GetParam() const { return mPlug ? mPlug->GetParam(mParamIdx) : nullptr; }

// ---- input ----------------------------------------------------------------------

void IControl::OnMouseDown(int, int, IMouseMod* mod) {
  // Only the right button prompts, and PromptUserInput itself still refuses when prompting is
  // disabled (the default) or no parameter is bound.
  if (mod && mod->R) PromptUserInput();
}

void IControl::OnMouseDblClick(int, int, IMouseMod*) {
  // A negative default means no value has come from the plug-in yet (it starts at -1), so a
  // double-click then does nothing.
  if (mDefaultValue < 0.0) return;
  mValue = mDefaultValue;
  SetDirty(true);
}

// ---- values ---------------------------------------------------------------------

void IControl::SetValueFromPlug(double value) {
  // The first value is stored without marking anything; a new control is already dirty because
  // mDirty starts true.
  if (mDefaultValue < 0.0) {
    // The first value from the plug-in (normally at attach) is the default.
    mValue = value;
    mDefaultValue = value;
    return;
  }
  // Differs treats a NaN as different from the stored NaN, so a NaN is stored and marked again on
  // every call.
  if (!Differs(mValue, value)) return;
  mValue = value;
  // Marked without pushing, so the value is not sent back to the plug-in; the redraw-again flag
  // keeps the control dirty through one more SetClean.
  SetDirty(false);
  mRedrawAgain = true;
}

void IControl::SetValueFromUserInput(double value) {
  if (!Differs(mValue, value)) return;
  mValue = value;
  SetDirty(true);
  mRedrawAgain = true;
}

void IControl::Hide(bool hide) {
  mHide = hide;
  mRedrawAgain = true;
  SetDirty(false);
}

void IControl::GrayOut(bool gray) {
  mGrayed = gray;
  mBlend.mWeight = gray ? kGrayedBlendWeight : 1.0f;
  SetDirty(false);
}

bool IControl::IsHit(int x, int y) { return mTargetRECT.Contains(x, y); }

void IControl::SetDirty(bool pushParamToPlug) {
  // A NaN value ends up at the high clamp: it never reaches the plug-in.
  const double value = mValue;
  // For example, with the range 0..1, a value of 1.3 becomes 1.0 and -0.2 becomes 0.0.
  const double clamped = mClampLo > value ? mClampLo : std::min(mClampHi, value);
  mValue = clamped;
  mDirty = true;
  // The control is always marked; the push needs the flag, a plug-in and a bound index, in that
  // order.
  if (!pushParamToPlug || !mPlug || mParamIdx < 0) return;
  mPlug->SetParameterFromGUI(mParamIdx, clamped);
  IParam* param = GetParam();
  if (!param) return;
  UpdateValueDisplay(param);
  UpdateNameDisplay(param);
}

// "<display text> <label>", each part at most 32 characters.
void IControl::UpdateValueDisplay(IParam* param) {
  if (!mValDisplay || !mValDisplayText) return;
  constexpr int kPartChars = 32;
  char display[kPartChars + 1];
  // The 33-byte buffer limits the display text to 32 characters.
  param->GetDisplayForHost(display, sizeof(display), true);
  WDL_String text(display);
  text.Append(" ");
  text.Append(param->GetLabelForHost(), kPartChars);
  // An unchanged text leaves the display unmarked, so repeated pushes of one value cost nothing.
  if (std::strcmp(mValDisplayText->GetDisplayedText(), text.Get()) == 0) return;
  // SetDirty(false) on the display marks it without pushing its own parameter.
  mValDisplay->SetDirty(false);
  mValDisplayText->SetDisplayedText(text.Get());
}

void IControl::UpdateNameDisplay(IParam* param) {
  if (!mNameDisplay || !mNameDisplayText) return;
  if (std::strcmp(mNameDisplayText->GetDisplayedText(), param->GetNameForHost()) == 0) return;
  mNameDisplay->SetDirty(false);
  mNameDisplayText->SetDisplayedText(param->GetNameForHost());
}

void IControl::SetClean() {
  // For example, after SetValueFromPlug (dirty and again both set), the first SetClean leaves
  // dirty true and again false, and the second leaves it clean.
  mDirty = mRedrawAgain.load();
  mRedrawAgain = false;
}

void IControl::SetAuxParamValueFromPlug(int auxIndex, double value) {
  AuxParam* aux = GetAuxParam(auxIndex);
  // An index outside the list or an unchanged value is ignored.
  if (!aux || !Differs(aux->mValue, value)) return;
  aux->mValue = value;
  SetDirty(false);
  mRedrawAgain = true;
}

// ---- prompts ------------------------------------------------------------------------

void IControl::PromptUserInput() {
  if (mParamIdx < 0 || mDisablePrompt) return;
  IGraphics* gui = GetGUI();
  if (!gui) return;
  IParam* param = GetParam();
  // A parameter with display texts gets the whole control rectangle; otherwise, for rectangle
  // L=100, R=140, T=50, B=70, the centre is (120, 60) and the box is 100,52 to 140,68.
  if (param && param->GetNDisplayTexts() > 0) {
    gui->PromptUserInput(this, param, &mRECT);
  } else {
    // A small entry box centred on the control.
    const int cX = static_cast<int>(0.5f * static_cast<float>(mRECT.L + mRECT.R));
    const int cY = static_cast<int>(0.5f * static_cast<float>(mRECT.T + mRECT.B));
    IRECT box(cX - 20, cY - 8, cX + 20, cY + 8);
    gui->PromptUserInput(this, param, &box);
  }
  // Raised after the prompt call returns, so the next SetClean keeps the control dirty one frame
  // longer.
  mRedrawAgain = true;
}

void IControl::PromptUserInput(IRECT* r) {
  if (mParamIdx < 0 || mDisablePrompt) return;
  IGraphics* gui = GetGUI();
  if (!gui) return;
  // A null parameter is passed through to the graphics object unchanged.
  gui->PromptUserInput(this, GetParam(), r);
  mRedrawAgain = true;
}

// ---- auxiliary parameters ---------------------------------------------------------

void IControl::AddAuxParam(int paramIdx) { mAuxParams.emplace_back(paramIdx); }

int IControl::AuxParamIdx(int paramIdx) const {
  // A linear scan: when a parameter was added twice, the first entry's position is returned.
  for (size_t i = 0; i < mAuxParams.size(); ++i)
    if (mAuxParams[i].mParamIdx == paramIdx) return static_cast<int>(i);
  return -1;
}

IControl::AuxParam* IControl::GetAuxParam(int index) {
  if (index < 0 || index >= NAuxParams()) return nullptr;
  return &mAuxParams[static_cast<size_t>(index)];
}

void IControl::SetAllAuxParamsFromGUI() {
  if (!mPlug) return;
  // Every entry is pushed, including ones whose value has not changed.
  for (const AuxParam& aux : mAuxParams) mPlug->SetParameterFromGUI(aux.mParamIdx, aux.mValue);
}

// ---- IKnobControl -----------------------------------------------------------------

void IKnobControl::OnMouseDrag(int, int, int dX, int dY, IMouseMod* mod) {
  // The fine factor multiplies the gearing by ten, so the same travel moves the value a tenth as
  // far.
  const double gearing = IsFine(mod) ? mGearing * kFineFactor : mGearing;
  // Upward movement (negative dY) raises the value.
  const double span = mDirection == kVertical ? static_cast<double>(mTargetRECT.T - mTargetRECT.B)
                                              : static_cast<double>(mTargetRECT.R - mTargetRECT.L);
  // A zero-size target rectangle or zero gearing would divide by zero, so the drag is ignored.
  if (span == 0.0 || gearing == 0.0) return;
  const int delta = mDirection == kVertical ? dY : dX;
  // Vertical span is T - B (negative): with height 100 and gearing 4, dY = -10 gives -10 / -100 /
  // 4 = +0.025.
  mValue = mValue + static_cast<double>(delta) / span / gearing;
  SetDirty(true);
}

void IKnobControl::OnMouseWheel(int, int, IMouseMod* mod, int d) {
  // Each wheel step adds 0.01, or 0.001 when fine; SetDirty clamps the result.
  mValue = mValue + static_cast<double>(d) * (IsFine(mod) ? kWheelStep / kFineFactor : kWheelStep);
  SetDirty(true);
}
