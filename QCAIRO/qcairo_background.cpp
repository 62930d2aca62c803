/*
 * Paints the redrawn part of the window in the background colour and prepares the shared cairo
 * context for the controls drawn after it in the same pass. It applies the interface scale, resets
 * the clip, starts a pass on the base, and then clips to the update rectangle in design units.
 */
#include "QCAIRO/qcairo_background.h"

#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace {

IRECT WholeWindow(IGraphics* graphics) {
  return graphics ? IRECT(0, 0, graphics->Width(), graphics->Height()) : IRECT();
}

// The pass's update rectangle (pixels) in design units. A draw outside a
// pass, with no update rectangle yet, repaints everything.
void SetUpdateClip(qcairo_base* base, const IGraphics* graphics, double scale) {
  const IRECT update = graphics ? graphics->GetDrawRECT() : IRECT();
  // The negated test also rejects a NaN scale, which a plain scale <= 0 would let through.
  if (update.Empty() || !(scale > 0.0)) {
    base->clear_update_clip();
    return;
  }
  // Example: update pixels (300, 0, 600, 200) at scale 2 become design units (150, 0, 300, 100).
  base->set_update_clip(update.L / scale, update.T / scale, update.R / scale, update.B / scale);
}

}  // namespace

qcairo_background::qcairo_background(IPlugBase* plug, qcairo_base* base, IGraphics* graphics, double red,
                                     double green, double blue)
    : IControl(plug, WholeWindow(graphics), -1),
      mRed(red),
      mGreen(green),
      mBlue(blue),
      mBase(base),
      mGraphics(graphics) {}

bool qcairo_background::Draw(IGraphics* graphics) {
  mSurface = mBase ? mBase->get_surface() : nullptr;
  mContext = mBase ? mBase->get_cr() : nullptr;
  if (!mSurface || !mContext) return true;
  IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  const double scale = resize ? resize->GetGUIScaleRatio() : 1.0;
  if (resize) cairo_surface_set_device_scale(mSurface, scale, scale);
  // The reset is needed because cairo_clip only narrows the current clip, so a clip left from an
  // earlier pass would otherwise still apply.
  cairo_reset_clip(mContext);
  mBase->begin_pass();
  SetUpdateClip(mBase, graphics ? graphics : mGraphics, scale);
  mBase->clip_to_update(mContext);
  cairo_new_path(mContext);
  // mDrawRECT is the whole window as it was at construction, and the clip set just above limits
  // the fill to the update area.
  cairo_rectangle(mContext, mDrawRECT.L, mDrawRECT.T, mDrawRECT.W(), mDrawRECT.H());
  cairo_set_source_rgb(mContext, mRed, mGreen, mBlue);
  cairo_fill(mContext);
  return true;
}
