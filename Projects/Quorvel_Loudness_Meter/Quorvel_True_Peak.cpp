#include "Projects/Quorvel_Loudness_Meter/Quorvel_True_Peak.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Taps 0 to 15 of the four phases (c[4k + p]); the rest follow from the
// symmetry c[j] = c[123 - j].
constexpr double kHalfTable[64] = {
    -0.00010596953952139623, 0.0007195412224476867,  0.001122841174885641,   0.001453870923816645,
    0.001353454738394625,    0.000724302944681282,   -0.00023050786891214557, -0.001063551448041335,
    -0.001303313629267683,   -0.0007424312242663387, 0.000379162120558124,   0.001439088539205532,
    0.001754494043062283,    0.001002935226799133,   -0.000511457394750119,  -0.001947191994704186,
    -0.002376038449355541,   -0.001363951415040096,  0.0006714892704856973,  0.002594331822223102,
    0.003163991069548205,    0.001813840486228476,   -0.0008838352778019492, -0.003413346206260029,
    -0.004145846439721348,   -0.002358832635925174,  0.001171407070341593,   0.004450563316951303,
    0.005367333914682982,    0.0030141790076749,     -0.001565451079019982,  -0.005775808831368754,
    -0.006900979754610312,   -0.003811190326058767,  0.002108067502080251,   0.007492390952430875,
    0.008859629252785845,    0.004795202827907872,   -0.002872965372829644,  -0.009785102641967082,
    -0.011451328624048678,   -0.006065437812222044,  0.003976730303538601,   0.012982780667156,
    0.015063905781191086,    0.007808996734628935,   -0.005664469599391461,  -0.017789917443607427,
    -0.02056231203776353,    -0.010470527954332098,  0.008510617155925607,   0.025982992207431617,
    0.030278062257499856,    0.015345048766685361,   -0.014308531115174173,  -0.04372199221466878,
    -0.05334814361143801,    -0.028354224340612244,  0.0330545616427983,     0.11664316742297075,
    0.19649199552849106,     0.245155966844678,      0.245155966844678,      0.19649199552849106,
};

constexpr int kHistory = quorvel_true_peak::kTapsPerPhase - 1;  // inputs a new output still needs
constexpr int kChunk = 512;
constexpr int kPadding = 32;  // the widest kernel reads up to 31 values past the inputs

// The vector helpers below are inlined into each kernel and never cross a
// call boundary, so the vector-ABI note for baseline builds does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v2d __attribute__((vector_size(16)));

template <class V, class T>
inline V LoadUnaligned(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline V Max(V a, V b) {
  return a > b ? a : b;
}

// The per-sample sum of get_true_peak, y_p[n] = sum_k c[4k + p] x[n - k] with
// k ascending (no fused multiply-add, so every lane rounds like the scalar
// loop: the portable kernel equals the reference bit for bit), for kGroups
// vectors of consecutive n at a time, with the coefficients spread across
// the lanes once per call. samples[kHistory + n] is input n, the kHistory
// values before it are older inputs. Returns the largest |x| or |y_p| over
// the first `count` inputs; samples must hold kGroups * W - 1 readable
// values after them (their lanes are left out).
template <class V, int kGroups>
__attribute__((always_inline)) inline double PeakOverGroups(const double* samples, int count, const double* c) {
  constexpr int kWidth = sizeof(V) / sizeof(double);
  typedef decltype(V{} < V{}) M;
  const M magnitudeBits = M{} + 0x7fffffffffffffffLL;
  const auto abs = [&](V v) __attribute__((always_inline)) { return (V)((M)v & magnitudeBits); };
  V spread[quorvel_true_peak::kCoefficientCount];
  for (int j = 0; j < quorvel_true_peak::kCoefficientCount; ++j) spread[j] = V{} + c[j];
  V peak = {};
  for (int g = 0; g * kWidth < count; g += kGroups) {
    const double* newest = samples + kHistory + kWidth * g;
    V y[kGroups][4] = {};
    for (int k = 0; k < quorvel_true_peak::kTapsPerPhase; ++k) {
      for (int q = 0; q < kGroups; ++q) {
        const V x = LoadUnaligned<V>(newest + kWidth * q - k);
        for (int p = 0; p < 4; ++p) y[q][p] += spread[4 * k + p] * x;
      }
    }
    for (int q = 0; q < kGroups; ++q) {
      V group = Max(abs(LoadUnaligned<V>(newest + kWidth * q)),
                    Max(Max(abs(y[q][0]), abs(y[q][1])), Max(abs(y[q][2]), abs(y[q][3]))));
      for (int lane = std::max(count - kWidth * (g + q), 0); lane < kWidth; ++lane) group[lane] = 0.0;
      peak = Max(peak, group);
    }
  }
  double m = 0.0;
  for (int i = 0; i < kWidth; ++i) m = peak[i] > m ? peak[i] : m;
  return m;
}

// The screen: the same sums in single precision, for every output of each
// span of kSpan inputs. For span i it gives spanOutputs[i], the largest
// |y_p| of the span, and spanInputs[i], the largest |x| its outputs read (its
// own inputs and the kHistory before them). Lanes past `count` read the zero
// padding; what they give is left in, which can only raise a span's figures.
// samples must hold kSpan - 1 readable values after the inputs.
//
// The filter is symmetric (c[j] = c[123 - j]), so phase 3 is phase 0 with
// its taps reversed, and phase 2 is phase 1 so. With s_k = x[n-k] +
// x[n-30+k] and d_k = x[n-k] - x[n-30+k], the sum and difference of each
// such pair of phases take half the products:
//   y0 + y3 = sum_k (a_k + a_30-k) s_k + 2 a_15 x[n-15],
//   y0 - y3 = sum_k (a_k - a_30-k) d_k        (k = 0..14, a_k = c[4k]),
// and max(|y0|, |y3|) = (|y0 + y3| + |y0 - y3|) / 2. Its error stays within
// about 2.2e-6 of the phase gain times the largest input, as the direct
// sums' does (see kScreenTolerance).
constexpr int kSpan = 32;  // one pass of the widest exact kernel
constexpr int kPairTaps = quorvel_true_peak::kTapsPerPhase / 2;  // 15 pairs and the middle tap
// Values kept readable before the screen's samples, so that a span's inputs
// can start on a whole vector (see ScreenAvx512).
constexpr int kScreenLead = 2;
// The integer screen's scale: the largest input it reads becomes this many
// units (see ScreenVnni).
constexpr float kIntegerFullScale = 16383.0f;
typedef float v4sf __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));

typedef quorvel_true_peak::ScreenCoefficients ScreenCoefficients;

template <class V>
__attribute__((always_inline)) inline V Splat(float x) {
  return x - V{};  // x in every lane, -0.0 included (0.0 + x would not keep it, so is not folded away)
}

// The largest lane, by halving: the upper half's lanes against the lower's.
template <class V>
__attribute__((always_inline)) inline float LargestLane(V v) {
  constexpr int kWidth = sizeof(V) / sizeof(float);
  static_assert(kWidth == 4 || kWidth == 8, "four or eight lanes");
  if constexpr (kWidth == 8) {
#if defined(__clang__)
    v = Max(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
#else
    typedef decltype(V{} < V{}) M;
    v = Max(v, __builtin_shuffle(v, M{4, 5, 6, 7, 0, 1, 2, 3}));
#endif
  }
  float m = v[0];
  for (int i = 1; i < 4; ++i) m = v[i] > m ? v[i] : m;
  return m;
}

// mulAdd(a, b, acc) gives acc + a * b.
template <class V, int kGroups, class MulAdd>
__attribute__((always_inline)) inline void ScreenOverGroups(const float* samples, int count,
                                                            const ScreenCoefficients& c, float* spanOutputs,
                                                            float* spanInputs, MulAdd&& mulAdd) {
  constexpr int kWidth = sizeof(V) / sizeof(float);
  constexpr int kPerPass = kWidth * kGroups;
  static_assert(kSpan % kPerPass == 0, "a pass stays inside its span");
  typedef decltype(V{} < V{}) M;
  const M magnitudeBits = M{} + 0x7fffffff;
  const auto abs = [&](V v) __attribute__((always_inline)) { return (V)((M)v & magnitudeBits); };
  for (int s = 0; s < count; s += kSpan) {
    V peak = {}, inputs = {};
    for (int i = 0; i + kWidth < kHistory + kSpan; i += kWidth)
      inputs = Max(inputs, abs(LoadUnaligned<V>(samples + s + i)));
    inputs = Max(inputs, abs(LoadUnaligned<V>(samples + s + kHistory + kSpan - kWidth)));
    for (int g = s; g < s + kSpan && g < count; g += kPerPass) {
      const float* newest = samples + kHistory + g;
      V sums[kGroups][2], differences[kGroups][2];
      for (int q = 0; q < kGroups; ++q) {
        const V middle = LoadUnaligned<V>(newest + kWidth * q - kPairTaps);
        for (int p = 0; p < 2; ++p) {
          sums[q][p] = Splat<V>(c.sum[p][kPairTaps]) * middle;
          differences[q][p] = V{};
        }
      }
      for (int k = 0; k < kPairTaps; ++k) {
        for (int q = 0; q < kGroups; ++q) {
          const V late = LoadUnaligned<V>(newest + kWidth * q - k);
          const V early = LoadUnaligned<V>(newest + kWidth * q - (2 * kPairTaps - k));
          const V sum = late + early, difference = late - early;
          for (int p = 0; p < 2; ++p) {
            sums[q][p] = mulAdd(Splat<V>(c.sum[p][k]), sum, sums[q][p]);
            differences[q][p] = mulAdd(Splat<V>(c.difference[p][k]), difference, differences[q][p]);
          }
        }
      }
      for (int q = 0; q < kGroups; ++q)
        for (int p = 0; p < 2; ++p) peak = Max(peak, abs(sums[q][p]) + abs(differences[q][p]));
    }
    spanOutputs[s / kSpan] = 0.5f * LargestLane(peak);
    spanInputs[s / kSpan] = LargestLane(inputs);
  }
}

// Rounds samples[0..total) to single precision; false if any is not finite or
// so large that single-precision sums of it could overflow.
template <class VD, class VF>
__attribute__((always_inline)) inline bool NarrowAs(const double* samples, int total, float* narrow,
                                                    float largest) {
  constexpr int kWidth = sizeof(VF) / sizeof(float);
  static_assert(sizeof(VD) / sizeof(double) == kWidth, "one lane per value");
  typedef decltype(VF{} < VF{}) M;
  const M magnitudeBits = M{} + 0x7fffffff;
  M fit = M{} - 1;
  int i = 0;
  for (; i + kWidth <= total; i += kWidth) {
    const VF x = __builtin_convertvector(LoadUnaligned<VD>(samples + i), VF);
    fit &= (VF)((M)x & magnitudeBits) <= largest;  // false for NaN
    std::memcpy(narrow + i, &x, sizeof x);
  }
  bool ok = true;
  for (int lane = 0; lane < kWidth; ++lane) ok = ok && fit[lane] != 0;
  for (; i < total; ++i) {
    const double x = samples[i];
    ok = ok && std::fabs(x) <= static_cast<double>(largest);
    narrow[i] = ok ? static_cast<float>(x) : 0.0f;
  }
  return ok;
}

// Above this, single-precision sums could overflow: such chunks are computed
// in double only.
constexpr float kLargestScreened = quorvel_true_peak::kLargestScreened;

struct PeakKernel {
  double (*run)(const double*, int, const double*);
  void (*screen)(const float*, int, const ScreenCoefficients&, float*, float*);
  bool (*narrow)(const double*, int, float*);
};

double PeakGeneric(const double* samples, int count, const double* c) {
  return PeakOverGroups<v2d, 2>(samples, count, c);
}

void ScreenGeneric(const float* samples, int count, const ScreenCoefficients& c, float* spanOutputs,
                   float* spanInputs) {
  ScreenOverGroups<v4sf, 2>(samples, count, c, spanOutputs, spanInputs,
                            [](v4sf a, v4sf b, v4sf acc) __attribute__((always_inline)) { return acc + a * b; });
}

bool NarrowGeneric(const double* samples, int total, float* narrow) {
  return NarrowAs<v4d, v4sf>(samples, total, narrow, kLargestScreened);
}

#if defined(__x86_64__)
// Wider units, chosen at run time. These use fused multiply-adds, so their
// sums differ from the per-sample reference in the last bits (the tests allow
// for that); within one machine every block size gives the same values.
__attribute__((target("avx2,fma"))) double PeakAvx2(const double* samples, int count, const double* c) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d peak = _mm256_setzero_pd();
  const int groups = (count + 3) / 4;
  for (int g = 0; g < groups; ++g) {
    const double* newest = samples + kHistory + 4 * g;
    __m256d y0 = _mm256_setzero_pd(), y1 = y0, y2 = y0, y3 = y0;
    for (int k = 0; k < quorvel_true_peak::kTapsPerPhase; ++k) {
      const __m256d x = _mm256_loadu_pd(newest - k);
      y0 = _mm256_fmadd_pd(_mm256_broadcast_sd(c + 4 * k + 0), x, y0);
      y1 = _mm256_fmadd_pd(_mm256_broadcast_sd(c + 4 * k + 1), x, y1);
      y2 = _mm256_fmadd_pd(_mm256_broadcast_sd(c + 4 * k + 2), x, y2);
      y3 = _mm256_fmadd_pd(_mm256_broadcast_sd(c + 4 * k + 3), x, y3);
    }
    __m256d group = _mm256_max_pd(_mm256_andnot_pd(sign, _mm256_loadu_pd(newest)),
                                  _mm256_max_pd(_mm256_max_pd(_mm256_andnot_pd(sign, y0), _mm256_andnot_pd(sign, y1)),
                                                _mm256_max_pd(_mm256_andnot_pd(sign, y2), _mm256_andnot_pd(sign, y3))));
    const int valid = count - 4 * g;
    if (valid < 4) {
      alignas(32) double lanes[4];
      _mm256_store_pd(lanes, group);
      for (int lane = valid; lane < 4; ++lane) lanes[lane] = 0.0;
      group = _mm256_load_pd(lanes);
    }
    peak = _mm256_max_pd(peak, group);
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, peak);
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

// GCC 12's 512-bit max and reduce intrinsics start from an "undefined"
// register and trip its own uninitialised-value warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) inline __m512d PeakOfGroup512(__m512d x, __m512d y0, __m512d y1, __m512d y2,
                                                                 __m512d y3, int valid) {
  const __m512d group = _mm512_max_pd(_mm512_abs_pd(x), _mm512_max_pd(_mm512_max_pd(_mm512_abs_pd(y0), _mm512_abs_pd(y1)),
                                                                      _mm512_max_pd(_mm512_abs_pd(y2), _mm512_abs_pd(y3))));
  const __mmask8 keep = valid >= 8 ? __mmask8(0xFF) : valid <= 0 ? __mmask8(0) : __mmask8((1u << valid) - 1u);
  return _mm512_maskz_mov_pd(keep, group);
}

// Four groups of eight per pass, so each coefficient is broadcast once for
// 32 outputs and the multiply-adds, not the loads, bound the kernel.
__attribute__((target("avx512f"))) double PeakAvx512(const double* samples, int count, const double* c) {
  constexpr int kGroups = 4;
  __m512d peak = _mm512_setzero_pd();
  for (int g = 0; g * 8 < count; g += kGroups) {
    const double* newest = samples + kHistory + 8 * g;
    __m512d y[kGroups][4];
    for (int q = 0; q < kGroups; ++q)
      for (int p = 0; p < 4; ++p) y[q][p] = _mm512_setzero_pd();
    for (int k = 0; k < quorvel_true_peak::kTapsPerPhase; ++k) {
      const __m512d c0 = _mm512_set1_pd(c[4 * k + 0]), c1 = _mm512_set1_pd(c[4 * k + 1]);
      const __m512d c2 = _mm512_set1_pd(c[4 * k + 2]), c3 = _mm512_set1_pd(c[4 * k + 3]);
      for (int q = 0; q < kGroups; ++q) {
        const __m512d x = _mm512_loadu_pd(newest + 8 * q - k);
        y[q][0] = _mm512_fmadd_pd(c0, x, y[q][0]);
        y[q][1] = _mm512_fmadd_pd(c1, x, y[q][1]);
        y[q][2] = _mm512_fmadd_pd(c2, x, y[q][2]);
        y[q][3] = _mm512_fmadd_pd(c3, x, y[q][3]);
      }
    }
    for (int q = 0; q < kGroups; ++q) {
      peak = _mm512_max_pd(peak, PeakOfGroup512(_mm512_loadu_pd(newest + 8 * q), y[q][0], y[q][1], y[q][2], y[q][3],
                                                count - 8 * (g + q)));
    }
  }
  return _mm512_reduce_max_pd(peak);
}
#pragma GCC diagnostic pop

typedef float v8sf __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));
typedef float v16sf __attribute__((vector_size(64)));
typedef double v16d __attribute__((vector_size(128)));

__attribute__((target("avx2,fma"))) void ScreenAvx2(const float* samples, int count, const ScreenCoefficients& c,
                                                    float* spanOutputs, float* spanInputs) {
  ScreenOverGroups<v8sf, 2>(samples, count, c, spanOutputs, spanInputs,
                            [](v8sf a, v8sf b, v8sf acc) __attribute__((always_inline)) { return acc + a * b; });
}

__attribute__((target("avx2,fma"))) bool NarrowAvx2(const double* samples, int total, float* narrow) {
  return NarrowAs<v8d, v8sf>(samples, total, narrow, kLargestScreened);
}

__attribute__((target("avx512f"))) bool NarrowAvx512(const double* samples, int total, float* narrow) {
  return NarrowAs<v16d, v16sf>(samples, total, narrow, kLargestScreened);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The widest screen reads whole aligned vectors and forms each window of
// sixteen inputs from two of them (valignd), where unaligned loads would
// mostly straddle two cache lines. samples + kHistory must be aligned to 64
// bytes and the kScreenLead values before samples readable (they enter only
// the span's largest input, which they can only raise).

// The sixteen values from lane `shift` of `low` on, continued into `high`.
template <int shift>
__attribute__((target("avx512f"), always_inline)) inline __m512 Join512(__m512 high, __m512 low) {
  return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(high), _mm512_castps_si512(low), shift));
}

// Inputs newest + o .. newest + o + 15, from the aligned vectors at newest -
// 32, -16, 0 and +16.
template <int o>
__attribute__((target("avx512f"), always_inline)) inline __m512 Window512(const __m512 (&aligned)[4]) {
  static_assert(o >= -32 && o <= 16, "inside the four vectors");
  if constexpr (o % 16 == 0) return aligned[(o + 32) / 16];
  else if constexpr (o < -16) return Join512<o + 32>(aligned[1], aligned[0]);
  else if constexpr (o < 0) return Join512<o + 16>(aligned[2], aligned[1]);
  else return Join512<o>(aligned[3], aligned[2]);
}

// A pass's accumulators: for the two vectors of sixteen outputs (0, 1), the
// sums and differences of phase pairs 0/3 and 1/2.
struct Screen512 {
  __m512 sum00, sum01, sum10, sum11, difference00, difference01, difference10, difference11;
};

template <int k>
__attribute__((target("avx512f"), always_inline)) inline void ScreenTap512(const __m512 (&aligned)[4],
                                                                         const ScreenCoefficients& c, Screen512& a) {
  const __m512 sum0 = _mm512_set1_ps(c.sum[0][k]), sum1 = _mm512_set1_ps(c.sum[1][k]);
  const __m512 difference0 = _mm512_set1_ps(c.difference[0][k]), difference1 = _mm512_set1_ps(c.difference[1][k]);
  const __m512 late0 = Window512<-k>(aligned), early0 = Window512<k - 2 * kPairTaps>(aligned);
  const __m512 late1 = Window512<16 - k>(aligned), early1 = Window512<16 + k - 2 * kPairTaps>(aligned);
  const __m512 pairs0 = _mm512_add_ps(late0, early0), apart0 = _mm512_sub_ps(late0, early0);
  const __m512 pairs1 = _mm512_add_ps(late1, early1), apart1 = _mm512_sub_ps(late1, early1);
  a.sum00 = _mm512_fmadd_ps(sum0, pairs0, a.sum00);
  a.sum01 = _mm512_fmadd_ps(sum1, pairs0, a.sum01);
  a.difference00 = _mm512_fmadd_ps(difference0, apart0, a.difference00);
  a.difference01 = _mm512_fmadd_ps(difference1, apart0, a.difference01);
  a.sum10 = _mm512_fmadd_ps(sum0, pairs1, a.sum10);
  a.sum11 = _mm512_fmadd_ps(sum1, pairs1, a.sum11);
  a.difference10 = _mm512_fmadd_ps(difference0, apart1, a.difference10);
  a.difference11 = _mm512_fmadd_ps(difference1, apart1, a.difference11);
}

template <size_t... K>
__attribute__((target("avx512f"), always_inline)) inline void ScreenTaps512(const __m512 (&aligned)[4],
                                                                          const ScreenCoefficients& c, Screen512& a,
                                                                          std::index_sequence<K...>) {
  (ScreenTap512<static_cast<int>(K)>(aligned, c, a), ...);
}

__attribute__((target("avx512f"), always_inline)) inline __m512 PairPeak512(__m512 sum, __m512 difference) {
  return _mm512_add_ps(_mm512_abs_ps(sum), _mm512_abs_ps(difference));
}

// A span is one pass: two vectors of sixteen outputs.
__attribute__((target("avx512f"))) void ScreenAvx512(const float* samples, int count, const ScreenCoefficients& c,
                                                     float* spanOutputs, float* spanInputs) {
  static_assert(kHistory + kScreenLead == 32, "the aligned vectors cover a span's inputs");
  for (int s = 0; s < count; s += kSpan) {
    const float* newest = samples + kHistory + s;
    const __m512 aligned[4] = {_mm512_load_ps(newest - 32), _mm512_load_ps(newest - 16), _mm512_load_ps(newest),
                               _mm512_load_ps(newest + 16)};
    const __m512 inputs = _mm512_max_ps(_mm512_max_ps(_mm512_abs_ps(aligned[0]), _mm512_abs_ps(aligned[1])),
                                        _mm512_max_ps(_mm512_abs_ps(aligned[2]), _mm512_abs_ps(aligned[3])));
    spanInputs[s / kSpan] = _mm512_reduce_max_ps(inputs);
    const __m512 middle0 = Window512<-kPairTaps>(aligned), middle1 = Window512<16 - kPairTaps>(aligned);
    const __m512 sum0 = _mm512_set1_ps(c.sum[0][kPairTaps]), sum1 = _mm512_set1_ps(c.sum[1][kPairTaps]);
    const __m512 zero = _mm512_setzero_ps();
    Screen512 a = {_mm512_mul_ps(sum0, middle0), _mm512_mul_ps(sum1, middle0), _mm512_mul_ps(sum0, middle1),
                   _mm512_mul_ps(sum1, middle1), zero, zero, zero, zero};
    ScreenTaps512(aligned, c, a, std::make_index_sequence<kPairTaps>{});
    const __m512 first = _mm512_max_ps(PairPeak512(a.sum00, a.difference00), PairPeak512(a.sum01, a.difference01));
    const __m512 second = _mm512_max_ps(PairPeak512(a.sum10, a.difference10), PairPeak512(a.sum11, a.difference11));
    const __m512 peak = _mm512_max_ps(first, second);
    spanOutputs[s / kSpan] = 0.5f * _mm512_reduce_max_ps(peak);
  }
}

// The integer screen: the same pairs of phases in 16-bit fixed point, two
// taps a multiply-add (vpdpwssd), so each instruction does twice the
// single-precision screen's products. The inputs are scaled so that the
// largest the chunk reads is kIntegerFullScale; a sum or difference of two
// of them then fits 16 bits, and the coefficients' scale keeps each phase
// pair's accumulation inside 32 bits (see SetIntegerScreen). The sums are
// exact; only the rounding of inputs and coefficients to their grids errs,
// which ScreenCoefficients::integerMargin bounds, per unit of the largest
// input. Each span's figure comes back with that bound added, so that it is
// an upper bound already.
//
// A pass takes the span's 32 outputs as two vectors: outputs n0 + 2l
// ("even") and n0 + 1 + 2l ("odd"). Lane l of a pair of taps 2j, 2j + 1
// needs the inputs (x[n - 2j - 1], x[n - 2j]) as a 32-bit word, and their
// mirrored partners (x[n - 29 + 2j], x[n - 30 + 2j]). Kept whole-word aligned
// are the inputs (words start on even inputs), the inputs one later (words
// start on odd inputs), and each with its halves swapped for the partners,
// whose order is reversed; every window is then one valignd of two aligned
// vectors.

template <int offset>
__attribute__((target("avx512f"), always_inline)) inline __m512i WordWindow(const __m512i (&aligned)[2]) {
  static_assert(offset >= -16 && offset <= 0, "inside the two vectors");
  if constexpr (offset == 0) return aligned[1];
  else if constexpr (offset == -16) return aligned[0];
  else return _mm512_alignr_epi32(aligned[1], aligned[0], 16 + offset);
}

struct IntegerScreen {
  __m512i sum0, sum1, difference0, difference1;  // of phase pairs 0/3 and 1/2
};

#define QLM_VNNI_TARGET "avx512f,avx512bw,avx512vnni"

__attribute__((target(QLM_VNNI_TARGET), always_inline)) inline void IntegerTaps(__m512i late, __m512i early,
                                                                                __m512i sum0, __m512i sum1,
                                                                                __m512i difference0,
                                                                                __m512i difference1, IntegerScreen& a) {
  const __m512i pairs = _mm512_add_epi16(late, early), apart = _mm512_sub_epi16(late, early);
  a.sum0 = _mm512_dpwssd_epi32(a.sum0, pairs, sum0);
  a.sum1 = _mm512_dpwssd_epi32(a.sum1, pairs, sum1);
  a.difference0 = _mm512_dpwssd_epi32(a.difference0, apart, difference0);
  a.difference1 = _mm512_dpwssd_epi32(a.difference1, apart, difference1);
}

// Words: inputs from even, inputs from odd, and the two swapped.
struct WordVectors {
  __m512i even[2], odd[2], evenSwapped[2], oddSwapped[2];
};

template <int j>
__attribute__((target(QLM_VNNI_TARGET), always_inline)) inline void IntegerPairOfTaps(const WordVectors& w,
                                                                                     const ScreenCoefficients& c,
                                                                                     IntegerScreen& even,
                                                                                     IntegerScreen& odd) {
  const __m512i sum0 = _mm512_set1_epi32(c.sumPairs[0][j]), sum1 = _mm512_set1_epi32(c.sumPairs[1][j]);
  const __m512i difference0 = _mm512_set1_epi32(c.differencePairs[0][j]);
  const __m512i difference1 = _mm512_set1_epi32(c.differencePairs[1][j]);
  IntegerTaps(WordWindow<-j>(w.odd), WordWindow<-15 + j>(w.evenSwapped), sum0, sum1, difference0, difference1, even);
  IntegerTaps(WordWindow<-j>(w.even), WordWindow<-14 + j>(w.oddSwapped), sum0, sum1, difference0, difference1, odd);
}

template <size_t... J>
__attribute__((target(QLM_VNNI_TARGET), always_inline)) inline void IntegerPairsOfTaps(const WordVectors& w,
                                                                                      const ScreenCoefficients& c,
                                                                                      IntegerScreen& even,
                                                                                      IntegerScreen& odd,
                                                                                      std::index_sequence<J...>) {
  (IntegerPairOfTaps<static_cast<int>(J)>(w, c, even, odd), ...);
}

// |sum| + |difference| is twice the larger of the pair's two phases; it
// fits 32 bits unsigned.
__attribute__((target(QLM_VNNI_TARGET), always_inline)) inline __m512i IntegerPeak(const IntegerScreen& a) {
  return _mm512_max_epu32(_mm512_add_epi32(_mm512_abs_epi32(a.sum0), _mm512_abs_epi32(a.difference0)),
                          _mm512_add_epi32(_mm512_abs_epi32(a.sum1), _mm512_abs_epi32(a.difference1)));
}

// The same contract as ScreenAvx512.
__attribute__((target(QLM_VNNI_TARGET))) void ScreenVnni(const float* samples, int count,
                                                          const ScreenCoefficients& c, float* spanOutputs,
                                                          float* spanInputs) {
  constexpr int kLead = kScreenLead + kHistory;  // values read before the first input
  static_assert(kLead == 32 && kChunk % kSpan == 0, "whole vectors before the inputs and in the chunk");
  const int end = (count + kSpan - 1) / kSpan * kSpan;
  const float* const first = samples + kHistory;  // aligned to 64 bytes
  // Read as the caller wrote them, eight at a time, so that the reads take
  // the values from the writes in flight.
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 largest[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (int i = -kLead; i < end; i += 16) {
    for (int k = 0; k < 2; ++k)
      largest[k] = _mm256_max_ps(largest[k], _mm256_and_ps(magnitude, _mm256_load_ps(first + i + 8 * k)));
  }
  const __m256 both = _mm256_max_ps(largest[0], largest[1]);
  __m128 halves = _mm_max_ps(_mm256_castps256_ps128(both), _mm256_extractf128_ps(both, 1));
  halves = _mm_max_ps(halves, _mm_movehl_ps(halves, halves));
  const float most = _mm_cvtss_f32(_mm_max_ss(halves, _mm_shuffle_ps(halves, halves, 1)));
  // So small that the scale would overflow: single precision does it.
  if (!(most >= 1e-30f)) return ScreenAvx512(samples, count, c, spanOutputs, spanInputs);
  const float scale = kIntegerFullScale / most;
  // Input i at even[kLead + i]; odd[kLead + i + 1] holds it too. Both are
  // written in whole vectors, as the passes read them, so that the reads
  // take what the writes left without waiting for them to reach the cache.
  alignas(64) int16_t even[kLead + kChunk], odd[kLead + kChunk];
  const __m512 toGrid = _mm512_set1_ps(scale);
  const __m512i inOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);  // undoes the pack's interleaving
  __m512i before = _mm512_setzero_si512();
  // To the nearest grid point whatever rounding the host left set: the
  // margin counts on it.
  const auto onGrid = [&](const float* at) __attribute__((target(QLM_VNNI_TARGET), always_inline)) {
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    return _mm512_cvt_roundps_epi32(_mm512_mul_round_ps(_mm512_load_ps(at), toGrid, kNearest), kNearest);
  };
  for (int i = -kLead; i < end; i += 32) {
    const __m512i low = onGrid(first + i), high = onGrid(first + i + 16);
    const __m512i words = _mm512_permutexvar_epi64(inOrder, _mm512_packs_epi32(low, high));
    // Word 2m of the later copy is input 2m - 1: the high half of the word pair before.
    const __m512i later = _mm512_or_si512(_mm512_slli_epi32(words, 16),
                                          _mm512_srli_epi32(_mm512_alignr_epi32(words, before, 15), 16));
    _mm512_store_si512(even + kLead + i, words);
    _mm512_store_si512(odd + kLead + i, later);
    before = words;
  }
  const double fromGrid = 0.5 * c.integerStep / static_cast<double>(scale);
  const float margin = static_cast<float>(c.integerMargin * static_cast<double>(most));
  for (int s = 0; s < count; s += kSpan) {
    const int16_t* const evenAt = even + kLead + s;
    const int16_t* const oddAt = odd + kLead + s;
    WordVectors w;
    w.even[0] = _mm512_load_si512(evenAt - 32);
    w.even[1] = _mm512_load_si512(evenAt);
    w.odd[0] = _mm512_load_si512(oddAt - 32);
    w.odd[1] = _mm512_load_si512(oddAt);
    for (int k = 0; k < 2; ++k) {
      w.evenSwapped[k] = _mm512_rol_epi32(w.even[k], 16);
      w.oddSwapped[k] = _mm512_rol_epi32(w.odd[k], 16);
    }
    const __m512i zero = _mm512_setzero_si512();
    IntegerScreen evenOutputs = {zero, zero, zero, zero}, oddOutputs = evenOutputs;
    IntegerPairsOfTaps(w, c, evenOutputs, oddOutputs, std::make_index_sequence<(kPairTaps + 1) / 2>{});
    const unsigned peak = _mm512_reduce_max_epu32(_mm512_max_epu32(IntegerPeak(evenOutputs), IntegerPeak(oddOutputs)));
    spanOutputs[s / kSpan] = static_cast<float>(peak * fromGrid) + margin;
    const float* const inputs = first + s - kLead;
    const __m512 window = _mm512_max_ps(_mm512_max_ps(_mm512_abs_ps(_mm512_load_ps(inputs)), _mm512_abs_ps(_mm512_load_ps(inputs + 16))),
                                        _mm512_max_ps(_mm512_abs_ps(_mm512_load_ps(inputs + 32)), _mm512_abs_ps(_mm512_load_ps(inputs + 48))));
    spanInputs[s / kSpan] = _mm512_reduce_max_ps(window);
  }
}
#undef QLM_VNNI_TARGET
#pragma GCC diagnostic pop

PeakKernel KernelFor(vector_unit::Unit unit) {
  switch (unit) {
    case vector_unit::Unit::kAvx512Vnni:
      return {PeakAvx512, ScreenVnni, NarrowAvx512};
    case vector_unit::Unit::kAvx512:
      return {PeakAvx512, ScreenAvx512, NarrowAvx512};
    case vector_unit::Unit::kAvx2:
      return {PeakAvx2, ScreenAvx2, NarrowAvx2};
    case vector_unit::Unit::kPortable:
      break;
  }
  return {PeakGeneric, ScreenGeneric, NarrowGeneric};
}
#else
PeakKernel KernelFor(vector_unit::Unit) { return {PeakGeneric, ScreenGeneric, NarrowGeneric}; }
#endif

// How far a screened figure may lie from the double sums: single precision
// carries 24 bits, so the 31 products and their sums, with inputs and
// coefficients rounded to it, stay within about 34 * 2^-24 (2.1e-6) of the
// sum of |c||x|, which the largest phase gain times the largest input of the
// window bounds. The margin takes five times that, plus an absolute term for
// inputs too small for single precision.
constexpr double kScreenTolerance = 1e-5;
constexpr double kScreenFloor = 1e-30;

// The inputs a chunk's outputs read: the kHistory before it, then its own.
struct ChunkInputs {
  const double* history;  // kHistory values, oldest first
  const double* input;
  int count;

  // Whether values first..first + n of history-then-input are all zero (of
  // either sign). No early way out: the loops stay plain enough to vectorise.
  bool Silent(int first, int n) const {
    const auto magnitude = [](double v) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      return bits << 1;
    };
    const int fromHistory = std::clamp(kHistory - first, 0, n);
    uint64_t any = 0;
    for (int i = 0; i < fromHistory; ++i) any |= magnitude(history[first + i]);
    for (int i = fromHistory; i < n; ++i) any |= magnitude(input[first + i - kHistory]);
    return any == 0;
  }

  // Values first..first + n of history-then-input, then kPadding zeros, as
  // the exact kernels read them.
  void Copy(int first, int n, double* out) const {
    const int fromHistory = std::clamp(kHistory - first, 0, n);
    if (fromHistory > 0) std::memcpy(out, history + first, sizeof(double) * static_cast<size_t>(fromHistory));
    if (n > fromHistory)
      std::memcpy(out + fromHistory, input + (first + fromHistory - kHistory),
                  sizeof(double) * static_cast<size_t>(n - fromHistory));
    std::memset(out + n, 0, sizeof(double) * kPadding);
  }
};

// The exact peak of a chunk, or `atLeast` if larger, computing in double
// only the spans the screen cannot rule out. `narrowed`, when given, holds
// the chunk's inputs in single precision already (with room before and
// after them, see quorvel_true_peak::NarrowedRoom), and `fit` says whether
// all of them can be screened.
double ScreenedPeak(const PeakKernel& kernel, const ChunkInputs& chunk, double atLeast, const double* c,
                    const ScreenCoefficients& screenC, double gain, float* narrowed, bool fit) {
  static_assert(kScreenLead + kHistory <= quorvel_true_peak::kNarrowedBefore &&
                    kPadding <= quorvel_true_peak::kNarrowedAfter,
                "a caller's room holds what the screen reads around the inputs");
  constexpr int kMaxSpans = kChunk / kSpan;
  const int count = chunk.count;
  if (count < 1) return atLeast;
  // Digital silence, what the chunk reads before it included, peaks at
  // exactly zero: there is nothing to screen. Its ends are looked at first,
  // so that sound pays two comparisons for it.
  if (chunk.input[0] == 0.0 && chunk.input[count - 1] == 0.0 && chunk.Silent(0, kHistory + count))
    return std::max(atLeast, 0.0);
  // Every screen's span starts on a whole vector (see ScreenAvx512).
  alignas(64) float own[kScreenLead + kHistory + kChunk + kPadding];
  float* const screened = narrowed ? narrowed - kHistory - kScreenLead : own;
  float* const narrow = screened + kScreenLead;
  for (int i = 0; i < kScreenLead; ++i) screened[i] = 0.0f;
  const bool screenable = kernel.narrow(chunk.history, kHistory, narrow) &&
                          (narrowed ? fit : kernel.narrow(chunk.input, count, narrow + kHistory));
  if (!screenable) {
    double samples[kHistory + kChunk + kPadding];
    chunk.Copy(0, kHistory + count, samples);
    return std::max(atLeast, kernel.run(samples, count, c));
  }
  std::memset(narrow + kHistory + count, 0, sizeof(float) * kPadding);
  float outputs[kMaxSpans], inputs[kMaxSpans];
  kernel.screen(narrow, count, screenC, outputs, inputs);
  const int spans = (count + kSpan - 1) / kSpan;
  // |x| is part of the peak too; the margin also covers its rounding.
  double bound[kMaxSpans];
  const double margin = kScreenTolerance * gain;
  for (int i = 0; i < spans; ++i) {
    const double window = inputs[i];
    bound[i] = std::max<double>(outputs[i], window) + margin * window + kScreenFloor;
    // A span that reads only zeros peaks at exactly zero. Single precision
    // cannot tell such a span from one too quiet for it, so the inputs
    // themselves are asked; silence then costs no exact pass.
    if (outputs[i] == 0.0f && window == 0.0 && chunk.Silent(i * kSpan, kHistory + std::min(kSpan, count - i * kSpan)))
      bound[i] = 0.0;
  }
  int highest = 0;
  for (int i = 1; i < spans; ++i) highest = bound[i] > bound[highest] ? i : highest;
  // A span past the first reads its inputs where they are, if the kernel's
  // reads past them stay inside the chunk; otherwise they are copied.
  const auto exact = [&](int i) {
    const int first = i * kSpan;
    const int n = std::min(kSpan, count - first);
    if (first >= kHistory && first + n + kPadding <= count) return kernel.run(chunk.input + first - kHistory, n, c);
    double window[kHistory + kSpan + kPadding];
    chunk.Copy(first, kHistory + n, window);
    return kernel.run(window, n, c);
  };
  // The span likeliest to hold the peak goes first, so that the others
  // mostly fall below what it finds.
  double peak = atLeast;
  if (bound[highest] > peak) peak = std::max(peak, exact(highest));
  for (int i = 0; i < spans; ++i)
    if (i != highest && bound[i] > peak) peak = std::max(peak, exact(i));
  return peak;
}

// For phase pairs 0/3 and 1/2, the coefficients of the sums of mirrored
// inputs and of their differences (taps 0 to 14; see ScreenOverGroups), in
// double, and at kPairTaps the middle tap's own coefficient (its
// difference is 0).
struct MirroredTaps {
  double sum[2][kPairTaps + 1];
  double difference[2][kPairTaps + 1];
};

MirroredTaps MirroredTapsOf(const double* c) {
  constexpr int kTaps = quorvel_true_peak::kTapsPerPhase;
  MirroredTaps taps = {};
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < kPairTaps; ++k) {
      const double late = c[4 * k + p], early = c[4 * (kTaps - 1 - k) + p];
      taps.sum[p][k] = late + early;
      taps.difference[p][k] = late - early;
    }
    taps.sum[p][kPairTaps] = c[4 * kPairTaps + p];
  }
  return taps;
}

}  // namespace

quorvel_true_peak::quorvel_true_peak() {
  for (double& v : mRing) v = 0.0;
  for (double& v : mPhaseOutputs) v = 0.0;
  for (int j = 0; j < mCoefficientCount; ++j) {
    const int stored = j < 64 ? j : mCoefficientCount - 1 - j;
    mCoefficients[j] = kHalfTable[stored] * 4.0;
  }
  // The screen's pairs of phases (see ScreenOverGroups), formed in double.
  const MirroredTaps taps = MirroredTapsOf(mCoefficients);
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < kPairTaps; ++k) {
      mScreenCoefficients.sum[p][k] = static_cast<float>(taps.sum[p][k]);
      mScreenCoefficients.difference[p][k] = static_cast<float>(taps.difference[p][k]);
    }
    mScreenCoefficients.sum[p][kPairTaps] = static_cast<float>(2.0 * taps.sum[p][kPairTaps]);
  }
  for (int p = 0; p < kPhases; ++p) {
    double gain = 0.0;
    for (int k = 0; k < kTapsPerPhase; ++k) gain += std::fabs(mCoefficients[4 * k + p]);
    mLargestPhaseGain = std::max(mLargestPhaseGain, gain);
  }
  SetIntegerScreen();
}

// The integer screen's coefficients and its error bound (see ScreenVnni).
void quorvel_true_peak::SetIntegerScreen() {
  constexpr int kTaps = kPairTaps + 1;  // 15 pairs of mirrored taps and the middle one
  constexpr int kPairs = (kTaps + 1) / 2;
  static_assert(2 * kPairs == kTaps, "the taps fill whole words");
  // The middle tap's input is doubled, as the middle of both phases: its
  // own coefficient stands.
  const MirroredTaps taps = MirroredTapsOf(mCoefficients);
  const auto& sums = taps.sum;
  const auto& differences = taps.difference;
  double largest = 0.0, widest = 0.0;
  for (int p = 0; p < 2; ++p) {
    double sumGain = 0.0, differenceGain = 0.0;
    for (int k = 0; k < kTaps; ++k) {
      largest = std::max({largest, std::fabs(sums[p][k]), std::fabs(differences[p][k])});
      sumGain += std::fabs(sums[p][k]);
      differenceGain += std::fabs(differences[p][k]);
    }
    widest = std::max({widest, sumGain, differenceGain});
  }
  // Coefficients fit 16 bits, and the sum of their magnitudes stays below
  // 2^16 - 2 once rounded: times a paired input (at most 2 * 16383) that
  // keeps every accumulation inside 32 bits.
  const double units = std::min(65000.0 / widest, 32767.0 / largest);
  // Each input's distance from its grid point, per unit of the largest.
  const double inputError = 0.5 / kIntegerFullScale * (1.0 + 0x1p-22) + 0x1p-22;
  double margin = 0.0;
  for (int p = 0; p < 2; ++p) {
    double roundingError = 0.0, gain = 0.0;
    int onGrid[2][2 * kPairs];
    for (int k = 0; k < 2 * kPairs; ++k) {
      onGrid[0][k] = static_cast<int>(std::lrint(sums[p][k] * units));
      onGrid[1][k] = static_cast<int>(std::lrint(differences[p][k] * units));
      roundingError += std::fabs(sums[p][k] - onGrid[0][k] / units) + std::fabs(differences[p][k] - onGrid[1][k] / units);
      gain += std::fabs(sums[p][k]) + std::fabs(differences[p][k]);
    }
    for (int j = 0; j < kPairs; ++j) {
      const auto word = [&](const int* taps) {
        return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(taps[2 * j])) << 16) |
                                    static_cast<uint16_t>(taps[2 * j + 1]));
      };
      mScreenCoefficients.sumPairs[p][j] = word(onGrid[0]);
      mScreenCoefficients.differencePairs[p][j] = word(onGrid[1]);
    }
    // Half of |sum| + |difference|, each off by its coefficients' rounding
    // times inputs of at most twice the largest, and by its coefficients
    // times twice the inputs' error; then single precision's last roundings.
    margin = std::max(margin, roundingError * (1.0 + inputError) + gain * (inputError + 1e-6));
  }
  mScreenCoefficients.integerStep = 1.0 / units;
  mScreenCoefficients.integerMargin = margin;
}

void quorvel_true_peak::PushToRing(double x) {
  ++mWriteIndex;
  if (mWriteIndex >= mRingLength) mWriteIndex = 0;
  mRing[mWriteIndex] = x;
}

double quorvel_true_peak::get_true_peak(double x) {
  PushToRing(x);
  UpdatePhaseOutputs();
  double peak = std::fabs(x);
  for (double y : mPhaseOutputs) peak = std::fabs(y) > peak ? std::fabs(y) : peak;
  return peak;
}

double quorvel_true_peak::BlockPeak(const double* input, int count, double atLeast) {
  double peak = atLeast;
  for (int done = 0; done < count; done += kChunk) {
    const int n = count - done < kChunk ? count - done : kChunk;
    peak = BlockPeakChunk(input + done, n, peak);
  }
  return peak;
}

double quorvel_true_peak::BlockPeakNarrowed(const double* input, NarrowedRoom& room, bool fit, int count,
                                            double atLeast) {
  static_assert(kNarrowedMost <= kChunk, "a narrowed block is one chunk");
  if (count < 1) return atLeast;
  if (count > kNarrowedMost) return BlockPeak(input, count, atLeast);
  return BlockPeakChunk(input, count, atLeast, room.At(), fit);
}

double quorvel_true_peak::BlockPeakChunk(const double* input, int count, double atLeast, float* narrowed,
                                         bool fit) {
  double history[kHistory];
  // The kHistory newest inputs, oldest first: they end at the write index
  // (before the first input, -1: the ring's end, which holds zeros).
  const int newest = mWriteIndex < 0 ? mRingLength - 1 : mWriteIndex;
  const int oldest = newest - (kHistory - 1);
  if (oldest >= 0) {
    std::memcpy(history, mRing + oldest, sizeof(double) * kHistory);
  } else {
    const int wrapped = -oldest;
    std::memcpy(history, mRing + mRingLength - wrapped, sizeof(double) * static_cast<unsigned>(wrapped));
    std::memcpy(history + wrapped, mRing, sizeof(double) * static_cast<unsigned>(kHistory - wrapped));
  }
  const double peak = ScreenedPeak(KernelFor(vector_unit::Active()), ChunkInputs{history, input, count}, atLeast,
                                  mCoefficients, mScreenCoefficients, mLargestPhaseGain, narrowed, fit);
  // Only the newest kHistory inputs matter to later outputs: they go into
  // the ring as PushToRing would put them, in at most two stretches.
  const int ringFrom = std::max(0, count - kHistory);
  const int pushes = count - ringFrom;
  int next = (mWriteIndex + ringFrom) % mRingLength + 1;
  if (next >= mRingLength) next = 0;
  const int first = std::min(pushes, mRingLength - next);
  std::memcpy(mRing + next, input + ringFrom, sizeof(double) * static_cast<unsigned>(first));
  std::memcpy(mRing, input + ringFrom + first, sizeof(double) * static_cast<unsigned>(pushes - first));
  mWriteIndex = (next + pushes - 1) % mRingLength;
  mPhaseOutputsStale = true;
  return peak;
}

double quorvel_true_peak::PhaseOutput(int phase) const {
  if (mPhaseOutputsStale) UpdatePhaseOutputs();
  return mPhaseOutputs[phase];
}

void quorvel_true_peak::UpdatePhaseOutputs() const {
  mPhaseOutputsStale = false;
  for (int p = 0; p < kPhases; ++p) {
    double y = 0.0;
    for (int k = 0; k < mTapsPerPhase; ++k) {
      int slot = mWriteIndex - k;
      if (slot < 0) slot += mRingLength;
      y += mCoefficients[4 * k + p] * mRing[slot];
    }
    mPhaseOutputs[p] = y;
  }
}

void quorvel_true_peak::ClearHistory() {
  for (double& v : mRing) v = 0.0;
  for (double& v : mPhaseOutputs) v = 0.0;
  mPhaseOutputsStale = false;
}
