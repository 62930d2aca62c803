#pragma once
// TimeInfo turns the host's transport into the measurement's timeline in one
// of four time bases (Elapsed, Time Code, System Time, Continuous), detects
// jumps and loop wrap-arounds and raises reset requests and pre-roll.
//
// Threads: GetTime and the per-sample advance run on the audio thread; the
// main thread reads the fields for drawing and the parameter reactions and the
// reset button write some of them. Every field another thread touches is an
// atomic (relaxed: each is a value on its own, not part of a larger record).
// Positions are 64-bit sample counts so a measurement may run for days.

#include <atomic>
#include <cstdint>

#include "WDL/IPlug/IPlugStructs.h"

class IPlugBase;

// A 64-bit count written into a 32-bit field.
int32_t SaturatedInt32(int64_t value);

class TimeInfo {
 public:
  using DayClock = int (*)();  // seconds of the local day, 0 to 86399

  explicit TimeInfo(IPlugBase* plug);
  TimeInfo(const TimeInfo&) = delete;
  TimeInfo& operator=(const TimeInfo&) = delete;

  // [audio thread] Once per block, before its samples; nFrames = block size.
  void GetTime(int nFrames);
  // [audio thread, main thread] The transport counts as running when the
  // start pulse is set (which this clears) or the host's transport runs.
  bool TransportCountsAsRunning();
  // [audio thread] After a processed sample: position, host position and
  // maximum position advance by one; jumped, reset request and jump mark clear.
  void AdvanceOneSample() { AdvanceSamples(1); }
  // [audio thread] The same after a run of `samples` processed samples: one
  // atomic add per position, whatever the run's length.
  void AdvanceSamples(int64_t samples);
  // [any thread] The timeline after a measurement reset, by its time base:
  // position 0 in Elapsed, System Time and Continuous; in Time Code the
  // history starts at the block's host position (auto reset) or follows the
  // host's absolute timeline. Nothing changes without a time base.
  void ResetPositionForNewMeasurement();
  // [any thread] The position as above and the time of day at reset := secondsOfDay.
  void StartNewMeasurement(int secondsOfDay);

  static int SecondsOfLocalDay();
  void SetDayClock(DayClock clock) { mDayClock = clock; }  // tests replace the wall clock
  int SecondsOfDayNow() const { return mDayClock(); }

  const ITimeInfo& Transport() const { return mTransport; }  // [audio thread]

  // Fields, with who writes them.
  std::atomic<int64_t> mPosition{0};           // [audio thread; reset from main thread]
  std::atomic<int64_t> mMaximumPosition{0};    // [audio thread; reset from main thread]
  std::atomic<int64_t> mTimelineOrigin{0};     // [audio thread; reset from main thread]
  std::atomic<int64_t> mHostPosition{0};       // [audio thread]
  std::atomic<int64_t> mBlockHostPosition{0};  // [audio thread]
  std::atomic<int64_t> mPreRoll{0};            // [audio thread]
  std::atomic<int64_t> mLoopStart{0};          // [audio thread]
  std::atomic<int64_t> mLoopEnd{0};            // [audio thread]
  std::atomic<bool> mJumped{false};            // [audio thread]
  std::atomic<bool> mLooped{false};            // [audio thread]
  std::atomic<bool> mJumpMark{false};          // [audio thread]
  std::atomic<bool> mRunning{false};           // [audio thread]
  std::atomic<bool> mStartPulse{true};         // [cleared by whoever tests it first]
  std::atomic<bool> mElapsed{false};           // [any thread, under the instance lock]
  std::atomic<bool> mTimeCode{false};
  std::atomic<bool> mSystemTime{false};
  std::atomic<bool> mContinuous{true};
  std::atomic<bool> mAutoReset{true};          // [any thread, under the instance lock]
  std::atomic<bool> mResetRequest{false};      // [audio thread; cleared under the instance lock]
  std::atomic<int> mTimeOfDayAtReset{0};       // [any thread]
  std::atomic<int> mTimeOfDay{0};              // [audio thread]
  std::atomic<int> mElapsedWallTime{0};        // [audio thread]

 private:
  void ApplyElapsed(bool jumpNotLoop, bool justStarted);
  void ApplySystemTime(bool jumpNotLoop, bool justStarted);
  void ApplyTimeCodeAutoReset(bool justStarted);
  void ApplyTimeCodeAbsolute();

  IPlugBase* mPlug;
  DayClock mDayClock = &SecondsOfLocalDay;
  ITimeInfo mTransport;
  int64_t mPreviousPosition = 0;
  int64_t mPreviousHostPosition = 0;
  int mPreviousBlockSize = 0;
  bool mRunningNow = false;
  bool mRunningBefore = false;
  double mPreviousTempo = 0.0;
};
