/*
 * Gives each control the plug-in's shared cairo context. The constructor fixes a pointer to the
 * owner's rectangle, prepare copies the base's surface and context and clips to that rectangle
 * within the pass's update clip, and the closing call resets the clip to the update clip alone.
 * Static helpers add closed sub-paths and set colour sources from IColor channels.
 */
#include "QCAIRO/qcairo_gui.h"

#include <cmath>

#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IPlugBase.h"

namespace {

// A null owner leaves the rectangle null, so every later prepare sets no clip. A null resize
// object at this moment selects the pixel rectangle for the control's whole life.
IRECT* ChooseDrawRect(qcairo_base* base, IControl* owner) {
  if (!owner) return nullptr;
  IPlugBase* plug = base ? base->GetIPlugBase() : nullptr;
  return (plug && plug->GetGUIResize()) ? owner->GetDrawRECT() : owner->GetRECT();
}

void AddRect(cairo_t* cr, const IRECT* r) {
  cairo_rectangle(cr, r->L, r->T, r->R - r->L, r->B - r->T);
}

}  // namespace

qcairo_gui::qcairo_gui(qcairo_base* base, IControl* owner)
    : mDrawRect(ChooseDrawRect(base, owner)), mBase(base), mOwner(owner) {}

void qcairo_gui::qcairo_prepare_draw() {
  mSurface = mBase ? mBase->get_surface() : nullptr;
  mContext = mBase ? mBase->get_cr() : nullptr;
  // The handles are refreshed before this check, so the getters show the base's current surface
  // and context even when no clip is set.
  if (!mContext || !mDrawRect) return;
  cairo_new_path(mContext);
  AddRect(mContext, mDrawRect);
  cairo_clip(mContext);
  mBase->clip_to_update(mContext);
}

void qcairo_gui::qcairo_draw() {
  if (!mContext) return;
  cairo_reset_clip(mContext);
  if (mBase) mBase->clip_to_update(mContext);
}

void qcairo_gui::qcairo_reset_clip(cairo_t* cr) {
  if (!cr || !mDrawRect) return;
  cairo_reset_clip(cr);
  AddRect(cr, mDrawRect);
  cairo_clip(cr);
  if (mBase) mBase->clip_to_update(cr);
}

// Adding the rectangle and the device scale makes a move, a resize or a scale change give a
// different key, so no kept picture is put back. mDrawRect must be non-null here; the kept-draw
// template checks it first.
void qcairo_gui::add_frame_to_key(qcairo_draw_key& key) const {
  key.add(*mDrawRect);
  double sx = 1.0, sy = 1.0;
  if (mSurface) cairo_surface_get_device_scale(mSurface, &sx, &sy);
  key.add(sx);
  key.add(sy);
}

bool qcairo_gui::qcairo_drawn_whole() const {
  return mBase && mDrawRect && mBase->pass_keeps_pictures() && mBase->update_clip_covers(*mDrawRect);
}

void qcairo_gui::qcairo_rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (!cr) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2.0, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, M_PI / 2.0);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2.0, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3.0 * M_PI / 2.0);
  cairo_close_path(cr);
}

void qcairo_gui::qcairo_circle(cairo_t* cr, double x, double y, double r) {
  if (cr) cairo_arc(cr, x, y, r, 0.0, 2.0 * M_PI);
}

void qcairo_gui::qcairo_triangle(cairo_t* cr, double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!cr) return;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_line_to(cr, x3, y3);
  cairo_close_path(cr);
}

void qcairo_gui::qcairo_set_source_rgba(cairo_t* cr, IColor c) {
  if (cr) cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

void qcairo_gui::qcairo_set_source_rgba(cairo_t* cr, const IColor* c) {
  if (c) qcairo_set_source_rgba(cr, *c);
}

void qcairo_gui::qcairo_set_source_rgba_fast(cairo_t* cr, IColor c) {
  // Multiplying by 1/256 replaces the divide; 128 gives exactly 0.5.
  const double k = 0.00390625;
  if (cr) cairo_set_source_rgba(cr, c.R * k, c.G * k, c.B * k, c.A * k);
}

void qcairo_gui::qcairo_set_source_rgba_fast(cairo_t* cr, const IColor* c) {
  if (c) qcairo_set_source_rgba_fast(cr, *c);
}
