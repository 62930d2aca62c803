// The EBU Tech 3341 and Tech 3342 test signals, generated here, against the
// tolerances of those documents, at 44.1, 48, 96 and 192 kHz.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace {

// A NaN level marks a channel that carries no signal; ModelIntegrated counts a NaN first-channel
// level as zero power.
constexpr double kSilentChannel = std::numeric_limits<double>::quiet_NaN();

// The first three measures compare one final value; the two From measures check every 10 ms
// history slot from a given second onwards.
enum class Measure { kIntegrated, kRange, kTruePeakMax, kMomentaryFrom, kShortTermFrom };

// A check passes when expected - below <= measured <= expected + above. For example, TruePeak(-6)
// accepts -6.4 to -5.8.
struct Check {
  Measure measure;
  double expected;
  double above;         // allowed excess
  double below;         // allowed shortfall
  // Turned into a slot index at 100 slots per second, so 3.5 s starts the check at slot 350.
  double fromSeconds;   // for the momentary and short-term runs
};

struct ConformanceCase {
  std::string name;
  int configuration;
  int channels;
  std::vector<Segment> segments;
  std::vector<Check> checks;
  double sineHz;  // 0 = a quarter of the rate... see Frequency()
  // When this is above zero it overrides sineHz. At 48 kHz, 0.25 gives 12 kHz.
  double fractionOfRate;
  double phaseDegrees;
};

// Loudness checks allow ±0.1 and range checks ±1. True peak allows 0.2 above and 0.4 below.
Check Loudness(Measure m, double expected, double from = 0.0) { return {m, expected, 0.1, 0.1, from}; }
Check Range(double expected) { return {Measure::kRange, expected, 1.0, 1.0, 0.0}; }
Check TruePeak(double expected) { return {Measure::kTruePeakMax, expected, 0.2, 0.4, 0.0}; }

// Builds `repeats` pairs of a -20 dBFS stretch and a -30 dBFS stretch. With (1.34, 1.66, 5) that
// is ten segments and 15 s.
std::vector<Segment> Alternating(double loudSeconds, double quietSeconds, int repeats) {
  std::vector<Segment> segments;
  for (int i = 0; i < repeats; ++i) {
    segments.push_back(Stereo(-20.0, loudSeconds));
    segments.push_back(Stereo(-30.0, quietSeconds));
  }
  return segments;
}

// Integrated loudness of stereo sine segments from their ideal power: each
// block averages the power over the 400 ms before its step; blocks whose
// window reaches before the start are left out.
double ModelIntegrated(const std::vector<Segment>& segments, double fs, double gateFactor) {
  // Power comes from the first channel's level, in lround(seconds * 100) slots of 10 ms each. For
  // example, -20 dBFS gives 0.01, and 20.1 s gives 2010 slots.
  std::vector<double> power;  // per 10 ms
  for (const Segment& s : segments) {
    const double p = std::isnan(s.dbfs[0]) ? 0.0 : std::pow(10.0, s.dbfs[0] / 10.0);
    for (int i = 0; i < static_cast<int>(std::lround(s.seconds * 100)); ++i) power.push_back(p);
  }
  std::vector<float> blocks;
  const int64_t length = SegmentsLength(segments, fs);
  const int64_t per100 = static_cast<int64_t>(fs / 10);
  // Block k averages slots 10k-40 to 10k-1, so k = 4 is the first block whose window starts at
  // slot 0. Blocks stop before the signal's end: 20 s at 48 kHz ends at k = 199.
  for (int64_t k = 4; k * per100 < length; ++k) {
    double sum = 0.0;
    for (int64_t j = k * 10 - 40; j < k * 10; ++j) sum += power[static_cast<size_t>(j)];
    blocks.push_back(static_cast<float>(sum / 40.0));
  }
  return ReferenceIntegrated(blocks, gateFactor);
}

std::vector<ConformanceCase> Cases() {
  const Check none{};
  (void)none;
  // The true-peak cases pass sineHz 0 and take their frequency as a fraction of the rate, with a
  // phase offset. All other cases use 1000 Hz with no offset.
  std::vector<ConformanceCase> cases = {
      {"3341 case 1: stereo -23 dBFS", 1, 2, {Stereo(-23, 20)},
       {Loudness(Measure::kIntegrated, -23), Loudness(Measure::kMomentaryFrom, -23, 1),
        Loudness(Measure::kShortTermFrom, -23, 3.5)}, 1000, 0, 0},
      {"3341 case 2: stereo -33 dBFS", 1, 2, {Stereo(-33, 20)},
       {Loudness(Measure::kIntegrated, -33), Loudness(Measure::kShortTermFrom, -33, 3.5)}, 1000, 0, 0},
      {"3341 case 3: -36/-23/-36", 1, 2, {Stereo(-36, 10), Stereo(-23, 60), Stereo(-36, 10)},
       {Loudness(Measure::kIntegrated, -23)}, 1000, 0, 0},
      {"3341 case 4: -72/-36/-23/-36/-72", 1, 2,
       {Stereo(-72, 10), Stereo(-36, 10), Stereo(-23, 60), Stereo(-36, 10), Stereo(-72, 10)},
       {Loudness(Measure::kIntegrated, -23)}, 1000, 0, 0},
      {"3341 case 5: -26/-20/-26", 1, 2, {Stereo(-26, 20), Stereo(-20, 20.1), Stereo(-26, 20)},
       {Loudness(Measure::kIntegrated, -23)}, 1000, 0, 0},
      {"3341 case 6: 5.0 channels", LoudnessMeter::kFiveOneItu, 6,
       {{{-28, -28, -24, kSilentChannel, -30, -30}, 20}},
       {Loudness(Measure::kIntegrated, -23)}, 1000, 0, 0},
      {"3341 case 9: short-term of 1.34 s/-20 and 1.66 s/-30", 1, 2, Alternating(1.34, 1.66, 5),
       {Loudness(Measure::kShortTermFrom, -23, 3.0)}, 1000, 0, 0},
      {"3341 case 12: momentary of 0.18 s/-20 and 0.22 s/-30", 1, 2, Alternating(0.18, 0.22, 25),
       {Loudness(Measure::kMomentaryFrom, -23, 1.0)}, 1000, 0, 0},
      {"3341 true peak: fs/4 at 45 degrees", 1, 2, {Stereo(-6, 2)}, {TruePeak(-6)}, 0, 0.25, 45},
      {"3341 true peak: fs/6 at 30 degrees", 1, 2, {Stereo(-6, 2)}, {TruePeak(-6)}, 0, 1.0 / 6, 30},
      {"3341 true peak: fs/8 at 22.5 degrees", 1, 2, {Stereo(-6, 2)}, {TruePeak(-6)}, 0, 0.125, 22.5},
      {"3341 true peak: fs/4 over full scale", 1, 2, {Stereo(3.0103, 2)}, {TruePeak(3)}, 0, 0.25, 45},
      {"3342 case 1: -20 then -30", 1, 2, {Stereo(-20, 20), Stereo(-30, 20)}, {Range(10)}, 1000, 0, 0},
      {"3342 case 2: -20 then -15", 1, 2, {Stereo(-20, 20), Stereo(-15, 20)}, {Range(5)}, 1000, 0, 0},
      {"3342 case 3: -40 then -20", 1, 2, {Stereo(-40, 20), Stereo(-20, 20)}, {Range(20)}, 1000, 0, 0},
      {"3342 case 4: -50/-35/-20/-35/-50", 1, 2,
       {Stereo(-50, 20), Stereo(-35, 20), Stereo(-20, 20), Stereo(-35, 20), Stereo(-50, 20)}, {Range(15)}, 1000, 0,
       0},
  };
  return cases;
}

Signal PhasedSine(const ConformanceCase& c, double fs) {
  // A fraction such as 1/6 at 44.1 kHz gives 7350 Hz.
  const double hz = c.fractionOfRate > 0 ? c.fractionOfRate * fs : c.sineHz;
  const double phase = c.phaseDegrees * M_PI / 180.0;
  const std::vector<Segment> segments = c.segments;
  const Signal plain = SineSegments(segments, fs, hz);
  // Without a phase offset, SineSegments renders every segment at its own level. The phased form
  // below uses only the first segment's level for all samples. That fits the phased cases, which
  // each have one segment.
  if (phase == 0.0) return plain;
  return [segments, fs, hz, phase](int ch, int64_t n) {
    const double a = DbToAmplitude(segments[0].dbfs[static_cast<size_t>(ch)]);
    // At fs/4 and 45 degrees each sample lands at sin 45° = 0.707 of the amplitude, about 3 dB
    // below the sine's peak. The true-peak reading has to recover that gap between samples.
    return a * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / fs + phase);
  };
}

// Returns the signed deviation with the largest magnitude over the slots from fromSeconds on, or 0
// if there are none. For readings -23.05 and -22.92 against -23, it returns +0.08.
double WorstDeviation(LoudnessMeter& meter, LevelHistory which, double fromSeconds, double expected) {
  HistoryReader reader(meter);
  double worst = 0.0;
  for (int64_t slot = static_cast<int64_t>(fromSeconds * 100); slot < reader.Length10(); ++slot) {
    const double d = reader.Level(which, slot) - expected;
    // The comparison is strict, so on equal magnitudes the earlier slot is kept.
    if (std::fabs(d) > std::fabs(worst)) worst = d;
  }
  return worst;
}

class Conformance : public ::testing::TestWithParam<double> {};

// Every case gets a fresh meter at the parameter rate, fed its whole signal in chunks of 4096
// samples.
TEST_P(Conformance, EbuSignalsWithinTolerance) {
  const double fs = GetParam();
  for (const ConformanceCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MeterRig rig(fs, c.channels, c.configuration, c.channels);
    rig.Feed(PhasedSine(c, fs), 0, SegmentsLength(c.segments, fs), 4096);
    for (const Check& check : c.checks) {
      double measured = 0.0;
      switch (check.measure) {
        case Measure::kIntegrated: measured = rig.meter.Integrated(); break;
        case Measure::kRange: measured = rig.meter.LoudnessRange(); break;
        case Measure::kTruePeakMax: measured = rig.meter.TruePeakMax(); break;
        case Measure::kMomentaryFrom:
          // Adding the worst deviation back to the expected value lets the per-slot runs use the
          // same bounds as the single values.
          measured = check.expected +
                     WorstDeviation(rig.meter, LevelHistory::kMomentary, check.fromSeconds, check.expected);
          break;
        case Measure::kShortTermFrom:
          measured = check.expected +
                     WorstDeviation(rig.meter, LevelHistory::kShortTerm, check.fromSeconds, check.expected);
          break;
      }
      // On failure the message shows the measure as its enum number.
      EXPECT_LE(measured, check.expected + check.above) << static_cast<int>(check.measure);
      EXPECT_GE(measured, check.expected - check.below) << static_cast<int>(check.measure);
    }
  }
}

// A quiet passage that fails the relative gate still lowers the threshold, so
// blocks that failed it before pass afterwards: the result must follow.
TEST_P(Conformance, QuietPassageThatLowersTheRelativeThreshold) {
  const double fs = GetParam();
  const std::vector<Segment> segments = {Stereo(-20, 10), Stereo(-31, 2), Stereo(-60, 60)};
  MeterRig rig(fs, 2, 1, 2);
  rig.Feed(SineSegments(segments, fs), 0, SegmentsLength(segments, fs), 4096);
  // The model works from the ideal segment powers, so the meter's gating over the real filtered
  // signal must land within 0.1 dB of it.
  const double expected = ModelIntegrated(segments, fs, 0.1);
  EXPECT_LT(expected, -20.5);  // the passage matters: the -31 dB blocks now count
  EXPECT_NEAR(rig.meter.Integrated(), expected, 0.1);
}

// Every test runs at each rate, and the rate names the instance, for example At44100Hz.
INSTANTIATE_TEST_SUITE_P(Rates, Conformance, ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "At" + std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

}  // namespace
