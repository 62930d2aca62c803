#pragma once
// IControl: the base of everything the interface surface draws and sends
// input to. It holds the control's rectangles (pixels, mouse target, and its
// place in design units), its binding to a parameter, its normalised value
// with clamp range and default, its dirty and visibility flags and its text
// style. IKnobControl turns mouse drags and wheel steps into value changes.
//
// The dirty protocol: SetDirty marks the control for the next frame (and,
// when asked, pushes its value to the plug-in); IGraphics::IsDirty collects
// dirty controls every timer tick; IGraphics::Draw draws them and calls
// SetClean, which keeps a control dirty for exactly one more frame when its
// redraw-again flag was raised.
//
// Threads. SetValueFromPlug runs under the plug-in's instance lock on the
// host's parameter thread; the meter's audio road writes values and calls
// SetDirty on its meters and readouts from the render thread, and its
// parameter reactions may hide controls there; the dirty scan and Draw read
// everything on the main thread without a lock. So the value and the dirty,
// redraw-again and hidden flags are atomics, each read and written whole;
// no order between them is needed, since a stale read only shifts a redraw
// by one frame. Everything else, and everything not marked otherwise, is
// [main thread].

#include <atomic>

#include <vector>

#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugStructs.h"
#include "standins/WDL/wdlstring.h"

class IPlugBase;

// A control that shows a line of text set by another control (the value and
// name displays a control may be linked to).
class ITextDisplay {
public:
  virtual ~ITextDisplay() = default;
  virtual const char* GetDisplayedText() const = 0;
  virtual void SetDisplayedText(const char* text) = 0;
};

static_assert(std::atomic<double>::is_always_lock_free, "control values cross threads without locks");

class IControl {
public:
  // A further parameter the control follows (normalised value).
  struct AuxParam {
    double mValue = 0.0;
    int mParamIdx = -1;
    explicit AuxParam(int paramIdx) : mParamIdx(paramIdx) {}
  };

  static constexpr int kDefaultTextEntryLength = 7;
  static constexpr float kGrayedBlendWeight = 0.25f;

  // r becomes the pixel, target and design-unit drawing rectangle; paramIdx
  // -1 binds no parameter.
  IControl(IPlugBase* plug, IRECT r, int paramIdx = -1, int blendMethod = IChannelBlend::kBlendNone)
      : mPlug(plug), mRECT(r), mTargetRECT(r), mDrawRECT(r), mParamIdx(paramIdx), mBlend(blendMethod, 1.0f) {}
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // ---- input (called by IGraphics) ----------------------------------------
  // The right button (or Command-click) opens the prompt.
  virtual void OnMouseDown(int x, int y, IMouseMod* mod);
  virtual void OnMouseUp(int /*x*/, int /*y*/, IMouseMod* /*mod*/) {}
  virtual void OnMouseDrag(int /*x*/, int /*y*/, int /*dX*/, int /*dY*/, IMouseMod* /*mod*/) {}
  // Restores the default value, when there is one, and pushes it.
  virtual void OnMouseDblClick(int x, int y, IMouseMod* mod);
  virtual void OnMouseWheel(int /*x*/, int /*y*/, IMouseMod* /*mod*/, int /*d*/) {}
  // Whether the key was taken.
  virtual bool OnKeyDown(int /*x*/, int /*y*/, int /*key*/) { return false; }
  virtual void OnMouseOver(int /*x*/, int /*y*/, IMouseMod* /*mod*/) {}
  virtual void OnMouseOut() {}

  // ---- drawing ----------------------------------------------------------------
  virtual bool Draw(IGraphics* graphics) = 0;
  // After the interface scale or window size changed.
  virtual void AfterGUIResize(double /*guiScaleRatio*/) {}

  // ---- values -----------------------------------------------------------------
  // [any thread, under the instance lock] The first value received becomes
  // the default (nothing is marked); later, a different value marks the
  // control dirty for two frames.
  virtual void SetValueFromPlug(double value);
  // A different value is stored and pushed to the plug-in (two frames).
  virtual void SetValueFromUserInput(double value);
  // The end of a text entry opened without a parameter.
  virtual void TextFromTextEntry(const char* /*text*/) {}

  virtual void Hide(bool hide);
  virtual void GrayOut(bool gray);
  // The point lies in the target rectangle (L <= x < R, T <= y < B); an
  // all-zero rectangle is never hit.
  virtual bool IsHit(int x, int y);
  // Clamps the value into the clamp range and marks the control dirty; with
  // pushParamToPlug, a bound control also hands its value to the plug-in and
  // updates its linked value and name displays. [main or audio thread]
  virtual void SetDirty(bool pushParamToPlug = true);
  // dirty := redraw again; redraw again := false.
  virtual void SetClean();
  virtual bool IsDirty() { return mDirty; }
  virtual void OnGUIIdle() {}
  // [any thread, under the instance lock]
  virtual void SetAuxParamValueFromPlug(int auxIndex, double value);

  // ---- prompts ------------------------------------------------------------------
  // Menu or text entry for the bound parameter, unless prompting is disabled
  // or there is no parameter. Without display texts the entry is a 40 by 16
  // pixel box centred on the control.
  void PromptUserInput();
  void PromptUserInput(IRECT* r);

  // ---- auxiliary parameters -------------------------------------------------------
  void AddAuxParam(int paramIdx);
  // Position of the first entry bound to the parameter, -1 when none.
  int AuxParamIdx(int paramIdx) const;
  // Null outside the list.
  AuxParam* GetAuxParam(int index);
  int NAuxParams() const { return static_cast<int>(mAuxParams.size()); }
  // The plug-in's SetParameterFromGUI for every entry, in order.
  void SetAllAuxParamsFromGUI();

  // ---- accessors ------------------------------------------------------------------
  IPlugBase* GetPlug() const { return mPlug; }
  // Pixel rectangle: where the control is drawn.
  IRECT* GetRECT() { return &mRECT; }
  // Mouse-sensitive area, in pixels.
  IRECT* GetTargetRECT() { return &mTargetRECT; }
  // Place in design units.
  IRECT* GetDrawRECT() { return &mDrawRECT; }
  void SetRECT(const IRECT& r) { mRECT = r; }
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  void SetDrawRECT(const IRECT& r) { mDrawRECT = r; }

  int ParamIdx() const { return mParamIdx; }
  void SetParamIdx(int paramIdx) { mParamIdx = paramIdx; }
  // The bound parameter, null when the index names none.
  IParam* GetParam() const;
  int GetLayerIndex() const { return mLayerIdx; }
  int* GetLayerIndexPtr() { return &mLayerIdx; }
  void SetLayerIndex(int idx) { mLayerIdx = idx; }

  double GetValue() const { return mValue; }
  // Stores the value only; nothing is marked or pushed.
  void SetValue(double value) { mValue = value; }
  double GetDefaultValue() const { return mDefaultValue; }
  void SetDefaultValue(double value) { mDefaultValue = value; }
  double GetClampLow() const { return mClampLo; }
  double GetClampHigh() const { return mClampHi; }
  void Clamp(double lo, double hi) {
    mClampLo = lo;
    mClampHi = hi;
  }

  bool IsHidden() const { return mHide; }
  bool IsGrayed() const { return mGrayed; }
  bool GetRedrawAgain() const { return mRedrawAgain; }
  void SetRedrawAgain(bool again) { mRedrawAgain = again; }
  bool IsPromptDisabled() const { return mDisablePrompt; }
  void DisablePrompt(bool disable) { mDisablePrompt = disable; }
  bool MouseDblAsSingleClick() const { return mDblAsSingleClick; }
  void SetMouseDblAsSingleClick(bool asSingle) { mDblAsSingleClick = asSingle; }
  bool GetMOWhenGrayed() const { return mMOWhenGrayed; }
  void SetMOWhenGrayed(bool allow) { mMOWhenGrayed = allow; }

  const IChannelBlend* GetBlend() const { return &mBlend; }
  IText* GetText() { return &mText; }
  void SetText(const IText& text) { mText = text; }
  int GetTextEntryLength() const { return mTextEntryLength; }
  void SetTextEntryLength(int length) { mTextEntryLength = length; }
  const char* GetTooltip() const { return mTooltip.Get(); }
  void SetTooltip(const char* tooltip) { mTooltip.Set(tooltip ? tooltip : ""); }

  // Link a text control that shows this control's parameter value ("text
  // label") or its name. The display must be a control that shows text.
  template <class Display>
  void SetValDisplayControl(Display* display) {
    mValDisplay = display;
    mValDisplayText = display;
  }
  template <class Display>
  void SetNameDisplayControl(Display* display) {
    mNameDisplay = display;
    mNameDisplayText = display;
  }

protected:
  int mTextEntryLength = kDefaultTextEntryLength;
  IText mText;
  IPlugBase* mPlug;
  IRECT mRECT;
  IRECT mTargetRECT;
  IRECT mDrawRECT;
  int mParamIdx;
  int mLayerIdx = 0;
  std::vector<AuxParam> mAuxParams;
  std::atomic<double> mValue{0.0};
  double mDefaultValue = -1.0;
  double mClampLo = 0.0;
  double mClampHi = 1.0;
  std::atomic<bool> mDirty{true};
  std::atomic<bool> mHide{false};
  bool mGrayed = false;
  std::atomic<bool> mRedrawAgain{false};
  bool mDisablePrompt = true;
  bool mDblAsSingleClick = false;
  bool mMOWhenGrayed = false;
  IChannelBlend mBlend;
  IControl* mValDisplay = nullptr;   // not owned
  IControl* mNameDisplay = nullptr;  // not owned
  WDL_String mTooltip;

private:
  IGraphics* GetGUI() const;
  void UpdateValueDisplay(IParam* param);
  void UpdateNameDisplay(IParam* param);

  ITextDisplay* mValDisplayText = nullptr;
  ITextDisplay* mNameDisplayText = nullptr;
};

// A control whose value follows mouse drags and wheel steps.
class IKnobControl : public IControl {
public:
  enum EDirection { kVertical = 0, kHorizontal = 1 };
  static constexpr double kDefaultGearing = 4.0;
  static constexpr double kWheelStep = 0.01;
  static constexpr double kFineFactor = 10.0;

  // gearing: how many target-rectangle spans of mouse travel move the value
  // through the whole range. Any direction but kVertical is horizontal.
  IKnobControl(IPlugBase* plug, IRECT r, int paramIdx, int direction = kVertical,
               double gearing = kDefaultGearing)
      : IControl(plug, r, paramIdx), mDirection(direction), mGearing(gearing) {}

  // Upward or rightward movement raises the value; Shift or Control makes it
  // ten times finer. The value is clamped and pushed to the plug-in.
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int d) override;

  int GetDirection() const { return mDirection; }
  double GetGearing() const { return mGearing; }

protected:
  int mDirection;
  double mGearing;
};
