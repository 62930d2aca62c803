#pragma once
// The time axis under the history graph (LoggerText), and the two ways the
// history display writes a time: the elapsed-time text ("1m 5s") and the
// time-code text ("01:02:05"). The graph's read-out uses the same texts.
//
// Where labels go is a plain function (ForEachTimeLabel) so it can be checked
// without pixels; Draw only turns its output into text.
//
// Threads: everything here runs on the main thread. Draw reads the history
// view state and the timeline, which the render thread writes (both are
// atomics), and writes the view's window as the view state's own tick does.

#include <cstdint>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerLayer.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

class DisplayProperties;
class TimeInfo;

namespace qlm {

// "59s", "1m", "1m 1s", "1h", "1h 1m"; the sign stays on the first number.
void ElapsedTimeText(WDL_String* text, int seconds);
// "hh:mm:ss" of |seconds|, hours not wrapped at 24, "-" in front when negative.
void TimeCodeText(WDL_String* text, int seconds);

// Seconds between two labels for a "Window Size" index.
int LabelStepSeconds(int windowSizeIndex);

enum class LabelStyle { kElapsed, kTimeCode, kSystemTime };

// What a label row needs, in design units and 10 ms slots.
struct LabelRow {
  int left = 0;
  int right = 0;
  int window = 0;          // slots across the row
  int64_t scroll = 0;      // slots from "now" back to the right edge
  int64_t reference = 0;   // slot the label values count from (see Draw)
  int stepSeconds = 2;
  // Labels of timeline positions stand on the history graph's column grid
  // (Quorvel_LoggerLayer.h), whose right edge is the window's right edge
  // (entries now - scroll, exclusive) rounded down to a whole column: they
  // move by whole columns with the curve beneath. Otherwise the labels count
  // from "now" and stand where the window's right edge puts them.
  bool onColumns = false;
  int64_t rightEdge = 0;
};

// On the column grid: design units from the row's right edge to a label
// `slotsAfterEdge` slots after the window's right edge (negative: before
// it), truncated toward zero.
int ColumnLabelOffset(const LabelRow& row, int64_t slotsAfterEdge);

// Calls visit(x, seconds) for each label from the right edge leftwards, as
// long as the label still reaches into the row. seconds is the label's value:
// the time back to "now" (Elapsed) or minus the timeline position / time of
// day (the other styles). Nothing for a row without width or window.
template <class Visit>
void ForEachTimeLabel(const LabelRow& row, Visit visit) {
  if (row.window <= 0 || row.right <= row.left || row.stepSeconds <= 0) return;
  const int64_t spacing = int64_t(row.stepSeconds) * 100;
  const double unitsPerSlot = double(row.right - row.left) / row.window;
  const int64_t d = row.scroll - row.reference;
  const int64_t remainder = d % spacing;  // sign of d, as the labels need
  const int64_t firstSeconds = (d - remainder) / 100;
  const int x0 = row.right + int(remainder * unitsPerSlot);
  const int spacingUnits = int(spacing * unitsPerSlot);
  // A row narrower than one label spacing still ends: at most the labels
  // that fit between x0 and the left limit, plus the one reaching in.
  const int leftLimit = row.left - spacingUnits;
  const int64_t maxLabels = int64_t(row.window) / spacing + 3;
  for (int64_t k = 0; k < maxLabels; ++k) {
    const int x = row.onColumns ? row.right + ColumnLabelOffset(row, remainder - k * spacing)
                                : x0 - int(double(k) * double(spacing) * unitsPerSlot);
    if (x < leftLimit) break;
    visit(x, firstSeconds + k * row.stepSeconds);
  }
}

// Whether ink from `start`, `width` units wide, lies whole between left and right.
inline bool LabelLiesInRow(int left, int right, double start, double width) {
  return start >= left && start + width <= right;
}

}  // namespace qlm

class LoggerText : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // colour and size are accepted for the construction code's sake; the
  // labels are always white, 15 (Elapsed) or 13 units high.
  LoggerText(DisplayProperties* view, TimeInfo* timeline, IPlugBase* plug, qcairo_base* base, IRECT rect,
             IColor colour, double size);
  ~LoggerText() override = default;
  LoggerText(const LoggerText&) = delete;
  LoggerText& operator=(const LoggerText&) = delete;

  bool Draw(IGraphics* graphics) override;  // [main thread]
  bool IsDirty() override;                  // [main thread] the view's redraw acknowledge

  // [main thread] The step for the current "Window Size"; sets the view's window.
  int GetStepSize();
  void DrawTextForElapsedMode();
  void DrawTextForTimeCodeMode();
  void DrawTextForSystemTimeMode();
  void ConvertSecondsToElapsedText(WDL_String* text, int seconds) { qlm::ElapsedTimeText(text, seconds); }

  qlm::LabelStyle Style() const { return mStyle; }
  // The row as the next draw lays it out for a reference slot.
  qlm::LabelRow RowFor(int64_t reference);

 private:
  void DrawRow(int64_t reference, bool elapsedText, double size);
  void ShowLabelIfWhole(cairo_t* cr, int x, double size, const IColor& colour);
  int WindowSizeIndex() const;

  DisplayProperties* mView;
  TimeInfo* mTimeline;
  WDL_String mLabel;
  qlm::LabelStyle mStyle = qlm::LabelStyle::kElapsed;
};
