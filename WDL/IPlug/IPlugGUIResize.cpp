/*
 * Makes the plug-in window resizable: this handle control and two edge strips change a design-unit
 * window size and a GUI scale, and the back buffer's pixel size follows from the two. Per-view
 * layouts hold every control's rectangles in design units, and Relayout reorders layers, moves the
 * handle, stretches the background and rescales every other control from them. A settings file
 * keeps the scale, three hidden parameters keep view, width and height per instance, and
 * process-wide state shares the first instance's layout, the last scale and bitmap flags between
 * instances. Expected order: construct, set limits and views, AttachGUIResize once every control
 * is attached, ResizeAtGUIOpen at each view open; drags go through ResizeGraphics.
 */
#include "WDL/IPlug/IPlugGUIResize.h"

#include <algorithm>
#include <cmath>

#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugBase.h"
#include "standins/SWELL/swell.h"
#include "standins/WDL/mutex.h"

namespace {

// The default layout: the rectangles every control of the process's first
// instance was built with, in list order, the resize handle last. Later
// instances copy it, and the moves relative to the window size read their
// reference positions from it. Only rectangles and flags are kept: the
// first instance's controls may be gone long before the process ends.
struct DefaultLayout {
  std::vector<DRECT> draw_area;
  std::vector<DRECT> target_area;
  std::vector<int> is_hidden;
  // Counts draw_area; AttachGUIResize pushes all three vectors together, so they always have the
  // same length.
  int Size() const { return static_cast<int>(draw_area.size()); }
};

// Process-wide, shared by every instance; main thread only.
struct ProcessState {
  // The last scale any instance applied; an instance whose own scale differs is told apart by
  // ResizeAtGUIOpen and IsDirty.
  double global_gui_scale_ratio = 1.0;
  // Set by a bitmap-mode ResizeGraphics and cleared when a view open resizes; IsDirty reads it to
  // switch on the reopen overlay.
  bool plugin_resized = false;
  // Makes the first attach or load the only one that rescales bitmaps to the stored scale.
  bool bitmaps_rescaled_at_load = false;
  DefaultLayout global_layout_container;
};

// A function-local static, built on first use; ForgetProcessState resets it by assigning a fresh
// default.
ProcessState& Process() {
  static ProcessState state;
  return state;
}

// Scales closer than this count as equal in every double_equals check below.
const double kScaleTolerance = 1e-10;

// Lower bound checked first, then the upper: ClampInto(3, 0.5, 2) gives 2, ClampInto(0.2, 0.5, 2)
// gives 0.5.
double ClampInto(double value, double lo, double hi) {
  if (value < lo) return lo;
  return std::min(value, hi);
}

}  // namespace

// ---- records -------------------------------------------------------------------

void viewContainer::Add(int id, int width, int height) {
  // Views are indexed by their position, not by id; each starts with a minimum of 0 and no
  // maximum.
  view_id.push_back(id);
  view_width.push_back(width);
  view_height.push_back(height);
  min_width.push_back(0.0);
  min_height.push_back(0.0);
  max_width.push_back(IPlugGUIResize::kNoLimit);
  max_height.push_back(IPlugGUIResize::kNoLimit);
}

// layers starts equal to controls; LiveEditSetLayout may later point a slot at another control,
// and RearrangeLayers applies that.
void layoutContainer::Add(IControl* control, DRECT draw, DRECT target, int hidden) {
  controls.push_back(control);
  layers.push_back(control);
  draw_area.push_back(draw);
  target_area.push_back(target);
  is_hidden.push_back(hidden);
}

void layoutContainer::Remove(int index) {
  // An out-of-range index is ignored; otherwise the same position leaves every vector, keeping
  // them aligned.
  if (index < 0 || index >= Size()) return;
  controls.erase(controls.begin() + index);
  if (index < static_cast<int>(layers.size())) layers.erase(layers.begin() + index);
  draw_area.erase(draw_area.begin() + index);
  target_area.erase(target_area.begin() + index);
  is_hidden.erase(is_hidden.begin() + index);
}

// ---- construction --------------------------------------------------------------

IPlugGUIResize::IPlugGUIResize(IPlugBase* plug, IGraphics* graphics, bool flag, int handleSize,
                               int minHandleSize)
    : IControl(plug, IRECT(), -1),
      mConstructionFlag(flag),
      mGraphics(graphics),
      mWindowWidth(graphics ? graphics->Width() : 0),
      mWindowHeight(graphics ? graphics->Height() : 0),
      mDefaultWidth(graphics ? graphics->Width() : 0),
      mDefaultHeight(graphics ? graphics->Height() : 0),
      // The back buffer's real size, so that the first view open at a stored
      // scale other than 1 sees the change and resizes it.
      mWindowPixelWidth(mDefaultWidth),
      mWindowPixelHeight(mDefaultHeight),
      mMinHandleSize(minHandleSize),
      mHandleSize(handleSize) {
  // Until AttachGUIResize replaces it with one layout per view plus one, the list holds a single
  // empty layout.
  mLayouts.emplace_back();
  // View 0, id 0, takes the graphics' size at construction as its default size.
  mViews.Add(0, mDefaultWidth, mDefaultHeight);
  if (mGraphics) mGraphics->HandleMouseOver(true);

  // Handle square at the bottom-right corner in design units: an 800x600 window with handleSize 20
  // gives (780, 580, 800, 600).
  mHandleRectAtConstruction =
      IRECT(mDefaultWidth - handleSize, mDefaultHeight - handleSize, mDefaultWidth, mDefaultHeight);
  mRECT = mHandleRectAtConstruction;
  mTargetRECT = mHandleRectAtConstruction;

  // The settings file is located from the documents path plus manufacturer and effect names;
  // without graphics or plug it is never located.
  if (mGraphics && plug) {
    WDL_String documents;
    mGraphics->DocumentsPath(&documents);
    mSettings.Locate(documents.Get(), plug->GetMfrName(), plug->GetEffectName());
  }
  double stored = 0.0;
  // A stored scale is clamped to the limits current now; with none stored, 1.0 is written so later
  // reads find a value.
  if (ReadScaleFromFile(&stored)) {
    mGUIScale = ClampScale(stored);
  } else {
    mSettings.WriteScale(1.0);
    mGUIScale = 1.0;
  }

  // Slots 0, 1 and 2 hold view mode, design width and design height, each starting at -1, which
  // ApplyRestoredState reads as nothing restored.
  for (int i = 0; i < kNumStateParams; ++i) mStateParams.push_back(std::make_unique<IParam>());
  mStateParams[0]->InitInt("", -1, -1, 1000000);
  mStateParams[1]->InitDouble("", -1.0, -1.0, 1e6, 1.0);
  mStateParams[2]->InitDouble("", -1.0, -1.0, 1e6, 1.0);
  for (auto& param : mStateParams) param->SetCanAutomate(false);
}

IPlugGUIResize::~IPlugGUIResize() = default;

// ---- set-up ----------------------------------------------------------------------

void IPlugGUIResize::SetWindowSizeLimits(int view, double minWidth, double minHeight, double maxWidth,
                                         double maxHeight) {
  // An out-of-range view is ignored; the size is then re-clamped with the limits of the current
  // view mode, which need not be this view.
  if (view < 0 || view >= mViews.Size()) return;
  const size_t v = static_cast<size_t>(view);
  mViews.min_width[v] = minWidth;
  mViews.min_height[v] = minHeight;
  mViews.max_width[v] = maxWidth;
  mViews.max_height[v] = maxHeight;
  mWindowWidth = ClampWidth(mWindowWidth);
  mWindowHeight = ClampHeight(mWindowHeight);
}

void IPlugGUIResize::SetGUIScaleLimits(double minPercent, double maxPercent) {
  if (!std::isfinite(minPercent) || !std::isfinite(maxPercent) || minPercent <= 0.0 || maxPercent < minPercent)
    return;
  // Percent to ratio: limits of 50 and 200 give 0.5 and 2.0; a non-positive minimum or a maximum
  // below it leaves the limits as they were.
  mGUIScaleMin = minPercent / 100.0;
  mGUIScaleMax = maxPercent / 100.0;
  mGUIScale = ClampScale(mGUIScale);
  // Sizes clamped before the limits came may have met the largest side of an
  // unlimited scale from the settings file: clamp them again with this one.
  mWindowWidth = ClampWidth(mWindowWidth);
  mWindowHeight = ClampHeight(mWindowHeight);
}

void IPlugGUIResize::SetGUIScaleRatio(double scale) {
  if (!std::isfinite(scale) || scale <= 0.0) return;
  mGUIScale = ClampScale(scale);
  // Sets the process-wide scale too, then recomputes the pixel size, which may shrink the design
  // size to fit.
  Process().global_gui_scale_ratio = mGUIScale;
  UpdatePixelSize();
}

void IPlugGUIResize::SetWindowSize(double width, double height) {
  SetWindowWidth(width);
  SetWindowHeight(height);
}

void IPlugGUIResize::SetWindowWidth(double width) {
  // Non-finite widths are ignored; others are clamped to the view limits and the back buffer's
  // largest side.
  if (std::isfinite(width)) mWindowWidth = ClampWidth(width);
}

void IPlugGUIResize::SetWindowHeight(double height) {
  if (std::isfinite(height)) mWindowHeight = ClampHeight(height);
}

void IPlugGUIResize::UseOneSideResizing(int thickness, int minThickness, _resizeOneSide side) {
  // Only records the choice; strip visibility is decided in AttachGUIResize, so this must come
  // before attaching.
  mStripThickness = thickness;
  mStripMinThickness = minThickness;
  mOneSide = side;
  mOneSideResizing = true;
}

double IPlugGUIResize::ClampScale(double scale) const {
  if (!std::isfinite(scale)) scale = 1.0;
  scale = ClampInto(scale, mGUIScaleMin, mGUIScaleMax);
  // Limits of 0 (before the plug-in sets its own) must not give a 0 scale.
  return scale > 0.0 ? scale : 1.0;
}

double IPlugGUIResize::ClampWidth(double width) const {
  const size_t v = static_cast<size_t>(mViewMode);
  // View limits first, then the largest design side at the current scale, then not below 0: a
  // width of 300 with a minimum of 400 gives 400.
  width = ClampInto(width, mViews.min_width[v], mViews.max_width[v]);
  return std::max(0.0, std::min(width, GUIMaxDesignExtent(mGUIScale)));
}

double IPlugGUIResize::ClampHeight(double height) const {
  const size_t v = static_cast<size_t>(mViewMode);
  height = ClampInto(height, mViews.min_height[v], mViews.max_height[v]);
  return std::max(0.0, std::min(height, GUIMaxDesignExtent(mGUIScale)));
}

void IPlugGUIResize::UpdatePixelSize() {
  // A larger scale can push a window that fitted beyond the back buffer's
  // largest side: the design size gives way, the scale does not.
  mWindowWidth = std::min(mWindowWidth, GUIMaxDesignExtent(mGUIScale));
  mWindowHeight = std::min(mWindowHeight, GUIMaxDesignExtent(mGUIScale));
  // Pixel size is derived from the possibly shrunk design size, so the two stay in step for
  // MoveHandle and ResizeBackground.
  mWindowPixelWidth = GUIPixelExtent(mWindowWidth, mGUIScale);
  mWindowPixelHeight = GUIPixelExtent(mWindowHeight, mGUIScale);
}

double IPlugGUIResize::GetWidnowSizeWidthRatio() const {
  // Current size over default size, 1200 / 800 = 1.5; a zero default gives 1.0.
  return mDefaultWidth > 0 ? mWindowWidth / mDefaultWidth : 1.0;
}

double IPlugGUIResize::GetWidnowSizeHeightRatio() const {
  return mDefaultHeight > 0 ? mWindowHeight / mDefaultHeight : 1.0;
}

IParam* IPlugGUIResize::GetGUIResizeParameter(int i) const {
  // Out-of-range indices give nullptr; the parameters stay owned by this object.
  if (i < 0 || i >= static_cast<int>(mStateParams.size())) return nullptr;
  return mStateParams[static_cast<size_t>(i)].get();
}

double IPlugGUIResize::GetGlobalGUIScaleRatio() { return Process().global_gui_scale_ratio; }

// Also clears the default layout, so the next attach in the process records a new one.
void IPlugGUIResize::ForgetProcessState() { Process() = ProcessState(); }

// ---- settings file -------------------------------------------------------------------

bool IPlugGUIResize::ReadScaleFromFile(double* scale) const { return mSettings.ReadScale(scale); }

double IPlugGUIResize::GetDoubleFromFile(const char* key) const {
  double value = -1.0;
  // -1 when the key cannot be read.
  return mSettings.ReadDouble(key, &value) ? value : -1.0;
}

void IPlugGUIResize::SetDoubleToFile(const char* key, double value) const { mSettings.WriteDouble(key, value); }

int IPlugGUIResize::GetIntFromFile(const char* key) const { return mSettings.ReadInt(key, -1); }

void IPlugGUIResize::SetIntToFile(const char* key, int value) const { mSettings.WriteInt(key, value); }

bool IPlugGUIResize::DefaultDrawRect(const IControl* control, DRECT* d, DRECT* window) const {
  const DefaultLayout& defaults = Process().global_layout_container;
  // Looks up by the control's layer index in the first instance's layout; window is entry 0, the
  // first control's rectangle there.
  const int layer = control->GetLayerIndex();
  if (layer < 0 || layer >= defaults.Size()) return false;
  *d = defaults.draw_area[static_cast<size_t>(layer)];
  *window = defaults.draw_area[0];
  return true;
}

// ---- attach ----------------------------------------------------------------------------

IControl* IPlugGUIResize::AttachGUIResize() {
  // Without graphics no strips, default layout or per-view layouts are built.
  if (!mGraphics) return this;
  const int w = mGraphics->Width();
  const int h = mGraphics->Height();
  const int th = mStripThickness;

  // Strips run along the bottom and right edges of the back buffer; attached now, they count among
  // the n controls below.
  mVerticalStrip = new VerticalResizing(mPlug, mGraphics, IRECT(0, h - th, w, h));
  mGraphics->AttachControl(mVerticalStrip);
  mHorizontalStrip = new HorisontalResizing(mPlug, mGraphics, IRECT(w - th, 0, w, h));
  mGraphics->AttachControl(mHorizontalStrip);
  mGraphics->HandleMouseOver(true);

  // Both strips stay hidden without one-side resizing; _verticalOnly hides the width strip and
  // _horisontalOnly the height strip.
  const bool showWidthStrip = mOneSideResizing && mOneSide != _verticalOnly;
  const bool showHeightStrip = mOneSideResizing && mOneSide != _horisontalOnly;
  mHorizontalStrip->Hide(!showWidthStrip);
  mVerticalStrip->Hide(!showHeightStrip);

  DefaultLayout& defaults = Process().global_layout_container;
  const int n = mGraphics->GetNControls();
  // Only the process's first attach records defaults: every control, then the handle as the final
  // entry.
  if (defaults.Size() == 0) {
    for (int i = 0; i < n; ++i) {
      IControl* c = mGraphics->GetControl(i);
      defaults.draw_area.push_back(GUIIRectToDRect(*c->GetRECT()));
      defaults.target_area.push_back(GUIIRectToDRect(*c->GetTargetRECT()));
      defaults.is_hidden.push_back(c->IsHidden() ? 1 : 0);
    }
    defaults.draw_area.push_back(GUIIRectToDRect(mHandleRectAtConstruction));
    defaults.target_area.push_back(GUIIRectToDRect(mHandleRectAtConstruction));
    defaults.is_hidden.push_back(0);
  }

  // Layout 0 from the list (this object last), rectangles from the default
  // layout where it has an entry; then one copy per view. The strips and the
  // handle are this instance's own (their thickness and visibility are its
  // own settings), so they never take another instance's values.
  layoutContainer base;
  // Entry n is this handle, appended after all n listed controls.
  for (int i = 0; i <= n; ++i) {
    IControl* c = i < n ? mGraphics->GetControl(i) : this;
    const size_t k = static_cast<size_t>(i);
    const bool ownControl = c == this || c == mHorizontalStrip || c == mVerticalStrip;
    // Defaults are matched by position only: controls beyond the default layout's length keep
    // their own rectangles.
    if (i < defaults.Size() && !ownControl) {
      base.Add(c, defaults.draw_area[k], defaults.target_area[k], defaults.is_hidden[k]);
    } else if (c == this) {
      base.Add(c, GUIIRectToDRect(mHandleRectAtConstruction), GUIIRectToDRect(mHandleRectAtConstruction), 0);
    } else {
      base.Add(c, GUIIRectToDRect(*c->GetRECT()), GUIIRectToDRect(*c->GetTargetRECT()), c->IsHidden() ? 1 : 0);
    }
  }
  // One identical copy for every view plus one more; later edits change them one by one.
  mLayouts.assign(static_cast<size_t>(mViews.Size()) + 1, base);

  // Marks the attach rescale, so ResizeAtGUIOpen does not rescale the bitmaps a second time.
  if (!Process().bitmaps_rescaled_at_load) {
    mGraphics->RescaleBitmaps(mGUIScale);
    Process().bitmaps_rescaled_at_load = true;
  }
  mBitmapsRescaledAtAttach = true;

  InitializeGUIControls(mGraphics);
  mAttached = true;
  return this;
}

void IPlugGUIResize::RescaleBitmapsAtLoad() {
  if (!Process().bitmaps_rescaled_at_load && mGraphics) {
    mGraphics->RescaleBitmaps(mGUIScale);
    Process().bitmaps_rescaled_at_load = true;
  }
  mBitmapsRescaledAtAttach = true;
}

void IPlugGUIResize::InitializeGUIControls(IGraphics* graphics) {
  if (!graphics) return;
  // Every control gets the current scale, then all are marked dirty for a full redraw.
  for (int i = 0; i < graphics->GetNControls(); ++i) graphics->GetControl(i)->AfterGUIResize(mGUIScale);
  graphics->SetAllControlsDirty();
}

void IPlugGUIResize::AfterResizeAllControls() { InitializeGUIControls(mGraphics); }

// ---- view open and apply --------------------------------------------------------------

void IPlugGUIResize::ApplyRestoredState() {
  double viewMode = -1.0, width = -1.0, height = -1.0;
  if (mPlug) {
    // Read under the plug-in's mutex, the same lock WriteStateParams writes under.
    WDL_MutexLock lock(&mPlug->GetMutex());
    viewMode = mStateParams[0]->Value();
    width = mStateParams[1]->Value();
    height = mStateParams[2]->Value();
  }
  // Truncated and capped at the last view: 2.0 with two views gives view 1; -1 keeps the current
  // mode.
  if (viewMode > -0.5) mViewMode = std::min(static_cast<int>(viewMode), mViews.Size() - 1);
  // A restored size is the one the user left. The host's state is outside
  // input: a size that could not be drawn keeps the current one, and one
  // below the view's minimum (a window smaller than its own resize handle)
  // grows to it. A plug-in whose window narrows with its settings sets the
  // limits for the restored settings before the view opens.
  auto drawable = [this](double side) {
    // A side counts only if finite, positive and within kMaxPixelSide once scaled: 900 at scale 2
    // needs 1800 pixels.
    return std::isfinite(side) && side > 0.0 && side * mGUIScale <= double(kMaxPixelSide);
  };
  const size_t v = static_cast<size_t>(mViewMode);
  // Only the minimum is enforced here; the maximum is not applied to restored sizes.
  if (drawable(width)) mWindowWidth = std::max(width, mViews.min_width[v]);
  if (drawable(height)) mWindowHeight = std::max(height, mViews.min_height[v]);
}

void IPlugGUIResize::ResizeAtGUIOpen() {
  if (!mGraphics) return;
  // The back buffer's size before anything changes, to tell below whether a resize is needed.
  const int oldPixelWidth = mGraphics->Width();
  const int oldPixelHeight = mGraphics->Height();

  // The scale first: a restored size is checked against it.
  double stored = 0.0;
  // A file scale wins over the current one; the second clamp covers the case with no file value.
  if (ReadScaleFromFile(&stored)) mGUIScale = ClampScale(stored);
  mGUIScale = ClampScale(mGUIScale);
  // Applied once per instance, so later opens keep the size the user dragged to rather than the
  // restored one.
  if (!mStateApplied) {
    ApplyRestoredState();
    mStateApplied = true;
  }
  UpdatePixelSize();

  Relayout();

  // Bitmaps are rescaled only if the attach did not just do it and the process-wide scale differs;
  // the flag is then cleared so later opens may rescale.
  if (mWindowPixelWidth != oldPixelWidth || mWindowPixelHeight != oldPixelHeight) {
    if (mUsingBitmaps && !mBitmapsRescaledAtAttach &&
        !double_equals(Process().global_gui_scale_ratio, mGUIScale, kScaleTolerance))
      mGraphics->RescaleBitmaps(mGUIScale);
    mBitmapsRescaledAtAttach = false;
    mGraphics->Resize(mWindowPixelWidth, mWindowPixelHeight);
    AfterResizeAllControls();
    // The new size is now shown, so the process flag and this instance's overlay are cleared.
    Process().plugin_resized = false;
    mReopenOverlay = false;
  }
  Process().global_gui_scale_ratio = mGUIScale;
}

void IPlugGUIResize::WriteStateParams() {
  if (!mPlug) return;
  // Under the plug-in's mutex, so ApplyRestoredState never reads a half-written trio.
  WDL_MutexLock lock(&mPlug->GetMutex());
  mStateParams[0]->Set(mViewMode);
  mStateParams[1]->Set(mWindowWidth);
  mStateParams[2]->Set(mWindowHeight);
}

void IPlugGUIResize::ResizeGraphics() {
  if (!mGraphics) return;
  double stored = 0.0;
  // Written only when the file has no scale or a different one: stored 1.0, current 1.25 writes
  // 1.25.
  const bool scaleChanged = !ReadScaleFromFile(&stored) || !double_equals(stored, mGUIScale, kScaleTolerance);
  if (scaleChanged) mSettings.WriteScale(mGUIScale);

  UpdatePixelSize();
  WriteStateParams();
  Relayout();

  // Without bitmaps, resize and notify controls; with bitmaps, either rescale on a scale change
  // and resize, or in fast mode only resize and skip control notification while a fast drag is on.
  if (!mUsingBitmaps) {
    mGraphics->Resize(mWindowPixelWidth, mWindowPixelHeight);
    AfterResizeAllControls();
  } else if (!mFastBitmapResizing) {
    if (scaleChanged) mGraphics->RescaleBitmaps(mGUIScale);
    mGraphics->Resize(mWindowPixelWidth, mWindowPixelHeight);
    AfterResizeAllControls();
    // Marks the process so other instances' IsDirty can ask for a reopen.
    Process().plugin_resized = true;
  } else {
    mGraphics->Resize(mWindowPixelWidth, mWindowPixelHeight);
    if (!mFastResizing) AfterResizeAllControls();
    Process().plugin_resized = true;
  }
  mGraphics->SetAllControlsDirty();
}

// ---- relayout ------------------------------------------------------------------------------

WDL_Mutex* IPlugGUIResize::LayoutLock() const { return mPlug ? &mPlug->GetMutex() : nullptr; }

void IPlugGUIResize::Relayout() {
  // Layers are reordered first, so the rectangles applied by list position below land on the right
  // controls; the plug-in hears the new layout last.
  WDL_MutexLock lock(LayoutLock());
  RearrangeLayers();
  MoveHandle();
  ResizeBackground();
  ResizeControlRects();
  if (mPlug) mPlug->SetGUILayout(mViewMode, mWindowWidth, mWindowHeight);
}

void IPlugGUIResize::MoveHandle() {
  // Design units: 1600 pixels at scale 2 give a right edge of 800.
  const double right = mWindowPixelWidth / mGUIScale;
  const double bottom = mWindowPixelHeight / mGUIScale;
  if (mOneSideResizing && mHorizontalStrip && mVerticalStrip) {
    MoveControl(mHorizontalStrip, right - mStripThickness, 0.0);
    MoveControlBottomEdge(mHorizontalStrip, bottom);
    MoveControl(mVerticalStrip, 0.0, bottom - mStripThickness);
    MoveControlRightEdge(mVerticalStrip, right);
  }
  // With handle size 20 that puts the handle at 780, flush in the corner.
  MoveControl(this, right - mHandleSize, bottom - mHandleSize);
}

void IPlugGUIResize::ResizeBackground() {
  // The control at position 0 is treated as the background: its draw rectangle is in design units,
  // its rectangles in pixels.
  IControl* background = ControlAt(0);
  if (!background || background == this) return;
  background->SetDrawRECT(IRECT(0, 0, GUIRound(mWindowWidth), GUIRound(mWindowHeight)));
  const IRECT pixels(0, 0, mWindowPixelWidth, mWindowPixelHeight);
  background->SetRECT(pixels);
  background->SetTargetRECT(pixels);
}

void IPlugGUIResize::ResizeControlRects() {
  WDL_MutexLock lock(LayoutLock());
  layoutContainer* layout = CurrentLayout();
  if (!layout || !mGraphics) return;
  // Starts at 1 because the background is sized separately; controls without a layout entry keep
  // their rectangles.
  for (int i = 1; i < mGraphics->GetNControls(); ++i) {
    IControl* c = mGraphics->GetControl(i);
    int k = -1;
    if (!HasEntry(c, &k)) continue;
    const size_t e = static_cast<size_t>(k);
    c->SetDrawRECT(GUIDRectToIRect(layout->draw_area[e]));
    // At scale 1.5 a design rectangle of (10, 10, 110, 60) becomes about (15, 15, 165, 90),
    // subject to GUIRescaleToIRect's rounding.
    c->SetRECT(GUIRescaleToIRect(layout->draw_area[e], mGUIScale, mGUIScale));
    c->SetTargetRECT(GUIRescaleToIRect(layout->target_area[e], mGUIScale, mGUIScale));
    c->Hide(layout->is_hidden[e] != 0);
  }
  // After the layout's rectangles, since those may leave the strips or handle thinner than their
  // minimum.
  FitStripsAndHandle();
}

void IPlugGUIResize::FitStripsAndHandle() {
  if (mOneSideResizing && mHorizontalStrip && mVerticalStrip) {
    IRECT h = *mHorizontalStrip->GetRECT();
    // Grows leftward keeping the right edge: R = 800, width 3, minimum 6 gives L = 794.
    if (h.W() < mStripMinThickness) {
      h = IRECT(h.R - mStripMinThickness, 0, h.R, h.B);
      mHorizontalStrip->SetRECT(h);
      mHorizontalStrip->SetTargetRECT(h);
    }
    IRECT v = *mVerticalStrip->GetRECT();
    if (v.H() < mStripMinThickness) {
      v = IRECT(0, v.B - mStripMinThickness, v.R, v.B);
      mVerticalStrip->SetRECT(v);
      mVerticalStrip->SetTargetRECT(v);
    }
  }
  // Square, and never smaller than the minimum: anchored at the corner.
  IRECT handle = mRECT;
  // A 20x14 handle becomes 14x14 anchored at its bottom-right; a side below mMinHandleSize grows
  // to it.
  const int side = std::min(handle.W(), handle.H());
  if (handle.W() != handle.H()) {
    handle.L = handle.R - side;
    handle.T = handle.B - side;
  }
  if (side < mMinHandleSize) {
    handle.L = handle.R - mMinHandleSize;
    handle.T = handle.B - mMinHandleSize;
  }
  mRECT = handle;
  mTargetRECT = handle;
}

void IPlugGUIResize::RearrangeLayers() {
  layoutContainer* layout = CurrentLayout();
  if (!layout || !mGraphics || mBaseViewForLayers < 0 ||
      mBaseViewForLayers >= static_cast<int>(mLayouts.size()))
    return;
  const layoutContainer& base = mLayouts[static_cast<size_t>(mBaseViewForLayers)];
  // Slot 0, the background, is never reordered; n is limited by both the control list and the
  // layout.
  const int n = std::min(mGraphics->GetNControls(), layout->Size());
  for (int i = 1; i < n; ++i) {
    const size_t e = static_cast<size_t>(i);
    if (e >= layout->layers.size()) break;
    const auto found = std::find(base.controls.begin(), base.controls.end(), layout->layers[e]);
    // The position of this slot's layer control in the base view's list, or -1 when it is not
    // there, is passed with the slot's control to ReplaceControl.
    const int p = found == base.controls.end() ? -1 : static_cast<int>(found - base.controls.begin());
    mGraphics->ReplaceControl(p, layout->controls[e]);
  }
}

void IPlugGUIResize::LiveEditSetLayout(int view, int layer, int controlIndex, IRECT draw, IRECT target,
                                       bool hidden) {
  if (view < 0 || view >= static_cast<int>(mLayouts.size())) return;
  layoutContainer& layout = mLayouts[static_cast<size_t>(view)];
  // Out-of-range view, layer or control index changes nothing; the change shows only at the next
  // Relayout.
  if (layer < 0 || layer >= layout.Size() || controlIndex < 0 || controlIndex >= layout.Size()) return;
  const size_t l = static_cast<size_t>(layer);
  layout.layers[l] = layout.controls[static_cast<size_t>(controlIndex)];
  layout.draw_area[l] = GUIIRectToDRect(draw);
  layout.target_area[l] = GUIIRectToDRect(target);
  layout.is_hidden[l] = hidden ? 1 : 0;
}

void IPlugGUIResize::LiveRemoveLayer(IControl* control) {
  // Removes the control's entry from every layout, base view included; the graphics' control list
  // is untouched.
  for (layoutContainer& layout : mLayouts) {
    const auto found = std::find(layout.controls.begin(), layout.controls.end(), control);
    if (found != layout.controls.end()) layout.Remove(static_cast<int>(found - layout.controls.begin()));
  }
}

// ---- views ----------------------------------------------------------------------------------

void IPlugGUIResize::AddNewView(int id, int width, int height) { mViews.Add(id, width, height); }

void IPlugGUIResize::SelectViewMode(int id) {
  const auto found = std::find(mViews.view_id.begin(), mViews.view_id.end(), id);
  // An unknown id falls back to view 0; the window takes the view's default size without clamping.
  mViewMode = found == mViews.view_id.end() ? 0 : static_cast<int>(found - mViews.view_id.begin());
  const size_t v = static_cast<size_t>(mViewMode);
  mWindowWidth = mViews.view_width[v];
  mWindowHeight = mViews.view_height[v];
}

// ---- handle input ------------------------------------------------------------------------------

void IPlugGUIResize::SetCursor(int cursorId) const { SWELL_SetCursor(SWELL_LoadCursor(cursorId)); }

void IPlugGUIResize::OnMouseOver(int, int, IMouseMod*) {
  // No resize cursor while the reopen overlay is showing.
  if (!OverlayShown()) SetCursor(IDC_SIZENWSE);
}

void IPlugGUIResize::OnMouseOut() { SetCursor(IDC_ARROW); }

void IPlugGUIResize::OnMouseDown(int, int, IMouseMod* mod) {
  if (!OverlayShown()) SetCursor(IDC_SIZENWSE);
  const bool handleScales = mUseHandleForScaling || (mUseControlClickForScaling && mod && mod->C);
  // For fast bitmap scaling the handle's rectangle spans the whole window until OnMouseUp; a right
  // click opens the popup menu.
  if (mod && mod->L && mUsingBitmaps && mFastBitmapResizing && handleScales && !OverlayShown()) {
    mRECT = IRECT(0, 0, mWindowPixelWidth, mWindowPixelHeight);
    mTargetRECT = mRECT;
    mFastResizing = true;
  }
  if (mod && mod->R) DoPopupMenu();
}

void IPlugGUIResize::OnMouseDrag(int x, int y, int, int, IMouseMod* mod) {
  if (OverlayShown()) return;
  SetCursor(IDC_SIZENWSE);
  const bool scaling = mUseHandleForScaling || (mUseControlClickForScaling && mod && mod->C);
  if (scaling) {
    // Scale is the mouse's mean coordinate over the mean design side: x 1000, y 760 over 800x600
    // gives 880 / 700, about 1.257.
    const double designSpan = (mWindowWidth + mWindowHeight) * 0.5;
    if (designSpan > 0.0) {
      mGUIScale = ClampScale(((x + y) * 0.5) / designSpan);
      Process().global_gui_scale_ratio = mGUIScale;
      UpdatePixelSize();
    }
  } else {
    // Pixels to design units: x = 1000 at scale 1.25 gives width 800.
    SetWindowWidth(x / mGUIScale);
    SetWindowHeight(y / mGUIScale);
  }
  ResizeGraphics();
}

void IPlugGUIResize::OnMouseUp(int, int, IMouseMod*) {
  SetCursor(IDC_ARROW);
  // Ends a fast drag: bitmaps are rescaled once to the final scale, rectangles reapplied from the
  // layout and controls notified.
  if (mUsingBitmaps && mFastBitmapResizing && !OverlayShown() && mGraphics) {
    mGraphics->RescaleBitmaps(mGUIScale);
    ResizeControlRects();
    AfterResizeAllControls();
    mFastResizing = false;
    Process().global_gui_scale_ratio = mGUIScale;
    mGraphics->SetAllControlsDirty();
  }
}

void IPlugGUIResize::OnMouseDblClick(int, int, IMouseMod*) {
  // Back to scale 1, clamped to the limits.
  mGUIScale = ClampScale(1.0);
  ResizeGraphics();
}

// ---- handle drawing ---------------------------------------------------------------------------------

bool IPlugGUIResize::Draw(IGraphics* graphics) {
  // The overlay covers the whole back buffer; otherwise only the handle is drawn.
  if (OverlayShown()) {
    mRECT = IRECT(0, 0, mWindowPixelWidth, mWindowPixelHeight);
    mTargetRECT = mRECT;
    DrawReopenPluginInterface(graphics, &mRECT);
  } else {
    DrawHandle(graphics, &mRECT);
  }
  return true;
}

namespace {

void DrawHandleLines(LICE_IBitmap* target, int left, int bottom, int n) {
  for (int i = 0; i < n; ++i) {
    // Alpha is 1 - ((n - i) / n)^3, for n = 4 giving 0, 0.58, 0.88 and 0.98, so the innermost line
    // is the brightest.
    const double remaining = static_cast<double>(n - i) / n;
    const float alpha = static_cast<float>(1.0 - remaining * remaining * remaining);
    LICE_Line(target, left + i, bottom, left + n, bottom - n + i, 0xFFFFFFFFu, alpha, 0, true);
  }
}

}  // namespace

// The lines blend over what is beneath, so they may only touch pixels that
// this pass painted again: a pass that meets part of the handle would
// otherwise blend the rest a second time and brighten it. Such a pass draws
// the handle on a copy of its square and puts back only the part it covers.
void IPlugGUIResize::DrawHandle(IGraphics* graphics, IRECT* r) {
  LICE_IBitmap* target = graphics ? graphics->GetDrawBitmap() : nullptr;
  if (!target || !r) return;
  // Width is used as the side, since FitStripsAndHandle keeps the handle square.
  const int n = r->R - r->L;
  if (n <= 0) return;
  // Anti-aliasing reaches one pixel beyond the square's corner lines.
  const IRECT reach(r->L - 1, r->B - n - 1, r->R + 2, r->B + 2);
  const IRECT& pass = graphics->GetDrawRECT();
  const IRECT covered(std::max(reach.L, pass.L), std::max(reach.T, pass.T), std::min(reach.R, pass.R),
                      std::min(reach.B, pass.B));
  if (covered.W() <= 0 || covered.H() <= 0) return;
  // Reach fully inside this pass: blend directly onto the target.
  if (covered == reach) {
    DrawHandleLines(target, r->L, r->B, n);
    return;
  }
  LICE_MemBitmap square(reach.W(), reach.H());
  // A copy of the wrong size means no buffer, so nothing is drawn.
  if (square.getWidth() != reach.W()) return;
  LICE_Blit(&square, target, 0, 0, reach.L, reach.T, reach.W(), reach.H(), 1.0f, LICE_MODE_COPY);
  DrawHandleLines(&square, r->L - reach.L, r->B - reach.T, n);
  LICE_Blit(target, &square, covered.L, covered.T, covered.L - reach.L, covered.T - reach.T, covered.W(),
            covered.H(), 1.0f, LICE_MODE_COPY);
}

void IPlugGUIResize::DrawBackgroundAtFastResizing(IGraphics* graphics, IRECT* r) {
  if (!graphics || !r) return;
  // Opaque dark grey over the given rectangle.
  const IColor background(255, 25, 25, 25);
  graphics->FillIRect(&background, r);
}

void IPlugGUIResize::DrawReopenPluginInterface(IGraphics* graphics, IRECT* r) {
  if (!graphics || !r) return;
  const IColor background(255, 25, 25, 25);
  graphics->FillIRect(&background, r);
  // Font size follows width against the default: 77 * 1600 / 800 = 154.
  const int size = mDefaultWidth > 0 ? GUITrunc(graphics->Width() * 77.0 / mDefaultWidth) : 0;
  const IColor white(255, 255, 255, 255);
  IText text(size, &white, "Arial", IText::kStyleItalic, IText::kAlignNear);
  const int half = graphics->Height() / 2;
  const int firstTop = half - size;
  // If the first line would start above the top it is moved to 0 and the second lowered by the
  // same amount, so they never overlap.
  const int raisedBy = firstTop < 0 ? -firstTop : 0;
  IRECT first(0, std::max(0, firstTop), r->R, r->B);
  IRECT second(0, half + raisedBy, r->R, r->B);
  graphics->DrawIText(&text, "  Reopen plugin interface", &first);
  graphics->DrawIText(&text, "  to get new size...", &second);
}

bool IPlugGUIResize::IsDirty() {
  // A bitmap resize elsewhere in the process at a different scale switches this instance to the
  // overlay; it stays on until a view open resizes, and the handle reports dirty only while it is
  // on.
  if (mUsingBitmaps && Process().plugin_resized && !OverlayShown() && !mFastResizing &&
      !double_equals(Process().global_gui_scale_ratio, mGUIScale, kScaleTolerance)) {
    mReopenOverlay = true;
    mRECT = IRECT(0, 0, mWindowPixelWidth, mWindowPixelHeight);
    mTargetRECT = mRECT;
  }
  return mReopenOverlay;
}

// ---- strips ---------------------------------------------------------------------------------------------

namespace {

// Strips reach the resize object through the plug-in, not through the graphics they hold.
IPlugGUIResize* ResizeOf(IPlugBase* plug) { return plug ? plug->GetGUIResize() : nullptr; }

}  // namespace

HorisontalResizing::HorisontalResizing(IPlugBase* plug, IGraphics* graphics, IRECT r)
    : IControl(plug, r, -1), mGraphics(graphics) {}

void HorisontalResizing::OnMouseDown(int, int, IMouseMod*) { SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZEWE)); }

void HorisontalResizing::OnMouseOver(int, int, IMouseMod*) { SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZEWE)); }

void HorisontalResizing::OnMouseOut() { SWELL_SetCursor(SWELL_LoadCursor(IDC_ARROW)); }

void HorisontalResizing::OnMouseDrag(int x, int, int, int, IMouseMod*) {
  SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZEWE));
  IPlugGUIResize* resize = ResizeOf(mPlug);
  if (!resize) return;
  // Pixel x to design width at the current scale; height is left as it is.
  resize->SetWindowWidth(x / resize->GetGUIScaleRatio());
  resize->ResizeGraphics();
}

VerticalResizing::VerticalResizing(IPlugBase* plug, IGraphics* graphics, IRECT r)
    : IControl(plug, r, -1), mGraphics(graphics) {}

void VerticalResizing::OnMouseDown(int, int, IMouseMod*) { SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZENS)); }

void VerticalResizing::OnMouseOver(int, int, IMouseMod*) { SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZENS)); }

void VerticalResizing::OnMouseOut() { SWELL_SetCursor(SWELL_LoadCursor(IDC_ARROW)); }

void VerticalResizing::OnMouseDrag(int, int y, int, int, IMouseMod*) {
  SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZENS));
  IPlugGUIResize* resize = ResizeOf(mPlug);
  if (!resize) return;
  // Pixel y to design height at the current scale; width is left as it is.
  resize->SetWindowHeight(y / resize->GetGUIScaleRatio());
  resize->ResizeGraphics();
}
