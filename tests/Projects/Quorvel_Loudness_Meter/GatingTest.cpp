// Integrated loudness and loudness range after every 100 ms step equal the
// plain computation over the blocks the histories hold, however the slots
// were reached: first pass, Time Code replay, warm-up, pause.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "EngineTestSupport.h"

namespace {

// Stereo 1 kHz sine whose level jumps every 0.7 s to a random value between
// -75 and -5 dBFS, with long quiet stretches: the relative threshold moves
// both ways.
Signal RandomLevels(double fs, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> level(-75.0, -5.0);
  std::vector<Segment> segments;
  for (int i = 0; i < 200; ++i) segments.push_back({{level(random), level(random)}, 0.7});
  return SineSegments(segments, fs, 997.0);
}

class GatingFixture : public ::testing::Test {
 protected:
  void ExpectMatchesHistories(double gateFactor) {
    const MeasurementState state = rig.meter.CaptureState();
    const double integrated = ReferenceIntegrated(state.momentaryEnergy, gateFactor);
    const double range = ReferenceRange(state.shortTermEnergy);
    ++checks;
    if (std::fabs(rig.meter.Integrated() - integrated) > 0.01 || std::fabs(rig.meter.LoudnessRange() - range) > 0.01) {
      ++failures;
      if (failures < 5) {
        ADD_FAILURE() << "step " << checks << ": integrated " << rig.meter.Integrated() << " vs " << integrated
                      << ", range " << rig.meter.LoudnessRange() << " vs " << range;
      }
    }
  }
  void FeedChecked(const Signal& s, int64_t start, double seconds, double gateFactor = 0.1) {
    rig.Feed(s, start, static_cast<int64_t>(seconds * rig.fs), 0, [&] { ExpectMatchesHistories(gateFactor); });
  }

  MeterRig rig{48000.0, 2, 1, 2};
  int checks = 0;
  int failures = 0;
};

TEST_F(GatingFixture, EveryStepOfAFirstPassMatches) {
  FeedChecked(RandomLevels(48000, 1), 0, 60);
  EXPECT_GT(checks, 590);
  EXPECT_EQ(failures, 0);
}

TEST_F(GatingFixture, EveryStepMatchesWithTheNarrowerGate) {
  rig.meter.SetGateFactor(std::pow(10.0, -0.8));
  FeedChecked(RandomLevels(48000, 2), 0, 30, std::pow(10.0, -0.8));
  EXPECT_EQ(failures, 0);
}

TEST_F(GatingFixture, TimeCodeReplaysRewriteTheirSlotsExactly) {
  rig.meter.SetTimeBase(false, true, false);
  FeedChecked(RandomLevels(48000, 3), 0, 20);
  // Jump back to 5 s and play something else over the measured stretch,
  // past the warm-up, so the slots are rewritten.
  rig.meter.SetPosition(static_cast<int64_t>(5 * rig.fs));
  rig.meter.ClearAfterJump();
  FeedChecked(RandomLevels(48000, 4), 0, 10);
  // Replay again while paused: those slots then hold nothing.
  rig.meter.SetPosition(static_cast<int64_t>(2 * rig.fs));
  rig.meter.ClearAfterJump();
  rig.meter.SetPause(true);
  FeedChecked(RandomLevels(48000, 5), 0, 6);
  EXPECT_EQ(failures, 0);
}

TEST_F(GatingFixture, ReplayWithinTheWarmUpLeavesMeasuredSlotsAlone) {
  rig.meter.SetTimeBase(false, true, false);
  const Signal loud = SineSegments({Stereo(-10, 10)}, rig.fs);
  rig.Feed(loud, 0, static_cast<int64_t>(10 * rig.fs), 4096);
  const MeasurementState before = rig.meter.CaptureState();
  rig.meter.SetPosition(static_cast<int64_t>(4 * rig.fs));  // slots measured after the first warm-up
  rig.meter.ClearAfterJump();
  const Signal quiet = SineSegments({Stereo(-40, 3)}, rig.fs);
  FeedChecked(quiet, 0, 3.0);  // 30 steps: all inside the warm-up
  const MeasurementState after = rig.meter.CaptureState();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(before.momentaryEnergy, after.momentaryEnergy);
  EXPECT_EQ(before.shortTerm, after.shortTerm);
  EXPECT_NEAR(rig.meter.Integrated(), -10.0, 0.1);
}

TEST(Gating, BlocksWhoseWindowHasNotFilledStayOut) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed(SineSegments({Stereo(-20, 5)}, 48000), 0, 5 * 48000, 4096);
  const MeasurementState s = rig.meter.CaptureState();
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(s.momentaryEnergy[static_cast<size_t>(slot)], 0.0f) << slot;
  EXPECT_GT(s.momentaryEnergy[4], 0.0f);
  for (int slot = 0; slot < 31; ++slot) EXPECT_EQ(s.shortTermEnergy[static_cast<size_t>(slot)], 0.0f) << slot;
  EXPECT_GT(s.shortTermEnergy[31], 0.0f);
  EXPECT_EQ(rig.meter.IntegratedCount(), 50 - 4);
  EXPECT_EQ(rig.meter.RangeCount(), 50 - 31);
  // A steady tone: every block equal, so no range and an exact level.
  EXPECT_NEAR(rig.meter.LoudnessRange(), 0.0, 0.005);
  EXPECT_NEAR(rig.meter.Integrated(), -20.0, 0.05);
}

// The windows go on through a pause, so the first blocks after it still
// hold paused audio: they stay out as those after a reset do, until a whole
// window of measured audio follows the pause. The levels and the true peak
// take the paused audio all the same.
TEST(Gating, BlocksAfterAPauseCountOnceTheirWholeWindowWasMeasured) {
  const Signal quiet = SineSegments({Stereo(-20, 5)}, 48000);
  const Signal loud = SineSegments({Stereo(-10, 2)}, 48000);
  for (int block : {0, 512}) {  // per sample, and block-wise with runs across the switch
    SCOPED_TRACE(block == 0 ? "per sample" : "block-wise");
    MeterRig rig(48000, 2, 1, 2);
    rig.Feed(quiet, 0, 5 * 48000, block);  // slots 0 to 49
    rig.meter.SetPause(true);
    rig.Feed(loud, 0, 2 * 48000, block);  // slots 50 to 69
    EXPECT_NEAR(rig.meter.Momentary(), -10.0, 0.1);
    rig.meter.SetPause(false);
    rig.Feed(quiet, 0, 5 * 48000, block);  // slots 70 to 119
    const MeasurementState s = rig.meter.CaptureState();
    // The window of slot 74 is the first to begin after the pause ended.
    for (size_t slot = 70; slot < 74; ++slot) EXPECT_EQ(s.momentaryEnergy[slot], 0.0f) << slot;
    EXPECT_GT(s.momentaryEnergy[74], 0.0f);
    for (size_t slot = 70; slot < 100; ++slot) EXPECT_EQ(s.shortTermEnergy[slot], 0.0f) << slot;
    EXPECT_GT(s.shortTermEnergy[100], 0.0f);
    EXPECT_EQ(rig.meter.IntegratedCount(), (50 - 4) + (120 - 74));
    EXPECT_EQ(rig.meter.RangeCount(), (50 - 31) + (120 - 100));
    EXPECT_NEAR(rig.meter.Integrated(), -20.0, 0.05);
    EXPECT_NEAR(rig.meter.LoudnessRange(), 0.0, 0.05);
    EXPECT_NEAR(rig.meter.TruePeakMax(), -10.0, 0.1);
  }
}

TEST(Gating, SilenceAndPause) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed([](int, int64_t) { return 0.0; }, 0, 2 * 48000, 512);
  EXPECT_EQ(rig.meter.Momentary(), -100.0);
  EXPECT_EQ(rig.meter.ShortTerm(), -100.0);
  EXPECT_EQ(rig.meter.TruePeak(), -100.0);
  EXPECT_EQ(rig.meter.Integrated(), -100.0);

  rig.Feed(SineSegments({Stereo(-20, 5)}, 48000), 0, 5 * 48000, 512);
  const double integrated = rig.meter.Integrated();
  const double range = rig.meter.LoudnessRange();
  rig.meter.SetPause(true);
  rig.Feed(SineSegments({Stereo(-40, 5)}, 48000), 0, 5 * 48000, 512);
  EXPECT_NEAR(rig.meter.Momentary(), -40.0, 0.1);  // levels go on
  EXPECT_EQ(rig.meter.Integrated(), integrated);
  EXPECT_EQ(rig.meter.LoudnessRange(), range);
  const MeasurementState s = rig.meter.CaptureState();
  EXPECT_EQ(s.momentaryEnergy.back(), 0.0f);
  EXPECT_EQ(s.pauseFlags.back(), 1);
}

// While paused, a step adds nothing to the gated sets; the results must
// still follow a new gate and sets replaced whole, computed from what the
// sets hold then, not kept from before.
TEST(Gating, PausedStepsFollowTheGateAndReplacedSets) {
  auto measured = [](unsigned seed) {
    MeterRig other(48000, 2, 1, 2);
    other.Feed(RandomLevels(48000, seed), 0, 20 * 48000, 512);
    MeasurementState s = other.meter.CaptureState();
    s.integrated = 0.0;  // a saved value the sets do not give: a step must replace it
    s.loudnessRange = 0.0;
    return s;
  };
  const MeasurementState first = measured(5), second = measured(6);
  const double narrowGate = std::pow(10.0, -0.8);
  struct Case {
    const char* name;
    std::function<void(LoudnessMeter&)> act;
    double gateFactor;
  };
  const Case cases[] = {
      {"narrower gate", [&](LoudnessMeter& m) { m.SetGateFactor(narrowGate); }, narrowGate},
      {"restore", [&](LoudnessMeter& m) { m.RestoreState(first); }, 0.1},
      // The second set may take the address of the first, freed meanwhile.
      {"two restores", [&](LoudnessMeter& m) { m.RestoreState(second); m.RestoreState(first); }, 0.1},
      {"reset", [](LoudnessMeter& m) { m.ResetAllBuffers(); }, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeterRig rig(48000, 2, 1, 2);
    rig.Feed(RandomLevels(48000, 7), 0, 20 * 48000, 512);
    rig.meter.SetPause(true);
    rig.Feed(RandomLevels(48000, 7), 0, 48000 / 2, 512);
    c.act(rig.meter);
    rig.Feed(RandomLevels(48000, 7), 0, 48000 / 2, 512);
    const MeasurementState now = rig.meter.CaptureState();
    EXPECT_NEAR(rig.meter.Integrated(), ReferenceIntegrated(now.momentaryEnergy, c.gateFactor), 0.01);
    EXPECT_NEAR(rig.meter.LoudnessRange(), ReferenceRange(now.shortTermEnergy), 0.01);
  }
}

TEST(Gating, LoudnessRangeIsFrozenForTheFirst31Steps) {
  MeterRig rig(44100, 2, 1, 2);
  rig.Feed(RandomLevels(44100, 9), 0, 44100 * 3, 0, [&] {
    if (rig.meter.BlockCounter() <= 31) {
      EXPECT_EQ(rig.meter.LoudnessRange(), 0.0);
    }
  });
}

// Two sets hold the same entries with the same sums: counts, the
// fixed-point sums and every rank alike, as is the part beyond the fixed
// point, to its rounding unless `exactExcess`.
void ExpectSameEntries(const GateSet& a, const GateSet& b, bool exactExcess) {
  ASSERT_EQ(a.Count(), b.Count());
  EXPECT_TRUE(a.TotalSum().fixed == b.TotalSum().fixed);
  if (exactExcess) {
    EXPECT_EQ(a.TotalSum().excess, b.TotalSum().excess);
  } else {
    EXPECT_NEAR(a.TotalSum().excess, b.TotalSum().excess, 1e-9 * b.TotalSum().excess);
  }
  for (int64_t r = 0; r < a.Count(); ++r) ASSERT_EQ(a.EnergyOfRank(r), b.EnergyOfRank(r)) << r;
  for (double threshold : {1e-7, 1e-5, 1e-3, 0.1, 0.9}) {
    int64_t countA = 0, countB = 0;
    GateSum sumA, sumB;
    a.Above(threshold, &countA, &sumA);
    b.Above(threshold, &countB, &sumB);
    EXPECT_EQ(countA, countB) << threshold;
    EXPECT_TRUE(sumA.fixed == sumB.fixed) << threshold;
  }
}

// Slots written, rewritten and emptied in any order leave the set that a
// bulk build of the final energies makes. Blocks beyond the fixed point (a
// blown-up signal) come and go in the middle of it, and the set goes on
// exactly once the last of them left.
TEST(GateSetEdits, RewritesInAnyOrderLeaveWhatABulkBuildOfTheEndHolds) {
  constexpr size_t kSlots = 3000;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(-90.0f, 0.0f);
  std::uniform_int_distribution<size_t> slotOf(0, kSlots - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<float> energies(kSlots, 0.0f);
  GateSet edited;
  auto edit = [&](size_t slot, float energy) {
    energies[slot] = energy;
    edited.SetSlot(slot, energy);
  };
  auto randomEdits = [&](int count, double blownUpShare) {
    for (int i = 0; i < count; ++i) {
      const double kind = unit(random);
      float energy = std::pow(10.0f, level(random) / 10.0f);
      if (kind < 0.2) energy = 0.0f;                          // the slot leaves the set
      else if (kind < 0.3) energy = energies[slotOf(random)];  // ties
      else if (kind < 0.3 + blownUpShare) energy = 1e13f;      // beyond the fixed point
      edit(slotOf(random), energy);
    }
  };
  struct Phase {
    const char* name;
    double blownUpShare;
    bool clearBlownUpAfter;
  };
  const Phase phases[] = {{"levels", 0.0, false}, {"blown-up blocks among them", 0.02, false}, {"after they left", 0.0, true}};
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    if (phase.clearBlownUpAfter) {
      for (size_t slot = 0; slot < kSlots; ++slot)
        if (energies[slot] > 1e12f) edit(slot, 0.5f);
    }
    randomEdits(20000, phase.blownUpShare);
    const bool anyBlownUp = std::any_of(energies.begin(), energies.end(), [](float e) { return e > 1e12f; });
    ExpectSameEntries(edited, GateSet(energies), !anyBlownUp);
  }
}

// Edits that fill a set from one end, or take nearly all of it away and
// fill it again, split and empty whole nodes, the root's among them; the
// set still holds what a bulk build of the final energies holds. Where
// blocks beyond the fixed point are among them, their sums follow, and are
// exactly 0 again once they left.
TEST(GateSetEdits, SetsFilledFromOneEndOrEmptiedAndRefilledHoldTheirEntries) {
  constexpr size_t kSlots = 20000;
  struct Case {
    const char* name;
    std::function<float(size_t slot)> fill;  // the energy written to each slot, in slot order
    std::function<bool(size_t slot)> keep;   // which slots then keep their entry (the rest are emptied)
    bool refill;                             // the emptied slots are then written again
    size_t blownUpEvery;                     // every so many slots is written beyond the fixed point; 0: none
  };
  const auto rising = [](size_t slot) { return 1e-6f * static_cast<float>(slot + 1); };
  const auto falling = [](size_t slot) { return 1e-6f * static_cast<float>(kSlots - slot); };
  const auto scattered = [](size_t slot) { return 1e-6f * static_cast<float>((slot * 7919) % kSlots + 1); };
  const auto all = [](size_t) { return true; };
  const Case cases[] = {
      {"rising energies", rising, all, false, 0},
      {"falling energies", falling, all, false, 0},
      {"all but a few emptied", scattered, [](size_t slot) { return slot % 211 == 0; }, false, 0},
      {"all emptied, then refilled", scattered, [](size_t) { return false; }, true, 0},
      {"rising, most emptied, then refilled", rising, [](size_t slot) { return slot % 97 == 5; }, true, 0},
      {"rising, with blown-up blocks", rising, all, false, 101},
      {"all blown up, in order", rising, all, false, 1},
      {"scattered, with blown-up blocks, most emptied", scattered, [](size_t slot) { return slot % 7 == 0; }, true,
       53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> energies(kSlots);
    GateSet edited;
    const auto energyOf = [&c](size_t slot) {
      return c.blownUpEvery > 0 && slot % c.blownUpEvery == c.blownUpEvery / 2 ? 1e13f : c.fill(slot);
    };
    for (size_t slot = 0; slot < kSlots; ++slot) {
      energies[slot] = energyOf(slot);
      edited.SetSlot(slot, energies[slot]);
    }
    const bool blownUp = c.blownUpEvery > 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      if (c.keep(slot)) continue;
      energies[slot] = 0.0f;
      edited.SetSlot(slot, 0.0f);
    }
    ExpectSameEntries(edited, GateSet(energies), !blownUp);
    if (c.refill) {
      for (size_t slot = kSlots; slot-- > 0;) {
        energies[slot] = energyOf(slot);
        edited.SetSlot(slot, energies[slot]);
      }
      ExpectSameEntries(edited, GateSet(energies), !blownUp);
    }
    if (!blownUp) continue;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      if (energies[slot] < 1e12f) continue;
      energies[slot] = 0.5f;
      edited.SetSlot(slot, 0.5f);
    }
    ExpectSameEntries(edited, GateSet(energies), true);
    EXPECT_EQ(edited.TotalSum().excess, 0.0);
  }
}

}  // namespace
