#pragma once
// Transport and display switches: square toggles of Boolean parameters
// (auto reset "A", play/pause, the three history curves "S", "M", "T",
// tracking) and the reset button, which clears the measurement at once from
// the interface and flashes.
//
// Threads. Clicks and drawing are [main thread]. The reset button clears
// the measurement while the audio thread may be measuring, without the
// plug-in's lock; each of its writes goes through a hand-over the audio
// thread already expects:
// - the engine's buffers and the timeline's new start through
//   LoudnessMeter::ResetAllBuffers, which the engine applies between two
//   engine calls; the audio thread advances the timeline with one atomic
//   add per run, so a position written here is never overwritten by a
//   stale one;
// - the distribution bins and the readouts' held maxima are atomics changed
//   by the audio thread with compare-and-swap, so a clear is never undone by
//   an update that read the old value.

#include <functional>
#include <utility>

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"

class DistributionDisplay;
class LoudnessMeter;
class TextReadout;
class TimeInfo;

namespace qlm {

struct IconPoint {
  double x;
  double y;
};

// The play triangle and the pause strokes of a play/pause button in r.
struct PlayPauseIcon {
  int inset;  // d
  IconPoint triangle[3];
  double pauseLeftX, pauseRightX, pauseTop, pauseBottom;
};
PlayPauseIcon PlayPauseIconFor(const IRECT& r);

// The play-to-end icon of the tracking switch in r.
struct TrackingIcon {
  int inset;  // d
  IconPoint triangle[3];
  double barX, barTop, barBottom;
};
TrackingIcon TrackingIconFor(const IRECT& r);

}  // namespace qlm

// What the four toggles share: the click rule of every toggle (the new value
// is handed to the bound controls and the plug-in, then once more).
class ToggleSwitch : public IControl {
 public:
  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool IsOn() const { return GetValue() > 0.5; }

 protected:
  ToggleSwitch(IPlugBase* plug, IRECT rect, int paramIdx);
};

class AutoResetSwitch : public ToggleSwitch, private qcairo_gui, private qcairo_text {
 public:
  AutoResetSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor on, IColor off,
                  double radius);
  ~AutoResetSwitch() override = default;
  bool Draw(IGraphics* graphics) override;

 private:
  int mLetterSize = 24;
  IColor mOnColour;
  IColor mOffColour;
  double mRadius;
};

class PlayPauseSwitch : public ToggleSwitch, private qcairo_gui, private qcairo_text {
 public:
  PlayPauseSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor belowHalf,
                  IColor otherwise, double radius);
  ~PlayPauseSwitch() override = default;
  bool Draw(IGraphics* graphics) override;

 private:
  IColor mBelowHalfColour;
  IColor mOtherwiseColour;
  double mRadius;
};

class DisplaySwitch : public ToggleSwitch, private qcairo_gui, private qcairo_text {
 public:
  // label: not owned; it outlives the control.
  DisplaySwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor text, IColor on, IColor off,
                const char* label, int textSize, double radius);
  ~DisplaySwitch() override = default;
  bool Draw(IGraphics* graphics) override;

 private:
  int mTextSize;
  const char* mLabel;
  IColor mTextColour;
  IColor mOnColour;
  IColor mOffColour;
  double mRadius;
};

class TrackingSwitch : public ToggleSwitch, private qcairo_gui {
 public:
  TrackingSwitch(IPlugBase* plug, qcairo_base* base, IRECT rect, int paramIdx, IColor on, IColor off);
  ~TrackingSwitch() override = default;
  bool Draw(IGraphics* graphics) override;

 private:
  IColor mOnColour;
  IColor mOffColour;
};

// Clears the measurement: engine buffers, timeline, time of day, the
// distribution and the three held maxima; leaves tracking and the history
// view's scroll alone. Flashes for five frames, then idles. What shows the
// measurement is told after each clear (SetAfterReset), since no audio may
// come to show it.
class ResetSwitch : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // None of the pointers is owned; each may be null (that part is skipped).
  ResetSwitch(DistributionDisplay* distribution, TextReadout* momentaryMax, TextReadout* shortTermMax,
              TextReadout* truePeakMax, TimeInfo* timeline, LoudnessMeter* engine, IPlugBase* plug,
              qcairo_base* base, IRECT rect, IColor flash, IColor idle, double radius);
  ~ResetSwitch() override = default;

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  bool Draw(IGraphics* graphics) override;
  // Dirty for seven ticks after a click (and after construction).
  bool IsDirty() override;

  int FlashCounter() const { return mFlashCounter; }
  bool Flashing() const { return mFlashCounter <= 5; }
  // [main thread] Called on the main thread after every clear; empty: none.
  void SetAfterReset(std::function<void()> afterReset) { mAfterReset = std::move(afterReset); }

 private:
  DistributionDisplay* mDistribution;
  TextReadout* mMaxReadouts[3];
  int mFlashCounter = 0;
  LoudnessMeter* mEngine;
  TimeInfo* mTimeline;
  IColor mFlashColour;
  IColor mIdleColour;
  double mRadius;
  std::function<void()> mAfterReset;
};
