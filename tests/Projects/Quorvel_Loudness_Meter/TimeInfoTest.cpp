// The four time bases against a scripted host transport.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Scripted seconds-of-day clock. The constructor hands ScriptedClock to the TimeInfo and zeroes
// it, and each SystemTime case sets it before the transport starts.
int gClockSeconds = 0;
int ScriptedClock() { return gClockSeconds; }

enum class Base { kElapsed, kTimeCode, kSystemTime, kContinuous };

// A transport at 48 kHz and 120 bpm: one quarter note is 24000 samples.
class Transport : public ::testing::Test {
 protected:
  // 750 samples is 750/24000 = 0.03125 of a quarter, a power of two. Block positions in quarters
  // are therefore exact doubles, and consecutive blocks line up with no rounding.
  static constexpr int kBlock = 750;  // 1/32 of a quarter: exact in beats
  static constexpr double kSamplesPerQuarter = 24000.0;

  Transport() {
    plug.SetSampleRate(48000.0);
    time.SetDayClock(&ScriptedClock);
    gClockSeconds = 0;
  }

  // Exactly one of the four base flags ends up set, so a loop over bases never leaves a flag from
  // the previous case on.
  void Use(Base base, bool autoReset) {
    time.mElapsed = base == Base::kElapsed;
    time.mTimeCode = base == Base::kTimeCode;
    time.mSystemTime = base == Base::kSystemTime;
    time.mContinuous = base == Base::kContinuous;
    time.mAutoReset = autoReset;
  }

  // One block as the audio road runs it: the transport query, then the
  // per-sample advance while running (or always in Continuous).
  void Block(double ppq, bool running, int frames = kBlock) {
    plug.transport.mPPQPos = ppq;
    plug.transport.mTransportIsRunning = running;
    // seen is captured right after GetTime and before the advance loop, which is where the
    // per-block flags are read back in the tests.
    time.GetTime(frames);
    seen = {time.mJumped, time.mLooped, time.mJumpMark, time.mResetRequest, time.mPreRoll, time.mPosition};
    // Queried once per block, not per sample. TransportCountsAsRunning consumes the start pulse on
    // its first call, so a per-sample call would count only the first sample.
    const bool counts = time.TransportCountsAsRunning();
    for (int i = 0; i < frames; ++i)
      if (counts || time.mContinuous) time.AdvanceOneSample();
  }
  // Plays on from host sample `start` for `blocks` blocks.
  void Play(int64_t start, int blocks) {
    // Block b sits at (start + 750 b) / 24000 quarters; for example, start 96000 and b 1 give
    // 4.03125.
    for (int b = 0; b < blocks; ++b) Block(static_cast<double>(start + b * kBlock) / kSamplesPerQuarter, true);
  }
  static double Quarter(int64_t samples) { return static_cast<double>(samples) / kSamplesPerQuarter; }

  // What GetTime decided for the last block, before the sample advance cleared it.
  struct Seen {
    bool jumped, looped, jumpMark, resetRequest;
    int64_t preRoll, position;
  } seen{};
  TransportPlug plug;
  TimeInfo time{&plug};
};

// The start pulse is cleared so the stopped transport is not counted as running once. Four stopped
// blocks then move only Continuous, by 4 * 750 = 3000 samples.
TEST_F(Transport, StoppedTransportStandsStillExceptInContinuous) {
  for (Base base : {Base::kElapsed, Base::kTimeCode, Base::kSystemTime, Base::kContinuous}) {
    Use(base, false);
    time.mStartPulse = false;
    Block(Quarter(48000), false);
    const int64_t before = time.mPosition;
    for (int i = 0; i < 4; ++i) {
      Block(Quarter(48000), false);
      EXPECT_FALSE(seen.jumped);
      EXPECT_FALSE(seen.looped);
    }
    EXPECT_EQ(time.mPosition - before, base == Base::kContinuous ? 4 * kBlock : 0) << static_cast<int>(base);
  }
}

// After four blocks the host is expected at sample 3000, so 480000 is a relocation. The later leap
// to 960000 comes with a tempo change and must not count as one.
TEST_F(Transport, RelocationIsAJumpUnlessTheTempoChanges) {
  Use(Base::kElapsed, false);
  Play(0, 4);
  Block(Quarter(480000), true);
  EXPECT_TRUE(seen.jumped);
  EXPECT_TRUE(seen.jumpMark);
  EXPECT_EQ(seen.position, 0);  // Elapsed restarts on a relocation
  Play(480000 + kBlock, 2);
  plug.transport.mTempo = 90.0;
  Block(Quarter(960000), true);
  EXPECT_FALSE(seen.jumped);
}

// The cycle spans 96000 to 103500, ten blocks. Returning to its start, Elapsed keeps counting
// (+750), while TimeCode goes back nine blocks (750 - 7500 = -6750).
TEST_F(Transport, LoopWrapIsAJumpAndALoop) {
  plug.transport.mCycleStart = Quarter(96000);
  plug.transport.mCycleEnd = Quarter(96000 + 10 * kBlock);
  struct Case { Base base; int64_t expectedMove; };
  for (Case c : {Case{Base::kElapsed, kBlock}, Case{Base::kTimeCode, kBlock - 10 * kBlock}}) {
    Use(c.base, true);
    Play(96000, 10);
    // Clears the start's auto-reset request so seen.resetRequest reflects only the loop block.
    time.mResetRequest = false;
    const int64_t before = time.mPosition;
    Block(Quarter(96000), true);  // back at the loop start
    EXPECT_TRUE(seen.jumped);
    EXPECT_TRUE(seen.looped);
    EXPECT_FALSE(seen.resetRequest) << "a loop is not a relocation";
    EXPECT_EQ(time.mPosition - before, c.expectedMove) << static_cast<int>(c.base);
  }
}

// The cycle starts at 120000 but the transport starts at H = 240000. After 20 blocks the loop
// lands 120000 samples before the origin, so that span is pre-roll, position restarts at 0, and
// the origin moves to the loop start.
TEST_F(Transport, TimeCodeLoopBeforeTheOriginPrerolls) {
  Use(Base::kTimeCode, true);
  const int64_t h = 240000;
  plug.transport.mCycleStart = Quarter(120000);
  plug.transport.mCycleEnd = Quarter(h + 20 * kBlock);
  Block(Quarter(h), false);
  Block(Quarter(h), true);  // transport starts at H: reset request
  EXPECT_TRUE(seen.resetRequest);
  // What the plug-in's reset does in Time Code with auto-reset, at the block's
  // first sample; the block then advanced.
  time.mPosition = kBlock;
  time.mMaximumPosition = 0;
  time.mTimelineOrigin = time.mBlockHostPosition.load();
  for (int b = 0; b < 19; ++b) Play(h + kBlock * (b + 1), 1);
  Block(Quarter(120000), true);
  EXPECT_TRUE(seen.looped);
  EXPECT_EQ(seen.preRoll, h - 120000);
  EXPECT_EQ(seen.position, 0);
  EXPECT_EQ(time.mTimelineOrigin, 120000);
}

TEST_F(Transport, TimeCodeWithoutAutoResetFollowsTheHost) {
  Use(Base::kTimeCode, false);
  Play(0, 3);
  Block(Quarter(1000500), true);
  EXPECT_EQ(seen.position, 1000500);
  EXPECT_FALSE(seen.resetRequest);
}

TEST_F(Transport, SystemTimeStartsFromTheClock) {
  struct Case { bool autoReset; int resetAt; int startAt; int64_t expectedStart; bool request; };
  const Case cases[] = {
      {false, 1000, 1090, 90LL * 48000, false},
      {true, 1000, 1090, 0, true},
      {false, 86390, 10, 20LL * 48000, false},  // the reset was before midnight
  };
  for (const Case& c : cases) {
    Use(Base::kSystemTime, c.autoReset);
    time.mTimeOfDayAtReset = c.resetAt;
    time.mStartPulse = false;
    // A stopped block first, so the GetTime below sees the transport start.
    Block(0, false);
    gClockSeconds = c.startAt;
    time.mResetRequest = false;
    plug.transport.mPPQPos = 1.0;
    plug.transport.mTransportIsRunning = true;
    // GetTime is called without the advance, so mPosition is the start value. For example, reset
    // at 1000 s and start at 1090 s gives 90 * 48000 = 4320000.
    time.GetTime(kBlock);
    EXPECT_EQ(time.mPosition, c.expectedStart) << c.startAt;
    EXPECT_EQ(time.mResetRequest, c.request);
    // Stops the transport so the next case starts from a stopped state.
    Block(2.0, false);
  }
}

TEST_F(Transport, ElapsedAutoResetOnStart) {
  for (bool autoReset : {true, false}) {
    Use(Base::kElapsed, autoReset);
    Block(0, false);
    time.mResetRequest = false;
    Block(Quarter(kBlock), false);
    Block(Quarter(kBlock), true);  // the transport starts
    EXPECT_EQ(seen.resetRequest, autoReset);
    Block(Quarter(2 * kBlock), true);
    EXPECT_FALSE(seen.resetRequest);
    // Stopping here lets the next iteration meet a fresh start.
    Block(Quarter(3 * kBlock), false);
  }
}

TEST_F(Transport, StartPulseCountsOnceAsRunning) {
  EXPECT_TRUE(time.TransportCountsAsRunning());
  EXPECT_FALSE(time.TransportCountsAsRunning());
}

TEST_F(Transport, HostPositionsPastThirtyTwoBits) {
  Use(Base::kTimeCode, false);
  // 20 h at 48 kHz is 3456000000 samples, beyond the signed 32-bit range. After the block's
  // 750-sample advance the host position reads far + 750.
  const int64_t far = 20LL * 3600 * 48000;
  Block(0, true);
  Block(Quarter(far), true);
  EXPECT_EQ(time.mHostPosition, far + kBlock);
  EXPECT_EQ(seen.position, far);
}

// Negative tempo, huge and NaN positions must leave the position below 5e18, well inside int64.
TEST_F(Transport, NonsenseHostValuesStayBounded) {
  Use(Base::kTimeCode, false);
  plug.transport.mTempo = -5.0;
  Block(1e300, true);
  plug.transport.mTempo = 120.0;
  Block(std::numeric_limits<double>::quiet_NaN(), true);
  Block(1e300, true);
  EXPECT_LE(time.mPosition, 5000000000000000000LL);
}

}  // namespace
