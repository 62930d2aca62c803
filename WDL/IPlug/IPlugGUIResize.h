#pragma once
// IPlugGUIResize: interface scale, window size, per-view layouts of the
// controls and the resize handle. One per plug-in instance; it is itself the
// handle, the last control of the list (drawn last, hit first), preceded by
// the two one-side resizing strips.
//
// Every change of scale or size goes through ResizeGraphics: relayout of all
// controls (design units and pixels), the plug-in's SetGUILayout, and a new
// back buffer through IGraphics::Resize (which re-binds the cairo surface).
//
// The scale is kept in a per-user settings file (IPlugGUIResizeSettings.h),
// shared by every instance and host: each read takes only a finite positive
// number and clamps it into the scale limits. Window sizes are clamped into
// the current view's limits, and every size is kept so that the back buffer
// stays within what cairo can draw (kMaxPixelSide a side).
//
// Threads. Construction runs in the plug-in constructor, the attach under
// the instance lock; everything else runs on the main thread. The three
// hidden state parameters are also read and written by the parameter block
// on a host thread under the instance lock, so this object takes the lock
// whenever it reads or writes them. The plug-in's panel reactions show and
// hide controls under that lock on a host thread, so the hidden flags of the
// layouts, and a relayout as a whole (the control list, the rectangles and
// the plug-in's layout, which reads the panels' parameters), are written and
// read under it too. The process-wide values (last applied
// scale, default layout, bitmap flags) are touched from the main thread only
// and are not locked.

#include <memory>
#include <vector>

#include "WDL/IPlug/IControl.h"
#include "WDL/IPlug/IPlugGUIResizeGeometry.h"
#include "WDL/IPlug/IPlugGUIResizeSettings.h"
#include "WDL/IPlug/IPlugStructs.h"

class IGraphics;
class IParam;
class WDL_Mutex;
class IPlugBase;
class HorisontalResizing;
class VerticalResizing;

// Which rectangles a layout operation changes.
enum _resizeFlag {
  _drawAndTargetArea = 0,  // the drawing rectangles (layout, pixel, design units) and the target
  _drawAreaOnly = 1,
  _targetAreaOnly = 2,
};

// Which one-side resizing strips are in use.
enum _resizeOneSide {
  _horisontalOnly = 0,  // the width strip at the right edge
  _verticalOnly = 1,    // the height strip at the bottom edge
  _horisontalAndVertical = 2,
};

// Per-view ids, default sizes and size limits, one entry per view.
struct viewContainer {
  std::vector<int> view_id;
  std::vector<int> view_width;
  std::vector<int> view_height;
  std::vector<double> min_width;
  std::vector<double> min_height;
  std::vector<double> max_width;
  std::vector<double> max_height;

  int Size() const { return static_cast<int>(view_id.size()); }
  void Add(int id, int width, int height);
};

// One view's layout: entry k holds the control k of the list as it was when
// the layout was built (the resize object last), its rectangles in design
// units and its hidden flag; layers[i] is the control that is to stand at
// position i of the control list in this view.
struct layoutContainer {
  std::vector<IControl*> controls;
  std::vector<IControl*> layers;
  std::vector<DRECT> draw_area;
  std::vector<DRECT> target_area;
  std::vector<int> is_hidden;

  int Size() const { return static_cast<int>(controls.size()); }
  void Add(IControl* control, DRECT draw, DRECT target, int hidden);
  void Remove(int index);
};

class IPlugGUIResize : public IControl {
 public:
  static constexpr int kNumStateParams = 3;
  static constexpr double kNoLimit = 999999999999.0;

  // [plug-in constructor] The meter passes (plug-in, graphics, true, 15, 10).
  IPlugGUIResize(IPlugBase* plug, IGraphics* graphics, bool flag, int handleSize, int minHandleSize);
  ~IPlugGUIResize() override;

  // ---- set-up (plug-in constructor) ---------------------------------------
  // Limits of one view (ignored for a view that does not exist); the current
  // size is then clamped into the current view's limits.
  void SetWindowSizeLimits(int view, double minWidth, double minHeight, double maxWidth, double maxHeight);
  // Percent; the current scale is clamped into the new limits.
  void SetGUIScaleLimits(double minPercent, double maxPercent);
  // Clamped into the limits; also the process-wide last scale. No relayout.
  void SetGUIScaleRatio(double scale);
  // Design units, clamped into the current view's limits. No relayout.
  void SetWindowSize(double width, double height);
  void SetWindowWidth(double width);
  void SetWindowHeight(double height);
  void UseHandleForGUIScaling(bool use) { mUseHandleForScaling = use; }
  void UseControlAndClickOnHandleForGUIScaling(bool use) { mUseControlClickForScaling = use; }
  // Before the attach.
  void UseOneSideResizing(int thickness, int minThickness, _resizeOneSide side);
  void UsingBitmaps() { mUsingBitmaps = true; }
  void DisableFastBitmapResizing() { mFastBitmapResizing = false; }

  // ---- life cycle -----------------------------------------------------------
  // [under the instance lock, from AttachGraphics] Attaches the two strips,
  // builds the layouts and returns this object for the caller to attach.
  IControl* AttachGUIResize();
  // [main thread] The view is handed to the host: the first time, applies
  // the restored state; re-reads the scale; relays out; resizes the back
  // buffer when its size changes.
  void ResizeAtGUIOpen();
  // [main thread] Applies the current scale and window size.
  void ResizeGraphics();

  // ---- state ------------------------------------------------------------------
  double GetGUIScaleRatio() const { return mGUIScale; }
  int GetViewMode() const { return mViewMode; }
  bool CurrentlyFastResizing() const { return mFastResizing; }
  bool IsAttachedToIPlugBase() const { return mAttached; }
  double GetWindowWidth() const { return mWindowWidth; }
  double GetWindowHeight() const { return mWindowHeight; }
  int GetWindowPixelWidth() const { return mWindowPixelWidth; }
  int GetWindowPixelHeight() const { return mWindowPixelHeight; }
  double GetWidnowSizeWidthRatio() const;
  double GetWidnowSizeHeightRatio() const;
  // Hidden parameter i (view mode, width, height); null outside 0..2.
  IParam* GetGUIResizeParameter(int i) const;
  int GetGUIResizeParameterSize() const { return kNumStateParams; }
  void RescaleBitmapsAtLoad();
  // AfterGUIResize(scale) on every control, then all dirty.
  void InitializeGUIControls(IGraphics* graphics);
  const char* GetSettingsPath() const { return mSettings.Path(); }

  // The settings file; reads give -1.0 / -1 when the value is missing or
  // unusable (not a finite number).
  double GetDoubleFromFile(const char* key) const;
  void SetDoubleToFile(const char* key, double value) const;
  int GetIntFromFile(const char* key) const;
  void SetIntToFile(const char* key, int value) const;

  // The scale last applied by any instance in the process.
  static double GetGlobalGUIScaleRatio();
  // Test hook: forgets the process-wide state (last applied scale, default
  // layout, bitmap flags), as a fresh process starts. Tests that build
  // different interfaces in one process call it before and after each.
  static void ForgetProcessState();

  // ---- views ------------------------------------------------------------------
  // Before the attach: a view added later gets no layout.
  void AddNewView(int id, int width, int height);
  // View mode := the view with that id (0 when none); window size := its
  // default size. No relayout.
  void SelectViewMode(int id);
  int GetViewModeSize() const { return mViews.Size(); }

  // ---- layout lookups ---------------------------------------------------------
  int FindLayoutPointerPosition(int view, const IControl* control) const;
  // Addresses inside the layout; null when the view or control has none.
  DRECT* GetLayoutContainerDrawRECT(int view, const IControl* control);
  DRECT* GetLayoutContainerTargetRECT(int view, const IControl* control);
  int* GetLayoutContainerIsHidden(int view, const IControl* control);
  void SetLayoutContainerAt(int view, const IControl* control, DRECT draw, DRECT target, int hidden);

  static bool double_equals(double a, double b, double tolerance) { return a - b < tolerance && b - a < tolerance; }
  static DRECT IRECT_to_DRECT(const IRECT* r) { return GUIIRectToDRect(*r); }
  static IRECT DRECT_to_IRECT(const DRECT* r) { return GUIDRectToIRect(*r); }
  static IRECT RescaleToIRECT(const DRECT* r, double sx, double sy) { return GUIRescaleToIRect(*r, sx, sy); }
  static DRECT RescaleToDRECT(const DRECT* r, double sx, double sy) { return GUIRescaleToDRect(*r, sx, sy); }

  // ---- visibility ---------------------------------------------------------------
  // Calls that name no control, or a control without a layout entry, change
  // only what they can (the control's own flag) or nothing.
  void HideControl(IControl* control);
  void HideControl(int index);
  void ShowControl(IControl* control);
  void ShowControl(int index);
  void ResetControlsVisibility();
  void EnableOneSideResizing(_resizeOneSide side);
  void DisableOneSideResizing(_resizeOneSide side);

  // ---- moves (design units, current view) ---------------------------------------
  void MoveControl(IControl* control, double x, double y, int flag = 0);
  void MoveControl(int index, double x, double y, int flag = 0);
  void MoveControlHorizontally(IControl* control, double x, int flag = 0);
  void MoveControlHorizontally(int index, double x, int flag = 0);
  void MoveControlVertically(IControl* control, double y, int flag = 0);
  void MoveControlVertically(int index, double y, int flag = 0);
  void MoveControlLeftEdge(IControl* control, double x, int flag = 0);
  void MoveControlLeftEdge(int index, double x, int flag = 0);
  void MoveControlTopEdge(IControl* control, double y, int flag = 0);
  void MoveControlTopEdge(int index, double y, int flag = 0);
  void MoveControlRightEdge(IControl* control, double x, int flag = 0);
  void MoveControlRightEdge(int index, double x, int flag = 0);
  void MoveControlBottomEdge(IControl* control, double y, int flag = 0);
  void MoveControlBottomEdge(int index, double y, int flag = 0);
  void RelativelyMoveControl(IControl* control, double dx, double dy, int flag = 0);
  void RelativelyMoveControl(int index, double dx, double dy, int flag = 0);
  void RelativelyMoveControlHorizontally(IControl* control, double dx, int flag = 0);
  void RelativelyMoveControlHorizontally(int index, double dx, int flag = 0);
  void RelativelyMoveControlVertically(IControl* control, double dy, int flag = 0);
  void RelativelyMoveControlVertically(int index, double dy, int flag = 0);
  void MoveControlRelativeToWindowSize(IControl* control, int flag = 0);
  void MoveControlRelativeToWindowSize(int index, int flag = 0);
  void MoveControlHorizontallyRelativeToWindowSize(IControl* control, int flag = 0);
  void MoveControlHorizontallyRelativeToWindowSize(int index, int flag = 0);
  void MoveControlVerticallyRelativeToWindowSize(IControl* control, int flag = 0);
  void MoveControlVerticallyRelativeToWindowSize(int index, int flag = 0);
  void ResizeControlRelativeToWindowSize(IControl* control, int flag = 0);
  void ResizeControlRelativeToWindowSize(int index, int flag = 0);
  void ResizeControlHorizontalyRelativeToWindowSize(IControl* control, int flag = 0);
  void ResizeControlHorizontalyRelativeToWindowSize(int index, int flag = 0);
  void ResizeControlVerticallyRelativeToWindowSize(IControl* control, int flag = 0);
  void ResizeControlVerticallyRelativeToWindowSize(int index, int flag = 0);
  void MoveControlRelativeToControlDrawRect(IControl* control, IControl* reference, double fx, double fy,
                                            int flag = 0);
  void MoveControlRelativeToControlDrawRect(int index, int referenceIndex, double fx, double fy, int flag = 0);
  void MoveControlHorizontallyRelativeToControlDrawRect(IControl* control, IControl* reference, double fx,
                                                        int flag = 0);
  void MoveControlHorizontallyRelativeToControlDrawRect(int index, int referenceIndex, double fx, int flag = 0);
  void MoveControlVerticallyRelativeToControlDrawRect(IControl* control, IControl* reference, double fy,
                                                      int flag = 0);
  void MoveControlVerticallyRelativeToControlDrawRect(int index, int referenceIndex, double fy, int flag = 0);
  void MoveControlRelativeToNonScaledDRECT(IControl* control, DRECT r, double fx, double fy, int flag = 0);
  void MoveControlRelativeToNonScaledDRECT(int index, DRECT r, double fx, double fy, int flag = 0);
  void MoveControlHorizontallyRelativeToNonScaledDRECT(IControl* control, DRECT r, double fx, int flag = 0);
  void MoveControlHorizontallyRelativeToNonScaledDRECT(int index, DRECT r, double fx, int flag = 0);
  void MoveControlVerticallyRelativeToNonScaledDRECT(IControl* control, DRECT r, double fy, int flag = 0);
  void MoveControlVerticallyRelativeToNonScaledDRECT(int index, DRECT r, double fy, int flag = 0);
  // The pixel (target) rectangle only, from design units; the layout stays.
  void SetNormalizedDrawRect(IControl* control, double l, double t, double r, double b);
  void SetNormalizedDrawRect(IControl* control, DRECT r);
  void SetNormalizedTargetRect(IControl* control, double l, double t, double r, double b);
  void SetNormalizedTargetRect(IControl* control, DRECT r);

  // ---- layers -------------------------------------------------------------------
  void RearrangeLayers();
  void LiveEditSetLayout(int view, int layer, int controlIndex, IRECT draw, IRECT target, bool hidden);
  void LiveRemoveLayer(IControl* control);

  // ---- the handle as a control ----------------------------------------------------
  // [main thread] for all of these: input and drawing come from the view.
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  // Back to 100 %.
  void OnMouseDblClick(int x, int y, IMouseMod* mod) override;
  void OnMouseOver(int x, int y, IMouseMod* mod) override;
  void OnMouseOut() override;
  bool Draw(IGraphics* graphics) override;
  // True only while the reopen overlay of bitmap mode is shown.
  bool IsDirty() override;

  virtual void DrawBackgroundAtFastResizing(IGraphics* graphics, IRECT* r);
  virtual void DrawReopenPluginInterface(IGraphics* graphics, IRECT* r);
  // Parallel white lines of rising opacity toward the corner.
  virtual void DrawHandle(IGraphics* graphics, IRECT* r);
  virtual void DoPopupMenu() {}

 private:
  struct RectSide;
  enum class Axis { kX, kY, kBoth };
  enum class Edge { kLeft, kTop, kRight, kBottom };

  IControl* ControlAt(int index) const;
  layoutContainer* CurrentLayout();
  bool HasEntry(const IControl* control, int* entry);
  bool SideFor(IControl* control, int entry, bool target, RectSide* side);
  template <class Op>
  void ForEachSide(IControl* control, int flag, Op op);
  void MoveTo(IControl* control, Axis axis, double x, double y, int flag);
  void MoveBy(IControl* control, Axis axis, double dx, double dy, int flag);
  void MoveEdge(IControl* control, Edge edge, double value, int flag);
  void MoveRelativeToWindow(IControl* control, Axis axis, int flag);
  void ResizeRelativeToWindow(IControl* control, Axis axis, int flag);
  void MoveRelativeToRect(IControl* control, const DRECT& r, Axis axis, double fx, double fy, int flag);
  bool DefaultDrawRect(const IControl* control, DRECT* d, DRECT* window) const;
  void SetHidden(IControl* control, bool hide);
  // The plug-in's instance lock (null without a plug-in).
  WDL_Mutex* LayoutLock() const;

  double ClampScale(double scale) const;
  double ClampWidth(double width) const;
  double ClampHeight(double height) const;
  void UpdatePixelSize();
  bool ReadScaleFromFile(double* scale) const;
  void ApplyRestoredState();
  void WriteStateParams();
  void Relayout();
  void MoveHandle();
  void ResizeBackground();
  void ResizeControlRects();
  void FitStripsAndHandle();
  void AfterResizeAllControls();
  void SetCursor(int cursorId) const;
  bool OverlayShown() const { return mReopenOverlay; }

  int mViewMode = 0;
  viewContainer mViews;
  std::vector<layoutContainer> mLayouts;
  bool mConstructionFlag;
  bool mUseHandleForScaling = false;
  bool mUseControlClickForScaling = false;
  int mBaseViewForLayers = 0;
  IGraphics* mGraphics;
  double mGUIScale = 1.0;
  double mGUIScaleMin = 0.0;
  double mGUIScaleMax = 1e9;
  double mWindowWidth;
  double mWindowHeight;
  int mStripThickness = 0;
  int mStripMinThickness = 0;
  bool mOneSideResizing = false;
  int mDefaultWidth;
  int mDefaultHeight;
  int mWindowPixelWidth;
  int mWindowPixelHeight;
  int mMinHandleSize;
  int mHandleSize;
  bool mFastResizing = false;
  bool mReopenOverlay = false;
  bool mUsingBitmaps = false;
  bool mFastBitmapResizing = true;
  bool mBitmapsRescaledAtAttach = false;
  bool mStateApplied = false;
  IRECT mHandleRectAtConstruction;
  GUIScaleSettingsFile mSettings;
  _resizeOneSide mOneSide = _horisontalAndVertical;
  std::vector<std::unique_ptr<IParam>> mStateParams;
  bool mAttached = false;
  HorisontalResizing* mHorizontalStrip = nullptr;  // owned by the graphics
  VerticalResizing* mVerticalStrip = nullptr;      // owned by the graphics
};

// The one-side resizing strips; they draw nothing. Owned by the graphics.
// [main thread]
class HorisontalResizing : public IControl {
 public:
  HorisontalResizing(IPlugBase* plug, IGraphics* graphics, IRECT r);
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseOver(int x, int y, IMouseMod* mod) override;
  void OnMouseOut() override;
  bool Draw(IGraphics*) override { return true; }

 private:
  [[maybe_unused]] IGraphics* mGraphics;  // the graphics that owns the strip
};

class VerticalResizing : public IControl {
 public:
  VerticalResizing(IPlugBase* plug, IGraphics* graphics, IRECT r);
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseOver(int x, int y, IMouseMod* mod) override;
  void OnMouseOut() override;
  bool Draw(IGraphics*) override { return true; }

 private:
  [[maybe_unused]] IGraphics* mGraphics;  // the graphics that owns the strip
};
