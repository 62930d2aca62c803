/*
 * Draws the loudness history graph from the engine's histories, and holds the plain geometry it
 * uses: where the curve starts and ends, the split fraction, the true-peak hold flags and the
 * cursor's x. Each Draw reads the parameters, then UpdateLayer brings a kept scrolling layer up to
 * the view: it shifts the layer by the whole columns the window moved and redraws only the changed
 * columns, or redraws it whole when the mapping key or anything beneath changed. PlaceCursor must
 * run before MakeDrawKey, which keys the cached picture of layer, cursor and grid on mLayerStamp,
 * the cursor and the scale settings. The hover line and read-out are drawn fresh after it.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <climits>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "QCAIRO/qcairo_background.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace qlm {

CurveSpan GraphCurveSpan(int left, int right, int window, int visibleCount, int64_t entriesNow, int64_t scroll,
                         int64_t historySize) {
  // over is negative when the right edge's slot lies past the recorded history. For example,
  // entriesNow 50, scroll 0 and historySize 48 give rightSlot 50 and over -2.
  const int64_t rightSlot = std::max<int64_t>(0, entriesNow - scroll);
  const int64_t over = std::min<int64_t>(0, historySize - rightSlot);
  // A one-slot window has no spacing between slots; give it the whole width.
  const double unitsPerSlot = window > 1 ? double(right - left) / (window - 1) : double(right - left);
  // Continuing the example with window 11, right - left 100 and visibleCount 9: unitsPerSlot is 10
  // and blankSlots is 11 - 9 - 2 = 0, so startX stays at left and endX is 100 - 20 = 80.
  const int64_t blankSlots = int64_t(window) - visibleCount + over;
  CurveSpan span;
  span.startX = blankSlots > 0 ? left + double(blankSlots) * unitsPerSlot : double(left);
  span.endX = right + double(over) * unitsPerSlot;
  return span;
}

double SplitFraction(int offset, int split, int zoom) {
  // Fraction of the height from the top down to the split; offset 0, split -18 and zoom 60 give
  // 0.3. A zero zoom gives 0 rather than a division by zero.
  return zoom != 0 ? double(offset - split) / zoom : 0.0;
}

// A column at or over the threshold restarts the hold, so the holds of close peaks join. Values
// {-1, -5, -5, -5} with threshold -2 and hold 2 give flags {1, 1, 1, 0}.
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
  // With no window there is no slot width; returning right means the cursor is not drawn.
  if (window <= 0) return right;
  // With left 0, right 600, window 300 and slotsAfterRightEdge -30: 2 units per slot, so x is -60
  // and the cursor lands at 540.
  const double x = double(right - left) / window * double(slotsAfterRightEdge);
  const double limited = std::max(-1e9, std::min(1e9, x));  // far off either side stays far off
  return right + int(limited);
}

}  // namespace qlm

namespace {


const IColor kGridColour(25, 255, 255, 255);
const IColor kRunningCursor(255, 246, 182, 64);
const IColor kStoppedCursor(255, 200, 25, 25);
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

// Redraws only when the view asks for one; with no view, never.
bool LoggerDisplay::IsDirty() { return mView && mView->RedrawNow(); }

bool LoggerDisplay::ParamOn(int paramIdx) const {
  const IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
  return param && param->Bool();
}

// With no plug-in or no such parameter, a value reads as 0 and a switch as off.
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
  // When several time-base flags are set, elapsed wins over time code, time code over system time.
  if (!mTimeline) return qlm::TimeBase::kContinuous;
  if (mTimeline->mElapsed.load(std::memory_order_relaxed)) return qlm::TimeBase::kElapsed;
  if (mTimeline->mTimeCode.load(std::memory_order_relaxed)) return qlm::TimeBase::kTimeCode;
  if (mTimeline->mSystemTime.load(std::memory_order_relaxed)) return qlm::TimeBase::kSystemTime;
  return qlm::TimeBase::kContinuous;
}

void LoggerDisplay::DrawLayerColumns(cairo_t* cr, const IRECT& r, double splitFraction, int64_t from,
                                     int64_t to) {
  // at is the storage index of grid column from; each path reads `columns` values starting there.
  const int64_t at = mLayerColumns.Index(from);
  const int columns = int(to - from + 1);
  // These mapping members, not declared in this class, take their x span from the grid's positions
  // of the two columns and their dB range from offset - zoom to offset.
  mVertical = false;
  mAutoRange = false;
  mX1 = mGrid.X(r.R, from);
  mX2 = mGrid.X(r.R, to);
  mY1 = r.T;
  mY2 = r.B;
  mRangeMin = mOffset - mZoom;
  mRangeMax = mOffset;

  const float* main = mShowShortTerm ? mLayerColumns.shortTerm.data() + at
                                     : (mShowMomentary ? mLayerColumns.momentary.data() + at : nullptr);
  qlm::PathCopy curveLine, curveArea, momentaryLine, band, pause, written;
  if (main) {
    // Taking a copy leaves the line as the current path, so closing it here turns the same
    // polyline into the fill's outline.
    qlm::TakeLinePath(cr, *this, main, columns, curveLine);
    qcairo_line_array_close_path(cr, false);
    curveArea.Take(cr);
  }
  // When short-term is off, momentary is already the main curve and gets no second line.
  if (mShowShortTerm && mShowMomentary)
    qlm::TakeLinePath(cr, *this, mLayerColumns.momentary.data() + at, columns, momentaryLine);
  if (mShowTruePeak) {
    // The true-peak blocks are mapped into a thin band at the top; mY2 is put back at once because
    // the pause and written blocks span the full height.
    mY2 = r.T + qlm::TruePeakBandHeight(r.B - r.T);
    qlm::TakeBlockPath(cr, *this, mLayerColumns.truePeakFlags.data() + at, columns, false, band);
    mY2 = r.B;
  }
  qlm::TakeBlockPath(cr, *this, mLayerColumns.pause.data() + at, columns, false, pause);
  if (CurrentTimeBase() == qlm::TimeBase::kTimeCode)
    qlm::TakeBlockPath(cr, *this, mLayerColumns.written.data() + at, columns, true, written);
  // All paths are built before painting; the current path is cleared so that painting appends only
  // the copies.
  cairo_new_path(cr);

  if (curveArea) {
    // The fill is a translucent copy of the line's colours.
    qlm::PaintSplit(cr, curveArea, {r, splitFraction, mAboveSplit, mBelowSplit, 100.0 / 255.0}, 0.0);
    qlm::PaintSplit(cr, curveLine, {r, splitFraction, mAboveSplit, mBelowSplit, 1.0}, 3.0);
  }
  if (momentaryLine) {
    qlm::SetSource(cr, mMomentaryColour, 150);
    qlm::StrokePath(cr, momentaryLine, 2.0);
  }
  if (band) {
    qcairo_set_source_rgba(cr, mTruePeakColour);
    qlm::FillPath(cr, band);
  }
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
  // In time-code mode the cursor is red while the transport is stopped or the meter is warming up.
  return running && !mWarmUp.load(std::memory_order_relaxed) ? kRunningCursor : kStoppedCursor;
}

void LoggerDisplay::PlaceCursor(const IRECT& r) {
  const int64_t scroll = mView->mScroll.load(std::memory_order_relaxed);
  const int64_t entriesNow = mView->mEntriesNow.load(std::memory_order_relaxed);
  const int64_t historySize = mView->mHistorySize.load(std::memory_order_relaxed);
  // In time-code mode the scroll alone places "now"; otherwise slots written beyond the history
  // size also push it past the right edge.
  const int64_t afterEdge =
      CurrentTimeBase() == qlm::TimeBase::kTimeCode ? scroll : scroll + entriesNow - historySize;
  mCursorX = qlm::GraphCursorX(r.L, r.R, mView->mWindow.load(std::memory_order_relaxed), afterEdge);
  // A cursor at or past the right edge is not drawn, so its colour is fixed to the default: it
  // then does not change the draw key, and the transport is not read.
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

void LoggerDisplay::MakeMappingKey(qcairo_draw_key& key, const IRECT& r, double scale, int window,
                                   const HistoryReader& reader) const {
  // UpdateLayer compares this key with the one the layer was drawn under; any difference redraws
  // the layer whole.
  key.clear();
  key.add(r);
  key.add(scale);
  for (int value : {window, mOffset, mSplit, mZoom, mTruePeakThreshold, int(mShowShortTerm),
                    int(mShowMomentary), int(mShowTruePeak), int(CurrentTimeBase())})
    key.add(value);
  // A reset, pre-roll or restore, or a jump of the writes, may change any slot.
  key.add(reader.LayoutGeneration());
  key.add(reader.WriteJumps());
  for (const IColor& colour : {mAboveSplit, mBelowSplit, mMomentaryColour, mTruePeakColour, mPauseColour})
    key.add(colour);
}

bool LoggerDisplay::OnlyBackgroundBeneath() {
  IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr;
  // Control 0 must be the background control and nothing else may be drawn beneath this control in
  // the pass.
  return graphics && graphics->GetNControls() > 0 && dynamic_cast<qcairo_background*>(graphics->GetControl(0)) &&
         !graphics->DrawnBeneathInPass(this);
}

bool LoggerDisplay::UpdateLayer(const IRECT& r, double splitFraction, bool afresh) {
  HistoryReader reader(*mEngine);
  // No recorded history: no curves, and the layer is left as it was.
  if (reader.Length10() <= 0) return false;
  const int window = mView->mWindow.load(std::memory_order_relaxed);
  const int64_t entriesNow = mView->mEntriesNow.load(std::memory_order_relaxed);
  const int64_t historySize = mView->mHistorySize.load(std::memory_order_relaxed);
  const qlm::GraphGrid grid = qlm::AnchorGraphGrid(std::max(0, r.R - r.L), window, entriesNow,
                                                   mView->mScroll.load(std::memory_order_relaxed), historySize);
  // A view computed before a reset may name slots the history no longer
  // holds: keep what was shown.
  if (grid.HasData() && reader.Length10() <= grid.lastSlot) return mLayerDrawn.valid && mLayerDrawn.hadData;
  // A view with no recorded slots invalidates the layer, so the next data is drawn whole.
  mGrid = grid;
  if (!grid.HasData()) {
    mLayerDrawn.valid = false;
    return false;
  }
  mCurveStartX = grid.X(r.R, grid.firstData);
  mCurveEndX = grid.X(r.R, grid.lastData);

  double scale = 1.0, unused = 1.0;
  if (qcairo_get_surface()) cairo_surface_get_device_scale(qcairo_get_surface(), &scale, &unused);
  MakeMappingKey(mMappingKey, r, scale, window, reader);

  const LayerDrawn& last = mLayerDrawn;
  // The layer holds what lies beneath too; a pass that repaints only part of
  // the graph leaves the rest of the window's picture there, so the layer is
  // drawn whole then, and again at the next pass.
  const bool covered = qcairo_get_base() && qcairo_get_base()->update_clip_covers(r);
  const bool fresh = mLayer.bind(r, scale);
  const bool beneathKept = (OnlyBackgroundBeneath() && mLayer.beneath_still_uniform(qcairo_get_surface())) ||
                           mLayer.take_beneath(qcairo_get_surface());
  // The layer is also drawn whole when the view went back: the right column, entries or history
  // size shrank.
  bool whole = fresh || !beneathKept || !covered || afresh || !last.valid || !(mMappingKey == last.mapping) ||
               grid.rightColumn < last.rightColumn || entriesNow < last.entriesNow || historySize < last.historySize;
  const int64_t advance = whole ? 0 : grid.rightColumn - last.rightColumn;
  const double advancePixels = double(advance) * scale;
  // shift_left moves whole pixels only. At scale 1.5, an advance of 1 column is 1.5 px and forces
  // a whole redraw; an advance of 2 is 3 px and shifts.
  if (advance > grid.width || std::abs(advancePixels - std::round(advancePixels)) > 1e-9) whole = true;

  int64_t from = grid.LeftColumn();
  if (whole) {
    mLayerColumns.Reset(grid.width, std::max(6, qlm::kTruePeakHoldColumns), grid.rightColumn);
    // Below every column, so the read starts at the columns' base. Halving leaves room for
    // RedrawLayerFrom to subtract its reach without overflow.
    from = INT64_MIN / 2;
  } else {
    mLayerColumns.Advance(advance);
    mLayer.shift_left(int(std::lround(advancePixels)));
    // Columns that read slots written since, or up to the last slot read
    // then, whose clamp has moved.
    const int64_t since = std::min(last.lastWritten + 1, last.lastSlot + 1) - 2;
    from = std::min(qlm::FirstColumnReading(grid.step, since), last.rightColumn + 1);
  }
  if (from <= grid.lastData) {
    const int64_t readFrom = std::max(from, mLayerColumns.Base());
    mLayerColumns.Read(reader, grid, readFrom, grid.lastData, mShowShortTerm, mShowMomentary, mShowTruePeak,
                       CurrentTimeBase() == qlm::TimeBase::kTimeCode, float(mTruePeakThreshold),
                       qlm::kTruePeakHoldColumns);
    RedrawLayerFrom(r, splitFraction, from);
    ++mLayerStamp;
  } else if (advance > 0) {
    ++mLayerStamp;
  }
  // hadData is always true here; a stale view later returns it unchanged.
  mLayerDrawn = {mMappingKey, grid.rightColumn, grid.lastSlot, reader.LastWritten10(), entriesNow, historySize,
                 covered, true};
  CopyReadOutColumns(grid);
  // A reset or pre-roll while reading may have mixed two layouts: draw what
  // was read and read again at the next tick.
  if (reader.LayoutChanged()) {
    mLayerDrawn.valid = false;
    mView->RequestRedraw();
  }
  return true;
}

void LoggerDisplay::RedrawLayerFrom(const IRECT& r, double splitFraction, int64_t column) {
  // Pixels reach a stroke's half-width and its antialiasing from the
  // columns they are drawn from: the region drawn again starts three
  // columns before the first changed one, its paths three before that.
  constexpr int64_t kReach = 3;
  const int64_t firstKept = std::max<int64_t>(mLayerColumns.Base(), 0);
  // For column 50 the clip starts at column 47's x and the paths at column 44, so strokes from the
  // unchanged columns still reach the redrawn pixels. If column 47 lies at or before the first
  // kept column, the whole width is redrawn.
  const double clipX = column - kReach <= firstKept ? double(r.L) - 1.0 : mGrid.X(r.R, column - kReach);
  cairo_t* cr = mLayer.begin_redraw_from(std::max(clipX, double(r.L) - 1.0));
  // No redraw context: the layer is left as it stands.
  if (!cr) return;
  // The clip keeps strokes from spilling outside the graph rectangle.
  cairo_rectangle(cr, r.L, r.T, r.R - r.L, r.B - r.T);
  cairo_clip(cr);
  const int64_t pathFrom = std::max(firstKept, column - 2 * kReach);
  if (pathFrom <= mGrid.lastData) DrawLayerColumns(cr, r, splitFraction, pathFrom, mGrid.lastData);
  mLayer.end_redraw();
}

void LoggerDisplay::CopyReadOutColumns(const qlm::GraphGrid& grid) {
  // Only columns over recorded slots, firstData to lastData inclusive, reach the read-out and the
  // accessors.
  const int64_t from = mLayerColumns.Index(grid.firstData), to = mLayerColumns.Index(grid.lastData);
  auto copy = [&](const auto& all, auto& shown) { shown.assign(all.begin() + long(from), all.begin() + long(to) + 1); };
  copy(mLayerColumns.shortTerm, mColumns.shortTerm);
  copy(mLayerColumns.momentary, mColumns.momentary);
  copy(mLayerColumns.truePeak, mColumns.truePeak);
  copy(mLayerColumns.truePeakFlags, mColumns.truePeakFlags);
  copy(mLayerColumns.pause, mColumns.pause);
  copy(mLayerColumns.written, mColumns.written);
}

void LoggerDisplay::MakeDrawKey(const IRECT& r, bool curves, double splitFraction) {
  mDrawKey.clear();
  mDrawKey.add(r);
  mDrawKey.add(splitFraction);
  for (int value : {mOffset, mSplit, mZoom, mTruePeakThreshold, int(mShowShortTerm), int(mShowMomentary),
                    int(mShowTruePeak), int(curves), int(CurrentTimeBase())})
    mDrawKey.add(value);
  if (curves) {
    // The stamp stands for the whole layer's content, so any layer change invalidates the picture.
    mDrawKey.add(mLayerStamp);
    mDrawKey.add(mCursorX);
    mDrawKey.add(mCursorColour);
  }
  // The grid's levels.
  mDrawKey.add(ParamOn(qlm::kRelativeScale));
  mDrawKey.add(mTargetLevel ? mTargetLevel->load(std::memory_order_relaxed) : -23);
}

void LoggerDisplay::DrawPicture(cairo_t* cr, const IRECT& r, bool curves) {
  if (curves) {
    mLayer.paint_onto(cr);
    DrawCursor(cr);
  }
  DrawLines(kGridColour, 1.0, IRECT(r.L + 45, r.T, r.R, r.B));
}

bool LoggerDisplay::Draw(IGraphics* graphics) {
  // Draws to the passed graphics, or else to the plug-in's GUI.
  if (IGraphics* surface = graphics ? graphics : (mPlug ? mPlug->GetGUI() : nullptr)) surface->HandleMouseOver(true);
  qcairo_prepare_draw();
  cairo_t* cr = qcairo_get_cr();
  ReadParameters();
  const double splitFraction = qlm::SplitFraction(mOffset, mSplit, mZoom);
  if (!cr || !mView || !mEngine) {
    // The prepared draw is still finished when there is nothing to draw.
    qcairo_draw();
    return true;
  }
  const IRECT r = *qcairo_get_draw_rect();
  const bool afresh = qcairo_get_base() && !qcairo_get_base()->pass_keeps_pictures();
  const bool curves = UpdateLayer(r, splitFraction, afresh);
  // Must come before MakeDrawKey, which reads the cursor's x and colour.
  if (curves) PlaceCursor(r);
  // The mouse-over read-out is drawn fresh; so is a picture the update clip cuts.
  const bool keepable = !mHover && qcairo_drawn_whole();
  if (keepable) MakeDrawKey(r, curves, splitFraction);
  // A key match puts back the layer, cursor and grid without drawing; otherwise they are drawn
  // and, when keepable, stored under the key.
  if (!keepable || !mPicture.restore(qcairo_get_surface(), r, mDrawKey)) {
    DrawPicture(cr, r, curves);
    if (keepable) mPicture.keep(qcairo_get_surface());
  }
  // The hover line and read-out are drawn after the picture and never kept, so that the picture
  // stays reusable.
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
  // A zoom of 0 or less gives no dB scale and would divide by zero below.
  if (!cr || mZoom <= 0) return;
  const bool relative = ParamOn(qlm::kRelativeScale);
  const int target = mTargetLevel ? mTargetLevel->load(std::memory_order_relaxed) : -23;
  // In relative scale the levels count from the target, and no marker line is drawn at it.
  const int top = relative ? mOffset - target : mOffset;
  std::optional<int> marker;
  if (!relative) marker = target;
  // The line's width is left out of the height, so the bottom line stays inside; for a height of
  // 300, width 1 and zoom 60, that is 299 / 60, about 4.98 units per dB.
  const double unitsPerDb = ((rect.B - rect.T) - width) / mZoom;
  cairo_new_path(cr);
  qcairo_set_source_rgba(cr, colour);
  cairo_set_line_width(cr, width);
  VisitDbGridLevels(top, double(mZoom), marker, unitsPerDb, [&](int /*level*/, double offset) {
    const double y = rect.T + offset;
    // The half-unit shift puts a one-unit line on a whole pixel row rather than across two.
    cairo_move_to(cr, rect.L, y + 0.5);
    cairo_line_to(cr, rect.R, y + 0.5);
    cairo_stroke(cr);
  });
}
