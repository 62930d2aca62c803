#pragma once
// LoggerDisplayControl: the overview strip under the history graph. It shows
// the whole recorded history compressed into its width (or, when the window
// is longer than the history, the same stretch as the graph) with a
// translucent selector box over the part the graph shows. A click beside the
// box centres the graph's window there, dragging the box scrolls it, and the
// wheel changes the window length.
//
// The selector geometry is a plain function (StripSelector) for tests.
//
// Threads: Draw and the mouse handlers run on the main thread; the histories
// are read through a HistoryReader for one draw; the view state and the
// timeline are atomics the render thread writes. The warm-up flag is written
// by the audio road.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"

class DisplayProperties;
class HistoryReader;
class LoudnessMeter;
class TimeInfo;

namespace qlm {

// The selector box and how far the history's x-span is moved past the
// strip's edges, all in design units.
struct SelectorPlace {
  double left = 0.0;
  double right = 0.0;
  double leftExtension = 0.0;
  double rightExtension = 0.0;
};
// entriesNow, window, historySize and scroll in slots. Before the history has
// a size the box is empty at the left edge and nothing is extended.
SelectorPlace StripSelector(int left, int right, int64_t entriesNow, int64_t window, int64_t historySize,
                            int64_t scroll);

// x of the "now" line over the span x1..x2; none (false) for a history of
// fewer than two slots.
bool StripNowX(int64_t entriesNow, int64_t historySize, double x1, double x2, int* x);

// The history the strip's curves were last drawn from. Its columns span the
// whole history, so every new slot stretches each of them a little; the
// curves are drawn again only once the history has grown, "now" has moved or
// the writes have moved on by a whole strip column, or the writes jumped, or
// the layout changed (a reset, pre-roll or restore). Between, the newest
// column lags by less than one column.
struct StripFrame {
  int64_t historySize = 0;
  int64_t entriesNow = 0;
  int64_t lastWritten = -1;  // the slot written last
  uint64_t jumps = 0;        // the writes' jump count
  uint64_t generation = 0;   // the histories' layout generation
  uint64_t stamp = 0;        // moves at every new frame
  bool valid = false;
};
// `now` holds the same fields as they are now.
bool StripFrameStale(const StripFrame& drawn, const StripFrame& now, int columns);

// Whether a press at design-unit x grabs the selector (its band widened by a
// hundredth of the strip on each side).
bool PressGrabsSelector(int x, const SelectorPlace& selector, int stripWidth);

// Scroll that centres the window on design-unit x.
int64_t ScrollCentredOn(int x, int left, int stripWidth, const SelectorPlace& selector, int64_t entriesNow,
                        int64_t window, int64_t historySize);

// Scroll after dragging the box by dX pixels at the given interface scale.
int64_t ScrollAfterSelectorDrag(int64_t scroll, int dX, double scale, int64_t window, int64_t historySize,
                                int stripWidth);

}  // namespace qlm

class LoggerDisplayControl : public IControl,
                             private qcairo_gui,
                             private qcairo_text,
                             private QuorvelCairoArrayPath {
 public:
  // engine: only its histories are read; none of the pointers is owned.
  LoggerDisplayControl(LoudnessMeter* engine, DisplayProperties* view, TimeInfo* timeline, IPlugBase* plug,
                       qcairo_base* base, IRECT rect, IColor aboveSplit, IColor belowSplit, IColor momentary,
                       IColor truePeak, IColor pause, IColor background);
  ~LoggerDisplayControl() override = default;
  LoggerDisplayControl(const LoggerDisplayControl&) = delete;
  LoggerDisplayControl& operator=(const LoggerDisplayControl&) = delete;

  // [main thread]
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int d) override;
  bool Draw(IGraphics* graphics) override;
  void AfterGUIResize(double) override {}
  bool IsDirty() override;  // the view's redraw acknowledge

  // [main thread] The selector box and extensions for the view as it is now.
  void GetSelectorPosition(double* left, double* right, double* leftExtension, double* rightExtension);

  // [audio thread]
  void SetWarmUp(bool warmingUp) { mWarmUp.store(warmingUp, std::memory_order_relaxed); }

  bool Dragging() const { return mDragging; }
  const std::vector<int>& TruePeakFlags() const { return mColumns.truePeakFlags; }
  const std::vector<float>& ShortTermColumns() const { return mColumns.shortTerm; }

 private:
  void ReadParameters();
  // Takes a new frame when the drawn one is stale.
  void UpdateFrame(const HistoryReader& reader, int columns);
  // Resamples the frame's columns when there is a history to show; whether
  // there is.
  bool ReadColumns(const HistoryReader& reader, const IRECT& r);
  // The paths of the columns over the x-span x1..x2, into mPaths.
  void TakePaths(cairo_t* cr, double x1, double x2);
  // The background and, with curves, what the columns draw beneath the marks.
  void DrawBackgroundAndCurves(cairo_t* cr, const IRECT& r, bool curves);
  void DrawCurves(cairo_t* cr);
  // The marks drawn over the curves: now line, chevrons, selector box and
  // the true-peak band.
  void DrawMarks(cairo_t* cr, double x1, double x2);
  // Where the "now" line stands and its colour, once per draw: the colour
  // reads the transport's start pulse, which counts once.
  void PlaceNowLine(double x1, double x2);
  void DrawNowLine(cairo_t* cr);
  // Everything the drawing reads, for the kept pictures: the curves' key,
  // then the whole picture's (the curves' and the marks'). The frame stands
  // for the columns, so a tick within one strip column keeps the curves.
  void MakeDrawKeys(const IRECT& r, bool curves, double x1, double x2);
  static int ChevronSide(const IRECT& r, double x1, double x2);
  void DrawChevrons(cairo_t* cr, double x1, double x2);
  void DrawSelector(cairo_t* cr);
  IColor NowLineColour();
  bool TimeCode() const;
  qlm::CurveChoice Shown() const { return {mShowShortTerm, mShowMomentary, mShowTruePeak}; }
  void SetParameterFromMouse(int paramIdx, double plainValue);
  double GUIScale() const;

  DisplayProperties* mView;
  TimeInfo* mTimeline;
  LoudnessMeter* mEngine;
  qlm::HistoryColumns mColumns;
  qlm::StripFrame mFrame;
  struct Paths {
    qlm::PathCopy curve, momentaryLine, truePeakBand, pause, written;
    void Clear() {
      for (qlm::PathCopy* path : {&curve, &momentaryLine, &truePeakBand, &pause, &written}) path->Clear();
    }
  };
  Paths mPaths;
  // What the kept paths were taken for (empty: take them again).
  qcairo_draw_key mPathsKey, mKeptPathsKey;
  // Two kept pictures: the whole strip, put back while nothing it shows
  // moved; and the curves beneath the marks, put back when only the
  // selector box or the now line moved (a drag, a scroll, a window change).
  qcairo_draw_key mCurvesKey, mWholeKey;
  qcairo_picture_cache mCurvesPicture, mWholePicture;
  bool mNowShown = false;
  int mNowX = 0;
  IColor mNowColour;
  IColor mAboveSplit, mBelowSplit, mMomentaryColour, mTruePeakColour, mBackground, mPauseColour;
  int mOffset = 0, mSplit = 0, mZoom = 0;
  int mTruePeakThreshold = 0;
  double mSelectorLeft = 0.0, mSelectorRight = 0.0;
  bool mDragging = false;
  bool mShowShortTerm = false, mShowMomentary = false, mShowTruePeak = false;
  double mLeftExtension = 0.0, mRightExtension = 0.0;
  std::atomic<bool> mWarmUp{false};
};
