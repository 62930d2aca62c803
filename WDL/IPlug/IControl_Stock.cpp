// The stock controls, and the two background attachers of IGraphics that
// create them.

#include "WDL/IPlug/IControl_Stock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "WDL/IPlug/IBitmapMonoText.h"
#include "WDL/IPlug/IPlugBase.h"

namespace {
// With 4 frames the step is 1/3, so three steps reach about 1.0, which is kept; a fourth step
// reaches 1.333, which wraps to 0.
constexpr double kSwitchWrapAbove = 1.001;  // a little slack for the summed steps
constexpr double kWheelStep = 0.01;
constexpr double kFineWheelStep = 0.001;

// A null bitmap has zero size, so the rectangles built from it are empty.
int FrameWidth(const IBitmap* bitmap) { return bitmap ? bitmap->frameWidth() : 0; }
int FrameHeight(const IBitmap* bitmap) { return bitmap ? bitmap->frameHeight() : 0; }

IRECT BitmapRECT(int x, int y, const IBitmap* bitmap) {
  return IRECT(x, y, x + FrameWidth(bitmap), y + FrameHeight(bitmap));
}

// Each coordinate times the scale, truncated toward zero.
IRECT ScaledRECT(const IRECT& r, double scale) {
  // For example, 15 × 1.5 = 22.5 becomes 22.
  return IRECT(static_cast<int>(r.L * scale), static_cast<int>(r.T * scale), static_cast<int>(r.R * scale),
               static_cast<int>(r.B * scale));
}

// Position of the first rectangle holding the point, -1 when none does.
int HitIndex(const WDL_TypedBuf<IRECT>& rects, int x, int y) {
  // When rectangles overlap, the lowest index wins.
  for (int i = 0; i < rects.GetSize(); ++i)
    if (rects.Get()[i].Contains(x, y)) return i;
  return -1;
}

// Value of choice index among n: 0 .. 1 in equal steps; a single choice is 0.
double ChoiceValue(int index, int n) { return n > 1 ? static_cast<double>(index) / (n - 1) : 0.0; }
}  // namespace

// Returns a 1-based frame, rounding half up: with 5 frames, 0.6 gives trunc(2.9) = 2, which is
// frame 3; 1.2 gives 5, clamped to frame 5; -0.3 gives trunc(-0.7) = 0, which is frame 1. NaN,
// infinity and strips with fewer than 2 frames give frame 1.
int FrameForValue(double value, int nFrames) {
  if (nFrames < 2 || !std::isfinite(value)) return 1;
  const double index = std::trunc((nFrames - 1) * value + 0.5);
  return static_cast<int>(std::clamp(index + 1.0, 1.0, static_cast<double>(nFrames)));
}

// ---- IGraphics backgrounds ----------------------------------------------------------------

void IGraphics::AttachBackground(int resourceID, const char* name) {
  // Inserting at position 0 shifts every existing control by one, and then UpdateLayerPosition
  // runs over the list.
  IBitmap* bitmap = LoadPointerToBitmap(resourceID, name, 1, false);
  // An unbound control (-1) placed at the origin, with clobber blending.
  mControls.Insert(0, new IBitmapControl(mPlug, 0, 0, -1, bitmap, IChannelBlend::kBlendClobber));
  UpdateLayerPosition(&mControls);
}

void IGraphics::AttachPanelBackground(const IColor* color) {
  // Sized to the window as it is when this is called.
  mControls.Insert(0, new IPanelControl(mPlug, IRECT(0, 0, Width(), Height()), color));
  UpdateLayerPosition(&mControls);
}

// ---- Panels and bitmaps -------------------------------------------------------------------

bool IPanelControl::Draw(IGraphics* graphics) {
  graphics->FillIRect(&mColor, &mRECT, &mBlend);
  return true;
}

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int blendMethod)
    : IControl(plug, BitmapRECT(x, y, bitmap), paramIdx, blendMethod), mBitmap(bitmap) {}

bool IBitmapControl::Draw(IGraphics* graphics) {
  graphics->DrawBitmap(mBitmap, &mRECT, FrameForValue(mValue, NFrames()), &mBlend);
  return true;
}

// ---- Switches -------------------------------------------------------------------------------

void ISwitchControl::OnMouseDown(int, int, IMouseMod*) {
  const int n = NFrames();
  // Each click advances one frame's worth of value; with 3 frames the value goes 0, 0.5, 1, then
  // 1.5 wraps to 0. A single frame steps by 1.0, so it toggles between 0 and 1.
  double value = mValue + (n > 1 ? 1.0 / (n - 1) : 1.0);
  if (value > kSwitchWrapAbove) value = 0.0;
  mValue = value;
  SetDirty(true);
}

ISwitchPopUpControl::ISwitchPopUpControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap)
    : ISwitchControl(plug, x, y, paramIdx, bitmap) {
  // The base class disables prompts, so they are switched back on here.
  DisablePrompt(false);
}

void ISwitchPopUpControl::OnMouseDown(int, int, IMouseMod*) {
  PromptUserInput();
  // Whatever value the prompt left is clamped and pushed.
  SetDirty(true);
}

ISwitchFramesControl::ISwitchFramesControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                                           bool partsAcross, int blendMethod)
    : ISwitchControl(plug, x, y, paramIdx, bitmap, blendMethod) {
  DisablePrompt(false);
  // At least one part, even for a bitmap that reports no frames.
  const int n = std::max(1, NFrames());
  // If the allocation fails the list is left as it is, and clicks may then hit no part.
  if (!mParts.ResizeOK(n)) return;
  // Part sizes are truncated: width 100 with 3 parts gives 0–33, 33–66 and 66–99, so the last
  // pixel column belongs to no part.
  const int partW = static_cast<int>(std::trunc(static_cast<float>(mRECT.W()) / static_cast<float>(n)));
  const int partH = static_cast<int>(std::trunc(static_cast<float>(mRECT.H()) / static_cast<float>(n)));
  for (int i = 0; i < n; ++i) {
    mParts.Get()[i] = partsAcross ? IRECT(mRECT.L + i * partW, mRECT.T, mRECT.L + (i + 1) * partW, mRECT.B)
                                  : IRECT(mRECT.L, mRECT.T + i * partH, mRECT.R, mRECT.T + (i + 1) * partH);
  }
}

void ISwitchFramesControl::OnMouseDown(int x, int y, IMouseMod*) {
  const int hit = HitIndex(mParts, x, y);
  // A click outside every part leaves the value unchanged but still pushes it.
  if (hit >= 0) mValue = ChoiceValue(hit, mParts.GetSize());
  SetDirty(true);
}

void IInvisibleSwitchControl::OnMouseDown(int, int, IMouseMod*) {
  // Toggles around 0.5: any value below it becomes 1, any value at or above it becomes 0.
  mValue = mValue < 0.5 ? 1.0 : 0.0;
  SetDirty(true);
}

void IContactControl::OnMouseUp(int, int, IMouseMod*) {
  // Release always resets the value to 0 and pushes it.
  mValue = 0.0;
  SetDirty(true);
}

// ---- Radio buttons ----------------------------------------------------------------------------

IRadioButtonsControl::IRadioButtonsControl(IPlugBase* plug, IRECT r, int paramIdx, int nButtons, IBitmap* bitmap,
                                           int direction, bool reverse)
    : IControl(plug, r, paramIdx),
      mRECTAtScale1(r),
      mBitmap(bitmap),
      mDirection(direction),
      mReverse(reverse),
      mNButtons(std::max(0, nButtons)) {
  // Builds the button rectangles at scale 1.
  AfterGUIResize(1.0);
}

// The row starts flush with its first edge in every direction, so all
// buttons stay inside the control's rectangle.
void IRadioButtonsControl::AfterGUIResize(double guiScaleRatio) {
  // If the allocation fails there are no buttons, so Draw and clicks find none.
  if (!mButtons.ResizeOK(mNButtons)) {
    mNButtons = 0;
    return;
  }
  const int n = mNButtons;
  const int w = FrameWidth(mBitmap);
  const int h = FrameHeight(mBitmap);
  const IRECT scaled = ScaledRECT(mRECTAtScale1, guiScaleRatio);
  // Spare space is shared among n - 1 gaps with integer division: height 100, 3 buttons of 20
  // gives (100 - 60) / 2 = 20. A single button has no gap.
  const auto gapFor = [n](int space, int button) { return n > 1 ? (space - n * button) / (n - 1) : 0; };
  for (int i = 0; i < n; ++i) {
    IRECT& button = mButtons.Get()[i];
    if (mDirection == kTopToBottom) {
      // Top to bottom starts from the current pixel rectangle, but spaces the buttons by the
      // scaled height.
      const int y = mRECT.T + i * (h + gapFor(scaled.H(), h));
      button = IRECT(mRECT.L, y, mRECT.L + w, y + h);
    } else if (mDirection == kRightToLeft) {
      // Right to left puts the first button flush with the scaled right edge.
      const int x = scaled.R - w - i * (w + gapFor(scaled.W(), w));
      button = IRECT(x, scaled.T, x + w, scaled.T + h);
    } else {
      // Any other direction stacks bottom to top: with scaled bottom 200, height 20 and gap 20,
      // the bottoms are at 200, 160 and 120.
      const int bottom = scaled.B - i * (h + gapFor(scaled.H(), h));
      button = IRECT(scaled.L, bottom - h, scaled.L + w, bottom);
    }
  }
}

const IRECT* IRadioButtonsControl::GetButtonRECT(int index) const {
  return (index >= 0 && index < mButtons.GetSize()) ? mButtons.Get() + index : nullptr;
}

bool IRadioButtonsControl::Draw(IGraphics* graphics) {
  const int n = mButtons.GetSize();
  // With 3 buttons and value 0.5, FrameForValue gives frame 2, so button 1 is active. The active
  // button draws frame 2 and the others frame 1.
  const int active = n > 0 ? FrameForValue(mValue, n) - 1 : -1;
  for (int i = 0; i < n; ++i) graphics->DrawBitmap(mBitmap, mButtons.Get() + i, i == active ? 2 : 1, &mBlend);
  return true;
}

void IRadioButtonsControl::OnMouseDown(int x, int y, IMouseMod* mod) {
  if (mod && mod->R) {
    PromptUserInput();
    return;
  }
  const int hit = HitIndex(mButtons, x, y);
  // Index i of n becomes i / (n - 1); a click that misses every button keeps the value.
  if (hit >= 0) mValue = ChoiceValue(hit, mButtons.GetSize());
  SetDirty(true);
}

// ---- Fader --------------------------------------------------------------------------------------

IFaderControl::IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, IBitmap* handle, int direction,
                             bool onlyHandle)
    : IControl(plug, IRECT(), paramIdx),
      mLen(length),
      mHandleHeadroom(direction == kVertical ? FrameHeight(handle) : FrameWidth(handle)),
      mLenAtScale1(length),
      mHandleHeadroomAtScale1(mHandleHeadroom),
      mDirection(direction),
      mOnlyHandle(onlyHandle),
      mHandleBitmap(handle) {
  // The rectangle is the handle's width by the track length (the reverse when horizontal); the
  // headroom is the handle's size along the track.
  mRECT = direction == kVertical ? IRECT(x, y, x + FrameWidth(handle), y + length)
                                 : IRECT(x, y, x + length, y + FrameHeight(handle));
  mTargetRECT = mDrawRECT = mRECT;
}

void IFaderControl::AfterGUIResize(double guiScaleRatio) {
  // Both lengths are rebuilt from their scale-1 values and truncated, so repeated resizes do not
  // accumulate rounding.
  mLen = static_cast<int>(mLenAtScale1 * guiScaleRatio);
  mHandleHeadroom = static_cast<int>(mHandleHeadroomAtScale1 * guiScaleRatio);
}

IRECT IFaderControl::GetHandleRECT(double value) const {
  // A negative argument means the current value.
  if (value < 0.0) value = mValue;
  const int w = FrameWidth(mHandleBitmap), h = FrameHeight(mHandleBitmap);
  const int travel = mLen - mHandleHeadroom;
  if (mDirection == kVertical) {
    // Value 1 is at the top: with T=0, length 200 and headroom 20, travel is 180, and value 0.25
    // puts the top at trunc(180 × 0.75) = 135.
    const int top = mRECT.T + static_cast<int>(travel * (1.0 - value));
    return IRECT(mRECT.L, top, mRECT.L + w, top + h);
  }
  const int left = mRECT.L + static_cast<int>(value * travel);
  return IRECT(left, mRECT.T, left + w, mRECT.T + h);
}

void IFaderControl::SnapToMouse(int x, int y) {
  // A track no longer than the handle has nowhere to move it.
  const int travel = mLen - mHandleHeadroom;
  if (travel > 0) {
    if (mDirection == kVertical) {
      // Centres the handle on the mouse: y=100 with T=0 and headroom 20 gives 1 - (100 - 10) / 180
      // = 0.5. Positions off the track are clamped by SetDirty.
      mValue = 1.0 - static_cast<double>(y - mRECT.T - mHandleHeadroom / 2) / travel;
    } else {
      mValue = static_cast<double>(x - mRECT.L - mHandleHeadroom / 2) / travel;
    }
  }
  // Runs even when travel is not positive, so the unchanged value is still pushed.
  SetDirty(true);
}

bool IFaderControl::Draw(IGraphics* graphics) {
  IRECT handle = GetHandleRECT();
  graphics->DrawBitmap(mHandleBitmap, &handle, 1, &mBlend);
  return true;
}

void IFaderControl::OnMouseDown(int x, int y, IMouseMod* mod) {
  if (mod && mod->R) {
    PromptUserInput();
    return;
  }
  SnapToMouse(x, y);
}

void IFaderControl::OnMouseDrag(int x, int y, int, int, IMouseMod*) { SnapToMouse(x, y); }

void IFaderControl::OnMouseWheel(int, int, IMouseMod* mod, int d) {
  const bool fine = mod && (mod->S || mod->C);
  // Each wheel step adds 0.01, or 0.001 with Shift or Control.
  mValue = mValue + d * (fine ? kFineWheelStep : kWheelStep);
  SetDirty(true);
}

bool IFaderControl::IsHit(int x, int y) {
  // When only the handle is active, only the handle at its current position takes clicks.
  return mOnlyHandle ? GetHandleRECT().Contains(x, y) : mTargetRECT.Contains(x, y);
}

// ---- Knobs ------------------------------------------------------------------------------------

IKnobLineControl::IKnobLineControl(IPlugBase* plug, IRECT r, int paramIdx, const IColor* color, double innerRadius,
                                   double outerRadius, double minAngle, double maxAngle, int direction,
                                   double gearing)
    : IKnobControl(plug, r, paramIdx, direction, gearing),
      mColor(color ? *color : COLOR_BLACK),
      mMinAngle(static_cast<float>(minAngle)),
      mMaxAngle(static_cast<float>(maxAngle)),
      mInnerRadius(static_cast<float>(innerRadius)),
      mOuterRadius(outerRadius == 0.0 ? 0.5f * static_cast<float>(r.W()) : static_cast<float>(outerRadius)) {
  // The blend method is forced to clobber, whatever blend the base class set.
  mBlend.mMethod = IChannelBlend::kBlendClobber;
}

bool IKnobLineControl::Draw(IGraphics* graphics) {
  // The angle is linear in the value, from the minimum angle at 0 to the maximum at 1.
  const float angle = mMinAngle + static_cast<float>(mValue) * (mMaxAngle - mMinAngle);
  // The radii are multiplied by mScale only when the plug-in has a resize object.
  const float scale = (mPlug && mPlug->GetGUIResize()) ? static_cast<float>(mScale) : 1.0f;
  graphics->DrawRadialLine(&mColor, mRECT.MW(), mRECT.MH(), angle, mInnerRadius * scale, mOuterRadius * scale,
                           &mBlend, true);
  return true;
}

IKnobRotaterControl::IKnobRotaterControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                                         double minAngle, double maxAngle, int yOffsetZeroDeg, int direction,
                                         double gearing)
    : IKnobControl(plug, BitmapRECT(x, y, bitmap), paramIdx, direction, gearing),
      mMinAngle(minAngle),
      mMaxAngle(maxAngle),
      mYOffset(yOffsetZeroDeg),
      mBitmap(bitmap) {}

bool IKnobRotaterControl::Draw(IGraphics* graphics) {
  // Integer centre: halves are truncated.
  const int centreX = (mRECT.L + mRECT.R) / 2;
  const int centreY = (mRECT.T + mRECT.B) / 2;
  const double angle = mMinAngle + mValue * (mMaxAngle - mMinAngle);
  graphics->DrawRotatedBitmap(mBitmap, centreX, centreY, angle, mYOffset, &mBlend);
  return true;
}

IKnobMultiControl::IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int direction,
                                     double gearing)
    : IKnobControl(plug, BitmapRECT(x, y, bitmap), paramIdx, direction, gearing), mBitmap(bitmap) {}

bool IKnobMultiControl::Draw(IGraphics* graphics) {
  // A null bitmap is treated as having one frame.
  graphics->DrawBitmap(mBitmap, &mRECT, FrameForValue(mValue, mBitmap ? mBitmap->N : 1), &mBlend);
  return true;
}

IKnobRotatingMaskControl::IKnobRotatingMaskControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* base,
                                                   IBitmap* mask, IBitmap* top, double minAngle, double maxAngle,
                                                   int direction, double gearing)
    : IKnobControl(plug, BitmapRECT(x, y, base), paramIdx, direction, gearing),
      mBase(base),
      mMask(mask),
      mTop(top),
      mMinAngle(minAngle),
      mMaxAngle(maxAngle) {}

bool IKnobRotatingMaskControl::Draw(IGraphics* graphics) {
  const double angle = mMinAngle + mValue * (mMaxAngle - mMinAngle);
  // The mask drawing is anchored at the control's top-left corner, not its centre.
  graphics->DrawRotatedMask(mBase, mMask, mTop, mRECT.L, mRECT.T, angle, &mBlend);
  return true;
}

// ---- Overlay ----------------------------------------------------------------------------------

IBitmapOverlayControl::IBitmapOverlayControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap,
                                             IRECT targetArea)
    : ISwitchControl(plug, x, y, paramIdx, bitmap), mTargetArea(targetArea), mTargetAreaAtScale1(targetArea) {}

bool IBitmapOverlayControl::Draw(IGraphics* graphics) {
  // Below 0.5 nothing is drawn and the mouse target becomes the given area; otherwise the target
  // is the bitmap's rectangle. The target only changes when Draw runs.
  if (mValue < 0.5) {
    mTargetRECT = mTargetArea;
    return true;
  }
  mTargetRECT = mRECT;
  return IBitmapControl::Draw(graphics);
}

void IBitmapOverlayControl::AfterGUIResize(double guiScaleRatio) {
  // The rescaled area only takes effect at the next Draw with a value below 0.5.
  mTargetArea = ScaledRECT(mTargetAreaAtScale1, guiScaleRatio);
}

// ---- Text -------------------------------------------------------------------------------------

ITextControl::ITextControl(IPlugBase* plug, IRECT r, const IText* style, const char* text)
    : IControl(plug, r), mStr(text ? text : ""), mSizeAtScale1(style ? style->mSize : IText::kDefaultSize) {
  // The style is copied first, and AfterGUIResize then sets the size from the scale-1 size.
  if (style) mText = *style;
  AfterGUIResize(1.0);
}

bool ITextControl::Draw(IGraphics* graphics) {
  // An empty string draws nothing.
  if (mStr.GetLength() > 0) graphics->DrawIText(&mText, mStr.Get(), &mRECT);
  return true;
}

void ITextControl::SetTextFromPlug(const char* text) {
  const char* newText = text ? text : "";
  // Unchanged text leaves the control clean; changed text is marked without pushing anything.
  if (std::strcmp(mStr.Get(), newText) == 0) return;
  SetDirty(false);
  mStr.Set(newText);
}

void ITextControl::AfterGUIResize(double guiScaleRatio) {
  mText.mSize = static_cast<int>(mSizeAtScale1 * guiScaleRatio);
  mText.mCached = nullptr;
}

ICaptionControl::ICaptionControl(IPlugBase* plug, IRECT r, int paramIdx, const IText* style, bool showParamLabel)
    : ITextControl(plug, r, style), mShowParamLabel(showParamLabel) {
  // The text control's constructor binds no parameter, so the index is set here.
  mParamIdx = paramIdx;
  DisablePrompt(false);
}

bool ICaptionControl::Draw(IGraphics* graphics) {
  // The text is rebuilt from the parameter on every draw; without a parameter the given text is
  // kept.
  if (const IParam* param = GetParam()) {
    char display[64];
    param->GetDisplayForHost(display, sizeof(display), true);
    mStr.Set(display);
    if (mShowParamLabel) {
      mStr.Append(" ");
      mStr.Append(param->GetLabelForHost());
    }
  }
  return ITextControl::Draw(graphics);
}

void ICaptionControl::OnMouseDown(int, int, IMouseMod* mod) {
  // Either the left or the right button opens the prompt.
  if (mod && (mod->L || mod->R)) PromptUserInput();
}

void ICaptionControl::OnMouseDblClick(int, int, IMouseMod*) { PromptUserInput(); }

// ---- URL and file selector ----------------------------------------------------------------------

namespace {
void CopyURLText(char* out, const char* text) {
  // snprintf truncates to kURLSize - 1 characters and always terminates the string; null becomes
  // empty.
  std::snprintf(out, IURLControl::kURLSize, "%s", text ? text : "");
}
}  // namespace

IURLControl::IURLControl(IPlugBase* plug, IRECT r, const char* url, const char* backupURL,
                         const char* errMsgOnFailure)
    : IControl(plug, r) {
  CopyURLText(mURL, url);
  CopyURLText(mBackupURL, backupURL);
  CopyURLText(mErrMsg, errMsgOnFailure);
}

void IURLControl::OnMouseDown(int, int, IMouseMod*) {
  IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr;
  if (!graphics) return;
  // The primary URL is tried only when it is not empty, and the backup only when the primary is
  // empty or fails to open; both attempts get the same error message.
  bool opened = mURL[0] && graphics->OpenURL(mURL, mErrMsg, nullptr, nullptr);
  if (!opened && mBackupURL[0]) graphics->OpenURL(mBackupURL, mErrMsg, nullptr, nullptr);
}

IFileSelectorControl::IFileSelectorControl(IPlugBase* plug, IRECT r, int paramIdx, IBitmap* bitmap,
                                           EFileAction action, const char* dir, const char* extensions)
    : IControl(plug, r, paramIdx),
      mDir(dir ? dir : ""),
      mExtensions(extensions ? extensions : ""),
      mFileAction(action),
      mBitmap(bitmap) {}

bool IFileSelectorControl::Draw(IGraphics* graphics) {
  // The bitmap is drawn only while a selection is in progress.
  if (mState == kFSSelecting) graphics->DrawBitmap(mBitmap, &mRECT, 0, 0, nullptr);
  return true;
}

void IFileSelectorControl::OnMouseDown(int, int, IMouseMod*) {
  IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr;
  if (!graphics) return;
  // The selecting state is set and the control marked before the prompt is opened.
  mState = kFSSelecting;
  SetDirty(false);
  graphics->PromptForFile(&mFile, mFileAction, &mDir, mExtensions.Get());
  // Adding 1 toggles 0 and 1 (0 becomes 1; 1 becomes 2, which wraps to 0), so the pushed value
  // changes on every selection.
  double value = mValue + 1.0;
  if (value > 1.0) value = 0.0;
  mValue = value;
  mState = kFSDone;
  SetDirty(true);
}

// After a selection, one dirty report is given even if the control is clean, and the state returns
// to none.
bool IFileSelectorControl::IsDirty() {
  if (mDirty) return true;
  if (mState != kFSDone) return false;
  mState = kFSNone;
  return true;
}

void IFileSelectorControl::GetLastSelectedFileForPlug(WDL_String* file) const {
  // A null output is ignored.
  if (file) file->Set(mFile.Get());
}

void IFileSelectorControl::SetLastSelectedFileFromPlug(const char* file) { mFile.Set(file ? file : ""); }

// ---- Bitmap text --------------------------------------------------------------------------------

IBitmapTextControl::IBitmapTextControl(IPlugBase* plug, IRECT r, const IBitmap* glyphs, const char* text,
                                       const IText* style, int charWidth, int charHeight, int charOffset,
                                       bool multiLine, bool vCenter)
    : IControl(plug, r),
      mStr(text ? text : ""),
      mCharWidth(charWidth),
      mCharHeight(charHeight),
      mCharOffset(charOffset),
      mTextBitmap(glyphs ? *glyphs : IBitmap()),
      mMultiLine(multiLine),
      mVCentre(vCenter) {
  // The glyph bitmap was copied in the initialiser; null glyphs give an empty IBitmap.
  if (style) mText = *style;
}

bool IBitmapTextControl::Draw(IGraphics* graphics) {
  DrawBitmapedText(graphics, &mTextBitmap, &mRECT, &mText, &mBlend, mStr.Get(), mVCentre, mMultiLine, mCharWidth,
                   mCharHeight, mCharOffset);
  return true;
}

void IBitmapTextControl::SetTextFromPlug(const char* text) {
  const char* newText = text ? text : "";
  // Unchanged text leaves the control clean; changed text is marked without pushing anything.
  if (std::strcmp(mStr.Get(), newText) == 0) return;
  SetDirty(false);
  mStr.Set(newText);
}
