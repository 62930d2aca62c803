/*
 * Draws and drives the meter's square switches. Four toggles share one click rule and differ only
 * in how they paint their parameter's value: a lettered box, a play triangle or pause strokes, a
 * labelled box, or a tracking icon. Free functions compute icon geometry from the drawing
 * rectangle. The reset button has no parameter: a click clears the engine, timeline, distribution
 * and held maxima, and the button then flashes by counting its own redraws.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Switches.h"

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"

namespace qlm {

// Uses integer arithmetic on the rectangle. A 40-wide box at the origin gives d = 8, a triangle
// (9,8), (9,32), (33,20) set one unit right of the inset, and pause strokes at x = 13 and x = 27
// from y = 8 to 32.
PlayPauseIcon PlayPauseIconFor(const IRECT& r) {
  PlayPauseIcon icon;
  const int w = r.W();
  const int d = w / 5;
  icon.inset = d;
  icon.triangle[0] = {static_cast<double>(r.L + d + 1), static_cast<double>(r.T + d)};
  icon.triangle[1] = {static_cast<double>(r.L + d + 1), static_cast<double>(r.B - d)};
  icon.triangle[2] = {static_cast<double>(r.R - d + 1), static_cast<double>(r.T + r.H() / 2)};
  icon.pauseLeftX = r.L + w / 3;
  icon.pauseRightX = r.R - w / 3;
  icon.pauseTop = r.T + d;
  icon.pauseBottom = r.B - d;
  return icon;
}

// The inset is a tenth of the width. A 40-wide box at the origin gives d = 4, a triangle from
// (4,4) and (4,36) to (36,20), and the bar at x = 35 from y = 4 to 36, one unit left of the tip.
TrackingIcon TrackingIconFor(const IRECT& r) {
  TrackingIcon icon;
  const int d = r.W() / 10;
  icon.inset = d;
  icon.triangle[0] = {static_cast<double>(r.L + d), static_cast<double>(r.T + d)};
  icon.triangle[1] = {static_cast<double>(r.L + d), static_cast<double>(r.B - d)};
  icon.triangle[2] = {static_cast<double>(r.R - d), static_cast<double>(r.T + r.H() / 2)};
  icon.barX = r.R - 1 - d;
  icon.barTop = r.T + d;
  icon.barBottom = r.B - d;
  return icon;
}


}  // namespace qlm

namespace {

const IColor kWhite(255, 255, 255, 255);

// The fill consumes the traced path, so each call starts from an empty path.
void FillRoundedBox(cairo_t* cr, const IRECT& r, double radius, IColor colour) {
  qcairo_gui::qcairo_set_source_rgba(cr, colour);
  qcairo_gui::qcairo_rounded_rectangle(cr, r.L, r.T, r.W(), r.H(), radius);
  cairo_fill(cr);
}

void FillTriangle(cairo_t* cr, const qlm::IconPoint (&p)[3]) {
  qcairo_gui::qcairo_triangle(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
  cairo_fill(cr);
}

// Sets a 2-unit width on every call, so each stroke is that wide whatever width the context held
// before.
void StrokeLine(cairo_t* cr, double x1, double y1, double x2, double y2) {
  cairo_set_line_width(cr, 2.0);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

}  // namespace

// ---- toggles ---------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(IPlugBase* plug, IRECT rect, int paramIdx) : IControl(plug, rect, paramIdx) {
  // Double clicks are delivered as ordinary clicks, so each click of a quick pair toggles.
  SetMouseDblAsSingleClick(true);
}

// Every toggle hands its click to the shared rule, ignoring position and modifiers.
void ToggleSwitch::OnMouseDown(int, int, IMouseMod*) { qlm::ToggleFromClick(this); }

AutoResetSwitch::AutoResetSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor on,
                                 IColor off, double radius)
    : ToggleSwitch(plug, rect, paramIdx),
      qcairo_gui(base, this),
      qcairo_text(base),
      mOnColour(on),
      mOffColour(off),
      mRadius(radius) {}

bool AutoResetSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    // A value above 0.5 counts as on, so 0.5 itself is drawn off.
    FillRoundedBox(cr, r, mRadius, IsOn() ? mOnColour : mOffColour);
    // Two units above centre.
    qcairo_show_text(cr, "A", mLetterSize, kWhite, IRECT(r.L, r.T - 2, r.R, r.B - 2), _qcairo_text_w_center,
                     _qcairo_text_h_center);
  }
  qcairo_draw();
  return true;
}

PlayPauseSwitch::PlayPauseSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor belowHalf,
                                 IColor otherwise, double radius)
    : ToggleSwitch(plug, rect, paramIdx),
      qcairo_gui(base, this),
      qcairo_text(base),
      mBelowHalfColour(belowHalf),
      mOtherwiseColour(otherwise),
      mRadius(radius) {}

bool PlayPauseSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    // Below 0.5 selects the triangle and the first colour, while 0.5 and above draw two strokes.
    // The white source set next serves both shapes.
    const bool playing = GetValue() < 0.5;
    FillRoundedBox(cr, r, mRadius, playing ? mBelowHalfColour : mOtherwiseColour);
    const qlm::PlayPauseIcon icon = qlm::PlayPauseIconFor(r);
    qcairo_set_source_rgba(cr, kWhite);
    if (playing) {
      FillTriangle(cr, icon.triangle);
    } else {
      StrokeLine(cr, icon.pauseLeftX, icon.pauseTop, icon.pauseLeftX, icon.pauseBottom);
      StrokeLine(cr, icon.pauseRightX, icon.pauseTop, icon.pauseRightX, icon.pauseBottom);
    }
  }
  qcairo_draw();
  return true;
}

DisplaySwitch::DisplaySwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor text, IColor on,
                             IColor off, const char* label, int textSize, double radius)
    : ToggleSwitch(plug, rect, paramIdx),
      qcairo_gui(base, this),
      qcairo_text(base),
      mTextSize(textSize),
      mLabel(label),
      mTextColour(text),
      mOnColour(on),
      mOffColour(off),
      mRadius(radius) {}

bool DisplaySwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    FillRoundedBox(cr, r, mRadius, IsOn() ? mOnColour : mOffColour);
    qcairo_show_text(cr, mLabel, mTextSize, mTextColour, r, _qcairo_text_w_center, _qcairo_text_h_center);
  }
  qcairo_draw();
  return true;
}

TrackingSwitch::TrackingSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor on, IColor off)
    : ToggleSwitch(plug, rect, paramIdx), qcairo_gui(base, this), mOnColour(on), mOffColour(off) {}

bool TrackingSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const qlm::TrackingIcon icon = qlm::TrackingIconFor(*qcairo_get_draw_rect());
    // Only the colour follows the state. The triangle and bar are drawn the same either way, with
    // no background box.
    qcairo_set_source_rgba(cr, IsOn() ? mOnColour : mOffColour);
    FillTriangle(cr, icon.triangle);
    StrokeLine(cr, icon.barX, icon.barTop, icon.barX, icon.barBottom);
  }
  qcairo_draw();
  return true;
}

// ---- reset button ----------------------------------------------------------------------

ResetSwitch::ResetSwitch(DistributionDisplay* distribution, TextReadout* momentaryMax, TextReadout* shortTermMax,
                         TextReadout* truePeakMax, TimeInfo* timeline, LoudnessMeter* engine, IPlugBase* plug,
                         qcairo_base* base, IRECT rect, IColor flash, IColor idle, double radius)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mDistribution(distribution),
      mMaxReadouts{momentaryMax, shortTermMax, truePeakMax},
      mEngine(engine),
      mTimeline(timeline),
      mFlashColour(flash),
      mIdleColour(idle),
      mRadius(radius) {
  SetMouseDblAsSingleClick(true);
}

void ResetSwitch::OnMouseDown(int, int, IMouseMod*) {
  // Restarting the counter makes IsDirty report dirty again and Flashing true, so the button
  // flashes after each click.
  mFlashCounter = 0;
  // The timeline moves in the engine's hand-over, so no sample is measured
  // between the emptied histories and the new position.
  if (mEngine) {
    mEngine->ResetAllBuffers(mTimeline);
  } else if (mTimeline) {
    // Without an engine, the timeline alone restarts from the current time of day. With one, the
    // timeline is passed to ResetAllBuffers instead.
    mTimeline->StartNewMeasurement(mTimeline->SecondsOfDayNow());
  }
  if (mDistribution) mDistribution->ClearBins();
  // Each of the three readouts may be null and is then skipped.
  for (TextReadout* readout : mMaxReadouts)
    if (readout) readout->ResetHeldMaximum();
  // Runs last, after every store is cleared, so whatever it shows reads the emptied state.
  if (mAfterReset) mAfterReset();
  SetDirty(true);
}

// Counts its own redraws. After a click the counter climbs from 0 to 7 over seven dirty ticks, and
// every later call returns false until the next click.
bool ResetSwitch::IsDirty() {
  if (mFlashCounter > 6) return false;
  ++mFlashCounter;
  return true;
}

bool ResetSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    // Flashing holds while the counter is at most 5. Since IsDirty raises the counter before each
    // draw, ticks 1 to 5 show the flash colour and ticks 6 and 7 repaint idle.
    FillRoundedBox(cr, r, mRadius, Flashing() ? mFlashColour : mIdleColour);
    // Two diagonals inset a fifth of the width form the cross. A 40-wide box gives strokes from
    // (8,8) to (32,32) and from (32,8) to (8,32), relative to its corner.
    const int d = r.W() / 5;
    qcairo_set_source_rgba(cr, kWhite);
    StrokeLine(cr, r.L + d, r.T + d, r.R - d, r.B - d);
    StrokeLine(cr, r.R - d, r.T + d, r.L + d, r.B - d);
  }
  qcairo_draw();
  return true;
}
