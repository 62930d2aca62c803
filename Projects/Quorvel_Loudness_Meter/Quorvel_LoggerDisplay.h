#pragma once
// LoggerDisplay: the loudness history graph. Every draw resamples the visible
// slots of the engine's 10 ms histories to one value per design unit of width
// and draws the short-term curve (filled, coloured above and below the split
// level), the momentary line, the true-peak band, pause and warm-up blocks,
// the cursor at "now", the dB grid and, under the mouse, a read-out box.
// The mouse scrolls, moves the dB range, zooms the window and stops or
// resumes tracking (Quorvel_LoggerDisplay_Mouse.cpp).
//
// The arithmetic (where the curve starts, where the cursor goes, what a drag
// or a wheel step does to the scroll) is in plain functions below, so tests
// check it without pixels.
//
// Threads. Draw and the mouse handlers run on the main thread. The histories
// are read through a HistoryReader for one draw (the engine's paged storage
// never moves under it); the view state and the timeline are atomics written
// by the render thread. The warm-up flag is written by the audio road.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerCurves.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerLayer.h"
#include "QCAIRO/qcairo_scroll_layer.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

class DisplayProperties;
class HistoryReader;
class LoudnessMeter;
class TimeInfo;

namespace qlm {

// ---- drawing geometry -------------------------------------------------------

// Design-unit x where the visible slots begin and end: the recorded slots keep
// their place in the window, empty time before slot 0 blank on the left,
// empty time after the newest slot blank on the right.
struct CurveSpan {
  double startX = 0.0;
  double endX = 0.0;
};
CurveSpan GraphCurveSpan(int left, int right, int window, int visibleCount, int64_t entriesNow, int64_t scroll,
                         int64_t historySize);

// The split level's place from the top as a fraction of the height.
double SplitFraction(int offset, int split, int zoom);

// Columns that stay flagged after one at or over the true-peak threshold.
// The graph's columns lie a design unit apart across the whole window,
// whatever share of it the history fills, so the hold is a fixed width too.
constexpr int kTruePeakHoldColumns = 2;
// flags[k] = 1 where values[k] >= threshold, and for `hold` columns after.
void FlagTruePeakColumns(const float* values, int n, float threshold, int hold, int* flags);

// Height of the graph's true-peak band.
inline int TruePeakBandHeight(int height) { return height / 60 > 1 ? height / 60 : 1; }

// x of the cursor at "now": slotsAfterRightEdge is how far "now" lies
// before (negative) or after the right edge. Drawn only when below right.
int GraphCursorX(int left, int right, int window, int64_t slotsAfterRightEdge);

// ---- read-out -------------------------------------------------------------

// Column under the mouse: fraction across the curve and index into columns
// of `columns` values; valid when 0 <= fraction <= 1.
struct ReadOutColumn {
  double fraction = -1.0;
  int index = 0;
};
ReadOutColumn ReadOutColumnAt(int mouseX, double curveStartX, double curveEndX, int columns);

// Slots from the point under the mouse forward to "now".
int64_t ReadOutSlotsBack(int64_t scroll, int right, int mouseX, int window, int left);

enum class TimeBase { kElapsed, kTimeCode, kSystemTime, kContinuous };
// The time of the point under the mouse, as the read-out writes it.
void ReadOutPositionText(WDL_String* text, TimeBase base, int64_t slotsBack, int64_t historySize,
                         int64_t entriesNow, int timeOfDayAtReset);
// One read-out value with its unit: "-" at -70 or below.
void ReadOutValueText(WDL_String* text, double value, bool loudness, bool relative, int target, bool lkNaming);

// ---- mouse --------------------------------------------------------------

enum class DragDirection { kUndecided, kHorizontal, kVertical };
// From the press point minus the mouse (pixels).
DragDirection DecideDrag(int ddx, int ddy);
// Scroll after a horizontal drag step of dX pixels over a target dX wide.
int HorizontalDragScroll(int scroll, int dX, int window, int targetWidth);
// Offset (dB at the top edge) after a vertical drag step, kept in
// [zoom - 70, 30].
double VerticalDragOffset(double dragOffset, int dY, int zoom, int targetHeight);
// Scroll after a wheel step to a new window, with tracking: "now" keeps its
// relative place.
int WheelScrollTracking(int scroll, int newWindow, int oldWindow);
// Without tracking: the point under the mouse stays in place.
int WheelScrollFree(int scroll, int x, int targetLeft, int targetRight, int newWindow, int oldWindow);

}  // namespace qlm

class LoggerDisplay : public IControl,
                      private qcairo_gui,
                      private qcairo_text,
                      private QuorvelCairoArrayPath {
 public:
  // engine: only its histories are read. lkNaming and targetLevel are the
  // plug-in's fields (not owned). The third and seventh colours are unused.
  LoggerDisplay(LoudnessMeter* engine, DisplayProperties* view, TimeInfo* timeline, IPlugBase* plug,
                qcairo_base* base, IRECT rect, IColor aboveSplit, IColor belowSplit, IColor unusedA,
                IColor momentary, IColor truePeak, IColor pause, IColor unusedB, const std::atomic<bool>* lkNaming,
                const std::atomic<int>* targetLevel);
  ~LoggerDisplay() override = default;
  LoggerDisplay(const LoggerDisplay&) = delete;
  LoggerDisplay& operator=(const LoggerDisplay&) = delete;

  // [main thread]
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseDblClick(int x, int y, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int d) override;
  void OnMouseOver(int x, int y, IMouseMod* mod) override;
  void OnMouseOut() override;
  bool Draw(IGraphics* graphics) override;
  void AfterGUIResize(double) override {}
  bool IsDirty() override;  // the view's redraw acknowledge

  // [main thread] The dB grid in the line form of the scale's tier rule.
  void DrawLines(IColor colour, double width, IRECT rect);
  void DrawOnMouseOver(IRECT text, IRECT box);
  void GetMouseOverValues(double* momentary, double* shortTerm, double* truePeak);
  void ShowPositionTextOnMouseOver(double unused, IRECT rect);
  void ShowTextOnMouseOver(double value, IRECT rect, bool loudness);
  void ConvertSecondsToElapsedText(WDL_String* text, int seconds);

  // [audio thread] Fewer than 31 100 ms steps measured since a reset or jump.
  void SetWarmUp(bool warmingUp) { mWarmUp.store(warmingUp, std::memory_order_relaxed); }

  // What the last draw computed (read by tests and the read-out).
  double CurveStartX() const { return mCurveStartX; }
  double CurveEndX() const { return mCurveEndX; }
  const std::vector<float>& ShortTermColumns() const { return mColumns.shortTerm; }
  const std::vector<float>& MomentaryColumns() const { return mColumns.momentary; }
  const std::vector<float>& TruePeakColumns() const { return mColumns.truePeak; }
  const std::vector<int>& TruePeakFlags() const { return mColumns.truePeakFlags; }
  const std::vector<int>& PauseColumns() const { return mColumns.pause; }
  const std::vector<int>& WrittenColumns() const { return mColumns.written; }
  bool Hover() const { return mHover; }
  int MouseX() const { return mMouseX; }

 private:
  void ReadParameters();
  // Brings the curve layer up to the view: moves it by the whole columns the
  // window advanced and draws the columns that changed, or draws it whole
  // after anything that changes the mapping. Whether there are curves.
  bool UpdateLayer(const IRECT& r, double splitFraction, bool afresh);
  // Whether nothing but the window's plain background is drawn beneath the
  // graph in this pass: the layer then needs no look at the pixels beneath.
  bool OnlyBackgroundBeneath();
  // Everything that places the columns or the way they are drawn.
  void MakeMappingKey(qcairo_draw_key& key, const IRECT& r, double scale, int window,
                      const HistoryReader& reader) const;
  // Draws the layer again from a grid column to the right edge.
  void RedrawLayerFrom(const IRECT& r, double splitFraction, int64_t column);
  // The fill, curves, true-peak band and blocks over grid columns [from, to].
  void DrawLayerColumns(cairo_t* cr, const IRECT& r, double splitFraction, int64_t from, int64_t to);
  // The window's columns over recorded slots, for the read-out.
  void CopyReadOutColumns(const qlm::GraphGrid& grid);
  // Everything the drawing over the layer reads, for the kept picture.
  void MakeDrawKey(const IRECT& r, bool curves, double splitFraction);
  void DrawPicture(cairo_t* cr, const IRECT& r, bool curves);
  // x of the cursor at "now" and its colour, once per draw: the colour reads
  // the transport's start pulse, which counts once. Not drawn from the right
  // edge on.
  void PlaceCursor(const IRECT& r);
  void DrawCursor(cairo_t* cr);
  IColor CursorColour();
  // Writes a plain value into the parameter and routes it to its controls.
  void SetParameterFromMouse(int paramIdx, double plainValue);
  qlm::TimeBase CurrentTimeBase() const;
  double GUIScale() const;
  bool ParamOn(int paramIdx) const;
  qlm::CurveChoice Shown() const { return {mShowShortTerm, mShowMomentary, mShowTruePeak}; }

  DisplayProperties* mView;
  TimeInfo* mTimeline;
  LoudnessMeter* mEngine;
  qlm::HistoryColumns mColumns;  // the window's columns over recorded slots
  // The curve layer: fill, curves, true-peak band, pause and warm-up blocks,
  // kept between draws and moved by whole columns (Quorvel_LoggerLayer.h).
  qlm::GraphGrid mGrid;
  qlm::GraphColumns mLayerColumns;
  qcairo_scroll_layer mLayer;
  qcairo_draw_key mMappingKey;
  // What the layer shows.
  struct LayerDrawn {
    qcairo_draw_key mapping;
    int64_t rightColumn = 0;
    int64_t lastSlot = -1;
    int64_t lastWritten = -1;
    int64_t entriesNow = 0;
    int64_t historySize = 0;
    bool valid = false;
    bool hadData = false;
  };
  LayerDrawn mLayerDrawn;
  uint64_t mLayerStamp = 0;  // moves whenever the layer changes
  // The picture over the layer (cursor, grid) put back while neither the
  // layer nor anything drawn over it changed.
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
  int mCursorX = 0;
  IColor mCursorColour;
  IColor mAboveSplit, mBelowSplit, mMomentaryColour, mTruePeakColour, mPauseColour;
  int mOffset = 0, mSplit = 0, mZoom = 0;
  int mDownX = 0, mDownY = 0;
  int mTruePeakThreshold = 0;
  double mDragOffset = 0.0;
  bool mShowShortTerm = false, mShowMomentary = false, mShowTruePeak = false, mTracking = false;
  bool mDragDecided = false, mHorizontalDrag = false, mVerticalDrag = false;
  bool mButtonDown = false, mDoubleClicked = false, mHover = false;
  const std::atomic<int>* mTargetLevel;
  double mCurveStartX = 0.0, mCurveEndX = 0.0;
  int mMouseX = 0;
  int mReadOutX = 0;
  double mReadOutMomentary = 0.0, mReadOutShortTerm = 0.0, mReadOutTruePeak = 0.0;
  const std::atomic<bool>* mLKNaming;
  std::atomic<bool> mWarmUp{false};
  WDL_String mText;
};
