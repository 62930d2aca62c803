// The interface surface: back buffer, control list, dirty scan, drawing,
// value routing and prompts. Input dispatch is in IGraphics_Input.cpp, the
// bitmap and font drawing in IGraphics_Bitmaps.cpp.

#include "WDL/IPlug/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IControlGroup.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "WDL/IPlug/IPopupMenu.h"

namespace {

// The interface-resize object keeps its two side strips and itself last.
constexpr int kGUIResizeControls = 3;

// Edges of a rectangle scaled into pixels may come from any stored layout;
// saturate instead of overflowing.
int SaturatingTrunc(double value) {
  // A NaN is the only value not equal to itself, so NaN input comes out as 0 rather than reaching
  // an undefined cast.
  if (!(value == value)) return 0;
  // Anything at or beyond the int range clamps to that end: 3e9 gives INT_MAX and -3e9 gives
  // INT_MIN.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Keeps a bitmap side between 1 and LICE_MAX_BITMAP_SIDE, so a width of 0 or below asks for a
// 1-pixel side.
int ClampBitmapSide(int side) { return std::max(1, std::min(side, LICE_MAX_BITMAP_SIDE)); }

// Accumulates dirty rectangles: the first one taken whole, later ones joined
// unless they are all zero.
void AccumulateDirty(IRECT* acc, const IRECT& r) {
  // While the accumulator is still empty, the first rectangle replaces it even if that one is
  // empty too.
  if (acc->Empty())
    *acc = r;
  else if (!r.Empty())
    *acc = acc->Union(r);
}

// An update rectangle meets a control when neither is all zero and they
// overlap, an update edge touching the control's left or top edge included.
bool UpdateMeetsControl(const IRECT& update, const IRECT& control) {
  if (update.Empty() || control.Empty()) return false;
  // The update's right and bottom edges compare inclusively: an update with R=10 meets a control
  // with L=10, but an update with L=10 misses a control with R=10.
  return update.R >= control.L && update.L < control.R && update.B >= control.T && update.T < control.B;
}

// A design-unit rectangle in pixels at scale s: right and bottom round up so
// a partly covered pixel is included.
IRECT DesignToPixels(const IRECT& r, double s) {
  // With s=1.5, L=10.4 gives 15.6, truncated to 15, and R=20.2 gives 30.3+0.9999999, truncated to
  // 31. An exact product such as 20*1.5=30 stays 30, because the added amount is just under 1.
  return IRECT(SaturatingTrunc(r.L * s), SaturatingTrunc(r.T * s), SaturatingTrunc(r.R * s + 0.9999999),
               SaturatingTrunc(r.B * s + 0.9999999));
}

// Replaces rectangles that overlap or touch by their union until none do,
// in place.
void MergeTouching(std::vector<IRECT>& rects) {
  // The comparisons use <=, so rectangles that only share an edge (a.R=10, b.L=10) count as
  // touching and are merged.
  auto touch = [](const IRECT& a, const IRECT& b) { return a.L <= b.R && b.L <= a.R && a.T <= b.B && b.T <= a.B; };
  for (size_t i = 0; i < rects.size();) {
    bool merged = false;
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if (!touch(rects[i], rects[j])) continue;
      rects[i] = rects[i].Union(rects[j]);
      // Rectangle j has been absorbed into i, so it is removed. The inner loop then stops, because
      // the indices after j have shifted.
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
      merged = true;
      break;
    }
    if (merged)
      i = 0;  // the grown rectangle may now touch one already passed
    else
      ++i;
  }
}

}  // namespace

// Each control's layer index is set to its position in the list. This runs after every list
// change, so the index pointer that AttachControl hands out stays current.
void UpdateLayerPosition(WDL_PtrList<IControl>* controls) {
  for (int i = 0; i < controls->GetSize(); ++i) controls->Get(i)->SetLayerIndex(i);
}

// WDL_PtrList::Find gives -1 when the control is not in the list.
int FindPointerPosition(const IControl* control, const WDL_PtrList<IControl>& controls) {
  return controls.Find(control);
}

// A frame rate of zero or below falls back to kDefaultFPS.
IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : mPlug(plug), mWidth(width), mHeight(height), mFPS(fps > 0 ? fps : kDefaultFPS) {}

IGraphics::~IGraphics() {
  // The key catcher is released before the controls and groups are deleted. The two Empty calls
  // then differ: controls are deleted by hand below, while groups are deleted by the list itself.
  mKeyCatcher.reset();
  DeleteControls();
  mControlGroups.Empty(true);
}

// A control may stand in the list twice while a view reorders its layers;
// each one is deleted once, from the last to the first.
void IGraphics::DeleteControls() {
  // The set records each pointer already deleted, so a control listed twice is freed only once.
  std::unordered_set<IControl*> deleted;
  for (int i = mControls.GetSize() - 1; i >= 0; --i) {
    IControl* control = mControls.Get(i);
    if (control && deleted.insert(control).second) delete control;
  }
  // The false argument clears the slots without deleting anything a second time.
  mControls.Empty(false);
}

bool IGraphics::MeasureIText(IText* text, const char* str, IRECT* r) { return DrawIText(text, str, r, true); }

// ---- surface ------------------------------------------------------------------

void IGraphics::PrepDraw() {
  // The new buffer is built aside. If its resize fails, an existing buffer stays, but a first call
  // keeps the new one anyway, so mDrawBitmap is set after any PrepDraw.
  auto backBuffer = std::make_unique<LICE_SysBitmap>();
  const bool made = backBuffer->resize(ClampBitmapSide(mWidth), ClampBitmapSide(mHeight));
  if (made || !mDrawBitmap) mDrawBitmap = std::move(backBuffer);  // a failure keeps an existing buffer
  if (!mTmpBitmap) mTmpBitmap = std::make_unique<LICE_MemBitmap>(0, 0, 4);
  // The size the rest of the system sees is the size the buffer really has.
  mWidth = mDrawBitmap->getWidth();
  mHeight = mDrawBitmap->getHeight();
}

void IGraphics::Resize(int w, int h) {
  const int width = ClampBitmapSide(w);
  const int height = ClampBitmapSide(h);
  auto backBuffer = std::make_unique<LICE_SysBitmap>();
  // Nothing changes on failure: the old buffer, the stored size and the plug-in's idea of the size
  // all stay.
  if (!backBuffer->resize(width, height)) return;  // out of memory: keep what we have
  mDrawBitmap = std::move(backBuffer);
  // The scratch bitmap is recreated on every successful resize.
  mTmpBitmap = std::make_unique<LICE_MemBitmap>(0, 0, 4);
  mWidth = width;
  mHeight = height;
  // The plug-in is told the clamped size, which may differ from the w and h that were asked for.
  if (mPlug) mPlug->ResizeGraphics(mWidth, mHeight);
}

// Gives null until PrepDraw or Resize has created a buffer.
LICE_pixel* IGraphics::GetBits() { return mDrawBitmap ? mDrawBitmap->getBits() : nullptr; }

// ---- control list -------------------------------------------------------------

bool IGraphics::HasGUIResize() const { return mPlug && mPlug->GetGUIResize(); }

// With interface resizing, the last three controls are left out. For example, 10 controls give 7,
// so indices 1 to 6 can be reordered.
int IGraphics::ReorderableCount() const {
  const int n = mControls.GetSize();
  return HasGUIResize() ? n - kGUIResizeControls : n;
}

WDL_Mutex* IGraphics::ControlListLock() const { return mPlug ? &mPlug->GetMutex() : nullptr; }

IParam* IGraphics::GetParam(int paramIdx) const { return mPlug ? mPlug->GetParam(paramIdx) : nullptr; }

int* IGraphics::AttachControl(IControl* control) {
  WDL_MutexLock lock(ControlListLock());
  mControls.Add(control);
  UpdateLayerPosition(&mControls);
  // The pointer aims at the control's own layer index, which UpdateLayerPosition rewrites whenever
  // the list shifts.
  return control->GetLayerIndexPtr();
}

// reset deletes any previous key catcher and takes ownership of the new one.
void IGraphics::AttachKeyCatcher(IControl* control) { mKeyCatcher.reset(control); }

IControlGroup* IGraphics::CreateControlGroup(IRECT r) {
  // The surface owns the groups; the destructor deletes them.
  return mControlGroups.Add(new IControlGroup(mPlug, static_cast<DRECT>(r)));
}

void IGraphics::MoveControlLayers(int fromIdx, int toIdx) {
  WDL_MutexLock lock(ControlListLock());
  const int n = ReorderableCount();
  // Index 0, the background, and the resize tail are refused, and any index out of range is
  // ignored. Moving 2 to 5 deletes first, so the control ends at 5 and the former 3 to 5 each move
  // down one.
  if (fromIdx < 1 || fromIdx >= n || toIdx < 1 || toIdx >= n) return;
  IControl* moved = mControls.Get(fromIdx);
  mControls.Delete(fromIdx);
  mControls.Insert(toIdx, moved);
  UpdateLayerPosition(&mControls);
}

void IGraphics::SwapControlLayers(int idxA, int idxB) {
  WDL_MutexLock lock(ControlListLock());
  const int n = ReorderableCount();
  // The same bounds as MoveControlLayers: index 0 and the resize tail never take part.
  if (idxA < 1 || idxA >= n || idxB < 1 || idxB >= n) return;
  IControl* a = mControls.Get(idxA);
  mControls.Set(idxA, mControls.Get(idxB));
  mControls.Set(idxB, a);
  UpdateLayerPosition(&mControls);
}

void IGraphics::ReplaceControl(int idx, IControl* control) {
  WDL_MutexLock lock(ControlListLock());
  // A null control, the background slot and the resize tail are refused. The control that was
  // displaced is overwritten here, not deleted.
  if (!control || idx <= 0 || idx >= ReorderableCount()) return;
  mControls.Set(idx, control);
  UpdateLayerPosition(&mControls);
}

int IGraphics::RemoveControl(int idx) {
  WDL_MutexLock lock(ControlListLock());
  // Unlike the reorder calls, this accepts any index, 0 and the resize tail included. The removed
  // control is not deleted, and the count returned is unchanged when the index is out of range.
  if (idx >= 0 && idx < mControls.GetSize()) {
    mControls.Delete(idx);
    UpdateLayerPosition(&mControls);
  }
  return mControls.GetSize();
}

// ---- per-parameter operations ---------------------------------------------------

void IGraphics::HideControl(int paramIdx, bool hide) {
  // Every control bound to the parameter is changed, so several views of one parameter stay in
  // step.
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (control->ParamIdx() == paramIdx) control->Hide(hide);
  }
}

void IGraphics::GrayOutControl(int paramIdx, bool gray) {
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (control->ParamIdx() == paramIdx) control->GrayOut(gray);
  }
}

void IGraphics::ClampControl(int paramIdx, double lo, double hi, bool normalized) {
  const IParam* param = GetParam(paramIdx);
  if (!param) return;
  // Plain values are turned into the normalized range through the parameter before each control
  // clamps to them.
  if (!normalized) {
    lo = param->GetNormalized(lo);
    hi = param->GetNormalized(hi);
  }
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (control->ParamIdx() == paramIdx) control->Clamp(lo, hi);
  }
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized) {
  WDL_MutexLock lock(ControlListLock());
  const IParam* param = GetParam(paramIdx);
  // Non-finite values are dropped before conversion, so no control receives a NaN or an infinity.
  if (!param || !std::isfinite(value)) return;
  if (!normalized) value = param->GetNormalized(value);
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (control->ParamIdx() == paramIdx) control->SetValueFromPlug(value);
    // A control can take the value twice over: once as its main parameter and again at the aux
    // slot where it also holds this parameter.
    const int auxIdx = control->AuxParamIdx(paramIdx);
    if (auxIdx >= 0) control->SetAuxParamValueFromPlug(auxIdx, value);
  }
}

void IGraphics::SetControlFromPlug(int controlIdx, double normalizedValue) {
  // WDL_PtrList::Get gives null for an out-of-range index, so a bad index does nothing.
  if (IControl* control = mControls.Get(controlIdx)) control->SetValueFromPlug(normalizedValue);
}

void IGraphics::SetParameterFromGUI(int paramIdx, double normalizedValue) {
  WDL_MutexLock lock(ControlListLock());
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (control->ParamIdx() == paramIdx) control->SetValueFromUserInput(normalizedValue);
  }
}

void IGraphics::SetAllControlsDirty() {
  // Marks every control dirty, so the next IsDirty scan covers the whole list.
  for (int i = 0; i < mControls.GetSize(); ++i) mControls.Get(i)->SetDirty(false);
}

void IGraphics::AssignParamNameToolTips() {
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    // Only controls whose index gives a parameter get a tooltip: the parameter's host name.
    if (const IParam* param = GetParam(control->ParamIdx())) control->SetTooltip(param->GetNameForHost());
  }
}

void IGraphics::OnGUIIdle() {
  for (int i = 0; i < mControls.GetSize(); ++i) mControls.Get(i)->OnGUIIdle();
}

// ---- redraw ---------------------------------------------------------------------

bool IGraphics::IsDirty(IRECT* r) {
  IPlugGUIResize* guiResize = mPlug ? mPlug->GetGUIResize() : nullptr;
  // Without interface resizing the scale is 1, and rectangles are used as stored.
  const double s = guiResize ? guiResize->GetGUIScaleRatio() : 1.0;
  // With interface scaling the union is built in design units and scaled
  // once; otherwise the caller's rectangle is the accumulator.
  IRECT designUnion;
  IRECT* acc = guiResize ? &designUnion : r;
  bool dirty = false;
  // Room for every control, taken only when the list has grown: the scan
  // itself allocates nothing.
  mDirtyRects.clear();
  if (mDirtyRects.capacity() < static_cast<size_t>(mControls.GetSize()))
    mDirtyRects.reserve(static_cast<size_t>(mControls.GetSize()));
  // The per-control list counts as valid only after a scan that found something dirty.
  mDirtyRectsValid = false;
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (!control->IsDirty()) continue;
    // With resizing, the draw rectangle in design units is taken; without it, the control
    // rectangle already is in pixels.
    const IRECT& rect = guiResize ? *control->GetDrawRECT() : *control->GetRECT();
    AccumulateDirty(acc, rect);
    // An empty rectangle adds nothing to the list but still marks the scan as dirty.
    if (!rect.Empty()) mDirtyRects.push_back(guiResize ? DesignToPixels(rect, s) : rect);
    dirty = true;
  }
  // The design-unit union is scaled once: at s=2, a union from (5,5) to (10,10) becomes (10,10) to
  // (20,20).
  if (dirty && guiResize) *r = DesignToPixels(designUnion, s);
  if (dirty) {
    // Recorded so that DrawStrict can tell whether it is being asked to draw exactly the area this
    // scan returned.
    mDirtyUnion = *r;
    mDirtyRectsValid = true;
  }
  return dirty;
}

bool IGraphics::Draw(IRECT* r) {
  IPlugGUIResize* guiResize = mPlug ? mPlug->GetGUIResize() : nullptr;
  // While a fast resize is in progress, only the resize object's background is painted over the
  // whole surface; no control draws.
  if (guiResize && guiResize->CurrentlyFastResizing()) {
    IRECT full(0, 0, mWidth, mHeight);
    guiResize->DrawBackgroundAtFastResizing(this, &full);
    return DrawScreen(&full);
  }
  // The non-strict path reads control 0 without a check, so an empty list returns here first.
  if (mControls.GetSize() == 0) return true;
  return mStrict ? DrawStrict(r) : DrawNonStrict(r);
}

bool IGraphics::DrawStrict(IRECT* r) {
  // The split list is used only when r is the union from the last scan. The flag is cleared so the
  // next call cannot reuse a stale list.
  const bool byDirtyRects = mDirtyRectsValid && *r == mDirtyUnion;
  mDirtyRectsValid = false;
  if (byDirtyRects) MergeTouching(mDirtyRects);
  // Several disjoint passes each draw only the controls meeting that pass, so the space between
  // dirty areas is not redrawn. When everything merges into one rectangle, r is drawn once
  // instead.
  if (byDirtyRects && mDirtyRects.size() > 1) {
    for (const IRECT& pass : mDirtyRects) DrawControlsMeeting(pass);
  } else {
    DrawControlsMeeting(*r);
  }
  // After the passes, the whole area is recorded, and DrawnBeneathInPass tests against it.
  mDrawRECT = *r;
  // Every control is cleaned, even those outside r, so their dirty state does not carry into the
  // next frame.
  for (int i = 0; i < mControls.GetSize(); ++i) mControls.Get(i)->SetClean();
  return DrawScreen(r);
}

bool IGraphics::DrawnBeneathInPass(IControl* control) const {
  // A control not in the list counts as drawn over.
  const int index = control ? mControls.Find(control) : -1;
  if (index < 0) return true;
  const IRECT& own = *control->GetRECT();
  // Starts at 1, so the background never counts. The test widens the lower control by one pixel: a
  // control below with R=10 counts for a control with L=10.
  for (int i = 1; i < index; ++i) {
    IControl* below = mControls.Get(i);
    if (below->IsHidden() || !UpdateMeetsControl(mDrawRECT, *below->GetRECT())) continue;
    const IRECT& r = *below->GetRECT();
    if (r.L - 1 < own.R && own.L < r.R + 1 && r.T - 1 < own.B && own.T < r.B + 1) return true;
  }
  return false;
}

void IGraphics::DrawControlsMeeting(const IRECT& r) {
  // Set before the loop, so each control's Draw sees the current pass.
  mDrawRECT = r;
  for (int i = 0; i < mControls.GetSize(); ++i) {
    IControl* control = mControls.Get(i);
    if (!control->IsHidden() && UpdateMeetsControl(r, *control->GetRECT())) control->Draw(this);
  }
}

bool IGraphics::DrawNonStrict(IRECT* r) {
  IControl* background = mControls.Get(0);
  // When the background is dirty, the whole list is redrawn. The background draws even when
  // hidden, and every control is cleaned.
  if (background->IsDirty()) {
    mDrawRECT = *background->GetRECT();
    for (int i = 0; i < mControls.GetSize(); ++i) {
      IControl* control = mControls.Get(i);
      if (i != 0 && control->IsHidden()) continue;
      control->Draw(this);
      control->SetClean();
    }
    return DrawScreen(r);
  }
  // Only the background exists, and it is clean, so only the screen copy remains.
  if (mControls.GetSize() < 2) return DrawScreen(r);
  for (int i = 1; i < mControls.GetSize(); ++i) {
    IControl* dirtyControl = mControls.Get(i);
    if (!dirtyControl->IsDirty()) continue;
    mDrawRECT = *dirtyControl->GetRECT();
    for (int j = 0; j < mControls.GetSize(); ++j) {
      IControl* control = mControls.Get(j);
      if (control->IsHidden()) continue;
      // Each dirty control redraws every visible control meeting its rectangle, below and above,
      // in list order. The dirty control itself always draws, even with an empty rectangle.
      if (j == i || UpdateMeetsControl(*control->GetRECT(), mDrawRECT)) control->Draw(this);
    }
    // Only this control is cleaned. Others drawn in its pass keep their own dirty state and get
    // their own pass.
    dirtyControl->SetClean();
  }
  return DrawScreen(r);
}

void IGraphics::SetStrictDrawing(bool strict) {
  mStrict = strict;
  // All controls are marked dirty, so the next frame is drawn wholly under the new mode.
  SetAllControlsDirty();
}

// ---- prompts --------------------------------------------------------------------

void IGraphics::PromptUserInput(IControl* control, IParam* param, IRECT* r) {
  if (!control || !param || !r) return;
  constexpr int kTextSize = 64;
  char current[kTextSize];
  // Enumerations, and booleans that have display texts, get a menu. Every other parameter gets a
  // text field filled with its current display.
  const bool byMenu = param->Type() == IParam::kTypeEnum ||
                      (param->Type() == IParam::kTypeBool && param->GetNDisplayTexts() > 0);
  if (!byMenu) {
    param->GetDisplayForHost(param->Value(), false, current, kTextSize, false);
    CreateTextEntry(control, control->GetText(), r, current, param);
    return;
  }
  param->GetDisplayForHost(param->Value(), false, current, kTextSize, true);
  IPopupMenu menu;
  for (int i = 0; i < param->GetNDisplayTexts(); ++i) {
    const char* text = param->GetDisplayTextAtIdx(i);
    // An item is checked when its text matches the current display; a null text is never checked.
    const bool isCurrent = text && std::strcmp(text, current) == 0;
    menu.AddItem(text, -1, isCurrent ? IPopupMenuItem::kChecked : IPopupMenuItem::kNoFlags);
  }
  const IPopupMenu* answered = CreateIPopupMenu(&menu, r);
  // The chosen index is taken as the parameter's plain value: item 2 is set as GetNormalized(2.0).
  // A negative index means nothing was chosen.
  if (answered && answered->GetChosenItemIdx() >= 0)
    control->SetValueFromUserInput(param->GetNormalized(static_cast<double>(answered->GetChosenItemIdx())));
}

void IGraphics::SetFromStringAfterPrompt(IControl* control, IParam* param, const char* text) {
  if (!control || !param || !text) return;
  double value = 0.0;
  if (param->Type() == IParam::kTypeBool || param->Type() == IParam::kTypeEnum) {
    int mapped = 0;
    // Text that no display text matches leaves the value at 0.
    if (param->MapDisplayText(text, &mapped)) value = mapped;
  } else {
    // atof gives 0 for text that is not a number, so such input sets the plain value 0.
    value = std::atof(text);
    if (!std::isfinite(value)) return;  // "inf" or "nan" typed in: keep the value
    // The sign is flipped for parameters whose display is negated, so typing what is shown sets
    // the matching value.
    if (param->GetNegateDisplay()) value = -value;
  }
  control->SetValueFromUserInput(param->GetNormalized(value));
}
