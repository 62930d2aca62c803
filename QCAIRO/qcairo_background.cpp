#include "QCAIRO/qcairo_background.h"

#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace {

IRECT WholeWindow(IGraphics* graphics) {
  return graphics ? IRECT(0, 0, graphics->Width(), graphics->Height()) : IRECT();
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

bool qcairo_background::Draw(IGraphics*) {
  mSurface = mBase ? mBase->get_surface() : nullptr;
  mContext = mBase ? mBase->get_cr() : nullptr;
  if (!mSurface || !mContext) return true;
  IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  if (resize) {
    const double scale = resize->GetGUIScaleRatio();
    cairo_surface_set_device_scale(mSurface, scale, scale);
  }
  cairo_reset_clip(mContext);
  cairo_new_path(mContext);
  cairo_rectangle(mContext, mDrawRECT.L, mDrawRECT.T, mDrawRECT.W(), mDrawRECT.H());
  cairo_set_source_rgb(mContext, mRed, mGreen, mBlue);
  cairo_fill(mContext);
  return true;
}
