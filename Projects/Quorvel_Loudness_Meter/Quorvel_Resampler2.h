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
// The optimal kernels use the constants of the 2x-oversampling members for
// every oversampling ratio of their family; the z-form twins of the classic
// kernels evaluate their x-form polynomial, equal up to rounding.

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

// The neighbours a kernel reads (the others stay 0). Reading only those keeps
// the common 2-point kernels to two loads per value.
template <class T>
Neighbours<T> ReadNeighbours(const T* a, int index, int last, bool log, int kernel) {
  auto at = [&](int offset) {
    int j = index + offset;
    if (log) j = LogIndex(j, last);
    // The index itself is in range for every caller; clamping it as well keeps
    // a stray one inside the array.
    return a[ClampIndex(j, last)];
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

// The constants of the optimal kernels (2x-oversampling members).
constexpr double kOptimal2p3o[5][4] = {
    {0.5003784251718866, 1.006210898017882, -0.004541102062639801, -1.5701562717871842},
    {0.5001303407368802, 1.0961781749767852, -0.001564088842561871, -1.325989189572984},
    {0.5000400719408309, 1.0639765907250065, -0.000480863289971321, -0.7351459183677003},
    {0.500010966758808, 1.0358560632874383, -0.000131601105693441, -0.38606621963374965},
    {0.5000028603771356, 1.0188912086437527, -3.4324525627571e-05, -0.19775766248673177},
};
constexpr double kOptimal4p2o[6] = {0.42334633257225274, 0.07668732202139628, 0.26126047291143606,
                                    0.24778879018226652, -0.21343978756177684, 0.21303593243799016};
constexpr double kOptimal4p3o[8] = {0.45868970870461956, 0.04131401926395584, 0.4806802476657843,
                                    0.17577925564495955, -0.2461850070199071,  0.24614027139700284,
                                    -0.36030925263849456, 0.10174985775982505};
constexpr double kOptimal4p4o[10] = {0.4564591840648761,  0.04354173901996461, 0.4723667536244207,
                                     0.176866135811365,   -0.2536747942045585, 0.25371918651882464,
                                     -0.3791709181163108, 0.11952965967158,    0.04252164479749607,
                                     -0.04289144034653719};
// c0..c4 for 6p4o, each three constants (even1/odd1, even2/odd2, even3/odd3).
constexpr double kOptimal6p4o[5][3] = {
    {0.3748420366944382, 0.11970939637439368, 0.00544862268096358},
    {0.19253897284651597, 0.2255517904001872, 0.02621377625620669},
    {-0.15402600647565307, 0.10546111301131367, 0.04856757454258609},
    {-0.06523685579716083, -0.04867197815057284, 0.04200764942718964},
    {0.03134095684084392, -0.0438580483343271, 0.01249475765486819},
};
constexpr double kOptimal6p5o[6][3] = {
    {0.40513396007145713, 0.09251794438424393, 0.0023480660357067},
    {0.2834280633890669, 0.217032770240549, 0.01309294748731515},
    {-0.19133768254035194, 0.16187844487943592, 0.02946017143111912},
    {-0.16471626190554542, -0.00154547203542499, 0.03399271444851909},
    {0.03845798729588149, -0.05712936104242644, 0.0186675092992107},
    {0.04317950185225609, -0.01802814255926417, 0.00152170021558204},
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
    const double* k = order == 2 ? kOptimal4p2o : (order == 3 ? kOptimal4p3o : kOptimal4p4o);
    T c[5] = {t(even1 * k[0] + even2 * k[1]), t(odd1 * k[2] + odd2 * k[3]), t(even1 * k[4] + even2 * k[5]), 0, 0};
    if (order >= 3) c[3] = t(odd1 * k[6] + odd2 * k[7]);
    if (order >= 4) c[4] = t(even1 * k[8] + even2 * k[9]);
    return Horner(c, order + 1, z);
  }
  if (kernel >= interp_optimal_6p4o_2x && kernel <= interp_optimal_6p5o_32x) {
    const bool fifth = kernel >= interp_optimal_6p5o_2x;
    const double(*k)[3] = fifth ? kOptimal6p5o : kOptimal6p4o;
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

// The value at index + frac of the array a[0 .. last], by the kernel.
// Neighbours beyond either end repeat the end element; a kernel outside the
// enumeration gives 0; with log, indices are first mapped to a logarithmic
// axis. inner is accepted for symmetry with Interpolate and not used.
template <class T>
T GetValue(const T* a, int index, double frac, int last, bool log, int kernel, int inner) {
  (void)inner;
  if (!a || last < 0 || kernel < 0 || kernel >= interp_count) return T(0);
  const auto neighbours = resampler_detail::ReadNeighbours(a, index, last, log, kernel);
  return static_cast<T>(resampler_detail::Kernel(neighbours, frac, kernel));
}

// One output step: the values of a[0 .. last] from position pos over step
// source positions, combined by inner (maximum, minimum, average; none or a
// step below 1 reads one value at pos).
template <class T>
T Interpolate(const T* a, double pos, double step, int last, bool log, int kernel, int inner) {
  if (!a || last < 0 || !std::isfinite(pos) || !std::isfinite(step)) return T(0);
  if (pos < -1e9 || pos > 1e9) return T(0);  // outside any int index
  const int i = static_cast<int>(pos);
  if (!(step >= 1.0) || inner == inner_none) return GetValue(a, i, pos - i, last, log, kernel, inner);
  const double endPosition = std::min(std::trunc(pos + step), static_cast<double>(last));
  const int end = static_cast<int>(endPosition);
  const int cnt = end - i;
  if (cnt == 0) return GetValue(a, i, pos - i, last, log, kernel, inner);
  if (cnt < 0) {
    if (inner == inner_max) return resampler_detail::Lowest<T>();
    if (inner == inner_min) return resampler_detail::Largest<T>();
    return T(0);
  }
  if (inner != inner_max && inner != inner_min && inner != inner_average) return T(0);
  const double sub = step / cnt;
  T result = inner == inner_max ? resampler_detail::Lowest<T>()
                                : (inner == inner_min ? resampler_detail::Largest<T>() : T(0));
  for (int k = 0;; ++k) {
    const double p = pos + k * sub;
    const int whole = static_cast<int>(p);
    if (k > 0 && whole >= end) break;
    const T v = GetValue(a, whole, p - whole, last, log, kernel, inner);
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
}
