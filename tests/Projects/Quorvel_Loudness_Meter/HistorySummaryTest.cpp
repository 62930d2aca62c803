// Range summaries of the histories agree with reducing the slots one by one,
// whatever happened to the layout: growth, jumps, pre-roll, restore, reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "EngineTestSupport.h"

namespace {

// Each of these six level histories is reduced slot by slot and compared with both its range sum
// and its range maximum; a history left out here would go unchecked after a layout change.
constexpr LevelHistory kLevels[] = {LevelHistory::kMomentary,       LevelHistory::kShortTerm,
                                    LevelHistory::kTruePeak,        LevelHistory::kPsr,
                                    LevelHistory::kMomentaryEnergy, LevelHistory::kShortTermEnergy};
constexpr FlagHistory kFlags[] = {FlagHistory::kPause, FlagHistory::kWritten, FlagHistory::kBlock};

// The level steps through thirds of 24000 samples (half a second at 48 kHz): loud 0.7, quiet 0.02,
// then silence. For example, n = 30000 gives 30000 / 24000 = 1, so 0.02.
Signal Bursts() {
  return [](int ch, int64_t n) {
    // Seeding from the sample index and the channel makes each sample depend only on its position.
    // Feeding the same stretch again after a jump back therefore replays the same audio.
    std::minstd_rand random(static_cast<unsigned>(n * 13 + ch * 7919 + 1));
    const double level = (n / 24000) % 3 == 0 ? 0.7 : ((n / 24000) % 3 == 1 ? 0.02 : 0.0);
    return (static_cast<double>(random()) / random.max() - 0.5) * level;
  };
}

// Compares every summary with the slot-by-slot reduction over random ranges,
// including ranges that start before slot 0 or run past the lengths.
void ExpectSummariesMatchSlots(const LoudnessMeter& meter, unsigned seed) {
  HistoryReader reader(meter);
  std::mt19937_64 random(seed);
  const int64_t longest = std::max(reader.Length10(), reader.Length100());
  // Starts run from 20 slots before slot 0 to 20 past the longer history, and spans reach 40 past
  // it, so many ranges hang off one or both ends.
  std::uniform_int_distribution<int64_t> start(-20, longest + 20);
  std::uniform_int_distribution<int64_t> span(0, longest + 40);
  for (int trial = 0; trial < 200; ++trial) {
    const int64_t first = start(random);
    // The first ten trials use counts 0 to 9, which covers the empty range, where the expected sum
    // is 0 and the expected maximum is float lowest.
    const int64_t count = trial < 10 ? trial : span(random);
    for (LevelHistory which : kLevels) {
      double sum = 0.0;
      float most = std::numeric_limits<float>::lowest();
      for (int64_t i = first; i < first + count; ++i) {
        sum += reader.Level(which, i);
        most = std::max(most, reader.Level(which, i));
      }
      // The tolerance grows with the sum's size and with the count, because the summary may add in
      // another order than this loop. For example, count 1000 and sum -50000 allow about 0.05.
      EXPECT_NEAR(reader.LevelSum(which, first, count), sum, 1e-9 * (1.0 + std::fabs(sum)) * std::max<int64_t>(count, 1))
          << "history " << static_cast<int>(which) << " [" << first << ", +" << count << ")";
      EXPECT_EQ(reader.LevelMax(which, first, count), most)
          << "history " << static_cast<int>(which) << " [" << first << ", +" << count << ")";
    }
    for (FlagHistory which : kFlags) {
      int32_t most = std::numeric_limits<int32_t>::lowest();
      for (int64_t i = first; i < first + count; ++i) most = std::max(most, reader.Flag(which, i));
      EXPECT_EQ(reader.FlagMax(which, first, count), most)
          << "flags " << static_cast<int>(which) << " [" << first << ", +" << count << ")";
    }
  }
}

class HistorySummaries : public ::testing::Test {
 public:
  HistorySummaries() : rig(48000, 2, 1, 2) { rig.meter.SetTimeBase(true, false, false); }
  // The position is set before feeding so the audio lands in the slots from start onward; seconds
  // * 48000 frames go in as blocks of 4096.
  void Feed(int64_t start, double seconds) {
    rig.meter.SetPosition(start);
    rig.Feed(Bursts(), start, static_cast<int64_t>(seconds * 48000), 4096);
  }
  MeterRig rig;
};

TEST_F(HistorySummaries, MatchSlotBySlotAfterEveryLayoutChange) {
  struct Step {
    const char* what;
    std::function<void(HistorySummaries&)> apply;
  };
  const Step steps[] = {
      {"fresh engine", [](HistorySummaries&) {}},
      {"growth", [](HistorySummaries& t) { t.Feed(0, 8.0); }},
      {"jump forward", [](HistorySummaries& t) { t.Feed(48000 * 40, 3.0); }},
      {"jump back", [](HistorySummaries& t) { t.Feed(48000 * 2, 2.0); }},
      {"pre-roll", [](HistorySummaries& t) { t.rig.meter.InsertAtBeginningAfterLoopingToStart(48000 * 3 + 1234); }},
      {"after pre-roll", [](HistorySummaries& t) { t.Feed(48000, 2.0); }},
      {"restore shorter", [](HistorySummaries& t) {
         // The histories are cut to 700, 650 and 50 slots, lengths that differ within and across
         // groups, and then restored, so the layout shrinks unevenly.
         MeasurementState s = t.rig.meter.CaptureState();
         s.momentary.resize(700);
         s.shortTerm.resize(650);
         s.momentaryEnergy.resize(50);
         t.rig.meter.RestoreState(s);
       }},
      {"after restore", [](HistorySummaries& t) { t.Feed(48000 * 5, 2.0); }},
      {"reset", [](HistorySummaries& t) { t.rig.meter.ResetAllBuffers(); }},
      {"after reset", [](HistorySummaries& t) { t.Feed(48000 * 1, 3.0); }},
  };
  // Each step gets the next seed, so every layout is probed with fresh ranges while runs stay
  // repeatable.
  unsigned seed = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(*this);
    ExpectSummariesMatchSlots(rig.meter, seed++);
  }
}

}  // namespace
