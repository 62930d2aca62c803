// The layout operations of IPlugGUIResize: per-view rectangles and
// visibility of the controls, and the moves by which the plug-in's
// SetGUILayout and the control groups place them.
//
// Every move writes the current view's layout (design units) and the
// control's rectangles at once. A control has two sides: its drawing side
// (layout drawing rectangle, pixel rectangle, design-unit drawing rectangle)
// and its target side (layout target rectangle, target rectangle). The flag
// of an operation picks the sides: 0 both, 1 drawing only, 2 target only.

#include <algorithm>

#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "standins/WDL/mutex.h"

// Pointers to one side of a control, so each move can write the layout entry and the control's own
// rectangles through one shared lambda.
struct IPlugGUIResize::RectSide {
  DRECT* layout = nullptr;  // design units, in the current view's layout
  IRECT* pixels = nullptr;  // the control's pixel (or target) rectangle
  IRECT* design = nullptr;  // the design-unit drawing rectangle; null on the target side
};

namespace {

// Any flag other than 0, 1 or 2 selects neither side, so the operation then changes nothing.
bool WantsDraw(int flag) { return flag == _drawAndTargetArea || flag == _drawAreaOnly; }
bool WantsTarget(int flag) { return flag == _drawAndTargetArea || flag == _targetAreaOnly; }

}  // namespace

// Position in the graphics' control list; null when there is no graphics object.
IControl* IPlugGUIResize::ControlAt(int index) const { return mGraphics ? mGraphics->GetControl(index) : nullptr; }

// Null when the view mode has no layout, for example a view added after the layouts were built.
layoutContainer* IPlugGUIResize::CurrentLayout() {
  if (mViewMode < 0 || mViewMode >= static_cast<int>(mLayouts.size())) return nullptr;
  return &mLayouts[static_cast<size_t>(mViewMode)];
}

// Linear search by pointer; the index found is the same in controls, draw_area, target_area and
// is_hidden. Gives -1 for a null control, a view without a layout, or a control the layout never
// recorded.
int IPlugGUIResize::FindLayoutPointerPosition(int view, const IControl* control) const {
  if (!control || view < 0 || view >= static_cast<int>(mLayouts.size())) return -1;
  const std::vector<IControl*>& controls = mLayouts[static_cast<size_t>(view)].controls;
  const auto found = std::find(controls.begin(), controls.end(), control);
  return found == controls.end() ? -1 : static_cast<int>(found - controls.begin());
}

// The address points into the layout's vector and holds only until that layout's vectors are
// resized by Add or Remove.
DRECT* IPlugGUIResize::GetLayoutContainerDrawRECT(int view, const IControl* control) {
  const int k = FindLayoutPointerPosition(view, control);
  return k < 0 ? nullptr : &mLayouts[static_cast<size_t>(view)].draw_area[static_cast<size_t>(k)];
}

DRECT* IPlugGUIResize::GetLayoutContainerTargetRECT(int view, const IControl* control) {
  const int k = FindLayoutPointerPosition(view, control);
  return k < 0 ? nullptr : &mLayouts[static_cast<size_t>(view)].target_area[static_cast<size_t>(k)];
}

int* IPlugGUIResize::GetLayoutContainerIsHidden(int view, const IControl* control) {
  const int k = FindLayoutPointerPosition(view, control);
  return k < 0 ? nullptr : &mLayouts[static_cast<size_t>(view)].is_hidden[static_cast<size_t>(k)];
}

// Ignored when the control has no entry in that view; otherwise all three fields of the entry are
// overwritten together.
void IPlugGUIResize::SetLayoutContainerAt(int view, const IControl* control, DRECT draw, DRECT target,
                                          int hidden) {
  const int k = FindLayoutPointerPosition(view, control);
  if (k < 0) return;
  layoutContainer& layout = mLayouts[static_cast<size_t>(view)];
  layout.draw_area[static_cast<size_t>(k)] = draw;
  layout.target_area[static_cast<size_t>(k)] = target;
  layout.is_hidden[static_cast<size_t>(k)] = hidden;
}

// Looks only in the current view; entry is left at -1 when the control is absent.
bool IPlugGUIResize::HasEntry(const IControl* control, int* entry) {
  *entry = FindLayoutPointerPosition(mViewMode, control);
  return *entry >= 0;
}

// Rechecks the entry against the current layout's size. The target side carries no design-unit
// rectangle, so callers must test design for null.
bool IPlugGUIResize::SideFor(IControl* control, int entry, bool target, RectSide* side) {
  layoutContainer* layout = CurrentLayout();
  if (!layout || entry < 0 || entry >= layout->Size()) return false;
  const size_t k = static_cast<size_t>(entry);
  if (target) {
    *side = RectSide{&layout->target_area[k], control->GetTargetRECT(), nullptr};
  } else {
    *side = RectSide{&layout->draw_area[k], control->GetRECT(), control->GetDrawRECT()};
  }
  return true;
}

// Runs op on the drawing side first, then on the target side, as the flag selects. A null control,
// or one without an entry in the current view, is skipped entirely.
template <class Op>
void IPlugGUIResize::ForEachSide(IControl* control, int flag, Op op) {
  int entry = -1;
  if (!control || !HasEntry(control, &entry)) return;
  RectSide side;
  if (WantsDraw(flag) && SideFor(control, entry, false, &side)) op(side);
  if (WantsTarget(flag) && SideFor(control, entry, true, &side)) op(side);
}

// ---- moves ---------------------------------------------------------------------------

void IPlugGUIResize::MoveTo(IControl* control, Axis axis, double x, double y, int flag) {
  // x and y are design units. The layout keeps its design width and height, while the pixel
  // rectangle keeps its pixel size, so a move never changes either size. For example, at scale
  // 1.5, x 10 and pixel width 30 give L = round(15) = 15 and R = round(45) = 45.
  const double s = mGUIScale;
  ForEachSide(control, flag, [&](RectSide& side) {
    DRECT& layout = *side.layout;
    IRECT& pixels = *side.pixels;
    if (axis != Axis::kY) {
      // The width is read before L changes, so R can be placed that many pixels to the right of
      // the new L.
      const int pixelWidth = pixels.W();
      layout = DRECT(x, layout.T, x + layout.W(), layout.B);
      pixels.L = GUIRound(x * s);
      pixels.R = GUIRound(x * s + pixelWidth);
    }
    // With Axis::kX the y argument is ignored, which is why the horizontal wrappers pass 0.0 for
    // it.
    if (axis != Axis::kX) {
      const int pixelHeight = pixels.H();
      layout = DRECT(layout.L, y, layout.R, y + layout.H());
      pixels.T = GUIRound(y * s);
      pixels.B = GUIRound(y * s + pixelHeight);
    }
    // The design-unit drawing rectangle is rebuilt by rounding the whole layout rectangle, so it
    // follows whichever axes moved.
    if (side.design) *side.design = GUIDRectToIRect(layout);
  });
}

void IPlugGUIResize::MoveBy(IControl* control, Axis axis, double dx, double dy, int flag) {
  // Each side moves from its own layout position.
  int entry = -1;
  if (!control || !HasEntry(control, &entry)) return;
  RectSide side;
  // The drawing and target sides can sit at different positions, so each moves from its own layout
  // corner through a single-side MoveTo. The unused delta is 0 and the axis filter discards that
  // coordinate anyway.
  if (WantsDraw(flag) && SideFor(control, entry, false, &side))
    MoveTo(control, axis, side.layout->L + dx, side.layout->T + dy, _drawAreaOnly);
  if (WantsTarget(flag) && SideFor(control, entry, true, &side))
    MoveTo(control, axis, side.layout->L + dx, side.layout->T + dy, _targetAreaOnly);
}

void IPlugGUIResize::MoveEdge(IControl* control, Edge edge, double value, int flag) {
  // Only the named edge moves, so the rectangle's size changes. The pixel edge is rounded from the
  // design value at the current scale, for example 20 at scale 1.25 gives 25, and both sides get
  // that same pixel value.
  const int pixel = GUIRound(value * mGUIScale);
  ForEachSide(control, flag, [&](RectSide& side) {
    switch (edge) {
      case Edge::kLeft:
        side.layout->L = value;
        side.pixels->L = pixel;
        break;
      case Edge::kTop:
        side.layout->T = value;
        side.pixels->T = pixel;
        break;
      case Edge::kRight:
        side.layout->R = value;
        side.pixels->R = pixel;
        break;
      case Edge::kBottom:
        side.layout->B = value;
        side.pixels->B = pixel;
        break;
    }
    if (side.design) *side.design = GUIDRectToIRect(*side.layout);
  });
}

// Keeps the control's default position as a fraction of the default window and applies it to the
// current design-unit drawing rectangle of control 0. For example, default L 100 in a 400-wide
// window gives rx 0.25, and a 600-wide background then puts the control at x 150.
void IPlugGUIResize::MoveRelativeToWindow(IControl* control, Axis axis, int flag) {
  DRECT d, window;
  IControl* background = ControlAt(0);
  if (!control || !background || !DefaultDrawRect(control, &d, &window)) return;
  const double windowWidth = window.W(), windowHeight = window.H();
  // A position at or before 0, or a zero-size window, gives fraction 0, which pins the control to
  // that edge and avoids dividing by zero.
  const double rx = (d.L > 0.0 && windowWidth != 0.0) ? d.L / windowWidth : 0.0;
  const double ry = (d.T > 0.0 && windowHeight != 0.0) ? d.T / windowHeight : 0.0;
  const IRECT* current = background->GetDrawRECT();
  MoveTo(control, axis, current->W() * rx, current->H() * ry, flag);
}

// Scales the default rectangle's edges by the window-size ratios, so both position and size
// stretch. An axis that is not chosen gets the default coordinates, not the current ones. For
// example, L 10 and R 50 at width ratio 1.5 become 15 and 75, which at scale 2 truncate to pixels
// 30 and 150.
void IPlugGUIResize::ResizeRelativeToWindow(IControl* control, Axis axis, int flag) {
  DRECT d, window;
  if (!control || !DefaultDrawRect(control, &d, &window)) return;
  const double wr = GetWidnowSizeWidthRatio(), hr = GetWidnowSizeHeightRatio();
  DRECT scaled = d;
  if (axis != Axis::kY) {
    scaled.L = d.L * wr;
    scaled.R = d.R * wr;
  }
  if (axis != Axis::kX) {
    scaled.T = d.T * hr;
    scaled.B = d.B * hr;
  }
  const double s = mGUIScale;
  // Both sides get the same rectangle, so a target that differed from the drawing area is replaced
  // by it.
  ForEachSide(control, flag, [&](RectSide& side) {
    *side.layout = scaled;
    *side.pixels = GUIRescaleToIRect(scaled, s, s);
    if (side.design) *side.design = GUIDRectToIRect(scaled);
  });
}

void IPlugGUIResize::MoveRelativeToRect(IControl* control, const DRECT& r, Axis axis, double fx, double fy,
                                        int flag) {
  if (!control) return;
  // The control's size in design units comes from its pixel rectangle divided by the current
  // scale.
  const double width = control->GetRECT()->W() / mGUIScale;
  const double height = control->GetRECT()->H() / mGUIScale;
  // fx 0 aligns the left edges, 0.5 centres the control and 1 aligns the right edges. For example,
  // r 0..200 with width 50 and fx 0.5 gives x 75; fractions outside 0..1 place the control outside
  // r.
  const double x = r.L + (r.W() - width) * fx;
  const double y = r.T + (r.H() - height) * fy;
  MoveTo(control, axis, x, y, flag);
}

void IPlugGUIResize::MoveControl(IControl* c, double x, double y, int flag) { MoveTo(c, Axis::kBoth, x, y, flag); }
void IPlugGUIResize::MoveControl(int i, double x, double y, int flag) { MoveControl(ControlAt(i), x, y, flag); }
void IPlugGUIResize::MoveControlHorizontally(IControl* c, double x, int flag) { MoveTo(c, Axis::kX, x, 0.0, flag); }
void IPlugGUIResize::MoveControlHorizontally(int i, double x, int flag) { MoveControlHorizontally(ControlAt(i), x, flag); }
void IPlugGUIResize::MoveControlVertically(IControl* c, double y, int flag) { MoveTo(c, Axis::kY, 0.0, y, flag); }
void IPlugGUIResize::MoveControlVertically(int i, double y, int flag) { MoveControlVertically(ControlAt(i), y, flag); }

void IPlugGUIResize::MoveControlLeftEdge(IControl* c, double x, int flag) { MoveEdge(c, Edge::kLeft, x, flag); }
void IPlugGUIResize::MoveControlLeftEdge(int i, double x, int flag) { MoveControlLeftEdge(ControlAt(i), x, flag); }
void IPlugGUIResize::MoveControlTopEdge(IControl* c, double y, int flag) { MoveEdge(c, Edge::kTop, y, flag); }
void IPlugGUIResize::MoveControlTopEdge(int i, double y, int flag) { MoveControlTopEdge(ControlAt(i), y, flag); }
void IPlugGUIResize::MoveControlRightEdge(IControl* c, double x, int flag) { MoveEdge(c, Edge::kRight, x, flag); }
void IPlugGUIResize::MoveControlRightEdge(int i, double x, int flag) { MoveControlRightEdge(ControlAt(i), x, flag); }
void IPlugGUIResize::MoveControlBottomEdge(IControl* c, double y, int flag) { MoveEdge(c, Edge::kBottom, y, flag); }
void IPlugGUIResize::MoveControlBottomEdge(int i, double y, int flag) { MoveControlBottomEdge(ControlAt(i), y, flag); }

void IPlugGUIResize::RelativelyMoveControl(IControl* c, double dx, double dy, int flag) {
  MoveBy(c, Axis::kBoth, dx, dy, flag);
}
void IPlugGUIResize::RelativelyMoveControl(int i, double dx, double dy, int flag) {
  RelativelyMoveControl(ControlAt(i), dx, dy, flag);
}
void IPlugGUIResize::RelativelyMoveControlHorizontally(IControl* c, double dx, int flag) {
  MoveBy(c, Axis::kX, dx, 0.0, flag);
}
void IPlugGUIResize::RelativelyMoveControlHorizontally(int i, double dx, int flag) {
  RelativelyMoveControlHorizontally(ControlAt(i), dx, flag);
}
void IPlugGUIResize::RelativelyMoveControlVertically(IControl* c, double dy, int flag) {
  MoveBy(c, Axis::kY, 0.0, dy, flag);
}
void IPlugGUIResize::RelativelyMoveControlVertically(int i, double dy, int flag) {
  RelativelyMoveControlVertically(ControlAt(i), dy, flag);
}

void IPlugGUIResize::MoveControlRelativeToWindowSize(IControl* c, int flag) {
  MoveRelativeToWindow(c, Axis::kBoth, flag);
}
void IPlugGUIResize::MoveControlRelativeToWindowSize(int i, int flag) {
  MoveControlRelativeToWindowSize(ControlAt(i), flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToWindowSize(IControl* c, int flag) {
  MoveRelativeToWindow(c, Axis::kX, flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToWindowSize(int i, int flag) {
  MoveControlHorizontallyRelativeToWindowSize(ControlAt(i), flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToWindowSize(IControl* c, int flag) {
  MoveRelativeToWindow(c, Axis::kY, flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToWindowSize(int i, int flag) {
  MoveControlVerticallyRelativeToWindowSize(ControlAt(i), flag);
}

void IPlugGUIResize::ResizeControlRelativeToWindowSize(IControl* c, int flag) {
  ResizeRelativeToWindow(c, Axis::kBoth, flag);
}
void IPlugGUIResize::ResizeControlRelativeToWindowSize(int i, int flag) {
  ResizeControlRelativeToWindowSize(ControlAt(i), flag);
}
void IPlugGUIResize::ResizeControlHorizontalyRelativeToWindowSize(IControl* c, int flag) {
  ResizeRelativeToWindow(c, Axis::kX, flag);
}
void IPlugGUIResize::ResizeControlHorizontalyRelativeToWindowSize(int i, int flag) {
  ResizeControlHorizontalyRelativeToWindowSize(ControlAt(i), flag);
}
void IPlugGUIResize::ResizeControlVerticallyRelativeToWindowSize(IControl* c, int flag) {
  ResizeRelativeToWindow(c, Axis::kY, flag);
}
void IPlugGUIResize::ResizeControlVerticallyRelativeToWindowSize(int i, int flag) {
  ResizeControlVerticallyRelativeToWindowSize(ControlAt(i), flag);
}

void IPlugGUIResize::MoveControlRelativeToControlDrawRect(IControl* c, IControl* ref, double fx, double fy,
                                                          int flag) {
  // The reference's design-unit drawing rectangle serves as r; a null reference makes the call do
  // nothing.
  if (ref) MoveRelativeToRect(c, GUIIRectToDRect(*ref->GetDrawRECT()), Axis::kBoth, fx, fy, flag);
}
void IPlugGUIResize::MoveControlRelativeToControlDrawRect(int i, int ref, double fx, double fy, int flag) {
  MoveControlRelativeToControlDrawRect(ControlAt(i), ControlAt(ref), fx, fy, flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToControlDrawRect(IControl* c, IControl* ref, double fx,
                                                                      int flag) {
  if (ref) MoveRelativeToRect(c, GUIIRectToDRect(*ref->GetDrawRECT()), Axis::kX, fx, 0.0, flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToControlDrawRect(int i, int ref, double fx, int flag) {
  MoveControlHorizontallyRelativeToControlDrawRect(ControlAt(i), ControlAt(ref), fx, flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToControlDrawRect(IControl* c, IControl* ref, double fy,
                                                                    int flag) {
  if (ref) MoveRelativeToRect(c, GUIIRectToDRect(*ref->GetDrawRECT()), Axis::kY, 0.0, fy, flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToControlDrawRect(int i, int ref, double fy, int flag) {
  MoveControlVerticallyRelativeToControlDrawRect(ControlAt(i), ControlAt(ref), fy, flag);
}

void IPlugGUIResize::MoveControlRelativeToNonScaledDRECT(IControl* c, DRECT r, double fx, double fy, int flag) {
  MoveRelativeToRect(c, r, Axis::kBoth, fx, fy, flag);
}
void IPlugGUIResize::MoveControlRelativeToNonScaledDRECT(int i, DRECT r, double fx, double fy, int flag) {
  MoveControlRelativeToNonScaledDRECT(ControlAt(i), r, fx, fy, flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToNonScaledDRECT(IControl* c, DRECT r, double fx, int flag) {
  MoveRelativeToRect(c, r, Axis::kX, fx, 0.0, flag);
}
void IPlugGUIResize::MoveControlHorizontallyRelativeToNonScaledDRECT(int i, DRECT r, double fx, int flag) {
  MoveControlHorizontallyRelativeToNonScaledDRECT(ControlAt(i), r, fx, flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToNonScaledDRECT(IControl* c, DRECT r, double fy, int flag) {
  MoveRelativeToRect(c, r, Axis::kY, 0.0, fy, flag);
}
void IPlugGUIResize::MoveControlVerticallyRelativeToNonScaledDRECT(int i, DRECT r, double fy, int flag) {
  MoveControlVerticallyRelativeToNonScaledDRECT(ControlAt(i), r, fy, flag);
}

void IPlugGUIResize::SetNormalizedDrawRect(IControl* c, double l, double t, double r, double b) {
  SetNormalizedDrawRect(c, DRECT(l, t, r, b));
}
void IPlugGUIResize::SetNormalizedDrawRect(IControl* c, DRECT r) {
  // Only the control's own rectangle is set, with edges truncated at the current scale. The layout
  // entry and the design-unit rectangle are left as they were.
  if (c) c->SetRECT(GUIRescaleToIRect(r, mGUIScale, mGUIScale));
}
void IPlugGUIResize::SetNormalizedTargetRect(IControl* c, double l, double t, double r, double b) {
  SetNormalizedTargetRect(c, DRECT(l, t, r, b));
}
void IPlugGUIResize::SetNormalizedTargetRect(IControl* c, DRECT r) {
  if (c) c->SetTargetRECT(GUIRescaleToIRect(r, mGUIScale, mGUIScale));
}

// ---- visibility -----------------------------------------------------------------------------

void IPlugGUIResize::SetHidden(IControl* control, bool hide) {
  if (!control) return;
  // The lock is needed because panel reactions on host threads show and hide controls and write
  // the same flags.
  WDL_MutexLock lock(LayoutLock());
  // The layout flag is recorded only when the control has an entry in the current view; the
  // control's own flag is set either way.
  if (int* hidden = GetLayoutContainerIsHidden(mViewMode, control)) *hidden = hide ? 1 : 0;
  control->Hide(hide);
}

void IPlugGUIResize::HideControl(IControl* c) { SetHidden(c, true); }
void IPlugGUIResize::HideControl(int i) { SetHidden(ControlAt(i), true); }
void IPlugGUIResize::ShowControl(IControl* c) { SetHidden(c, false); }
void IPlugGUIResize::ShowControl(int i) { SetHidden(ControlAt(i), false); }

// Reapplies the current layout's hidden flags by list position, which relies on control i of the
// list matching entry i. Only the first min(controls, entries) positions are touched, so controls
// beyond the layout keep their state.
void IPlugGUIResize::ResetControlsVisibility() {
  WDL_MutexLock lock(LayoutLock());
  layoutContainer* layout = CurrentLayout();
  if (!layout || !mGraphics) return;
  const int n = std::min(mGraphics->GetNControls(), layout->Size());
  for (int i = 0; i < n; ++i) mGraphics->GetControl(i)->Hide(layout->is_hidden[static_cast<size_t>(i)] != 0);
}

void IPlugGUIResize::EnableOneSideResizing(_resizeOneSide side) {
  // Does nothing unless one-side resizing was set up. _horisontalAndVertical affects both strips
  // and each other value one. SetHidden is used so the strips' layout flags change with them.
  if (!mOneSideResizing) return;
  if (side != _verticalOnly) SetHidden(mHorizontalStrip, false);
  if (side != _horisontalOnly) SetHidden(mVerticalStrip, false);
}

void IPlugGUIResize::DisableOneSideResizing(_resizeOneSide side) {
  // Mirrors EnableOneSideResizing, hiding the selected strips and recording the hidden flag in the
  // current layout.
  if (!mOneSideResizing) return;
  if (side != _verticalOnly) SetHidden(mHorizontalStrip, true);
  if (side != _horisontalOnly) SetHidden(mVerticalStrip, true);
}
