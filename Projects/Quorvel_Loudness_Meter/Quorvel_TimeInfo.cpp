/*
 * Turns the host's transport into the meter's sample position once per block. GetTime converts the
 * host's quarter-note positions to samples through tempo and sample rate, compares them with the
 * previous block to flag jumps and loop wraps, and hands off to one handler per time mode
 * (elapsed, system time, time code with or without auto-reset). AdvanceSamples then moves the
 * positions on by the block and clears the flags that last one block. Positions, modes and flags
 * are atomics, because resets and mode reads also come from outside the audio call.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "WDL/IPlug/IPlugBase.h"

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
// Host values far outside any real timeline are clamped here, which keeps
// every later sum of positions inside 64 bits.
constexpr double kLargestPosition = 4.0e18;

// NaN gives 0; anything else is clamped to ±4e18 and truncated toward zero, so 1.9 gives 1 and
// -1.9 gives -1.
int64_t TruncateToPosition(double value) {
  if (!(value == value)) return 0;  // NaN
  if (value > kLargestPosition) return static_cast<int64_t>(kLargestPosition);
  if (value < -kLargestPosition) return -static_cast<int64_t>(kLargestPosition);
  return static_cast<int64_t>(value);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Clamps to the int32 range, so 3e9 gives 2147483647.
int32_t SaturatedInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

TimeInfo::TimeInfo(IPlugBase* plug) : mPlug(plug) {}

// Seconds since local midnight, for example 13:05:07 gives 47107.
int TimeInfo::SecondsOfLocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The start pulse is consumed here, so a transport start counts as running on the next call even
// if the transport has already stopped.
bool TimeInfo::TransportCountsAsRunning() {
  const bool pulse = mStartPulse.exchange(false, std::memory_order_relaxed);
  return pulse || mRunning.load(std::memory_order_relaxed);
}

// The three flags are cleared here, so each flag raised in GetTime stays visible until the block
// has been advanced.
void TimeInfo::AdvanceSamples(int64_t samples) {
  // One atomic step each: a reset that writes a position from another thread
  // between a load and a store would otherwise be overwritten and lost.
  mPosition.fetch_add(samples, std::memory_order_relaxed);
  mHostPosition.fetch_add(samples, std::memory_order_relaxed);
  mMaximumPosition.fetch_add(samples, std::memory_order_relaxed);
  mJumped.store(false, std::memory_order_relaxed);
  mResetRequest.store(false, std::memory_order_relaxed);
  mJumpMark.store(false, std::memory_order_relaxed);
}

void TimeInfo::StartNewMeasurement(int secondsOfDay) {
  ResetPositionForNewMeasurement();
  mTimeOfDayAtReset.store(secondsOfDay, std::memory_order_relaxed);
}

// In elapsed, system-time or continuous mode only the position is zeroed. Time-code mode also
// re-anchors the timeline and clears the maximum. With no mode set, nothing changes.
void TimeInfo::ResetPositionForNewMeasurement() {
  constexpr auto relaxed = std::memory_order_relaxed;
  if (mElapsed.load(relaxed) || mSystemTime.load(relaxed) || mContinuous.load(relaxed)) {
    mPosition.store(0, relaxed);
    return;
  }
  if (!mTimeCode.load(relaxed)) return;
  const int64_t blockHostPosition = mBlockHostPosition.load(relaxed);
  if (mAutoReset.load(relaxed)) {
    // The history starts where the host stands now.
    mPosition.store(0, relaxed);
    mTimelineOrigin.store(blockHostPosition, relaxed);
  } else {
    // The history is the host's absolute timeline.
    mPosition.store(blockHostPosition, relaxed);
    mTimelineOrigin.store(0, relaxed);
  }
  mMaximumPosition.store(0, relaxed);
}

// The previous-block fields are read for jump and loop detection and only overwritten at the end,
// so the order of these steps matters.
void TimeInfo::GetTime(int nFrames) {
  const double fs = mPlug->GetSampleRate();
  const int blockSize = nFrames > 0 ? nFrames : 0;
  mPreviousPosition = mPosition.load(std::memory_order_relaxed);
  mPlug->GetTime(&mTransport);
  mRunningNow = mTransport.mTransportIsRunning;

  // On a transport start the position becomes the wall time since the reset. A reset at 86000 s
  // and a start at 100 s give -85900 + 86400 = 500 s, which is 24,000,000 samples at 48 kHz.
  if (mSystemTime.load() && mRunningNow && !mRunningBefore) {
    mTimeOfDay = mDayClock();
    int elapsed = mTimeOfDay.load() - mTimeOfDayAtReset.load();
    if (elapsed < 0) elapsed += kSecondsPerDay;  // the reset was before midnight
    mElapsedWallTime = elapsed;
    mPosition = TruncateToPosition(elapsed * fs);
  }
  mRunning = mRunningNow;

  const double tempo = mTransport.mTempo;
  const bool tempoUsable = std::isfinite(tempo) && tempo > 0.0;
  // At 120 BPM and 48 kHz a quarter is 24000 samples, so a PPQ of 2.5 lands at sample 60000. An
  // unusable tempo puts every position at 0.
  const double samplesPerQuarter = tempoUsable ? 60.0 / tempo * fs : 0.0;
  const int64_t host = TruncateToPosition(mTransport.mPPQPos * samplesPerQuarter);
  mHostPosition = host;
  mBlockHostPosition = host;
  const int64_t loopStart = std::max<int64_t>(0, TruncateToPosition(mTransport.mCycleStart * samplesPerQuarter));
  const int64_t loopEnd = std::max<int64_t>(0, TruncateToPosition(samplesPerQuarter * mTransport.mCycleEnd));
  mLoopStart = loopStart;
  mLoopEnd = loopEnd;

  // The host is expected at the previous position plus the previous block. With 48000 + 512
  // expected and 49100 read, the gap of 588 exceeds 512, so this is a jump. A tempo change
  // rescales every position and so does not count.
  bool jumped = Abs64(mPreviousHostPosition + mPreviousBlockSize - host) > mPreviousBlockSize;
  if (tempo != mPreviousTempo) jumped = false;
  bool looped = false;
  // A wrap is tested only when the host moved, lands within one block of the loop start and a loop
  // is set. It then needs the previous block to have ended within one block of the loop end.
  if (!(host == mPreviousHostPosition || Abs64(host - loopStart) >= blockSize || (loopStart == 0 && loopEnd == 0))) {
    looped = Abs64((loopEnd - mPreviousBlockSize) - mPreviousHostPosition) < mPreviousBlockSize;
  }
  mJumped = jumped;
  mLooped = looped;

  const bool justStarted = mRunningNow && !mRunningBefore;
  const bool jumpNotLoop = jumped && !looped;
  if ((mElapsed.load() || mTimeCode.load()) && jumped) mJumpMark = true;
  if (mElapsed.load()) {
    ApplyElapsed(jumpNotLoop, justStarted);
  } else if (mSystemTime.load()) {
    ApplySystemTime(jumpNotLoop, justStarted);
  } else if (mTimeCode.load()) {
    if (mAutoReset.load()) {
      ApplyTimeCodeAutoReset(justStarted);
    } else {
      ApplyTimeCodeAbsolute();
    }
  }

  mPreviousTempo = tempo;
  mRunningBefore = mRunningNow;
  mPreviousBlockSize = blockSize;
  mPreviousHostPosition = host;
}

void TimeInfo::ApplyElapsed(bool jumpNotLoop, bool justStarted) {
  if (jumpNotLoop) mPosition = 0;
  if (mAutoReset.load() && (jumpNotLoop || justStarted)) mResetRequest = true;
}

void TimeInfo::ApplySystemTime(bool jumpNotLoop, bool justStarted) {
  if (mAutoReset.load() && ((jumpNotLoop && mRunningNow) || justStarted)) {
    mResetRequest = true;
    mPosition = 0;
    mTimeOfDayAtReset = mDayClock();
  }
}

void TimeInfo::ApplyTimeCodeAutoReset(bool justStarted) {
  const bool jumped = mJumped.load();
  const bool looped = mLooped.load();
  // A wrap moves the position back by the loop's length. If that falls before slot 0, the history
  // gains a pre-roll and its origin moves earlier.
  if (jumped && looped) {
    const int64_t p = mPosition.load() - mLoopEnd.load() + mLoopStart.load();
    mPosition = p;
    if (p < 0) {
      // The loop starts before the history's first slot: extend it backwards.
      mPreRoll = -p;
      mMaximumPosition = mMaximumPosition.load() - p;
      mPosition = 0;
      mTimelineOrigin = mTimelineOrigin.load() + p;
    }
  } else {
    mPreRoll = 0;
  }
  const bool relocation = jumped && !looped;
  if (((looped || !jumped) && justStarted) || relocation) {
    mPosition = 0;
    mMaximumPosition = 0;
    mResetRequest = true;
  }
}

void TimeInfo::ApplyTimeCodeAbsolute() {
  if (!mJumped.load()) {
    mPreRoll = 0;
    return;
  }
  // With an origin after 0, the pre-roll and the maximum grow by that origin before the position
  // follows the host.
  const int64_t p = -mTimelineOrigin.load();
  mPosition = p;
  if (p < 0) {
    mPreRoll = -p;
    mMaximumPosition = mMaximumPosition.load() - p;
    mTimelineOrigin = 0;
  }
  const int64_t host = mHostPosition.load();
  mPosition = host;
  if (host > mMaximumPosition.load()) mMaximumPosition = host;
}
