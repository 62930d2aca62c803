#pragma once
// The loudness engine: BS.1770 momentary, short-term and integrated loudness,
// Tech 3342 loudness range and four-times oversampled true peak, with the
// 10 ms and 100 ms histories of the measurement.
//
// Threads. The audio thread calls the [audio thread] operations; every one of
// them takes the engine's turn for its own duration (Quorvel_Handover.h).
// The [any thread] operations that change the engine (ResetAllBuffers,
// RestoreState, Prepare) build what the change needs on the caller's thread
// (fresh histories, gated sets, filters) and post it; it is applied between
// two engine calls by swapping pointers, by the audio thread at its next
// call or by the caller itself when the host is not rendering, so applying
// never costs time that grows with the history. What a change replaces is
// retired and freed later, by a thread that is not doing real-time work
// (see RealtimeScope), which also refills the pool that the histories' growth
// takes its memory from (Quorvel_BlockPool.h) and the spare empty storage
// that a reset made in real-time work installs instead of building it.
// Real-time work is known by the path a call came by (a RealtimeScope on
// it), never by the thread: a host may render on any thread of a pool. A
// change made in real-time work waits for the turn as the audio thread does
// (for one engine call at most) and applies itself; it builds nothing and
// frees nothing. A reset there installs nothing when the measurement is
// still empty, takes a spare storage otherwise and wakes the housekeeper to
// build the next one. When none is ready (a burst of resets, a housekeeper
// held back or never started) it still takes effect at once: every history
// restarts in place, in a new epoch, and each gated set sets its tree
// aside, in O(1) (Quorvel_History.h, Quorvel_Gating.h), so the samples from
// the reset on land in the emptied measurement like those after an
// installed one, on the pages and nodes the measurement before it had.
// What they do not take up again is handed over to be freed
// by the next thread that frees (GiveUpSetAside). Settings are
// atomics read at the next sample. The histories are read through a
// HistoryReader (Quorvel_History.h explains why a reader never sees storage
// move or disappear).
//
// A capture (MeasurementSnapshot: a save, CaptureState) holds one moment's
// measurement, though it copies the histories after the hand-over, while
// the audio thread goes on and may reset:
// - it takes its whole view in one hand-over, between two engine calls: the
//   results, the lengths, and the stores with their shifts and epochs;
// - it counts itself in mCapturesCopying before posting that hand-over and
//   out once its copy is done. The count is raised before the capture's
//   hand-over and every later reset runs in a later turn, so each one sees
//   it. A reset applied while the count is not 0 leaves every cell the
//   capture copies as it was: it never clears cells where they lie (which
//   a short measurement's reset does, to take no page), and with no spare
//   storage to install it restarts every history in a new epoch on the
//   first cell page past its end (HistoryStore::Restart), so neither the
//   restart nor the new measurement's writes from its first slot on take
//   up a page the capture reads; a pre-roll's front still reads as gap
//   fill, with nothing cleared;
// - the pages of earlier epochs are given up (GiveUpSetAside) only below
//   the epoch each store was in at a turn that found the count at 0: a
//   capture counted after that turn takes its view in a later one, in that
//   epoch or a later one, so the pages it copies are never given up under
//   it.
// One way a capture can still read a mix is left: a pre-roll (a locate back
// in a time base that rewrites slots) after such a reset, during the same
// copy, writes its front over the old cells and takes up their pages. In
// those time bases the audio thread rewrites slots a capture copies anyway.
// The audio thread reads the count once per reset; it never waits for a
// capture.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "WDL/IPlug/RelaxedAtomic.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Filters.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Gating.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Handover.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_History.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_StoredValues.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_True_Peak.h"

class IPlugBase;
class HistoryReader;
class MeasurementSnapshot;
class EpochTrims;
class RestoreChange;
class PrepareChange;

enum class LevelHistory { kMomentary, kShortTerm, kTruePeak, kPsr, kMomentaryEnergy, kShortTermEnergy };
enum class FlagHistory { kPause, kWritten, kBlock };

// Written flags and block flags.
enum : int32_t { kSlotWrittenInWarmUp = 0, kSlotWritten = 1, kSlotNeverWritten = 2 };
// A flag history keeps a slot in one byte (its flags take two or three
// values), a quarter of what its saved int32 takes: a day of flags is 17 MB
// a history, not 69. Readers see int32 values.
using FlagByte = int8_t;

// The engine's results that the saved state holds.
struct MeasurementResults {
  double integrated = -100.0;
  double loudnessRange = 0.0;
  double integratedSum = 0.0;
  double integratedCount = 0.0;
  double rangeSum = 0.0;
  double rangeCount = 0.0;
};

// Everything the saved state holds of the engine, in plain containers.
struct MeasurementState : MeasurementResults {
  std::vector<float> momentary;        // 10 ms, LUFS
  std::vector<float> shortTerm;        // 10 ms, LUFS
  std::vector<float> truePeak;         // 10 ms, dBTP
  std::vector<int32_t> pauseFlags;     // 10 ms
  std::vector<int32_t> writtenFlags;   // 10 ms
  std::vector<float> momentaryEnergy;  // 100 ms
  std::vector<float> shortTermEnergy;  // 100 ms
  // The short-term energies in the loudness-range set, ascending, after a
  // leading 0.0. A restore admits into the set only the slots of
  // shortTermEnergy whose energies this list holds, and stores the others
  // as 0.0; an empty list admits every slot.
  std::vector<float> sortedShortTermEnergies;
  std::vector<int32_t> blockFlags;  // 100 ms; empty = derive from the energies
};

// The histories of a measurement read where they are stored (a saved
// state's bytes, or the vectors of a MeasurementState): the same contents
// under the same names.
struct StoredHistories {
  StoredValues<float> momentary;
  StoredValues<float> shortTerm;
  StoredValues<float> truePeak;
  StoredValues<int32_t> pauseFlags;
  StoredValues<int32_t> writtenFlags;
  StoredValues<float> momentaryEnergy;
  StoredValues<float> shortTermEnergy;
  StoredValues<float> sortedShortTermEnergies;  // empty: admit every slot
  StoredValues<int32_t> blockFlags;             // empty: derive from the energies
};

// A restore built ahead on the caller's thread (the part whose time grows
// with the history), to be installed later in constant time. Move-only;
// what it holds is freed with it when it is never installed.
class PreparedRestore {
 public:
  PreparedRestore();
  ~PreparedRestore();
  PreparedRestore(PreparedRestore&&) noexcept;
  PreparedRestore& operator=(PreparedRestore&&) noexcept;
  bool Empty() const { return !mChange; }

 private:
  friend class LoudnessMeter;
  std::unique_ptr<RestoreChange> mChange;
};

// A change of rate or channel count built ahead on the caller's thread (the
// filters, the windows and, for a new rate, the emptied histories), to be
// installed later in constant time, by the audio thread too. Installing it
// frees nothing: what it replaced stays in it until it is freed, on a thread
// that may free. Move-only.
class PreparedRateChange {
 public:
  PreparedRateChange();
  ~PreparedRateChange();
  PreparedRateChange(PreparedRateChange&&) noexcept;
  PreparedRateChange& operator=(PreparedRateChange&&) noexcept;
  // Built for this rate, channel count and reset, and not installed yet.
  bool Fits(double sampleRate, int channels, bool resetOnNewRate) const;

 private:
  friend class LoudnessMeter;
  std::unique_ptr<PrepareChange> mChange;
  double mRate = 0.0;
  int mChannels = 0;
  bool mResetOnNewRate = false;
  bool mInstalled = false;
};

class LoudnessMeter {
 public:
  // Channel configurations (rows of the weight table).
  enum { kMono = 0, kStereo, kFiveOneDts, kFiveOneItu, kFiveOneFilm, kConfigurations };
  static constexpr int kMaxMeasuredChannels = 6;
  static constexpr int kMaxChannels = 64;
  // A history keeps at most 48 hours; later slots are measured but not stored.
  static constexpr int64_t kMaxSlots10 = 48LL * 3600 * 100;
  static constexpr int64_t kMaxSlots100 = kMaxSlots10 / 10;
  static constexpr int kWarmUpBlocks = 31;  // 100 ms steps until the 3 s window has filled

  // The levels a measurement can produce, in dB, for what a saved one is
  // checked against. -100 is "no value": a loudness whose energy is at most
  // 1e-7 (-70 LUFS) and a peak of at most 1e-7 (-140 dBTP) read as -100.
  // The top: samples are taken at most FLT_MAX in magnitude (770.6 dB). The
  // K-weighting's impulse response sums to less than 3.46 in magnitude at
  // every rate from 8 kHz to 1 MHz (+10.8 dB), the largest row of channel
  // weights to 5.83 (+7.7 dB), the offset is -0.691 dB, and the squares are
  // summed in double: a loudness stays below 788.4 LUFS. The four-times
  // oversampling filter's phases sum to at most 2.48 in magnitude (+7.9 dB):
  // a true peak stays below 778.5 dBTP. A loudness range is the difference
  // of two short-term levels above the -70 LUFS gate.
  static constexpr double kNoLevel = -100.0;
  static constexpr double kLowestPeakLevel = -140.0;
  static constexpr double kLowestGatedLevel = -70.0;
  static constexpr double kLargestLevel = 800.0;
  static constexpr double kLargestRange = kLargestLevel - kLowestGatedLevel;

  explicit LoudnessMeter(IPlugBase* plug);
  ~LoudnessMeter();

  // Marks the calling thread as doing real-time work while it lives (the
  // audio road around a block; every [audio thread] call marks itself):
  // nothing retired is freed and no memory is made ready on it meanwhile.
  // Outside such a scope any thread frees, also the one that rendered last
  // (an offline host restores and renders on one thread). Nests.
  class RealtimeScope {
   public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
    static bool Active();
  };
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // ---- Settings ----------------------------------------------------------
  // [any thread, under the instance lock] Rate (1 kHz to 1 MHz; others are
  // ignored) and channel count (0 to 64): sizes the filters and detectors,
  // keeping the state of the surviving ones; a new rate restarts the windows
  // and the step counters and, when resetOnNewRate and the rate differs,
  // empties the measurement (and moves `timeline` to the new measurement's
  // start) in the same hand-over: no block can run between the two.
  // Returns true when the rate changed.
  bool Prepare(double sampleRate, int channels, bool resetOnNewRate = false, TimeInfo* timeline = nullptr);
  // Prepare in two steps: the build [any thread but in real-time work],
  // empty for a rate Prepare ignores, and the hand-over [any thread, under
  // the instance lock], which allocates and frees nothing. Install returns
  // what Prepare returns; an empty or installed change does nothing.
  PreparedRateChange PrepareRate(double sampleRate, int channels, bool resetOnNewRate, TimeInfo* timeline) const;
  bool Install(PreparedRateChange& prepared);
  // [any thread] Take effect at the next sample.
  void SetChannelConfiguration(int measuredChannels, int configuration);
  void SetTimeBase(bool elapsed, bool timeCode, bool systemTime);
  void SetPause(bool paused);
  void SetGateFactor(double factor);  // 10^(gate LU / 10); must be finite, in (0, 1]

  // ---- Measuring ---------------------------------------------------------
  // [audio thread] Timeline position (samples, >= 0) of the next sample.
  void SetPosition(int64_t position);
  int64_t Position() const { return mPosition; }
  // [audio thread] Measures sample `index` of every measured channel, then
  // advances the position by one. The reference path.
  void SetInput(double** inputs, int index);
  // [audio thread] The same for samples first .. first + count - 1: equal
  // readings and histories, computed block-wise.
  void ProcessBlock(double** inputs, int first, int count);
  // [audio thread] After a jump: clears the filters, the true-peak
  // interpolators and the 400 ms and 3 s windows, and restarts the warm-up.
  void ClearAfterJump();
  // [audio thread] Restarts the warm-up count only.
  void RestartWarmUp();
  // [audio thread] Pre-roll: puts empty slots for `samples` before the
  // history, in O(1) (the histories' origin moves; nothing is copied).
  void InsertAtBeginningAfterLoopingToStart(int64_t samples);

  // ---- Changes from other threads ------------------------------------------
  // [any thread, with or without the instance lock] Empties the histories
  // and the gated sets (the caller builds their empty replacements; the old
  // ones are freed later, never on the audio thread), clears the true-peak
  // interpolators and returns the results to their reset values. With a
  // timeline, its position moves to the new measurement's start in the same
  // hand-over, so no sample lands between the two.
  void ResetAllBuffers(TimeInfo* timeline = nullptr);
  // [audio thread] The same reset, applied at once between two samples.
  // In real-time work (a RealtimeScope) both build nothing and free nothing:
  // see the top of this file for where their storage comes from.
  void ResetOnAudioThread(TimeInfo* timeline = nullptr);
  // [any thread] Resets in real-time work that found no spare storage ready
  // and restarted the installed storage in place.
  int64_t SpareStorageMisses() const { return mSpareMisses.load(std::memory_order_relaxed); }
  // [any thread, outside a RealtimeScope] Frees what resets, restores and
  // growth retired, once no reader holds it, and refills the growth's pool
  // and the spare storage of resets made in real-time work.
  // Readers, posters, the interface's timer tick and the housekeeper's
  // thread (Quorvel_Housekeeper.h) also do this.
  void ReleaseRetired() const { ReclaimRetired(); }
  // [any thread] The threads a save or a restore of the measurement runs on
  // (see Quorvel_ParallelTasks.h) for `bytes` of fresh memory. Fewer once a
  // host renders the unit: other threads' first touches of fresh memory
  // stall the audio thread too, the more of them at once the longer.
  int ThreadsForSaveOrRestore(int64_t bytes) const;
  // [any thread] Blocks of history growth that the pool could not supply,
  // so that the writer allocated them itself.
  int64_t PoolMisses() const { return mPool.Misses(); }
  // [any thread but the audio thread] A consistent copy of the measurement.
  MeasurementState CaptureState() const;
  // [any thread] Replaces the measurement; values are validated (non-finite
  // levels become -100, bad energies 0, unknown flags "never written") and the
  // histories brought to common lengths. The gating sums are not taken: the
  // gated sets are built from the energies.
  void RestoreState(const MeasurementState& state);
  // RestoreState in two steps: the build [any thread], from histories read
  // during the call, and the hand-over [any thread], which costs the same
  // whatever the history holds (what it replaces is retired, and freed as
  // RestoreState frees it).
  PreparedRestore PrepareRestore(const MeasurementResults& results, const StoredHistories& histories) const;
  void Install(PreparedRestore& restore);

  // While one lives, retired storage is not freed on any thread, so a caller
  // holding a lock does no freeing that grows with the history under it;
  // the last one to go frees what waited (as ReleaseRetired does).
  class ReclaimLater {
   public:
    explicit ReclaimLater(const LoudnessMeter& meter) : mMeter(meter) { mMeter.mReclaimHeld.fetch_add(1); }
    ~ReclaimLater() {
      if (mMeter.mReclaimHeld.fetch_sub(1) == 1) mMeter.ReclaimRetired();
    }
    ReclaimLater(const ReclaimLater&) = delete;
    ReclaimLater& operator=(const ReclaimLater&) = delete;

   private:
    const LoudnessMeter& mMeter;
  };

  // ---- Results [written by the audio thread, or by a reset applied on the
  // caller's thread between two engine calls; readable from any thread] -----
  double Momentary() const { return mMomentary; }
  double ShortTerm() const { return mShortTerm; }
  double Integrated() const { return mIntegrated; }
  double LoudnessRange() const { return mLoudnessRange; }
  double TruePeak() const { return mTruePeak; }
  double TruePeakMax() const { return mTruePeakMax; }
  double Psr() const { return mPsr; }
  double Plr() const { return mPlr; }
  double RangeLow() const { return mRangeLow; }
  double RangeHigh() const { return mRangeHigh; }
  double IntegratedSum() const { return GateSet::ToEnergy(mIntegratedBlocks->TotalSum()); }
  double IntegratedCount() const { return static_cast<double>(mIntegratedBlocks->Count()); }
  double RangeSum() const { return GateSet::ToEnergy(mRangeBlocks->TotalSum()); }
  double RangeCount() const { return static_cast<double>(mRangeBlocks->Count()); }
  int BlockCounter() const { return mBlockCounter.load(std::memory_order_relaxed); }
  int64_t Slot10() const { return mSlot10; }
  int64_t Slot100() const { return mSlot100; }
  double PreviousShortTerm() const { return mPreviousShortTerm; }
  bool PreviousSlotMeasured() const { return mPreviousSlotMeasured; }
  double SampleRate() const { return mSampleRate; }
  IPlugBase* Plug() const { return mPlug; }
  int Channels() const { return static_cast<int>(mFilters.size()); }
  static double Weight(int configuration, int channel);

  // ---- Histories [any thread] ----------------------------------------------
  int64_t HistoryLength10() const { return mLength10.load(std::memory_order_acquire); }
  int64_t HistoryLength100() const { return mLength100.load(std::memory_order_acquire); }
  // [turn holder, or while no change and no engine call runs] Bytes held by
  // the histories and the gated sets.
  size_t BytesAllocated() const;

  // [audio thread] direct access for tests and the engine's own steps.
  KWeightFilter& Filter(int channel) { return mFilters[static_cast<size_t>(channel)]; }

 private:
  friend class HistoryReader;
  friend class MeasurementSnapshot;
  friend class ResetChange;
  friend class RestoreChange;
  friend class PrepareChange;
  friend class CaptureChange;

  // Everything a reset or a restore installs, built off the audio thread.
  struct Storage {
    std::unique_ptr<HistoryStore<FlagByte>> pauseFlags, writtenFlags, blockFlags;
    std::unique_ptr<HistoryStore<float>> momentaryEnergy, shortTermEnergy;
    std::unique_ptr<HistoryStore<float>> shortTerm, momentary, truePeak, psr;
    std::unique_ptr<GateSet> integratedBlocks, rangeBlocks;
  };

  struct TruePeakEnvelope {
    double value = 0.0;
    double attack = 0.0;
    double release = 0.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;
    int rate = 0;
  };

  class AudioTurn;

  void EnterAsAudio();
  void LeaveAsAudio();
  void ApplyPendingChange();
  void Submit(EngineChange& change) const;
  void ApplyInRealtimeWork(EngineChange& change) const;
  void ReclaimRetired() const;
  void RefillAhead() const;
  void GiveUpSetAside() const;
  bool TakeSetAside(RetireList& given, EpochTrims& trims) const;
  void HandOverRetired() const { mToRelease.PushAll(mRetired); }

  int MeasuredChannelCount() const;
  double MeasureSample(double** inputs, int index);
  void CountWindowSamples(int samples);
  void AfterSample();
  void Step10();
  void Step100(double m, double st);
  void WriteSlot10(int64_t slot);
  void WriteSlot100(int64_t slot, double momentaryEnergy, double shortTermEnergy, bool measured);
  void Recompute();
  Storage EmptyStorage(int32_t pauseFlag) const;
  // The empty storage a reset brings along: none in real-time work (the
  // reset finds its own when it is applied), else built on the caller.
  Storage ResetStorage() const;
  bool TakeSpareStorage(Storage& out) const;
  void RefillSpareStorage() const;
  void InstallStorage(Storage& storage);
  // [turn holder] Empties the measurement, at once: with `fresh`; else with
  // what is installed when that is still empty, or holds so little that
  // its stores clear it where it lies and no capture is copying it; else
  // with the spare storage; and else by restarting what is installed in
  // place.
  void ApplyReset(Storage& fresh, TimeInfo* timeline, int secondsOfDay);
  void EmptyHistories(Storage& fresh);
  bool InstalledStorageRestartsWhereItBegan() const;
  // Where a capture is copying, no history clears its cells where they lie.
  void RestartInstalledStorage(bool mayClearWhereItLies);
  void RestartCounters();
  void PublishLengths();

  IPlugBase* mPlug;
  abs_max mPeakWindow;
  TruePeakEnvelope mEnvelope;
  std::vector<KWeightFilter> mFilters;
  std::vector<quorvel_true_peak> mDetectors;
  Average mShortTermMean;
  Average mMomentaryMean;
  Average mPeakMean;
  double mSampleRate = 44100.0;
  RelaxedDouble mMomentary = -100.0;
  RelaxedDouble mShortTerm = -100.0;
  RelaxedDouble mIntegrated = -100.0;
  RelaxedDouble mLoudnessRange = 0.0;
  RelaxedDouble mRangeHigh = -100.0;
  RelaxedDouble mRangeLow = -100.0;
  RelaxedDouble mTruePeak = -100.0;
  double mBlockPeak = 0.0;
  // [audio thread] The block path's scratch: a run's frames side by side in
  // vector lanes, the channels' cleaned samples, the frames' energies. It
  // lives here, written once when the engine is made, not on the audio
  // thread's stack, where the frames of a wider channel layout would reach
  // stack pages that thread had never touched (a page fault per 4 KB at the
  // first block after the layout changes).
  static constexpr int kBlockScratch = 512;
  struct BlockScratch {
    alignas(64) double frames[kBlockScratch * KWeightFilter::kMaxLanes];
    alignas(64) double samples[KWeightFilter::kMaxLanes * kBlockScratch];  // a row a channel
    double energy[kBlockScratch];
    quorvel_true_peak::NarrowedRoom narrowed;  // a channel's samples for its true-peak screen
    KWeightFilter::RunScratch run;  // the filters' own
  };
  std::unique_ptr<BlockScratch> mScratch = std::make_unique<BlockScratch>();  // zeroed, so its pages are in
  RelaxedDouble mTruePeakMax = -100.0;
  RelaxedDouble mPsr = 0.0;
  RelaxedDouble mPlr = 0.0;
  double mPendingMomentary = 0.0;  // m and st of the sample that runs the steps
  double mPendingShortTerm = 0.0;
  int mCounter100 = 0;
  int mCounter10 = 0;
  std::atomic<int> mBlockCounter{0};  // read by the audio road between engine calls while a reset may write it
  int mSamplesPer100ms = 0;
  // Samples in the windows since a reset, jump, new rate or paused sample.
  int64_t mSamplesSinceRestart = 0;
  int64_t mPosition = 0;               // [audio thread]
  TimeInfo* mPositionSource = nullptr;  // [turn holder] a reset moved the timeline: take the position from it
  int64_t mSlot10 = 0;
  int64_t mSlot100 = 0;
  RelaxedDouble mPreviousShortTerm = -100.0;
  double mPreviousMomentaryEnergy = 0.0;
  double mPreviousShortTermEnergy = 0.0;
  bool mPreviousSlotMeasured = false;
  bool mMomentaryBlockMeasured = false;
  bool mShortTermBlockMeasured = false;

  // Settings [written by any thread, read by the audio thread].
  std::atomic<int> mMeasuredChannels{0};
  std::atomic<int> mConfiguration{0};
  std::atomic<bool> mElapsed{true};
  std::atomic<bool> mTimeCode{false};
  std::atomic<bool> mSystemTime{false};
  std::atomic<int> mPause{0};
  std::atomic<double> mGateFactor{0.1};

  // Where the installed histories and gated sets take their growth from;
  // declared before them, as their stores hold it.
  mutable BlockPool mPool;

  // Histories [turn holder writes; readers through HistoryReader].
  PagedHistory<FlagByte> mPauseFlags{1, kMaxSlots10};
  PagedHistory<FlagByte> mWrittenFlags{kSlotNeverWritten, kMaxSlots10};
  PagedHistory<FlagByte> mBlockFlags{kSlotNeverWritten, kMaxSlots100};
  PagedHistory<float> mMomentaryEnergy{0.0f, kMaxSlots100};
  PagedHistory<float> mShortTermEnergy{0.0f, kMaxSlots100};
  PagedHistory<float> mShortTermHistory{-100.0f, kMaxSlots10};
  PagedHistory<float> mMomentaryHistory{-100.0f, kMaxSlots10};
  PagedHistory<float> mTruePeakHistory{-100.0f, kMaxSlots10};
  PagedHistory<float> mPsrHistory{-100.0f, kMaxSlots10};
  std::atomic<int64_t> mLength10{1};
  std::atomic<int64_t> mLength100{1};
  std::atomic<uint64_t> mLayoutGeneration{0};  // bumped by reset, pre-roll and restore
  // Bumped as the lengths are published: after every slot write and layout change.
  std::atomic<uint64_t> mHistoryChanges{0};
  // The 10 ms slot written last, and a count bumped whenever a slot is
  // written other than right after the one before (a jump of the position):
  // a reader that saw both knows which slots were written since.
  std::atomic<int64_t> mLastWritten10{-1};
  std::atomic<uint64_t> mWriteJumps{0};
  int64_t mPreviousWrite10 = -1;  // [audio thread]

  // Gated sets [turn holder].
  std::unique_ptr<GateSet> mIntegratedBlocks;
  std::unique_ptr<GateSet> mRangeBlocks;
  GateResultCache mIntegratedResult;  // [turn holder]
  GateResultCache mRangeResult;

  // Hand-over.
  mutable EngineTurn mTurn;
  mutable std::atomic<EngineChange*> mPending{nullptr};
  mutable std::mutex mRequestMutex;  // one poster at a time; the audio thread never takes it
  ReaderGate mReaders;
  mutable RetireList mRetired;      // [turn holder] retired during the current turn
  mutable RetiredStack mToRelease;  // handed over as each turn ends; freed off the audio thread
  std::atomic<std::thread::id> mAudioThread{};  // the last thread that measured (none: never rendered)
  mutable std::atomic<int> mReclaimHeld{0};       // ReclaimLater objects alive
  // Captures between their hand-over and the end of their copy (see the top
  // of this file).
  mutable std::atomic<int> mCapturesCopying{0};

  // [turn holder] False from a reset until the histories next change: the
  // installed storage is still as a reset leaves it, and a further reset
  // needs none.
  bool mHoldsMeasurement = true;
  // Empty storage for resets in real-time work, built by the threads that
  // free. A slot is claimed by moving its state: a refiller takes an empty
  // one to fill it, a reset takes a ready one to move its storage out, so
  // neither side waits and no slot is touched by two threads at once. A
  // reset that takes one wakes the housekeeper, which builds the next in
  // well under a block; a reset of a measurement still empty takes none, so
  // only one reset a block needs a spare, whatever the host does.
  enum SpareState : int { kSpareEmpty, kSpareBusy, kSpareReady };
  static constexpr int kSpareResets = 2;
  mutable Storage mSpare[kSpareResets];
  mutable std::atomic<int> mSpareState[kSpareResets] = {};
  mutable std::atomic<int64_t> mSpareMisses{0};
  // A restart in place left storage of the measurement before it (pages of
  // earlier epochs, trees set aside): the next thread that frees hands it
  // over to be freed (GiveUpSetAside), one thread at a time.
  mutable std::atomic<bool> mSetAsideWaiting{false};
  mutable std::mutex mGivingUp;
};

// A reader's view of the histories: the lengths published at the moment of
// construction and the stores that held the histories then, none of which is
// freed while it lives; a reset, restore or pre-roll meanwhile leaves this
// view as it was (LayoutChanged says so). Every slot reads a defined value.
// Keep it for one drawing pass, not longer (storage waits for it).
class HistoryReader {
 public:
  explicit HistoryReader(const LoudnessMeter& meter);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  int64_t Length10() const { return mLength10; }
  int64_t Length100() const { return mLength100; }
  // Slots outside the lengths read as the history's gap fill.
  float Level(LevelHistory which, int64_t slot) const;
  int32_t Flag(FlagHistory which, int64_t slot) const;
  void CopyLevels(LevelHistory which, int64_t first, int64_t count, float* out) const;
  void CopyFlags(FlagHistory which, int64_t first, int64_t count, int32_t* out) const;
  // Over slots [first, first + count), slots outside the lengths reading as
  // the gap fill: the same as reducing Level()/Flag() slot by slot (the sum
  // up to the rounding of its order). count <= 0 gives 0, the lowest float
  // or the lowest int32 respectively.
  double LevelSum(LevelHistory which, int64_t first, int64_t count) const;
  float LevelMax(LevelHistory which, int64_t first, int64_t count) const;
  int32_t FlagMax(FlagHistory which, int64_t first, int64_t count) const;
  // True when a reset, pre-roll or restore happened since construction: what
  // was read may mix the old and new layouts, so read again.
  bool LayoutChanged() const;
  // A count that moves with every slot write and layout change, taken before
  // anything else: what a reader read is still what the histories hold when
  // a later reader sees the same count.
  uint64_t Changes() const { return mChanges; }
  // A count that moves with every reset, pre-roll and restore only, taken
  // with the count above.
  uint64_t LayoutGeneration() const { return mGeneration; }
  // The 10 ms slot written last (-1: none), and a count that moves whenever
  // the writes jumped: with the same count as at an earlier reading, the
  // slots written since then are the ones after the slot written last then.
  int64_t LastWritten10() const { return mLastWritten10; }
  uint64_t WriteJumps() const { return mWriteJumps; }

 private:
  friend class LoudnessMeter;
  friend class MeasurementSnapshot;
  friend class CaptureChange;
  // The counts, lengths and stores of this moment.
  void TakeViews();
  int64_t LengthOf(LevelHistory which) const;
  int64_t LengthOf(FlagHistory which) const;

  // The store of each history, its shift and its epoch at construction.
  template <class T>
  struct View {
    const HistoryStore<T>* store;
    int64_t shift;
    uint32_t epoch;
  };
  template <class T>
  static View<T> ViewOf(const PagedHistory<T>& history);
  const View<float>& LevelView(LevelHistory which) const;
  const View<FlagByte>& FlagView(FlagHistory which) const;

  const LoudnessMeter& mMeter;
  uint64_t mChanges;
  uint64_t mGeneration;
  int64_t mLastWritten10;
  uint64_t mWriteJumps;
  int64_t mLength10;
  int64_t mLength100;
  View<float> mLevels[6];
  View<FlagByte> mFlags[3];
};

// The measurement of one moment, for writing it out: the results, the
// histories' lengths and the storage that held the histories then, taken
// together in one hand-over, the storage pinned while this lives. The audio
// thread goes on measuring meanwhile; in the time bases that rewrite slots
// it may rewrite some of these, as it would during any copy, but a reset
// leaves them as they were (see the top of this file). [any thread but the
// audio thread] Keep it only while writing (retired storage waits for it).
class MeasurementSnapshot {
 public:
  explicit MeasurementSnapshot(const LoudnessMeter& meter);
  ~MeasurementSnapshot();
  MeasurementSnapshot(const MeasurementSnapshot&) = delete;
  MeasurementSnapshot& operator=(const MeasurementSnapshot&) = delete;

  const MeasurementResults& Results() const { return mResults; }
  int64_t Length10() const { return mReader->Length10(); }
  int64_t Length100() const { return mReader->Length100(); }
  // Read within the lengths above.
  const HistoryReader& Histories() const { return *mReader; }
  // True when a reset, pre-roll or restore happened since the snapshot.
  bool LayoutChanged() const { return mReader->LayoutChanged(); }
  // The short-term energies in the loudness-range set, ascending.
  LargeVector<float> SortedRangeEnergies() const;

 private:
  const LoudnessMeter& mMeter;
  std::optional<HistoryReader> mReader;
  MeasurementResults mResults;
};
