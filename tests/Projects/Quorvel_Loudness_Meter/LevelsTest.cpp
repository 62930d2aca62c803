// Channel weights, the peak-to-short-term and peak-to-loudness ratios, and
// the release of the true-peak reading, measured on generated signals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "EngineTestSupport.h"

namespace {

constexpr double kSilent = std::numeric_limits<double>::quiet_NaN();
constexpr double kLeftOut = -1000.0;  // a channel of weight 0

// Momentary loudness of a -20 dBFS sine on one channel alone, all six measured.
double MomentaryOfOneChannel(int configuration, int channel) {
  MeterRig rig(48000, 6, configuration, 6);
  std::vector<double> levels(6, kSilent);
  levels[static_cast<size_t>(channel)] = -20.0;
  rig.Feed(SineSegments({{levels, 1.0}}, 48000), 0, 48000, 4096);
  return rig.meter.Momentary();
}

// Each channel alone reads its weight in dB above a channel of weight 1 (the
// surround pairs +1.5 dB); the LFE channel of each layout is left out.
TEST(ChannelWeights, EachChannelAloneReadsItsWeight) {
  struct Row {
    const char* name;
    int configuration;
    double gainDb[6];
  };
  const Row rows[] = {
      {"5.1 DTS", LoudnessMeter::kFiveOneDts, {0, 0, 1.5, 1.5, 0, kLeftOut}},
      {"5.1 ITU", LoudnessMeter::kFiveOneItu, {0, 0, 0, kLeftOut, 1.5, 1.5}},
      {"5.1 Film", LoudnessMeter::kFiveOneFilm, {0, 0, 0, 1.5, 1.5, kLeftOut}},
  };
  const double reference = MomentaryOfOneChannel(LoudnessMeter::kStereo, 0);
  EXPECT_NEAR(reference, -23.01, 0.05);
  for (const Row& row : rows) {
    for (int ch = 0; ch < 6; ++ch) {
      SCOPED_TRACE(::testing::Message() << row.name << ", channel " << ch);
      const double measured = MomentaryOfOneChannel(row.configuration, ch);
      if (row.gainDb[ch] == kLeftOut) {
        EXPECT_EQ(measured, -100.0);
      } else {
        EXPECT_NEAR(measured, reference + row.gainDb[ch], 0.01);
      }
    }
  }
}

struct RatioCase {
  const char* name;
  int configuration;
  std::vector<Segment> segments;  // six channels
  double psr, plr;
};
void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }

std::vector<double> FirstChannel(double dbfs) { return {dbfs, kSilent, kSilent, kSilent, kSilent, kSilent}; }

class PeakRatios : public ::testing::TestWithParam<RatioCase> {};

// A sine's peak stands 3.01 dB above the loudness of its one channel. The
// short-term ratio follows the recent signal; the loudness ratio sets the
// loudest peak against the whole programme. Neither goes below 0.
TEST_P(PeakRatios, PeakAgainstShortTermAndAgainstTheProgramme) {
  const RatioCase& c = GetParam();
  MeterRig rig(48000, 6, c.configuration, 6);
  rig.Feed(SineSegments(c.segments, 48000), 0, SegmentsLength(c.segments, 48000), 4096);
  EXPECT_NEAR(rig.meter.Psr(), c.psr, 0.05);
  EXPECT_NEAR(rig.meter.Plr(), c.plr, 0.05);
  EXPECT_GE(rig.meter.Psr(), 0.0);
  EXPECT_GE(rig.meter.Plr(), 0.0);
}

// Loud then moderate: 5 s of blocks at -13.01 LUFS and 10 s at -21.01 pass
// the gates; their mean energy reads -16.58 LUFS against a -10 dBTP peak.
INSTANTIATE_TEST_SUITE_P(
    Signals, PeakRatios,
    ::testing::Values(
        RatioCase{"OneChannel", LoudnessMeter::kStereo, {{FirstChannel(-20), 10}}, 3.01, 3.01},
        RatioCase{"LoudThenModerate", LoudnessMeter::kStereo, {{FirstChannel(-10), 5}, {FirstChannel(-18), 10}}, 3.01,
                  6.58},
        RatioCase{"FiveChannelsLouderThanTheirPeak", LoudnessMeter::kFiveOneItu,
                  {{{-20, -20, -20, kSilent, -20, -20}, 10}}, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<RatioCase>& info) { return std::string(info.param.name); });

// After one full-scale sample the true peak reads 0 dBTP and then falls by
// 1/e every rate / 1000 steps of 10 ms: the release scales with the rate.
TEST(TruePeakRelease, FallsByOneOverEInATenthOfTheStepLength) {
  for (const double fs : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(fs);
    const int64_t samplesPer10ms = static_cast<int64_t>(fs / 100);
    const double stepsPerE = static_cast<double>(samplesPer10ms) / 10.0;
    // The impulse and its interpolation tail end inside the block of slot 1.
    const int64_t impulseAt = samplesPer10ms - 40;
    MeterRig rig(fs, 1, LoudnessMeter::kMono, 1);
    rig.Feed([impulseAt](int, int64_t n) { return n == impulseAt ? 1.0 : 0.0; }, 0, static_cast<int64_t>(2 * fs),
             4096);
    HistoryReader reader(rig.meter);
    EXPECT_EQ(reader.Level(LevelHistory::kTruePeak, 0), -100.0f);
    EXPECT_NEAR(reader.Level(LevelHistory::kTruePeak, 1), 0.0, 1e-6);
    for (const int64_t steps : {int64_t(1), int64_t(10), int64_t(48), int64_t(150)}) {
      const double expected = 20.0 * std::log10(std::exp(-static_cast<double>(steps) / stepsPerE));
      EXPECT_NEAR(reader.Level(LevelHistory::kTruePeak, 1 + steps), expected, 0.01) << steps << " steps";
    }
    EXPECT_NEAR(rig.meter.TruePeakMax(), 0.0, 1e-6);
  }
}

}  // namespace
