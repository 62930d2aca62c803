#pragma once
// qcairo_scroll_layer: a picture of a control's rectangle kept in an image of
// its own, for content that scrolls to the left by whole pixels. A control
// draws only what scrolled in (and whatever else changed, from some x to the
// right edge) into the layer, then copies the layer onto the window and
// draws what moves freely over it.
//
// The layer holds what lay beneath on the window too, so that putting it
// back is a copy rather than a blend. It can move only while what lies
// beneath is the same along every pixel row (a plain background), and is
// the same as when the layer took it: take_beneath() says whether the layer
// must be drawn whole.
//
// The layer has the window surface's pixel grid: the same device scale, and
// a pixel column `origin` on the window pixel where the rectangle's pixel
// box begins. It is twice the box wide: a move to the left moves the origin
// on, and the content is copied back to the start only when it reaches the
// end, so a move costs a copy of the box once every box width.
// [main thread] only.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "QCAIRO/qcairo_handles.h"
#include "WDL/IPlug/IPlugStructs.h"

class qcairo_scroll_layer {
 public:
  qcairo_scroll_layer() = default;
  qcairo_scroll_layer(const qcairo_scroll_layer&) = delete;
  qcairo_scroll_layer& operator=(const qcairo_scroll_layer&) = delete;

  // Fits the layer to `rect` (design units) at `scale` pixels a unit. True
  // when the layer was made anew: it is then transparent and nothing kept.
  bool bind(const IRECT& rect, double scale);
  bool bound() const { return mContext != nullptr; }
  double scale() const { return mScale; }
  // Width in pixels.
  int width() const { return mRight - mLeft; }

  // Reads what lies beneath on the window surface (before the control
  // draws): whether the layer's content can be kept and moved, that is
  // whether it is what the layer holds beneath and the same along each row.
  bool take_beneath(cairo_surface_t* window);
  // Instead of take_beneath, for a caller that knows nothing but one plain
  // fill lies beneath in this pass: whether the kept beneath is that one
  // colour all over (read from one pixel of the window).
  bool beneath_still_uniform(cairo_surface_t* window) const;

  // Moves the content `pixels` to the left.
  void shift_left(int pixels);
  // Puts what lies beneath back from design-unit x to the right edge (from
  // the pixel that x falls in) and returns the layer's context, in design
  // units, clipped to that part. Draw, then end_redraw().
  cairo_t* begin_redraw_from(double x);
  void end_redraw();

  // Copies the layer onto `cr` (a context on the window surface, in design
  // units) at its place, within the context's clip.
  void paint_onto(cairo_t* cr) const;

 private:
  qcairo_surface_ptr mSurface;
  qcairo_context_ptr mContext;  // declared after the surface: destroyed first
  IRECT mRect;
  double mScale = 0.0;
  int mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;  // pixel box on the window
  std::vector<uint32_t> mBeneath;  // the window's pixels beneath the box
  bool mBeneathKnown = false;
  bool mBeneathRowsPlain = false;  // each row of it one colour
  bool mBeneathUniform = false;    // all of it one colour
  uint32_t mBeneathColour = 0;
  int mOrigin = 0;  // the layer's pixel column on the box's left edge

  void PlaceContext();
  uint32_t* LayerRow(int y) const;
};
