// The block path on each vector unit against the per-sample reference path:
// the same loudness bit for bit, also through decays into subnormal values
// (where the block path's fast pass gives way to its exact one) and over a
// long run; and against the plain double model within a millionth of a dB.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "EngineTestSupport.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"

namespace {

constexpr double kUnitRate = 48000.0;
constexpr double kUnitLoudnessOffset = 0.8529037030705663;

double Uniform(unsigned seed, int ch, int64_t n) {
  std::minstd_rand random(static_cast<unsigned>(n * 7 + ch * 1000003 + seed));
  return static_cast<double>(random()) / random.max() - 0.5;
}

struct SignalCase {
  std::string name;
  int channels;
  int configuration;
  double seconds;
  Signal signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::vector<SignalCase> Signals() {
  const int64_t second = static_cast<int64_t>(kUnitRate);
  return {
      {"NoiseInChangingLevels", 2, LoudnessMeter::kStereo, 5,
       [](int ch, int64_t n) { return Uniform(5, ch, n) * (n % 96000 < 48000 ? 0.8 : 0.05); }},
      {"SteppedSines", 2, LoudnessMeter::kStereo, 6,
       SineSegments({Stereo(-20, 1.5), Stereo(-36, 1.5), {{-23, NAN}, 1.5}, Stereo(-10, 1.5)}, kUnitRate, 997.0)},
      // A burst, then silence: the filters' states and the windows' sums
      // decay through subnormal values to zero.
      {"BurstThenSilence", 2, LoudnessMeter::kStereo, 4,
       [second](int ch, int64_t n) { return n < second / 2 ? Uniform(9, ch, n) : 0.0; }},
      {"NoiseNearTheSmallestNormal", 2, LoudnessMeter::kStereo, 2,
       [](int ch, int64_t n) { return 1e-306 * Uniform(3, ch, n); }},
      {"FiveOneBurstThenSilence", 6, LoudnessMeter::kFiveOneItu, 4,
       [second](int ch, int64_t n) { return n < second / 2 ? Uniform(11, ch, n) * (1.0 + ch) / 6.0 : 0.0; }},
      {"FiveOneSinesAndNoise", 6, LoudnessMeter::kFiveOneDts, 4,
       [](int ch, int64_t n) {
         return 0.3 * std::sin(2.0 * M_PI * (100.0 + 150.0 * ch) * static_cast<double>(n) / kUnitRate) +
                0.05 * Uniform(2, ch, n);
       }},
      {"ThreeChannels", 3, LoudnessMeter::kFiveOneFilm, 3,
       [](int ch, int64_t n) { return Uniform(4, ch, n) * (ch + 1) / 3.0; }},
      // One channel in a frame of two lanes, the other lane silent.
      {"Mono", 1, LoudnessMeter::kMono, 3, [](int ch, int64_t n) { return Uniform(6, ch, n) * 0.5; }},
  };
}

// Everything the engine reports, for comparing two runs.
struct UnitReadings {
  MeasurementState state;
  double momentary, shortTerm, integrated, range, truePeakMax;
};

UnitReadings UnitMeasure(const SignalCase& c, int block) {
  MeterRig rig(kUnitRate, c.channels, c.configuration, c.channels);
  rig.meter.SetTimeBase(true, false, false);
  rig.Feed(c.signal, 0, static_cast<int64_t>(c.seconds * kUnitRate), block);
  LoudnessMeter& m = rig.meter;
  return {m.CaptureState(), m.Momentary(), m.ShortTerm(), m.Integrated(), m.LoudnessRange(), m.TruePeakMax()};
}

// The per-sample path does not depend on the vector unit: measured once a
// signal, for every unit's comparison.
const UnitReadings& UnitPerSampleReadings(const SignalCase& c) {
  static std::map<std::string, UnitReadings> measured;
  auto it = measured.find(c.name);
  if (it == measured.end()) it = measured.emplace(c.name, UnitMeasure(c, 0)).first;
  return it->second;
}

class VectorUnitFixture {
 protected:
  // False when this processor lacks the unit.
  static bool UseUnit(vector_unit::Unit unit) {
    vector_unit::Use(unit);
    return vector_unit::Active() == unit;
  }
  static void RestoreUnit() { vector_unit::Use(vector_unit::Best()); }
};

const vector_unit::Unit kUnits[] = {vector_unit::Unit::kPortable, vector_unit::Unit::kAvx2,
                                    vector_unit::Unit::kAvx512, vector_unit::Unit::kAvx512Vnni};

std::string UnitName(vector_unit::Unit unit) {
  switch (unit) {
    case vector_unit::Unit::kPortable:
      return "Portable";
    case vector_unit::Unit::kAvx2:
      return "Avx2";
    case vector_unit::Unit::kAvx512:
      return "Avx512";
    case vector_unit::Unit::kAvx512Vnni:
      return "Avx512Vnni";
  }
  return "Unknown";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<SignalCase, vector_unit::Unit>>& info) {
  return std::get<0>(info.param).name + "On" + UnitName(std::get<1>(info.param));
}

class BlockPathOnEachUnit : public ::testing::TestWithParam<std::tuple<SignalCase, vector_unit::Unit>>,
                            protected VectorUnitFixture {
 protected:
  void SetUp() override {
    if (!UseUnit(std::get<1>(GetParam()))) GTEST_SKIP() << "this processor lacks the unit";
  }
  void TearDown() override { RestoreUnit(); }
};

// Loudness bit for bit; true peak up to the fused multiply-adds of the wider
// units' kernels.
TEST_P(BlockPathOnEachUnit, GivesThePerSamplePathsReadings) {
  const SignalCase& c = std::get<0>(GetParam());
  const UnitReadings& reference = UnitPerSampleReadings(c);
  const UnitReadings got = UnitMeasure(c, 333);
  EXPECT_EQ(got.state.momentary, reference.state.momentary);
  EXPECT_EQ(got.state.shortTerm, reference.state.shortTerm);
  EXPECT_EQ(got.state.momentaryEnergy, reference.state.momentaryEnergy);
  EXPECT_EQ(got.state.shortTermEnergy, reference.state.shortTermEnergy);
  EXPECT_EQ(got.momentary, reference.momentary);
  EXPECT_EQ(got.shortTerm, reference.shortTerm);
  EXPECT_EQ(got.integrated, reference.integrated);
  EXPECT_EQ(got.range, reference.range);
  ASSERT_EQ(got.state.truePeak.size(), reference.state.truePeak.size());
  for (size_t i = 0; i < got.state.truePeak.size(); ++i)
    ASSERT_NEAR(got.state.truePeak[i], reference.state.truePeak[i], 1e-9) << i;
  EXPECT_NEAR(got.truePeakMax, reference.truePeakMax, 1e-9);
}

// The plain model: per-sample K-weighting, then every reading summed afresh
// from the energies its window holds (10 ms steps on samples 480 m; the
// first step's window holds sample 0 alone), the gated blocks' energies as
// the histories store them.
struct UnitModel {
  double momentary = 0.0, shortTerm = 0.0, integrated = -100.0, range = 0.0, truePeakMax = -100.0;
};

double UnitLevelOf(double energy) { return energy > 1e-7 ? 10.0 * std::log10(energy) : -100.0; }
double Stored(double energy) { return energy < FLT_MAX ? static_cast<double>(static_cast<float>(energy)) : energy; }

UnitModel UnitModelOf(const SignalCase& c) {
  const int64_t samples = static_cast<int64_t>(c.seconds * kUnitRate);
  const int per10 = 480, per100 = 4800, momentarySteps = 40, shortTermSteps = 300;
  std::vector<KWeightFilter> filters(static_cast<size_t>(c.channels));
  std::vector<quorvel_true_peak> detectors(static_cast<size_t>(c.channels));
  std::vector<double> runs;
  double first = 0.0, run = 0.0, peak = 0.0, momentary = 0.0, shortTerm = 0.0;
  std::vector<double> gatedMomentary, gatedShortTerm;
  const auto window = [&](int64_t m, int steps) {
    double sum = m < steps ? first : 0.0;
    for (int64_t j = std::max<int64_t>(m - steps, 0); j < m; ++j) sum += runs[static_cast<size_t>(j)];
    return sum;
  };
  for (int64_t n = 0; n < samples; ++n) {
    double s = 0.0;
    for (int ch = 0; ch < c.channels; ++ch) {
      const double x = c.signal(ch, n);
      const double y = filters[static_cast<size_t>(ch)].PerformKWeighting(x, static_cast<int>(kUnitRate));
      s += LoudnessMeter::Weight(c.configuration, ch) * y * y;
      peak = std::max(peak, std::fabs(detectors[static_cast<size_t>(ch)].get_true_peak(x)));
    }
    if (n == 0) {
      first = s;
    } else {
      run += s;
    }
    if (n % per10 != 0) continue;
    if (n > 0) {
      runs.push_back(run);
      run = 0.0;
    }
    const int64_t m = n / per10;
    momentary = window(m, momentarySteps) / (momentarySteps * per10) * kUnitLoudnessOffset;
    shortTerm = window(m, shortTermSteps) / (shortTermSteps * per10) * kUnitLoudnessOffset;
    if (n % per100 != 0) continue;
    if (n + 1 >= momentarySteps * per10) gatedMomentary.push_back(Stored(momentary));
    if (n / per100 >= LoudnessMeter::kWarmUpBlocks) gatedShortTerm.push_back(Stored(shortTerm));
  }
  UnitModel model;
  model.momentary = UnitLevelOf(momentary);
  model.shortTerm = UnitLevelOf(shortTerm);
  model.integrated = ReferenceIntegrated(gatedMomentary, 0.1);
  model.range = ReferenceRange(gatedShortTerm);
  model.truePeakMax = peak > 1e-7 ? 20.0 * std::log10(peak) : -100.0;
  return model;
}

TEST_P(BlockPathOnEachUnit, AgreesWithThePlainDoubleModel) {
  const SignalCase& c = std::get<0>(GetParam());
  const UnitReadings got = UnitMeasure(c, 4096);
  static std::map<std::string, UnitModel> models;  // the model does not depend on the unit either
  auto it = models.find(c.name);
  if (it == models.end()) it = models.emplace(c.name, UnitModelOf(c)).first;
  const UnitModel& model = it->second;
  EXPECT_NEAR(got.momentary, model.momentary, 1e-6);
  EXPECT_NEAR(got.shortTerm, model.shortTerm, 1e-6);
  EXPECT_NEAR(got.integrated, model.integrated, 1e-6);
  EXPECT_NEAR(got.range, model.range, 1e-6);
  EXPECT_NEAR(got.truePeakMax, model.truePeakMax, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockPathOnEachUnit,
                         ::testing::Combine(::testing::ValuesIn(Signals()), ::testing::ValuesIn(kUnits)), CaseName);

// A long run through the windows' and filters' fast passes leaves them
// holding exactly what the per-sample path leaves: nothing drifts.
class LongRunOnEachUnit : public ::testing::TestWithParam<vector_unit::Unit>, protected VectorUnitFixture {
 protected:
  void SetUp() override {
    if (!UseUnit(GetParam())) GTEST_SKIP() << "this processor lacks the unit";
  }
  void TearDown() override { RestoreUnit(); }
};

TEST_P(LongRunOnEachUnit, EndsWhereThePerSamplePathEnds) {
  const SignalCase c = {"LongRun", 2, LoudnessMeter::kStereo, 20, [](int ch, int64_t n) {
                          const double level = std::pow(10.0, (-30.0 + 20.0 * std::sin(0.7 * (n / 48000))) / 20.0);
                          return level * (0.6 * std::sin(2.0 * M_PI * (220.0 + 110.0 * ch) * n / kUnitRate) +
                                          0.4 * Uniform(7, ch, n));
                        }};
  const UnitReadings& reference = UnitPerSampleReadings(c);
  const UnitReadings got = UnitMeasure(c, 512);
  EXPECT_EQ(got.state.momentary, reference.state.momentary);
  EXPECT_EQ(got.state.shortTermEnergy, reference.state.shortTermEnergy);
  EXPECT_EQ(got.momentary, reference.momentary);
  EXPECT_EQ(got.shortTerm, reference.shortTerm);
  EXPECT_EQ(got.integrated, reference.integrated);
  EXPECT_EQ(got.range, reference.range);
}

INSTANTIATE_TEST_SUITE_P(Units, LongRunOnEachUnit, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<vector_unit::Unit>& info) { return UnitName(info.param); });

}  // namespace
