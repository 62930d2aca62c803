/*
 * Draws the meter window's small objects and works out their geometry from the scale parameters.
 * The bar and the marker read Offset, Split Up and Zoom again at every draw through
 * ReadMeterScale. UnitsPerDb turns a level into a design-unit offset from the rectangle's top,
 * with levels at the Offset landing on the top edge. All painting happens inside
 * qcairo_draw_in_rect. TextDraw is the one object that keeps its picture; it keys that picture on
 * everything it shows.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Meter.h"

#include <algorithm>
#include <cmath>

#include "WDL/IPlug/IPlugBase.h"

namespace {

// A null plug-in or a missing parameter reads as 0.
double ParamValue(IPlugBase* plug, int index) {
  const IParam* param = plug ? plug->GetParam(index) : nullptr;
  return param ? param->Value() : 0.0;
}

int TruncatedParam(IPlugBase* plug, int index) {
  const double value = ParamValue(plug, index);
  // Magnitudes of 1e9 or more read as 0, and so does NaN. Other values truncate toward zero, so
  // -23.9 becomes -23.
  if (!(std::fabs(value) < 1e9)) return 0;  // also NaN
  return static_cast<int>(value);
}

// Design units per dB for a height and zoom; negative because levels grow
// upward. A zoom that is not positive (or not finite) lays every level on
// the top edge instead of dividing by zero.
double UnitsPerDb(double height, double zoom) {
  // A zero, negative, NaN or infinite zoom gives 0 units per dB, so every level lands on the top
  // edge.
  if (!(zoom > 0.0) || !std::isfinite(zoom)) return 0.0;
  // For example, height 300 and zoom 60 give -5 units per dB.
  return height * (-1.0 / zoom);
}

}  // namespace

MeterScale ReadMeterScale(IPlugBase* plug) {
  MeterScale scale;
  scale.offset = TruncatedParam(plug, kMeterOffsetParam);
  scale.split = TruncatedParam(plug, kMeterSplitUpParam);
  scale.zoom = ParamValue(plug, kMeterZoomParam);
  return scale;
}

// ---- RoundedRect ---------------------------------------------------------------

RoundedRect::RoundedRect(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double radius)
    : IControl(plug, rect, -1), qcairo_gui(base, this), qcairo_text(base), mColour(colour), mRadius(radius) {}

bool RoundedRect::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    qcairo_set_source_rgba(cr, mColour);
    qcairo_rounded_rectangle(cr, r.L, r.T, r.W(), r.H(), mRadius);
    cairo_fill(cr);
  });
  return true;
}

// ---- TextDraw ------------------------------------------------------------------

TextDraw::TextDraw(IPlugBase* plug, qcairo_base* base, const char* text, double size, IColor colour, IRECT rect,
                   _qcairo_text_w_aligement wAlign, _qcairo_text_h_aligement hAlign)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mText(text),
      mSize(size),
      mColour(colour),
      mWAlign(wAlign),
      mHAlign(hAlign) {}

bool TextDraw::Draw(IGraphics*) {
  // The key is rebuilt at each draw from every input the drawing uses: both texts, size, margin,
  // colour, alignments, fit mode and font. A change to any of them therefore gives a different
  // key.
  mDrawKey.clear();
  mDrawKey.add_text(mText);
  mDrawKey.add_text(mShortText);
  for (double value : {mSize, mMargin}) mDrawKey.add(value);
  mDrawKey.add(mColour);
  for (int value : {int(mWAlign), int(mHAlign), int(mFitMode)}) mDrawKey.add(value);
  mDrawKey.add(qcairo_font_identity());
  qcairo_draw_in_rect_kept(mPicture, mDrawKey, [&](cairo_t* cr, const IRECT& r) {
    if (mFitMode)
      DrawFitted(cr);
    else
      qcairo_show_text(cr, mText, mSize, mColour, r, mWAlign, mHAlign);
  });
  return true;
}

void TextDraw::DrawFitted(cairo_t* cr) {
  const IRECT* r = qcairo_get_draw_rect();
  qcairo_set_source_rgba(cr, mColour);
  qcairo_initialize_font_face(cr);
  cairo_set_font_size(cr, mSize);
  qcairo_set_text(cr, mText);
  qcairo_calculate_extents(cr);
  // The short text is used when 2 * margin + width reaches the box width. For example, width 90
  // with margin 5 in a 100-wide box gives 100 >= 100, so the short form is chosen.
  if (TextNeedsShortForm(qcairo_get_text_extents()->width, mMargin, r->W())) qcairo_set_text(cr, mShortText);
  qcairo_set_text_position(cr, *r, _qcairo_text_w_center, _qcairo_text_h_center);
  qcairo_show_text(cr);
  // This releases the face set up by qcairo_initialize_font_face, after the text has been shown.
  qcairo_destroy_font_face();
}

// ---- TextDrawWDLString -----------------------------------------------------------

TextDrawWDLString::TextDrawWDLString(IPlugBase* plug, qcairo_base* base, WDL_String* text, double size,
                                     IColor colour, IRECT rect, _qcairo_text_w_aligement wAlign,
                                     _qcairo_text_h_aligement hAlign)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mString(text),
      mSize(size),
      mColour(colour),
      mWAlign(wAlign),
      mHAlign(hAlign) {}

bool TextDrawWDLString::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    // A null string, or a null pointer from Get, shows as empty text.
    const char* text = mString ? mString->Get() : "";
    qcairo_show_text(cr, text ? text : "", mSize, mColour, r, mWAlign, mHAlign);
  });
  return true;
}

// ---- MainMeter -------------------------------------------------------------------

MainMeterGeometry ComputeMainMeterGeometry(double height, double level, int offset, int split, double zoom) {
  const double unitsPerDb = UnitsPerDb(height, zoom);
  MainMeterGeometry geometry;
  // The lower part is capped at the split. With height 300, zoom 60, offset 0 and split -20, a
  // level of -10 gives lowerTop 100 and upperTop 50. A level of -30 gives 150 for both, so the
  // upper part is empty.
  geometry.lowerTop = (std::min(level, static_cast<double>(split)) - offset) * unitsPerDb;
  geometry.upperTop = (level - offset) * unitsPerDb;
  return geometry;
}

MainMeter::MainMeter(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor belowSplit, IColor aboveSplit)
    : IControl(plug, rect, -1),
      qcairo_gui(base, this),
      qcairo_text(base),
      mBelowSplit(belowSplit),
      mAboveSplit(aboveSplit) {}

bool MainMeter::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    // The scale is stored in the members so they hold what the last draw used.
    const MeterScale scale = ReadMeterScale(mPlug);
    mOffset = scale.offset;
    mSplit = scale.split;
    mZoom = scale.zoom;
    const double level = GetLevel();
    const double height = r.H();
    const MainMeterGeometry g = ComputeMainMeterGeometry(height, level, mOffset, mSplit, mZoom);

    qcairo_set_source_rgba(cr, mBelowSplit);
    cairo_set_line_width(cr, 2.0);
    // The 2-unit base line along the bottom is drawn in the below-split colour.
    cairo_move_to(cr, r.L, r.B);
    cairo_line_to(cr, r.R, r.B);
    cairo_stroke(cr);
    cairo_rectangle(cr, r.L, r.T + g.lowerTop, r.W(), height - g.lowerTop);
    cairo_fill(cr);

    qcairo_set_source_rgba(cr, mAboveSplit);
    // The height is lowerTop - upperTop, which is 0 whenever the level is at or below the split.
    cairo_rectangle(cr, r.L, r.T + g.upperTop, r.W(), g.lowerTop - g.upperTop);
    cairo_fill(cr);
  });
  return true;
}

// ---- MeterTriangle -----------------------------------------------------------------

double ComputeTriangleTipY(double top, double bottom, double level, int offset, double zoom, int size) {
  // Integer division: a size of 9 gives a half of 4.
  const int half = size / 2;
  const double y = top + (level - offset) * UnitsPerDb(bottom - top, zoom);
  // Only the bottom is clamped: with bottom 300 and size 10 the tip stays at or above 295, so the
  // lower half never leaves the rectangle. A level above the offset can still put the tip above
  // the top.
  return std::min(y, bottom - half);
}

MeterTriangle::MeterTriangle(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, int size)
    : IControl(plug, rect, -1), qcairo_gui(base, this), qcairo_text(base), mColour(colour), mSize(size) {}

bool MeterTriangle::Draw(IGraphics*) {
  qcairo_draw_in_rect([&](cairo_t* cr, const IRECT& r) {
    const MeterScale scale = ReadMeterScale(mPlug);
    mOffset = scale.offset;
    mZoom = scale.zoom;
    const int half = mSize / 2;
    const double y = ComputeTriangleTipY(r.T, r.B, GetLevel(), mOffset, mZoom, mSize);
    qcairo_set_source_rgba(cr, mColour);
    // The tip sits on the left edge and points at the bar. The base runs along the right edge from
    // y - half to y + half.
    qcairo_triangle(cr, r.L, y, r.R, y - half, r.R, y + half);
    cairo_fill(cr);
  });
  return true;
}
