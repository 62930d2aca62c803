// The history graph's mouse navigation and its value read-out.

#include <algorithm>
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include <cstdlib>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerText.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "standins/WDL/mutex.h"

namespace qlm {

namespace {
// A double that may lie far outside int, truncated toward zero into it.
int TruncatedInt(double value) {
  // NaN, the only value unequal to itself, gives 0. The clamp comes first so the cast stays
  // defined: 3e10 gives 2147483647 and -2.7 gives -2.
  if (!(value == value)) return 0;
  return int(std::max(-2147483647.0, std::min(2147483647.0, value)));
}
}  // namespace

// Both ends of the curve span are truncated to int before the fraction is taken. Span 10.6 to
// 110.9 gives start 10 and width 100, so mouseX 60 is fraction 0.5 and, with 201 columns, index
// 100. Outside the span the fraction leaves [0, 1], and GetMouseOverValues rejects it.
ReadOutColumn ReadOutColumnAt(int mouseX, double curveStartX, double curveEndX, int columns) {
  ReadOutColumn column;
  const int start = int(curveStartX);
  const int width = int(curveEndX - curveStartX);
  if (width == 0) return column;  // no curve to point into
  column.fraction = double(mouseX - start) / width;
  column.index = TruncatedInt((columns - 1) * column.fraction);
  return column;
}

// Adds the units right of the pointer, turned into slots, to the scroll and truncates. With left
// 100, right 500, window 1200, mouseX 400 and scroll 0 the result is 300. An empty or inverted
// span gives the scroll alone.
int64_t ReadOutSlotsBack(int64_t scroll, int right, int mouseX, int window, int left) {
  if (right <= left) return scroll;
  return int64_t(double(scroll) + double(right - mouseX) * (double(window) / (right - left)));
}

// Each base shifts the slot count by its own origin, then the count is cut to whole seconds, 100
// slots each, toward zero. Time-code bases show the negated seconds, and elapsed bases never go
// below 0s. For time code, slotsBack 300 and entriesNow 6500 give -62 s, shown as "00:01:02".
void ReadOutPositionText(WDL_String* text, TimeBase base, int64_t slotsBack, int64_t historySize, int64_t entriesNow,
                         int timeOfDayAtReset) {
  int64_t slots = slotsBack;
  switch (base) {
    case TimeBase::kElapsed: slots = slotsBack - historySize + entriesNow; break;
    case TimeBase::kTimeCode: slots = slotsBack - entriesNow; break;
    case TimeBase::kSystemTime: slots = slotsBack - entriesNow - 100 * int64_t(timeOfDayAtReset); break;
    case TimeBase::kContinuous: break;
  }
  const int64_t seconds = slots / 100;
  // Clamping to -2147483647 instead of the int minimum keeps the negation below from overflowing.
  const int clamped = int(std::max<int64_t>(-2147483647, std::min<int64_t>(2147483647, seconds)));
  if (base == TimeBase::kTimeCode || base == TimeBase::kSystemTime) {
    TimeCodeText(text, -clamped);
  } else {
    ElapsedTimeText(text, std::max(clamped, 0));
  }
}

void ReadOutValueText(WDL_String* text, double value, bool loudness, bool relative, int target, bool lkNaming) {
  if (!text) return;
  if (value <= -70.0 || !(value == value)) {
    text->Set("-");
  } else {
    text->SetFormatted(20, "%0.1f", relative && loudness ? value - target : value);
  }
  if (!loudness) {
    text->Append(" dB");
  } else if (lkNaming) {
    text->Append(relative ? " LK" : " LKFS");
  } else {
    text->Append(relative ? " LU" : " LUFS");
  }
}

// The dominant axis needs at least 2 units and strictly more than the other axis, so an equal move
// such as (3, -3) stays undecided. Only magnitudes count, so the caller's press-minus-current sign
// does not matter.
DragDirection DecideDrag(int ddx, int ddy) {
  const int ax = std::abs(ddx), ay = std::abs(ddy);
  if (ax >= 2 && ax > ay) return DragDirection::kHorizontal;
  if (ay >= 2 && ay > ax) return DragDirection::kVertical;
  return DragDirection::kUndecided;
}

// Each step's slot shift is truncated on its own. dX 4 across 400 units of a 1200-slot window adds
// 12, while dX 1 across 400 units of a 100-slot window adds 0.
int HorizontalDragScroll(int scroll, int dX, int window, int targetWidth) {
  if (targetWidth <= 0) return scroll;
  return TruncatedInt(double(scroll) + TruncatedInt(dX * (double(window) / targetWidth)));
}

// Example: offset 0, dY 10, zoom 60 and height 300 give 2.0, which lies inside [-10, 30]. A zero
// height only re-clamps the offset.
double VerticalDragOffset(double dragOffset, int dY, int zoom, int targetHeight) {
  const double moved = targetHeight > 0 ? dragOffset + dY * (double(zoom) / targetHeight) : dragOffset;
  return std::max(double(zoom - 70), std::min(30.0, moved));
}

// Only a negative scroll, which is a lead past now like the one a time-code double-click sets, is
// scaled, so it stays the same share of the window. For instance, -120 at 1200 slots becomes -240
// at 2400.
int WheelScrollTracking(int scroll, int newWindow, int oldWindow) {
  if (scroll >= 0 || oldWindow <= 0) return scroll;
  return TruncatedInt(scroll * (double(newWindow) / oldWindow));
}

// Keeps the slot under the pointer in place under the ReadOutSlotsBack mapping: with f the
// pointer's fraction across the target, scroll + (1 - f) × window is unchanged. Left 100, right
// 500 and x 400 give f 0.75, and growing the window from 1200 to 2400 lowers the scroll by 300. A
// pointer at or left of the left edge uses f 0.
int WheelScrollFree(int scroll, int x, int targetLeft, int targetRight, int newWindow, int oldWindow) {
  const int width = targetRight - targetLeft;
  const double f = x > targetLeft && width > 0 ? double(x - targetLeft) / width : 0.0;
  return TruncatedInt(double(scroll) - TruncatedInt((1.0 - f) * (double(newWindow) - oldWindow)));
}

}  // namespace qlm

namespace {
const IColor kWhite(255, 255, 255, 255);
}  // namespace

// Falls back to 1 when there is no plug, no resizer or no positive ratio, so OnMouseOver never
// divides by zero or a negative.
double LoggerDisplay::GUIScale() const {
  const IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  const double scale = resize ? resize->GetGUIScaleRatio() : 1.0;
  return scale > 0.0 ? scale : 1.0;
}

// The plain value is set and its normalized form read under the plug's lock; that form goes to the
// GUI only after the lock is released.
void LoggerDisplay::SetParameterFromMouse(int paramIdx, double plainValue) {
  IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
  if (!param) return;
  double normalized = 0.0;
  {
    // Hosts write parameters under the instance lock; so does the mouse.
    WDL_MutexLock lock(&mPlug->GetMutex());
    param->Set(plainValue);
    normalized = param->GetNormalized();
  }
  if (IGraphics* graphics = mPlug->GetGUI()) graphics->SetParameterFromGUI(paramIdx, normalized);
}

void LoggerDisplay::OnMouseDown(int x, int y, IMouseMod* mod) {
  if (!mod || !mod->L) return;
  mDownX = x;
  mDownY = y;
  mDragOffset = mOffset;
  mButtonDown = true;
}

void LoggerDisplay::OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* /*mod*/) {
  if (!mView) return;
  // The direction is decided once per press, from the whole move since the press, and it holds
  // until OnMouseUp clears it.
  if (!mDragDecided) {
    switch (qlm::DecideDrag(mDownX - x, mDownY - y)) {
      case qlm::DragDirection::kHorizontal:
        mDragDecided = mHorizontalDrag = true;
        mView->mScroll.fetch_sub(1, std::memory_order_relaxed);
        break;
      case qlm::DragDirection::kVertical: mDragDecided = mVerticalDrag = true; break;
      case qlm::DragDirection::kUndecided: break;
    }
  }
  if (mHorizontalDrag) {
    const int window = mView->mWindow.load(std::memory_order_relaxed);
    const int width = mTargetRECT.W();
    mView->UpdateScroll([=](int scroll) { return qlm::HorizontalDragScroll(scroll, dX, window, width); });
    SetParameterFromMouse(kDisplayTrackingParam, 0.0);
  } else if (mVerticalDrag) {
    mDragOffset = qlm::VerticalDragOffset(mDragOffset, dY, mZoom, mTargetRECT.H());
    SetParameterFromMouse(qlm::kOffset, mDragOffset);
  }
  mView->RequestRedraw();
}

void LoggerDisplay::OnMouseUp(int /*x*/, int /*y*/, IMouseMod* /*mod*/) {
  // Plain clicks and horizontal drags leave tracking off. The release that follows a double-click
  // must not undo the tracking that the double-click switched on.
  if (!mVerticalDrag && !mDoubleClicked) SetParameterFromMouse(kDisplayTrackingParam, 0.0);
  mDragDecided = mHorizontalDrag = mVerticalDrag = mButtonDown = mDoubleClicked = false;
}

void LoggerDisplay::OnMouseDblClick(int /*x*/, int /*y*/, IMouseMod* mod) {
  if (mod && mod->L && mView) {
    SetParameterFromMouse(kDisplayTrackingParam, 1.0);
    const bool timeCode = CurrentTimeBase() == qlm::TimeBase::kTimeCode;
    // Time code leaves a lead of a tenth of the window after now, so 1200 slots give scroll -120.
    // The other bases put now on the right edge.
    mView->mScroll.store(timeCode ? -(mView->mWindow.load(std::memory_order_relaxed) / 10) : 0,
                         std::memory_order_relaxed);
    mDoubleClicked = true;
  }
  if (mView) mView->RequestRedraw();
}

void LoggerDisplay::OnMouseWheel(int x, int /*y*/, IMouseMod* /*mod*/, int d) {
  IParam* windowSize = mPlug ? mPlug->GetParam(kDisplayWindowSizeParam) : nullptr;
  if (!windowSize || !mView) return;
  const int index = std::max(1, std::min(44, windowSize->Int() + d));
  SetParameterFromMouse(kDisplayWindowSizeParam, index);
  const int oldWindow = mView->mWindow.load(std::memory_order_relaxed);
  const int newWindow = WindowSlotsForIndex(index, oldWindow);
  if (mTracking) {
    mView->UpdateScroll([=](int scroll) { return qlm::WheelScrollTracking(scroll, newWindow, oldWindow); });
  } else {
    const int left = mTargetRECT.L, right = mTargetRECT.R;
    mView->UpdateScroll(
        [=](int scroll) { return qlm::WheelScrollFree(scroll, x, left, right, newWindow, oldWindow); });
  }
  // The window is stored only after the scroll update, which used the captured old and new sizes.
  mView->mWindow.store(newWindow, std::memory_order_relaxed);
  mView->RequestRedraw();
}

void LoggerDisplay::OnMouseOver(int x, int y, IMouseMod* /*mod*/) {
  // Stored in design units for the read-out, while the hover test uses the raw position. Only
  // OnMouseOut clears mHover.
  mMouseX = int(x / GUIScale());
  if (mRECT.Contains(x, y)) mHover = true;
  if (mView) mView->RequestRedraw();
}

void LoggerDisplay::OnMouseOut() { mHover = false; }

void LoggerDisplay::GetMouseOverValues(double* momentary, double* shortTerm, double* truePeak) {
  const size_t shortest = std::min({mColumns.momentary.size(), mColumns.shortTerm.size(), mColumns.truePeak.size()});
  const qlm::ReadOutColumn column = qlm::ReadOutColumnAt(mMouseX, mCurveStartX, mCurveEndX, int(shortest));
  // Without tracking, an unmoved pointer leaves the outputs untouched, and DrawOnMouseOver passes
  // its read-out members, so they keep the last values. While tracking, the curve moves under the
  // pointer, so every draw reads again.
  if (!mTracking && mMouseX == mReadOutX) return;  // a resting mouse keeps its values
  // The index is checked against the arrays too: a curve span from an
  // earlier draw may be wider than the columns of this one.
  if (column.fraction >= 0.0 && column.fraction <= 1.0 && shortest > 0 && column.index >= 0 &&
      size_t(column.index) < shortest) {
    *momentary = mColumns.momentary[size_t(column.index)];
    *shortTerm = mColumns.shortTerm[size_t(column.index)];
    *truePeak = mColumns.truePeak[size_t(column.index)];
  } else {
    *momentary = *shortTerm = *truePeak = -100.0;
  }
  mReadOutX = mMouseX;
}

void LoggerDisplay::ConvertSecondsToElapsedText(WDL_String* text, int seconds) { qlm::ElapsedTimeText(text, seconds); }

void LoggerDisplay::ShowPositionTextOnMouseOver(double /*unused*/, IRECT rect) {
  cairo_t* cr = qcairo_get_cr();
  if (!cr || !mView) return;
  // The graph's edges come from the current draw rect; rect only places the text.
  const IRECT& r = *qcairo_get_draw_rect();
  const int64_t back = qlm::ReadOutSlotsBack(mView->mScroll.load(std::memory_order_relaxed), r.R, mMouseX,
                                             mView->mWindow.load(std::memory_order_relaxed), r.L);
  const int atReset = mTimeline ? mTimeline->mTimeOfDayAtReset.load(std::memory_order_relaxed) : 0;
  qlm::ReadOutPositionText(&mText, CurrentTimeBase(), back, mView->mHistorySize.load(std::memory_order_relaxed),
                           mView->mEntriesNow.load(std::memory_order_relaxed), atReset);
  qcairo_show_text(cr, mText.Get(), 16.0, kWhite, rect, _qcairo_text_w_right, _qcairo_text_h_center);
}

void LoggerDisplay::ShowTextOnMouseOver(double value, IRECT rect, bool loudness) {
  cairo_t* cr = qcairo_get_cr();
  if (!cr) return;
  const int target = mTargetLevel ? mTargetLevel->load(std::memory_order_relaxed) : -23;
  const bool lk = mLKNaming && mLKNaming->load(std::memory_order_relaxed);
  qlm::ReadOutValueText(&mText, value, loudness, ParamOn(qlm::kRelativeScale), target, lk);
  qcairo_show_text(cr, mText.Get(), 16.0, kWhite, rect, _qcairo_text_w_right, _qcairo_text_h_center);
}

void LoggerDisplay::DrawOnMouseOver(IRECT text, IRECT box) {
  cairo_t* cr = qcairo_get_cr();
  if (!cr) return;
  const int hidden = int(!mShowShortTerm) + int(!mShowMomentary) + int(!mShowTruePeak);
  // Each hidden row takes away the 20 units that label gives a row.
  box.B -= 20 * hidden;
  cairo_new_path(cr);
  qcairo_rounded_rectangle(cr, box.L, box.T, box.W(), box.H(), 5.0);
  qcairo_set_source_rgba(cr, IColor(150, 0, 0, 0));
  cairo_fill(cr);
  GetMouseOverValues(&mReadOutMomentary, &mReadOutShortTerm, &mReadOutTruePeak);

  // Rows advance only for shown values, so the shown rows close up. Each label is 20 units wide,
  // and its value starts 30 units in, right-aligned; the -100 from GetMouseOverValues prints as
  // "-".
  int row = 0;
  auto label = [&](const char* name) {
    const IRECT labelRect(text.L, text.T + 20 * row, text.L + 20, text.T + 20 * row + 20);
    qcairo_show_text(cr, name, 16.0, kWhite, labelRect, _qcairo_text_w_left, _qcairo_text_h_center);
    return IRECT(text.L + 30, text.T + 20 * row, text.R, text.T + 20 * row + 20);
  };
  ShowPositionTextOnMouseOver(0.0, label("POS:"));
  ++row;
  if (mShowMomentary) {
    ShowTextOnMouseOver(mReadOutMomentary, label("M:"), true);
    ++row;
  }
  if (mShowShortTerm) {
    ShowTextOnMouseOver(mReadOutShortTerm, label("S:"), true);
    ++row;
  }
  if (mShowTruePeak) ShowTextOnMouseOver(mReadOutTruePeak, label("TP:"), false);
}
