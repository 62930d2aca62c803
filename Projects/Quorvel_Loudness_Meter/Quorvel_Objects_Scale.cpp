/*
 * Reads the scale's parameters into DbGridInputs, then draws numbers or lines at the levels
 * VisitDbGridLevels picks. Each control keeps its picture under a key built from those inputs and
 * its own look. ReadDbGridInputs turns Offset, Zoom, Relative Scale and the target into a top
 * level and an optional marker. AddToKey puts the same values in the key, so a parameter or target
 * change gives a new key. MeterTextScale turns each visited offset into a label rectangle, lifting
 * labels near the bottom by its inset. MeterLines, like the other grids, strokes lines through
 * DrawDbGridLines.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Meter.h"
#include "WDL/IPlug/IPlugBase.h"

namespace {

int TruncatedParam(IPlugBase* plug, int index) {
  const IParam* param = plug ? plug->GetParam(index) : nullptr;
  const double value = param ? param->Value() : 0.0;
  // Infinities, NaN and magnitudes of 1e9 or more give 0 rather than overflowing the int cast.
  // Other values truncate toward zero, so −12.7 becomes −12.
  if (!(std::fabs(value) < 1e9)) return 0;  // also NaN
  return static_cast<int>(value);
}

// Design units per dB over a height reduced by k; none without a zoom.
double UnitsPerDbFor(double height, double reduction, int zoom) {
  // Height 300, reduction 14, zoom 60: 286 / 60 ≈ 4.77 units per dB.
  return zoom > 0 ? (height - reduction) / zoom : 0.0;
}

int TargetOf(const std::atomic<int>* target) { return target ? target->load(std::memory_order_relaxed) : 0; }

// Clears the mouse target so clicks reach the controls beneath.
void MakeUnhittable(IControl& control) { control.SetTargetRECT(IRECT(0, 0, 0, 0)); }

}  // namespace

DbGridInputs ReadDbGridInputs(IPlugBase* plug, int targetLevel) {
  DbGridInputs grid;
  grid.top = TruncatedParam(plug, kMeterOffsetParam);
  grid.zoom = TruncatedParam(plug, kMeterZoomParam);
  const IParam* relative = plug ? plug->GetParam(kMeterRelativeScaleParam) : nullptr;
  // Relative, offset 0, target −23: top becomes 23 and nothing is marked. Otherwise top stays 0
  // and −23 is the marker.
  if (relative && relative->Bool())
    grid.top -= targetLevel;
  else
    grid.marker = targetLevel;
  return grid;
}

void AddToKey(qcairo_draw_key& key, const DbGridInputs& grid) {
  key.add(grid.top);
  key.add(grid.zoom);
  // Both the presence flag and the value go in, so no marker and a marker at 0 give different
  // keys.
  key.add(grid.marker.has_value());
  key.add(grid.marker.value_or(0));
}

void DrawDbGridLines(cairo_t* cr, double left, double top, double right, double height, const DbGridInputs& grid,
                     double zoom, double lineWidth, IColor colour) {
  if (!cr) return;
  // The line width comes off the height, as in MeterLines' units per dB, so both agree on where
  // levels lie.
  const double unitsPerDb = zoom > 0.0 ? (height - lineWidth) / zoom : 0.0;
  qcairo_gui::qcairo_set_source_rgba(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  VisitDbGridLevels(grid.top, zoom, grid.marker, unitsPerDb, [&](int, double offset) {
    // The +0.5 centres a one-unit line on a pixel row, so it is not split across two half-covered
    // rows.
    const double y = top + offset + 0.5;
    cairo_move_to(cr, left, y);
    cairo_line_to(cr, right, y);
    cairo_stroke(cr);
  });
}

// ---- MeterTextScale --------------------------------------------------------------

MeterTextScale::MeterTextScale(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double fontSize,
                               const std::atomic<int>* target)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mTarget(target),
      mSize(fontSize),
      mColour(colour) {
  MakeUnhittable(*this);
}

bool MeterTextScale::Draw(IGraphics*) {
  const DbGridInputs grid = ReadDbGridInputs(mPlug, TargetOf(mTarget));
  mDrawKey.clear();
  AddToKey(mDrawKey, grid);
  mDrawKey.add(mSize);
  mDrawKey.add(mColour);
  mDrawKey.add(mBottomInset);
  mDrawKey.add(qcairo_font_identity());
  qcairo_draw_in_rect_kept(mPicture, mDrawKey, [&](cairo_t* cr, const IRECT& r) {
    mTop = grid.top;
    mZoom = grid.zoom;
    // mSize + 4 comes off the height, leaving room under the lowest level for a label hanging from
    // it.
    mUnitsPerDb = UnitsPerDbFor(r.H(), mSize + 4.0, mZoom);
    // The ascent is measured only when an inset is set; LabelTop does not use it otherwise.
    const double ascent = mBottomInset > 0.0 ? FontAscent(cr) : 0.0;
    VisitDbGridLevels(mTop, mZoom, grid.marker, mUnitsPerDb, [&](int level, double offset) {
      const double truncated = std::trunc(offset);
      // With a negative top, a tier's first level can lie above top. For example, top −5 with step
      // 3 gives first −3, and its negative offset draws no label.
      if (truncated < 0.0 || truncated > 1e9) return;  // above the top edge
      mLabel.SetFormatted(10, "%i", level);
      const IRECT place(r.L, LabelTop(r, truncated, ascent), r.R, r.B);
      qcairo_show_text(cr, mLabel.Get(), mSize, mColour, place, _qcairo_text_w_right, _qcairo_text_h_top);
    });
  });
  return true;
}

double MeterTextScale::FontAscent(cairo_t* cr) {
  // Measured on a face set up just for this and released afterwards, at mSize.
  qcairo_initialize_font_face(cr);
  cairo_set_font_size(cr, mSize);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  qcairo_destroy_font_face();
  return font.ascent;
}

int MeterTextScale::LabelTop(const IRECT& r, double offset, double ascent) const {
  const int top = r.T + static_cast<int>(offset);
  if (!(mBottomInset > 0.0)) return top;
  // Numbers are digits and a minus sign: their ink ends on the baseline,
  // which a top-aligned text puts one ascent below the rectangle's top.
  const int highestFit = static_cast<int>(std::floor(r.B - mBottomInset - ascent));
  // Example: r.T 0, r.B 300, inset 10, ascent 12, offset 285. The highest fit is floor(300 − 10 −
  // 12) = 278, so the label's top is 278 rather than 285.
  return std::min(top, highestFit);
}

// ---- MeterLines -------------------------------------------------------------------

MeterLines::MeterLines(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double lineWidth,
                       const std::atomic<int>* target)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mTarget(target),
      mLineWidth(lineWidth),
      mColour(colour) {
  MakeUnhittable(*this);
}

bool MeterLines::Draw(IGraphics*) {
  const DbGridInputs grid = ReadDbGridInputs(mPlug, TargetOf(mTarget));
  mDrawKey.clear();
  AddToKey(mDrawKey, grid);
  mDrawKey.add(mLineWidth);
  mDrawKey.add(mColour);
  qcairo_draw_in_rect_kept(mPicture, mDrawKey, [&](cairo_t* cr, const IRECT& r) {
    mTop = grid.top;
    mZoom = grid.zoom;
    // Here the line width, not the font size, comes off the height.
    mUnitsPerDb = UnitsPerDbFor(r.H(), mLineWidth, mZoom);
    DrawDbGridLines(cr, r.L, r.T, r.R, r.H(), grid, mZoom, mLineWidth, mColour);
  });
  return true;
}
