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

// Samples a polynomial at the integer positions 0 to n-1, with coefficients in ascending order of
// power, so {2.0, 0.75} gives 2 + 0.75 i and values[4] is 5.0; each entry starts at zero from the
// vector's value-initialisation.
std::vector<double> Polynomial(int n, std::initializer_list<double> coefficients) {
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) {
    double power = 1.0;
    for (double c : coefficients) {
      values[i] += c * power;
      // Power restarts at 1 for every i, so at i = 0 only the constant term counts.
      power *= i;
    }
  }
  return values;
}

// Evaluates the same ascending coefficients at a real x, which gives the exact value a kernel
// should return between samples; {2.0, 0.75} at 5.25 gives 5.9375.
double PolynomialAt(double x, std::initializer_list<double> coefficients) {
  double sum = 0.0, power = 1.0;
  for (double c : coefficients) {
    sum += c * power;
    power *= x;
  }
  return sum;
}

}  // namespace

// Runs every kernel number below interp_count over twelve copies of 3.0 at index 5. Only the
// optimal families approximate rather than interpolate, so they get a 0.02 tolerance and every
// other kernel 1e-12.
TEST(GetValue, EveryClassicKernelKeepsAConstantAndEveryOptimalOneNearly) {
  const std::vector<double> flat(12, 3.0);
  for (int kernel = 0; kernel < interp_count; ++kernel) {
    // Which kernels count as optimal is decided by three enumeration ranges, so reordering the
    // enumeration changes which tolerance each kernel is held to.
    const bool optimal = (kernel >= interp_optimal_2p3o_2x && kernel <= interp_optimal_2p3o_32x) ||
                         (kernel >= interp_optimal_4p2o_2x && kernel <= interp_optimal_4p4o_32x) ||
                         kernel >= interp_optimal_6p4o_2x;
    for (double x : {0.0, 0.3, 0.5, 0.9}) {
      // The arguments are array, index, fraction, last index, logarithmic axis, kernel and inner
      // processing; index 5 keeps all six neighbours, 3 to 8, inside the twelve elements.
      const double v = GetValue(flat.data(), 5, x, 11, false, kernel, inner_none);
      EXPECT_NEAR(v, 3.0, optimal ? 0.02 : 1e-12) << "kernel " << kernel << " x " << x;
    }
  }
}

// The 4x to 32x members of the optimal families against the rows of their
// published constants: z = x - 1/2, coefficient i is the row's constants
// times (even1, even2, even3) for even i or (odd1, odd2, odd3) for odd i,
// and the value is Horner in z.
struct OptimalRow {
  // A raw enumeration number, so each row depends on the kernels keeping their positions in the
  // enumeration.
  int kernel;
  // How many of the six constant rows are used, from 3 to 6; the expected value is a polynomial in
  // z of one degree less.
  int coefficients;
  // Row i multiplies the three even sums when i is even and the three odd sums when i is odd.
  double constants[6][3];  // a four-point row leaves the third constant 0
};
// Rows are grouped by family: 23 to 26 and 28 to 31 use three or four coefficients over two
// constants, the rest five or six coefficients, and the six-point rows use the third constant.
const OptimalRow kPublishedRows[] = {
    {23, 3, {{0.38676264891201206, 0.11324319172521946, 0.0}, {0.01720901456660906, 0.32839294317251788, 0.0}, {-0.228653995318581881, 0.22858390767180370, 0.0}}},
    {24, 3, {{0.32852206663814043, 0.17147870380790242, 0.0}, {-0.35252373075274990, 0.45113687946292658, 0.0}, {-0.240052062078895181, 0.24004281672637814, 0.0}}},
    {25, 3, {{0.20204741371575463, 0.29795268253813623, 0.0}, {-1.11855475338366150, 0.70626377291054832, 0.0}, {-0.245061178654743641, 0.24506002360805534, 0.0}}},
    {26, 3, {{-0.04817865217726123, 0.54817866412548932, 0.0}, {-2.62328241292796620, 1.20778105913587620, 0.0}, {-0.247552438397138281, 0.24755229501840223, 0.0}}},
    {28, 4, {{0.46209345013918979, 0.03790693583186333, 0.0}, {0.51344507801315964, 0.16261507145522014, 0.0}, {-0.248540332990294211, 0.24853570133765701, 0.0}, {-0.42912649274763925, 0.13963062613760227, 0.0}}},
    {29, 4, {{0.46360002085841184, 0.03640000638072349, 0.0}, {0.52776949859997280, 0.15746108253367153, 0.0}, {-0.249658121535793251, 0.24965779466617388, 0.0}, {-0.46789242171187317, 0.15551896027602030, 0.0}}},
    {30, 4, {{0.46436507349411416, 0.03563492826010761, 0.0}, {0.53463126553787166, 0.15512856361039451, 0.0}, {-0.249923540967159741, 0.24992351991649797, 0.0}, {-0.48601256046234864, 0.16195131297091253, 0.0}}},
    {31, 4, {{0.46465589031535864, 0.03534410979496938, 0.0}, {0.53726845877054186, 0.15424449410914165, 0.0}, {-0.249981930954029101, 0.24998192963009191, 0.0}, {-0.49369595780454456, 0.16455902278580614, 0.0}}},
    {33, 5, {{0.46567255120778489, 0.03432729708429672, 0.0}, {0.53743830753560162, 0.15429462557307461, 0.0}, {-0.251942101340217441, 0.25194744935939062, 0.0}, {-0.46896069955075126, 0.15578800670302476, 0.0}, {0.00986988334359864, -0.00989340017126506, 0.0}}},
    {34, 5, {{0.46771532012068961, 0.03228466824404497, 0.0}, {0.55448654344364423, 0.14851181120641987, 0.0}, {-0.250587283698110121, 0.25058765188457821, 0.0}, {-0.49209020939096676, 0.16399414834151946, 0.0}, {0.00255074537015887, -0.00255226912537286, 0.0}}},
    {35, 5, {{0.46822774170144532, 0.03177225758005808, 0.0}, {0.55890365706150436, 0.14703258836343669, 0.0}, {-0.250153411893796031, 0.25015343462990891, 0.0}, {-0.49800710906733769, 0.16600005174304033, 0.0}, {0.00064264050033187, -0.00064273459469381, 0.0}}},
    {36, 5, {{0.46835497211269561, 0.03164502784253309, 0.0}, {0.56001293337091440, 0.14666238593949288, 0.0}, {-0.250038759826233691, 0.25003876124297131, 0.0}, {-0.49949850957839148, 0.16649935475113800, 0.0}, {0.00016095224137360, -0.00016095810460478, 0.0}}},
    {47, 5, {{0.26148143200222657, 0.22484494681472966, 0.01367360612950508}, {-0.20245593827436142, 0.29354348112881601, 0.06436924057941607}, {-0.022982104451679701, -0.09068617668887535, 0.11366875749521399}, {0.36296419678970931, -0.26421064520663945, 0.08591542869416055}, {0.02881527997393852, -0.04250898918476453, 0.01369173779618459}}},
    {48, 5, {{0.07571827673995030, 0.39809419102537769, 0.02618753167558019}, {-0.87079480370960549, 0.41706012247048818, 0.12392296259397995}, {0.186883718356452901, -0.40535151498252686, 0.21846781431808182}, {1.09174419992174300, -0.62917625718809478, 0.15915674384870970}, {0.03401038103941584, -0.05090907029392906, 0.01689861603514873}}},
    {49, 5, {{-0.30943127416213301, 0.75611844407537543, 0.05331283006820442}, {-2.23586327978235700, 0.66020840412562265, 0.25104761112921636}, {0.625420761014402691, -1.06313460380183860, 0.43771384337431529}, {2.57088518304678090, -1.36878543609177150, 0.30709424868485174}, {0.03755086455339280, -0.05631219122315393, 0.01876132424143207}}},
    {50, 5, {{-1.05730227922290790, 1.45069541587021430, 0.10660686335233649}, {-4.87455554035028720, 1.12509567592532630, 0.49985370215839708}, {1.479370435823112101, -2.34405608915933780, 0.86468565335070746}, {5.42677291742286180, -2.79672428287565160, 0.59267998874843331}, {0.03957507923965987, -0.05936083498715066, 0.01978575568000696}}},
    {52, 6, {{0.41496902959240894, 0.08343081932889224, 0.00160015038681571}, {0.31625515004859783, 0.21197848565176958, 0.00956166668408054}, {-0.203271896548875371, 0.17989908432249280, 0.02337283412161328}, {-0.20209241069835732, 0.01760734419526000, 0.02985927012435252}, {0.04100948858761910, -0.06147760875085254, 0.02046802954581191}, {0.06607747864416924, -0.03255079211953620, 0.00628989632244913}}},
    {53, 6, {{0.41660797292569773, 0.08188468587188069, 0.00150734119050266}, {0.32232780822726981, 0.21076321997422021, 0.00907649978070957}, {-0.205219993961471501, 0.18282942057327367, 0.02239057377093268}, {-0.21022298520246224, 0.02176417471349534, 0.02898626924395209}, {0.04149963966704384, -0.06224707096203808, 0.02074742969707599}, {0.07517133281176167, -0.03751837438141215, 0.00747588873055296}}},
    {54, 6, {{0.41809989254549901, 0.08049339946273310, 0.00140670799165932}, {0.32767596257424964, 0.20978189376640677, 0.00859567104974701}, {-0.206944618112960001, 0.18541689550861262, 0.02152772260740132}, {-0.21686095413034051, 0.02509557922091643, 0.02831484751363800}, {0.04163046817137675, -0.06244556931623735, 0.02081510113314315}, {0.07990500783668089, -0.03994519162531633, 0.00798609327859495}}},
    {55, 6, {{0.42685983409379380, 0.07238123511170030, 0.00075893079450573}, {0.35831772348893259, 0.20451644554758297, 0.00562658797241955}, {-0.217009177221292431, 0.20051376594086157, 0.01649541128040211}, {-0.25112715343740988, 0.04223025992200458, 0.02488727472995134}, {0.04166946673533273, -0.06250420114356986, 0.02083473440841799}, {0.08349799235675044, -0.04174912841630993, 0.00834987866042734}}},
};

// The family's 2x member: the kernel number of the row's family at ratio 2x.
int TwoTimesMember(int kernel) {
  // Before the six-point families each family is five consecutive numbers starting at
  // interp_optimal_4p2o_2x, so dividing the offset by 5 and multiplying back finds the family's
  // first member; an offset of 7 gives 5.
  if (kernel < interp_optimal_6p4o_2x) return interp_optimal_4p2o_2x + (kernel - interp_optimal_4p2o_2x) / 5 * 5;
  // The two six-point families are told apart only by which of their 2x numbers the kernel lies
  // past.
  return kernel < interp_optimal_6p5o_2x ? int(interp_optimal_6p4o_2x) : int(interp_optimal_6p5o_2x);
}

// Rebuilds each optimal kernel from its row alone and requires GetValue to match it to 1e-12, so
// any changed constant or wrong sign fails.
TEST(GetValue, EveryOptimalMemberFollowsItsPublishedRow) {
  const std::vector<double> samples = {0.4, -1.3, 2.2, 0.7, -0.2, 1.9, -2.4, 0.05, 1.1, -0.6, 0.3, 2.8};
  // The element at the index is y[2] and the next one is y[3], so the symmetric pairs centre on
  // the midpoint between them.
  const int index = 5;  // neighbours 3 .. 8 all inside the array
  const double y[6] = {samples[3], samples[4], samples[5], samples[6], samples[7], samples[8]};  // y-2 .. y3
  // Each even sum adds two points equally far from that midpoint; here even[0] is -2.4 + 1.9 =
  // -0.5 and odd[0] is -2.4 - 1.9 = -4.3.
  const double even[3] = {y[3] + y[2], y[4] + y[1], y[5] + y[0]};
  const double odd[3] = {y[3] - y[2], y[4] - y[1], y[5] - y[0]};
  for (const OptimalRow& row : kPublishedRows) {
    double constantSum = 0.0;
    // For a flat input v every even sum is 2v and every odd sum is 0, so only coefficient 0
    // remains and equals v exactly when its constants sum to 0.5.
    for (const double c : row.constants[0]) constantSum += c;
    EXPECT_NEAR(constantSum, 0.5, 1e-5) << "kernel " << row.kernel;
    for (double x : {0.0, 0.2, 0.5, 0.75, 0.99}) {
      const double z = x - 0.5;
      double expected = 0.0;
      // Horner's scheme from the highest coefficient down: expected becomes c(n-1), then c(n-2) +
      // z times it, down to c0.
      for (int i = row.coefficients - 1; i >= 0; --i) {
        const double* terms = i % 2 == 0 ? even : odd;
        const double c = row.constants[i][0] * terms[0] + row.constants[i][1] * terms[1] + row.constants[i][2] * terms[2];
        expected = c + z * expected;
      }
      // z is x - 0.5, so x = 0.5 reads coefficient 0 alone and x = 0 and 0.99 test both ends of
      // the polynomial.
      const double got = GetValue(samples.data(), index, x, 11, false, row.kernel, inner_none);
      EXPECT_NEAR(got, expected, 1e-12) << "kernel " << row.kernel << " x " << x;
      // A member still on its family's 2x constants is caught here.
      EXPECT_GT(std::abs(got - GetValue(samples.data(), index, x, 11, false, TwoTimesMember(row.kernel), inner_none)),
                1e-6)
          << "kernel " << row.kernel << " x " << x;
    }
  }
}

// A line of slope 0.75 through every sample; each listed kernel must return its exact value
// between samples, such as 5.9375 at index 5 with fraction 0.25.
TEST(GetValue, InterpolatingKernelsFollowAStraightLine) {
  const auto line = Polynomial(12, {2.0, 0.75});
  for (int kernel : kInterpolatingLineKernels)
    for (double x : {0.0, 0.25, 0.5, 0.8})
      EXPECT_NEAR(GetValue(line.data(), 5, x, 11, false, kernel, inner_none), PolynomialAt(5 + x, {2.0, 0.75}), 1e-9)
          << "kernel " << kernel << " x " << x;
}

// Pairs each kernel with the highest-degree polynomial it should reproduce exactly; the 1e-8
// tolerance allows rounding, as the quintic's values reach about 1600 at position 11.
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
  // Samples at integers come from Polynomial and the expected value at 5 + x from PolynomialAt, so
  // both share one coefficient order.
  for (const Case& c : cases) {
    const auto values = Polynomial(12, c.polynomial);
    for (double x : {0.2, 0.5, 0.7})
      EXPECT_NEAR(GetValue(values.data(), 5, x, 11, false, c.kernel, inner_none), PolynomialAt(5 + x, c.polynomial),
                  1e-8)
          << "kernel " << c.kernel << " x " << x;
  }
}

// A B-spline smooths instead of passing through the samples, so an impulse read at its own
// position returns the centre weight of the basis and not 1.
TEST(GetValue, BSplinesSmoothWithTheirPublishedWeights) {
  // An impulse read at its own position gives the centre weight of the basis.
  std::vector<double> impulse(12, 0.0);
  impulse[5] = 1.0;
  EXPECT_NEAR(GetValue(impulse.data(), 5, 0.0, 11, false, interp_bspline_4p3o_x, 0), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(GetValue(impulse.data(), 5, 0.0, 11, false, interp_bspline_6p5o_x, 0), 66.0 / 120.0, 1e-12);
  // Reading at index 4 leaves the impulse one step to the right, which gives the next weight of
  // the basis; index 3 is two steps away and gives the outer weight.
  EXPECT_NEAR(GetValue(impulse.data(), 4, 0.0, 11, false, interp_bspline_6p5o_x, 0), 26.0 / 120.0, 1e-12);
  EXPECT_NEAR(GetValue(impulse.data(), 3, 0.0, 11, false, interp_bspline_6p5o_x, 0), 1.0 / 120.0, 1e-12);
}

// Three elements with last index 2: neighbours past either end take the end element, and kernel
// numbers outside the enumeration return 0.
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
  // Cosine at fraction 0.5 weights both neighbours equally, so 20 and 30 give 25.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(GetValue(a, c.index, c.frac, 2, false, c.kernel, inner_none), c.expected)
        << "index " << c.index << " frac " << c.frac << " kernel " << c.kernel;
}

// Indices past either end are pulled back to the end elements, while a negative last index or a
// null array returns 0 without a read.
TEST(GetValue, StrayIndexOrEmptyArrayStaysInsideTheArray) {
  const double a[] = {10.0, 20.0, 30.0};
  EXPECT_DOUBLE_EQ(GetValue(a, 7, 0.0, 2, false, interp_none, 0), 30.0);
  EXPECT_DOUBLE_EQ(GetValue(a, -4, 0.0, 2, false, interp_none, 0), 10.0);
  EXPECT_DOUBLE_EQ(GetValue(a, 0, 0.0, -1, false, interp_linear, 0), 0.0);
  // The element type has to be named because nullptr gives the template nothing to deduce.
  EXPECT_DOUBLE_EQ(GetValue<double>(nullptr, 0, 0.0, 2, false, interp_linear, 0), 0.0);
}

// An identity array makes each returned value equal to the position the logarithmic mapping reads
// from, so the test checks the mapping itself.
TEST(GetValue, LogarithmicAxisMapsTheEndsToAThousandthAndToLast) {
  std::vector<int> identity(1001);
  for (int i = 0; i <= 1000; ++i) identity[i] = i;
  EXPECT_EQ(GetValue(identity.data(), 0, 0.0, 1000, true, interp_none, 0), 1);
  EXPECT_EQ(GetValue(identity.data(), 1000, 0.0, 1000, true, interp_none, 0), 1000);
  // The mapped position is about 31.6, and interp_none reading int elements gives the 31 below it.
  EXPECT_EQ(GetValue(identity.data(), 500, 0.0, 1000, true, interp_none, 0), 31);  // 1000 * 10^-1.5
}

TEST(GetValue, IntermediatesFollowTheElementType) {
  // Linear between 1 and 2 at 0.5: 1.5 as double and float, truncated to 1 as int.
  const double d[] = {1.0, 2.0};
  const float f[] = {1.0f, 2.0f};
  // With int elements the linear 1.5 becomes 1, as the result type follows the element type.
  const int i[] = {1, 2};
  EXPECT_DOUBLE_EQ(GetValue(d, 0, 0.5, 1, false, interp_linear, 0), 1.5);
  EXPECT_FLOAT_EQ(GetValue(f, 0, 0.5, 1, false, interp_linear, 0), 1.5f);
  EXPECT_EQ(GetValue(i, 0, 0.5, 1, false, interp_linear, 0), 1);
  // Catmull-Rom over 0, 0, 3, 3 at 0.75: 2.39 with double coefficients, but
  // c1 = 1.5 and c2 = 4.5 held as int give 1.73, truncated to 1.
  const int steps[] = {0, 0, 3, 3};
  EXPECT_EQ(GetValue(steps, 1, 0.75, 3, false, interp_hermite_4p3o_x, 0), 1);
}

// A ramp whose values equal their indices, so each combined result reads directly as a position or
// an average of positions.
TEST(Interpolate, CombinesTheValuesUnderOneStep) {
  std::vector<double> ramp(101);
  for (int k = 0; k <= 100; ++k) ramp[k] = k;
  // Average at 2.0 over 3: linear values at 2, 3 and 4, divided by 3.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_linear, inner_average), 3.0);
  // Clamped at last 12: end 12, cnt 2, sub-step 2.5; only 10.0 visited, divided by 2.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 10.0, 5.0, 12, false, interp_linear, inner_average), 5.0);
  // With interp_none the three reads under the step are elements 2, 3 and 4, giving 4 as maximum
  // and 2 as minimum.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, inner_max), 4.0);
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, inner_min), 2.0);
  // A step below one reads the plain value at the position.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.5, 0.5, 100, false, interp_linear, inner_max), 2.5);
  // A step ending right at the position's own element reads it alone.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 100.0, 3.0, 100, false, interp_none, inner_average), 100.0);
  // An inner processing outside the enumeration.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 3.0, 100, false, interp_none, 9), 0.0);
  // A step below one takes the plain read before the inner processing is looked at, so even the
  // unknown value 9 gives 2.0.
  EXPECT_DOUBLE_EQ(Interpolate(ramp.data(), 2.0, 0.5, 100, false, interp_none, 9), 2.0);
}

TEST(Interpolate, FlagsAndIntegerAverages) {
  const int flags[] = {2, 0, 1, 0};
  // Position 0 with step 3 covers elements 0 to 2, so the trailing 0 at index 3 never counts.
  EXPECT_EQ(Interpolate(flags, 0.0, 3.0, 3, false, interp_none, inner_max), 2);
  const int counts[] = {1, 2, 2, 9};
  // The sum 1 + 2 + 2 is divided in int arithmetic; the 9 at index 3 lies outside the step.
  EXPECT_EQ(Interpolate(counts, 0.0, 3.0, 3, false, interp_none, inner_average), 1);  // 5 / 3 truncated
}

// Position 5 is past last index 1, so no element is visited and the result is the starting value
// of the combination.
TEST(Interpolate, AStepAfterTheLastElementGivesTheNeutralValue) {
  const float f[] = {1.0f, 2.0f};
  const int i[] = {1, 2};
  const double d[] = {1.0, 2.0};
  // Minimum starts at the largest finite float and maximum at its negative, so nothing visited
  // leaves these extremes.
  EXPECT_EQ(Interpolate(f, 5.0, 2.0, 1, false, interp_none, inner_min), 3.4028234663852886e38f);
  EXPECT_EQ(Interpolate(f, 5.0, 2.0, 1, false, interp_none, inner_max), -3.4028234663852886e38f);
  // For int the maximum starts at -2147483647, one above the lowest int, and the minimum at the
  // highest int.
  EXPECT_EQ(Interpolate(i, 5.0, 2.0, 1, false, interp_none, inner_max), -2147483647);
  EXPECT_EQ(Interpolate(i, 5.0, 2.0, 1, false, interp_none, inner_min), 2147483647);
  EXPECT_EQ(Interpolate(d, 5.0, 2.0, 1, false, interp_none, inner_max), -1.7976931348623157e308);
  // An average with nothing visited gives 0 and not a division by zero.
  EXPECT_EQ(Interpolate(d, 5.0, 2.0, 1, false, interp_none, inner_average), 0.0);
}

// A single peak placed at each end and inside must survive the column maxima; a step that skipped
// elements between columns would lose it.
TEST(Interpolate, ColumnMaximaNeverMissAPeak) {
  // The history graph's true-peak columns: 1000 values into 101 columns.
  for (int peakAt : {0, 1, 537, 998, 999}) {
    std::vector<float> levels(1000, 0.0f);
    levels[peakAt] = 9.0f;
    const int columns = 101;
    // The step is 999 / 100 = 9.99, so column 100 starts at 999.0, the last index, and each step
    // covers the gap up to the next column.
    const double step = 999.0 / (columns - 1);
    // Starting at 0 works because every level is 0 or the positive peak.
    float highest = 0.0f;
    for (int k = 0; k < columns; ++k)
      highest = std::max(highest, Interpolate(levels.data(), k * step, step, 999, false, interp_none, inner_max));
    EXPECT_EQ(highest, 9.0f) << "peak at " << peakAt;
  }
}

// A NaN position or an infinite step returns 0 instead of an index taken from a non-finite number.
TEST(Interpolate, NonFinitePositionsGiveZero) {
  const double d[] = {1.0, 2.0};
  EXPECT_EQ(Interpolate(d, std::nan(""), 2.0, 1, false, interp_none, inner_max), 0.0);
  EXPECT_EQ(Interpolate(d, 0.0, INFINITY, 1, false, interp_none, inner_max), 0.0);
}
