#include "Projects/Quorvel_Loudness_Meter/Quorvel_Filters.h"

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

namespace {

// Two channels in the two lanes of a vector. Each lane computes what
// BiquadOutput computes for its channel, bit for bit, but the recursion is
// arranged so that its critical path is one multiply and one subtraction:
// a1 * y[n-1] is formed from the unflushed output while the flush test runs
// beside it, and zeroed afterwards when the output was flushed (a1 * +0.0 is
// a signed zero, which the flush of the next output removes again).
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2i __attribute__((vector_size(16)));

inline v2i TinyMask(v2d v) {
  const v2d magnitude = (v2d)((v2i)v & (v2i){0x7fffffffffffffffLL, 0x7fffffffffffffffLL});
  return magnitude < (v2d){DBL_MIN, DBL_MIN};
}
inline v2d ZeroWhere(v2i mask, v2d v) { return (v2d)((v2i)v & ~mask); }

struct PairSection {
  v2d b0, b1, b2, a1, a2;
  v2d x1, x2, y1, y2;  // y1 and y2 flushed, as stored
  v2d a1y1;            // a1 * y1, already zeroed where y1 was flushed
  v2d Run(v2d x) {
    const v2d raw = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1y1;
    const v2i tiny = TinyMask(raw);
    a1y1 = ZeroWhere(tiny, a1 * raw);
    const v2d y = ZeroWhere(tiny, raw);
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    return y;
  }
};


PairSection LoadPair(const transpose_coeff::biquad& ca, const transpose_coeff::biquad& cb, double sa[4], double sb[4]) {
  PairSection p;
  p.b0 = (v2d){ca.b0, cb.b0};
  p.b1 = (v2d){ca.b1, cb.b1};
  p.b2 = (v2d){ca.b2, cb.b2};
  p.a1 = (v2d){ca.a1, cb.a1};
  p.a2 = (v2d){ca.a2, cb.a2};
  p.x1 = (v2d){sa[0], sb[0]};
  p.x2 = (v2d){sa[1], sb[1]};
  p.y1 = (v2d){sa[2], sb[2]};
  p.y2 = (v2d){sa[3], sb[3]};
  p.a1y1 = p.a1 * p.y1;  // y1 is stored flushed, so no zeroing is due
  return p;
}

}  // namespace

void KWeightFilter::FilterPair(KWeightFilter& a, KWeightFilter& b, const double* inputA, const double* inputB,
                               double* outputA, double* outputB, int count, int sampleRate) {
  if (count < 1) return;
  if (sampleRate != a.mCurrentRate) a.DeriveCoefficients(sampleRate);
  if (sampleRate != b.mCurrentRate) b.DeriveCoefficients(sampleRate);
  double a1s[4] = {a.mState1.x1, a.mState1.x2, a.mState1.y1, a.mState1.y2};
  double b1s[4] = {b.mState1.x1, b.mState1.x2, b.mState1.y1, b.mState1.y2};
  double a2s[4] = {a.mState2.x1, a.mState2.x2, a.mState2.y1, a.mState2.y2};
  double b2s[4] = {b.mState2.x1, b.mState2.x2, b.mState2.y1, b.mState2.y2};
  PairSection pre = LoadPair(a.mStage1, b.mStage1, a1s, b1s);
  PairSection high = LoadPair(a.mStage2, b.mStage2, a2s, b2s);
  for (int n = 0; n < count; ++n) {
    const v2d y = high.Run(pre.Run((v2d){inputA[n], inputB[n]}));
    outputA[n] = y[0];
    outputB[n] = y[1];
  }
  a.mState1 = {pre.x1[0], pre.x2[0], pre.y1[0], pre.y2[0], pre.y1[0]};
  b.mState1 = {pre.x1[1], pre.x2[1], pre.y1[1], pre.y2[1], pre.y1[1]};
  a.mState2 = {high.x1[0], high.x2[0], high.y1[0], high.y2[0], high.y1[0]};
  b.mState2 = {high.x1[1], high.x2[1], high.y1[1], high.y2[1], high.y1[1]};
}

void KWeightFilter::ClearState() {
  mState1 = SectionState();
  mState2 = SectionState();
}

void Average::Resize(int n) {
  mRing.assign(static_cast<size_t>(n), 0.0);
  mSize = n;
  mSum = 0.0;
  mIndex = 0;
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
  double& slot = mRing[static_cast<size_t>(mIndex)];
  mLast = slot;
  mSum = MovingSum(mSum, x, slot);
  slot = x;
  if (++mIndex == n) mIndex = 0;
  return mSum / length;
}

void Average::AverageRun(Average& a, double msA, Average& b, double msB, double fs, const double* x, int count,
                         double* meanA, double* meanB) {
  const double lengthA = fs * msA * 0.001, lengthB = fs * msB * 0.001;
  const int sizeA = static_cast<int>(lengthA), sizeB = static_cast<int>(lengthB);
  if (count < 1) return;
  // The first input goes the ordinary way (it sizes the rings when needed).
  *meanA = a.average_samples(x[0], sizeA, lengthA);
  *meanB = b.average_samples(x[0], sizeB, lengthB);
  if (sizeA < 1 || sizeB < 1) {
    for (int i = 1; i < count; ++i) {
      *meanA = a.average_samples(x[i], sizeA, lengthA);
      *meanB = b.average_samples(x[i], sizeB, lengthB);
    }
    return;
  }
  double* ringA = a.mRing.data();
  double* ringB = b.mRing.data();
  double sumA = a.mSum, sumB = b.mSum;
  int indexA = a.mIndex, indexB = b.mIndex;
  double lastA = a.mLast, lastB = b.mLast;
  for (int i = 1; i < count; ++i) {
    const double v = x[i];
    lastA = ringA[indexA];
    lastB = ringB[indexB];
    sumA = MovingSum(sumA, v, lastA);
    sumB = MovingSum(sumB, v, lastB);
    ringA[indexA] = v;
    ringB[indexB] = v;
    if (++indexA == sizeA) indexA = 0;
    if (++indexB == sizeB) indexB = 0;
  }
  a.mSum = sumA;
  b.mSum = sumB;
  a.mIndex = indexA;
  b.mIndex = indexB;
  a.mLast = lastA;
  b.mLast = lastB;
  *meanA = sumA / lengthA;
  *meanB = sumB / lengthB;
}

void Average::Clear() {
  for (double& v : mRing) v = 0.0;
  mSum = 0.0;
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
