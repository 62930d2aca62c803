// A blown-up plug-in upstream sends samples far beyond full scale. The meter
// must still tell the truth: every 10 ms reading equals what its window
// holds (so it returns to the signal once the spike has left the window),
// the integrated loudness, the loudness range and the true-peak maximum
// equal a plain double-precision computation, and the energies the saved
// state holds as floats stay finite.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kPer10 = 480;
constexpr int kPer100 = 4800;
constexpr int kMomentarySteps = 40;   // 400 ms in 10 ms steps
constexpr int kShortTermSteps = 300;  // 3 s
constexpr double kLoudnessOffset = 0.8529037030705663;

double Sine(double dbfs, int64_t n) { return DbToAmplitude(dbfs) * std::sin(2.0 * M_PI * 997.0 * n / kRate); }

struct BlownUpCase {
  std::string name;
  double seconds;
  Signal signal;  // the same on both channels
};
void PrintTo(const BlownUpCase& c, std::ostream* os) { *os << c.name; }

std::vector<BlownUpCase> BlownUpCases() {
  const int64_t at = static_cast<int64_t>(2 * kRate);
  return {
      {"OneSampleOf1e10", 12, [at](int, int64_t n) { return n == at ? 1e10 : Sine(-20, n); }},
      {"BurstOf1e30", 12,
       [at](int, int64_t n) { return n >= at && n < at + kPer10 ? (n % 2 ? 1e30 : -1e30) : Sine(-20, n); }},
      {"FloatMaximum", 12,
       [at](int, int64_t n) { return n >= at && n < at + 48 ? (n % 2 ? FLT_MAX : -FLT_MAX) : Sine(-20, n); }},
      {"AlternatingHugeAndTinySeconds", 14,
       [](int, int64_t n) { return (n / 48000) % 2 ? Sine(-60, n) : 1e15 * Sine(0, n); }},
  };
}

// The plain model: the same K-weighting, then every reading summed afresh
// from the energies of the samples its window holds. Sums of 10 ms runs
// (sample 480 m + 1 to 480 (m + 1)) make the windows of the 10 ms steps,
// which fall on samples 480 m.
struct Model {
  std::vector<double> momentary;  // energy at each 10 ms step, with the -0.691 dB
  std::vector<double> shortTerm;
  std::vector<double> gatedMomentary;  // the 100 ms blocks whose windows have filled
  std::vector<double> gatedShortTerm;
  double truePeakMax = 0.0;  // linear
};

Model ModelOf(const Signal& signal, int64_t samples) {
  KWeightFilter filters[2];
  quorvel_true_peak detectors[2];
  std::vector<double> runs;  // the 10 ms runs, each ending on a step's sample
  double first = 0.0;        // sample 0, which the first step's window holds alone
  double run = 0.0;
  double peak = 0.0;
  Model model;
  const auto window = [&](int64_t m, int steps) {
    double sum = m < steps ? first : 0.0;
    for (int64_t j = std::max<int64_t>(m - steps, 0); j < m; ++j) sum += runs[static_cast<size_t>(j)];
    return sum;
  };
  for (int64_t n = 0; n < samples; ++n) {
    double s = 0.0;
    for (int ch = 0; ch < 2; ++ch) {
      const double x = signal(ch, n);
      const double y = filters[ch].PerformKWeighting(x, static_cast<int>(kRate));
      s += y * y;
      peak = std::max(peak, std::fabs(detectors[ch].get_true_peak(x)));
    }
    if (n == 0) {
      first = s;
    } else {
      run += s;
    }
    if (n % kPer10 != 0) continue;
    if (n > 0) {
      runs.push_back(run);
      run = 0.0;
    }
    const int64_t m = n / kPer10;
    model.momentary.push_back(window(m, kMomentarySteps) / (kMomentarySteps * kPer10) * kLoudnessOffset);
    model.shortTerm.push_back(window(m, kShortTermSteps) / (kShortTermSteps * kPer10) * kLoudnessOffset);
    model.truePeakMax = peak;
    if (n % kPer100 != 0) continue;
    if (n + 1 >= kMomentarySteps * kPer10) model.gatedMomentary.push_back(model.momentary.back());
    if (n / kPer100 >= LoudnessMeter::kWarmUpBlocks) model.gatedShortTerm.push_back(model.shortTerm.back());
  }
  return model;
}

double LevelOf(double energy) { return energy > 1e-7 ? 10.0 * std::log10(energy) : -100.0; }

class BlownUpInput : public ::testing::TestWithParam<BlownUpCase> {};

TEST_P(BlownUpInput, ReadingsMatchThePlainDoubleModel) {
  const BlownUpCase& c = GetParam();
  const int64_t samples = static_cast<int64_t>(c.seconds * kRate);
  MeterRig rig(kRate, 2, LoudnessMeter::kStereo, 2);
  rig.Feed(c.signal, 0, samples, 4096);
  const Model model = ModelOf(c.signal, samples);

  HistoryReader reader(rig.meter);
  ASSERT_EQ(reader.Length10(), static_cast<int64_t>(model.momentary.size()));
  for (int64_t slot = 0; slot < reader.Length10(); ++slot) {
    const size_t k = static_cast<size_t>(slot);
    ASSERT_NEAR(reader.Level(LevelHistory::kMomentary, slot), LevelOf(model.momentary[k]), 1e-3) << "slot " << slot;
    ASSERT_NEAR(reader.Level(LevelHistory::kShortTerm, slot), LevelOf(model.shortTerm[k]), 1e-3) << "slot " << slot;
  }
  EXPECT_NEAR(rig.meter.Integrated(), ReferenceIntegrated(model.gatedMomentary, 0.1), 1e-3);
  EXPECT_NEAR(rig.meter.LoudnessRange(), ReferenceRange(model.gatedShortTerm), 1e-3);
  EXPECT_NEAR(rig.meter.TruePeakMax(), 20.0 * std::log10(model.truePeakMax), 1e-6);

  const MeasurementState state = rig.meter.CaptureState();
  for (const std::vector<float>* energies : {&state.momentaryEnergy, &state.shortTermEnergy}) {
    for (float e : *energies) ASSERT_TRUE(std::isfinite(e) && e >= 0.0f) << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, BlownUpInput, ::testing::ValuesIn(BlownUpCases()),
                         [](const ::testing::TestParamInfo<BlownUpCase>& info) { return info.param.name; });

}  // namespace
