#pragma once
// Small drawn objects of the meter's window: a rounded box, fixed and live
// labels, the momentary-loudness bar and the short-term marker beside it.
// Each draws in design units between qcairo_prepare_draw and qcairo_draw,
// inside its own drawing rectangle, and keeps the IControl mouse defaults.
//
// The bar's and the marker's level is written by the audio road on the
// render thread and read once per draw on the main thread: it is a relaxed
// atomic double, a value on its own.

#include <atomic>
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

class qcairo_base;

// The scale parameters every meter object reads at each draw.
constexpr int kMeterOffsetParam = qlm::kOffset;   // "Offset", dB at the top edge
constexpr int kMeterSplitUpParam = qlm::kSplitUp;  // "Split Up", dB where the bar's colour changes
constexpr int kMeterZoomParam = qlm::kZoom;     // "Zoom", dB over the height
constexpr int kMeterRelativeScaleParam = qlm::kRelativeScale;

// The scale as read from the plug-in's parameters (0 for a missing one).
struct MeterScale {
  int offset = 0;
  int split = 0;
  double zoom = 0.0;
};
MeterScale ReadMeterScale(IPlugBase* plug);

// A box with rounded corners in one colour.
class RoundedRect : public IControl, private qcairo_gui, private qcairo_text {
 public:
  RoundedRect(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double radius);
  ~RoundedRect() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

 private:
  IColor mColour;
  double mRadius;
};

// A fixed label. In fit mode it shows the short text, centred, whenever the
// full text with the margin on both sides does not fit the box.
class TextDraw : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // text must outlive the control.
  TextDraw(IPlugBase* plug, qcairo_base* base, const char* text, double size, IColor colour, IRECT rect,
           _qcairo_text_w_aligement wAlign, _qcairo_text_h_aligement hAlign);
  ~TextDraw() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

  const char* mShortText = nullptr;  // shown in fit mode when the text does not fit; must outlive the control
  double mMargin = 0.0;              // free space wanted on each side in fit mode
  bool mFitMode = false;

 private:
  void DrawFitted(cairo_t* cr);

  const char* mText;
  double mSize;
  IColor mColour;
  _qcairo_text_w_aligement mWAlign;
  _qcairo_text_h_aligement mHAlign;
  // Put back while nothing it shows changed: the dirty controls' union
  // covers the labels at nearly every tick.
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
};

// Whether a text of this width, with the margin on both sides, needs the
// short form in a box of this width.
inline bool TextNeedsShortForm(double textWidth, double margin, double boxWidth) {
  return 2.0 * margin + textWidth >= boxWidth;
}

// A label showing the current content of a string owned elsewhere.
class TextDrawWDLString : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // text must outlive the control; it is read on the main thread only.
  TextDrawWDLString(IPlugBase* plug, qcairo_base* base, WDL_String* text, double size, IColor colour, IRECT rect,
                    _qcairo_text_w_aligement wAlign, _qcairo_text_h_aligement hAlign);
  ~TextDrawWDLString() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

 private:
  WDL_String* mString;
  double mSize;
  IColor mColour;
  _qcairo_text_w_aligement mWAlign;
  _qcairo_text_h_aligement mHAlign;
};

// Where the bar's parts lie, as offsets from the rectangle's top. The lower
// part (below split) spans from lowerTop to the bottom, the upper part from
// upperTop down to lowerTop (empty when the level is at or below split).
struct MainMeterGeometry {
  double lowerTop = 0.0;  // a
  double upperTop = 0.0;  // b
};
// height: H of the drawing rectangle. A zoom that is not positive shows the
// whole range on the top edge (both offsets 0 when level and split lie at
// the offset).
MainMeterGeometry ComputeMainMeterGeometry(double height, double level, int offset, int split, double zoom);

// The momentary-loudness bar: below "Split Up" in one colour, above it in
// another; a base line along the bottom.
class MainMeter : public IControl, private qcairo_gui, private qcairo_text {
 public:
  MainMeter(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor belowSplit, IColor aboveSplit);
  ~MainMeter() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

  void SetLevel(double lufs) { mLevel.store(lufs, std::memory_order_relaxed); }  // [audio thread]
  double GetLevel() const { return mLevel.load(std::memory_order_relaxed); }

 private:
  IColor mBelowSplit;
  IColor mAboveSplit;
  int mOffset = 0;     // refreshed at every draw
  int mSplit = 0;      // refreshed at every draw
  double mZoom = 0.0;  // refreshed at every draw
  std::atomic<double> mLevel{1e-11};  // LUFS; [written on the audio thread]
};

// The marker's tip height (y of its tip, in design units) for a level: it
// follows the level but never lets its lower half leave the rectangle.
double ComputeTriangleTipY(double top, double bottom, double level, int offset, double zoom, int size);

// The short-term marker: a triangle pointing left toward the bar.
class MeterTriangle : public IControl, private qcairo_gui, private qcairo_text {
 public:
  MeterTriangle(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, int size);
  ~MeterTriangle() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

  void SetLevel(double lufs) { mLevel.store(lufs, std::memory_order_relaxed); }  // [audio thread]
  double GetLevel() const { return mLevel.load(std::memory_order_relaxed); }

 private:
  double mZoom = 0.0;  // refreshed at every draw
  std::atomic<double> mLevel{0.0};  // LUFS; [written on the audio thread]
  IColor mColour;
  int mOffset = 0;  // refreshed at every draw
  int mSize;
};
