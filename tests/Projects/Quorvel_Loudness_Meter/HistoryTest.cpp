// Histories: initial contents, growth, reset, pre-roll, long timelines,
// saved state, and readings that do not depend on how the audio is cut.

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "EngineTestSupport.h"
#include "PageFaultSupport.h"

namespace {

// Loud and quiet halves alternate every 48000 samples of a 96000-sample cycle. For example, n =
// 50000 gives 50000 % 96000 = 50000 ≥ 48000, so the amplitude is 0.05. The seed shifts the whole
// noise sequence.
Signal Noise(unsigned seed) {
  return [seed](int ch, int64_t n) {
    std::minstd_rand random(static_cast<unsigned>(n * 7 + ch * 1000003 + seed));
    return (static_cast<double>(random()) / random.max() - 0.5) * (n % 96000 < 48000 ? 0.8 : 0.05);
  };
}

TEST(Histories, FreshEngineHoldsOneInitialSlotEverywhere) {
  TransportPlug plug;
  LoudnessMeter meter(&plug);
  const MeasurementState s = meter.CaptureState();
  // Unlike after a reset (see the pause flags below), the single initial slot of a fresh engine
  // has pause flag 0.
  EXPECT_EQ(s.pauseFlags, std::vector<int32_t>{0});
  EXPECT_EQ(s.writtenFlags, std::vector<int32_t>{kSlotNeverWritten});
  EXPECT_EQ(s.blockFlags, std::vector<int32_t>{kSlotNeverWritten});
  EXPECT_EQ(s.momentary, std::vector<float>{-100.0f});
  EXPECT_EQ(s.momentaryEnergy, std::vector<float>{0.0f});
  EXPECT_EQ(s.sortedShortTermEnergies, std::vector<float>{0.0f});
}

TEST(Histories, SlotsWrittenPastTheEndAreGapFilled) {
  MeterRig rig(48000, 2, 1, 2);
  rig.meter.SetTimeBase(true, false, false);
  rig.meter.SetPosition(5 * 480);  // 10 ms slot 5
  // One frame at sample 2400 writes 10 ms slot 5, so that history grows to 6 slots. The 100 ms
  // history stays at 1 slot, because 2400 / 4800 = 0.
  rig.Feed(SineSegments({Stereo(-20, 1)}, 48000), 0, 1, 0);
  const MeasurementState s = rig.meter.CaptureState();
  ASSERT_EQ(s.momentary.size(), 6u);
  // Slot 3 is one of the skipped slots 0 to 4: it holds the -100 gap level, pause flag 1 and
  // never-written.
  EXPECT_EQ(s.momentary[3], -100.0f);
  EXPECT_EQ(s.pauseFlags[3], 1);
  EXPECT_EQ(s.writtenFlags[3], kSlotNeverWritten);
  EXPECT_EQ(s.writtenFlags[5], kSlotWrittenInWarmUp);
  EXPECT_EQ(s.momentaryEnergy.size(), 1u);
}

TEST(Histories, ResetCutsEverythingBackToOneSlot) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed(SineSegments({Stereo(-20, 6)}, 48000), 0, 6 * 48000, 4096);
  ASSERT_GT(rig.meter.HistoryLength10(), 500);
  {
    WDL_MutexLock alreadyHeld(&rig.plug.GetMutex());  // the caller may hold the instance lock
    rig.meter.ResetAllBuffers();
  }
  const MeasurementState s = rig.meter.CaptureState();
  EXPECT_EQ(s.pauseFlags, std::vector<int32_t>{1});
  EXPECT_EQ(s.writtenFlags, std::vector<int32_t>{kSlotNeverWritten});
  EXPECT_EQ(s.shortTerm, std::vector<float>{-100.0f});
  EXPECT_EQ(s.shortTermEnergy, std::vector<float>{0.0f});
  EXPECT_EQ(rig.meter.HistoryLength10(), 1);
  EXPECT_EQ(rig.meter.HistoryLength100(), 1);
  EXPECT_EQ(rig.meter.LoudnessRange(), 0.0);
  EXPECT_EQ(rig.meter.Integrated(), -100.0);
  EXPECT_EQ(rig.meter.TruePeakMax(), -100.0);
  EXPECT_EQ(rig.meter.IntegratedCount(), 0.0);
  // The oversampler forgot the tone: silence right after reads as silence.
  rig.Feed([](int, int64_t) { return 0.0; }, 0, 1, 0);
  EXPECT_EQ(rig.meter.TruePeak(), -100.0);
  // Measuring again after the reset starts a new, consistent set.
  rig.Feed(SineSegments({Stereo(-30, 5)}, 48000), 0, 5 * 48000, 4096);
  EXPECT_NEAR(rig.meter.Integrated(), -30.0, 0.05);
}

TEST(Histories, PreRollPrependsWholeSlots) {
  struct Case { double fs; int64_t samples; int64_t slots10; int64_t slots100; };
  // At 48 kHz, 720 samples are 1.5 slots of 480, so one whole 10 ms slot is prepended and no 100
  // ms slot (720 < 4800). At 44.1 kHz, 44100 samples are 100 slots of 441 and 10 of 4410. Zero
  // samples add nothing.
  const Case cases[] = {{48000, 720, 1, 0}, {44100, 44100, 100, 10}, {48000, 0, 0, 0}};
  for (const Case& c : cases) {
    MeterRig rig(c.fs, 2, 1, 2);
    rig.meter.SetTimeBase(false, true, false);
    rig.Feed(SineSegments({Stereo(-20, 1)}, c.fs), 0, static_cast<int64_t>(c.fs), 4096);
    const MeasurementState before = rig.meter.CaptureState();
    const double integratedBefore = rig.meter.Integrated();
    rig.meter.InsertAtBeginningAfterLoopingToStart(c.samples);
    const MeasurementState after = rig.meter.CaptureState();
    ASSERT_EQ(after.momentary.size(), before.momentary.size() + c.slots10) << c.samples;
    ASSERT_EQ(after.momentaryEnergy.size(), before.momentaryEnergy.size() + c.slots100);
    if (c.slots10 > 0) {
      EXPECT_EQ(after.pauseFlags[0], 1);
      EXPECT_EQ(after.writtenFlags[0], kSlotNeverWritten);
      // The old contents move up by the prepended count, so the old slot 0 is now found at index
      // slots10, and the last slot is unchanged.
      EXPECT_EQ(after.shortTerm[static_cast<size_t>(c.slots10)], before.shortTerm[0]);
      EXPECT_EQ(after.shortTerm.back(), before.shortTerm.back());
    }
    EXPECT_EQ(after.sortedShortTermEnergies, before.sortedShortTermEnergies);
    // The prepended slots are empty: the measured blocks and their result stay.
    EXPECT_EQ(after.momentaryEnergy.back(), before.momentaryEnergy.back());
    EXPECT_EQ(rig.meter.Integrated(), integratedBefore);
  }
}

TEST(Histories, PositionsPastThirtyTwoBitsLandInTheRightSlot) {
  MeterRig rig(48000, 1, 0, 1);
  // 13 × 3600 × 48000 = 2,246,400,000 samples, above the int32 maximum of 2,147,483,647. The
  // expected 10 ms slot is 4,680,000 and the expected 100 ms slot is 468,000.
  const int64_t position = 13LL * 3600 * 48000;  // beyond 2^31 samples
  rig.meter.SetPosition(position);
  rig.Feed(SineSegments({{{-20}, 1}}, 48000), 0, 1, 0);
  EXPECT_EQ(rig.meter.Slot10(), position / 480);
  EXPECT_EQ(rig.meter.HistoryLength10(), position / 480 + 1);
  EXPECT_EQ(rig.meter.Slot100(), position / 4800);
  EXPECT_EQ(SaturatedInt32(position), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatedInt32(-position), std::numeric_limits<int32_t>::min());
  // Past the longest history the step measures but stores nothing.
  rig.meter.SetPosition(LoudnessMeter::kMaxSlots10 * 480 + 10);
  rig.Feed(SineSegments({{{-20}, 1}}, 48000), 0, 4800, 0);
  EXPECT_EQ(rig.meter.HistoryLength10(), position / 480 + 1);
}

TEST(Histories, SavedStateRestoresAndDamagedValuesAreCleaned) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed(Noise(1), 0, 20 * 48000, 4096);
  const MeasurementState saved = rig.meter.CaptureState();
  EXPECT_TRUE(std::is_sorted(saved.sortedShortTermEnergies.begin(), saved.sortedShortTermEnergies.end()));

  MeterRig other(48000, 2, 1, 2);
  other.meter.RestoreState(saved);
  const MeasurementState restored = other.meter.CaptureState();
  EXPECT_EQ(restored.momentary, saved.momentary);
  EXPECT_EQ(restored.writtenFlags, saved.writtenFlags);
  EXPECT_EQ(restored.shortTermEnergy, saved.shortTermEnergy);
  EXPECT_EQ(restored.blockFlags, saved.blockFlags);
  EXPECT_EQ(restored.integrated, saved.integrated);
  EXPECT_EQ(restored.integratedCount, saved.integratedCount);
  EXPECT_DOUBLE_EQ(restored.rangeSum, saved.rangeSum);

  MeasurementState damaged = saved;
  // Each damaged field tests one kind of cleaning: a NaN level and an infinite energy, a negative
  // energy, out-of-range flags, a true-peak history shorter than its group, a missing block-flag
  // history and a NaN integrated value.
  damaged.momentary[3] = std::numeric_limits<float>::quiet_NaN();
  damaged.momentaryEnergy[7] = -1.0f;
  damaged.shortTermEnergy[8] = std::numeric_limits<float>::infinity();
  damaged.writtenFlags[2] = 77;
  damaged.pauseFlags[2] = -5;
  damaged.truePeak.resize(3);   // shorter than its group
  damaged.blockFlags.clear();   // an older save without block flags
  damaged.integrated = std::numeric_limits<double>::quiet_NaN();
  other.meter.RestoreState(damaged);
  const MeasurementState cleaned = other.meter.CaptureState();
  EXPECT_EQ(cleaned.momentary[3], -100.0f);
  EXPECT_EQ(cleaned.momentaryEnergy[7], 0.0f);
  EXPECT_EQ(cleaned.shortTermEnergy[8], 0.0f);
  EXPECT_EQ(cleaned.writtenFlags[2], kSlotNeverWritten);
  EXPECT_EQ(cleaned.pauseFlags[2], 1);
  EXPECT_EQ(cleaned.truePeak.size(), saved.truePeak.size());
  EXPECT_EQ(cleaned.truePeak.back(), -100.0f);
  EXPECT_EQ(cleaned.blockFlags.size(), saved.momentaryEnergy.size());
  EXPECT_EQ(cleaned.integrated, -100.0);
  // The gated sets were rebuilt from what is held now.
  EXPECT_NEAR(cleaned.integratedCount, saved.integratedCount - 1, 0.0);
}

// A copy of slots outside the history reads the gap fill, also when the
// range lies wholly before its start or past its end, and writes nothing
// past the caller's buffer.
// A save copies hours of history into fresh memory; in 4 KB pages that is
// thousands of faults, which slow every other thread of the process (the
// audio thread too) while the copy runs.
TEST(Histories, ACaptureOfHoursWritesItsCopiesInLargePages) {
  // The test is skipped rather than failed where large pages on advice are not available.
  if (!AdvisedLargePagesAvailable()) GTEST_SKIP() << "no large pages on advice here";
  MeterRig rig(48000, 1, 0, 1);
  // Six hours at 48 kHz are 1,036,800,000 samples, which is 2,160,000 slots of 10 ms, plus the
  // slot written here.
  const int64_t sixHours = 6LL * 3600 * 48000;
  rig.meter.SetPosition(sixHours);
  rig.Feed(SineSegments({{{-20}, 1}}, 48000), 0, 1, 0);
  // Only faults of this thread, taken during the capture call alone, are counted.
  const long before = MinorFaultsOfThisThread();
  const MeasurementState s = rig.meter.CaptureState();
  const long faults = MinorFaultsOfThisThread() - before;
  ASSERT_EQ(static_cast<int64_t>(s.momentary.size()), sixHours / 480 + 1);
  // Five histories have a slot per 10 ms.
  const long smallPagesOf10ms = static_cast<long>(5 * s.momentary.size() * 4 / 4096);
  EXPECT_LT(faults, smallPagesOf10ms / 4) << "of " << smallPagesOf10ms << " small pages in the 10 ms histories";
}

TEST(Histories, CopiesOfRangesOutsideTheHistoryAreGapFilled) {
  MeterRig rig(48000, 2, 1, 2);
  rig.meter.SetTimeBase(true, false, false);
  rig.Feed(SineSegments({Stereo(-20, 1)}, 48000), 0, 48000, 4096);
  HistoryReader reader(rig.meter);
  const int64_t length = reader.Length10();
  struct Range {
    int64_t first, count;
  };
  // The ranges cover, in order: wholly before slot 0, ending exactly at slot 0, starting at the
  // end, far past the end, overhanging both ends, and straddling the end.
  for (const Range r : {Range{-50, 10}, Range{-10, 10}, Range{length, 7}, Range{length + 1000, 3},
                        Range{-5, length + 10}, Range{length - 2, 5}}) {
    SCOPED_TRACE(::testing::Message() << "slots " << r.first << " + " << r.count);
    std::vector<float> levels(static_cast<size_t>(r.count));
    std::vector<int32_t> flags(static_cast<size_t>(r.count));
    reader.CopyLevels(LevelHistory::kMomentary, r.first, r.count, levels.data());
    reader.CopyFlags(FlagHistory::kWritten, r.first, r.count, flags.data());
    for (int64_t i = 0; i < r.count; ++i) {
      const size_t k = static_cast<size_t>(i);
      // The bulk copy must agree slot by slot with single reads, including the gap fill outside
      // the history.
      ASSERT_EQ(levels[k], reader.Level(LevelHistory::kMomentary, r.first + i)) << i;
      ASSERT_EQ(flags[k], reader.Flag(FlagHistory::kWritten, r.first + i)) << i;
    }
  }
}

TEST(Histories, NonFiniteAudioIsMeasuredAsSilence) {
  MeterRig rig(48000, 2, 1, 2);
  // Every 100th sample is NaN and the rest are a steady 0.1, so each 512-frame block contains
  // several non-finite samples.
  rig.Feed([](int, int64_t n) { return n % 100 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.1; }, 0, 48000,
           512);
  EXPECT_TRUE(std::isfinite(rig.meter.Momentary()));
  EXPECT_TRUE(std::isfinite(rig.meter.TruePeak()));
  EXPECT_TRUE(std::isfinite(rig.meter.Integrated()));
}

TEST(Histories, InvalidPreparationIsIgnored) {
  MeterRig rig(48000, 2, 1, 2);
  // A NaN rate and a zero rate are both rejected, so the rate stays at 48000. The 1000 channels
  // asked for below are clamped to kMaxChannels.
  rig.meter.Prepare(std::numeric_limits<double>::quiet_NaN(), 2);
  rig.meter.Prepare(0.0, 2);
  EXPECT_EQ(rig.meter.SampleRate(), 48000.0);
  rig.meter.Prepare(44100.0, 1000);
  EXPECT_EQ(rig.meter.Channels(), LoudnessMeter::kMaxChannels);
}

// Everything the engine reports, for comparing two runs.
struct Readings {
  MeasurementState state;
  double momentary, shortTerm, integrated, range, truePeak, truePeakMax, psr;
};

// Block size 0 is the run the later test uses as its reference; other values are the frames per
// fed block. Each run builds a new rig at 44.1 kHz, so runs share no state.
Readings Measure(int block, const Signal& signal, int channels, int configuration, double seconds) {
  MeterRig rig(44100, channels, configuration, channels);
  rig.meter.SetTimeBase(true, false, false);
  rig.Feed(signal, 0, static_cast<int64_t>(seconds * 44100), block);
  LoudnessMeter& m = rig.meter;
  return {m.CaptureState(), m.Momentary(), m.ShortTerm(), m.Integrated(), m.LoudnessRange(), m.TruePeak(),
          m.TruePeakMax(), m.Psr()};
}

// Loudness is bit for bit the same on every path; true-peak values may differ
// in the last bits where the block path uses fused multiply-adds.
void ExpectSameReadings(const Readings& a, const Readings& b, double peakTolerance) {
  EXPECT_EQ(a.state.momentary, b.state.momentary);
  EXPECT_EQ(a.state.shortTerm, b.state.shortTerm);
  EXPECT_EQ(a.state.momentaryEnergy, b.state.momentaryEnergy);
  EXPECT_EQ(a.state.writtenFlags, b.state.writtenFlags);
  EXPECT_EQ(a.momentary, b.momentary);
  EXPECT_EQ(a.shortTerm, b.shortTerm);
  EXPECT_EQ(a.integrated, b.integrated);
  EXPECT_EQ(a.range, b.range);
  ASSERT_EQ(a.state.truePeak.size(), b.state.truePeak.size());
  for (size_t i = 0; i < a.state.truePeak.size(); ++i)
    ASSERT_NEAR(a.state.truePeak[i], b.state.truePeak[i], peakTolerance) << i;
  EXPECT_NEAR(a.truePeak, b.truePeak, peakTolerance);
  EXPECT_NEAR(a.truePeakMax, b.truePeakMax, peakTolerance);
  EXPECT_NEAR(a.psr, b.psr, peakTolerance);
}

// The per-sample reference path and the block path, and blocks of 1 and 4096
// frames, give identical readings and histories.
TEST(Histories, ReadingsDoNotDependOnBlockSizeOrPath) {
  struct Case { int channels; int configuration; };
  // The check runs once for a stereo layout and once for a six-channel layout, so multichannel
  // weighting goes through the same paths.
  for (const Case c : {Case{2, LoudnessMeter::kStereo}, Case{6, LoudnessMeter::kFiveOneFilm}}) {
    SCOPED_TRACE(c.channels);
    const Signal signal = Noise(5);
    const Readings reference = Measure(0, signal, c.channels, c.configuration, 7.0);
    const Readings oneFrame = Measure(1, signal, c.channels, c.configuration, 7.0);
    // Only the reference comparison allows 1e-9 on true-peak values. Block runs must match one
    // another exactly, even at 333 frames: 7 s is 308700 frames, which leaves a partial last block
    // (308700 / 333 ≈ 927.03).
    ExpectSameReadings(reference, oneFrame, 1e-9);
    ExpectSameReadings(oneFrame, Measure(4096, signal, c.channels, c.configuration, 7.0), 0.0);
    ExpectSameReadings(oneFrame, Measure(333, signal, c.channels, c.configuration, 7.0), 0.0);
  }
}

}  // namespace
