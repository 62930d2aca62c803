// A reset made in real-time work takes effect at the sample it was asked
// for, whether a spare storage is ready or not: with the housekeeper held
// back and nobody else refilling, a burst of resets empties the storage
// already installed (clearing a short measurement where it lies, restarting
// a long one after its end), and the measurement after the last reset is
// the same, bit for bit, as one that got a new storage at every reset.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineTestSupport.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

namespace {

constexpr double kResetRate = 48000.0;
constexpr int kResetBlock = 480;
constexpr int64_t kResetSecond = 48000;

// Loud first, quiet from the tenth second on.
const Signal kLoudThenQuiet = SineSegments({Stereo(-10.0, 10.0), Stereo(-40.0, 600.0)}, kResetRate, 997.0);

// A step of a scenario on the rendering thread. `reset` resets as a
// transport restart does (the position starts again at 0).
struct ResetScenario {
  const char* name;
  std::function<void(MeterRig&, const std::function<void()>& reset)> play;
  bool sparesRunOut;  // more resets of long measurements than spares are kept
};

// Feeds samples [from, from + count) of the signal at host block size.
void FeedSpan(MeterRig& rig, int64_t from, int64_t count) { rig.Feed(kLoudThenQuiet, from, count, kResetBlock); }

std::vector<ResetScenario> ResetScenarios() {
  return {
      {"BurstOneBlockApart",
       [](MeterRig& rig, const std::function<void()>& reset) {
         FeedSpan(rig, 0, 5 * kResetSecond);
         for (int i = 0; i < 5; ++i) {
           reset();
           FeedSpan(rig, 5 * kResetSecond + i * kResetBlock, kResetBlock);
         }
         reset();
         FeedSpan(rig, 10 * kResetSecond, 12 * kResetSecond);
       },
       false},
      {"LongMeasurementsOneAfterAnother",
       [](MeterRig& rig, const std::function<void()>& reset) {
         for (int i = 0; i < 4; ++i) {
           FeedSpan(rig, i * 3 * kResetSecond, 3 * kResetSecond);
           reset();
         }
         FeedSpan(rig, 12 * kResetSecond, 6 * kResetSecond);
       },
       true},
      {"SparesUsedUpThenLongAudio",
       [](MeterRig& rig, const std::function<void()>& reset) {
         FeedSpan(rig, 0, kResetSecond);
         reset();
         FeedSpan(rig, kResetSecond, kResetBlock);
         reset();
         FeedSpan(rig, kResetSecond, 8 * kResetSecond);  // loud, into the last spare
         reset();
         FeedSpan(rig, 10 * kResetSecond, 6 * kResetSecond);
         reset();
         FeedSpan(rig, 16 * kResetSecond, 6 * kResetSecond);
       },
       false},
      {"PreRollAfterTheBurst",
       [](MeterRig& rig, const std::function<void()>& reset) {
         FeedSpan(rig, 0, 6 * kResetSecond);
         for (int i = 0; i < 4; ++i) {
           reset();
           FeedSpan(rig, 6 * kResetSecond, kResetBlock);
         }
         reset();
         FeedSpan(rig, 10 * kResetSecond, 3 * kResetSecond);
         // The front the pre-roll brings in lies where the loud history
         // before the restarts was stored.
         rig.meter.InsertAtBeginningAfterLoopingToStart(4 * kResetSecond);
         rig.meter.SetPosition(0);
         FeedSpan(rig, 13 * kResetSecond, 5 * kResetSecond);
       },
       false},
  };
}

// What the measurement holds, every history read slot by slot and summarised.
struct HeldMeasurement {
  MeasurementState state;
  std::vector<double> sums;
  std::vector<float> maxima;
  double truePeakMax, integrated, range, integratedCount, rangeCount;
  int64_t position;
};

HeldMeasurement HeldBy(const LoudnessMeter& meter) {
  HeldMeasurement held;
  {
    const HistoryReader reader(meter);
    for (LevelHistory h : {LevelHistory::kMomentary, LevelHistory::kShortTerm, LevelHistory::kTruePeak,
                           LevelHistory::kPsr, LevelHistory::kMomentaryEnergy, LevelHistory::kShortTermEnergy}) {
      const bool per100 = h == LevelHistory::kMomentaryEnergy || h == LevelHistory::kShortTermEnergy;
      const int64_t n = per100 ? reader.Length100() : reader.Length10();
      held.sums.push_back(reader.LevelSum(h, 0, n));
      held.maxima.push_back(reader.LevelMax(h, 0, n));
    }
  }
  held.truePeakMax = meter.TruePeakMax();
  held.integrated = meter.Integrated();
  held.range = meter.LoudnessRange();
  held.integratedCount = meter.IntegratedCount();
  held.rangeCount = meter.RangeCount();
  held.position = meter.Position();
  held.state = meter.CaptureState();
  return held;
}

void ExpectSameMeasurement(const HeldMeasurement& a, const HeldMeasurement& b) {
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.state.momentary, b.state.momentary);
  EXPECT_EQ(a.state.shortTerm, b.state.shortTerm);
  EXPECT_EQ(a.state.truePeak, b.state.truePeak);
  EXPECT_EQ(a.state.pauseFlags, b.state.pauseFlags);
  EXPECT_EQ(a.state.writtenFlags, b.state.writtenFlags);
  EXPECT_EQ(a.state.momentaryEnergy, b.state.momentaryEnergy);
  EXPECT_EQ(a.state.shortTermEnergy, b.state.shortTermEnergy);
  EXPECT_EQ(a.state.blockFlags, b.state.blockFlags);
  EXPECT_EQ(a.sums, b.sums);
  EXPECT_EQ(a.maxima, b.maxima);
  EXPECT_EQ(a.truePeakMax, b.truePeakMax);
  EXPECT_EQ(a.integrated, b.integrated);
  EXPECT_EQ(a.range, b.range);
  EXPECT_EQ(a.integratedCount, b.integratedCount);
  EXPECT_EQ(a.rangeCount, b.rangeCount);
}

class ResetAtOnce : public ::testing::TestWithParam<ResetScenario> {};

TEST_P(ResetAtOnce, HoldsExactlyWhatCameAfterTheLastResetWithOrWithoutASpare) {
  const ResetScenario& scenario = GetParam();
  MeterRig ready(kResetRate, 2, 1, 2);
  scenario.play(ready, [&ready] {
    ready.meter.ResetAllBuffers();  // not real-time work: a new storage at every reset
    ready.meter.SetPosition(0);
  });

  MeterRig starved(kResetRate, 2, 1, 2);
  {
    const housekeeper::HoldBack nobodyRefills;
    scenario.play(starved, [&starved] {
      starved.meter.ResetOnAudioThread();
      starved.meter.SetPosition(0);
    });
    if (scenario.sparesRunOut) {
      EXPECT_GT(starved.meter.SpareStorageMisses(), 0) << "a spare was ready at every reset";
    }
    // What the last reset left holds the quiet audio only.
    EXPECT_LT(starved.meter.TruePeakMax(), -35.0);
    EXPECT_LT(starved.meter.Integrated(), -35.0);
  }
  ExpectSameMeasurement(HeldBy(starved.meter), HeldBy(ready.meter));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ResetAtOnce, ::testing::ValuesIn(ResetScenarios()),
                         [](const ::testing::TestParamInfo<ResetScenario>& info) { return info.param.name; });


// A reset in real-time work with the spares used up restarts a long
// measurement in place; what that sets aside (the pages the history after
// it does not take up again, the gated sets' trees) is freed by the next
// call from a thread that frees, not only when a later reset finds a spare.
TEST(RestartInPlace, WhatItSetsAsideIsFreedByTheNextCallThatFrees) {
  constexpr double kRate = 8000.0;  // 10 ms slots whatever the rate: fewer samples for the same history
  const Signal loud = SineSegments({Stereo(-10.0, 600.0)}, kRate, 997.0);
  const auto measure = [&loud](MeterRig& rig, double seconds) {
    rig.meter.SetPosition(0);
    rig.Feed(loud, 0, static_cast<int64_t>(seconds * kRate), 80);
  };
  MeterRig fresh(kRate, 2, 1, 2);
  measure(fresh, 1.0);

  MeterRig rig(kRate, 2, 1, 2);
  const housekeeper::HoldBack nobodyRefills;
  for (int reset = 0; reset < 3; ++reset) {  // the two spares, then a restart in place
    measure(rig, 120.0);
    const LoudnessMeter::RealtimeScope block;
    rig.meter.ResetOnAudioThread();
  }
  ASSERT_EQ(rig.meter.SpareStorageMisses(), 1);
  measure(rig, 1.0);
  const size_t setAside = rig.meter.BytesAllocated();
  rig.meter.ReleaseRetired();
  const size_t afterRelease = rig.meter.BytesAllocated();
  RecordProperty("bytes_before_release", static_cast<int>(setAside));
  RecordProperty("bytes_after_release", static_cast<int>(afterRelease));
  // What is left: the pages the second after the restart took up again, and
  // the leaves and directories that stay with the installed storage.
  EXPECT_LE(afterRelease, fresh.meter.BytesAllocated() * 3 / 2);
  EXPECT_LT(afterRelease, setAside / 3);
  // The measurement after the restart is whole (the filters ran on through
  // the reset, so its first steps differ a little from a fresh meter's).
  EXPECT_EQ(rig.meter.HistoryLength10(), fresh.meter.HistoryLength10());
  EXPECT_NEAR(rig.meter.Integrated(), fresh.meter.Integrated(), 0.05);
}

}  // namespace
