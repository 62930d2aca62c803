/*
 * Tests IParam's Init calls, checking the type, range, step and display precision each one sets.
 * It follows normalised values through the shape into the range and back, and checks how Set
 * clamps and turns away non-finite values. It also covers how values become host display text,
 * labels and display-text lookups. Every parameterised case builds a fresh IParam through its init
 * function pointer, so no state carries between cases.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "WDL/IPlug/IParam.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Formats a value into a 64-byte buffer the way a host would see it. normalized means the value is
// given in 0..1, and withTexts lets a display text replace the number.
std::string Display(const IParam& p, double value, bool normalized = false, bool withTexts = true) {
  char out[64];
  p.GetDisplayForHost(value, normalized, out, sizeof(out), withTexts);
  return out;
}
}  // namespace

TEST(IParamInit, DefaultsBeforeInit) {
  IParam p;
  EXPECT_EQ(p.Type(), IParam::kTypeNone);
  EXPECT_EQ(p.Value(), 0.0);
  EXPECT_EQ(p.GetMax(), 1.0);
  EXPECT_TRUE(p.GetCanAutomate());
  EXPECT_FALSE(p.GetIsMeta());
}

struct RangeCase {
  const char* what;
  void (*init)(IParam&);
  IParam::EParamType type;
  double min, max, step;
  int precision;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class IParamRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(IParamRange, InitSetsTypeRangeStepAndPrecision) {
  const RangeCase& c = GetParam();
  IParam p;
  c.init(p);
  EXPECT_EQ(p.Type(), c.type) << c.what;
  EXPECT_EQ(p.GetMin(), c.min) << c.what;
  EXPECT_EQ(p.GetMax(), c.max) << c.what;
  EXPECT_EQ(p.GetStep(), c.step) << c.what;
  EXPECT_EQ(p.GetPrecision(), c.precision) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IParamRange,
    ::testing::Values(
        RangeCase{"bool", [](IParam& p) { p.InitBool("b", true); }, IParam::kTypeBool, 0, 1, 1, 0},
        RangeCase{"enum of 1 keeps max 1", [](IParam& p) { p.InitEnum("e", 0, 1); }, IParam::kTypeEnum, 0, 1, 1, 0},
        RangeCase{"enum of 5", [](IParam& p) { p.InitEnum("e", 0, 5); }, IParam::kTypeEnum, 0, 4, 1, 0},
        RangeCase{"int with equal bounds", [](IParam& p) { p.InitInt("i", 3, 3, 3); }, IParam::kTypeInt, 3, 4, 1, 0},
        RangeCase{"double step 0.1", [](IParam& p) { p.InitDouble("d", 0, -20, 0, 0.1); }, IParam::kTypeDouble,
                  -20, 0, 0.1, 1},
        RangeCase{"double step 2.5", [](IParam& p) { p.InitDouble("d", 0, -20, 0, 2.5); }, IParam::kTypeDouble,
                  -20, 0, 2.5, 1},
        RangeCase{"double step 1", [](IParam& p) { p.InitDouble("d", 0, -20, 0, 1); }, IParam::kTypeDouble, -20, 0,
                  1, 0},
        RangeCase{"double step 0.25", [](IParam& p) { p.InitDouble("d", 0, 0, 1, 0.25); }, IParam::kTypeDouble, 0,
                  1, 0.25, 2},
        RangeCase{"double step 0.001", [](IParam& p) { p.InitDouble("d", 0, 0, 1, 0.001); }, IParam::kTypeDouble,
                  0, 1, 0.001, 3},
        RangeCase{"double step 1e-7 caps at 6", [](IParam& p) { p.InitDouble("d", 0, 0, 1, 1e-7); },
                  IParam::kTypeDouble, 0, 1, 1e-7, 6},
        RangeCase{"double max raised to min + step", [](IParam& p) { p.InitDouble("d", 5, 5, 5, 0.5); },
                  IParam::kTypeDouble, 5, 5.5, 0.5, 1},
        RangeCase{"second init keeps the first type",
                  [](IParam& p) {
                    p.InitBool("b", false);
                    // The second Init takes over min, max and step, but the case expects the type
                    // to stay kTypeBool.
                    p.InitInt("i", 0, 0, 9);
                  },
                  IParam::kTypeBool, 0, 9, 1, 0}));

TEST(IParamInit, NotANumberStepGivesMaximumPrecision) {
  IParam p;
  p.InitDouble("d", 0, 0, 1, kNaN);
  EXPECT_EQ(p.GetPrecision(), 6);
}

TEST(IParamInit, ZeroShapeKeepsThePreviousShape) {
  IParam p;
  p.InitDouble("d", 0, 0, 1, 0.1, "", "", 2.0);
  // A zero shape, whether from Init or from SetShape, leaves the earlier shape of 2 in place, and
  // so does a NaN shape.
  p.InitDouble("d", 0, 0, 1, 0.1, "", "", 0.0);
  EXPECT_EQ(p.GetShape(), 2.0);
  p.SetShape(0.0);
  p.SetShape(kNaN);
  EXPECT_EQ(p.GetShape(), 2.0);
}

struct NormalizeCase {
  const char* what;
  void (*init)(IParam&);
  double normalized;
  double expected;
};
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.what; }

class IParamSetNormalized : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(IParamSetNormalized, MapsRoundsAndLimitsAboveOnly) {
  const NormalizeCase& c = GetParam();
  IParam p;
  c.init(p);
  p.SetNormalized(c.normalized);
  EXPECT_DOUBLE_EQ(p.Value(), c.expected) << c.what;
}

auto Int0to3 = [](IParam& p) { p.InitInt("i", 0, 0, 3); };
auto DoubleShape2 = [](IParam& p) { p.InitDouble("d", 0, 0, 100, 0.01, "", "", 2.0); };
auto DoubleStep5 = [](IParam& p) { p.InitDouble("d", 0, 0, 100, 5); };

// The cases fit value = min + normalized^shape * (max - min), with int, enum and bool rounded half
// up. On 0..3, 0.5 gives 1.5, which rounds to 2, and 0.49 gives 1.47, which rounds to 1. Above 1
// is limited: 1.2 gives 3.6, held at 3. Below 0 is not: -0.5 gives -1.5, which rounds to -1 and is
// not raised to 0. Doubles are not rounded to the step: 0.123 on 0..100 gives 12.3. Shape 2 turns
// 0.5 into 0.25 of the range, which is 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, IParamSetNormalized,
    ::testing::Values(NormalizeCase{"int half rounds up", Int0to3, 0.5, 2.0},
                      NormalizeCase{"int top", Int0to3, 1.0, 3.0},
                      NormalizeCase{"int above 1 limited", Int0to3, 1.2, 3.0},
                      NormalizeCase{"int just below a half", Int0to3, 0.49, 1.0},
                      NormalizeCase{"int below 0 not raised", Int0to3, -0.5, -1.0},
                      NormalizeCase{"double not rounded to step", DoubleStep5, 0.123, 12.3},
                      NormalizeCase{"double shape 2", DoubleShape2, 0.5, 25.0},
                      NormalizeCase{"enum rounds", [](IParam& p) { p.InitEnum("e", 0, 5); }, 0.3, 1.0},
                      NormalizeCase{"bool threshold", [](IParam& p) { p.InitBool("b", false); }, 0.5, 1.0}));

TEST(IParamNormalize, GetNormalizedClampsAndInvertsTheShape) {
  IParam p;
  p.InitDouble("d", 0, 0, 100, 0.01, "", "", 2.0);
  // 25 on 0..100 is 0.25 of the range, and undoing shape 2 takes its square root, 0.5. Values
  // outside the range clamp to 0 and 1.
  EXPECT_DOUBLE_EQ(p.GetNormalized(25.0), 0.5);
  EXPECT_EQ(p.GetNormalized(-5.0), 0.0);
  EXPECT_EQ(p.GetNormalized(500.0), 1.0);
  // Each normalised value must survive SetNormalized followed by GetNormalized to within 1e-12.
  for (double n : {0.0, 0.1, 0.37, 0.9, 1.0}) {
    p.SetNormalized(n);
    EXPECT_NEAR(p.GetNormalized(), n, 1e-12);
  }
}

TEST(IParamValue, NonFiniteValuesNeverEnter) {
  IParam p;
  p.InitDouble("d", 3.0, 0, 10, 0.1);
  for (double bad : {kNaN, kInf, -kInf}) {
    // NaN and both infinities are turned away by Set and by SetNormalized alike, so the value
    // stays 3.0.
    p.Set(bad);
    EXPECT_EQ(p.Value(), 3.0);
    p.SetNormalized(bad);
    EXPECT_EQ(p.Value(), 3.0);
  }
  IParam fractionalShape;
  fractionalShape.InitDouble("d", 1.0, 0, 10, 0.1, "", "", 0.5);
  fractionalShape.SetNormalized(-0.25);  // pow of a negative base: NaN
  EXPECT_EQ(fractionalShape.Value(), 1.0);
}

TEST(IParamValue, SetClampsIntoTheRange) {
  IParam p;
  p.InitInt("i", 0, -3, 3);
  p.Set(-10);
  EXPECT_EQ(p.Value(), -3.0);
  p.Set(10);
  EXPECT_EQ(p.Value(), 3.0);
  p.Set(1.7);  // no rounding to the step
  EXPECT_EQ(p.Value(), 1.7);
  // Int truncates toward zero: 1.7 reads 1 and -1.7 reads -1.
  EXPECT_EQ(p.Int(), 1);
  p.Set(-1.7);
  EXPECT_EQ(p.Int(), -1);
}

TEST(IParamValue, BoolReadsOnAtTheThreshold) {
  IParam p;
  p.InitDouble("d", 0, 0, 1, 0.01);
  // Bool reads on from 0.5 upward, so 0.49 is off.
  p.Set(0.49);
  EXPECT_FALSE(p.Bool());
  p.Set(0.5);
  EXPECT_TRUE(p.Bool());
}

TEST(IParamValue, DBToAmp) {
  IParam p;
  p.InitDouble("d", -6.0, -60, 12, 0.1);
  // -6 dB gives 10^(-6/20), about 0.501.
  EXPECT_NEAR(p.DBToAmp(), std::pow(10.0, -6.0 / 20.0), 1e-9);
}

struct DisplayCase {
  const char* what;
  void (*init)(IParam&);
  double value;
  bool normalized;
  bool withTexts;
  const char* expected;
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.what; }

class IParamDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(IParamDisplay, Text) {
  const DisplayCase& c = GetParam();
  IParam p;
  c.init(p);
  EXPECT_EQ(Display(p, c.value, c.normalized, c.withTexts), c.expected) << c.what;
}

auto Bool = [](IParam& p) { p.InitBool("b", false, "unit"); };
auto Precision0 = [](IParam& p) { p.InitDouble("d", 0, -10, 10, 1); };
auto Precision1 = [](IParam& p) { p.InitDouble("d", 0, -10, 10, 0.1); };
auto Negated = [](IParam& p) {
  p.InitInt("i", 0, 0, 5);
  p.NegateDisplay();
  p.SetDisplayText(3, "three");
};

// Precision 0 truncates (2.7 shows "2", -0.9 shows "0"), while precision 1 rounds (2.76 shows
// "2.8"). Normalised 0.75 on -10..10 is -10 + 0.75 * 20 = 5.0. Negation flips the number but never
// a display text, and with texts off the negated number shows. A huge value at precision 0
// saturates at the largest 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, IParamDisplay,
    ::testing::Values(DisplayCase{"bool off", Bool, 0, false, true, "off"},
                      DisplayCase{"bool on", Bool, 1, false, true, "on"},
                      DisplayCase{"bool without texts", Bool, 1, false, false, "1"},
                      DisplayCase{"precision 0 truncates", Precision0, 2.7, false, true, "2"},
                      DisplayCase{"precision 0 truncates toward zero", Precision0, -0.9, false, true, "0"},
                      DisplayCase{"precision 1", Precision1, 2.7, false, true, "2.7"},
                      DisplayCase{"precision 1 rounds", Precision1, 2.76, false, true, "2.8"},
                      DisplayCase{"normalised input", Precision1, 0.75, true, true, "5.0"},
                      DisplayCase{"negated number", Negated, 2, false, true, "-2"},
                      DisplayCase{"display text never negated", Negated, 3, false, true, "three"},
                      DisplayCase{"negated without texts", Negated, 3, false, false, "-3"},
                      DisplayCase{"huge value at precision 0", Precision0, 3.4e38, false, true, "2147483647"}));

TEST(IParamDisplay, NeverWritesPastTheBuffer) {
  IParam p;
  p.InitDouble("d", 0, -1e39, 1e39, 0.5);
  char out[40];
  // Fills the buffer with 'x' so that any write past the declared size shows.
  std::memset(out, 'x', sizeof(out));
  // With 32 bytes declared, the text is cut to 31 characters plus the terminator, and out[32] must
  // still be 'x'.
  p.GetDisplayForHost(3.4e38, false, out, 32, true);
  EXPECT_EQ(std::strlen(out), 31u);
  EXPECT_EQ(out[32], 'x');
  p.GetDisplayForHost(1.0, false, out, 0, true);  // nothing written
  EXPECT_EQ(out[32], 'x');
}

TEST(IParamTexts, LabelIsEmptyWhileTheValueHasADisplayText) {
  IParam p;
  p.InitBool("b", true, "unit");
  // The bool's texts "off" and "on" cover both its values, so its label is empty. The int shows
  // "dB" at 0, which has no text. At 1.9 it shows an empty label, because 1.9 finds the text set
  // for 1.
  EXPECT_STREQ(p.GetLabelForHost(), "");
  IParam q;
  q.InitInt("i", 0, 0, 5, "dB");
  q.SetDisplayText(1, "one");
  EXPECT_STREQ(q.GetLabelForHost(), "dB");
  q.Set(1.9);
  EXPECT_STREQ(q.GetLabelForHost(), "");
}

TEST(IParamTexts, LookupsFindTheFirstPair) {
  IParam p;
  p.InitEnum("e", 0, 3);
  p.SetDisplayText(0, "zero");
  p.SetDisplayText(1, "one");
  // A second text for value 0 is added as a new entry rather than replacing the first. That makes
  // three texts, and lookup by value still finds "zero".
  p.SetDisplayText(0, "again");
  EXPECT_EQ(p.GetNDisplayTexts(), 3);
  EXPECT_STREQ(p.GetDisplayText(0), "zero");
  // A value with no text gives an empty string, while an index past the list gives nullptr.
  EXPECT_STREQ(p.GetDisplayText(7), "");
  int value = -1;
  EXPECT_STREQ(p.GetDisplayTextAtIdx(2, &value), "again");
  EXPECT_EQ(value, 0);
  EXPECT_EQ(p.GetDisplayTextAtIdx(3, &value), nullptr);
  EXPECT_TRUE(p.MapDisplayText("one", &value));
  EXPECT_EQ(value, 1);
  value = 42;
  // MapDisplayText compares case-sensitively, and on a miss it leaves the output value untouched.
  EXPECT_FALSE(p.MapDisplayText("One", &value));
  EXPECT_EQ(value, 42);
}

TEST(IParamTexts, LongTextsAreCut) {
  IParam p;
  const std::string longName(100, 'n');
  p.InitInt(longName.c_str(), 0, 0, 1, longName.c_str(), longName.c_str());
  p.SetDisplayText(0, longName.c_str());
  // Name, group and display text each keep 31 of the 100 characters.
  EXPECT_EQ(std::strlen(p.GetNameForHost()), 31u);
  EXPECT_EQ(std::strlen(p.GetParamGroupForHost()), 31u);
  EXPECT_EQ(std::strlen(p.GetDisplayText(0)), 31u);
}
