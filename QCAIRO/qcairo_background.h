#pragma once
// qcairo_background: the first control of the interface. Every draw sets the
// device scale of the shared surface to the interface scale, sets the pass's
// update clip to the rectangle the graphics is redrawing and fills that with
// the background colour, so every control drawn after it in the same pass
// draws in design units and only inside what is redrawn. Owned by the
// graphics object.

#include "WDL/IPlug/IControl.h"
#include "QCAIRO/qcairo_handles.h"

class qcairo_base;

class qcairo_background : public IControl {
 public:
  // Covers (0, 0, width, height) of the graphics as it is now.
  qcairo_background(IPlugBase* plug, qcairo_base* base, IGraphics* graphics, double red, double green,
                    double blue);

  bool Draw(IGraphics* graphics) override;
  void AfterGUIResize(double) override {}

  double GetRed() const { return mRed; }
  double GetGreen() const { return mGreen; }
  double GetBlue() const { return mBlue; }

 private:
  double mRed;
  double mGreen;
  double mBlue;
  cairo_surface_t* mSurface = nullptr;  // copies of the base's handles, refreshed at every draw
  cairo_t* mContext = nullptr;
  qcairo_base* mBase;
  IGraphics* mGraphics;
};
