#pragma once
// qcairo_gui: the drawing helper a control carries as a non-public base. It
// hands the control the plug-in's shared cairo context, clips drawing to the
// control's rectangle and offers a few path and colour helpers.
//
// The rectangle is a pointer into the owning control, chosen once at
// construction: the design-unit drawing rectangle when the plug-in has an
// interface-resize object by then, else the pixel rectangle. Layout changes
// are therefore seen at the next draw without any call here.
//
// Every Draw: qcairo_prepare_draw(), paths in design units, qcairo_draw().
// [main thread] only.

#include "QCAIRO/qcairo_handles.h"
#include "QCAIRO/qcairo_picture_cache.h"
#include "WDL/IPlug/IPlugStructs.h"

class IControl;
class qcairo_base;

class qcairo_gui {
 public:
  qcairo_gui(qcairo_base* base, IControl* owner);
  qcairo_gui(const qcairo_gui&) = delete;
  qcairo_gui& operator=(const qcairo_gui&) = delete;

  // Takes the base's surface and context, starts a new path and clips to
  // the drawing rectangle within the pass's update clip.
  void qcairo_prepare_draw();
  // Resets the clip to the pass's update clip.
  void qcairo_draw();
  // Resets the clip and clips to the drawing rectangle (within the update
  // clip) again, without a new path first: a path under construction joins
  // the clip.
  void qcairo_reset_clip(cairo_t* cr);
  // The frame of a control's drawing: prepares, runs body(context, drawing
  // rectangle) when both exist, then resets the clip.
  template <class Body>
  void qcairo_draw_in_rect(Body&& body) {
    qcairo_prepare_draw();
    if (mContext && mDrawRect) body(mContext, *mDrawRect);
    qcairo_draw();
  }

  // The same through a kept picture: key holds everything body reads (the
  // drawing rectangle and the surface's scale are added here). While the key
  // and the pixels beneath are what they were, and this pass draws the whole
  // rectangle, the last picture is put back instead of running body.
  template <class Body>
  void qcairo_draw_in_rect_kept(qcairo_picture_cache& picture, qcairo_draw_key& key, Body&& body) {
    qcairo_prepare_draw();
    if (mContext && mDrawRect) {
      const bool keepable = qcairo_drawn_whole();
      if (keepable) add_frame_to_key(key);
      if (!keepable || !picture.restore(mSurface, *mDrawRect, key)) {
        body(mContext, *mDrawRect);
        if (keepable) picture.keep(mSurface);
      }
    }
    qcairo_draw();
  }

  // A closed rounded rectangle as a new sub-path.
  static void qcairo_rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r);
  // A full circle without a new sub-path: after a current point, a line
  // joins it to (x + r, y).
  static void qcairo_circle(cairo_t* cr, double x, double y, double r);
  static void qcairo_triangle(cairo_t* cr, double x1, double y1, double x2, double y2, double x3, double y3);
  // Channels / 255.
  static void qcairo_set_source_rgba(cairo_t* cr, IColor colour);
  static void qcairo_set_source_rgba(cairo_t* cr, const IColor* colour);
  // Channels / 256, so 255 gives 255/256.
  static void qcairo_set_source_rgba_fast(cairo_t* cr, IColor colour);
  static void qcairo_set_source_rgba_fast(cairo_t* cr, const IColor* colour);

  // Whether this pass's update clip holds the whole drawing rectangle and
  // the pass may put back kept pictures: what a kept picture needs.
  bool qcairo_drawn_whole() const;

  IRECT* qcairo_get_draw_rect() const { return mDrawRect; }
  cairo_t* qcairo_get_cr() const { return mContext; }
  cairo_surface_t* qcairo_get_surface() const { return mSurface; }
  qcairo_base* qcairo_get_base() const { return mBase; }

 protected:
  void add_frame_to_key(qcairo_draw_key& key) const;

  IRECT* mDrawRect;
  qcairo_base* mBase;
  cairo_surface_t* mSurface = nullptr;  // the base's, copied at every prepare
  cairo_t* mContext = nullptr;
  IControl* mOwner;
};
