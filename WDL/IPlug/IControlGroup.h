#pragma once
// IControlGroup: controls tied to a rectangle in design units, so that a
// layout moves them together. Moving the group's top-left corner moves every
// member (and every member of its subgroups) by the displacement since the
// previous move; moving the right or bottom edge changes only the rectangle.
//
// With the plug-in's interface-resize object attached, members move through
// its layout operations, so the moves are made in the current view's layout
// and survive relayouts; otherwise the members' rectangles are written
// directly.
//
// The graphics object owns every group (IGraphics::CreateControlGroup); a
// group owns neither its controls nor its subgroups. No lock of its own: the
// layout calls it on the main thread, the plug-in's parameter reactions
// (show and hide) under the instance lock on whichever thread calls them.

#include <vector>

#include "WDL/IPlug/IPlugStructs.h"

class IControl;
class IPlugBase;
class IPlugGUIResize;

class IControlGroup {
 public:
  // One origin per view of the interface-resize object (one when there is
  // none), each equal to the rectangle: create groups after adding views.
  IControlGroup(IPlugBase* plug, DRECT rect);
  ~IControlGroup() = default;
  IControlGroup(const IControlGroup&) = delete;
  IControlGroup& operator=(const IControlGroup&) = delete;

  // Appends a member; with moveRelativeToGroup, moves it at once. Returns it.
  IControl* AddControl(IControl* control, bool moveRelativeToGroup = false);
  // Appends a subgroup; with moveRelative, shifts it by this group's
  // top-left corner and moves its controls.
  void AttachSubgroup(IControlGroup* subgroup, bool moveRelative = false);
  void MoveSubgroupRelativeToGroup(IControlGroup* subgroup);

  DRECT GetGroupRECT() const { return mRect; }
  void SetGroupRECT(DRECT rect);

  void MoveGroup(double x, double y);
  void MoveGroupHorizontally(double x);
  void MoveGroupVertically(double y);
  void MoveGroupLeftEdge(double x);
  void MoveGroupTopEdge(double y);
  void MoveGroupRightEdge(double x);
  void MoveGroupBottomEdge(double y);
  void RelativelyMoveGroup(double dx, double dy);
  void RelativelyMoveGroupHorizontally(double dx);
  void RelativelyMoveGroupVertically(double dy);
  void RelativelyMoveGroupLeftEdge(double dx);
  void RelativelyMoveGroupTopEdge(double dy);
  void RelativelyMoveGroupRightEdge(double dx);
  void RelativelyMoveGroupBottomEdge(double dy);

  // Members, then subgroups recursively, by the displacement of the top-left
  // corner since the last move; then that corner becomes the origin.
  void MoveAllControlsRelativeToGroup();
  void MoveControlRelativeToGroup(IControl* control);

  void HideControls(bool withSubgroups);
  void ShowControls(bool withSubgroups);

  int GetNumberOfSubgroups() const { return static_cast<int>(mSubgroups.size()); }
  int GetNumberOfControls() const { return static_cast<int>(mMembers.size()); }
  // Own members plus the own members of each direct subgroup.
  int GetNumberOfControlsIncludingSubgroups() const;
  // Null outside the lists.
  IControlGroup* GetSubgroup(int index) const;
  IControl* GetControl(int index) const;
  IControl* GetControlIncludingSubgroups(int index) const;
  // Member index, -1 when the control is not a member.
  int FindIndexOfPropertiesForControl(const IControl* control) const;

  double L() const { return mRect.L; }
  double T() const { return mRect.T; }
  double R() const { return mRect.R; }
  double B() const { return mRect.B; }
  double W() const { return mRect.R - mRect.L; }
  double H() const { return mRect.B - mRect.T; }

 private:
  // The interface-resize object when it is attached, else null.
  IPlugGUIResize* AttachedGUIResize() const;
  // The origin of the current view; a view added after the group was made
  // starts at the current rectangle.
  DRECT& CurrentOrigin();
  void ShowOrHide(bool hide, bool withSubgroups);

  IPlugBase* mPlug;
  DRECT mRect;
  std::vector<IControlGroup*> mSubgroups;  // not owned
  std::vector<IControl*> mMembers;         // not owned
  std::vector<DRECT> mOrigins;             // one per view
};
