#include "Projects/Quorvel_Loudness_Meter/Quorvel_True_Peak.h"

#include <cmath>
#include <algorithm>
#include <cstring>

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
constexpr int kChunk = 256;
constexpr int kPadding = 8;  // the widest kernel reads up to 7 values past the inputs

// The four-wide helpers below are inlined into each kernel and never cross a
// call boundary, so the vector-ABI note for baseline builds does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

template <class V>
inline V LoadUnaligned(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
inline V Abs(V v) {
  V r;
  for (size_t i = 0; i < sizeof(V) / sizeof(double); ++i) r[i] = std::fabs(v[i]);
  return r;
}

template <class V>
inline V Max(V a, V b) {
  return a > b ? a : b;
}

// The per-sample sum of get_true_peak, y_p[n] = sum_k c[4k + p] x[n - k] with
// k ascending (no fused multiply-add, so every lane rounds like the scalar
// loop), for W consecutive n at a time. samples[kHistory + n] is input n, the
// kHistory values before it are older inputs. Returns the largest |x| or
// |y_p| over the first `count` inputs; samples must hold W - 1 readable
// values after them (their lanes are left out).
template <class V>
__attribute__((always_inline)) inline double PeakOverGroups(const double* samples, int count, const double* c) {
  constexpr int kWidth = sizeof(V) / sizeof(double);
  V peak = {};
  const int groups = (count + kWidth - 1) / kWidth;
  for (int g = 0; g < groups; ++g) {
    const double* newest = samples + kHistory + kWidth * g;
    V y0 = {}, y1 = {}, y2 = {}, y3 = {};
    for (int k = 0; k < quorvel_true_peak::kTapsPerPhase; ++k) {
      const V x = LoadUnaligned<V>(newest - k);
      y0 += c[4 * k + 0] * x;
      y1 += c[4 * k + 1] * x;
      y2 += c[4 * k + 2] * x;
      y3 += c[4 * k + 3] * x;
    }
    V group = Max(Abs(LoadUnaligned<V>(newest)), Max(Max(Abs(y0), Abs(y1)), Max(Abs(y2), Abs(y3))));
    for (int lane = count - kWidth * g; lane < kWidth; ++lane) group[lane] = 0.0;
    peak = Max(peak, group);
  }
  double m = 0.0;
  for (int i = 0; i < kWidth; ++i) m = peak[i] > m ? peak[i] : m;
  return m;
}

struct PeakKernel {
  double (*run)(const double*, int, const double*);
};

double PeakGeneric(const double* samples, int count, const double* c) {
  return PeakOverGroups<v4d>(samples, count, c);
}

#if defined(__x86_64__) && !defined(__AVX2__)
__attribute__((target("avx2"))) double PeakAvx2(const double* samples, int count, const double* c) {
  return PeakOverGroups<v4d>(samples, count, c);
}
__attribute__((target("avx512f"))) double PeakAvx512(const double* samples, int count, const double* c) {
  return PeakOverGroups<v8d>(samples, count, c);
}

PeakKernel ChooseKernel() {
  if (__builtin_cpu_supports("avx512f")) return {PeakAvx512};
  if (__builtin_cpu_supports("avx2")) return {PeakAvx2};
  return {PeakGeneric};
}
const PeakKernel kPeakKernel = ChooseKernel();
#else
const PeakKernel kPeakKernel = {PeakGeneric};
#endif

}  // namespace

quorvel_true_peak::quorvel_true_peak() {
  for (double& v : mRing) v = 0.0;
  for (double& v : mPhaseOutputs) v = 0.0;
  for (int j = 0; j < kCoefficientCount; ++j) {
    const int stored = j < 64 ? j : kCoefficientCount - 1 - j;
    mCoefficients[j] = kHalfTable[stored] * 4.0;
  }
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

double quorvel_true_peak::BlockPeak(const double* input, int count) {
  double peak = 0.0;
  for (int done = 0; done < count; done += kChunk) {
    const int n = count - done < kChunk ? count - done : kChunk;
    const double chunkPeak = BlockPeakChunk(input + done, n);
    if (chunkPeak > peak) peak = chunkPeak;
  }
  return peak;
}

double quorvel_true_peak::BlockPeakChunk(const double* input, int count) {
  double samples[kHistory + kChunk + kPadding];
  for (int k = 0; k < kHistory; ++k) {
    int slot = mWriteIndex - (kHistory - 1 - k);
    while (slot < 0) slot += mRingLength;
    samples[k] = mRing[slot];
  }
  std::memcpy(samples + kHistory, input, sizeof(double) * static_cast<unsigned>(count));
  for (int i = 0; i < kPadding; ++i) samples[kHistory + count + i] = 0.0;
  const double peak = kPeakKernel.run(samples, count, mCoefficients);
  // Only the newest kHistory inputs matter to later outputs.
  const int ringFrom = std::max(0, count - kHistory);
  mWriteIndex = (mWriteIndex + ringFrom) % mRingLength;
  for (int n = ringFrom; n < count; ++n) PushToRing(input[n]);
  UpdatePhaseOutputs();
  return peak;
}

void quorvel_true_peak::UpdatePhaseOutputs() {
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
}
