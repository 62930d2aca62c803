#pragma once
// The loudness meter plug-in: its parameters and loudness standards, the
// reactions that derive the engine's settings from them, the measurement
// reset, and the audio road from the host through the engine to the
// displays and back out.
//
// Threads and hand-over.
// - The audio road (ProcessDoubleReplacing) runs on the render thread,
//   usually without the instance lock. It takes the lock itself only for
//   rare work: the first block's parameter pass, a sample-rate change seen
//   at the start of a block, and a pending reset request.
// - Reset, OnParamChange and ResetMeasurement run under the instance lock
//   (recursive) on whichever thread calls them. A host's own parameter sets
//   (OnHostParamChange) are real-time work on any thread, as a host may make
//   them on any of its rendering threads.
// - The engine guards its own state (Quorvel_DSP.h): changes from another
//   thread are posted and applied between two samples, so a reset never
//   interleaves with a measured sample.
// - Fields the render thread reads and other threads write (channel counts,
//   target level, naming flag, unit text, started flag) are atomics; each is
//   a value on its own, so relaxed order suffices.
// - The saved state takes the instance lock only for the parameters, the
//   interface's values and the engine's hand-over: the histories are copied
//   out of a snapshot (MeasurementSnapshot) and the restored ones built
//   (PrepareRestore) outside it, so no thread waits on the lock for time
//   that grows with the history. The engine's own hand-over keeps them
//   consistent with the audio thread; a restore is applied between two
//   measured samples.
// - The interface objects are reached only through MeterDisplays, which is
//   null until the interface is built; its implementation owns the safety of
//   what it hands to the drawing code.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IPlugAU.h"
#include "standins/WDL/wdlstring.h"

namespace qlm {

// Values of "Histogram Mode"; 0 selects no time base and changes nothing.
enum ETimeBase { kTimeBaseNone = 0, kElapsed = 1, kTimeCode = 2, kSystemTime = 3, kContinuous = 4 };

// Values of "Loudness Standard", in menu order.
enum EStandard {
  kStandardBS1770 = 0,
  kStandardEBUR128,
  kStandardEBUR128S1,
  kStandardATSC,
  kStandardOP59,
  kStandardARIB,
  kStandardAGCOM,
  kNumStandards
};

// Values of "Channel Configuration", the rows of the engine's weight table.
enum EConfiguration {
  kConfigurationMono = 0,
  kConfigurationStereo,
  kConfiguration51DTS,
  kConfiguration51ITU,
  kConfiguration51Film,
  kNumConfigurations
};

struct LoudnessStandard {
  int targetLevel = -23;            // dB
  double truePeakThreshold = -1.0;  // dBTP
  double relativeGateLU = -10.0;    // LU below the mean of the gated blocks
  bool lkNaming = false;            // units named LKFS / LK instead of LUFS / LU
};

// The row for any integer, listed or not.
LoudnessStandard LoudnessStandardFor(int standard);
// The gate as the energy factor the engine multiplies the mean by.
double GateFactorFor(double relativeGateLU);
// Channels measured and passed through for a configuration: 1, 2 or 6.
int ChannelCountFor(int configuration);
// "LUFS", "LU", "LKFS" or "LK"; a static text.
const char* UnitTextFor(bool lkNaming, bool relativeScale);

// The engine's results for one sample, as the meter and readouts show them.
struct MeterReadings {
  double momentary = -100.0;
  double shortTerm = -100.0;
  double integrated = -100.0;
  double loudnessRange = 0.0;
  double truePeak = -100.0;
};

// What the saved state keeps of the three maximum readouts; -100 is the
// no-value mark a fresh readout holds.
struct HeldMaxima {
  double momentary = -100.0;
  double shortTerm = -100.0;
  double truePeak = -100.0;
};

// The short-term distribution: third-of-a-dB bins from -70 dB up.
constexpr int kDistributionBins = 300;
using DistributionBins = std::array<double, kDistributionBins>;

// The plug-in's part of a saved state as read from a chunk (defined where
// the chunk is read).
struct StoredMeterState;
// The head's values of a state being written that the interface holds.
struct SavedHead;

// The interface objects behind MeterDisplays (Quorvel_Loudness_Meter_Interface.h).
class MeterInterface;

// What the plug-in tells its interface objects. Installed by the code that
// builds the interface; until then the plug-in runs without one.
class MeterDisplays {
public:
  virtual ~MeterDisplays() = default;

  // ---- the audio road [audio thread] ------------------------------------------
  // Called after every run of processed samples, measured or not. A run
  // holds at most one 10 ms step of the engine, so no reading is skipped.
  // Meter bar, short-term marker and the six readouts take the readings (the
  // three maximum readouts keep the larger of reading and held maximum) and
  // are marked dirty.
  virtual void ShowReadings(const MeterReadings& readings) = 0;
  // The history view state's per-sample update, for `samples` samples.
  virtual void UpdateHistoryView(int samples) = 0;
  // The distribution display's feed from the engine's latest 10 ms step.
  virtual void FeedDistribution(const LoudnessMeter& engine, int samples) = 0;
  // History graph and strip: the 3 s window has not filled since a reset or jump.
  virtual void SetWarmingUp(bool warmingUp) = 0;
  // The history view moves to "now" at its next tick (a full reset was done).
  virtual void RequestHistoryViewReset() = 0;

  // ---- the measurement reset [thread of the caller] ----------------------------
  virtual void ClearDistribution() = 0;
  // The three held maxima to -100, marked dirty.
  virtual void ResetHeldMaxima() = 0;

  // ---- Reset [any thread, under the instance lock] -------------------------------
  virtual void SetDistributionRedrawDivider(int samplesPer10ms) = 0;

  // ---- parameter reactions [any thread, under the instance lock] -----------------
  // Passes a value to every control bound to the parameter; a control whose
  // value changes hands it back to the plug-in (SetParameterFromGUI).
  virtual void HandToControls(int paramIdx, double normalizedValue) = 0;
  virtual void ShowWindowSizeIndex(int index) = 0;
  // Scroll to the newest slot (in Time Code a tenth of the window before the edge).
  virtual void ScrollHistoryToNewest(bool timeCode) = 0;
  virtual void ShowSettingsPanel(bool show) = 0;
  virtual void ShowViewPanel(bool show) = 0;
  virtual void MarkUnitLabelDirty() = 0;
  // After every parameter change: the history graph, labels and strip redraw,
  // and the dB scale and the two line sets beside the meter bar are dirty.
  virtual void RedrawScalesAndHistory() = 0;

  // ---- the saved state [any thread, under the instance lock] --------------------
  // An interface that keeps none of these answers what a fresh one holds and
  // ignores what it is given. Values handed in are finite and in range.
  virtual HeldMaxima GetHeldMaxima() const { return HeldMaxima(); }
  // Each maximum readout keeps the larger of the given value and its held
  // maximum (as the audio road writes it) and is marked dirty.
  virtual void RestoreHeldMaxima(const HeldMaxima& maxima) { (void)maxima; }
  // The history view's scroll, in 10 ms slots back from "now".
  virtual int GetHistoryScroll() const { return 0; }
  virtual void SetHistoryScroll(int slots) { (void)slots; }
  virtual void GetDistributionBins(DistributionBins& bins) const { bins.fill(0.0); }
  virtual void RestoreDistributionBins(const DistributionBins& bins) { (void)bins; }
  // After a restore, before any audio: meter bar, marker and the readouts
  // without max hold take the restored readings (the held maxima come with
  // RestoreHeldMaxima), the distribution redraws, and the history view
  // takes in the restored histories at its next tick.
  virtual void ShowRestoredMeasurement(const MeterReadings& readings) { (void)readings; }

  // ---- a measurement reset [thread of the caller] -------------------------------
  // After the engine was emptied, whether or not audio follows: meter bar,
  // marker and the readouts without max hold take the emptied engine's
  // readings, the distribution redraws, and at its next tick the history
  // view takes in the emptied histories as the next processed sample would
  // (a view that does not track keeps its distance to "now"). The maximum
  // readouts keep what they show: only their held maxima were reset.
  virtual void ShowResetMeasurement(const MeterReadings& readings) { (void)readings; }
};

}  // namespace qlm

class Quorvel_Loudness_Meter : public IPlugAU {
public:
  // [main thread] Only the plug-in factory calls this.
  explicit Quorvel_Loudness_Meter(IPlugInstanceInfo instanceInfo);
  ~Quorvel_Loudness_Meter() override;

  void Reset() override;                    // [any thread, takes the instance lock]
  void OnParamChange(int paramIdx) override;  // [any thread, takes the instance lock]
  void OnHostParamChange(int paramIdx) override;  // [any thread, under the instance lock; real-time work]
  // [main or audio thread, takes the instance lock] A control's change: a
  // person's choice, as a host's set is.
  void SetParameterFromGUI(int paramIdx, double normalizedValue) override;
  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;  // [audio thread]
  // [main thread] The window follows "Show Distribution" and "Show
  // Histogram" however they were set (a restore, the host, a preset or a
  // click): before the view opens, and at the view's idle after a change.
  void OnGUIOpen() override;
  void OnIdle() override;
  void OnWindowResize() override {}
  // [main thread] Positions and visibility of the window's objects for a
  // window size in design units; the meter has one view mode.
  void SetGUILayout(int viewMode, double width, double height) override;

  // [any thread, takes the instance lock] On activation the engine is
  // adapted to a stream rate the host gave without Reset (a stream format),
  // so that the first block does not build the engine's windows and an
  // empty measurement on the render thread.
  void OnActivate(bool active) override;
  // [any thread but the audio thread, takes the instance lock] A stream
  // format set on an initialised unit, without Reset: the engine's change to
  // the new rate is built here, and the next render installs it, as a
  // restore is installed, rather than build it on the render thread.
  void PrepareForStreamRate() override;

  // The measurement, ahead of the parameter block. The write returns what the
  // parameter block's write returns (false also when the chunk cannot grow);
  // the read returns the position after the parameter block, or -1 when a
  // field did not fit (what was read before it is applied).
  // Both take the instance lock only for the parameters, the interface's
  // values and the engine's hand-over, never while the histories are copied
  // or built; a render-thread parameter set never waits behind them.
  bool SerializeState(ByteChunk* chunk) override;                 // [any thread, takes the instance lock briefly]
  int UnserializeState(ByteChunk* chunk, int startPos) override;  // [any thread, takes the instance lock briefly]
  // The parameters and the view's place; the measurement starts afresh, as
  // for a state holding values no measurement produces.
  int UnserializeStateWithoutMeasurement(ByteChunk* chunk, int startPos) override;  // as UnserializeState
  int StateEnd(const ByteChunk& chunk, int startPos) override;    // [any thread, takes the instance lock]

  // [main thread] Installs the interface objects' seam (null: none). The
  // caller keeps it alive until it is replaced or the plug-in is destroyed.
  void SetDisplays(qlm::MeterDisplays* displays);  // takes the instance lock

  // ---- what the interface objects and the saved state read ----------------
  LoudnessMeter& GetEngine() { return mEngine; }
  TimeInfo& GetTimeline() { return mTimeline; }
  const std::atomic<int>* GetTargetLevel() const { return &mTargetLevel; }
  const std::atomic<bool>* GetLKNaming() const { return &mLKNaming; }
  // A static text: "LUFS", "LU", "LKFS" or "LK".
  const char* GetUnitText() const { return mUnitText.load(std::memory_order_relaxed); }
  const WDL_String& GetVersionLine() const { return mVersionLine; }
  bool* GetShowDistribution() { return &mShowDistribution; }
  bool* GetShowHistogram() { return &mShowHistogram; }
  bool IsStarted() const { return mStarted.load(std::memory_order_relaxed); }
  // [any thread] The engine's results as the meter and readouts show them.
  qlm::MeterReadings ReadingsNow() const;
  int GetDeclaredChannels() const { return mDeclaredChannels.load(std::memory_order_relaxed); }
  int GetConfiguredChannels() const { return mConfiguredChannels.load(std::memory_order_relaxed); }
  double GetSampleRateAtReset() const { return mSampleRateAtReset.load(std::memory_order_relaxed); }
  int GetStoredTimeBase() const { return mStoredTimeBase; }

  // [any thread, takes the instance lock] Empties the measurement: timeline
  // position by time base, time of day, engine buffers, distribution; by
  // option the held maxima and tracking back on. The saved-state reader
  // calls it for a measurement taken at another rate.
  void ResetMeasurement(bool resetMaxima, bool restartTracking);
  // [audio thread, never takes the instance lock] ResetMeasurement(true, true)
  // for a pending reset request: the engine is reset in place, and the push
  // of tracking waits for a block in which the lock is free.
  void ResetMeasurementOnAudioThread();

private:
  void DeclareParameters();
  void BuildInterface();
  // [main thread, constructor] Every interface object, attached to graphics
  // in drawing order; installs them as the displays.
  void CreateControls(IGraphics* graphics);

  // Parameter reactions.
  void KeepRangeAboveFloor();
  void ApplyTracking();
  void ApplyTimeBase(int mode);
  void ApplyChannelConfiguration(int configuration);
  void ApplyStandard(int standard);
  // [takes the instance lock] Runs the reaction to a parameter that a person
  // or a host sets, as opposed to a pass over every parameter.
  template <class Change>
  void AsChoiceOf(int paramIdx, const Change& change);
  void ApplyUnitText();
  void ShowPanel(int paramIdx, bool show);
  // [main thread] Show flags, size limits and size from the two view
  // parameters when they differ from the flags in force; resizeNow also
  // resizes the open window.
  void FollowViewSwitches(bool resizeNow);
  // Stores x (clamped) in the parameter and hands it to its controls.
  void PushParameter(int paramIdx, double value);
  // Hands a normalised value to the parameter's controls without storing it.
  void HandToControls(int paramIdx, double normalizedValue);

  // The audio road.
  void RunFirstBlockParameterPass();
  void AdaptToStreamRate();
  // The stream's rate or channel count differs from the engine's.
  bool EngineBehindTheStream() const;
  // One sample with every per-sample rule (resets, jumps, pre-roll, pulse).
  void ProcessOneSample(double** inputs, int sample);
  // Samples after which none of those rules can act; 0 when the next one must
  // go through ProcessOneSample.
  int SteadyRunLength(int remaining) const;
  void ProcessSteadyRun(double** inputs, int first, int count);
  bool EveryInputPresent(double** inputs) const;
  void CarryOutResetRequest();
  void ClearAfterJump();
  void PrependPreRoll();
  void MeasureSample(double** inputs, int sample);
  void FeedDisplays(int samples);
  void AdvanceTimeline();
  void WriteOutputs(double** inputs, double** outputs, int first, int count);
  // Adapts the engine to the rate and channels; a new rate also empties the
  // measurement, in the engine's same hand-over. Caller holds the instance lock.
  void AdaptEngine();
  // [under the instance lock] Installs the change built where the stream
  // format was set when it is this one, else builds it now.
  void PrepareEngine(double sampleRate, bool newRate);
  void ResetMeasurementDisplays(bool resetMaxima);
  void RestartTrackingIfPending();

  // The saved state.
  // [under the instance lock] The head's values the interface holds.
  void TakeDisplayedHead(qlm::SavedHead& head) const;
  // UnserializeState, or with keepMeasurement false its form without the
  // measurement.
  int ReadState(ByteChunk* chunk, int startPos, bool keepMeasurement);
  // [no lock] The engine's new measurement built from what was read (empty
  // when there is none, or it was taken at another rate than `rate`), from
  // the histories where `stored` found them.
  PreparedRestore PrepareEngineRestore(const qlm::StoredMeterState& stored, double rate) const;
  // [under the instance lock] Installs it with the rest of what was read,
  // or empties the measurement when the rate is not the one it was built for.
  void ApplyStoredState(qlm::StoredMeterState& stored, PreparedRestore& restore, double rateWhenBuilt);
  // [under the instance lock]
  void ShowRestoredMeasurement();
  // [takes the instance lock] Where the parameter block of the state at
  // startPos begins, the stored part read into `stored` (-1: nowhere).
  int FindParams(const ByteChunk& chunk, int startPos, qlm::StoredMeterState& stored);
  // [takes the instance lock] The start of a parameter block of this
  // plug-in's parameters that ends where the chunk does, or -1.
  int ParamsAtChunkEnd(const ByteChunk& chunk);

  std::atomic<bool> mStarted{false};  // [audio thread writes]
  std::atomic<bool> mTrackingRestartPending{false};  // [audio thread]
  LoudnessMeter mEngine;
  TimeInfo mTimeline;
  // The engine's change to the stream's rate, built where the host set it;
  // once installed it holds what it replaced until a thread that may free
  // replaces it. Freed before the engine.
  PreparedRateChange mPreparedRate;  // [under the instance lock]
  std::atomic<int> mDeclaredChannels{0};    // [written under the instance lock]
  std::atomic<int> mConfiguredChannels{0};  // [written under the instance lock]
  std::atomic<int> mTargetLevel{-23};       // [written under the instance lock]
  std::atomic<bool> mLKNaming{false};       // [written under the instance lock]
  std::atomic<const char*> mUnitText{"LUFS"};
  WDL_String mVersionLine;                  // [main thread]
  std::atomic<double> mSampleRateAtReset{44100.0};  // [written under the instance lock]
  int mStoredTimeBase = 0;                  // [under the instance lock]
  bool mShowDistribution = true;            // [main thread]
  bool mShowHistogram = true;               // [main thread]
  // A view parameter changed since the window last followed them.
  std::atomic<bool> mViewSwitchesChanged{false};
  // The standard whose target and threshold were last derived; -1 none yet.
  int mAppliedStandard = -1;                // [under the instance lock]
  // The parameter a person or a host is setting; -1 outside such a set
  // (initialise, a restored parameter block, the first block's pass).
  int mChosenParam = -1;                    // [under the instance lock]
  std::atomic<qlm::MeterDisplays*> mDisplays{nullptr};  // [set on the main thread under the instance lock]
  // The interface's seam and the addresses of its objects; the objects
  // themselves belong to the graphics object.
  std::unique_ptr<qlm::MeterInterface> mInterface;  // [main thread]
};
