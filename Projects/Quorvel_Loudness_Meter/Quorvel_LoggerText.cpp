/*
 * Formats times as elapsed or time-code text and draws the time axis under the history graph. Draw
 * picks the label style from the histogram mode and refreshes the view's window from Window Size.
 * DrawRow then lays out a LabelRow through RowFor, using a reference slot chosen per style, walks
 * ForEachTimeLabel, formats each value and shows only labels whose ink fits the row.
 * ColumnLabelOffset rebuilds the graph's own column grid, so timeline labels step with the curve.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerText.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"

#include <algorithm>
#include <cstdlib>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"

namespace qlm {

namespace {
// The most characters SetFormatted may write for one time text.
constexpr int kTimeTextLength = 20;
}  // namespace

// Minutes and hours truncate with their sign, while remainders come from the magnitude, so the
// sign shows once. For example, -65 gives "-1m 5s", and 3725 gives "1h 2m" with its seconds
// dropped.
void ElapsedTimeText(WDL_String* text, int seconds) {
  if (!text) return;
  const int magnitude = std::abs(seconds);
  const int minutes = seconds / 60;
  const int hours = seconds / 3600;
  if (magnitude < 60) {
    text->SetFormatted(kTimeTextLength, "%is", seconds);
  } else if (magnitude < 3600) {
    if (magnitude % 60 == 0) {
      text->SetFormatted(kTimeTextLength, "%im", minutes);
    } else {
      text->SetFormatted(kTimeTextLength, "%im %is", minutes, magnitude % 60);
    }
  } else if (magnitude % 3600 == 0) {
    text->SetFormatted(kTimeTextLength, "%ih", hours);
  } else {
    text->SetFormatted(kTimeTextLength, "%ih %im", hours, (magnitude % 3600) / 60);
  }
}

// Example: -3725 prints "-01:02:05".
void TimeCodeText(WDL_String* text, int seconds) {
  if (!text) return;
  // Through 64 bits so the most negative int has a magnitude too.
  const long long magnitude = std::llabs(static_cast<long long>(seconds));
  const int hours = static_cast<int>(magnitude / 3600);
  const int minutes = static_cast<int>((magnitude % 3600) / 60);
  const int secs = static_cast<int>(magnitude % 60);
  text->SetFormatted(kTimeTextLength, "%s%02i:%02i:%02i", seconds < 0 ? "-" : "", hours, minutes, secs);
}

// Steps grow with the index: index 10 gives 120 seconds, and anything past 33 gives 14400.
int LabelStepSeconds(int index) {
  if (index < 2) return 2;
  if (index <= 3) return 5;
  if (index == 4) return 15;
  if (index == 5) return 30;
  if (index <= 9) return 60;
  if (index <= 13) return 120;
  if (index <= 17) return 300;
  if (index <= 23) return 600;
  if (index == 24) return 1800;
  if (index <= 28) return 3600;
  if (index <= 33) return 7200;
  return 14400;
}

int ColumnLabelOffset(const LabelRow& row, int64_t slotsAfterEdge) {
  // Anchors the grid as the graph does, with scroll 0 and now at the window's right edge. Width
  // 400, window 1201 and rightEdge 5000 give step 3 and right column 1666. A label 300 slots
  // before the edge sits at column 1566.67, offset -100.33, which is returned as -100.
  const GraphGrid grid = AnchorGraphGrid(row.right - row.left, row.window, row.rightEdge, 0, row.rightEdge);
  if (grid.width <= 0 || row.window < 2) return 0;
  // Columns from the grid's right edge: the label's column moves only when
  // the grid does, by a whole column.
  const double column = double(row.rightEdge + slotsAfterEdge) / grid.step;
  const double offset = column - double(grid.rightColumn + 1);
  return int(std::max(-1e9, std::min(1e9, offset)));
}

}  // namespace qlm

LoggerText::LoggerText(DisplayProperties* view, TimeInfo* timeline, IPlugBase* plug, qcairo_base* base,
                       IRECT rect, IColor /*colour*/, double /*size*/)
    : IControl(plug, rect, -1), qcairo_gui(base, this), qcairo_text(base), mView(view), mTimeline(timeline) {}

// Draws only when the view asks for a redraw.
bool LoggerText::IsDirty() { return mView && mView->RedrawNow(); }

int LoggerText::WindowSizeIndex() const {
  const IParam* param = mPlug ? mPlug->GetParam(kDisplayWindowSizeParam) : nullptr;
  // Falls back to index 1 when there is no plug or parameter.
  return param ? param->Int() : 1;
}

int LoggerText::GetStepSize() {
  const int index = WindowSizeIndex();
  // Every call rewrites the view's window from the index, so each RowFor refreshes it too.
  if (mView) mView->mWindow.store(WindowSlotsForIndex(index, mView->mWindow.load(std::memory_order_relaxed)),
                                  std::memory_order_relaxed);
  return qlm::LabelStepSeconds(index);
}

qlm::LabelRow LoggerText::RowFor(int64_t reference) {
  const IRECT& r = *qcairo_get_draw_rect();
  qlm::LabelRow row;
  row.stepSeconds = GetStepSize();
  row.left = r.L;
  row.right = r.R;
  row.window = mView ? mView->mWindow.load(std::memory_order_relaxed) : 0;
  row.scroll = mView ? mView->mScroll.load(std::memory_order_relaxed) : 0;
  row.reference = reference;
  // Timeline positions move with the graph's columns; elapsed times count
  // from "now", which tracking keeps on the right edge.
  row.onColumns = mStyle != qlm::LabelStyle::kElapsed;
  row.rightEdge = (mView ? int64_t(mView->mEntriesNow.load(std::memory_order_relaxed)) : 0) - row.scroll;
  return row;
}

void LoggerText::DrawRow(int64_t reference, bool elapsedText, double size) {
  cairo_t* cr = qcairo_get_cr();
  if (!cr) return;
  const IColor white(255, 255, 255, 255);
  qlm::ForEachTimeLabel(RowFor(reference), [&](int x, int64_t seconds) {
    // Label values are truncated to int; the time-code styles negate them back into a position.
    const int value = static_cast<int>(seconds);
    if (elapsedText) {
      qlm::ElapsedTimeText(&mLabel, value);
    } else {
      qlm::TimeCodeText(&mLabel, -value);
    }
    ShowLabelIfWhole(cr, x, size, white);
  });
}

// A label the row's ends would cut reads as another time (":56:00", "02"),
// so only labels that lie whole inside the row are shown.
void LoggerText::ShowLabelIfWhole(cairo_t* cr, int x, double size, const IColor& colour) {
  const IRECT& r = *qcairo_get_draw_rect();
  cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
  qcairo_initialize_font_face(cr);
  cairo_set_font_size(cr, size);
  qcairo_set_text(cr, mLabel.Get());
  // The text is placed left- and top-aligned at x and measured there, and the font face is set up
  // and released for each label.
  qcairo_set_text_position(cr, IRECT(x, r.T, r.R, r.B), _qcairo_text_w_left, _qcairo_text_h_top);
  const cairo_text_extents_t& extents = *qcairo_get_text_extents();
  if (qlm::LabelLiesInRow(r.L, r.R, x + extents.x_bearing, extents.width)) qcairo_show_text(cr);
  qcairo_destroy_font_face();
}

void LoggerText::DrawTextForElapsedMode() { DrawRow(0, true, 15.0); }

void LoggerText::DrawTextForTimeCodeMode() {
  DrawRow(mView ? int64_t(mView->mEntriesNow.load(std::memory_order_relaxed)) : 0, false, 13.0);
}

void LoggerText::DrawTextForSystemTimeMode() {
  const int64_t atReset = mTimeline ? mTimeline->mTimeOfDayAtReset.load(std::memory_order_relaxed) : 0;
  // The time of day at reset, scaled by 100 into slots, plus now.
  DrawRow(100 * atReset + (mView ? int64_t(mView->mEntriesNow.load(std::memory_order_relaxed)) : 0), false, 13.0);
}

bool LoggerText::Draw(IGraphics* /*graphics*/) {
  qcairo_prepare_draw();
  const IParam* mode = mPlug ? mPlug->GetParam(qlm::kHistogramMode) : nullptr;
  switch (mode ? mode->Int() : 0) {
    case 1: mStyle = qlm::LabelStyle::kElapsed; break;
    case 2: mStyle = qlm::LabelStyle::kTimeCode; break;
    case 3: mStyle = qlm::LabelStyle::kSystemTime; break;
    default: break;  // Continuous keeps the labels of the time base before it
  }
  GetStepSize();  // the view's window from "Window Size", as the view's tick does
  switch (mStyle) {
    case qlm::LabelStyle::kElapsed: DrawTextForElapsedMode(); break;
    case qlm::LabelStyle::kTimeCode: DrawTextForTimeCodeMode(); break;
    case qlm::LabelStyle::kSystemTime: DrawTextForSystemTimeMode(); break;
  }
  qcairo_draw();
  return true;
}
