// Resampling of history arrays: the kernels of GetValue and the combining
// steps of Interpolate over the three element types.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Resampler2.h"

namespace {

// Kernels that pass through the samples and reproduce a straight line.
const int kInterpolatingLineKernels[] = {
    interp_linear,           interp_lagrange_4p3o_x,  interp_lagrange_4p3o_z,  interp_hermite_4p3o_x,
    interp_hermite_4p3o_z,   interp_osculating_4p5o_x, interp_osculating_4p5o_z, interp_watte_4p2o_x,
    interp_watte_4p2o_z,     interp_lagrange_6p5o_x,  interp_lagrange_6p5o_z,  interp_hermite_6p3o_x,
    interp_hermite_6p3o_z,   interp_hermite_6p5o_x,   interp_hermite_6p5o_z,   interp_osculating_6p5o_x,
    interp_osculating_6p5o_z};

std::vector<double> Polynomial(int n, std::initializer_list<double> coefficients) {
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) {
    double power = 1.0;
    for (double c : coefficients) {
      values[i] += c * power;
      power *= i;
    }
  }
  return values;
}

double PolynomialAt(double x, std::initializer_list<double> coefficients) {
  double sum = 0.0, power = 1.0;
  for (double c : coefficients) {
    sum += c * power;
    power *= x;
  }
  return sum;
}

}  // namespace

TEST(GetValue, EveryClassicKernelKeepsAConstantAndEveryOptimalOneNearly) {
  const std::vector<double> flat(12, 3.0);
  for (int kernel = 0; kernel < interp_count; ++kernel) {
    const bool optimal = (kernel >= interp_optimal_2p3o_2x && kernel <= interp_optimal_2p3o_32x) ||
                         (kernel >= interp_optimal_4p2o_2x && kernel <= interp_optimal_4p4o_32x) ||
                         kernel >= interp_optimal_6p4o_2x;
    for (double x : {0.0, 0.3, 0.5, 0.9}) {
      const double v = GetValue(flat.data(), 5, x, 11, false, kernel, inner_none);
      EXPECT_NEAR(v, 3.0, optimal ? 0.02 : 1e-12) << "kernel " << kernel << " x " << x;
    }
  }
}

TEST(GetValue, InterpolatingKernelsFollowAStraightLine) {
  const auto line = Polynomial(12, {2.0, 0.75});
  for (int kernel : kInterpolatingLineKernels)
    for (double x : {0.0, 0.25, 0.5, 0.8})
      EXPECT_NEAR(GetValue(line.data(), 5, x, 11, false, kernel, inner_none), PolynomialAt(5 + x, {2.0, 0.75}), 1e-9)
          << "kernel " << kernel << " x " << x;
}

TEST(GetValue, HigherOrderKernelsReproduceTheirPolynomials) {
  struct Case {
    int kernel;
    std::initializer_list<double> polynomial;
  };
  const std::initializer_list<double> cubic = {1.0, -0.5, 0.25, 0.125};
  const std::initializer_list<double> quartic = {1.0, -0.5, 0.25, 0.125, -0.03};
  const std::initializer_list<double> quintic = {1.0, -0.5, 0.25, 0.125, -0.03, 0.01};
  const Case cases[] = {
      {interp_lagrange_4p3o_x, cubic},  {interp_hermite_6p3o_x, cubic},      {interp_lagrange_6p5o_x, quintic},
      {interp_lagrange_6p5o_z, quintic}, {interp_osculating_6p5o_x, quartic}, {interp_hermite_4p3o_x, {0.0, 1.0, 0.5}},
  };
  for (const Case& c : cases) {
    const auto values = Polynomial(12, c.polynomial);
    for (double x : {0.2, 0.5, 0.7})
      EXPECT_NEAR(GetValue(values.data(), 5, x, 11, false, c.kernel, inner_none), PolynomialAt(5 + x, c.polynomial),
                  1e-8)
          << "kernel " << c.kernel << " x " << x;
  }
}

TEST(GetValue, BSplinesSmoothWithTheirPublishedWeights) {
  // An impulse read at its own position gives the centre weight of the basis.
  std::vector<double> impulse(12, 0.0);
  impulse[5] = 1.0;
  EXPECT_NEAR(GetValue(impulse.data(), 5, 0.0, 11, false, interp_bspline_4p3o_x, 0), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(GetValue(impulse.data(), 5, 0.0, 11, false, interp_bspline_6p5o_x, 0), 66.0 / 120.0, 1e-12);
  EXPECT_NEAR(GetValue(impulse.data(), 4, 0.0, 11, false, interp_bspline_6p5o_x, 0), 26.0 / 120.0, 1e-12);
  EXPECT_NEAR(GetValue(impulse.data(), 3, 0.0, 11, false, interp_bspline_6p5o_x, 0), 1.0 / 120.0, 1e-12);
}

TEST(GetValue, EdgesRepeatTheEndElementAndOddKernelsGiveZero) {
  const double a[] = {10.0, 20.0, 30.0};
  struct Case {
    int index;
    double frac;
    int kernel;
    double expected;
  };
  const Case cases[] = {
      {2, 0.7, interp_linear, 30.0},         // y1 clamps to y0 at last
      {0, 0.5, interp_nearest, 10.0},        // 0.5 still reads y0
      {0, 0.5000001, interp_nearest, 20.0},  // just above reads y1
      {0, 0.0, interp_lagrange_6p5o_x, 10.0},
      {2, 0.0, interp_hermite_6p5o_x, 30.0},
      {1, 0.5, interp_cosine, 25.0},
      {1, 0.5, -1, 0.0},
      {1, 0.5, interp_count, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(GetValue(a, c.index, c.frac, 2, false, c.kernel, inner_none), c.expected)
        << "index " << c.index << " frac " << c.frac << " kernel " << c.kernel;
}

TEST(GetValue, StrayIndexOrEmptyArrayStaysInsideTheArray) {
  const double a[] = {10.0, 20.0, 30.0};
  EXPECT_DOUBLE_EQ(GetValue(a, 7, 0.0, 2, false, interp_none, 0), 30.0);
  EXPECT_DOUBLE_EQ(GetValue(a, -4, 0.0, 2, false, interp_none, 0), 10.0);
  EXPECT_DOUBLE_EQ(GetValue(a, 0, 0.0, -1, false, interp_linear, 0), 0.0);
  EXPECT_DOUBLE_EQ(GetValue<double>(nullptr, 0, 0.0, 2, false, interp_linear, 0), 0.0);
}

TEST(GetValue, LogarithmicAxisMapsTheEndsToAThousandthAndToLast) {
  std::vector<int> identity(1001);
  for (int i = 0; i <= 1000; ++i) identity[i] = i;
  EXPECT_EQ(GetValue(identity.data(), 0, 0.0, 1000, true, interp_none, 0), 1);
  EXPECT_EQ(GetValue(identity.data(), 1000, 0.0, 1000, true, interp_none, 0), 1000);
  EXPECT_EQ(GetValue(identity.data(), 500, 0.0, 1000, true, interp_none, 0), 31);  // 1000 * 10^-1.5
}

TEST(GetValue, IntermediatesFollowTheElementType) {
  // Linear between 1 and 2 at 0.5: 1.5 as double and float, truncated to 1 as int.
  const double d[] = {1.0, 2.0};
  const float f[] = {1.0f, 2.0f};
  const int i[] = {1, 2};
  EXPECT_DOUBLE_EQ(GetValue(d, 0, 0.5, 1, false, interp_linear, 0), 1.5);
  EXPECT_FLOAT_EQ(GetValue(f, 0, 0.5, 1, false, interp_linear, 0), 1.5f);
  EXPECT_EQ(GetValue(i, 0, 0.5, 1, false, interp_linear, 0), 1);
  // Catmull-Rom over 0, 0, 3, 3 at 0.75: 2.39 with double coefficients, but
  // c1 = 1.5 and c2 = 4.5 held as int give 1.73, truncated to 1.
  const int steps[] = {0, 0, 3, 3};
  EXPECT_EQ(GetValue(steps, 1, 0.75, 3, false, interp_hermite_4p3o_x, 0), 1);
}

TEST(Interpolate, CombinesTheValuesUnderOneStep) {
  std::vector<double> ramp(101);
  for (int k = 0; k <= 100; ++k) ramp[k] = k;
  // Average at 2.0 over 3: linear values at 2, 3 and 4, divided by 3.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_linear, inner_average), 3.0);
  // Clamped at last 12: end 12, cnt 2, sub-step 2.5; only 10.0 visited, divided by 2.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 10.0, 5.0, 12, false, interp_linear, inner_average), 5.0);
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, inner_max), 4.0);
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, inner_min), 2.0);
  // A step below one reads the plain value at the position.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.5, 0.5, 100, false, interp_linear, inner_max), 2.5);
  // A step ending right at the position's own element reads it alone.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 100.0, 3.0, 100, false, interp_none, inner_average), 100.0);
  // An inner processing outside the enumeration.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, 9), 0.0);
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 0.5, 100, false, interp_none, 9), 2.0);
}

TEST(Interpolate, FlagsAndIntegerAverages) {
  const int flags[] = {2, 0, 1, 0};
  EXPECT_EQ(Interpolate(flags, 0.0, 3.0, 3, false, interp_none, inner_max), 2);
  const int counts[] = {1, 2, 2, 9};
  EXPECT_EQ(Interpolate(counts, 0.0, 3.0, 3, false, interp_none, inner_average), 1);  // 5 / 3 truncated
}

TEST(Interpolate, AStepAfterTheLastElementGivesTheNeutralValue) {
  const float f[] = {1.0f, 2.0f};
  const int i[] = {1, 2};
  const double d[] = {1.0, 2.0};
  EXPECT_EQ(Interpolate(f, 5.0, 2.0, 1, false, interp_none, inner_min), 3.4028234663852886e38f);
  EXPECT_EQ(Interpolate(f, 5.0, 2.0, 1, false, interp_none, inner_max), -3.4028234663852886e38f);
  EXPECT_EQ(Interpolate(i, 5.0, 2.0, 1, false, interp_none, inner_max), -2147483647);
  EXPECT_EQ(Interpolate(i, 5.0, 2.0, 1, false, interp_none, inner_min), 2147483647);
  EXPECT_EQ(Interpolate(d, 5.0, 2.0, 1, false, interp_none, inner_max), -1.7976931348623157e308);
  EXPECT_EQ(Interpolate(d, 5.0, 2.0, 1, false, interp_none, inner_average), 0.0);
}

TEST(Interpolate, ColumnMaximaNeverMissAPeak) {
  // The history graph's true-peak columns: 1000 values into 101 columns.
  for (int peakAt : {0, 1, 537, 998, 999}) {
    std::vector<float> levels(1000, 0.0f);
    levels[peakAt] = 9.0f;
    const int columns = 101;
    const double step = 999.0 / (columns - 1);
    float highest = 0.0f;
    for (int k = 0; k < columns; ++k)
      highest = std::max(highest, Interpolate(levels.data(), k * step, step, 999, false, interp_none, inner_max));
    EXPECT_EQ(highest, 9.0f) << "peak at " << peakAt;
  }
}

TEST(Interpolate, NonFinitePositionsGiveZero) {
  const double d[] = {1.0, 2.0};
  EXPECT_EQ(Interpolate(d, std::nan(""), 2.0, 1, false, interp_none, inner_max), 0.0);
  EXPECT_EQ(Interpolate(d, 0.0, INFINITY, 1, false, interp_none, inner_max), 0.0);
}
