#pragma once
// The meter's whole window with a long history in it, for the reference
// pictures of the history displays and the drawing benchmark: a synthetic
// measurement of any length handed to the engine as a restored state, a
// little audio after it, the history window chosen, then the window drawn.
// Nothing here uses the test framework, so the benchmark links it too.

#include <cstdint>
#include <memory>
#include <string>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "standins/LICE/lice.h"

namespace qlm::pictures {

constexpr int64_t kSlotsPerMinute = 6000;
constexpr int64_t kSlotsPerHour = 60 * kSlotsPerMinute;
constexpr int64_t kSlotsPerDay = 24 * kSlotsPerHour;
// Window Size indices of a 10 s and a 24 h history window.
constexpr int kTenSecondWindow = 1;
constexpr int kDayWindow = 44;

// A deterministic measurement of `slots` 10 ms slots: slow swells with
// slot-to-slot noise, true-peak overs now and then, paused stretches, and
// every slot written.
MeasurementState SyntheticMeasurement(int64_t slots);

// The meter with a stopped transport, or one that runs at the position it
// is given. Its bundle must be registered for the font first
// (RegisteredMeterBundle).
class StillMeter : public Quorvel_Loudness_Meter {
 public:
  StillMeter();
  void GetTime(ITimeInfo* timeInfo) override;
  void InformHostOfParamChange(int, double) override {}

  bool mTransportRunning = false;
  int64_t mTransportSample = 0;  // where the running transport stands
};

class HistoryWindow {
 public:
  static constexpr double kRate = 48000.0;
  static constexpr int kBlock = 480;

  // A meter at `scale` (1.0 or 2.0) laid out at the default window size,
  // holding `slots` of synthetic history and the audio after it; the
  // distribution holds the history's counts, as after the measurement or a
  // restore of its state.
  HistoryWindow(int64_t slots, double scale);
  // Replaces the measurement with `measured`, as a restore of its state
  // does, with no audio after it: the histories hold exactly its slots.
  void Restore(const MeasurementState& measured);
  // Chooses the history window (a Window Size index).
  void ChooseWindow(int windowIndex);
  // Sets a parameter to a plain value, as a change made in the window does.
  void SetParameter(int paramIdx, double value);
  // A timer tick's dirty scan over the whole window followed by a full draw.
  void DrawAll();
  // The same with every kept picture and layer dropped, as after a resize.
  void DrawAllAfresh();
  // One timer tick: the dirty scan and a draw of what it found.
  void Tick();
  // What Play feeds both channels.
  enum class Signal {
    kTone,       // a steady 1 kHz sine
    kNoise,      // white noise
    kProgramme,  // swelling noise with silent gaps and, now and then, a
                 // burst over full scale
  };
  void ChooseSignal(Signal signal) { mSignal = signal; }
  // `blocks` blocks of the signal, as the audio road runs them.
  void Play(int blocks);
  // `frames` samples of it, in blocks of at most kBlock.
  void PlayFrames(int frames);
  // From the next block on the host's transport runs (without the automatic
  // reset at its start) and the measurement goes on from the end of the
  // history, so the history grows and the views follow it.
  void RunTransport();
  // The same from `slot` on: the blocks write over slots the history holds.
  void RunTransportFrom(int64_t slot);

  IGraphics& Graphics() const;
  StillMeter& Meter() const { return *mMeter; }
  // The rectangle (in pixels) of the history graph and its overview strip,
  // with the time labels between them.
  IRECT HistoryRegion() const;

 private:
  double SampleAt(long frame) const;
  // The distribution's bins hold the measurement's short-term levels.
  void CountDistribution(const MeasurementState& measured);

  std::unique_ptr<StillMeter> mMeter;
  long mFrame = 0;
  Signal mSignal = Signal::kTone;
};

// A copy of a region of a bitmap; the caller owns it.
LICE_MemBitmap* CopyRegion(LICE_IBitmap* from, const IRECT& region);

}  // namespace qlm::pictures
