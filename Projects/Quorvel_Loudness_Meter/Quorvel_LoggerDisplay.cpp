#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace qlm {

CurveSpan GraphCurveSpan(int left, int right, int window, int visibleCount, int64_t entriesNow, int64_t scroll,
                         int64_t historySize) {
  const int64_t rightSlot = std::max<int64_t>(0, entriesNow - scroll);
  const int64_t over = std::min<int64_t>(0, historySize - rightSlot);
  // A one-slot window has no spacing between slots; give it the whole width.
  const double unitsPerSlot = window > 1 ? double(right - left) / (window - 1) : double(right - left);
  const int64_t blankSlots = int64_t(window) - visibleCount + over;
  CurveSpan span;
  span.startX = blankSlots > 0 ? left + double(blankSlots) * unitsPerSlot : double(left);
  span.endX = right + double(over) * unitsPerSlot;
  return span;
}

double SplitFraction(int offset, int split, int zoom) {
  return zoom != 0 ? double(offset - split) / zoom : 0.0;
}

int TruePeakHoldColumns(int64_t historySize, int window) {
  const double filled = window > 0 ? std::min(double(historySize) / window, 1.0) : 1.0;
  if (filled <= 0.0) return 2;
  const double hold = 2.0 / filled;
  return hold < 1e9 ? int(hold) : 1000000000;
}

void FlagTruePeakColumns(const float* values, int n, float threshold, int hold, int* flags) {
  int remaining = 0;
  for (int k = 0; k < n; ++k) {
    if (values[k] >= threshold) {
      flags[k] = 1;
      remaining = hold;
    } else if (remaining > 0) {
      flags[k] = 1;
      --remaining;
    } else {
      flags[k] = 0;
    }
  }
}

int GraphCursorX(int left, int right, int window, int64_t slotsAfterRightEdge) {
  if (window <= 0) return right;
  const double x = double(right - left) / window * double(slotsAfterRightEdge);
  const double limited = std::max(-1e9, std::min(1e9, x));  // far off either side stays far off
  return right + int(limited);
}

}  // namespace qlm

namespace {


const IColor kGridColour(25, 255, 255, 255);
const IColor kRunningCursor(255, 246, 182, 64);
const IColor kStoppedCursor(255, 200, 25, 25);
// The four-stop vertical gradient of the main curve: the colour above the
// split from the top to the split level, the one below from there down.
cairo_pattern_t* SplitGradient(const IRECT& r, double splitFraction, IColor above, IColor below, double alpha) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(r.L, r.T, r.L, r.B);
  auto stop = [&](double at, const IColor& c) {
    cairo_pattern_add_color_stop_rgba(gradient, at, c.R / 255.0, c.G / 255.0, c.B / 255.0, alpha);
  };
  stop(0.0, above);
  stop(splitFraction, above);
  stop(splitFraction, below);
  stop(1.0, below);
  return gradient;
}

}  // namespace

LoggerDisplay::LoggerDisplay(LoudnessMeter* engine, DisplayProperties* view, TimeInfo* timeline, IPlugBase* plug,
                             qcairo_base* base, IRECT rect, IColor aboveSplit, IColor belowSplit, IColor /*unusedA*/,
                             IColor momentary, IColor truePeak, IColor pause, IColor /*unusedB*/,
                             const std::atomic<bool>* lkNaming, const std::atomic<int>* targetLevel)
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
      mPauseColour(pause),
      mTargetLevel(targetLevel),
      mLKNaming(lkNaming) {}

bool LoggerDisplay::IsDirty() { return mView && mView->RedrawNow(); }

bool LoggerDisplay::ParamOn(int paramIdx) const {
  const IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
  return param && param->Bool();
}

void LoggerDisplay::ReadParameters() {
  auto whole = [this](int idx) {
    const IParam* param = mPlug ? mPlug->GetParam(idx) : nullptr;
    return param ? param->Int() : 0;
  };
  mOffset = whole(qlm::kOffset);
  mSplit = whole(qlm::kSplitUp);
  mZoom = whole(qlm::kZoom);
  mTruePeakThreshold = whole(qlm::kTruePeakThreshold);
  mShowShortTerm = ParamOn(qlm::kShortTermHistogram);
  mShowMomentary = ParamOn(qlm::kMomentaryHistogram);
  mShowTruePeak = ParamOn(qlm::kTruePeakHistogram);
  mTracking = ParamOn(kDisplayTrackingParam);
}

qlm::TimeBase LoggerDisplay::CurrentTimeBase() const {
  if (!mTimeline) return qlm::TimeBase::kContinuous;
  if (mTimeline->mElapsed.load(std::memory_order_relaxed)) return qlm::TimeBase::kElapsed;
  if (mTimeline->mTimeCode.load(std::memory_order_relaxed)) return qlm::TimeBase::kTimeCode;
  if (mTimeline->mSystemTime.load(std::memory_order_relaxed)) return qlm::TimeBase::kSystemTime;
  return qlm::TimeBase::kContinuous;
}

void LoggerDisplay::ResampleVisible(const HistoryReader& reader, int first, int count, int columns) {
  const int hold = qlm::TruePeakHoldColumns(mView->mHistorySize.load(std::memory_order_relaxed),
                                            mView->mWindow.load(std::memory_order_relaxed));
  mColumns.Resample(reader, {first, count, columns}, qlm::kCurveKernel, Shown(), float(mTruePeakThreshold), hold,
                    CurrentTimeBase() == qlm::TimeBase::kTimeCode);
}

void LoggerDisplay::BuildAndDrawCurves(cairo_t* cr, double splitFraction) {
  const IRECT& r = *qcairo_get_draw_rect();
  const int columns = mColumns.Columns();
  mVertical = false;
  mAutoRange = false;
  mX1 = mCurveStartX;
  mX2 = mCurveEndX;
  mY1 = r.T;
  mY2 = r.B;
  mRangeMin = mOffset - mZoom;
  mRangeMax = mOffset;

  const float* main = mColumns.MainCurve(Shown());
  qlm::PathCopy curveLine, curveArea, momentaryLine, band;
  if (main) {
    qlm::TakeLinePath(cr, *this, main, columns, curveLine);
    qcairo_line_array_close_path(cr, false);
    curveArea.Take(cr);
  }
  if (mShowShortTerm && mShowMomentary) qlm::TakeLinePath(cr, *this, mColumns.momentary.data(), columns, momentaryLine);
  if (mShowTruePeak) {
    const double y1 = mY1, y2 = mY2;
    mY2 = r.T + qlm::TruePeakBandHeight(r.B - r.T);
    qlm::TakeBlockPath(cr, *this, mColumns.truePeakFlags.data(), columns, false, band);
    mY1 = y1;
    mY2 = y2;
  }
  cairo_new_path(cr);

  if (curveArea) {
    cairo_pattern_t* fill = SplitGradient(r, splitFraction, mAboveSplit, mBelowSplit, 100.0 / 255.0);
    cairo_set_source(cr, fill);
    qlm::FillPath(cr, curveArea);
    cairo_pattern_destroy(fill);
    cairo_pattern_t* line = SplitGradient(r, splitFraction, mAboveSplit, mBelowSplit, 1.0);
    cairo_set_source(cr, line);
    qlm::StrokePath(cr, curveLine, 3.0);
    cairo_pattern_destroy(line);
  }
  if (momentaryLine) {
    qlm::SetSource(cr, mMomentaryColour, 150);
    qlm::StrokePath(cr, momentaryLine, 2.0);
  }
  if (band) {
    qcairo_set_source_rgba(cr, mTruePeakColour);
    qlm::FillPath(cr, band);
  }
}

void LoggerDisplay::DrawBlocks(cairo_t* cr) {
  const IRECT& r = *qcairo_get_draw_rect();
  const int columns = mColumns.Columns();
  mX1 = mCurveStartX;
  mX2 = mCurveEndX;
  mY1 = r.T;
  mY2 = r.B;
  qlm::PathCopy pause, written;
  qlm::TakeBlockPath(cr, *this, mColumns.pause.data(), columns, false, pause);
  if (CurrentTimeBase() == qlm::TimeBase::kTimeCode)
    qlm::TakeBlockPath(cr, *this, mColumns.written.data(), columns, true, written);
  cairo_new_path(cr);  // a path left here would join the clip
  qcairo_reset_clip(cr);
  qlm::SetSource(cr, mPauseColour, 20);
  qlm::FillPath(cr, pause);
  if (written) {
    qcairo_set_source_rgba(cr, qlm::kWarmUpBlocks);
    qlm::FillPath(cr, written);
  }
}

IColor LoggerDisplay::CursorColour() {
  if (CurrentTimeBase() != qlm::TimeBase::kTimeCode || !mTimeline) return kRunningCursor;
  const bool running = mTimeline->TransportCountsAsRunning();
  return running && !mWarmUp.load(std::memory_order_relaxed) ? kRunningCursor : kStoppedCursor;
}

void LoggerDisplay::PlaceCursor(const IRECT& r) {
  const int64_t scroll = mView->mScroll.load(std::memory_order_relaxed);
  const int64_t entriesNow = mView->mEntriesNow.load(std::memory_order_relaxed);
  const int64_t historySize = mView->mHistorySize.load(std::memory_order_relaxed);
  const int64_t afterEdge =
      CurrentTimeBase() == qlm::TimeBase::kTimeCode ? scroll : scroll + entriesNow - historySize;
  mCursorX = qlm::GraphCursorX(r.L, r.R, mView->mWindow.load(std::memory_order_relaxed), afterEdge);
  mCursorColour = mCursorX < r.R ? CursorColour() : IColor();
}

void LoggerDisplay::DrawCursor(cairo_t* cr) {
  const IRECT& r = *qcairo_get_draw_rect();
  if (mCursorX >= r.R) return;
  cairo_new_path(cr);
  cairo_move_to(cr, mCursorX, r.B);
  cairo_line_to(cr, mCursorX, r.T);
  qcairo_set_source_rgba(cr, mCursorColour);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
}

bool LoggerDisplay::ReadColumns(const IRECT& r) {
  HistoryReader reader(*mEngine);
  if (reader.Length10() <= 0) return false;
  const int count = mView->mVisibleCount.load(std::memory_order_relaxed);
  const qlm::CurveSpan span = qlm::GraphCurveSpan(
      r.L, r.R, mView->mWindow.load(std::memory_order_relaxed), count,
      mView->mEntriesNow.load(std::memory_order_relaxed), mView->mScroll.load(std::memory_order_relaxed),
      mView->mHistorySize.load(std::memory_order_relaxed));
  mCurveStartX = span.startX;
  mCurveEndX = span.endX;
  const int columns = std::max(0, r.R - r.L);
  if (count <= 0 || columns <= 0) return false;
  mColumns.Resize(columns);
  const int first = mView->mFirstVisible.load(std::memory_order_relaxed);
  // A view computed before a reset may name slots the history no longer
  // holds; the columns then keep what they showed.
  if (first >= 0 && reader.Length10() >= int64_t(first) + count) ResampleVisible(reader, first, count, columns);
  // A reset or pre-roll while reading may have mixed two layouts: draw what
  // was read and read again at the next tick.
  if (reader.LayoutChanged()) mView->RequestRedraw();
  return true;
}

void LoggerDisplay::MakeDrawKey(const IRECT& r, bool curves, double splitFraction) {
  mDrawKey.clear();
  mDrawKey.add(r);
  mDrawKey.add(splitFraction);
  for (int value : {mOffset, mSplit, mZoom, mTruePeakThreshold, int(mShowShortTerm), int(mShowMomentary),
                    int(mShowTruePeak), int(curves), int(CurrentTimeBase())})
    mDrawKey.add(value);
  for (const IColor& colour : {mAboveSplit, mBelowSplit, mMomentaryColour, mTruePeakColour, mPauseColour})
    mDrawKey.add(colour);
  if (curves) {
    mDrawKey.add(mCurveStartX);
    mDrawKey.add(mCurveEndX);
    mDrawKey.add(mCursorX);
    mDrawKey.add(mCursorColour);
    mColumns.AddTo(mDrawKey);
  }
  // The grid's levels.
  mDrawKey.add(ParamOn(qlm::kRelativeScale));
  mDrawKey.add(mTargetLevel ? mTargetLevel->load(std::memory_order_relaxed) : -23);
}

void LoggerDisplay::DrawPicture(cairo_t* cr, const IRECT& r, bool curves, double splitFraction) {
  if (curves) {
    BuildAndDrawCurves(cr, splitFraction);
    DrawBlocks(cr);
    DrawCursor(cr);
  }
  DrawLines(kGridColour, 1.0, IRECT(r.L + 45, r.T, r.R, r.B));
}

bool LoggerDisplay::Draw(IGraphics* graphics) {
  if (IGraphics* surface = graphics ? graphics : (mPlug ? mPlug->GetGUI() : nullptr)) surface->HandleMouseOver(true);
  qcairo_prepare_draw();
  cairo_t* cr = qcairo_get_cr();
  ReadParameters();
  const double splitFraction = qlm::SplitFraction(mOffset, mSplit, mZoom);
  if (!cr || !mView || !mEngine) {
    qcairo_draw();
    return true;
  }
  const IRECT r = *qcairo_get_draw_rect();
  const bool curves = ReadColumns(r);
  if (curves) PlaceCursor(r);
  // The mouse-over read-out is drawn fresh; so is a picture the update clip cuts.
  const bool keepable = !mHover && qcairo_drawn_whole();
  if (keepable) MakeDrawKey(r, curves, splitFraction);
  if (!keepable || !mPicture.restore(qcairo_get_surface(), r, mDrawKey)) {
    DrawPicture(cr, r, curves, splitFraction);
    if (keepable) mPicture.keep(qcairo_get_surface());
  }
  if (mHover && !mButtonDown) {
    cairo_new_path(cr);
    cairo_move_to(cr, mMouseX, r.B);
    cairo_line_to(cr, mMouseX, r.T);
    qcairo_set_source_rgba(cr, kGridColour);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    DrawOnMouseOver(IRECT(r.R - 120, r.T + 5, r.R - 10, r.T + 80), IRECT(r.R - 125, r.T + 5, r.R - 5, r.T + 90));
  }
  qcairo_draw();
  return true;
}

void LoggerDisplay::DrawLines(IColor colour, double width, IRECT rect) {
  cairo_t* cr = qcairo_get_cr();
  if (!cr || mZoom <= 0) return;
  const bool relative = ParamOn(qlm::kRelativeScale);
  const int target = mTargetLevel ? mTargetLevel->load(std::memory_order_relaxed) : -23;
  const int top = relative ? mOffset - target : mOffset;
  std::optional<int> marker;
  if (!relative) marker = target;
  const double unitsPerDb = ((rect.B - rect.T) - width) / mZoom;
  cairo_new_path(cr);
  qcairo_set_source_rgba(cr, colour);
  cairo_set_line_width(cr, width);
  VisitDbGridLevels(top, double(mZoom), marker, unitsPerDb, [&](int /*level*/, double offset) {
    const double y = rect.T + offset;
    cairo_move_to(cr, rect.L, y + 0.5);
    cairo_line_to(cr, rect.R, y + 0.5);
    cairo_stroke(cr);
  });
}
