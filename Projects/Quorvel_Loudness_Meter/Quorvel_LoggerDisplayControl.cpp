/*
 * Draws the loudness history as a strip, with a box marking the stretch the graph shows, and turns
 * clicks, drags and wheel turns on the strip into scroll and window changes. The qlm functions are
 * the pure geometry: where the box and the history's x-span sit, where "now" falls, when a frame
 * is stale, and how a press or drag maps to a scroll. Draw reads the parameters, takes a new
 * StripFrame only when the drawn one is stale, resamples the history into one value per strip
 * column and turns those columns into kept paths. It then draws the background and curves, then
 * the marks, and puts back either of two kept pictures while its key is unchanged. The mouse
 * handlers write the scroll into the view's atomics, switch tracking off and ask for a redraw,
 * which the next Draw picks up.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "standins/WDL/mutex.h"

namespace qlm {

namespace {
// Turns a slot count that may be NaN or huge into an int64: NaN gives 0, anything else is clamped
// to ±1e15 so the cast cannot overflow, then truncated toward zero.
int64_t ClampedSlots(double value) {
  if (!(value == value)) return 0;
  return int64_t(std::max(-1e15, std::min(1e15, value)));
}
}  // namespace

// e, w, s and c are entriesNow, window, historySize and scroll. The box covers the window that
// ends at slot e - c, scaled by s slots over the strip width.
SelectorPlace StripSelector(int left, int right, int64_t e, int64_t w, int64_t s, int64_t c) {
  SelectorPlace place;
  const double width = right - left;
  if (s <= 0 || width <= 0) {
    place.left = place.right = left;
    return place;
  }
  // Example: a 200-wide strip at 0 with e=99, w=10, s=100, c=0 gives a box from 180 to 200.
  double boxLeft = double(e + 1 - w - c) / double(s) * width + left;
  double boxRight = double(e + 1 - c) / double(s) * width + left;

  const double longer = double(std::max(w, s));
  const int64_t windowStart = e - c - w;    // the window's first slot
  const int64_t afterWindow = s - e + c;    // slots from the window's end to the newest slot
  double leftExtension = 0.0, rightExtension = 0.0;
  // Extensions are needed only when the window reaches outside the history or is longer than it.
  // They are then scaled by the longer of window and history, so with w > s the strip shows the
  // window's stretch. Example: e=49, w=100, s=50, width 200 gives leftExtension -102 and
  // rightExtension 2.
  if (w > s || windowStart < 0) leftExtension = double(windowStart) / longer * width;
  if (w > s || afterWindow < 0) rightExtension = double(afterWindow) / longer * width;
  // With w <= s the span is only slid, never stretched: the two extensions become equal and
  // opposite. Example: e=99, w=10, s=100, c=95 gives windowStart -6, so left -12 and right +12,
  // and the history shifts 12 to the right.
  if (w <= s) {
    const double l = leftExtension, r = rightExtension;
    leftExtension = l - r;
    rightExtension = r - l;
  }

  // The box is no wider than the strip and is slid back inside it. In the slid example above it
  // spans 0 to 20 although it starts at -10 unclamped.
  const double boxWidth = std::min(boxRight - boxLeft, width);
  boxLeft = std::min(std::max(double(left), boxLeft), right - boxWidth);
  boxRight = boxLeft + boxWidth;
  place.left = boxLeft;
  place.right = boxRight;
  place.leftExtension = leftExtension;
  place.rightExtension = rightExtension;
  return place;
}

bool StripNowX(int64_t entriesNow, int64_t historySize, double x1, double x2, int* x) {
  if (historySize < 2 || !x) return false;
  // Slot entriesNow of historySize slots spread evenly over x1..x2. Example: 99 of 100 slots over
  // 0..200 gives 200. The result is clamped to ±2e9 before the int cast.
  const double at = double(entriesNow) * (x2 - x1) / double(historySize - 1) + x1;
  *x = int(std::max(-2e9, std::min(2e9, at)));
  return true;
}

bool StripFrameStale(const StripFrame& drawn, const StripFrame& now, int columns) {
  // A new layout, a write jump or a history that shrank (a reset) always asks for a new frame,
  // whatever the distance moved.
  if (!drawn.valid || now.generation != drawn.generation || now.jumps != drawn.jumps ||
      now.historySize < drawn.historySize)
    return true;
  // Slots per strip column, at least 1. Example: 1001 slots over 201 columns gives 5, so each
  // field must move by at least 5 slots before the curves are redrawn.
  const double slotsPerColumn =
      columns > 1 ? std::max(1.0, double(drawn.historySize - 1) / double(columns - 1)) : 1.0;
  const auto moved = [slotsPerColumn](int64_t from, int64_t to) {
    return std::abs(double(to) - double(from)) >= slotsPerColumn;
  };
  return moved(drawn.historySize, now.historySize) || moved(drawn.entriesNow, now.entriesNow) ||
         moved(drawn.lastWritten, now.lastWritten);
}

bool PressGrabsSelector(int x, const SelectorPlace& selector, int stripWidth) {
  // Integer division: a strip narrower than 100 has no margin. Example: a 200-wide strip widens
  // the band by 2 on each side, and the end of the band is excluded.
  const int margin = stripWidth / 100;
  const int from = int(selector.left) - margin;
  const int to = int(selector.left) + int(selector.right - selector.left) + margin;
  return x >= from && x < to;
}

int64_t ScrollCentredOn(int x, int left, int stripWidth, const SelectorPlace& selector, int64_t e, int64_t w,
                        int64_t s) {
  // x is taken back to a slot with the history's scale; adding leftExtension undoes the span's
  // shift.
  const double slotsPerUnit = stripWidth > 0 ? double(s) / stripWidth : 0.0;
  // Example: e=99, w=10, s=100, a 200-wide strip at 0, x=100 and no extension give 50 slots, so
  // scroll is 99 - 5 - 50 = 44 and the window spans slots 45 to 54.
  return e - w / 2 - ClampedSlots((x - left + selector.leftExtension) * slotsPerUnit);
}

int64_t ScrollAfterSelectorDrag(int64_t scroll, int dX, double scale, int64_t w, int64_t s, int stripWidth) {
  // A zero-width strip or a non-positive or NaN scale leaves the scroll as it is.
  if (stripWidth <= 0 || !(scale > 0.0)) return scroll;
  // dX is divided by the interface scale to get design units, then scaled by the strip's slots per
  // unit. Example: w=10, s=100, width 200, dX=4, scale 2 moves the scroll down by 1; dragging
  // right lowers the scroll.
  return scroll - ClampedSlots(double(std::max(w, s)) / stripWidth * (dX / scale));
}

}  // namespace qlm

namespace {


const IColor kRunningLine(255, 246, 182, 64);
const IColor kStoppedLine(255, 200, 25, 25);

}  // namespace

// All pointers are borrowed and may be null; each method that reads them checks first.
LoggerDisplayControl::LoggerDisplayControl(LoudnessMeter* engine, DisplayProperties* view, TimeInfo* timeline,
                                           IPlugBase* plug, qcairo_base* base, IRECT rect, IColor aboveSplit,
                                           IColor belowSplit, IColor momentary, IColor truePeak, IColor pause,
                                           IColor background)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      QuorvelCairoArrayPath(),
      mView(view),
      mTimeline(timeline),
      mEngine(engine),
      mAboveSplit(aboveSplit),
      mBelowSplit(belowSplit),
      mMomentaryColour(momentary),
      mTruePeakColour(truePeak),
      mBackground(background),
      mPauseColour(pause) {
  // The curves are drawn again about once per strip column of new slots and
  // put back at every tick between.
  mCurvesPicture.keep_from_first_draw();
  mWholePicture.keep_from_first_draw();
}

// Dirty only when the view asks for a redraw; without a view the control is never redrawn on its
// own.
bool LoggerDisplayControl::IsDirty() { return mView && mView->RedrawNow(); }

bool LoggerDisplayControl::TimeCode() const {
  return mTimeline && mTimeline->mTimeCode.load(std::memory_order_relaxed);
}

// Falls back to 1.0 when there is no plug, no resize helper, or a scale that is not positive, so
// callers can divide by it.
double LoggerDisplayControl::GUIScale() const {
  const IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  const double scale = resize ? resize->GetGUIScaleRatio() : 1.0;
  return scale > 0.0 ? scale : 1.0;
}

void LoggerDisplayControl::GetSelectorPosition(double* left, double* right, double* leftExtension,
                                               double* rightExtension) {
  // Reads the view's current values, not the frame's, so the box follows a drag at once. Without a
  // view the box is empty at 0. Any null out-pointer is skipped.
  const IRECT& r = *qcairo_get_draw_rect();
  qlm::SelectorPlace place;
  if (mView) {
    place = qlm::StripSelector(r.L, r.R, mView->mEntriesNow.load(std::memory_order_relaxed),
                               mView->mWindow.load(std::memory_order_relaxed),
                               mView->mHistorySize.load(std::memory_order_relaxed),
                               mView->mScroll.load(std::memory_order_relaxed));
  }
  if (left) *left = place.left;
  if (right) *right = place.right;
  if (leftExtension) *leftExtension = place.leftExtension;
  if (rightExtension) *rightExtension = place.rightExtension;
}

void LoggerDisplayControl::ReadParameters() {
  // A missing parameter reads as 0 or false rather than failing the draw.
  auto whole = [this](int idx) {
    const IParam* param = mPlug ? mPlug->GetParam(idx) : nullptr;
    return param ? param->Int() : 0;
  };
  auto on = [this](int idx) {
    const IParam* param = mPlug ? mPlug->GetParam(idx) : nullptr;
    return param ? param->Bool() : false;
  };
  mOffset = whole(qlm::kOffset);
  mSplit = whole(qlm::kSplitUp);
  mZoom = whole(qlm::kZoom);
  mShowShortTerm = on(qlm::kShortTermHistogram);
  mShowMomentary = on(qlm::kMomentaryHistogram);
  mShowTruePeak = on(qlm::kTruePeakHistogram);
  mTruePeakThreshold = whole(qlm::kTruePeakThreshold);
  // The window length comes from the parameter's index, with the current window passed along; it
  // is written into the view before the frame and selector are computed from it.
  if (mView && mPlug && mPlug->GetParam(kDisplayWindowSizeParam))
    mView->mWindow.store(WindowSlotsForIndex(whole(kDisplayWindowSizeParam), mView->mWindow.load()),
                         std::memory_order_relaxed);
}

// Callers must have checked mView. A fresh frame gets the next stamp, so the stamp changes only
// when the curves must be redrawn; the draw keys rely on this.
void LoggerDisplayControl::UpdateFrame(const HistoryReader& reader, int columns) {
  qlm::StripFrame now;
  now.historySize = mView->mHistorySize.load(std::memory_order_relaxed);
  now.entriesNow = mView->mEntriesNow.load(std::memory_order_relaxed);
  now.lastWritten = reader.LastWritten10();
  now.jumps = reader.WriteJumps();
  now.generation = reader.LayoutGeneration();
  if (!qlm::StripFrameStale(mFrame, now, columns)) return;
  now.valid = true;
  now.stamp = mFrame.stamp + 1;
  mFrame = now;
}

void LoggerDisplayControl::TakePaths(cairo_t* cr, double x1, double x2) {
  const IRECT& r = *qcairo_get_draw_rect();
  // The fields set below are the QuorvelCairoArrayPath state that TakeLinePath and TakeBlockPath
  // read through *this. The order matters because each block path changes mY1 and mY2 for the
  // next.
  const int columns = mColumns.Columns();
  const int height = r.B - r.T;
  mVertical = false;
  mAutoRange = false;
  mX1 = x1;
  mX2 = x2;
  mY1 = r.T;
  mY2 = r.B;
  // The vertical range runs from mZoom below the offset up to the offset.
  mRangeMin = mOffset - mZoom;
  mRangeMax = mOffset;

  const float* main = mColumns.MainCurve(Shown());
  if (main) qlm::TakeLinePath(cr, *this, main, columns, mPaths.curve);
  if (mShowShortTerm && mShowMomentary)
    qlm::TakeLinePath(cr, *this, mColumns.momentary.data(), columns, mPaths.momentaryLine);
  if (mShowTruePeak) {
    // The true-peak band fills the top twentieth of the strip and is at least 1 high. Example: a
    // height of 100 gives a band 5 high.
    mY2 = r.T + std::max(1, height / 20);
    qlm::TakeBlockPath(cr, *this, mColumns.truePeakFlags.data(), columns, false, mPaths.truePeakBand);
  }
  // Paused stretches: the high level at the bottom, so a block fills the height.
  mY1 = r.B;
  mY2 = r.T;
  qlm::TakeBlockPath(cr, *this, mColumns.pause.data(), columns, false, mPaths.pause);
  if (TimeCode()) {
    mY1 = r.T;
    mY2 = r.B;
    qlm::TakeBlockPath(cr, *this, mColumns.written.data(), columns, true, mPaths.written);
  }
  // Leaves no path on the context for the drawing that follows.
  cairo_new_path(cr);
}

bool LoggerDisplayControl::ReadColumns(const HistoryReader& reader, const IRECT& r) {
  const int64_t historySize = mFrame.historySize;
  const int columns = std::max(0, r.R - r.L);
  // No history, no size or a zero-width strip means there is nothing to draw; Draw then clears the
  // paths.
  if (reader.Length10() <= 0 || historySize <= 0 || columns <= 0) return false;
  mColumns.Resize(columns);
  // A frame from before a reset names slots the history no longer holds:
  // keep what was shown.
  if (reader.Length10() >= historySize) {
    // The strip flags true peak only where it is over, without a hold. The
    // frame's slots were written before it was taken, so its stamp stands
    // for what they hold.
    mColumns.ResampleAs(mFrame.stamp, reader, {0, historySize, columns}, qlm::kStripKernel, Shown(),
                        float(mTruePeakThreshold), 0, TimeCode());
  }
  if (reader.LayoutChanged()) {
    mFrame.valid = false;  // mixed layouts: read again next tick
    mView->RequestRedraw();
  }
  return true;
}

// The background is always painted, so a strip without history still hides what was drawn before.
void LoggerDisplayControl::DrawBackgroundAndCurves(cairo_t* cr, const IRECT& r, bool curves) {
  cairo_rectangle(cr, r.L, r.T, r.R - r.L, r.B - r.T);
  qcairo_set_source_rgba(cr, mBackground);
  cairo_fill(cr);
  if (curves) DrawCurves(cr);
}

void LoggerDisplayControl::DrawCurves(cairo_t* cr) {
  const IRECT& r = *qcairo_get_draw_rect();
  const int height = r.B - r.T;
  if (mPaths.curve) {
    // The split's pixel offset from the top. Example: offset 0, split -20, zoom 60 and height 120
    // give 40. A zoom of 0 gives 0, so the whole curve takes the below-split colour.
    const double split = mZoom != 0 ? double(mOffset - mSplit) * height / mZoom : 0.0;
    const struct {
      double top, height;
      IColor colour;
    } bands[] = {{double(r.T), split, mAboveSplit}, {r.T + split, height - split, mBelowSplit}};
    // Each band clips the same curve to its own rows so the line changes colour at the split
    // level.
    for (const auto& b : bands) {
      cairo_rectangle(cr, r.L, b.top, r.R - r.L, b.height);
      cairo_clip(cr);
      qcairo_set_source_rgba(cr, b.colour);
      qlm::StrokePath(cr, mPaths.curve, 1.5);
      qcairo_reset_clip(cr);
    }
  }
  if (mPaths.momentaryLine) {
    qlm::SetSource(cr, mMomentaryColour, 150);
    qlm::StrokePath(cr, mPaths.momentaryLine, 1.0);
  }
  qlm::SetSource(cr, mPauseColour, 30);
  qlm::FillPath(cr, mPaths.pause);
  if (mPaths.written) {
    qcairo_set_source_rgba(cr, qlm::kWarmUpBlocks);
    qlm::FillPath(cr, mPaths.written);
  }
}

// The true-peak band is drawn last so it sits above the selector box's fill.
void LoggerDisplayControl::DrawMarks(cairo_t* cr, double x1, double x2) {
  DrawNowLine(cr);
  DrawChevrons(cr, x1, x2);
  DrawSelector(cr);
  if (mPaths.truePeakBand) {
    qlm::SetSource(cr, mTruePeakColour, 255);
    qlm::FillPath(cr, mPaths.truePeakBand);
  }
  qcairo_reset_clip(cr);
}

IColor LoggerDisplayControl::NowLineColour() {
  // Without time code the line always shows as running; with it, a stopped transport or a warm-up
  // turns it to the stopped colour.
  if (!TimeCode()) return kRunningLine;
  const bool running = mTimeline->TransportCountsAsRunning();
  return running && !mWarmUp.load(std::memory_order_relaxed) ? kRunningLine : kStoppedLine;
}

void LoggerDisplayControl::PlaceNowLine(double x1, double x2) {
  const IRECT& r = *qcairo_get_draw_rect();
  mNowX = 0;
  // From the frame, as the curves beneath.
  mNowShown = qlm::StripNowX(mFrame.entriesNow, mFrame.historySize, x1, x2, &mNowX) && mNowX < r.R;
  // A hidden line gets a fixed default colour, so the whole picture's key does not change while it
  // stays hidden.
  mNowColour = mNowShown ? NowLineColour() : IColor();
}

void LoggerDisplayControl::DrawNowLine(cairo_t* cr) {
  const IRECT& r = *qcairo_get_draw_rect();
  if (!mNowShown) return;
  cairo_move_to(cr, mNowX, r.B);
  cairo_line_to(cr, mNowX, r.T);
  qcairo_set_source_rgba(cr, mNowColour);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

int LoggerDisplayControl::ChevronSide(const IRECT& r, double x1, double x2) {
  // Otherwise the span reaches into the strip and no chevrons are drawn.
  if (r.L > x2) return -1;  // all of the history lies left of the strip
  if (x1 > r.R) return 1;
  return 0;
}

void LoggerDisplayControl::DrawChevrons(cairo_t* cr, double x1, double x2) {
  const IRECT& r = *qcairo_get_draw_rect();
  const int middle = r.T + (r.B - r.T) / 2;
  // direction -1: pointing left (history left of the strip), +1: right.
  auto chevron = [&](double tipX, int direction) {
    // Each chevron is two lines from the tip, 7 units deep, reaching to 10 units from the top and
    // bottom; both chevrons share one stroke.
    const double backX = tipX - 7.0 * direction;
    cairo_move_to(cr, tipX, middle);
    cairo_line_to(cr, backX, r.T + 10);
    cairo_move_to(cr, tipX, middle);
    cairo_line_to(cr, backX, r.B - 10);
  };
  const int side = ChevronSide(r, x1, x2);
  if (side == 0) return;
  const double outer = side < 0 ? r.L + 5 : r.R - 5, inner = side < 0 ? r.L + 12 : r.R - 12;
  chevron(outer, side);
  chevron(inner, side);
  qlm::SetSource(cr, COLOR_WHITE, 150);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
}

void LoggerDisplayControl::DrawSelector(cairo_t* cr) {
  const IRECT& r = *qcairo_get_draw_rect();
  cairo_rectangle(cr, mSelectorLeft, r.T, mSelectorRight - mSelectorLeft, r.B - r.T);
  qlm::SetSource(cr, COLOR_WHITE, 30);
  // The box's fill is kept as the path for the outline that follows.
  cairo_fill_preserve(cr);
  qlm::SetSource(cr, COLOR_WHITE, 100);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
}

void LoggerDisplayControl::MakeDrawKeys(const IRECT& r, bool curves, double x1, double x2) {
  mCurvesKey.clear();
  mCurvesKey.add(r);
  // The flags and colours that change how the curves look; the true-peak inputs go only into the
  // paths' and the whole picture's keys.
  for (int value : {mOffset, mSplit, mZoom, int(mShowShortTerm), int(mShowMomentary), int(curves), int(TimeCode())})
    mCurvesKey.add(value);
  for (const IColor& colour : {mAboveSplit, mBelowSplit, mMomentaryColour, mBackground, mPauseColour})
    mCurvesKey.add(colour);
  // The frame stands for the columns read from it, and places them.
  mCurvesKey.add(mFrame.stamp);
  mCurvesKey.add(x1);
  mCurvesKey.add(x2);

  // The paths are kept while the columns and their place are: the curves'
  // key, the true-peak flags' inputs and the scale the path copies were
  // rounded at.
  mPathsKey = mCurvesKey;
  mPathsKey.add(int(mShowTruePeak));
  mPathsKey.add(mTruePeakThreshold);
  // The device scale goes into the key because the path copies are rounded at it, so a change of
  // scale takes the paths again.
  double scale = 1.0, unused = 1.0;
  if (qcairo_get_surface()) cairo_surface_get_device_scale(qcairo_get_surface(), &scale, &unused);
  mPathsKey.add(scale);

  mWholeKey = mCurvesKey;
  // Without curves DrawMarks is not called, so the marks' inputs are left out of the whole key.
  if (!curves) return;
  mWholeKey.add(mNowShown);
  mWholeKey.add(mNowX);
  mWholeKey.add(mNowColour);
  mWholeKey.add(ChevronSide(r, x1, x2));
  mWholeKey.add(mTruePeakColour);
  mWholeKey.add(int(mShowTruePeak));
  mWholeKey.add(mTruePeakThreshold);
  // The box as the rasteriser takes it: it creeps by far less than a
  // pixel's 256th at a tick while the history grows.
  cairo_t* cr = qcairo_get_cr();
  // Clears the context before and after so the key's path is only the box and no path is left for
  // drawing.
  cairo_new_path(cr);
  cairo_rectangle(cr, mSelectorLeft, r.T, mSelectorRight - mSelectorLeft, r.B - r.T);
  cairo_path_t* box = cairo_copy_path(cr);
  mWholeKey.add_path(box);
  cairo_path_destroy(box);
  cairo_new_path(cr);
}

bool LoggerDisplayControl::Draw(IGraphics* /*graphics*/) {
  qcairo_prepare_draw();
  cairo_t* cr = qcairo_get_cr();
  // Runs before the checks below so the mouse handlers always find a current box, even when
  // nothing can be drawn.
  GetSelectorPosition(&mSelectorLeft, &mSelectorRight, &mLeftExtension, &mRightExtension);
  ReadParameters();
  if (!cr || !mView || !mEngine) {
    qcairo_draw();
    return true;
  }
  const IRECT r = *qcairo_get_draw_rect();
  HistoryReader reader(*mEngine);
  // When a pass does not keep pictures, mColumns drops what it holds so the columns are read
  // again.
  if (qcairo_get_base() && !qcairo_get_base()->pass_keeps_pictures()) mColumns.Forget();
  UpdateFrame(reader, std::max(0, r.R - r.L));
  const bool curves = ReadColumns(reader, r);
  // The curves' span from the frame; the selector box from the view as it is.
  const qlm::SelectorPlace framed =
      qlm::StripSelector(r.L, r.R, mFrame.entriesNow, mView->mWindow.load(std::memory_order_relaxed),
                         mFrame.historySize, mView->mScroll.load(std::memory_order_relaxed));
  const double x1 = r.L - framed.leftExtension, x2 = r.R + framed.rightExtension;
  if (!curves) {
    mPaths.Clear();
    mKeptPathsKey.clear();
  }
  if (curves) PlaceNowLine(x1, x2);
  const bool keepable = qcairo_drawn_whole();
  if (keepable) MakeDrawKeys(r, curves, x1, x2);
  cairo_surface_t* surface = qcairo_get_surface();
  // The whole picture is put back when nothing it shows moved; otherwise the curves picture is
  // tried, and the marks are drawn over it.
  if (!keepable || !mWholePicture.restore(surface, r, mWholeKey)) {
    // Paths are taken again only when their key changed; an unkept draw clears the kept key so the
    // next draw takes them again.
    if (curves && !(keepable && mKeptPathsKey == mPathsKey)) {
      mPaths.Clear();
      TakePaths(cr, x1, x2);
      mKeptPathsKey = mPathsKey;
      if (!keepable) mKeptPathsKey.clear();
    }
    if (!keepable || !mCurvesPicture.restore(surface, r, mCurvesKey)) {
      DrawBackgroundAndCurves(cr, r, curves);
      if (keepable) mCurvesPicture.keep(surface);
    }
    if (curves) DrawMarks(cr, x1, x2);
    if (keepable) mWholePicture.keep(surface);
  }
  qcairo_draw();
  return true;
}

void LoggerDisplayControl::SetParameterFromMouse(int paramIdx, double plainValue) {
  IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
  if (!param) return;
  double normalized = 0.0;
  {
    // The parameter is set under the plug's lock, then the normalized value is passed to the GUI
    // for the host.
    WDL_MutexLock lock(&mPlug->GetMutex());  // as a host's parameter write
    param->Set(plainValue);
    normalized = param->GetNormalized();
  }
  if (IGraphics* graphics = mPlug->GetGUI()) graphics->SetParameterFromGUI(paramIdx, normalized);
}

void LoggerDisplayControl::OnMouseDown(int x, int /*y*/, IMouseMod* mod) {
  if (!mod || !mod->L || !mView) return;
  const IRECT& r = *qcairo_get_draw_rect();
  // Mouse x is in pixels and the strip works in design units, so it is divided by the interface
  // scale.
  const int xd = int(x / GUIScale());
  const int64_t historySize = mView->mHistorySize.load(std::memory_order_relaxed);
  if (historySize <= 0) return;  // no history yet: no selector to grab or place
  qlm::SelectorPlace selector;
  GetSelectorPosition(&selector.left, &selector.right, &selector.leftExtension, &selector.rightExtension);
  // A press on the box (or its margin) only starts a drag; a press elsewhere moves the window
  // there.
  if (qlm::PressGrabsSelector(xd, selector, r.R - r.L)) {
    mDragging = true;
    return;
  }
  const int64_t scroll = qlm::ScrollCentredOn(xd, r.L, r.R - r.L, selector,
                                              mView->mEntriesNow.load(std::memory_order_relaxed),
                                              mView->mWindow.load(std::memory_order_relaxed), historySize);
  // Clamped into int's range for the view's int scroll, with the lowest value left out.
  mView->mScroll.store(int(std::max<int64_t>(INT32_MIN + 1, std::min<int64_t>(INT32_MAX, scroll))),
                       std::memory_order_relaxed);
  // Switching tracking off keeps the window where it was put rather than following now.
  SetParameterFromMouse(kDisplayTrackingParam, 0.0);
  // With tracking already off nothing else asks the graph to show the new
  // place, and no audio may come to.
  mView->RequestRedraw();
}

void LoggerDisplayControl::OnMouseUp(int /*x*/, int /*y*/, IMouseMod* /*mod*/) { mDragging = false; }

void LoggerDisplayControl::OnMouseDrag(int /*x*/, int /*y*/, int dX, int /*dY*/, IMouseMod* /*mod*/) {
  if (!mView) return;
  if (mDragging) {
    const IRECT& r = *qcairo_get_draw_rect();
    const double scale = GUIScale();
    const int64_t window = mView->mWindow.load(std::memory_order_relaxed);
    const int64_t historySize = mView->mHistorySize.load(std::memory_order_relaxed);
    const int stripWidth = r.R - r.L;
    // The update runs on the scroll current at the time of the update, with the strip values
    // captured by copy.
    mView->UpdateScroll([=](int scroll) {
      const int64_t moved = qlm::ScrollAfterSelectorDrag(scroll, dX, scale, window, historySize, stripWidth);
      return int(std::max<int64_t>(INT32_MIN + 1, std::min<int64_t>(INT32_MAX, moved)));
    });
    SetParameterFromMouse(kDisplayTrackingParam, 0.0);
  }
  // The box is read again and a redraw requested even when no drag is under way.
  GetSelectorPosition(&mSelectorLeft, &mSelectorRight, &mLeftExtension, &mRightExtension);
  mView->RequestRedraw();
}

void LoggerDisplayControl::OnMouseWheel(int /*x*/, int /*y*/, IMouseMod* /*mod*/, int d) {
  IParam* windowSize = mPlug ? mPlug->GetParam(kDisplayWindowSizeParam) : nullptr;
  if (!windowSize) return;
  // Each wheel step moves the window-size parameter's index by d; the new window is read from the
  // parameter at the next draw.
  SetParameterFromMouse(kDisplayWindowSizeParam, double(windowSize->Int()) + d);
  if (mView) mView->RequestRedraw();
}
