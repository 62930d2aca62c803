#include "Projects/Quorvel_Loudness_Meter/Quorvel_Filters.h"

#include <algorithm>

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
