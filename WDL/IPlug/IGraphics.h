#pragma once
// IGraphics: the interface surface of one plug-in instance. It owns the back
// buffer every control draws into, the ordered control list (a control's
// position is its layer: index 0 is drawn first and lies underneath, the hit
// test runs from the last index down), the control groups and the key
// catcher. It finds which controls need drawing and draws them, dispatches
// mouse and key input, routes parameter values between the plug-in and the
// controls, and opens menus and text entries through the window layer.
//
// It is abstract over the window system: the window, the screen copy, menus,
// text entry, folders, cursors and image loading are pure virtual and come
// from the concrete class (the Cocoa one, or the headless one for tests and
// the host program).
//
// Threads. Everything runs on the main thread except:
// - SetParameterFromPlug, which the host's parameter calls and
//   IPlugBase::RedrawParamControls make under the plug-in's instance lock;
// - SetParameterFromGUI (and the controls' SetDirty), which the meter also
//   calls from the audio thread on a reset and on its first block.
// Those write a control's value and dirty flags, which IsDirty and Draw read
// on the main thread without a lock: the fields are atomics, and a late read
// only delays or repeats one redraw. Those two also walk the control list
// while the main thread may reorder it (every relayout replaces entries), so
// the operations that change the list and those two hold the plug-in's
// instance lock; the main thread's own walks (drawing, input) need none,
// since only the main thread changes the list. The object's own mutex is
// never taken by IGraphics itself.

#include <memory>
#include <vector>

#include "WDL/IPlug/IPlugStructs.h"
#include "standins/LICE/lice.h"
#include "standins/WDL/mutex.h"
#include "standins/WDL/ptrlist.h"
#include "standins/WDL/wdlstring.h"

class IControl;
class IControlGroup;
class IParam;
class IPlugBase;
class IPopupMenu;
class LICE_IFont;

// How the bitmap drawing meets the back buffer: a method (1 copy, 2 add,
// 3 colour dodge, anything else a normal blend using source alpha) and the
// opacity given to every bitmap-library operation.
struct IChannelBlend {
  enum EBlendMethod { kBlendNone = 0, kBlendClobber = 1, kBlendAdd = 2, kBlendColorDodge = 3 };
  int mMethod = kBlendNone;
  float mWeight = 1.0f;

  IChannelBlend() = default;
  explicit IChannelBlend(int method, float weight = 1.0f) : mMethod(method), mWeight(weight) {}
};

// An image resource as a strip of N frames, laid side by side or stacked.
// The bitmap belongs to the bitmap cache, not to this record.
struct IBitmap {
  LICE_IBitmap* mData = nullptr;
  int W = 0, H = 0;  // the whole strip, in pixels
  int N = 1;         // frames
  bool mFramesAreHorizontal = false;

  IBitmap() = default;
  IBitmap(LICE_IBitmap* data, int w, int h, int n = 1, bool framesAreHorizontal = false)
      : mData(data), W(w), H(h), N(n), mFramesAreHorizontal(framesAreHorizontal) {}
  int frameWidth() const { return (mFramesAreHorizontal && N > 0) ? W / N : W; }
  int frameHeight() const { return (!mFramesAreHorizontal && N > 0) ? H / N : H; }
};

// File panel action.
enum EFileAction { kFileOpen = 0, kFileSave = 1 };

// The only keys that reach IGraphics and the controls.
enum EIPlugKeyCodes {
  KEY_SPACE = 0,
  KEY_UPARROW = 1,
  KEY_DOWNARROW = 2,
  KEY_LEFTARROW = 3,
  KEY_RIGHTARROW = 4,
  KEY_DIGIT_0 = 5,
  KEY_DIGIT_9 = KEY_DIGIT_0 + 9,
  KEY_ALPHA_A = 15,
  KEY_ALPHA_Z = KEY_ALPHA_A + 25,
};

// Renumbers every control's layer index to its position in the list.
void UpdateLayerPosition(WDL_PtrList<IControl>* controls);
// Position of the control in the list, -1 when absent.
int FindPointerPosition(const IControl* control, const WDL_PtrList<IControl>& controls);

// Frame-wise bilinear resampling of an image strip (the spare pixel per frame
// of the destination stays transparent black).
void ResizeBitmap(LICE_IBitmap* src, LICE_IBitmap* dst, int nStates, bool framesAreHorizontal);
// Area-averaging bilinear resampling of 32-bit pixels, channel by channel.
void ResizeBilinear(int srcRowSpan, int srcWidth, int dstRowSpan, int dstWidth, int* src, int* dst,
                    int srcW, int srcH, int dstW, int dstH, bool framePart);

class IGraphics {
public:
  static constexpr int kDefaultFPS = 120;

  // fps 0 or below gives kDefaultFPS. Creates no bitmap (see PrepDraw).
  IGraphics(IPlugBase* plug, int width, int height, int fps = 0);
  virtual ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- window layer (the concrete class) ----------------------------------
  // [main thread] for all of these.

  // Puts the back buffer on screen; its result is Draw's result.
  virtual bool DrawScreen(IRECT* r) = 0;
  // DrawIText in measure mode.
  virtual bool MeasureIText(IText* text, const char* str, IRECT* r);
  virtual void ForceEndUserEdit() = 0;
  // New back buffer of w by h pixels, then the plug-in's ResizeGraphics.
  // Each side is kept within 1..LICE_MAX_BITMAP_SIDE; when the new buffer
  // cannot be had, the old one and its size stay and nothing else happens.
  virtual void Resize(int w, int h);
  virtual bool WindowIsOpen() { return GetWindow() != nullptr; }
  virtual const char* GetGUIAPI() { return ""; }
  virtual int ShowMessageBox(const char* text, const char* caption, int type) = 0;
  // Runs the menu at r (pixels). On a choice, stores the chosen index in the
  // menu that holds the item (this one or a submenu) and returns that menu;
  // null when nothing was chosen or there is no window.
  virtual IPopupMenu* CreateIPopupMenu(IPopupMenu* menu, IRECT* r) = 0;
  // Opens an in-place text entry; when it ends, SetFromStringAfterPrompt
  // (with a parameter) or the control's TextFromTextEntry (without).
  virtual void CreateTextEntry(IControl* control, IText* text, IRECT* r, const char* str,
                               IParam* param) = 0;
  virtual void HostPath(WDL_String* path) = 0;
  virtual void PluginPath(WDL_String* path) = 0;
  virtual void DesktopPath(WDL_String* path) = 0;
  // The user's Documents folder; the settings file lives below it.
  virtual void DocumentsPath(WDL_String* path) = 0;
  virtual void AppSupportPath(WDL_String* path, bool isSystem = false) = 0;
  virtual void SandboxSafeAppSupportPath(WDL_String* path) = 0;
  virtual void PromptForFile(WDL_String* fileName, EFileAction action, WDL_String* dir,
                             const char* extensions) = 0;
  virtual bool PromptForColor(IColor* color, const char* prompt) = 0;
  virtual bool OpenURL(const char* url, const char* msgWindowTitle = nullptr,
                       const char* confirmMsg = nullptr, const char* errMsg = nullptr) = 0;
  // Creates the view inside the parent view and returns it.
  virtual void* OpenWindow(void* parentView) = 0;
  virtual void* OpenWindow(void* /*window*/, void* /*control*/, short /*x*/, short /*y*/) { return nullptr; }
  virtual void AttachSubWindow(void* /*hostWindow*/) {}
  virtual void RemoveSubWindow() {}
  virtual void CloseWindow() = 0;
  virtual void* GetWindow() = 0;
  virtual bool GetTextFromClipboard(WDL_String* text) = 0;
  virtual void HideMouseCursor() {}
  virtual void ShowMouseCursor() {}
  virtual void UpdateTooltips() = 0;
  // Loads an image resource; null on failure.
  virtual LICE_IBitmap* OSLoadBitmap(int resourceID, const char* fileName) = 0;

  // ---- surface --------------------------------------------------------------

  // [main thread, or under the instance lock at attach] Creates the back
  // buffer of Width() by Height() (each side kept within
  // 1..LICE_MAX_BITMAP_SIDE) and an empty scratch bitmap. Width() and
  // Height() then read the buffer's real size.
  void PrepDraw();
  // The back buffer's pixel rows (null before PrepDraw).
  LICE_pixel* GetBits();
  LICE_SysBitmap* GetDrawBitmap() const { return mDrawBitmap.get(); }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int FPS() const { return mFPS; }
  IPlugBase* GetPlug() const { return mPlug; }
  WDL_Mutex& GetMutex() { return mMutex; }
  const IRECT& GetDrawRECT() const { return mDrawRECT; }
  // [main thread] During a draw pass: whether a visible control listed
  // before `control`, other than the first (the background), is drawn in
  // this pass and reaches into its rectangle (within a pixel). When not,
  // only the background lies beneath it.
  bool DrawnBeneathInPass(IControl* control) const;

  // ---- control list ---------------------------------------------------------
  // [main thread] (and the plug-in constructor). Controls handed in are owned
  // from then on.

  int GetNControls() const { return mControls.GetSize(); }
  // Null outside the list.
  IControl* GetControl(int idx) const { return mControls.Get(idx); }
  WDL_PtrList<IControl>* GetControls() { return &mControls; }

  // Appends and returns a handle on the control's layer index: it follows the
  // control through every reordering.
  int* AttachControl(IControl* control);
  // Bitmap background (a stock bitmap control) inserted at index 0. Both
  // are defined beside the stock controls they create.
  void AttachBackground(int resourceID, const char* name);
  // Plain colour background (a stock panel control) inserted at index 0.
  void AttachPanelBackground(const IColor* color);
  void AttachKeyCatcher(IControl* control);
  // A group over r (design units); the graphics owns it.
  IControlGroup* CreateControlGroup(IRECT r);
  int GetNControlGroups() const { return mControlGroups.GetSize(); }

  // The reordering operations below work on indices 1 .. n-1, n being the
  // control count less the three controls of the interface-resize object
  // when the plug-in has one; anything else is ignored.
  void MoveControlLayers(int fromIdx, int toIdx);
  void SwapControlLayers(int idxA, int idxB);
  // The entry at idx becomes the given control; the one there before is
  // neither deleted nor moved (the caller keeps it, usually elsewhere in the
  // list). Only 0 < idx < n.
  void ReplaceControl(int idx, IControl* control);
  // Removes the entry without deleting the control (the caller owns it
  // again); returns the new count. An index outside the list changes nothing.
  int RemoveControl(int idx);

  // ---- per-parameter operations ---------------------------------------------
  // A control is bound to parameter p when its parameter index is p.

  void HideControl(int paramIdx, bool hide);
  void GrayOutControl(int paramIdx, bool gray);
  // Clamp range of every control bound to the parameter; lo and hi are plain
  // values unless normalized. An index that names no parameter is ignored.
  void ClampControl(int paramIdx, double lo, double hi, bool normalized);
  // [any thread, under the instance lock] Pushes a value into every control
  // bound to the parameter and into every control that lists it as an
  // auxiliary parameter. An index that names no parameter is ignored.
  void SetParameterFromPlug(int paramIdx, double value, bool normalized);
  void SetControlFromPlug(int controlIdx, double normalizedValue);
  // [main or audio thread] SetValueFromUserInput on every bound control; each
  // one whose value changes informs the plug-in.
  void SetParameterFromGUI(int paramIdx, double normalizedValue);
  void SetAllControlsDirty();
  void AssignParamNameToolTips();
  void OnGUIIdle();

  // ---- redraw ---------------------------------------------------------------
  // [main thread]

  // Asks every control whether it is dirty and unions the rectangles of the
  // dirty ones into r (pixels). True when any was dirty; r untouched when
  // none was. Cleans nothing. The dirty rectangles are also kept for a
  // strict draw of that union.
  bool IsDirty(IRECT* r);
  // Draws what r needs, cleans, and puts the result on screen. A strict draw
  // of exactly the union the last dirty scan gave repaints only the dirty
  // rectangles, each group of overlapping ones in a pass of its own: the
  // rest of the union holds what the last frame drew there, since nothing
  // in it is dirty, and repainting the background and the controls under
  // it would only cost.
  bool Draw(IRECT* r);
  void SetStrictDrawing(bool strict);
  bool GetStrictDrawing() const { return mStrict; }

  // ---- prompts --------------------------------------------------------------
  // [main thread]

  // A menu of the parameter's display texts (enumerated parameters, and
  // Booleans that have texts), else a text entry with its display value.
  void PromptUserInput(IControl* control, IParam* param, IRECT* r);
  // The end of a text entry for a parameter.
  void SetFromStringAfterPrompt(IControl* control, IParam* param, const char* text);

  // ---- input ----------------------------------------------------------------
  // [main thread] Positions in back-buffer pixels.

  void OnMouseDown(int x, int y, IMouseMod* mod);
  void OnMouseUp(int x, int y, IMouseMod* mod);
  void OnMouseDrag(int x, int y, IMouseMod* mod);
  // True when the control takes double clicks as single clicks (it then got
  // OnMouseDown and holds the capture).
  bool OnMouseDblClick(int x, int y, IMouseMod* mod);
  void OnMouseWheel(int x, int y, IMouseMod* mod, int d);
  // Mouse movement without a button; nothing (false) unless hover is handled.
  bool OnMouseOver(int x, int y, IMouseMod* mod);
  void OnMouseOut();
  // Whether the key was taken.
  bool OnKeyDown(int x, int y, int key);
  void ReleaseMouseCapture();
  // The captured control, else the hit control (with the hover rule when
  // mouseOver), else -1.
  int GetMouseControlIdx(int x, int y, bool mouseOver = false);
  int GetParamIdxForPTAutomation(int x, int y);
  int GetLastClickedParamForPTAutomation();
  void HandleMouseOver(bool canHandle) { mHandleMouseOver = canHandle; }
  bool CanHandleMouseOver() const { return mHandleMouseOver; }
  int GetMouseCapture() const { return mMouseCapture; }
  int GetMouseOver() const { return mMouseOver; }

  bool TooltipsEnabled() const { return mEnableTooltips; }
  void EnableTooltips(bool enable) { mEnableTooltips = enable; }

  // ---- bitmaps, fonts and bitmap drawing (IGraphics_Bitmaps.cpp) -------------
  // [main thread]. Every drawing operation returns true; x, y in back-buffer
  // pixels; a null blend means weight 1.0 and the normal blend.

  IBitmap* LoadPointerToBitmap(int resourceID, const char* name, int nStates = 1,
                               bool framesAreHorizontal = false);
  void RetainBitmap(IBitmap* bitmap);
  void ReleaseBitmap(IBitmap* bitmap);
  IBitmap ScaleBitmap(IBitmap* bitmap, int destW, int destH);
  IBitmap CropBitmap(IBitmap* bitmap, IRECT* r);
  void RescaleBitmaps(double scale);
  unsigned GetBitmapResolutionFactor() const { return mBitmapResolutionFactor; }
  void SetBitmapResolutionFactor(unsigned factor) { mBitmapResolutionFactor = factor; }

  bool DrawBitmap(IBitmap* bitmap, IRECT* dest, int srcX, int srcY, const IChannelBlend* blend = nullptr);
  // Frames count from 1.
  bool DrawBitmap(IBitmap* bitmap, IRECT* dest, int frame = 1, const IChannelBlend* blend = nullptr);
  bool DrawRotatedBitmap(IBitmap* bitmap, int destCtrX, int destCtrY, double angle,
                         int yOffsetZeroDeg = 0, const IChannelBlend* blend = nullptr);
  // angle in degrees.
  bool DrawRotatedMask(IBitmap* base, IBitmap* mask, IBitmap* top, int x, int y, double angle,
                       const IChannelBlend* blend = nullptr);
  bool DrawPoint(const IColor* color, float x, float y, const IChannelBlend* blend = nullptr,
                 bool antiAlias = false);
  bool ForcePixel(const IColor* color, int x, int y);
  IColor GetPoint(int x, int y);
  bool DrawLine(const IColor* color, float x1, float y1, float x2, float y2,
                const IChannelBlend* blend = nullptr, bool antiAlias = false);
  bool DrawArc(const IColor* color, float cx, float cy, float r, float minAngle, float maxAngle,
               const IChannelBlend* blend = nullptr, bool antiAlias = false);
  bool DrawCircle(const IColor* color, float cx, float cy, float r, const IChannelBlend* blend = nullptr,
                  bool antiAlias = false);
  bool DrawRadialLine(const IColor* color, float cx, float cy, float angle, float rMin, float rMax,
                      const IChannelBlend* blend = nullptr, bool antiAlias = false);
  bool RoundRect(const IColor* color, IRECT* r, const IChannelBlend* blend, int cornerRadius,
                 bool antiAlias);
  bool FillRoundRect(const IColor* color, IRECT* r, const IChannelBlend* blend, int cornerRadius,
                     bool antiAlias);
  bool FillIRect(const IColor* color, IRECT* r, const IChannelBlend* blend = nullptr);
  bool FillCircle(const IColor* color, int cx, int cy, float r, const IChannelBlend* blend = nullptr,
                  bool antiAlias = false);
  bool FillTriangle(const IColor* color, int x1, int y1, int x2, int y2, int x3, int y3,
                    const IChannelBlend* blend = nullptr);
  bool FillIConvexPolygon(const IColor* color, int* x, int* y, int nPoints,
                          const IChannelBlend* blend = nullptr);
  bool FillCBezier(const IColor* color, float xStart, float yStart, float xCtl1, float yCtl1,
                   float xCtl2, float yCtl2, float xEnd, float yEnd, int yFill, float alpha,
                   int mode, float tolerance);
  bool DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi);
  bool DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi);
  // x (y) in 0..1 across the rectangle, clamped.
  bool DrawVerticalLine(const IColor* color, IRECT* r, float x);
  bool DrawHorizontalLine(const IColor* color, IRECT* r, float y);
  bool DrawRect(const IColor* color, IRECT* r);
  bool BlurBitmap(IBitmap* bitmap, int x, int y, IRECT src);

  // Draws (or, with measure, only measures into r) the text; false when no
  // font can be had.
  bool DrawIText(IText* text, const char* str, IRECT* r, bool measure = false);
  LICE_IFont* CacheFont(IText* text);

protected:
  // The window layer keeps these.
  bool mCursorHidden = false;
  int mHiddenMousePointX = -1;
  int mHiddenMousePointY = -1;

  // The rectangle of the last redraw; the bitmap drawing clips to it.
  IRECT mDrawRECT;
  std::unique_ptr<LICE_SysBitmap> mDrawBitmap;  // the back buffer
  std::unique_ptr<LICE_MemBitmap> mTmpBitmap;   // scratch for rotated masks
  unsigned mBitmapResolutionFactor = 1;

private:
  bool HasGUIResize() const;
  // The plug-in's instance lock (null without a plug-in).
  WDL_Mutex* ControlListLock() const;
  // Upper bound of the reorderable layers (the resize controls stay last).
  int ReorderableCount() const;
  IParam* GetParam(int paramIdx) const;
  int HitTest(int x, int y, bool mouseOver) const;
  void BeginGesture(const IControl* control);
  void EndGesture(const IControl* control);
  bool DrawStrict(IRECT* r);
  // One strict pass: every shown control meeting r draws, clipped to it.
  void DrawControlsMeeting(const IRECT& r);
  bool DrawNonStrict(IRECT* r);
  void DeleteControls();

  WDL_Mutex mMutex;
  WDL_PtrList<IControl> mControls;         // owned
  WDL_PtrList<IControlGroup> mControlGroups;  // owned
  IPlugBase* mPlug;
  int mWidth;
  int mHeight;
  int mFPS;
  int mMouseCapture = -1;
  int mMouseOver = -1;
  int mMouseX = 0;
  int mMouseY = 0;
  int mLastClickedParam = -1;
  bool mHandleMouseOver = false;
  bool mStrict = true;
  bool mEnableTooltips = false;
  std::unique_ptr<IControl> mKeyCatcher;
  // The last dirty scan's rectangles (pixels) and their union; valid until
  // the next draw.
  std::vector<IRECT> mDirtyRects;
  IRECT mDirtyUnion;
  bool mDirtyRectsValid = false;
};
