#pragma once
// The per-channel and per-window building blocks of the loudness engine:
// the K-weighting filter, the moving average and the sliding maximum.
// Plain value types; each is used by one thread at a time (see LoudnessMeter).

#include <cfloat>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <type_traits>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Recalculate_Biquad_coeff.h"

// Zero and subnormal values become +0.0 so silence never leaves a slow
// subnormal tail in recursive state.
inline double FlushTiny(double v) { return std::fabs(v) < DBL_MIN ? 0.0 : v; }

// One direct-form-I output. The previous output enters last, so the
// recursion's critical path is one multiply and one subtraction; every path
// (per sample, per block, paired) computes it through here, in this order.
inline double BiquadOutput(double b0, double b1, double b2, double a1, double a2, double x, double x1, double x2,
                           double y1, double y2) {
  return FlushTiny((b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1);
}

// One moving-sum update: the input's difference is formed off the running
// sum's critical path.
inline double MovingSum(double sum, double entering, double leaving) {
  return FlushTiny(sum + (entering - leaving));
}

namespace kweight_detail {

// The lane helpers are always inlined into kernels compiled for one unit or
// another, so the vector-ABI note for baseline builds does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Channels side by side in the lanes of a vector. Each lane computes what
// BiquadOutput computes for its channel, bit for bit, but the recursion is
// arranged so that its critical path is one multiply and one subtraction:
// a1 * y[n-1] is formed from the unflushed output while the flush test runs
// beside it, and zeroed afterwards when the output was flushed (a1 * +0.0 is
// a signed zero, which the flush of the next output removes again).
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2i __attribute__((vector_size(16)));
typedef double v8d __attribute__((vector_size(64)));

// The lanes where |v| < DBL_MIN (zero and subnormal values).
template <class V>
__attribute__((always_inline)) inline auto TinyMask(V v) -> decltype(v < v) {
  using M = decltype(v < v);
  const V magnitude = (V)((M)v & (M{} + 0x7fffffffffffffffLL));
  return magnitude < V{} + DBL_MIN;
}
template <class V, class M>
__attribute__((always_inline)) inline V ZeroWhere(M mask, V v) {
  return (V)((M)v & ~mask);
}

template <class V>
struct LaneSection {
  V b0, b1, b2, a1, a2;
  V x1, x2, y1, y2;  // y1 and y2 flushed, as stored
  V a1y1;            // a1 * y1, already zeroed where y1 was flushed
  __attribute__((always_inline)) V Run(V x) {
    const V raw = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1y1;
    const auto tiny = TinyMask(raw);
    a1y1 = ZeroWhere(tiny, a1 * raw);
    const V y = ZeroWhere(tiny, raw);
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    return y;
  }
};
typedef LaneSection<v2d> PairSection;

// A lane-wise record of the smallest nonzero magnitude among the values it
// was shown: each value's magnitude bits less one, as a double, so that
// +0.0 and -0.0 become NaNs, which the minimum passes over. Starts at DBL_MAX.
template <class V>
__attribute__((always_inline)) inline V WatchTiny(V watch, V v) {
  typedef decltype(v < v) M;
  const V key = (V)(((M)v & (M{} + 0x7fffffffffffffffLL)) - 1);
  return key < watch ? key : watch;
}

// True when a value the record was shown could be subnormal and nonzero
// (DBL_MIN itself also counts: a rare and harmless false alarm).
template <class V>
__attribute__((always_inline)) inline bool SawTiny(V watch) {
  bool seen = false;
  for (size_t k = 0; k < sizeof(V) / sizeof(double); ++k) seen |= watch[k] < DBL_MIN;
  return seen;
}

#pragma GCC diagnostic pop

}  // namespace kweight_detail

// Moving average over a window given in milliseconds at a sample rate. Before
// the window has filled, the missing inputs count as zeros.
//
// The sum is kept running: one addition and one subtraction an input. Its
// rounding error grows with the sums it passed through, and one input far
// larger than the rest (a blown-up sample) leaves, once it is gone, an error
// far larger than what remains. So the sum also counts how far it has
// drifted (the magnitudes it held since it was last formed from the ring),
// and SettledMean() forms it again from the ring when that bound could
// reach a millionth of it: after a spike leaves the window, the next
// settled reading is what the window holds.
class Average {
 public:
  // [audio thread] Adds x to a window of ms milliseconds at fs Hz; returns the mean.
  double average(double x, double ms, double fs);
  // The same with the window given as n samples and the divisor as length.
  double average_samples(double x, int n, double length);

  // Sizes the window for ms at fs now (so the next average() does not
  // allocate); restarts it when the size changes.
  void Prime(double ms, double fs);
  // Ring contents and sum to 0; size and index stay. O(1): the old contents
  // are zeroed as the window reaches them, so a reset or a jump on the audio
  // thread does not clear seconds of samples at once.
  void Clear();

  // The mean of the window, its sum formed again from the ring first when
  // the running sum's rounding bound is past a millionth of it.
  double SettledMean();

  int Size() const { return mSize; }
  double LastLeft() const { return mLast; }

  // [audio thread] A window opened for a run of inputs: Push(x) does what
  // average(x, ms, fs) does, without the per-call sizing; Close() writes back.
  class Run {
   public:
    // `samples`: how many Push calls follow (at most), so the entries they
    // reach are zeroed first after a Clear.
    Run(Average& window, double ms, double fs, int samples);
    void Push(double x) {
      mLast = mRing[mIndex];
      mSum = MovingSum(mSum, x, mLast);
      mDrift += std::fabs(mSum);
      mRing[mIndex] = x;
      if (++mIndex == mSize) mIndex = 0;
    }
    double Mean() const { return mSum / mLength; }
    void Close();
    // Asks for the ring's entries that the next `count` inputs push out, so
    // that they are on their way while the inputs are being made.
    void PrefetchLeaving(int count) const;

    // Pushes `count` inputs into two windows that take the same inputs, as
    // Push on each would (bit for bit), with the two sums side by side in
    // the lanes of a pair and kept in registers; next() yields the inputs in
    // order, so the caller's own per-input work runs in the same loop.
    template <class Next>
    static void PushBoth(Run& a, Run& b, int count, Next&& next);

    // The fast form of PushBoth, in two steps. SumBothAhead runs the sums
    // over the inputs that next() yields (keeping them in inputs[i]) and
    // changes neither window: the sums flush nothing on the way, so their
    // path is one addition. Where no sum passed through a subnormal value
    // (`clean`), every flush would have left its sum as it was but for the
    // sign of a zero: CommitBoth then leaves both windows holding what
    // PushBoth gives, bit for bit. count must not exceed kAheadMost nor
    // either window's size.
    static constexpr int kAheadMost = 512;  // inputs SumBothAhead takes at most
    struct Ahead {
      double sum[2], drift[2], last[2];
      bool clean;
    };
    // `sums` is room for count pairs of sums.
    template <class Next>
    static Ahead SumBothAhead(const Run& a, const Run& b, int count, double* inputs, kweight_detail::v2d* sums,
                              Next&& next);
    // The same over inputs already in place, for kernels compiled for the
    // widest vector unit: it checks the sums four inputs at a time, which a
    // unit with narrower vectors would do piecemeal.
    static Ahead SumBothOver(const Run& a, const Run& b, int count, const double* inputs, kweight_detail::v2d* sums);
    static void CommitBoth(Run& a, Run& b, int count, const double* inputs, const Ahead& ahead);

   private:
    template <bool kKeepInputs, int kCheckedTogether, class Next>
    static Ahead SumBoth(const Run& a, const Run& b, int count, double* inputs, kweight_detail::v2d* sums,
                         Next&& next);

    friend class KWeightFilter;  // its fast path reads the rings ahead

    Average& mWindow;
    double* mRing;
    int mSize;
    int mIndex;
    double mLength;
    double mSum;
    double mDrift;
    double mLast;
  };

 private:
  void Resize(int n);
  // The sum formed from the ring (stale entries count as zeros).
  void Resum();
  // Zeroes the entries the next `samples` pushes reach that a Clear left.
  void ZeroStale(int samples);

  std::vector<double> mRing;
  int mStale = 0;  // entries from mIndex on (cyclically) that still hold values from before a Clear
  int mIndex = 0;
  int mSize = 0;
  double mLength = 0.0;
  double mSum = 0.0;
  double mDrift = 0.0;  // sum of |running sum| since the sum was last formed from the ring
  double mLast = 0.0;

  friend class LoudnessMeter;  // the block path runs the same steps inline
};

// The sums are carried unflushed. Where a sum was flushed, Push adds the next
// difference to +0.0, which gives that difference (+0.0 for -0.0, which the
// next flush makes +0.0 all the same), so the flush test only picks between
// the difference and the sum formed beside it and stays off the recursion's
// path; the flushed sum that Push keeps is formed beside it for the drift.
template <class Next>
__attribute__((always_inline)) inline void Average::Run::PushBoth(Run& a, Run& b, int count, Next&& next) {
  using kweight_detail::v2d;
  typedef decltype(v2d{} < v2d{}) v2i;
  const v2i magnitudeBits = v2i{} + 0x7fffffffffffffffLL;
  v2d sum = {a.mSum, b.mSum};
  v2i flushed = kweight_detail::TinyMask(sum);
  v2d drift = {a.mDrift, b.mDrift};
  v2d leaving = {a.mLast, b.mLast};
  for (int done = 0; done < count;) {
    const int span = std::min({count - done, a.mSize - a.mIndex, b.mSize - b.mIndex});
    double* ringA = a.mRing + a.mIndex;
    double* ringB = b.mRing + b.mIndex;
    for (int i = 0; i < span; ++i) {
      const double x = next();
      leaving = (v2d){ringA[i], ringB[i]};
      const v2d difference = x - leaving;
      const v2d formed = sum + difference;
      sum = (v2d)(((v2i)difference & flushed) | ((v2i)formed & ~flushed));
      flushed = kweight_detail::TinyMask(sum);
      drift += (v2d)((v2i)sum & magnitudeBits & ~flushed);
      ringA[i] = x;
      ringB[i] = x;
    }
    a.mIndex += span;
    b.mIndex += span;
    if (a.mIndex == a.mSize) a.mIndex = 0;
    if (b.mIndex == b.mSize) b.mIndex = 0;
    done += span;
  }
  const v2d kept = kweight_detail::ZeroWhere(flushed, sum);
  a.mSum = kept[0];
  b.mSum = kept[1];
  a.mDrift = drift[0];
  b.mDrift = drift[1];
  a.mLast = leaving[0];
  b.mLast = leaving[1];
}

template <class Next>
__attribute__((always_inline)) inline Average::Run::Ahead Average::Run::SumBothAhead(const Run& a, const Run& b,
                                                                                    int count, double* inputs,
                                                                                    kweight_detail::v2d* sums,
                                                                                    Next&& next) {
  return SumBoth<true, 1>(a, b, count, inputs, sums, next);
}

__attribute__((always_inline)) inline Average::Run::Ahead Average::Run::SumBothOver(const Run& a, const Run& b,
                                                                                   int count, const double* inputs,
                                                                                   kweight_detail::v2d* sums) {
  int i = 0;
  return SumBoth<false, 4>(a, b, count, nullptr, sums,
                           [&]() __attribute__((always_inline)) { return inputs[i++]; });
}

// Always inlined into the kernel compiled for its unit, so the vector-ABI
// note for baseline builds does not apply to the wide check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool kKeepInputs, int kCheckedTogether, class Next>
__attribute__((always_inline)) inline Average::Run::Ahead Average::Run::SumBoth(const Run& a, const Run& b, int count,
                                                                               double* inputs,
                                                                               kweight_detail::v2d* sums,
                                                                               Next&& next) {
  using kweight_detail::v2d;
  typedef decltype(v2d{} < v2d{}) v2i;
  const v2i magnitudeBits = v2i{} + 0x7fffffffffffffffLL;
  v2d sum = {a.mSum, b.mSum};
  v2d drift = {a.mDrift, b.mDrift};
  v2d leaving = {a.mLast, b.mLast};
  // The sums are checked after the loop, which keeps every register the
  // loop has for its recursions.
  int indexA = a.mIndex, indexB = b.mIndex;
  for (int done = 0; done < count;) {
    const int span = std::min({count - done, a.mSize - indexA, b.mSize - indexB});
    const double* ringA = a.mRing + indexA;
    const double* ringB = b.mRing + indexB;
    for (int i = 0; i < span; ++i) {
      const double x = next();
      if constexpr (kKeepInputs) inputs[done + i] = x;
      leaving = (v2d){ringA[i], ringB[i]};
      sum = sum + (x - leaving);
      drift += (v2d)((v2i)sum & magnitudeBits);
      sums[done + i] = sum;
    }
    indexA = indexA + span == a.mSize ? 0 : indexA + span;
    indexB = indexB + span == b.mSize ? 0 : indexB + span;
    done += span;
  }
  // kCheckedTogether sums of each window at a time.
  static_assert(kCheckedTogether == 1 || kCheckedTogether == 4, "a pair or eight");
  using Checked = std::conditional_t<kCheckedTogether == 4, kweight_detail::v8d, v2d>;
  Checked together = Checked{} + DBL_MAX;
  int i = 0;
  for (; i + kCheckedTogether <= count; i += kCheckedTogether) {
    Checked some;
    std::memcpy(&some, &sums[i], sizeof some);
    together = kweight_detail::WatchTiny(together, some);
  }
  v2d watch = v2d{} + DBL_MAX;
  for (; i < count; ++i) watch = kweight_detail::WatchTiny(watch, sums[i]);
  return {{FlushTiny(sum[0]), FlushTiny(sum[1])}, {drift[0], drift[1]}, {leaving[0], leaving[1]},
          !kweight_detail::SawTiny(watch) && !kweight_detail::SawTiny(together)};
}
#pragma GCC diagnostic pop

// ITU-R BS.1770 K-weighting of one channel: high-shelf pre-filter then the
// RLB high-pass, both direct form I, coefficients derived from the 48 kHz
// reference tables for whatever rate the caller passes.
class KWeightFilter {
 public:
  KWeightFilter();

  // [audio thread] Filters one sample at sampleRate (Hz, whole number).
  double PerformKWeighting(double x, int sampleRate);

  // [audio thread] Same as PerformKWeighting over a run of samples; output
  // may alias input.
  void FilterBlock(const double* input, double* output, int count, int sampleRate);

  // [audio thread] Two channels at once (their chains overlap in the
  // pipeline); each gives exactly what FilterBlock gives it alone.
  static void FilterPair(KWeightFilter& a, KWeightFilter& b, const double* inputA, const double* inputB,
                         double* outputA, double* outputB, int count, int sampleRate);
  // The same, handing each pair of outputs to sink(n, yA, yB) as it is made,
  // so the caller's per-sample work runs in the same loop.
  template <class Sink>
  static void FilterPairTo(KWeightFilter& a, KWeightFilter& b, const double* inputA, const double* inputB, int count,
                           int sampleRate, Sink&& sink);

  // [audio thread] The meter's per-sample measurement over a run of frames
  // of a group of 1 to kMaxLanes channels, side by side in the lanes of a
  // vector: each channel's K-weighting (bit for bit what PerformKWeighting
  // gives), then the frame's energy, the sum of weight * y * y over the
  // group in channel order, added to energy[i] when `accumulate`. The
  // energies go to energy[i] or, with both windows given, into the windows
  // (energy[] is then only read). `frames` holds `count` frames of
  // LanesFor(channels) values, aligned to 64 bytes; lanes past the group's
  // channels hold 0.0. A fast pass that flushes nothing runs first and is
  // redone exactly where a value came near the subnormal range (see the
  // definition), so the results do not depend on which pass ran.
  static constexpr int kMaxLanes = 8;
  static int GroupSize();  // channels one call takes, for the vector unit in use
  static int LanesFor(int channels);
  // The room a run's fast pass works in (a run of up to kAheadMost frames at
  // a time). The engine keeps one with its other scratch, written when it is
  // made: on the stack it would reach pages the audio thread had never
  // touched when a wider layout takes another path than the narrower one
  // did. Without one, MeasureRun takes it from the stack.
  static constexpr int kLaneBatch = 32;  // frames whose lane energies are summed together
  struct RunScratch {
    alignas(64) double energies[Average::Run::kAheadMost];
    alignas(64) double laneEnergies[kLaneBatch * kMaxLanes];
    kweight_detail::v2d sums[Average::Run::kAheadMost];
  };
  static void MeasureRun(KWeightFilter* group, int channels, const double* weights, const double* frames, int count,
                         int sampleRate, double* energy, bool accumulate, Average::Run* momentary,
                         Average::Run* shortTerm, RunScratch* scratch = nullptr);

  // [audio thread] Takes `count` samples of a channel from the host as the
  // meter measures them (a non-finite sample as 0.0, others clamped to
  // +-FLT_MAX, as SafeSample in the engine does) into samples[i] and into
  // lane `lane` of frames (`lanes` values a frame). With `narrowed`, also
  // rounds them to single precision there, and returns whether every one is
  // at most `largest` in magnitude (true without).
  static bool TakeSamples(const double* input, int count, double* samples, double* frames, int lane, int lanes,
                          float* narrowed = nullptr, float largest = 0.0f);

  // Whether frames of `lanes` values are best built after every channel's
  // samples are taken (TakeSamples with lanes 0, then SpreadRows), not one
  // channel at a time: where the vector unit builds eight frames at a time.
  static bool SpreadsByRows(int lanes);
  // [audio thread] Frames of `lanes` values from `channels` rows of `count`
  // samples (row j at rows + j * stride, aligned to 64 bytes like stride * 8
  // bytes); lanes past the channels hold 0.0.
  static void SpreadRows(const double* rows, int stride, int channels, int count, double* frames, int lanes);

  // Sets the ten state values to 0; the rate and coefficients survive.
  void ClearState();

  const transpose_coeff::biquad& Stage1() const { return mStage1; }
  const transpose_coeff::biquad& Stage2() const { return mStage2; }
  int CurrentRate() const { return mCurrentRate; }

 private:
  // x[n-1], x[n-2], y[n-1], y[n-2], last output.
  struct SectionState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, last = 0.0;
  };

  void DeriveCoefficients(int sampleRate);
  static void MeasureRunInOwnRoom(KWeightFilter* group, int channels, const double* weights, const double* frames,
                                  int count, int sampleRate, double* energy, bool accumulate,
                                  Average::Run* momentary, Average::Run* shortTerm);
  template <class V>
  static void LoadLanes(KWeightFilter* group, int channels, kweight_detail::LaneSection<V>* pre,
                        kweight_detail::LaneSection<V>* high);
  template <class V>
  static void StoreLanes(const kweight_detail::LaneSection<V>& pre, const kweight_detail::LaneSection<V>& high,
                         KWeightFilter* group, int channels);
  template <class V>
  static bool TakeSamplesAs(const double* input, int count, double* samples, double* frames, int lane, int lanes,
                            float* narrowed, float largest);
  static bool TakeSamplesAvx512(const double* input, int count, double* samples, double* frames, int lane,
                                int lanes, float* narrowed, float largest);
  static void MeasurePortable(KWeightFilter* group, int channels, const double* weights, const double* frames,
                              int count, double* energy, bool accumulate, Average::Run* momentary,
                              Average::Run* shortTerm, RunScratch& scratch);
  static void MeasureAvx512(KWeightFilter* group, int channels, const double* weights, const double* frames,
                            int count, double* energy, bool accumulate, Average::Run* momentary,
                            Average::Run* shortTerm, RunScratch& scratch);
  template <class V, bool kWideUnit>
  static void MeasureGroup(KWeightFilter* group, int channels, const double* weights, const double* frames,
                           int count, double* energy, bool accumulate, Average::Run* momentary,
                           Average::Run* shortTerm, RunScratch& scratch);
  template <class V>
  static void StoreFastState(KWeightFilter* group, int channels, const V& shelfX1, const V& shelfX2,
                             const V& shelfY1, const V& shelfY2, const V& highY1, const V& highY2);
  static bool MeasurePairSkewed(KWeightFilter* group, int channels, const double* weights, const double* frames,
                                int count, const double* energyIn, double* energyOut, Average::Run* momentary,
                                Average::Run* shortTerm, RunScratch& scratch);
  template <class V, bool kTransposedSums>
  static bool MeasureLanesFast(KWeightFilter* group, int channels, const double* weights, const double* frames,
                               int count, const double* energyIn, double* energyOut, Average::Run* momentary,
                               Average::Run* shortTerm, RunScratch& scratch);
  template <class V>
  static void MeasureLanes(KWeightFilter* group, int channels, const double* weights, const double* frames,
                           int count, double* energy, bool accumulate, Average::Run* momentary,
                           Average::Run* shortTerm);
  static kweight_detail::PairSection LoadPair(const transpose_coeff::biquad& ca, const transpose_coeff::biquad& cb,
                                              const SectionState& sa, const SectionState& sb);
  static void StorePair(const kweight_detail::PairSection& p, SectionState* sa, SectionState* sb);

  SectionState mState1;
  SectionState mState2;
  int mCurrentRate = 0;
  transpose_coeff::biquad mReference1;
  transpose_coeff::biquad mStage1;
  transpose_coeff::biquad mReference2;
  transpose_coeff::biquad mStage2;
};

template <class Sink>
void KWeightFilter::FilterPairTo(KWeightFilter& a, KWeightFilter& b, const double* inputA, const double* inputB,
                                 int count, int sampleRate, Sink&& sink) {
  using kweight_detail::v2d;
  if (count < 1) return;
  if (sampleRate != a.mCurrentRate) a.DeriveCoefficients(sampleRate);
  if (sampleRate != b.mCurrentRate) b.DeriveCoefficients(sampleRate);
  kweight_detail::PairSection pre = LoadPair(a.mStage1, b.mStage1, a.mState1, b.mState1);
  kweight_detail::PairSection high = LoadPair(a.mStage2, b.mStage2, a.mState2, b.mState2);
  for (int n = 0; n < count; ++n) {
    const v2d y = high.Run(pre.Run((v2d){inputA[n], inputB[n]}));
    sink(n, y[0], y[1]);
  }
  StorePair(pre, &a.mState1, &b.mState1);
  StorePair(high, &a.mState2, &b.mState2);
}

// Largest absolute value among the last n inputs.
class abs_max {
 public:
  // [audio thread] Adds |x|; returns the maximum in the window (x itself for n < 1).
  double abs_max_samples(double x, int n);
  // Room for a window of n, so that the first abs_max_samples does not allocate.
  void Reserve(int n) { mRing.reserve(static_cast<size_t>(std::max(n, 0))); }

 private:
  std::vector<double> mRing;
  int mIndex = 0;
  int mSize = 0;
  double mMax = 0.0;
  int mMaxIndex = 0;
};
