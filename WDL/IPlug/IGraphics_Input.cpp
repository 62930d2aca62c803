// Input dispatch: which control receives each mouse, wheel and key event.
// Hit testing runs from the top layer down and skips hidden and greyed
// controls; a button-down captures the control until the button-up; a
// parameter control's press and release tell the host where a gesture
// begins and ends.

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugBase.h"

int IGraphics::HitTest(int x, int y, bool mouseOver) const {
  for (int i = mControls.GetSize() - 1; i >= 0; --i) {
    IControl* control = mControls.Get(i);
    if (control->IsHidden()) continue;
    if (control->IsGrayed() && !(mouseOver && control->GetMOWhenGrayed())) continue;
    if (control->IsHit(x, y)) return i;
  }
  return -1;
}

void IGraphics::BeginGesture(const IControl* control) {
  if (mPlug && control->ParamIdx() >= 0) mPlug->BeginInformHostOfParamChange(control->ParamIdx());
}

void IGraphics::EndGesture(const IControl* control) {
  if (mPlug && control->ParamIdx() >= 0) mPlug->EndInformHostOfParamChange(control->ParamIdx());
}

void IGraphics::OnMouseDown(int x, int y, IMouseMod* mod) {
  ReleaseMouseCapture();
  const int hit = HitTest(x, y, false);
  if (hit < 0) return;
  IControl* control = mControls.Get(hit);
  mMouseCapture = hit;
  mMouseX = x;
  mMouseY = y;
  BeginGesture(control);
  control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, IMouseMod* mod) {
  const int receiver = mMouseCapture >= 0 ? mMouseCapture : HitTest(x, y, false);
  ReleaseMouseCapture();
  IControl* control = mControls.Get(receiver);
  if (!control) return;
  control->OnMouseUp(x, y, mod);
  EndGesture(control);
}

void IGraphics::OnMouseDrag(int x, int y, IMouseMod* mod) {
  IControl* control = mControls.Get(mMouseCapture);
  if (!control || (x == mMouseX && y == mMouseY)) return;
  const int dX = x - mMouseX;
  const int dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  control->OnMouseDrag(x, y, dX, dY, mod);
}

bool IGraphics::OnMouseDblClick(int x, int y, IMouseMod* mod) {
  ReleaseMouseCapture();
  const int hit = HitTest(x, y, false);
  if (hit < 0) return false;
  IControl* control = mControls.Get(hit);
  if (!control->MouseDblAsSingleClick()) {
    control->OnMouseDblClick(x, y, mod);
    return false;
  }
  // A second press; the host heard the gesture begin with the first one.
  mMouseCapture = hit;
  mMouseX = x;
  mMouseY = y;
  control->OnMouseDown(x, y, mod);
  return true;
}

void IGraphics::OnMouseWheel(int x, int y, IMouseMod* mod, int d) {
  const int receiver = mMouseCapture >= 0 ? mMouseCapture : HitTest(x, y, false);
  if (IControl* control = mControls.Get(receiver)) control->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::OnMouseOver(int x, int y, IMouseMod* mod) {
  if (!mHandleMouseOver) return false;
  const int receiver = mMouseCapture >= 0 ? mMouseCapture : HitTest(x, y, true);
  IControl* control = mControls.Get(receiver);
  if (!control) return mHandleMouseOver;
  mMouseX = x;
  mMouseY = y;
  control->OnMouseOver(x, y, mod);
  if (mMouseOver >= 0 && mMouseOver != receiver) {
    if (IControl* previous = mControls.Get(mMouseOver)) previous->OnMouseOut();
  }
  mMouseOver = receiver;
  return mHandleMouseOver;
}

void IGraphics::OnMouseOut() {
  for (int i = 0; i < mControls.GetSize(); ++i) mControls.Get(i)->OnMouseOut();
  mMouseOver = -1;
}

bool IGraphics::OnKeyDown(int x, int y, int key) {
  // The background (index 0) never takes keys itself; they go to the key
  // catcher as if nothing had been hit.
  int receiver = -1;
  if (mMouseCapture >= 1)
    receiver = mMouseCapture;
  else if (mMouseCapture < 0)
    receiver = HitTest(x, y, false);
  if (IControl* control = receiver >= 1 ? mControls.Get(receiver) : nullptr) return control->OnKeyDown(x, y, key);
  return mKeyCatcher ? mKeyCatcher->OnKeyDown(x, y, key) : false;
}

void IGraphics::ReleaseMouseCapture() {
  mMouseCapture = -1;
  mMouseX = -1;
  mMouseY = -1;
}

int IGraphics::GetMouseControlIdx(int x, int y, bool mouseOver) {
  if (mMouseCapture >= 0) return mMouseCapture;
  return HitTest(x, y, mouseOver);
}

int IGraphics::GetParamIdxForPTAutomation(int x, int y) {
  const int idx = GetMouseControlIdx(x, y, false);
  const IControl* control = idx > 0 ? mControls.Get(idx) : nullptr;
  mLastClickedParam = control ? control->ParamIdx() : -1;
  return mLastClickedParam;
}

int IGraphics::GetLastClickedParamForPTAutomation() {
  const int last = mLastClickedParam;
  mLastClickedParam = -1;
  return last;
}
