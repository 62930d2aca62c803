// The audio road under a scripted transport: what is measured when, resets
// and jumps, pre-roll, the outputs, and the loudness read through it all.

#include <cmath>
#include <string>

#include "MeterFixture.h"

using namespace qlm;

namespace {

// Zeroes all six channels; the frame is not needed for a constant.
void Silence(Signal& s, long) {
  for (int ch = 0; ch < 6; ++ch) s.Constant(ch, 0.0);
}

// A -10 dBFS sine on the first two channels only, generated from the block's frame offset.
void LoudStereo(Signal& s, long frame) {
  s.Sine(0, -10.0, 1000.0, 48000.0, frame);
  s.Sine(1, -10.0, 1000.0, 48000.0, frame);
}

}  // namespace

TEST_F(MeterTest, FirstBlockRunsEveryReactionOnceEvenWithoutSamples) {
  meter->SetDisplays(&displays);
  Open();
  // Counting from zero after Open isolates Start, which must run all 23 reactions; the block that
  // follows must add none.
  displays.tails = 0;
  Start();
  EXPECT_EQ(displays.tails, 23);
  EXPECT_TRUE(meter->IsStarted());
  Signal in(kBlock);
  // The transport is stopped for this block, yet the displays still receive every sample.
  Block(in, kBlock, 0, false);
  EXPECT_EQ(displays.tails, 23);
  // Every sample reaches the displays, measured or not.
  EXPECT_EQ(displays.historyViewUpdates, kBlock);
  EXPECT_GT(displays.readingsShown, 0);
  EXPECT_EQ(displays.distributionFeeds, displays.readingsShown);
  EXPECT_EQ(displays.distributionSamples, kBlock);
  EXPECT_TRUE(displays.warmingUp);
}

TEST_F(MeterTest, StartPulseMeasuresTheFirstSampleWithTheTransportStopped) {
  Open();
  SetValue(kHistogramMode, kElapsed);
  Signal in(1);
  in.Constant(0, 1.0);
  // A single sample with the transport stopped. Elapsed does not measure while stopped (see
  // StoppedTransportTest), so a reading above -100 here comes from the start pulse.
  Block(in, 1, 0, false);
  EXPECT_GT(meter->GetEngine().Momentary(), -100.0);
}

struct StoppedCase {
  int mode;
  bool measured;
};
void PrintTo(const StoppedCase& c, std::ostream* os) { *os << "time base " << c.mode; }

class StoppedTransportTest : public MeterTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedTransportTest, OnlyContinuousMeasuresAndAdvancesWhileStopped) {
  const StoppedCase& c = GetParam();
  Open();
  SetValue(kHistogramMode, c.mode);
  SetValue(kAutoReset, 0);
  // The short silent play consumes the start pulse, so the loud second that follows is judged by
  // the stopped-transport rule alone. The position is read only after that.
  Play(0.01, 0, false, Silence);  // uses up the start pulse on silence
  const int64_t position = meter->GetTimeline().mPosition.load();

  Play(1.0, 0, false, LoudStereo);

  EXPECT_EQ(meter->GetEngine().Momentary() > -100.0, c.measured);
  // 48000 frames is the one second of LoudStereo at 48 kHz; only Continuous advances the position
  // while stopped.
  EXPECT_EQ(meter->GetTimeline().mPosition.load() - position, c.measured ? 48000 : 0);
  // The audio passes through all the same.
  EXPECT_NE(out.buffers[0][100], 0.0);
}

INSTANTIATE_TEST_SUITE_P(TimeBases, StoppedTransportTest,
                         ::testing::Values(StoppedCase{kElapsed, false}, StoppedCase{kTimeCode, false},
                                           StoppedCase{kSystemTime, false}, StoppedCase{kContinuous, true}));

TEST_F(MeterTest, ResetRequestWaitsForTheTransportAndRunsOnItsFirstSample) {
  Open();
  SetValue(kHistogramMode, kElapsed);
  SetValue(kAutoReset, 0);
  Start();
  // Half a second with the transport running fills the history; pos is where that play left the
  // host position.
  long pos = Play(0.5, 0, true, LoudStereo);
  meter->SetDisplays(&displays);
  // The request is raised while the transport is about to stop. During the stopped half second it
  // must stay pending: no clear, and the history keeps growing past 40 of its 10 ms slots.
  meter->GetTimeline().mResetRequest = true;
  Play(0.5, pos, false, LoudStereo);
  EXPECT_EQ(displays.distributionClears, 0);
  EXPECT_GT(meter->GetEngine().HistoryLength10(), 40);
  EXPECT_TRUE(meter->GetTimeline().mResetRequest.load());

  Signal one(1);
  // The first sample with the transport running honours the request. The history restarts at one
  // slot, each display is reset once, and the flag is lowered.
  Block(one, 1, pos, true);
  EXPECT_EQ(displays.distributionClears, 1);
  EXPECT_EQ(displays.maximaResets, 1);
  EXPECT_EQ(displays.historyViewResets, 1);
  EXPECT_EQ(meter->GetEngine().HistoryLength10(), 1);
  EXPECT_FALSE(meter->GetTimeline().mResetRequest.load());
}

// A relocation (or loop) while playing, then silence: where the filters and
// windows were cleared, momentary loudness is gone at once; elsewhere it
// decays over the 400 ms window. Every jump in Elapsed and Time Code
// restarts the 3.1 s warm-up.
struct JumpCase {
  const char* name;
  int mode;
  bool loop;
  bool cleared;
  bool warmUpRestarted;
};
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

class JumpTest : public MeterTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, JumpWhilePlayingClearsFiltersAndWindows) {
  const JumpCase& c = GetParam();
  Open();
  SetValue(kHistogramMode, c.mode);
  SetValue(kAutoReset, 0);
  // The play starts at 3 s and lasts 4 s, so it ends exactly on the 7 s loop end without wrapping;
  // the ASSERT below checks this.
  const long loopStart = 48000, loopEnd = 7 * 48000;
  if (c.loop) SetLoop(loopStart, loopEnd);
  long pos = Play(4.0, 3 * 48000, true, LoudStereo);
  ASSERT_EQ(pos, loopEnd);
  ASSERT_GT(meter->GetEngine().Momentary(), -20.0);
  meter->SetDisplays(&displays);

  // A loop returns to its 1 s start, while a plain relocation lands far ahead at 20 s.
  const long target = c.loop ? loopStart : 20 * 48000;
  Play(0.05, target, true, Silence);

  // -100 is the reading when no energy is left in the window. Only 50 ms of silence follow the
  // jump, too little for a 400 ms window to drain on its own.
  EXPECT_EQ(meter->GetEngine().Momentary() == -100.0, c.cleared) << meter->GetEngine().Momentary();
  EXPECT_EQ(displays.warmingUp, c.warmUpRestarted);
}

INSTANTIATE_TEST_SUITE_P(
    TimeBases, JumpTest,
    ::testing::Values(JumpCase{"ElapsedRelocation", kElapsed, false, true, true},
                      JumpCase{"ElapsedLoop", kElapsed, true, false, true},
                      JumpCase{"TimeCodeRelocation", kTimeCode, false, true, true},
                      JumpCase{"TimeCodeLoop", kTimeCode, true, true, true},
                      JumpCase{"ContinuousRelocation", kContinuous, false, false, false}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

TEST_F(MeterTest, LoopBeforeTheRecordedStartPrependsPreRollInTimeCode) {
  Open();
  SetValue(kHistogramMode, kTimeCode);  // auto-reset on: the history starts where play starts
  // The loop starts at 2 s, before the 4 s point where play and the history begin, so jumping to
  // it lands ahead of the recorded start.
  const long resetAt = 4 * 48000, loopStart = 2 * 48000, loopEnd = 5 * 48000;
  SetLoop(loopStart, loopEnd);
  Play(1.0, resetAt, true, LoudStereo);
  const int64_t before = meter->GetEngine().HistoryLength10();
  ASSERT_NEAR(static_cast<double>(before), 100.0, 1.0);

  Signal one(1);
  Block(one, 1, loopStart, true);

  // Two seconds before the recorded start: 200 slots of 10 ms in front.
  EXPECT_EQ(meter->GetEngine().HistoryLength10(), before + 200);
  const TimeInfo& t = meter->GetTimeline();
  // After the jump, the timeline origin moves to the loop start and no pre-roll remains pending.
  EXPECT_EQ(t.mTimelineOrigin.load(), loopStart);
  EXPECT_EQ(t.mPreRoll.load(), 0);
  EXPECT_EQ(t.mPosition.load(), 1);  // restarted at 0, then advanced by the sample
}

// ---- Channels and outputs ----------------------------------------------------------

struct ChannelCase {
  int configuration;
  int configured;
  bool secondChannelMeasured;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << "configuration " << c.configuration << " of " << c.configured << " channels"; }

class ChannelTest : public MeterTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelTest, ConfiguredChannelsPassAndTheRestAreSilent) {
  const ChannelCase& c = GetParam();
  Open();
  SetValue(kChannelConfiguration, c.configuration);
  EXPECT_EQ(meter->GetConfiguredChannels(), c.configured);

  Signal in(kBlock);
  // Each channel carries its own constant, so a routing mix-up would show as a wrong value. The
  // outputs are prefilled with 9.0, so an output left unwritten shows 9.0.
  for (int ch = 0; ch < 6; ++ch) in.Constant(ch, 0.1 * (ch + 1));
  for (auto& b : out.buffers) std::fill(b.begin(), b.end(), 9.0);
  Block(in, kBlock, 0, false);
  for (int ch = 0; ch < 6; ++ch) {
    SCOPED_TRACE(ch);
    // Both the first and the last frame are checked. Configured channels pass their input
    // unchanged, and every other output is written as 0.0.
    EXPECT_EQ(out.buffers[ch][0], ch < c.configured ? 0.1 * (ch + 1) : 0.0);
    EXPECT_EQ(out.buffers[ch][kBlock - 1], ch < c.configured ? 0.1 * (ch + 1) : 0.0);
  }

  // A signal on the second channel alone is measured only when it is.
  Play(0.5, 0, false, [](Signal& s, long f) {
    Silence(s, f);
    s.Sine(1, -10.0, 1000.0, 48000.0, f);
  });
  // Mono measures only channel 0, so a sine on channel 1 alone leaves the reading at -100.
  EXPECT_EQ(meter->GetEngine().Momentary() > -100.0, c.secondChannelMeasured);
}

INSTANTIATE_TEST_SUITE_P(Configurations, ChannelTest,
                         ::testing::Values(ChannelCase{kConfigurationMono, 1, false},
                                           ChannelCase{kConfigurationStereo, 2, true},
                                           ChannelCase{kConfiguration51DTS, 6, true},
                                           ChannelCase{kConfiguration51ITU, 6, true},
                                           ChannelCase{kConfiguration51Film, 6, true}));

TEST_F(MeterTest, StandaloneLeavesTheOutputsAlone) {
  Open();
  // The outputs keep their prefilled 9.0, so the block does not write them at all.
  meter->api = kAPISA;
  Signal in(kBlock);
  in.Constant(0, 0.5);
  for (auto& b : out.buffers) std::fill(b.begin(), b.end(), 9.0);
  Block(in, kBlock, 0, false);
  EXPECT_EQ(out.buffers[0][0], 9.0);
  EXPECT_EQ(out.buffers[5][0], 9.0);
}

TEST_F(MeterTest, MissingBuffersMeasureNothingAndNeverCrash) {
  Open();
  Start();
  Signal in(kBlock);
  in.Constant(0, 0.5);
  in.Constant(1, 0.5);
  // Only channel 1's input pointer is null; the other five remain valid.
  double* oneMissing[6] = {in.pointers[0], nullptr, in.pointers[2], in.pointers[3], in.pointers[4], in.pointers[5]};
  for (auto& b : out.buffers) std::fill(b.begin(), b.end(), 9.0);

  meter->ProcessDoubleReplacing(oneMissing, out.Channels(), kBlock);
  // With one input missing, nothing is measured. Channel 0 still passes through, and the missing
  // channel's output is zeroed.
  EXPECT_EQ(meter->GetEngine().Momentary(), -100.0);
  EXPECT_EQ(out.buffers[0][0], 0.5);
  EXPECT_EQ(out.buffers[1][0], 0.0);

  // With no input array at all, every output is zeroed.
  meter->ProcessDoubleReplacing(nullptr, out.Channels(), kBlock);
  EXPECT_EQ(out.buffers[0][0], 0.0);
  // Without outputs the inputs are still measured.
  meter->ProcessDoubleReplacing(in.Channels(), nullptr, kBlock);
  EXPECT_GT(meter->GetEngine().Momentary(), -100.0);
}

// ---- The stream rate ----------------------------------------------------------------

TEST_F(MeterTest, RateSetOnlyThroughTheStreamFormatIsAdaptedBeforeMeasuring) {
  // Opened at 44.1 kHz. The rate then changes with no Reset, so the engine must notice the change
  // itself before it measures.
  Open(44100.0);
  Start();
  meter->SetDisplays(&displays);
  meter->SetSampleRate(48000.0);  // no Reset follows, as with a stream format
  Play(1.0, 0, false, LoudStereo);
  EXPECT_EQ(meter->GetEngine().SampleRate(), 48000.0);
  EXPECT_EQ(meter->GetSampleRateAtReset(), 48000.0);
  // One second in 10 ms slots of 480 samples, not of 441.
  EXPECT_NEAR(static_cast<double>(meter->GetEngine().HistoryLength10()), 100.0, 1.0);
  // A single reset of the maxima is expected, caused by the rate change.
  EXPECT_EQ(displays.maximaResets, 1);  // the slots of the old rate were emptied
}

// Neither Open nor Start is called. The first block must still size the engine for all six
// declared channels and pass the input through.
TEST_F(MeterTest, NoResetFromTheHostStillSizesTheEngineBeforeTheFirstSample) {
  Signal in(kBlock);
  in.Constant(0, 0.25);
  Block(in, kBlock, 0, false);
  EXPECT_EQ(meter->GetDeclaredChannels(), 6);
  EXPECT_EQ(meter->GetEngine().Channels(), 6);
  EXPECT_EQ(out.buffers[0][0], 0.25);
}

// ---- Loudness through the whole road --------------------------------------------------

struct LoudnessCase {
  const char* name;
  int configuration;
  double levels[6];  // sine peak level per channel, dBFS; below -200 means silent
};
void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.name; }

class IntegratedLoudnessTest : public MeterTest, public ::testing::WithParamInterface<LoudnessCase> {};

TEST_P(IntegratedLoudnessTest, SineReadsItsLoudness) {
  const LoudnessCase& c = GetParam();
  Open();
  SetValue(kChannelConfiguration, c.configuration);
  Start();
  Play(20.0, 0, false, [&c](Signal& s, long f) {
    for (int ch = 0; ch < 6; ++ch) {
      if (c.levels[ch] < -200.0)
        s.Constant(ch, 0.0);
      else
        s.Sine(ch, c.levels[ch], 1000.0, 48000.0, f);
    }
  });
  // For the 5.1 ITU case below: 10 log10(3 + 2 × 1.4125) = 7.65, and -27.643 - 3.01 + 7.65 ≈
  // -23.0. The LFE's 0 dBFS sine adds nothing to that sum.
  EXPECT_NEAR(meter->GetEngine().Integrated(), -23.0, 0.1);
}

// In 5.1 ITU the surrounds (4, 5) weigh +1.5 dB and the LFE (3) nothing:
// five channels at L dBFS read L - 3.01 + 10 log10(3 + 2 * 10^0.15).
INSTANTIATE_TEST_SUITE_P(
    Configurations, IntegratedLoudnessTest,
    ::testing::Values(LoudnessCase{"Stereo", kConfigurationStereo, {-23.0, -23.0, -300, -300, -300, -300}},
                      LoudnessCase{"FiveOneITU",
                                   kConfiguration51ITU,
                                   {-27.643, -27.643, -27.643, 0.0, -27.643, -27.643}}),
    [](const ::testing::TestParamInfo<LoudnessCase>& info) { return std::string(info.param.name); });

// ---- Block size ------------------------------------------------------------------------

// The per-sample rules and the engine's block path meet at block boundaries:
// one-sample blocks and long blocks must give the same measurement.
struct BlockSizeCase {
  const char* name;
  int mode;
  bool running;
  bool withDisplays;
};
void PrintTo(const BlockSizeCase& c, std::ostream* os) { *os << c.name; }

class BlockSizeTest : public MeterTest, public ::testing::WithParamInterface<BlockSizeCase> {
protected:
  MeasurementState Measure(int blockFrames) {
    const BlockSizeCase& c = GetParam();
    // Each run builds a fresh meter, so the two block sizes start from identical state.
    meter = std::make_unique<ScriptedMeter>();
    meter->transport.mTempo = kExactTempo;
    RecordingDisplays local;
    if (c.withDisplays) meter->SetDisplays(&local);
    Open();
    SetValue(kHistogramMode, c.mode);
    SetValue(kAutoReset, 0);
    Start();
    Signal block(blockFrames);
    long host = 0;
    const long total = 8 * 48000;
    for (long done = 0; done < total; done += blockFrames) {
      // The level drops from -18 to -30 dBFS at 4 s, giving the loudness range and the gating
      // something to tell apart.
      for (int ch = 0; ch < 2; ++ch) block.Sine(ch, done < 4 * 48000 ? -18.0 : -30.0, 997.0, kRate, done);
      // 4 × 48000 = 192000 is a multiple of both 1 and 4800, so this branch runs at the same frame
      // for both block sizes.
      if (done == 4 * 48000) host = 20 * 48000;  // a relocation at a boundary both block sizes share
      // 32768 is a power of two, so the division is exact in a double, and both runs hand the
      // transport identical positions.
      meter->transport.mPPQPos = static_cast<double>(host) / 32768.0;
      meter->transport.mTransportIsRunning = c.running;
      meter->ProcessDoubleReplacing(block.Channels(), block.Channels(), blockFrames);
      // While stopped, the host position stays put; only the relocation above changes it.
      if (c.running) host += blockFrames;
    }
    readings = {meter->GetEngine().Momentary(), meter->GetEngine().ShortTerm(), meter->GetEngine().Integrated(),
                meter->GetEngine().LoudnessRange(), meter->GetEngine().TruePeak()};
    // The local displays object dies when Measure returns, so the meter must stop pointing at it
    // first.
    meter->SetDisplays(nullptr);
    return meter->GetEngine().CaptureState();
  }
  MeterReadings readings;
};

TEST_P(BlockSizeTest, OneSampleBlocksAndLongBlocksMeasureAlike) {
  // Measure overwrites readings, so the one-sample readings are copied before the second run.
  const MeasurementState bySample = Measure(1);
  const MeterReadings sampleReadings = readings;
  const MeasurementState byBlock = Measure(4800);
  EXPECT_EQ(readings.momentary, sampleReadings.momentary);
  EXPECT_EQ(readings.shortTerm, sampleReadings.shortTerm);
  EXPECT_EQ(readings.integrated, sampleReadings.integrated);
  EXPECT_EQ(readings.loudnessRange, sampleReadings.loudnessRange);
  EXPECT_EQ(readings.truePeak, sampleReadings.truePeak);
  // Requiring more than 100 short-term values keeps the comparisons below from passing on two
  // empty histories.
  EXPECT_GT(bySample.shortTerm.size(), 100u);
  EXPECT_EQ(byBlock.shortTerm, bySample.shortTerm);
  EXPECT_EQ(byBlock.momentary, bySample.momentary);
  EXPECT_EQ(byBlock.truePeak, bySample.truePeak);
  EXPECT_EQ(byBlock.writtenFlags, bySample.writtenFlags);
  EXPECT_EQ(byBlock.momentaryEnergy, bySample.momentaryEnergy);
  EXPECT_EQ(byBlock.blockFlags, bySample.blockFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, BlockSizeTest,
    ::testing::Values(BlockSizeCase{"ContinuousStopped", kContinuous, false, false},
                      BlockSizeCase{"ContinuousStoppedWithDisplays", kContinuous, false, true},
                      BlockSizeCase{"TimeCodePlayingWithJump", kTimeCode, true, false},
                      BlockSizeCase{"ElapsedPlayingWithJumpAndDisplays", kElapsed, true, true}),
    [](const ::testing::TestParamInfo<BlockSizeCase>& info) { return std::string(info.param.name); });
