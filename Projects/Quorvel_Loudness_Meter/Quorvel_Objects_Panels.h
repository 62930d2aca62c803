#pragma once
// The two overlay panels and their buttons: the settings panel (gear button,
// background with a close box) and the view panel (layout button, background
// with a close box, two slide switches that choose which large displays the
// window shows and so its width and size limits), and the slide switch of
// the relative scale.
//
// [main thread] only: clicks and drawing. The view switches write the
// plug-in's two show flags, which only they and the layout use.

#include <vector>

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"

namespace qlm {

struct PanelPoint {
  double x;
  double y;
};

// The gear icon in a square of width W: seven teeth and a round hole.
struct GearShape {
  double centreX = 0.0, centreY = 0.0;
  double outerRadius = 0.0, innerRadius = 0.0, holeRadius = 0.0;
  std::vector<PanelPoint> outline;  // the closed tooth outline, first point first
};
GearShape GearShapeFor(const IRECT& r);

// The close box of a panel drawn in r (design units).
IRECT PanelCloseBox(const IRECT& r);
// L <= x < R and T <= y < B; a box whose L, T and R are all 0 contains nothing.
bool CloseBoxContains(const IRECT& box, int x, int y);

// The window for the two show flags: its width, and the largest width the
// user may drag it to (a window without the history graph cannot widen).
struct ViewWindowSize {
  double width;
  double maxWidth;
};
ViewWindowSize ViewWindowSizeFor(bool showDistribution, bool showHistogram);
constexpr double kViewWindowHeight = 600.0;
constexpr double kViewWindowMaxHeight = 6000.0;
// The window's size limits and size for the two show flags, as a click on a
// view switch sets them; resizeNow also resizes and lays out the window
// (otherwise the next view open does). [main thread]
void SizeWindowForView(IPlugBase* plug, bool showDistribution, bool showHistogram, bool resizeNow);

}  // namespace qlm

// The gear button of the settings panel (a toggle).
class SettingsSwitch : public IControl, private qcairo_gui {
 public:
  SettingsSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor icon);
  ~SettingsSwitch() override = default;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

 private:
  IColor mIconColour;
};

// The layout button of the view panel (a toggle).
class ViewSelectorButton : public IControl, private qcairo_gui {
 public:
  ViewSelectorButton(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor icon);
  ~ViewSelectorButton() override = default;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

 private:
  IColor mIconColour;
};

// A panel's background: a rounded box with a close box in its top right
// corner. A click inside the close box of an open panel closes it; every
// other click is taken and does nothing, so it reaches nothing beneath.
class PanelBackground : public IControl, private qcairo_gui, private qcairo_text {
 public:
  PanelBackground(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor fill, int paramIdx, double radius);
  ~PanelBackground() override = default;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

  // Design units; empty until the first draw.
  const IRECT& CloseBox() const { return mCloseBox; }

 private:
  IRECT mCloseBox;
  IColor mFillColour;
  double mRadius;
};

class SettingsBackground : public PanelBackground {
 public:
  using PanelBackground::PanelBackground;
};

class ViewSelectorBackground : public PanelBackground {
 public:
  using PanelBackground::PanelBackground;
};

// The slide switches' colours: track and thumb, on and off.
struct SlideSwitchColours {
  IColor trackOn, trackOff, thumbOn, thumbOff;
};

// A toggle drawn as a track with a thumb that overhangs it.
class MaterialDesignSwitch : public IControl, private qcairo_gui {
 public:
  MaterialDesignSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor trackOn,
                       IColor trackOff, IColor thumbOn, IColor thumbOff);
  ~MaterialDesignSwitch() override = default;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

 private:
  SlideSwitchColours mColours;
};

// A slide switch of the view panel: after the toggle it derives both of the
// plug-in's show flags from "Show Distribution" and "Show Histogram" and
// resizes the window for them.
class ViewSwitch : public IControl, private qcairo_gui {
 public:
  // The two flags are the plug-in's; not owned.
  ViewSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, bool* showDistribution,
             bool* showHistogram, IColor trackOn, IColor trackOff, IColor thumbOn, IColor thumbOff);
  ~ViewSwitch() override = default;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;

 private:
  bool* mShowDistribution;
  bool* mShowHistogram;
  SlideSwitchColours mColours;
};
