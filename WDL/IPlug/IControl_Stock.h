#pragma once
// The framework's ready-made controls: panels, bitmap frames, switches,
// radio buttons, a fader, four knob styles, text and caption fields, a URL
// button, a file selector and monospaced bitmap text.
//
// The bitmaps they draw are held by pointer, as the bitmap cache hands them
// out, so a rescale of the cache reaches them without any call; they are
// never owned. Every Draw returns true. Like IControl, everything here is
// [main thread] unless marked.

#include "WDL/IPlug/IControl.h"
#include "standins/WDL/heapbuf.h"
#include "standins/WDL/wdlstring.h"

// Frame (from 1) of an nFrames strip that shows value v in [0, 1].
int FrameForValue(double value, int nFrames);

// A filled rectangle.
class IPanelControl : public IControl {
public:
  IPanelControl(IPlugBase* plug, IRECT r, const IColor* color, int blendMethod = IChannelBlend::kBlendNone)
      : IControl(plug, r, -1, blendMethod), mColor(color ? *color : COLOR_BLACK) {}
  bool Draw(IGraphics* graphics) override;

protected:
  IColor mColor;
};

// The frame of its bitmap that the value selects.
class IBitmapControl : public IControl {
public:
  IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                 int blendMethod = IChannelBlend::kBlendNone);
  IBitmapControl(IPlugBase* plug, int x, int y, IBitmap* bitmap, int blendMethod = IChannelBlend::kBlendNone)
      : IBitmapControl(plug, x, y, -1, bitmap, blendMethod) {}
  bool Draw(IGraphics* graphics) override;
  IBitmap* GetBitmap() const { return mBitmap; }

protected:
  int NFrames() const { return mBitmap ? mBitmap->N : 1; }
  IBitmap* mBitmap;  // not owned
};

// Each click steps to the next frame's value, wrapping after the last.
class ISwitchControl : public IBitmapControl {
public:
  using IBitmapControl::IBitmapControl;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDblClick(int x, int y, IMouseMod* mod) override { OnMouseDown(x, y, mod); }
};

// A click opens the parameter's prompt.
class ISwitchPopUpControl : public ISwitchControl {
public:
  ISwitchPopUpControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap);
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
};

// A click on part i of the control (one part per frame) selects frame i.
class ISwitchFramesControl : public ISwitchControl {
public:
  ISwitchFramesControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, bool partsAcross = false,
                       int blendMethod = IChannelBlend::kBlendNone);
  void OnMouseDown(int x, int y, IMouseMod* mod) override;

protected:
  WDL_TypedBuf<IRECT> mParts;
};

// An area that toggles its value and draws nothing.
class IInvisibleSwitchControl : public IControl {
public:
  IInvisibleSwitchControl(IPlugBase* plug, IRECT r, int paramIdx)
      : IControl(plug, r, paramIdx, IChannelBlend::kBlendClobber) {}
  bool Draw(IGraphics*) override { return true; }
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
};

// n buttons from a two-frame bitmap (1 off, 2 on); the value picks one.
class IRadioButtonsControl : public IControl {
public:
  enum EDirection { kTopToBottom = 0, kRightToLeft = 1, kBottomToTop = 2 };

  IRadioButtonsControl(IPlugBase* plug, IRECT r, int paramIdx, int nButtons, IBitmap* bitmap,
                       int direction = kTopToBottom, bool reverse = false);
  bool Draw(IGraphics* graphics) override;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void AfterGUIResize(double guiScaleRatio) override;
  const IRECT* GetButtonRECT(int index) const;

protected:
  WDL_TypedBuf<IRECT> mButtons;
  IRECT mRECTAtScale1;
  IBitmap* mBitmap;  // not owned
  int mDirection;
  bool mReverse;  // kept as given; nothing reads it
  int mNButtons;
};

// A switch that returns to 0 when the button is released.
class IContactControl : public ISwitchControl {
public:
  using ISwitchControl::ISwitchControl;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
};

// A handle that slides along a track of the given length.
class IFaderControl : public IControl {
public:
  enum EDirection { kVertical = 0, kHorizontal = 1 };

  IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, IBitmap* handle, int direction = kVertical,
                bool onlyHandle = false);
  bool Draw(IGraphics* graphics) override;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod* mod) override;
  void OnMouseWheel(int x, int y, IMouseMod* mod, int d) override;
  bool IsHit(int x, int y) override;
  void AfterGUIResize(double guiScaleRatio) override;
  // Puts the handle's centre under the point.
  virtual void SnapToMouse(int x, int y);
  // The handle at value v (the current value when v < 0).
  IRECT GetHandleRECT(double value = -1.0) const;
  int GetLength() const { return mLen; }
  int GetHandleHeadroom() const { return mHandleHeadroom; }

protected:
  int mLen;
  int mHandleHeadroom;
  int mLenAtScale1;
  int mHandleHeadroomAtScale1;
  int mDirection;
  bool mOnlyHandle;
  IBitmap* mHandleBitmap;  // not owned
};

// A line along the radius at the value's angle (radians, 0 up, clockwise).
class IKnobLineControl : public IKnobControl {
public:
  static constexpr float kDefaultMinAngle = -0.75f * 3.14159265f;
  static constexpr float kDefaultMaxAngle = 0.75f * 3.14159265f;

  IKnobLineControl(IPlugBase* plug, IRECT r, int paramIdx, const IColor* color, double innerRadius = 0.0,
                   double outerRadius = 0.0, double minAngle = kDefaultMinAngle, double maxAngle = kDefaultMaxAngle,
                   int direction = kVertical, double gearing = kDefaultGearing);
  bool Draw(IGraphics* graphics) override;
  void AfterGUIResize(double guiScaleRatio) override { mScale = guiScaleRatio; }

protected:
  IColor mColor;
  float mMinAngle, mMaxAngle, mInnerRadius, mOuterRadius;
  double mScale = 1.0;
};

// Its bitmap turned about the control's centre.
class IKnobRotaterControl : public IKnobControl {
public:
  IKnobRotaterControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                      double minAngle = IKnobLineControl::kDefaultMinAngle,
                      double maxAngle = IKnobLineControl::kDefaultMaxAngle, int yOffsetZeroDeg = 0,
                      int direction = kVertical, double gearing = kDefaultGearing);
  bool Draw(IGraphics* graphics) override;

protected:
  double mMinAngle, mMaxAngle;
  int mYOffset;
  IBitmap* mBitmap;  // not owned
};

// The frame of a knob strip that the value selects.
class IKnobMultiControl : public IKnobControl {
public:
  IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int direction = kVertical,
                    double gearing = kDefaultGearing);
  bool Draw(IGraphics* graphics) override;

protected:
  IBitmap* mBitmap;  // not owned
};

// A base, a mask turned by the value (degrees) and a top bitmap.
class IKnobRotatingMaskControl : public IKnobControl {
public:
  IKnobRotatingMaskControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* base, IBitmap* mask, IBitmap* top,
                           double minAngle = -135.0, double maxAngle = 135.0, int direction = kVertical,
                           double gearing = kDefaultGearing);
  bool Draw(IGraphics* graphics) override;

protected:
  IBitmap* mBase;  // not owned
  IBitmap* mMask;  // not owned
  IBitmap* mTop;   // not owned
  double mMinAngle, mMaxAngle;
};

// Shown only while on; while off, its mouse area is the overlay target, so
// a click there switches it on.
class IBitmapOverlayControl : public ISwitchControl {
public:
  IBitmapOverlayControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, IRECT targetArea);
  bool Draw(IGraphics* graphics) override;
  void AfterGUIResize(double guiScaleRatio) override;

protected:
  IRECT mTargetArea;
  IRECT mTargetAreaAtScale1;
};

// A line of text in the control's style. It can be another control's value
// or name display.
class ITextControl : public IControl, public ITextDisplay {
public:
  ITextControl(IPlugBase* plug, IRECT r, const IText* style, const char* text = "");
  bool Draw(IGraphics* graphics) override;
  // A different text is stored and drawn at the next frame.
  void SetTextFromPlug(const char* text);
  void ClearTextFromPlug() { SetTextFromPlug(""); }
  // The style's size follows the scale; the cached font is dropped.
  void AfterGUIResize(double guiScaleRatio) override;

  const char* GetDisplayedText() const override { return mStr.Get(); }
  void SetDisplayedText(const char* text) override { mStr.Set(text ? text : ""); }

protected:
  WDL_String mStr;
  int mSizeAtScale1;
};

// The bound parameter's display text, with its unit label when asked.
class ICaptionControl : public ITextControl {
public:
  ICaptionControl(IPlugBase* plug, IRECT r, int paramIdx, const IText* style, bool showParamLabel = true);
  bool Draw(IGraphics* graphics) override;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseDblClick(int x, int y, IMouseMod* mod) override;

protected:
  bool mShowParamLabel;
};

// Opens its address, or the backup address when that fails.
class IURLControl : public IControl {
public:
  static constexpr int kURLSize = 256;

  IURLControl(IPlugBase* plug, IRECT r, const char* url, const char* backupURL = nullptr,
              const char* errMsgOnFailure = nullptr);
  bool Draw(IGraphics*) override { return true; }
  void OnMouseDown(int x, int y, IMouseMod* mod) override;

protected:
  char mURL[kURLSize];
  char mBackupURL[kURLSize];
  char mErrMsg[kURLSize];
};

// Asks the user for a file; each choice steps the value so the plug-in sees it.
class IFileSelectorControl : public IControl {
public:
  enum EFileSelectorState { kFSNone = 0, kFSSelecting = 1, kFSDone = 2 };

  IFileSelectorControl(IPlugBase* plug, IRECT r, int paramIdx, IBitmap* bitmap, EFileAction action,
                       const char* dir = "", const char* extensions = "");
  bool Draw(IGraphics* graphics) override;
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  // Also true once after a choice ended, so the control redraws without its bitmap.
  bool IsDirty() override;
  void GetLastSelectedFileForPlug(WDL_String* file) const;
  void SetLastSelectedFileFromPlug(const char* file);
  EFileSelectorState GetState() const { return mState; }

protected:
  WDL_String mDir;
  WDL_String mFile;
  WDL_String mExtensions;
  EFileAction mFileAction;
  EFileSelectorState mState = kFSNone;
  IBitmap* mBitmap;  // not owned
};

// Text drawn from a monospaced glyph strip.
class IBitmapTextControl : public IControl {
public:
  IBitmapTextControl(IPlugBase* plug, IRECT r, const IBitmap* glyphs, const char* text = "",
                     const IText* style = nullptr, int charWidth = 6, int charHeight = 12, int charOffset = 0,
                     bool multiLine = false, bool vCenter = true);
  bool Draw(IGraphics* graphics) override;
  // A different text is stored and drawn at the next frame.
  void SetTextFromPlug(const char* text);
  void ClearTextFromPlug() { SetTextFromPlug(""); }
  const char* GetTextForPlug() const { return mStr.Get(); }

protected:
  WDL_String mStr;
  int mCharWidth, mCharHeight, mCharOffset;
  IBitmap mTextBitmap;
  bool mMultiLine;
  bool mVCentre;
};
