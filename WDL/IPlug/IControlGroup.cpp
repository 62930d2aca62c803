/*
 * Keeps a list of controls and nested subgroups tied to a design-unit rectangle, and moves them by
 * how far the rectangle's top-left corner has shifted. That shift is measured against a stored
 * origin, with one origin per view mode of the interface-resize object. After each move the origin
 * is reset to the current rectangle, so the next move counts from there. When the resize object is
 * attached, moves and show or hide go through its layout calls; otherwise the controls' own
 * rectangles and hidden flags are written directly.
 */
#include "WDL/IPlug/IControlGroup.h"

#include <algorithm>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "WDL/IPlug/IPlugGUIResizeGeometry.h"

// There is always at least one origin, and each one starts equal to the rectangle, so the first
// move counts its whole displacement from where the group was created.
IControlGroup::IControlGroup(IPlugBase* plug, DRECT rect) : mPlug(plug), mRect(rect) {
  IPlugGUIResize* resize = plug ? plug->GetGUIResize() : nullptr;
  const int views = resize ? std::max(1, resize->GetViewModeSize()) : 1;
  mOrigins.assign(static_cast<size_t>(views), rect);
}

IPlugGUIResize* IControlGroup::AttachedGUIResize() const {
  IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  // A resize object that is present but not attached gets the direct-write path.
  return (resize && resize->IsAttachedToIPlugBase()) ? resize : nullptr;
}

DRECT& IControlGroup::CurrentOrigin() {
  IPlugGUIResize* resize = mPlug ? mPlug->GetGUIResize() : nullptr;
  const int view = resize ? std::max(0, resize->GetViewMode()) : 0;
  // A negative view mode uses origin 0; a view beyond the list grows it, and every new entry,
  // including any skipped ones, starts at the current rectangle.
  if (static_cast<size_t>(view) >= mOrigins.size()) mOrigins.resize(static_cast<size_t>(view) + 1, mRect);
  return mOrigins[static_cast<size_t>(view)];
}

IControl* IControlGroup::AddControl(IControl* control, bool moveRelativeToGroup) {
  // Null is ignored; duplicates are not checked, so a control added twice is moved twice per group
  // move.
  if (!control) return nullptr;
  mMembers.push_back(control);
  if (moveRelativeToGroup) MoveControlRelativeToGroup(control);
  return control;
}

void IControlGroup::AttachSubgroup(IControlGroup* subgroup, bool moveRelative) {
  if (!subgroup || subgroup == this) return;
  mSubgroups.push_back(subgroup);
  if (moveRelative) MoveSubgroupRelativeToGroup(subgroup);
}

void IControlGroup::MoveSubgroupRelativeToGroup(IControlGroup* subgroup) {
  if (!subgroup || subgroup == this) return;
  // The subgroup's rectangle is treated as relative to this group: with this group at (100, 50), a
  // subgroup at 10,10 to 60,40 becomes 110,60 to 160,90, and its members then move by (100, 50)
  // against its unchanged origin.
  subgroup->mRect.L += mRect.L;
  subgroup->mRect.R += mRect.L;
  subgroup->mRect.T += mRect.T;
  subgroup->mRect.B += mRect.T;
  subgroup->MoveAllControlsRelativeToGroup();
}

void IControlGroup::SetGroupRECT(DRECT rect) {
  mRect = rect;
  // Members move by the distance from the current view's origin, not from the previous rectangle
  // passed in.
  MoveAllControlsRelativeToGroup();
}

void IControlGroup::MoveGroup(double x, double y) {
  // Width and height are kept; only the corner moves.
  SetGroupRECT(DRECT(x, y, x + W(), y + H()));
}
void IControlGroup::MoveGroupHorizontally(double x) { SetGroupRECT(DRECT(x, mRect.T, x + W(), mRect.B)); }
void IControlGroup::MoveGroupVertically(double y) { SetGroupRECT(DRECT(mRect.L, y, mRect.R, y + H())); }
// Moving the left or top edge shifts the members; moving the right or bottom edge leaves the
// corner alone, so the members see a zero displacement.
void IControlGroup::MoveGroupLeftEdge(double x) { SetGroupRECT(DRECT(x, mRect.T, mRect.R, mRect.B)); }
void IControlGroup::MoveGroupTopEdge(double y) { SetGroupRECT(DRECT(mRect.L, y, mRect.R, mRect.B)); }
void IControlGroup::MoveGroupRightEdge(double x) { SetGroupRECT(DRECT(mRect.L, mRect.T, x, mRect.B)); }
void IControlGroup::MoveGroupBottomEdge(double y) { SetGroupRECT(DRECT(mRect.L, mRect.T, mRect.R, y)); }
void IControlGroup::RelativelyMoveGroup(double dx, double dy) {
  SetGroupRECT(DRECT(mRect.L + dx, mRect.T + dy, mRect.R + dx, mRect.B + dy));
}
void IControlGroup::RelativelyMoveGroupHorizontally(double dx) { RelativelyMoveGroup(dx, 0.0); }
void IControlGroup::RelativelyMoveGroupVertically(double dy) { RelativelyMoveGroup(0.0, dy); }
void IControlGroup::RelativelyMoveGroupLeftEdge(double dx) { MoveGroupLeftEdge(mRect.L + dx); }
void IControlGroup::RelativelyMoveGroupTopEdge(double dy) { MoveGroupTopEdge(mRect.T + dy); }
void IControlGroup::RelativelyMoveGroupRightEdge(double dx) { MoveGroupRightEdge(mRect.R + dx); }
void IControlGroup::RelativelyMoveGroupBottomEdge(double dy) { MoveGroupBottomEdge(mRect.B + dy); }

void IControlGroup::MoveAllControlsRelativeToGroup() {
  // Copied by value because MoveControlRelativeToGroup calls CurrentOrigin again, and that can
  // grow the vector and invalidate a reference.
  const DRECT origin = CurrentOrigin();
  const double dx = mRect.L - origin.L;
  const double dy = mRect.T - origin.T;
  // Every member gets the same displacement, because the origin is reset only after all moves.
  for (IControl* member : mMembers) MoveControlRelativeToGroup(member);
  // A subgroup rides along: its rectangle takes the same displacement, so
  // its own members move by it too.
  for (IControlGroup* subgroup : mSubgroups) {
    // A group moved from L=100 to L=130 shifts a subgroup at L=110 to L=140; the subgroup's own
    // origin is still 110, so its members also move by 30.
    if (dx != 0.0 || dy != 0.0) {
      subgroup->mRect.L += dx;
      subgroup->mRect.R += dx;
      subgroup->mRect.T += dy;
      subgroup->mRect.B += dy;
    }
    subgroup->MoveAllControlsRelativeToGroup();
  }
  // Resetting the origin last makes a second call with no intervening move a zero displacement.
  CurrentOrigin() = mRect;
}

void IControlGroup::MoveControlRelativeToGroup(IControl* control) {
  if (!control) return;
  const DRECT& origin = CurrentOrigin();
  const double dx = mRect.L - origin.L;
  const double dy = mRect.T - origin.T;
  // With the resize object attached, positions come from the current view's layout container plus
  // the displacement, and the draw and target areas are moved by separate calls.
  if (IPlugGUIResize* resize = AttachedGUIResize()) {
    const int view = resize->GetViewMode();
    const DRECT* draw = resize->GetLayoutContainerDrawRECT(view, control);
    const DRECT* target = resize->GetLayoutContainerTargetRECT(view, control);
    if (!draw || !target) return;  // not laid out in this view: it stays where it is
    // Both positions are read before either move, so the second move does not start from a
    // rectangle changed by the first.
    const DRECT drawFrom = *draw, targetFrom = *target;
    resize->MoveControl(control, drawFrom.L + dx, drawFrom.T + dy, _drawAreaOnly);
    resize->MoveControl(control, targetFrom.L + dx, targetFrom.T + dy, _targetAreaOnly);
    return;
  }
  // Without the resize object, each edge of the pixel and target rectangles is shifted and passed
  // through GUITrunc; the draw rectangle is then set to the new pixel rectangle.
  const auto shift = [dx, dy](const IRECT& r) {
    return IRECT(GUITrunc(r.L + dx), GUITrunc(r.T + dy), GUITrunc(r.R + dx), GUITrunc(r.B + dy));
  };
  control->SetRECT(shift(*control->GetRECT()));
  control->SetTargetRECT(shift(*control->GetTargetRECT()));
  control->SetDrawRECT(*control->GetRECT());
}

void IControlGroup::ShowOrHide(bool hide, bool withSubgroups) {
  IPlugGUIResize* resize = AttachedGUIResize();
  for (IControl* member : mMembers) {
    // With the resize object attached, its hide and show calls are used; otherwise each control's
    // own Hide flag is set.
    if (resize && hide) {
      resize->HideControl(member);
    } else if (resize) {
      resize->ShowControl(member);
    } else {
      member->Hide(hide);
    }
  }
  if (!withSubgroups) return;
  // Recursion passes true, so the whole subgroup tree follows.
  for (IControlGroup* subgroup : mSubgroups) subgroup->ShowOrHide(hide, true);
}

void IControlGroup::HideControls(bool withSubgroups) { ShowOrHide(true, withSubgroups); }
void IControlGroup::ShowControls(bool withSubgroups) { ShowOrHide(false, withSubgroups); }

int IControlGroup::GetNumberOfControlsIncludingSubgroups() const {
  int count = GetNumberOfControls();
  // Only direct subgroups are counted, matching the order GetControlIncludingSubgroups walks.
  for (const IControlGroup* subgroup : mSubgroups) count += subgroup->GetNumberOfControls();
  return count;
}

IControlGroup* IControlGroup::GetSubgroup(int index) const {
  return (index >= 0 && index < GetNumberOfSubgroups()) ? mSubgroups[static_cast<size_t>(index)] : nullptr;
}

IControl* IControlGroup::GetControl(int index) const {
  return (index >= 0 && index < GetNumberOfControls()) ? mMembers[static_cast<size_t>(index)] : nullptr;
}

// Own members come first, then each direct subgroup in turn: with 3 members and subgroups of 2 and
// 4, index 6 becomes 3, skips the first subgroup, and yields member 1 of the second.
IControl* IControlGroup::GetControlIncludingSubgroups(int index) const {
  if (index < 0) return nullptr;
  if (index < GetNumberOfControls()) return GetControl(index);
  index -= GetNumberOfControls();
  for (const IControlGroup* subgroup : mSubgroups) {
    if (index < subgroup->GetNumberOfControls()) return subgroup->GetControl(index);
    index -= subgroup->GetNumberOfControls();
  }
  return nullptr;
}

int IControlGroup::FindIndexOfPropertiesForControl(const IControl* control) const {
  // The first occurrence is returned when a control is listed twice.
  const auto found = std::find(mMembers.begin(), mMembers.end(), control);
  return found == mMembers.end() ? -1 : static_cast<int>(found - mMembers.begin());
}
