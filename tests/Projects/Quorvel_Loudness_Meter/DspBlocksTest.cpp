// K-weighting coefficients and state, the moving average, the sliding maximum
// and the true-peak interpolator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Filters.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_True_Peak.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"

namespace {

void ExpectCoefficients(const transpose_coeff::biquad& got, const transpose_coeff::biquad& want, double tolerance) {
  EXPECT_NEAR(got.a1, want.a1, tolerance);
  EXPECT_NEAR(got.a2, want.a2, tolerance);
  EXPECT_NEAR(got.b0, want.b0, tolerance);
  EXPECT_NEAR(got.b1, want.b1, tolerance);
  EXPECT_NEAR(got.b2, want.b2, tolerance);
}

// The shelf to three decimals; the high-pass, whose coefficients all sit near
// 1 or 2, to six. Its numerator is not normalised, so b0 = b2 ends just below
// 1 at 44.1 kHz and above it at 96 kHz.
TEST(KWeightFilter, DerivesCoefficientsForTheRate) {
  struct Case {
    int rate;
    transpose_coeff::biquad stage1, stage2;
  };
  const Case cases[] = {
      {44100, {0, -1.664, 0.713, 1.531, -2.651, 1.169}, {0, -1.989170, 0.989199, 0.999560, -1.999120, 0.999560}},
      {96000, {0, -1.845, 0.856, 1.560, -2.927, 1.378}, {0, -1.995018, 0.995024, 1.002493, -2.004986, 1.002493}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    KWeightFilter filter;
    filter.PerformKWeighting(0.0, c.rate);
    ExpectCoefficients(filter.Stage1(), c.stage1, 1.5e-3);
    ExpectCoefficients(filter.Stage2(), c.stage2, 1e-6);
  }
}

TEST(KWeightFilter, At48kTheReferenceTableIsCopiedExactly) {
  KWeightFilter filter;
  filter.PerformKWeighting(0.0, 48000);
  EXPECT_EQ(filter.CurrentRate(), 48000);
  EXPECT_EQ(filter.Stage1().a1, -1.69065929318241);
  EXPECT_EQ(filter.Stage1().b2, 1.19839281085285);
  EXPECT_EQ(filter.Stage2().a2, 0.99007225036621);
  EXPECT_EQ(filter.Stage2().b1, -2.0);
}

TEST(KWeightFilter, RoundTripThroughAnotherRateRecoversTheTable) {
  transpose_coeff::biquad reference = {48000.0, -1.69065929318241, 0.73248077421585, 1.53512485958697,
                                       -2.69169618940638, 1.19839281085285};
  transpose_coeff::biquad at44 = {44100.0};
  transpose_coeff::biquad back = {48000.0};
  transpose_coeff::biquad_requantize(&reference, &at44);
  at44.fs = 44100.0;
  back.fs = 48000.5;  // not equal, so it is recomputed, not copied
  transpose_coeff::biquad_requantize(&at44, &back);
  EXPECT_NEAR(back.a1, reference.a1, 1e-4);
  EXPECT_NEAR(back.b0, reference.b0, 1e-4);
}

TEST(KWeightFilter, RateChangeKeepsTheStateAndOutputContinues) {
  KWeightFilter a, b;
  for (int i = 0; i < 100; ++i) {
    const double x = std::sin(i * 0.1);
    a.PerformKWeighting(x, 48000);
    b.PerformKWeighting(x, 48000);
  }
  // b switches rate: same state, new coefficients, so its next output differs
  // from a fresh 44.1 kHz filter fed only that sample.
  const double continued = b.PerformKWeighting(0.5, 44100);
  KWeightFilter fresh;
  EXPECT_NE(continued, fresh.PerformKWeighting(0.5, 44100));
  EXPECT_EQ(b.CurrentRate(), 44100);
  EXPECT_NE(continued, a.PerformKWeighting(0.5, 48000));
}

TEST(KWeightFilter, SilenceEndsInPositiveZero) {
  KWeightFilter filter;
  filter.PerformKWeighting(1.0, 48000);
  double y = 1.0;
  for (int i = 0; i < 2000000 && y != 0.0; ++i) y = filter.PerformKWeighting(0.0, 48000);
  EXPECT_EQ(y, 0.0);
  EXPECT_FALSE(std::signbit(y));
  EXPECT_FALSE(std::signbit(filter.PerformKWeighting(-0.0, 48000)));
}

TEST(KWeightFilter, BlockPathEqualsPerSamplePath) {
  KWeightFilter perSample, block;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> in(1001), out(1001);
  for (double& v : in) v = noise(random);
  block.FilterBlock(in.data(), out.data(), 1001, 44100);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], perSample.PerformKWeighting(in[i], 44100)) << i;
}

// The paired path rearranges the recursion; it must still give every output
// of the per-sample path exactly, through the flush of a decaying tail too.
TEST(KWeightFilter, PairedPathEqualsPerSamplePathThroughSilence) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int length = 400000;
  std::vector<double> left(length, 0.0), right(length, 0.0), outLeft(length), outRight(length);
  for (int i = 0; i < 3000; ++i) left[static_cast<size_t>(i)] = noise(random);
  for (int i = 0; i < 500; ++i) right[static_cast<size_t>(i)] = 1e-300 * noise(random);
  KWeightFilter a, b, referenceA, referenceB;
  for (int done = 0; done < length; done += 777) {
    const int n = std::min(777, length - done);
    KWeightFilter::FilterPair(a, b, &left[static_cast<size_t>(done)], &right[static_cast<size_t>(done)],
                              &outLeft[static_cast<size_t>(done)], &outRight[static_cast<size_t>(done)], n, 48000);
  }
  for (int i = 0; i < length; ++i) {
    ASSERT_EQ(outLeft[static_cast<size_t>(i)], referenceA.PerformKWeighting(left[static_cast<size_t>(i)], 48000)) << i;
    ASSERT_EQ(outRight[static_cast<size_t>(i)], referenceB.PerformKWeighting(right[static_cast<size_t>(i)], 48000)) << i;
  }
  EXPECT_EQ(outLeft.back(), 0.0);
  EXPECT_FALSE(std::signbit(outLeft.back()));
}

// The block kernel, channels side by side in vector lanes, on each vector
// unit, against the per-sample filters and windows. The signal passes
// through values the recursions flush (subnormal filter outputs, subnormal
// energies in the windows), where the kernel's fast pass must give way to
// its exact one: the filters' states (seen through a probe sample) and the
// windows' sums must still be the per-sample path's, bit for bit.
class LaneGroups : public ::testing::TestWithParam<vector_unit::Unit> {
 protected:
  void SetUp() override {
    vector_unit::Use(GetParam());
    if (vector_unit::Active() != GetParam()) GTEST_SKIP() << "this processor lacks the unit";
  }
  void TearDown() override { vector_unit::Use(vector_unit::Best()); }
};

// Stretches of 300 samples at levels from full scale down to where the
// filters' outputs or their squares are subnormal: on every channel alike
// for the first 1800 samples, so that the windows hold nothing larger, then
// each channel a stretch ahead of the one before.
double Stretch(int ch, int n) {
  std::minstd_rand random(static_cast<unsigned>(n * 7 + ch * 1000003));
  const double scales[] = {1e-306, 0.0, 3e-155, 1e-158, 3e-155, 0.0, 0.5, 0.25};
  return scales[(n / 300 + (n < 1800 ? 0 : ch)) % 8] * (static_cast<double>(random()) / random.max() - 0.5);
}

TEST_P(LaneGroups, EqualThePerSampleFiltersAndWindows) {
  constexpr int kRate = 48000;
  const double weights[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
  // Runs shorter than, as long as and just past the lag of a kernel that
  // runs one section a few samples behind the other, and a long one.
  for (int run : {97, 1, 3, 4, 5}) {
    for (int channels : {1, 2, 3, 6}) {
      for (bool windows : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << channels << " channels" << (windows ? ", windows" : "") << ", runs of " << run);
        std::vector<KWeightFilter> reference(static_cast<size_t>(channels)), block(reference);
        Average referenceM, referenceS, blockM, blockS;
        for (Average* a : {&referenceM, &blockM}) a->Prime(400.0, kRate);
        for (Average* a : {&referenceS, &blockS}) a->Prime(3000.0, kRate);
        const int group = KWeightFilter::GroupSize();
        constexpr int kLongest = 97;
        const int kRun = run;
        alignas(64) double frames[kLongest * KWeightFilter::kMaxLanes];
        double input[6][kLongest], energy[kLongest], expected[kLongest];
        for (int start = 0; start < 4800; start += kRun) {
          for (int i = 0; i < kRun; ++i) {
            double s = 0.0;
            for (int ch = 0; ch < channels; ++ch) {
              input[ch][i] = Stretch(ch, start + i);
              const double y = reference[static_cast<size_t>(ch)].PerformKWeighting(input[ch][i], kRate);
              s += weights[ch] * y * y;
            }
            expected[i] = s;
            if (windows) {
              referenceM.average(s, 400.0, kRate);
              referenceS.average(s, 3000.0, kRate);
            }
          }
          Average::Run momentary(blockM, 400.0, kRate, kRun), shortTerm(blockS, 3000.0, kRate, kRun);
          for (int ch = 0; ch < channels; ch += group) {
            const int together = std::min(group, channels - ch);
            const int lanes = KWeightFilter::LanesFor(together);
            for (int i = 0; i < kRun; ++i)
              for (int j = 0; j < lanes; ++j) frames[i * lanes + j] = j < together ? input[ch + j][i] : 0.0;
            const bool last = ch + together == channels;
            KWeightFilter::MeasureRun(&block[static_cast<size_t>(ch)], together, weights + ch, frames, kRun, kRate,
                                      energy, ch > 0, windows && last ? &momentary : nullptr,
                                      windows && last ? &shortTerm : nullptr);
          }
          momentary.Close();
          shortTerm.Close();
          SCOPED_TRACE(start);
          if (windows) {
            ASSERT_EQ(blockM.SettledMean(), referenceM.SettledMean());
            ASSERT_EQ(blockS.SettledMean(), referenceS.SettledMean());
            ASSERT_EQ(blockM.LastLeft(), referenceM.LastLeft());
          } else {
            for (int i = 0; i < kRun; ++i) ASSERT_EQ(energy[i], expected[i]) << i;
          }
          for (int ch = 0; ch < channels; ++ch) {
            KWeightFilter probeBlock = block[static_cast<size_t>(ch)],
                          probeReference = reference[static_cast<size_t>(ch)];
            ASSERT_EQ(probeBlock.PerformKWeighting(1e-300, kRate), probeReference.PerformKWeighting(1e-300, kRate))
                << ch;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Units, LaneGroups,
                         ::testing::Values(vector_unit::Unit::kPortable, vector_unit::Unit::kAvx2,
                                           vector_unit::Unit::kAvx512, vector_unit::Unit::kAvx512Vnni),
                         [](const ::testing::TestParamInfo<vector_unit::Unit>& info) {
                           return info.param == vector_unit::Unit::kPortable ? std::string("Portable")
                                  : info.param == vector_unit::Unit::kAvx2   ? std::string("Avx2")
                                  : info.param == vector_unit::Unit::kAvx512 ? std::string("Avx512")
                                                                             : std::string("Avx512Vnni");
                         });

TEST(Average, FillsThenHoldsTheMean) {
  Average a;
  const int n = 48;  // 1 ms at 48 kHz
  for (int k = 1; k <= n; ++k) EXPECT_NEAR(a.average(1.0, 1.0, 48000.0), double(k) / n, 1e-12);
  EXPECT_NEAR(a.average(1.0, 1.0, 48000.0), 1.0, 1e-12);
  Average one;
  EXPECT_EQ(one.average(0.25, 1.0, 1000.0), 0.25);
  EXPECT_EQ(one.average(0.75, 1.0, 1000.0), 0.75);
  // A new rate restarts the window.
  EXPECT_NEAR(a.average(1.0, 1.0, 44100.0), 1.0 / 44.1, 1e-12);
}

// A cleared window reads as zeros from then on, whether the samples after
// the clear go one by one or in runs, and also when it is cleared again
// before the old contents have all been passed.
TEST(Average, ClearedWindowEqualsAFreshOneOnEveryPath) {
  const int runs[] = {1, 5, 17, 40, 3, 60, 2};
  for (bool blockPath : {false, true}) {
    SCOPED_TRACE(blockPath ? "runs" : "per sample");
    Average cleared, fresh;
    for (int i = 0; i < 70; ++i) cleared.average(1.0 + i, 1.0, 48000.0);  // index mid-window
    cleared.Clear();
    fresh.Prime(1.0, 48000.0);
    double x = 0.25;
    int round = 0;
    for (int count : runs) {
      if (++round == 3) {  // cleared again with old contents still ahead of the index
        cleared.Clear();
        fresh = Average();
        fresh.Prime(1.0, 48000.0);
      }
      if (blockPath) {
        Average::Run a(cleared, 1.0, 48000.0, count), b(fresh, 1.0, 48000.0, count);
        for (int i = 0; i < count; ++i, x += 0.5) {
          a.Push(x);
          b.Push(x);
          ASSERT_EQ(a.Mean(), b.Mean());
        }
        a.Close();
        b.Close();
      } else {
        for (int i = 0; i < count; ++i, x += 0.5) ASSERT_EQ(cleared.average(x, 1.0, 48000.0), fresh.average(x, 1.0, 48000.0));
      }
      ASSERT_EQ(cleared.LastLeft(), fresh.LastLeft());
    }
  }
}

TEST(AbsMax, HoldsTheLargestForTheWindowThenFallsBack) {
  abs_max m;
  m.abs_max_samples(0.5, 80);
  EXPECT_EQ(m.abs_max_samples(-2.0, 80), 2.0);
  for (int i = 1; i < 80; ++i) ASSERT_EQ(m.abs_max_samples(0.1, 80), 2.0) << i;
  EXPECT_EQ(m.abs_max_samples(0.1, 80), 0.1);  // 0.5 left earlier, 2.0 just left
  EXPECT_EQ(m.abs_max_samples(7.0, 0), 7.0);
}

TEST(AbsMax, TwoEqualMaximaHoldUntilBothLeave) {
  abs_max m;
  m.abs_max_samples(1.0, 4);
  m.abs_max_samples(1.0, 4);
  m.abs_max_samples(0.2, 4);
  m.abs_max_samples(0.2, 4);
  EXPECT_EQ(m.abs_max_samples(0.2, 4), 1.0);  // the first left, the second is inside
  EXPECT_EQ(m.abs_max_samples(0.2, 4), 0.2);
}

TEST(TruePeak, ConstantAndImpulseResponses) {
  quorvel_true_peak dc;
  double v = 0.0;
  for (int i = 0; i < 40; ++i) v = dc.get_true_peak(1.0);
  EXPECT_NEAR(v, 1.009, 0.001);

  quorvel_true_peak impulse;
  EXPECT_EQ(impulse.get_true_peak(1.0), 1.0);
  for (int i = 0; i < 40; ++i) EXPECT_LE(impulse.get_true_peak(0.0), 4 * 0.245155966844678 + 1e-12);
  quorvel_true_peak negative;
  EXPECT_GE(negative.get_true_peak(-0.5), 0.5);
}

TEST(TruePeak, BlockPathEqualsPerSampleMaximumOnOddRuns) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  quorvel_true_peak perSample, block;
  const int runs[] = {1, 3, 4, 7, 255, 256, 257, 1000, 2};
  std::vector<double> storage(1100);
  for (int run : runs) {
    double* in = storage.data() + (run % 3);  // misaligned starts too
    for (int i = 0; i < run; ++i) in[i] = noise(random);
    double expected = 0.0;
    for (int i = 0; i < run; ++i) expected = std::max(expected, perSample.get_true_peak(in[i]));
    // Equal but for fused multiply-adds on processors that have them.
    ASSERT_NEAR(block.BlockPeak(in, run), expected, 1e-13 * expected) << run;
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(block.PhaseOutput(p), perSample.PhaseOutput(p));
}

// The block path screens spans in single precision and computes in double
// only those that could reach the running maximum it is given: what comes
// back must still be the exact peak whenever it lies above that maximum, on
// every unit, down to the last bits. Running maxima just below and above the
// peak catch a screen that rules out too much; tiny and huge inputs, the
// screen's underflow and overflow; silence and a lone sample too small for
// single precision, a span ruled out as silent that is not (a negative
// running maximum must still give the peak of silence, zero). A block whose
// samples were rounded to single precision as they were taken (as the
// engine does) gives the same.
TEST(TruePeak, ScreenedBlocksGiveTheExactPeakAboveTheRunningMaximum) {
  struct Signal {
    const char* name;
    double (*sample)(std::mt19937&, int);
  };
  const Signal signals[] = {
      {"noise", [](std::mt19937& r, int) { return std::uniform_real_distribution<double>(-1.0, 1.0)(r); }},
      {"spike", [](std::mt19937& r, int n) {
         return n % 173 == 90 ? 0.9 : 1e-3 * std::uniform_real_distribution<double>(-1.0, 1.0)(r);
       }},
      {"sine", [](std::mt19937&, int n) { return 0.9 * std::sin(2.0 * M_PI * 997.0 * n / 48000.0); }},
      {"tiny", [](std::mt19937& r, int) { return 1e-300 * std::uniform_real_distribution<double>(-1.0, 1.0)(r); }},
      {"huge", [](std::mt19937& r, int n) {
         return (n % 2 ? -3e38 : 3e38) * std::uniform_real_distribution<double>(0.5, 1.0)(r);
       }},
      {"huge after quiet", [](std::mt19937& r, int n) {  // the block alone is too large to screen
         return (n < 100 ? 1e-3 : (n % 2 ? -3e38 : 3e38)) * std::uniform_real_distribution<double>(0.5, 1.0)(r);
       }},
      {"taps' signs", [](std::mt19937&, int n) {  // every product of a phase adds: its sums at their widest
         static const quorvel_true_peak filter;
         return filter.Coefficient(4 * ((31000 - n) % 31)) < 0.0 ? -1.0 : 1.0;
       }},
      {"loud history", [](std::mt19937& r, int n) {  // what the block reads before it sets the scale
         return n == 95 ? 1.0 : 1e-4 * std::uniform_real_distribution<double>(-1.0, 1.0)(r);
       }},
      {"silence", [](std::mt19937&, int) { return 0.0; }},
      {"silence after sound", [](std::mt19937& r, int n) {  // the filter's tail still rings in the block
         return n < 100 ? std::uniform_real_distribution<double>(-1.0, 1.0)(r) : 0.0;
       }},
      {"one sample too quiet for single precision", [](std::mt19937&, int n) { return n == 350 ? -1e-300 : 0.0; }},
  };
  const vector_unit::Unit units[] = {vector_unit::Unit::kPortable, vector_unit::Unit::kAvx2,
                                     vector_unit::Unit::kAvx512, vector_unit::Unit::kAvx512Vnni};
  const int runs[] = {1, 31, 33, 480, 512, 700};
  std::vector<double> in(800);
  struct BestUnitAfterwards {  // even when an assertion ends the test early
    ~BestUnitAfterwards() { vector_unit::Use(vector_unit::Best()); }
  } restore;
  for (vector_unit::Unit unit : units) {
    vector_unit::Use(unit);
    if (vector_unit::Active() != unit) continue;
    for (const Signal& signal : signals) {
      for (int run : runs) {
        std::mt19937 random(static_cast<unsigned>(run));
        for (int n = 0; n < 100 + run; ++n) in[static_cast<size_t>(n)] = signal.sample(random, n);
        quorvel_true_peak reference;
        for (int n = 0; n < 100; ++n) reference.get_true_peak(in[static_cast<size_t>(n)]);
        double peak = 0.0;
        for (int n = 100; n < 100 + run; ++n) peak = std::max(peak, reference.get_true_peak(in[static_cast<size_t>(n)]));
        for (double atLeast : {0.0, peak * (1.0 - 1e-9), peak * (1.0 + 1e-9), -1.0}) {
          for (bool takenNarrowed : {false, true}) {
            if (takenNarrowed && run > quorvel_true_peak::kNarrowedMost) continue;
            quorvel_true_peak block;
            block.BlockPeak(in.data(), 100);
            double found;
            if (takenNarrowed) {
              quorvel_true_peak::NarrowedRoom room;
              std::vector<double> taken(static_cast<size_t>(run));
              const bool fit = KWeightFilter::TakeSamples(in.data() + 100, run, taken.data(), nullptr, 0, 0, room.At(),
                                                          quorvel_true_peak::kLargestScreened);
              found = block.BlockPeakNarrowed(taken.data(), room, fit, run, atLeast);
            } else {
              found = block.BlockPeak(in.data() + 100, run, atLeast);
            }
            const double expected = std::max(atLeast, peak);
            ASSERT_NEAR(found, expected, 1e-13 * expected) << signal.name << " run " << run << " at least " << atLeast
                                                           << " unit " << static_cast<int>(unit)
                                                           << (takenNarrowed ? " narrowed" : "");
          }
        }
      }
    }
  }
}

}  // namespace
