/*
 * Builds the overlay panels' controls: the gear and layout toggle buttons, rounded panel
 * backgrounds with a close box, and slide switches, each drawn with cairo between
 * qcairo_prepare_draw and qcairo_draw. The free functions in qlm only compute geometry (gear
 * outline, close box, window width), and the controls trace what they return. Clicks go through
 * the shared ToggleFromClick and SetParameterFromControl helpers. A panel background recomputes
 * its close box at each draw and tests clicks against it in design units. After toggling, a view
 * switch reads both show parameters back, writes whichever plug-in flags it was given, and resizes
 * the window through SizeWindowForView.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Panels.h"

#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace qlm {

namespace {

// A point at the given angle in radians on a circle around (cx, cy). Angle 0 points along +x and
// positive angles turn toward +y, which is downward on screen.
PanelPoint PointAt(double cx, double cy, double radius, double angle) {
  return {cx + std::cos(angle) * radius, cy + std::sin(angle) * radius};
}

}  // namespace

GearShape GearShapeFor(const IRECT& r) {
  GearShape gear;
  const int w = r.W();
  const int h = r.H();
  gear.centreX = r.L + w / 2;
  gear.centreY = r.T + h / 2;
  // w / 2 is integer division, so the centre and the outer radius are whole units while the other
  // two radii are fractional; w = 27 gives outer 13, inner 10.0 and hole about 7.3.
  gear.outerRadius = w / 2;
  gear.innerRadius = w / 2.7;
  gear.holeRadius = w / 3.7;
  const double tooth = M_PI / 28.0;
  const double flank = 3.0 * M_PI / 140.0;
  // The start point is the leading corner of the first tooth top. Draw's close_path joins the
  // outline back to it. If the loop's last step lands on 2π, that step's final outer point falls
  // on this same angle.
  gear.outline.push_back(PointAt(gear.centreX, gear.centreY, gear.outerRadius, tooth));
  int k = 1;
  // The angle is accumulated by repeated addition, as far as a full turn.
  for (double a = M_PI / 7.0; a <= 2.0 * M_PI; a += M_PI / 7.0, ++k) {
    // Odd steps end a tooth top just before a and drop to the inner circle just after it; even
    // steps climb back. Each pair of steps therefore makes one gap and one tooth: the first top
    // runs from π/28 to 3π/28, and the first gap floor from 23π/140 to 37π/140.
    if (k % 2 == 1) {
      gear.outline.push_back(PointAt(gear.centreX, gear.centreY, gear.outerRadius, a - tooth));
      gear.outline.push_back(PointAt(gear.centreX, gear.centreY, gear.innerRadius, a + flank));
    } else {
      gear.outline.push_back(PointAt(gear.centreX, gear.centreY, gear.innerRadius, a - flank));
      gear.outline.push_back(PointAt(gear.centreX, gear.centreY, gear.outerRadius, a + tooth));
    }
  }
  return gear;
}

// A 15-unit square inset 10 units from the top-right corner. Draw strokes its X on these same
// coordinates, so the two must change together.
IRECT PanelCloseBox(const IRECT& r) { return IRECT(r.R - 25, r.T + 10, r.R - 10, r.T + 25); }

bool CloseBoxContains(const IRECT& box, int x, int y) {
  // The unset box, all zero until the first draw, matches no click.
  if (box.L == 0 && box.T == 0 && box.R == 0) return false;
  // Half-open on both axes: a click on R or B is outside, so a 15-unit box has 15 hit columns.
  return box.L <= x && x < box.R && box.T <= y && y < box.B;
}

// With both flags on, the window is 1050 wide and can be dragged up to 10500. With the histogram
// off it is 1050 − 610 = 440, or 940 − 610 = 330 without the distribution, and the maximum equals
// the width.
ViewWindowSize ViewWindowSizeFor(bool showDistribution, bool showHistogram) {
  double width = showDistribution ? 1050.0 : 940.0;
  if (!showHistogram) width -= 610.0;
  return {width, showHistogram ? 10.0 * width : width};
}

void SizeWindowForView(IPlugBase* plug, bool showDistribution, bool showHistogram, bool resizeNow) {
  IPlugGUIResize* resize = plug ? plug->GetGUIResize() : nullptr;
  // Without a plug-in or a resize object nothing changes, not even the limits.
  if (!resize) return;
  const ViewWindowSize size = ViewWindowSizeFor(showDistribution, showHistogram);
  resize->SetWindowSizeLimits(0, size.width, kViewWindowHeight, size.maxWidth, kViewWindowMaxHeight);
  resize->SetWindowSize(size.width, kViewWindowHeight);
  // Without resizeNow only the stored limits and size change; the graphics keep their current
  // size.
  if (resizeNow) resize->ResizeGraphics();
}

}  // namespace qlm

namespace {

// The track is a pill inset 2·margin at the sides and margin at top and bottom. The thumb is a
// full-height circle at one end, so it overhangs the track. Example, h = 22: margin 4, track 14
// high from L+8 to R−8, thumb radius 11 centred at L+11 or R−11.
void DrawSlideSwitch(cairo_t* cr, const IRECT& r, bool on, const SlideSwitchColours& colours) {
  const double h = r.H();
  const double margin = h / 5.5;
  const double trackHeight = h - 2.0 * margin;
  qcairo_gui::qcairo_set_source_rgba(cr, on ? colours.trackOn : colours.trackOff);
  qcairo_gui::qcairo_rounded_rectangle(cr, r.L + 2.0 * margin, r.T + margin, r.W() - 4.0 * margin, trackHeight,
                                       trackHeight / 2.0);
  cairo_fill(cr);
  const double thumbX = on ? r.R - h / 2.0 : r.L + h / 2.0;
  qcairo_gui::qcairo_set_source_rgba(cr, on ? colours.thumbOn : colours.thumbOff);
  cairo_new_sub_path(cr);
  cairo_arc(cr, thumbX, r.T + h / 2.0, h / 2.0, 0.0, 2.0 * M_PI);
  cairo_fill(cr);
}

}  // namespace

// ---- buttons ------------------------------------------------------------------

SettingsSwitch::SettingsSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor icon)
    : IControl(plug, rect, paramIdx), qcairo_gui(base, this), mIconColour(icon) {
  // Double clicks arrive as ordinary clicks, so each click of a fast pair toggles.
  SetMouseDblAsSingleClick(true);
}

void SettingsSwitch::OnMouseDown(int, int, IMouseMod*) { qlm::ToggleFromClick(this); }

bool SettingsSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    // The outline is rebuilt from the draw rectangle at every draw. The rectangle's width sets
    // every radius, so the icon fits a square rectangle.
    const qlm::GearShape gear = qlm::GearShapeFor(*qcairo_get_draw_rect());
    qcairo_set_source_rgba(cr, mIconColour);
    cairo_move_to(cr, gear.outline[0].x, gear.outline[0].y);
    for (size_t i = 1; i < gear.outline.size(); ++i) cairo_line_to(cr, gear.outline[i].x, gear.outline[i].y);
    cairo_close_path(cr);
    // After close_path the current point is the outline's start. Without a new sub-path, the arc
    // would be joined to that point by a line.
    cairo_new_sub_path(cr);
    // Even-odd filling turns the circle nested inside the outline into a hole. The rule stays in
    // the context, so it is put back to winding after the fill.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cr, gear.centreX, gear.centreY, gear.holeRadius, 0.0, 2.0 * M_PI);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  qcairo_draw();
  return true;
}

ViewSelectorButton::ViewSelectorButton(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor icon)
    : IControl(plug, rect, paramIdx), qcairo_gui(base, this), mIconColour(icon) {
  SetMouseDblAsSingleClick(true);
}

void ViewSelectorButton::OnMouseDown(int, int, IMouseMod*) { qlm::ToggleFromClick(this); }

bool ViewSelectorButton::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    // Three columns with 2-unit gaps: a full-height left block, a top-right block two columns
    // wide, and two single blocks below it. Example, W = 34 and H = 22: u = 10, v = 10, and the
    // blocks end exactly at the right edge (12 + 22 = 34).
    const double u = (r.W() - 4) / 3.0;
    const double v = (r.H() - 2) / 2.0;
    qcairo_set_source_rgba(cr, mIconColour);
    cairo_rectangle(cr, r.L, r.T, u, r.H());
    cairo_rectangle(cr, r.L + u + 2, r.T, 2 * u + 2, v);
    cairo_rectangle(cr, r.L + u + 2, r.T + v + 2, u, v);
    cairo_rectangle(cr, r.L + 2 * u + 4, r.T + v + 2, u, v);
    cairo_fill(cr);
  }
  qcairo_draw();
  return true;
}

// ---- panel backgrounds ------------------------------------------------------------

PanelBackground::PanelBackground(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor fill, int paramIdx,
                                 double radius)
    : IControl(plug, rect, paramIdx), qcairo_gui(base, this), qcairo_text(base), mFillColour(fill), mRadius(radius) {
  SetMouseDblAsSingleClick(true);
}

void PanelBackground::OnMouseDown(int x, int y, IMouseMod*) {
  const double scale = qlm::InterfaceScale(mPlug);
  // Pixels are divided by the interface scale to reach the design units of mCloseBox. At scale 2,
  // a click at (1000, 30) tests (500, 15).
  const int designX = static_cast<int>(x / scale);
  const int designY = static_cast<int>(y / scale);
  // Only a click inside the box of an open panel (value above 0.5) closes it. Any other click
  // returns here, still taken by this control.
  if (!qlm::CloseBoxContains(mCloseBox, designX, designY) || GetValue() <= 0.5) return;
  qlm::SetParameterFromControl(this, 0.0);
  SetDirty(true);
}

bool PanelBackground::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) {
    const IRECT& r = *qcairo_get_draw_rect();
    qcairo_set_source_rgba(cr, mFillColour);
    qcairo_rounded_rectangle(cr, r.L, r.T, r.W(), r.H(), mRadius);
    cairo_fill(cr);
    // Refreshed from each draw's rectangle, so clicks are tested against where the box was last
    // drawn.
    mCloseBox = qlm::PanelCloseBox(r);
    qcairo_set_source_rgba(cr, IColor(255, 255, 255, 255));
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, r.R - 25, r.T + 25);
    cairo_line_to(cr, r.R - 10, r.T + 10);
    cairo_move_to(cr, r.R - 25, r.T + 10);
    cairo_line_to(cr, r.R - 10, r.T + 25);
    cairo_stroke(cr);
  }
  qcairo_draw();
  return true;
}

// ---- slide switches ------------------------------------------------------------------

MaterialDesignSwitch::MaterialDesignSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx,
                                           IColor trackOn, IColor trackOff, IColor thumbOn, IColor thumbOff)
    : IControl(plug, rect, paramIdx), qcairo_gui(base, this), mColours{trackOn, trackOff, thumbOn, thumbOff} {
  SetMouseDblAsSingleClick(true);
}

void MaterialDesignSwitch::OnMouseDown(int, int, IMouseMod*) { qlm::ToggleFromClick(this); }

bool MaterialDesignSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  // Drawn on at 0.5 or above.
  if (cairo_t* cr = qcairo_get_cr()) DrawSlideSwitch(cr, *qcairo_get_draw_rect(), GetValue() >= 0.5, mColours);
  qcairo_draw();
  return true;
}

ViewSwitch::ViewSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, bool* showDistribution,
                       bool* showHistogram, IColor trackOn, IColor trackOff, IColor thumbOn, IColor thumbOff)
    : IControl(plug, rect, paramIdx),
      qcairo_gui(base, this),
      mShowDistribution(showDistribution),
      mShowHistogram(showHistogram),
      mColours{trackOn, trackOff, thumbOn, thumbOff} {
  SetMouseDblAsSingleClick(true);
}

void ViewSwitch::OnMouseDown(int, int, IMouseMod*) {
  // The toggle without its final SetDirty, which comes after the resize.
  qlm::SetParameterFromControl(this, GetValue() > 0.5 ? 0.0 : 1.0);
  // Both parameters are read back after the toggle, so the pair is current whichever switch was
  // clicked.
  const bool showDistribution = qlm::ParamIsOn(mPlug, qlm::kShowDistribution);
  const bool showHistogram = qlm::ParamIsOn(mPlug, qlm::kShowHistogram);
  // Either pointer may be null; the window still follows the parameters.
  if (mShowDistribution) *mShowDistribution = showDistribution;
  if (mShowHistogram) *mShowHistogram = showHistogram;
  qlm::SizeWindowForView(mPlug, showDistribution, showHistogram, true);
  SetDirty(true);
}


bool ViewSwitch::Draw(IGraphics*) {
  qcairo_prepare_draw();
  if (cairo_t* cr = qcairo_get_cr()) DrawSlideSwitch(cr, *qcairo_get_draw_rect(), GetValue() >= 0.5, mColours);
  qcairo_draw();
  return true;
}
