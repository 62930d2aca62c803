#include "Projects/Quorvel_Loudness_Meter/Quorvel_Filters.h"

// The lane kernels are always inlined into the copy compiled for each vector
// unit, so the vector-ABI note for baseline builds does not apply to them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC 12's 512-bit shuffle and permute intrinsics start from an "undefined"
// register and trip its own uninitialised-value warnings; the kernels that
// use them sit between these two.
#if defined(__clang__)
#define QLM_INTRINSICS_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define QLM_INTRINSICS_BEGIN                                                                               \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")                  \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#endif

namespace {

// ITU-R BS.1770 coefficient tables for 48 kHz.
const transpose_coeff::biquad kPreFilter48k = {48000.0, -1.69065929318241, 0.73248077421585,
                                               1.53512485958697, -2.69169618940638, 1.19839281085285};
const transpose_coeff::biquad kHighPass48k = {48000.0, -1.99004745483398, 0.99007225036621,
                                              1.0, -2.0, 1.0};

}  // namespace

KWeightFilter::KWeightFilter() : mReference1(kPreFilter48k), mReference2(kHighPass48k) {}

void KWeightFilter::DeriveCoefficients(int sampleRate) {
  mStage1.fs = sampleRate;
  transpose_coeff::biquad_requantize(&mReference1, &mStage1);
  mStage2.fs = sampleRate;
  transpose_coeff::biquad_requantize(&mReference2, &mStage2);
  mCurrentRate = sampleRate;
}

double KWeightFilter::PerformKWeighting(double x, int sampleRate) {
  if (sampleRate != mCurrentRate) DeriveCoefficients(sampleRate);
  SectionState& s1 = mState1;
  const double y1 =
      BiquadOutput(mStage1.b0, mStage1.b1, mStage1.b2, mStage1.a1, mStage1.a2, x, s1.x1, s1.x2, s1.y1, s1.y2);
  s1.y2 = s1.y1;
  s1.y1 = y1;
  s1.x2 = s1.x1;
  s1.x1 = x;
  s1.last = y1;
  SectionState& s2 = mState2;
  const double y2 =
      BiquadOutput(mStage2.b0, mStage2.b1, mStage2.b2, mStage2.a1, mStage2.a2, y1, s2.x1, s2.x2, s2.y1, s2.y2);
  s2.y2 = s2.y1;
  s2.y1 = y2;
  s2.x2 = s2.x1;
  s2.x1 = y1;
  s2.last = y2;
  return y2;
}

void KWeightFilter::FilterBlock(const double* input, double* output, int count, int sampleRate) {
  if (count < 1) return;
  if (sampleRate != mCurrentRate) DeriveCoefficients(sampleRate);
  const double pb0 = mStage1.b0, pb1 = mStage1.b1, pb2 = mStage1.b2, pa1 = mStage1.a1, pa2 = mStage1.a2;
  const double hb0 = mStage2.b0, hb1 = mStage2.b1, hb2 = mStage2.b2, ha1 = mStage2.a1, ha2 = mStage2.a2;
  double px1 = mState1.x1, px2 = mState1.x2, py1 = mState1.y1, py2 = mState1.y2;
  double hx1 = mState2.x1, hx2 = mState2.x2, hy1 = mState2.y1, hy2 = mState2.y2;
  for (int n = 0; n < count; ++n) {
    const double x = input[n];
    const double y1 = BiquadOutput(pb0, pb1, pb2, pa1, pa2, x, px1, px2, py1, py2);
    py2 = py1;
    py1 = y1;
    px2 = px1;
    px1 = x;
    const double y2 = BiquadOutput(hb0, hb1, hb2, ha1, ha2, y1, hx1, hx2, hy1, hy2);
    hy2 = hy1;
    hy1 = y2;
    hx2 = hx1;
    hx1 = y1;
    output[n] = y2;
  }
  mState1 = {px1, px2, py1, py2, py1};
  mState2 = {hx1, hx2, hy1, hy2, hy1};
}

kweight_detail::PairSection KWeightFilter::LoadPair(const transpose_coeff::biquad& ca,
                                                    const transpose_coeff::biquad& cb, const SectionState& sa,
                                                    const SectionState& sb) {
  using kweight_detail::v2d;
  kweight_detail::PairSection p;
  p.b0 = (v2d){ca.b0, cb.b0};
  p.b1 = (v2d){ca.b1, cb.b1};
  p.b2 = (v2d){ca.b2, cb.b2};
  p.a1 = (v2d){ca.a1, cb.a1};
  p.a2 = (v2d){ca.a2, cb.a2};
  p.x1 = (v2d){sa.x1, sb.x1};
  p.x2 = (v2d){sa.x2, sb.x2};
  p.y1 = (v2d){sa.y1, sb.y1};
  p.y2 = (v2d){sa.y2, sb.y2};
  p.a1y1 = p.a1 * p.y1;  // y1 is stored flushed, so no zeroing is due
  return p;
}

void KWeightFilter::StorePair(const kweight_detail::PairSection& p, SectionState* sa, SectionState* sb) {
  *sa = {p.x1[0], p.x2[0], p.y1[0], p.y2[0], p.y1[0]};
  *sb = {p.x1[1], p.x2[1], p.y1[1], p.y2[1], p.y1[1]};
}

void KWeightFilter::FilterPair(KWeightFilter& a, KWeightFilter& b, const double* inputA, const double* inputB,
                               double* outputA, double* outputB, int count, int sampleRate) {
  FilterPairTo(a, b, inputA, inputB, count, sampleRate, [&](int n, double ya, double yb) {
    outputA[n] = ya;
    outputB[n] = yb;
  });
}

// The kernel's helpers are always inlined into the copy compiled for each
// unit (below), so the vector-ABI note for baseline builds does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V>
__attribute__((always_inline)) inline void KWeightFilter::LoadLanes(KWeightFilter* group, int channels,
                                                                   kweight_detail::LaneSection<V>* pre,
                                                                   kweight_detail::LaneSection<V>* high) {
  // Lanes past the group start from silence with zero coefficients: their
  // outputs stay +0.0 and add nothing to a frame's energy.
  *pre = kweight_detail::LaneSection<V>{};
  *high = kweight_detail::LaneSection<V>{};
  for (int j = 0; j < channels; ++j) {
    const KWeightFilter& f = group[j];
    for (auto [section, c, st] : {std::make_tuple(pre, &f.mStage1, &f.mState1),
                                  std::make_tuple(high, &f.mStage2, &f.mState2)}) {
      section->b0[j] = c->b0;
      section->b1[j] = c->b1;
      section->b2[j] = c->b2;
      section->a1[j] = c->a1;
      section->a2[j] = c->a2;
      section->x1[j] = st->x1;
      section->x2[j] = st->x2;
      section->y1[j] = st->y1;
      section->y2[j] = st->y2;
    }
  }
  pre->a1y1 = pre->a1 * pre->y1;  // y1 is stored flushed, so no zeroing is due
  high->a1y1 = high->a1 * high->y1;
}

namespace {

// Both sections of the K-weighting. The high-pass's inputs are the
// shelf's outputs, so its x[n-1] and x[n-2] are the shelf's y[n-1] and
// y[n-2] (every path keeps them so): read there, they take no registers of
// their own, which keeps every recursion of the kernel in registers.
template <class V>
__attribute__((always_inline)) inline V RunBothSections(kweight_detail::LaneSection<V>& pre,
                                                        kweight_detail::LaneSection<V>& high, V x) {
  const V x1 = pre.y1, x2 = pre.y2;
  const V in = pre.Run(x);
  const V raw = (high.b0 * in + high.b1 * x1 + high.b2 * x2 - high.a2 * high.y2) - high.a1y1;
  const auto tiny = kweight_detail::TinyMask(raw);
  high.a1y1 = kweight_detail::ZeroWhere(tiny, high.a1 * raw);
  const V y = kweight_detail::ZeroWhere(tiny, raw);
  high.y2 = high.y1;
  high.y1 = y;
  return y;
}

}  // namespace

template <class V>
__attribute__((always_inline)) inline void KWeightFilter::StoreLanes(const kweight_detail::LaneSection<V>& pre,
                                                                    const kweight_detail::LaneSection<V>& high,
                                                                    KWeightFilter* group, int channels) {
  for (int j = 0; j < channels; ++j) {
    group[j].mState1 = {pre.x1[j], pre.x2[j], pre.y1[j], pre.y2[j], pre.y1[j]};
    group[j].mState2 = {pre.y1[j], pre.y2[j], high.y1[j], high.y2[j], high.y1[j]};
  }
}

template <class V>
__attribute__((always_inline)) inline void KWeightFilter::MeasureLanes(KWeightFilter* group, int channels,
                                                                      const double* weights, const double* frames,
                                                                      int count, double* energy, bool accumulate,
                                                                      Average::Run* momentary,
                                                                      Average::Run* shortTerm) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  kweight_detail::LaneSection<V> pre, high;
  LoadLanes(group, channels, &pre, &high);
  V weight = {};
  for (int j = 0; j < channels; ++j) weight[j] = weights[j];
  const V* input = reinterpret_cast<const V*>(frames);
  // The frame's energy in channel order, as the per-sample path sums it;
  // the zero lanes past the group leave the sum as it is.
  const auto energyOf = [&](int i) __attribute__((always_inline)) {
    const V y = RunBothSections(pre, high, input[i]);
    const V e = weight * y * y;
    double sum = accumulate ? energy[i] + e[0] : e[0];
    for (int k = 1; k < kLanes; ++k) sum += e[k];
    return sum;
  };
  if (momentary) {
    int i = 0;
    Average::Run::PushBoth(*momentary, *shortTerm, count, [&]() __attribute__((always_inline)) { return energyOf(i++); });
  } else {
    for (int i = 0; i < count; ++i) energy[i] = energyOf(i);
  }
  StoreLanes(pre, high, group, channels);
}

namespace {

// Each frame's energy from its eight lane energies (count frames of eight
// values), summed in lane order as the per-frame sum does: energyIn[i]
// first when given, then lanes 0 to 7. On the widest unit eight frames go
// at a time, their lanes turned into columns so that each step of the sum
// is one vector addition.
void SumLanesInOrder(const double* lanes, int count, const double* energyIn, double* energyOut);

}  // namespace

// What a fast pass leaves in the filters: the shelf's last inputs and
// outputs and the high-pass's last outputs (its inputs are the shelf's
// outputs), the outputs flushed as the exact path leaves them.
template <class V>
__attribute__((always_inline)) inline void KWeightFilter::StoreFastState(KWeightFilter* group, int channels,
                                                                        const V& shelfX1, const V& shelfX2,
                                                                        const V& shelfY1, const V& shelfY2,
                                                                        const V& highY1, const V& highY2) {
  for (int j = 0; j < channels; ++j) {
    const double y1 = FlushTiny(shelfY1[j]), y2 = FlushTiny(shelfY2[j]);
    group[j].mState1 = {shelfX1[j], shelfX2[j], y1, y2, y1};
    group[j].mState2 = {y1, y2, FlushTiny(highY1[j]), FlushTiny(highY2[j]), FlushTiny(highY1[j])};
  }
}

namespace {

// The windows' sums over energies already made, committed if clean.
__attribute__((always_inline)) inline bool SumWindowsOver(Average::Run& momentary, Average::Run& shortTerm, int count,
                                                         const double* energies, kweight_detail::v2d* sums) {
  const Average::Run::Ahead ahead = Average::Run::SumBothOver(momentary, shortTerm, count, energies, sums);
  if (!ahead.clean) return false;
  Average::Run::CommitBoth(momentary, shortTerm, count, energies, ahead);
  return true;
}

}  // namespace

// The fast form of MeasureLanes. Its recursions flush nothing, so their
// paths are one multiply and one subtraction (the filters) and one addition
// (the windows), not a flush test each. Where no value that the exact path
// would flush is subnormal and nonzero, every value here equals the exact
// one but for the sign of zeros, which the flushes at the end (and the
// squares) remove: the results are the same bits. Otherwise it returns false
// having changed nothing, and the exact path runs. It writes the energies to
// energyOut, taking what energyIn holds first when given; the windows' rings
// take the run's inputs only once it has passed.
template <class V, bool kTransposedSums>
__attribute__((always_inline)) inline bool KWeightFilter::MeasureLanesFast(
    KWeightFilter* group, int channels, const double* weights, const double* frames, int count,
    const double* energyIn, double* energyOut, Average::Run* momentary, Average::Run* shortTerm,
    RunScratch& scratch) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  kweight_detail::LaneSection<V> pre, high;
  LoadLanes(group, channels, &pre, &high);
  const V pb0 = pre.b0, pb1 = pre.b1, pb2 = pre.b2, pa1 = pre.a1, pa2 = pre.a2;
  const V hb0 = high.b0, hb1 = high.b1, hb2 = high.b2, ha1 = high.a1, ha2 = high.a2;
  V px1 = pre.x1, px2 = pre.x2, py1 = pre.y1, py2 = pre.y2, hy1 = high.y1, hy2 = high.y2;
  V weight = {};
  for (int j = 0; j < channels; ++j) weight[j] = weights[j];
  V watch = V{} + DBL_MAX;
  const V* input = reinterpret_cast<const V*>(frames);
  // The frame's energy in each lane.
  const auto laneEnergies = [&](int i) __attribute__((always_inline)) {
    const V x = input[i];
    const V yp = (pb0 * x + pb1 * px1 + pb2 * px2 - pa2 * py2) - pa1 * py1;
    const V yh = (hb0 * yp + hb1 * py1 + hb2 * py2 - ha2 * hy2) - ha1 * hy1;
    watch = kweight_detail::WatchTiny(kweight_detail::WatchTiny(watch, yp), yh);
    px2 = px1;
    px1 = x;
    py2 = py1;
    py1 = yp;
    hy2 = hy1;
    hy1 = yh;
    return weight * yh * yh;
  };
  const auto energyOf = [&](int i) __attribute__((always_inline)) {
    const V e = laneEnergies(i);
    double sum = energyIn ? energyIn[i] + e[0] : e[0];
    for (int k = 1; k < kLanes; ++k) sum += e[k];
    return sum;
  };
  if constexpr (kTransposedSums) {
    // The frames' lane energies go out in batches and are summed eight
    // frames at a time, lane by lane (see SumLanesInOrder); the windows
    // follow over the energies.
    static_assert(kLanes == 8, "eight lanes a frame");
    if (momentary && (count > Average::Run::kAheadMost || count > momentary->mSize || count > shortTerm->mSize))
      return false;
    static_assert(sizeof(V) * kLaneBatch == sizeof scratch.laneEnergies, "a batch of frames");
    V* const batch = reinterpret_cast<V*>(scratch.laneEnergies);
    for (int start = 0; start < count; start += kLaneBatch) {
      const int n = std::min(kLaneBatch, count - start);
      for (int i = 0; i < n; ++i) batch[i] = laneEnergies(start + i);
      SumLanesInOrder(scratch.laneEnergies, n, energyIn ? energyIn + start : nullptr, energyOut + start);
    }
    if (kweight_detail::SawTiny(watch)) return false;
    if (momentary && !SumWindowsOver(*momentary, *shortTerm, count, energyOut, scratch.sums)) return false;
  } else if (!momentary) {
    for (int i = 0; i < count; ++i) energyOut[i] = energyOf(i);
    if (kweight_detail::SawTiny(watch)) return false;
  } else {
    if (count > Average::Run::kAheadMost || count > momentary->mSize || count > shortTerm->mSize) return false;
    int i = 0;
    const Average::Run::Ahead ahead =
        Average::Run::SumBothAhead(*momentary, *shortTerm, count, energyOut, scratch.sums,
                                   [&]() __attribute__((always_inline)) { return energyOf(i++); });
    if (!ahead.clean || kweight_detail::SawTiny(watch)) return false;
    Average::Run::CommitBoth(*momentary, *shortTerm, count, energyOut, ahead);
  }
  StoreFastState(group, channels, px1, px2, py1, py2, hy1, hy2);
  return true;
}

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

}  // namespace

namespace {

#if defined(__x86_64__)
QLM_INTRINSICS_BEGIN
// Eight rows of eight values turned into eight columns: out[k] holds value
// k of every row, in row order. Three rounds of interleaving.
__attribute__((target("avx512f"), always_inline)) inline void Transpose8x8(const __m512d (&r)[8], __m512d (&out)[8]) {
  __m512d t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm512_unpacklo_pd(r[k], r[k + 1]);
    t[k + 1] = _mm512_unpackhi_pd(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm512_shuffle_f64x2(t[k], t[k + 2], 0x88);
    u[k + 1] = _mm512_shuffle_f64x2(t[k + 1], t[k + 3], 0x88);
    u[k + 2] = _mm512_shuffle_f64x2(t[k], t[k + 2], 0xdd);
    u[k + 3] = _mm512_shuffle_f64x2(t[k + 1], t[k + 3], 0xdd);
  }
  for (int k = 0; k < 4; ++k) {
    out[k] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0x88);
    out[k + 4] = _mm512_shuffle_f64x2(u[k], u[k + 4], 0xdd);
  }
}

__attribute__((target("avx512f"))) void SumLanesInOrder(const double* lanes, int count, const double* energyIn,
                                                        double* energyOut) {
  int f = 0;
  for (; f + 8 <= count; f += 8) {
    // Rows are frames, lanes run along them.
    const double* rows = lanes + static_cast<size_t>(f) * 8;
    __m512d r[8], column[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm512_load_pd(rows + 8 * k);
    Transpose8x8(r, column);
    __m512d sum = energyIn ? _mm512_add_pd(_mm512_loadu_pd(energyIn + f), column[0]) : column[0];
    for (int k = 1; k < 8; ++k) sum = _mm512_add_pd(sum, column[k]);
    _mm512_storeu_pd(energyOut + f, sum);
  }
  for (; f < count; ++f) {
    const double* e = lanes + static_cast<size_t>(f) * 8;
    double sum = energyIn ? energyIn[f] + e[0] : e[0];
    for (int k = 1; k < 8; ++k) sum += e[k];
    energyOut[f] = sum;
  }
}
#pragma GCC diagnostic pop
#else
void SumLanesInOrder(const double* lanes, int count, const double* energyIn, double* energyOut) {
  for (int f = 0; f < count; ++f) {
    const double* e = lanes + static_cast<size_t>(f) * 8;
    double sum = energyIn ? energyIn[f] + e[0] : e[0];
    for (int k = 1; k < 8; ++k) sum += e[k];
    energyOut[f] = sum;
  }
}
#endif

}  // namespace

// The fast pass for a pair of channels (or one) on a unit with four-lane
// vectors: both sections in one vector, the shelf on sample n in lanes 0-1
// and the high-pass on sample n - kLag in lanes 2-3. Each lane is one biquad
// whose input is the sample (lanes 0-1) or the shelf's output kLag samples
// back (lanes 2-3), which the vector computed kLag iterations before, so
// moving it across lanes stays off the recursions' path. One chain of
// multiplies and sums then serves both sections, and one watch both
// outputs. Every lane computes what MeasureLanesFast computes for it, in
// the same order, and the energies and windows follow in order: same bits,
// same verdict. The windows run after the filters, over the energies.
#if defined(__x86_64__)
#define QLM_PAIR_INLINE __attribute__((always_inline, target("avx512f,avx512dq,avx512vl")))
__attribute__((target("avx512f,avx512dq,avx512vl"))) bool KWeightFilter::MeasurePairSkewed(
    KWeightFilter* group, int channels, const double* weights, const double* frames, int count,
    const double* energyIn, double* energyOut, Average::Run* momentary, Average::Run* shortTerm,
    RunScratch& scratch) {
  using kweight_detail::v2d;
  // The high-pass lanes run kLag samples behind: the shelf's output reaches
  // them kLag iterations after it is made, which keeps the path from one
  // vector to the next (through the numerator sums) off the recursions'.
  constexpr int kLag = 4;
  if (count < kLag)
    return MeasureLanesFast<v2d, false>(group, channels, weights, frames, count, energyIn, energyOut, momentary,
                                        shortTerm, scratch);
  if (momentary && (count > Average::Run::kAheadMost || count > momentary->mSize || count > shortTerm->mSize))
    return false;
  kweight_detail::LaneSection<v2d> pre, high;
  LoadLanes(group, channels, &pre, &high);
  const auto join = [](v2d low, v2d high) QLM_PAIR_INLINE {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256((__m128d)low), (__m128d)high, 1);
  };
  const auto lower = [](__m256d v) QLM_PAIR_INLINE { return (v2d)_mm256_castpd256_pd128(v); };
  const auto upper = [](__m256d v) QLM_PAIR_INLINE { return (v2d)_mm256_extractf128_pd(v, 1); };
  const __m256d b0 = join(pre.b0, high.b0), b1 = join(pre.b1, high.b1), b2 = join(pre.b2, high.b2);
  const __m256d a1 = join(pre.a1, high.a1), a2 = join(pre.a2, high.a2);
  v2d weight = {};
  for (int j = 0; j < channels; ++j) weight[j] = weights[j];
  const v2d* input = reinterpret_cast<const v2d*>(frames);
  const __m256i magnitudeBits = _mm256_set1_epi64x(0x7fffffffffffffffLL), one = _mm256_set1_epi64x(1);
  __m256d watch = _mm256_set1_pd(DBL_MAX);
  // As WatchTiny: each value's magnitude bits less one, so zeros pass.
  const auto watchTiny = [&](__m256d v) QLM_PAIR_INLINE {
    const __m256i magnitude = _mm256_and_si256(_mm256_castpd_si256(v), magnitudeBits);
    const __m256d key = _mm256_castsi256_pd(_mm256_sub_epi64(magnitude, one));
    watch = _mm256_min_pd(key, watch);
  };
  // u: each lane's input, v: its output, 1 and 2 samples back; older[k]:
  // the output k + 3 samples back, so older[kLag - 3] is kLag back.
  __m256d u1 = join(pre.x1, v2d{}), u2 = join(pre.x2, v2d{}), v1 = join(pre.y1, v2d{}), v2 = join(pre.y2, v2d{});
  __m256d older[kLag - 2] = {};
  const auto step = [&](__m256d u) QLM_PAIR_INLINE {
    const __m256d v = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, u), _mm256_mul_pd(b1, u1)), _mm256_mul_pd(b2, u2)),
                      _mm256_mul_pd(a2, v2)),
        _mm256_mul_pd(a1, v1));
    u2 = u1;
    u1 = u;
    for (int k = kLag - 3; k > 0; --k) older[k] = older[k - 1];
    older[0] = v2;
    v2 = v1;
    v1 = v;
    return v;
  };
  // The shelf's output kLag samples back, for the high-pass lanes' input.
  const auto lagged = [&]() QLM_PAIR_INLINE {
    return lower(older[kLag - 3]);
  };
  // The frame's energy in channel order, from the high-pass lanes.
  const auto energyOf = [&](__m256d v, int i) QLM_PAIR_INLINE {
    const v2d y = upper(v);
    const v2d e = weight * y * y;
    const double sum = energyIn ? energyIn[i] + e[0] : e[0];
    energyOut[i] = sum + e[1];
  };
  // The first kLag samples through the shelf; the high-pass lanes idle on zeros.
  for (int n = 0; n < kLag; ++n) watchTiny(step(join(input[n], v2d{})));
  // The high-pass lanes take up their state: inputs (the shelf's outputs)
  // and outputs before sample 0.
  u1 = join(lower(u1), pre.y1);
  u2 = join(lower(u2), pre.y2);
  v1 = join(lower(v1), high.y1);
  v2 = join(lower(v2), high.y2);
  for (int n = kLag; n < count; ++n) {
    const __m256d v = step(join(input[n], lagged()));
    watchTiny(v);
    energyOf(v, n - kLag);
  }
  const v2d shelfX1 = lower(u1), shelfX2 = lower(u2), shelfY1 = lower(v1), shelfY2 = lower(v2);
  // The high-pass catches up on the last kLag samples; the shelf lanes run
  // on zeros and are left out.
  for (int n = count; n < count + kLag; ++n) {
    const __m256d v = step(join(v2d{}, lagged()));
    watchTiny(join(v2d{}, upper(v)));
    energyOf(v, n - kLag);
  }
  const v2d highY1 = upper(v1), highY2 = upper(v2);
  if (kweight_detail::SawTiny(lower(watch)) || kweight_detail::SawTiny(upper(watch))) return false;
  if (momentary && !SumWindowsOver(*momentary, *shortTerm, count, energyOut, scratch.sums)) return false;
  StoreFastState(group, channels, shelfX1, shelfX2, shelfY1, shelfY2, highY1, highY2);
  return true;
}
#undef QLM_PAIR_INLINE
#else
bool KWeightFilter::MeasurePairSkewed(KWeightFilter* group, int channels, const double* weights,
                                      const double* frames, int count, const double* energyIn, double* energyOut,
                                      Average::Run* momentary, Average::Run* shortTerm, RunScratch& scratch) {
  return MeasureLanesFast<kweight_detail::v2d, false>(group, channels, weights, frames, count, energyIn, energyOut,
                                                      momentary, shortTerm, scratch);
}
#endif

template <class V, bool kWideUnit>
__attribute__((always_inline)) inline void KWeightFilter::MeasureGroup(KWeightFilter* group, int channels,
                                                                      const double* weights, const double* frames,
                                                                      int count, double* energy, bool accumulate,
                                                                      Average::Run* momentary,
                                                                      Average::Run* shortTerm, RunScratch& scratch) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  constexpr int kChunk = Average::Run::kAheadMost;
  double* const fast = scratch.energies;
  for (int done = 0; done < count; done += kChunk) {
    const int n = std::min(kChunk, count - done);
    const double* chunk = frames + static_cast<size_t>(done) * kLanes;
    const double* energyIn = accumulate ? energy + done : nullptr;
    bool passed;
    if constexpr (kWideUnit && kLanes == 2)
      passed = MeasurePairSkewed(group, channels, weights, chunk, n, energyIn, fast, momentary, shortTerm, scratch);
    else
      passed = MeasureLanesFast<V, kWideUnit && kLanes == 8>(group, channels, weights, chunk, n, energyIn, fast,
                                                             momentary, shortTerm, scratch);
    if (passed) {
      if (!momentary) std::copy(fast, fast + n, energy + done);
    } else {
      MeasureLanes<V>(group, channels, weights, chunk, n, energy + done, accumulate, momentary, shortTerm);
    }
  }
}


int KWeightFilter::GroupSize() { return vector_unit::Has512(vector_unit::Active()) ? kMaxLanes : 2; }

int KWeightFilter::LanesFor(int channels) { return channels <= 2 ? 2 : channels <= 4 ? 4 : kMaxLanes; }

// The kernel is instantiated once for each unit, so that each copy is
// compiled for its own instructions; every lane computes the same operations
// in the same order in either.
#define QLM_MEASURE_BY_LANES(wideUnit)                                                                         \
  switch (LanesFor(channels)) {                                                                                   \
    case 2:                                                                                                       \
      MeasureGroup<kweight_detail::v2d, wideUnit>(group, channels, weights, frames, count, energy, accumulate,   \
                                                   momentary, shortTerm, scratch);                               \
      break;                                                                                                      \
    case 4:                                                                                                       \
      MeasureGroup<v4d, false>(group, channels, weights, frames, count, energy, accumulate, momentary, shortTerm,  \
                               scratch);                                                                         \
      break;                                                                                                      \
    default:                                                                                                      \
      MeasureGroup<v8d, wideUnit>(group, channels, weights, frames, count, energy, accumulate, momentary,        \
                                  shortTerm, scratch);                                                           \
      break;                                                                                                      \
  }

void KWeightFilter::MeasurePortable(KWeightFilter* group, int channels, const double* weights, const double* frames,
                                    int count, double* energy, bool accumulate, Average::Run* momentary,
                                    Average::Run* shortTerm, RunScratch& scratch) {
  QLM_MEASURE_BY_LANES(false)
}

#if defined(__x86_64__)
// With one vector holding the whole group, the recursions of five or six
// channels cost what those of one cost.
__attribute__((target("avx512f,avx512dq,avx512vl"))) void KWeightFilter::MeasureAvx512(
    KWeightFilter* group, int channels, const double* weights, const double* frames, int count, double* energy,
    bool accumulate, Average::Run* momentary, Average::Run* shortTerm, RunScratch& scratch) {
  QLM_MEASURE_BY_LANES(true)
}
#endif
#undef QLM_MEASURE_BY_LANES
#pragma GCC diagnostic pop

namespace {

// Single-precision vectors with as many lanes as a vector of doubles.
template <class V>
struct NarrowOf;
template <>
struct NarrowOf<kweight_detail::v2d> {
  typedef float F __attribute__((vector_size(8)));
  typedef int32_t Bits __attribute__((vector_size(8)));
};
template <>
struct NarrowOf<v8d> {
  typedef float F __attribute__((vector_size(32)));
  typedef int32_t Bits __attribute__((vector_size(32)));
};

}  // namespace

template <class V>
__attribute__((always_inline)) inline bool KWeightFilter::TakeSamplesAs(const double* input, int count,
                                                                       double* samples, double* frames, int lane,
                                                                       int lanes, float* narrowed, float largest) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  typedef decltype(V{} < V{}) M;
  typedef typename NarrowOf<V>::F VF;
  typedef typename NarrowOf<V>::Bits MF;
  const V limit = V{} + static_cast<double>(FLT_MAX);
  const V largestDouble = V{} + DBL_MAX;
  const M magnitudeBits = M{} + 0x7fffffffffffffffLL;
  const MF floatMagnitudeBits = MF{} + 0x7fffffff;
  MF fit = MF{} - 1;
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    V x;
    std::memcpy(&x, input + i, sizeof x);
    const M finite = (V)((M)x & magnitudeBits) <= largestDouble;  // false for NaN
    V clamped = x < -limit ? -limit : x;
    clamped = limit < clamped ? limit : clamped;
    const V taken = (V)((M)clamped & finite);
    std::memcpy(samples + i, &taken, sizeof taken);
    if (narrowed) {
      const VF rounded = __builtin_convertvector(taken, VF);
      fit &= (VF)((MF)rounded & floatMagnitudeBits) <= largest;
      std::memcpy(narrowed + i, &rounded, sizeof rounded);
    }
  }
  bool fits = true;
  for (int l = 0; l < kLanes; ++l) fits = fits && fit[l] != 0;
  for (; i < count; ++i) {
    const double x = input[i];
    samples[i] = std::isfinite(x) ? std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)) : 0.0;
    if (narrowed) {
      narrowed[i] = static_cast<float>(samples[i]);
      fits = fits && std::fabs(narrowed[i]) <= largest;
    }
  }
  if (lanes != 0) {  // else the caller spreads them
    for (int k = 0; k < count; ++k) frames[static_cast<size_t>(k) * static_cast<size_t>(lanes) + lane] = samples[k];
  }
  return fits;
}

#if defined(__x86_64__)
QLM_INTRINSICS_BEGIN
// Two or four lanes: each cleaned sample goes to its frames by a masked
// store of eight values, which leaves the other channels' lanes as they are,
// in place of a store per sample.
__attribute__((target("avx512f,avx512dq,avx512vl"))) bool KWeightFilter::TakeSamplesAvx512(
    const double* input, int count, double* samples, double* frames, int lane, int lanes, float* narrowed,
    float largest) {
  if (lanes != 2 && lanes != 4) return TakeSamplesAs<v8d>(input, count, samples, frames, lane, lanes, narrowed, largest);
  const bool fits = TakeSamplesAs<v8d>(input, count, samples, frames, lane, 0, narrowed, largest);
  const int perStore = 8 / lanes;  // samples spread over one store
  const __mmask8 mask = static_cast<__mmask8>((lanes == 2 ? 0x55 : 0x11) << lane);
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m512d x = _mm512_loadu_pd(samples + k);
    for (int part = 0; part < lanes; ++part) {
      // Lane l of store `part` takes sample part * perStore + l / lanes.
      const __m512i pick = lanes == 2 ? _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0) : _mm512_set_epi64(1, 1, 1, 1, 0, 0, 0, 0);
      const __m512i shifted = _mm512_add_epi64(pick, _mm512_set1_epi64(part * perStore));
      _mm512_mask_storeu_pd(frames + static_cast<size_t>(k + part * perStore) * static_cast<size_t>(lanes), mask,
                            _mm512_permutexvar_pd(shifted, x));
    }
  }
  for (; k < count; ++k) frames[static_cast<size_t>(k) * static_cast<size_t>(lanes) + lane] = samples[k];
  return fits;
}
#pragma GCC diagnostic pop
#endif

bool KWeightFilter::TakeSamples(const double* input, int count, double* samples, double* frames, int lane,
                                int lanes, float* narrowed, float largest) {
#if defined(__x86_64__)
  if (vector_unit::Has512(vector_unit::Active()))
    return TakeSamplesAvx512(input, count, samples, frames, lane, lanes, narrowed, largest);
#endif
  return TakeSamplesAs<kweight_detail::v2d>(input, count, samples, frames, lane, lanes, narrowed, largest);
}

namespace {

void SpreadRowsGeneric(const double* rows, int stride, int channels, int from, int count, double* frames, int lanes) {
  for (int k = from; k < count; ++k)
    for (int j = 0; j < lanes; ++j)
      frames[static_cast<size_t>(k) * lanes + j] = j < channels ? rows[static_cast<size_t>(j) * stride + k] : 0.0;
}

#if defined(__x86_64__)
QLM_INTRINSICS_BEGIN
// Eight frames at a time: eight samples of each row, turned into columns
// (eight lanes) or interleaved (two).
__attribute__((target("avx512f"))) void SpreadRowsAvx512(const double* rows, int stride, int channels, int count,
                                                         double* frames, int lanes) {
  const auto row = [&](int j, int k) __attribute__((always_inline, target("avx512f"))) {
    return j < channels ? _mm512_load_pd(rows + static_cast<size_t>(j) * stride + k) : _mm512_setzero_pd();
  };
  int k = 0;
  if (lanes == 2) {
    const __m512i firstFour = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i lastFour = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    for (; k + 8 <= count; k += 8) {
      const __m512d left = row(0, k), right = row(1, k);
      _mm512_store_pd(frames + static_cast<size_t>(k) * 2, _mm512_permutex2var_pd(left, firstFour, right));
      _mm512_store_pd(frames + static_cast<size_t>(k) * 2 + 8, _mm512_permutex2var_pd(left, lastFour, right));
    }
  } else {
    for (; k + 8 <= count; k += 8) {
      __m512d r[8], frame[8];
      for (int j = 0; j < 8; ++j) r[j] = row(j, k);
      Transpose8x8(r, frame);
      for (int f = 0; f < 8; ++f) _mm512_store_pd(frames + static_cast<size_t>(k + f) * 8, frame[f]);
    }
  }
  SpreadRowsGeneric(rows, stride, channels, k, count, frames, lanes);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

bool KWeightFilter::SpreadsByRows(int lanes) {
  return (lanes == 2 || lanes == kMaxLanes) && vector_unit::Has512(vector_unit::Active());
}

void KWeightFilter::SpreadRows(const double* rows, int stride, int channels, int count, double* frames,
                               int lanes) {
#if defined(__x86_64__)
  if (vector_unit::Has512(vector_unit::Active()) && (lanes == 2 || lanes == kMaxLanes)) {
    SpreadRowsAvx512(rows, stride, channels, count, frames, lanes);
    return;
  }
#endif
  SpreadRowsGeneric(rows, stride, channels, 0, count, frames, lanes);
}

// Its own frame, so that the room does not deepen MeasureRun's frame (and
// every call below it) when a caller gives room of its own.
__attribute__((noinline)) void KWeightFilter::MeasureRunInOwnRoom(KWeightFilter* group, int channels,
                                                                   const double* weights, const double* frames,
                                                                   int count, int sampleRate, double* energy,
                                                                   bool accumulate, Average::Run* momentary,
                                                                   Average::Run* shortTerm) {
  RunScratch room;
  MeasureRun(group, channels, weights, frames, count, sampleRate, energy, accumulate, momentary, shortTerm, &room);
}

void KWeightFilter::MeasureRun(KWeightFilter* group, int channels, const double* weights, const double* frames,
                               int count, int sampleRate, double* energy, bool accumulate, Average::Run* momentary,
                               Average::Run* shortTerm, RunScratch* scratch) {
  if (count < 1 || channels < 1 || channels > kMaxLanes) return;
  if (!scratch) {
    MeasureRunInOwnRoom(group, channels, weights, frames, count, sampleRate, energy, accumulate, momentary,
                        shortTerm);
    return;
  }
  for (int j = 0; j < channels; ++j)
    if (sampleRate != group[j].mCurrentRate) group[j].DeriveCoefficients(sampleRate);
  if (momentary) {
    momentary->PrefetchLeaving(count);
    shortTerm->PrefetchLeaving(count);
  }
#if defined(__x86_64__)
  if (vector_unit::Has512(vector_unit::Active())) {
    MeasureAvx512(group, channels, weights, frames, count, energy, accumulate, momentary, shortTerm, *scratch);
    return;
  }
#endif
  MeasurePortable(group, channels, weights, frames, count, energy, accumulate, momentary, shortTerm, *scratch);
}

void KWeightFilter::ClearState() {
  mState1 = SectionState();
  mState2 = SectionState();
}

void Average::Resize(int n) {
  mRing.assign(static_cast<size_t>(n), 0.0);
  mSize = n;
  mSum = 0.0;
  mDrift = 0.0;
  mIndex = 0;
  mStale = 0;
}

void Average::ZeroStale(int samples) {
  int n = std::min(mStale, samples);
  mStale -= n;
  for (int i = mIndex; n > 0;) {
    const int span = std::min(n, mSize - i);
    std::fill_n(mRing.begin() + i, span, 0.0);
    n -= span;
    i = 0;
  }
}

void Average::Prime(double ms, double fs) {
  const double length = fs * ms * 0.001;
  const int n = static_cast<int>(length);
  if (n != mSize) Resize(n);
  mLength = length;
}

double Average::average(double x, double ms, double fs) {
  const double length = fs * ms * 0.001;
  return average_samples(x, static_cast<int>(length), length);
}

double Average::average_samples(double x, int n, double length) {
  mLength = length;
  if (n != mSize) Resize(n);
  if (n < 1) return 0.0;  // no window: nothing to average
  if (mStale > 0) ZeroStale(1);
  double& slot = mRing[static_cast<size_t>(mIndex)];
  mLast = slot;
  mSum = MovingSum(mSum, x, slot);
  mDrift += std::fabs(mSum);
  slot = x;
  if (++mIndex == n) mIndex = 0;
  return mSum / length;
}

Average::Run::Run(Average& window, double ms, double fs, int samples) : mWindow(window) {
  mLength = fs * ms * 0.001;
  const int n = static_cast<int>(mLength);
  if (n != window.mSize) window.Resize(n);
  if (window.mStale > 0) window.ZeroStale(samples);
  mRing = window.mRing.data();
  mSize = window.mSize;
  mIndex = window.mIndex;
  mSum = window.mSum;
  mDrift = window.mDrift;
  mLast = window.mLast;
}

void Average::Run::CommitBoth(Run& a, Run& b, int count, const double* inputs, const Ahead& ahead) {
  Run* runs[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    Run& r = *runs[k];
    const int first = std::min(count, r.mSize - r.mIndex);
    std::copy(inputs, inputs + first, r.mRing + r.mIndex);
    std::copy(inputs + first, inputs + count, r.mRing);
    r.mIndex = (r.mIndex + count) % r.mSize;
    r.mSum = ahead.sum[k];
    r.mDrift = ahead.drift[k];
    r.mLast = ahead.last[k];
  }
}

void Average::Run::PrefetchLeaving(int count) const {
  const int first = std::min(count, mSize - mIndex);
  for (int i = 0; i < first; i += 8) __builtin_prefetch(mRing + mIndex + i);
  for (int i = 0; i < count - first; i += 8) __builtin_prefetch(mRing + i);
}

void Average::Run::Close() {
  mWindow.mIndex = mIndex;
  mWindow.mSum = mSum;
  mWindow.mDrift = mDrift;
  mWindow.mLast = mLast;
  mWindow.mLength = mLength;
}

void Average::Clear() {
  mStale = mSize;
  mSum = 0.0;
  mDrift = 0.0;
}

namespace {

// Each running update rounds twice, each time by at most 2^-53 of a sum no
// larger than the two it joins: 2^-51 of the drift bounds the error made.
constexpr double kRoundingPerDrift = 0x1p-51;
constexpr double kSettledTolerance = 1e-6;

// A plain sum in four lanes: the same bits whoever asks.
double SumOf(const double* values, int count) {
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 4 <= count; i += 4)
    for (int k = 0; k < 4; ++k) lanes[k] += values[i + k];
  for (; i < count; ++i) lanes[0] += values[i];
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

void Average::Resum() {
  // The live entries run from the end of the stale span round to the index.
  const int live = mSize - mStale;
  const int start = (mIndex + mStale) % std::max(mSize, 1);
  const int first = std::min(live, mSize - start);
  const double* ring = mRing.data();
  mSum = FlushTiny(SumOf(ring + start, first) + SumOf(ring, live - first));
  mDrift = 0.0;
}

double Average::SettledMean() {
  if (mSize < 1) return 0.0;
  if (mDrift * kRoundingPerDrift > kSettledTolerance * std::fabs(mSum)) Resum();
  return mSum / mLength;
}

double abs_max::abs_max_samples(double x, int n) {
  if (mIndex >= n) mIndex = 0;
  if (n < 1) return x;
  if (n != mSize) {
    mRing.resize(static_cast<size_t>(n), 0.0);
    mSize = n;
  }
  const double a = std::fabs(x);
  mRing[static_cast<size_t>(mIndex)] = a;
  if (a >= mMax) {
    mMax = a;
    mMaxIndex = mIndex;
  } else if (mMaxIndex == mIndex) {
    double m = 0.0;
    for (int i = 0; i < n; ++i) {
      if (mRing[static_cast<size_t>(i)] >= m) {
        m = mRing[static_cast<size_t>(i)];
        mMaxIndex = i;
      }
    }
    mMax = m;
  }
  if (++mIndex == n) mIndex = 0;
  return mMax;
}
