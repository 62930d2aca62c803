#pragma once
// Array resampling for the history displays. Interpolate turns the source
// values under one output step into one value (their maximum, minimum or
// average); GetValue reads one value at a fractional position with one of
// the interpolation kernels. Both are stateless templates over the element
// type (double, float, int) working on the caller's array in place.
//
// Arithmetic by type: neighbours are read as T and every named intermediate
// (pair sums and differences, polynomial coefficients) is held in T, while
// the fraction and the constants are double. So the float instance rounds
// each intermediate to float and the int instance truncates it.
//
// Each member of an optimal family uses its own published constants; the
// z-form twins of the classic kernels evaluate their x-form polynomial,
// equal up to rounding.

#include <algorithm>
#include <cmath>
#include <limits>

enum _innerProcessing {
  inner_none = 0,
  inner_max = 1,
  inner_min = 2,
  inner_average = 3,
};

enum _interpolation {
  interp_none = 0,
  interp_nearest,
  interp_linear,
  interp_cosine,
  interp_optimal_2p3o_2x,
  interp_optimal_2p3o_4x,
  interp_optimal_2p3o_8x,
  interp_optimal_2p3o_16x,
  interp_optimal_2p3o_32x,
  interp_cubic_4p,
  interp_bspline_4p3o_x,
  interp_bspline_4p3o_z,
  interp_lagrange_4p3o_x,
  interp_lagrange_4p3o_z,
  interp_hermite_4p3o_x,
  interp_hermite_4p3o_z,
  interp_osculating_4p5o_x,
  interp_osculating_4p5o_z,
  interp_watte_4p2o_x,
  interp_watte_4p2o_z,
  interp_parabolic2x_4p2o_x,
  interp_parabolic2x_4p2o_z,
  interp_optimal_4p2o_2x,
  interp_optimal_4p2o_4x,
  interp_optimal_4p2o_8x,
  interp_optimal_4p2o_16x,
  interp_optimal_4p2o_32x,
  interp_optimal_4p3o_2x,
  interp_optimal_4p3o_4x,
  interp_optimal_4p3o_8x,
  interp_optimal_4p3o_16x,
  interp_optimal_4p3o_32x,
  interp_optimal_4p4o_2x,
  interp_optimal_4p4o_4x,
  interp_optimal_4p4o_8x,
  interp_optimal_4p4o_16x,
  interp_optimal_4p4o_32x,
  interp_bspline_6p5o_x,
  interp_lagrange_6p5o_x,
  interp_lagrange_6p5o_z,
  interp_hermite_6p3o_x,
  interp_hermite_6p3o_z,
  interp_hermite_6p5o_x,
  interp_hermite_6p5o_z,
  interp_osculating_6p5o_x,
  interp_osculating_6p5o_z,
  interp_optimal_6p4o_2x,
  interp_optimal_6p4o_4x,
  interp_optimal_6p4o_8x,
  interp_optimal_6p4o_16x,
  interp_optimal_6p4o_32x,
  interp_optimal_6p5o_2x,
  interp_optimal_6p5o_4x,
  interp_optimal_6p5o_8x,
  interp_optimal_6p5o_16x,
  interp_optimal_6p5o_32x,
  interp_count
};

namespace resampler_detail {

// The extremes Interpolate starts from: minus and plus the largest value of
// T (for int that is -2147483647, not the int minimum).
template <class T>
constexpr T Largest() {
  return std::numeric_limits<T>::max();
}
template <class T>
constexpr T Lowest() {
  return static_cast<T>(-std::numeric_limits<T>::max());
}

// Index j on the logarithmic axis: last * 10^(3 (j / last - 1)), in [0, last].
inline int LogIndex(int j, int last) {
  if (j >= last) return last;
  const double ratio = static_cast<double>(j) / static_cast<double>(last);
  double mapped = static_cast<double>(last) * std::pow(1000.0, ratio) / 1000.0;
  if (!(mapped > 0.0)) mapped = 0.0;  // also a NaN from last == 0
  if (mapped > last) mapped = last;
  return static_cast<int>(mapped);
}

inline int ClampIndex(int j, int last) { return j < 0 ? 0 : (j > last ? last : j); }

// The six neighbours y-2 .. y3 of a position, read as T.
template <class T>
struct Neighbours {
  T m2, m1, y0, p1, p2, p3;
};

// How far a kernel reads on each side: y0, y1 for the 2-point kernels,
// y-1 .. y2 for the 4-point ones, y-2 .. y3 for the 6-point ones.
inline int KernelReach(int kernel) {
  if (kernel < interp_cubic_4p) return 0;
  return kernel < interp_bspline_6p5o_x ? 1 : 2;
}

// The neighbours a kernel reads (the others stay 0), element j of the array
// at window[j - windowFirst]. Reading only those keeps the common 2-point
// kernels to two loads per value.
template <class T>
Neighbours<T> ReadNeighbours(const T* window, int windowFirst, int index, int last, bool log, int kernel) {
  auto at = [&](int offset) {
    int j = index + offset;
    if (log) j = LogIndex(j, last);
    // The index itself is in range for every caller; clamping it as well keeps
    // a stray one inside the array.
    return window[ClampIndex(j, last) - windowFirst];
  };
  const int reach = KernelReach(kernel);
  Neighbours<T> y{};
  y.y0 = at(0);
  y.p1 = at(1);
  if (reach >= 1) {
    y.m1 = at(-1);
    y.p2 = at(2);
  }
  if (reach >= 2) {
    y.m2 = at(-2);
    y.p3 = at(3);
  }
  return y;
}

// The constants of the 2-point optimal kernels, one row per member (2x to 32x).
constexpr double kOptimal2p3o[5][4] = {
    {0.5003784251718866, 1.006210898017882, -0.004541102062639801, -1.5701562717871842},
    {0.5001303407368802, 1.0961781749767852, -0.001564088842561871, -1.325989189572984},
    {0.5000400719408309, 1.0639765907250065, -0.000480863289971321, -0.7351459183677003},
    {0.500010966758808, 1.0358560632874383, -0.000131601105693441, -0.38606621963374965},
    {0.5000028603771356, 1.0188912086437527, -3.4324525627571e-05, -0.19775766248673177},
};
// The constants of the optimal kernels, one row per member of a family: the
// 2x, 4x, 8x, 16x and 32x oversampling ratios. A four-point row lists, for
// c0, c1, ... in turn, the constants of (even1, even2) or (odd1, odd2).
constexpr double kOptimal4p2o[5][6] = {
    {0.42334633257225274, 0.07668732202139628,
     0.26126047291143606, 0.24778879018226652,
     -0.21343978756177684, 0.21303593243799016},
    {0.38676264891201206, 0.11324319172521946,
     0.01720901456660906, 0.32839294317251788,
     -0.228653995318581881, 0.22858390767180370},
    {0.32852206663814043, 0.17147870380790242,
     -0.35252373075274990, 0.45113687946292658,
     -0.240052062078895181, 0.24004281672637814},
    {0.20204741371575463, 0.29795268253813623,
     -1.11855475338366150, 0.70626377291054832,
     -0.245061178654743641, 0.24506002360805534},
    {-0.04817865217726123, 0.54817866412548932,
     -2.62328241292796620, 1.20778105913587620,
     -0.247552438397138281, 0.24755229501840223},
};
constexpr double kOptimal4p3o[5][8] = {
    {0.45868970870461956, 0.04131401926395584,
     0.4806802476657843, 0.17577925564495955,
     -0.2461850070199071, 0.24614027139700284,
     -0.36030925263849456, 0.10174985775982505},
    {0.46209345013918979, 0.03790693583186333,
     0.51344507801315964, 0.16261507145522014,
     -0.248540332990294211, 0.24853570133765701,
     -0.42912649274763925, 0.13963062613760227},
    {0.46360002085841184, 0.03640000638072349,
     0.52776949859997280, 0.15746108253367153,
     -0.249658121535793251, 0.24965779466617388,
     -0.46789242171187317, 0.15551896027602030},
    {0.46436507349411416, 0.03563492826010761,
     0.53463126553787166, 0.15512856361039451,
     -0.249923540967159741, 0.24992351991649797,
     -0.48601256046234864, 0.16195131297091253},
    {0.46465589031535864, 0.03534410979496938,
     0.53726845877054186, 0.15424449410914165,
     -0.249981930954029101, 0.24998192963009191,
     -0.49369595780454456, 0.16455902278580614},
};
constexpr double kOptimal4p4o[5][10] = {
    {0.4564591840648761, 0.04354173901996461,
     0.4723667536244207, 0.176866135811365,
     -0.2536747942045585, 0.25371918651882464,
     -0.3791709181163108, 0.11952965967158,
     0.04252164479749607, -0.04289144034653719},
    {0.46567255120778489, 0.03432729708429672,
     0.53743830753560162, 0.15429462557307461,
     -0.251942101340217441, 0.25194744935939062,
     -0.46896069955075126, 0.15578800670302476,
     0.00986988334359864, -0.00989340017126506},
    {0.46771532012068961, 0.03228466824404497,
     0.55448654344364423, 0.14851181120641987,
     -0.250587283698110121, 0.25058765188457821,
     -0.49209020939096676, 0.16399414834151946,
     0.00255074537015887, -0.00255226912537286},
    {0.46822774170144532, 0.03177225758005808,
     0.55890365706150436, 0.14703258836343669,
     -0.250153411893796031, 0.25015343462990891,
     -0.49800710906733769, 0.16600005174304033,
     0.00064264050033187, -0.00064273459469381},
    {0.46835497211269561, 0.03164502784253309,
     0.56001293337091440, 0.14666238593949288,
     -0.250038759826233691, 0.25003876124297131,
     -0.49949850957839148, 0.16649935475113800,
     0.00016095224137360, -0.00016095810460478},
};
// A six-point row lists c0, c1, ..., each three constants: (even1, even2,
// even3) for the even coefficients, (odd1, odd2, odd3) for the odd ones.
constexpr double kOptimal6p4o[5][5][3] = {
    {{0.3748420366944382, 0.11970939637439368, 0.00544862268096358},
     {0.19253897284651597, 0.2255517904001872, 0.02621377625620669},
     {-0.15402600647565307, 0.10546111301131367, 0.04856757454258609},
     {-0.06523685579716083, -0.04867197815057284, 0.04200764942718964},
     {0.03134095684084392, -0.0438580483343271, 0.01249475765486819}},
    {{0.26148143200222657, 0.22484494681472966, 0.01367360612950508},
     {-0.20245593827436142, 0.29354348112881601, 0.06436924057941607},
     {-0.022982104451679701, -0.09068617668887535, 0.11366875749521399},
     {0.36296419678970931, -0.26421064520663945, 0.08591542869416055},
     {0.02881527997393852, -0.04250898918476453, 0.01369173779618459}},
    {{0.07571827673995030, 0.39809419102537769, 0.02618753167558019},
     {-0.87079480370960549, 0.41706012247048818, 0.12392296259397995},
     {0.186883718356452901, -0.40535151498252686, 0.21846781431808182},
     {1.09174419992174300, -0.62917625718809478, 0.15915674384870970},
     {0.03401038103941584, -0.05090907029392906, 0.01689861603514873}},
    {{-0.30943127416213301, 0.75611844407537543, 0.05331283006820442},
     {-2.23586327978235700, 0.66020840412562265, 0.25104761112921636},
     {0.625420761014402691, -1.06313460380183860, 0.43771384337431529},
     {2.57088518304678090, -1.36878543609177150, 0.30709424868485174},
     {0.03755086455339280, -0.05631219122315393, 0.01876132424143207}},
    {{-1.05730227922290790, 1.45069541587021430, 0.10660686335233649},
     {-4.87455554035028720, 1.12509567592532630, 0.49985370215839708},
     {1.479370435823112101, -2.34405608915933780, 0.86468565335070746},
     {5.42677291742286180, -2.79672428287565160, 0.59267998874843331},
     {0.03957507923965987, -0.05936083498715066, 0.01978575568000696}},
};
constexpr double kOptimal6p5o[5][6][3] = {
    {{0.40513396007145713, 0.09251794438424393, 0.0023480660357067},
     {0.2834280633890669, 0.217032770240549, 0.01309294748731515},
     {-0.19133768254035194, 0.16187844487943592, 0.02946017143111912},
     {-0.16471626190554542, -0.00154547203542499, 0.03399271444851909},
     {0.03845798729588149, -0.05712936104242644, 0.0186675092992107},
     {0.04317950185225609, -0.01802814255926417, 0.00152170021558204}},
    {{0.41496902959240894, 0.08343081932889224, 0.00160015038681571},
     {0.31625515004859783, 0.21197848565176958, 0.00956166668408054},
     {-0.203271896548875371, 0.17989908432249280, 0.02337283412161328},
     {-0.20209241069835732, 0.01760734419526000, 0.02985927012435252},
     {0.04100948858761910, -0.06147760875085254, 0.02046802954581191},
     {0.06607747864416924, -0.03255079211953620, 0.00628989632244913}},
    {{0.41660797292569773, 0.08188468587188069, 0.00150734119050266},
     {0.32232780822726981, 0.21076321997422021, 0.00907649978070957},
     {-0.205219993961471501, 0.18282942057327367, 0.02239057377093268},
     {-0.21022298520246224, 0.02176417471349534, 0.02898626924395209},
     {0.04149963966704384, -0.06224707096203808, 0.02074742969707599},
     {0.07517133281176167, -0.03751837438141215, 0.00747588873055296}},
    {{0.41809989254549901, 0.08049339946273310, 0.00140670799165932},
     {0.32767596257424964, 0.20978189376640677, 0.00859567104974701},
     {-0.206944618112960001, 0.18541689550861262, 0.02152772260740132},
     {-0.21686095413034051, 0.02509557922091643, 0.02831484751363800},
     {0.04163046817137675, -0.06244556931623735, 0.02081510113314315},
     {0.07990500783668089, -0.03994519162531633, 0.00798609327859495}},
    {{0.42685983409379380, 0.07238123511170030, 0.00075893079450573},
     {0.35831772348893259, 0.20451644554758297, 0.00562658797241955},
     {-0.217009177221292431, 0.20051376594086157, 0.01649541128040211},
     {-0.25112715343740988, 0.04223025992200458, 0.02488727472995134},
     {0.04166946673533273, -0.06250420114356986, 0.02083473440841799},
     {0.08349799235675044, -0.04174912841630993, 0.00834987866042734}},
};

// Horner from the highest coefficient: c[0] + x (c[1] + x (...)).
template <class T>
double Horner(const T* c, int count, double x) {
  double result = static_cast<double>(c[count - 1]);
  for (int k = count - 2; k >= 0; --k) result = static_cast<double>(c[k]) + x * result;
  return result;
}

template <class T>
double Kernel(const Neighbours<T>& y, double x, int kernel) {
  const T ym2 = y.m2, ym1 = y.m1, y0 = y.y0, y1 = y.p1, y2 = y.p2, y3 = y.p3;
  const double z = x - 0.5;
  auto t = [](double v) { return static_cast<T>(v); };
  const T even1 = y1 + y0, odd1 = y1 - y0, even2 = y2 + ym1, odd2 = y2 - ym1, even3 = y3 + ym2,
          odd3 = y3 - ym2;
  switch (kernel) {
    case interp_none:
      return y0;
    case interp_nearest:
      return x > 0.5 ? y1 : y0;
    case interp_linear:
      return y1 * x + (1.0 - x) * y0;
    case interp_cosine: {
      const double w = (1.0 - std::cos(M_PI * x)) * 0.5;
      return y0 * (1.0 - w) + y1 * w;
    }
    case interp_optimal_2p3o_2x:
    case interp_optimal_2p3o_4x:
    case interp_optimal_2p3o_8x:
    case interp_optimal_2p3o_16x:
    case interp_optimal_2p3o_32x: {
      const double* k = kOptimal2p3o[kernel - interp_optimal_2p3o_2x];
      const T c[4] = {t(even1 * k[0]), t(odd1 * k[1]), t(even1 * k[2]), t(odd1 * k[3])};
      return Horner(c, 4, z);
    }
    case interp_cubic_4p: {
      const T a0 = y2 - y1 - ym1 + y0;
      const T c[4] = {y0, t(y1 - ym1), t(ym1 - y0 - a0), a0};
      return Horner(c, 4, x);
    }
    case interp_bspline_4p3o_x:
    case interp_bspline_4p3o_z: {
      const T c[4] = {t((ym1 + y1) / 6.0 + 2.0 / 3.0 * y0), t((y1 - ym1) / 2.0), t((ym1 + y1) / 2.0 - y0),
                      t((y0 - y1) / 2.0 + (y2 - ym1) / 6.0)};
      return Horner(c, 4, x);
    }
    case interp_lagrange_4p3o_x:
    case interp_lagrange_4p3o_z: {
      const T c[4] = {y0, t(y1 - ym1 / 3.0 - y0 / 2.0 - y2 / 6.0), t((ym1 + y1) / 2.0 - y0),
                      t((y0 - y1) / 2.0 + (y2 - ym1) / 6.0)};
      return Horner(c, 4, x);
    }
    case interp_hermite_4p3o_x:
    case interp_hermite_4p3o_z: {
      const T c[4] = {y0, t((y1 - ym1) / 2.0), t(ym1 - 2.5 * y0 + 2.0 * y1 - y2 / 2.0),
                      t(1.5 * (y0 - y1) + (y2 - ym1) / 2.0)};
      return Horner(c, 4, x);
    }
    case interp_osculating_4p5o_x:
    case interp_osculating_4p5o_z: {
      const T c[6] = {y0,
                      t((y1 - ym1) / 2.0),
                      t((ym1 + y1) / 2.0 - y0),
                      t(4.5 * (y1 - y0) - 1.5 * (y2 - ym1)),
                      t(2.5 * (y2 - ym1) - 7.5 * (y1 - y0)),
                      t(3.0 * (y1 - y0) + ym1 - y2)};
      return Horner(c, 6, x);
    }
    case interp_watte_4p2o_x:
    case interp_watte_4p2o_z: {
      const T c[3] = {y0, t(1.5 * y1 - (y0 + ym1 + y2) / 2.0), t((ym1 + y2 - y0 - y1) / 2.0)};
      return Horner(c, 3, x);
    }
    case interp_parabolic2x_4p2o_x:
    case interp_parabolic2x_4p2o_z: {
      const T c[3] = {t(y0 / 2.0 + (ym1 + y1) / 4.0), t((y1 - ym1) / 2.0), t((y2 - y1 - y0 + ym1) / 4.0)};
      return Horner(c, 3, x);
    }
    default:
      break;
  }
  if (kernel >= interp_optimal_4p2o_2x && kernel <= interp_optimal_4p4o_32x) {
    const int order = 2 + (kernel - interp_optimal_4p2o_2x) / 5;
    const int member = (kernel - interp_optimal_4p2o_2x) % 5;
    const double* k = order == 2 ? kOptimal4p2o[member] : (order == 3 ? kOptimal4p3o[member] : kOptimal4p4o[member]);
    T c[5] = {t(even1 * k[0] + even2 * k[1]), t(odd1 * k[2] + odd2 * k[3]), t(even1 * k[4] + even2 * k[5]), 0, 0};
    if (order >= 3) c[3] = t(odd1 * k[6] + odd2 * k[7]);
    if (order >= 4) c[4] = t(even1 * k[8] + even2 * k[9]);
    return Horner(c, order + 1, z);
  }
  if (kernel >= interp_optimal_6p4o_2x && kernel <= interp_optimal_6p5o_32x) {
    const bool fifth = kernel >= interp_optimal_6p5o_2x;
    const int member = kernel - (fifth ? interp_optimal_6p5o_2x : interp_optimal_6p4o_2x);
    const double(*k)[3] = fifth ? kOptimal6p5o[member] : kOptimal6p4o[member];
    const int count = fifth ? 6 : 5;
    T c[6] = {};
    for (int i = 0; i < count; ++i) {
      const bool even = i % 2 == 0;
      c[i] = even ? t(even1 * k[i][0] + even2 * k[i][1] + even3 * k[i][2])
                  : t(odd1 * k[i][0] + odd2 * k[i][1] + odd3 * k[i][2]);
    }
    return Horner(c, count, z);
  }
  switch (kernel) {
    case interp_bspline_6p5o_x: {
      const T ym2py2 = ym2 + y2, ym1py1 = ym1 + y1, y2mym2 = y2 - ym2, y1mym1 = y1 - ym1;
      const T c[6] = {t(ym2py2 / 120.0 + 13.0 / 60.0 * ym1py1 + 11.0 / 20.0 * y0),
                      t(y2mym2 / 24.0 + 5.0 / 12.0 * y1mym1),
                      t(ym2py2 / 12.0 + ym1py1 / 6.0 - y0 / 2.0),
                      t(y2mym2 / 12.0 - y1mym1 / 6.0),
                      t(ym2py2 / 24.0 - ym1py1 / 6.0 + y0 / 4.0),
                      t((y3 - ym2) / 120.0 + (ym1 - y2) / 24.0 + (y1 - y0) / 12.0)};
      return Horner(c, 6, x);
    }
    case interp_lagrange_6p5o_x:
    case interp_lagrange_6p5o_z: {
      // The quintic through the six points at -2 .. 3, in Lagrange form.
      const T points[6] = {ym2, ym1, y0, y1, y2, y3};
      double result = 0.0;
      for (int i = 0; i < 6; ++i) {
        double basis = 1.0;
        for (int j = 0; j < 6; ++j)
          if (j != i) basis *= (x - (j - 2)) / static_cast<double>(i - j);
        result += points[i] * basis;
      }
      return result;
    }
    case interp_hermite_6p3o_x:
    case interp_hermite_6p3o_z: {
      const T d0 = t(2.0 / 3.0 * (y1 - ym1) - (y2 - ym2) / 12.0);
      const T d1 = t(2.0 / 3.0 * (y2 - y0) - (y3 - ym1) / 12.0);
      const T c[4] = {y0, d0, t(3.0 * (y1 - y0) - 2.0 * d0 - d1), t(2.0 * (y0 - y1) + d0 + d1)};
      return Horner(c, 4, x);
    }
    case interp_hermite_6p5o_x:
    case interp_hermite_6p5o_z: {
      const T c[6] = {
          y0,
          t(ym2 / 12.0 - 2.0 / 3.0 * ym1 + 2.0 / 3.0 * y1 - y2 / 12.0),
          t(-ym2 / 8.0 + 13.0 / 12.0 * ym1 - 25.0 / 12.0 * y0 + 1.5 * y1 - 11.0 / 24.0 * y2 + y3 / 12.0),
          t(-ym2 / 24.0 - ym1 / 24.0 + 5.0 / 12.0 * y0 - 7.0 / 12.0 * y1 + 7.0 / 24.0 * y2 - y3 / 24.0),
          t(ym2 / 8.0 - 7.0 / 12.0 * ym1 + 13.0 / 12.0 * y0 - y1 + 11.0 / 24.0 * y2 - y3 / 12.0),
          t(-ym2 / 24.0 + 5.0 / 24.0 * ym1 - 5.0 / 12.0 * y0 + 5.0 / 12.0 * y1 - 5.0 / 24.0 * y2 + y3 / 24.0)};
      return Horner(c, 6, x);
    }
    case interp_osculating_6p5o_x:
    case interp_osculating_6p5o_z: {
      const T d0 = t(2.0 / 3.0 * (y1 - ym1) - (y2 - ym2) / 12.0);
      const T d1 = t(2.0 / 3.0 * (y2 - y0) - (y3 - ym1) / 12.0);
      const T s0 = t((-ym2 + 16.0 * ym1 - 30.0 * y0 + 16.0 * y1 - y2) / 12.0);
      const T s1 = t((-ym1 + 16.0 * y0 - 30.0 * y1 + 16.0 * y2 - y3) / 12.0);
      const T rise = y1 - y0;
      // Value, slope and curvature matched at both ends.
      const T c[6] = {y0,
                      d0,
                      t(s0 / 2.0),
                      t(10.0 * rise - 6.0 * d0 - 4.0 * d1 - 1.5 * s0 + 0.5 * s1),
                      t(-15.0 * rise + 8.0 * d0 + 7.0 * d1 + 1.5 * s0 - s1),
                      t(6.0 * rise - 3.0 * d0 - 3.0 * d1 - 0.5 * s0 + 0.5 * s1)};
      return Horner(c, 6, x);
    }
    default:
      return 0.0;
  }
}

}  // namespace resampler_detail

namespace resampler_detail {

// GetValue and Interpolate over a window of the array a[0 .. last]: window[0]
// is element windowFirst, and the window holds every element the kernel
// reads. Indices, positions and last are the whole array's, so the result
// is the whole array's to the bit.
template <class T>
T GetValueIn(const T* window, int windowFirst, int index, double frac, int last, bool log, int kernel) {
  if (!window || last < 0 || kernel < 0 || kernel >= interp_count) return T(0);
  // The two kernels the displays resample with, read directly: the same
  // arithmetic as Kernel's, without its table of kernels, at every slot of
  // every column.
  if (!log && kernel == interp_none) return window[ClampIndex(index, last) - windowFirst];
  if (!log && kernel == interp_linear) {
    const T y0 = window[ClampIndex(index, last) - windowFirst];
    const T y1 = window[ClampIndex(index + 1, last) - windowFirst];
    return static_cast<T>(y1 * frac + (1.0 - frac) * y0);
  }
  const auto neighbours = ReadNeighbours(window, windowFirst, index, last, log, kernel);
  return static_cast<T>(Kernel(neighbours, frac, kernel));
}

template <class T>
T InterpolateIn(const T* window, int windowFirst, double pos, double step, int last, bool log, int kernel, int inner) {
  if (!window || last < 0 || !std::isfinite(pos) || !std::isfinite(step)) return T(0);
  if (pos < -1e9 || pos > 1e9) return T(0);  // outside any int index
  const int i = static_cast<int>(pos);
  if (!(step >= 1.0) || inner == inner_none) return GetValueIn(window, windowFirst, i, pos - i, last, log, kernel);
  const double endPosition = std::min(std::trunc(pos + step), static_cast<double>(last));
  const int end = static_cast<int>(endPosition);
  const int cnt = end - i;
  if (cnt == 0) return GetValueIn(window, windowFirst, i, pos - i, last, log, kernel);
  if (cnt < 0) {
    if (inner == inner_max) return Lowest<T>();
    if (inner == inner_min) return Largest<T>();
    return T(0);
  }
  if (inner != inner_max && inner != inner_min && inner != inner_average) return T(0);
  const double sub = step / cnt;
  // The visits of one step, combined by inner, each value read by valueAt
  // (whole index, fraction).
  auto reduce = [&](auto valueAt) {
    T result = inner == inner_max ? Lowest<T>() : (inner == inner_min ? Largest<T>() : T(0));
    for (int k = 0;; ++k) {
      const double p = pos + k * sub;
      const int whole = static_cast<int>(p);
      if (k > 0 && whole >= end) break;
      const T v = valueAt(whole, p - whole);
      if (inner == inner_max) {
        if (v > result) result = v;
      } else if (inner == inner_min) {
        if (v < result) result = v;
      } else {
        result = static_cast<T>(result + v);
      }
    }
    if (inner == inner_average) result = static_cast<T>(result / static_cast<T>(cnt));
    return result;
  };
  // The plain read that the displays' columns take at every slot is made
  // without choosing a kernel at each visit.
  if (!log && kernel == interp_none)
    return reduce([&](int whole, double) { return window[ClampIndex(whole, last) - windowFirst]; });
  return reduce([&](int whole, double frac) { return GetValueIn(window, windowFirst, whole, frac, last, log, kernel); });
}

}  // namespace resampler_detail

// The value at index + frac of the array a[0 .. last], by the kernel.
// Neighbours beyond either end repeat the end element; a kernel outside the
// enumeration gives 0; with log, indices are first mapped to a logarithmic
// axis. inner is accepted for symmetry with Interpolate and not used.
template <class T>
T GetValue(const T* a, int index, double frac, int last, bool log, int kernel, int inner) {
  (void)inner;
  return resampler_detail::GetValueIn(a, 0, index, frac, last, log, kernel);
}

// One output step: the values of a[0 .. last] from position pos over step
// source positions, combined by inner (maximum, minimum, average; none or a
// step below 1 reads one value at pos).
template <class T>
T Interpolate(const T* a, double pos, double step, int last, bool log, int kernel, int inner) {
  return resampler_detail::InterpolateIn(a, 0, pos, step, last, log, kernel, inner);
}
