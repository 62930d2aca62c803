#pragma once
#include <cstdint>

// Inter-sample peak of one channel by four-times oversampling: a 124-tap
// linear-phase low-pass in polyphase form (31 taps for each of 4 phases).
// get_true_peak() is the per-sample reference; BlockPeak() is the fast path
// that computes the same per-sample values vectorised over time (the same
// products in the same order; with fused multiply-adds where the processor
// has them) and returns their maximum.

class quorvel_true_peak {
 public:
  static constexpr int kRingLength = 127;
  static constexpr int kCoefficientCount = 124;
  static constexpr int kTapsPerPhase = 31;
  static constexpr int kPhases = 4;

  quorvel_true_peak();

  // The single-precision screen's coefficients for phases 0 and 1, each
  // paired with its mirror image (3 and 2): those of the sums of mirrored
  // inputs (the middle tap's last), then those of their differences.
  // The integer screen takes the same sums and differences (the middle
  // tap's sum coefficient halved, as it meets twice its input) in 16-bit
  // fixed point, two taps to a 32-bit word: tap 2j in the high half, 2j + 1
  // in the low. integerStep is the value of one unit of them; integerMargin
  // bounds that screen's error, per unit of the largest input it reads.
  struct ScreenCoefficients {
    float sum[2][kTapsPerPhase / 2 + 1];
    float difference[2][kTapsPerPhase / 2];
    int32_t sumPairs[2][(kTapsPerPhase / 2 + 2) / 2];
    int32_t differencePairs[2][(kTapsPerPhase / 2 + 2) / 2];
    double integerStep;
    double integerMargin;
  };

  // [audio thread] Adds one input sample and returns max(|x|, |phase outputs|).
  double get_true_peak(double x);

  // [audio thread] Adds count samples; returns the larger of `atLeast` and
  // the largest value that get_true_peak would have returned for them
  // (`atLeast` when count < 1). A caller keeping a running maximum passes it
  // as `atLeast`, so that spans below it need no exact computation.
  double BlockPeak(const double* input, int count, double atLeast = 0.0);

  // Room for a caller that rounds a block's inputs to single precision as it
  // takes them, which spares the screen a pass of its own over them: the
  // block's values go at room.At(), with kNarrowedBefore writable floats
  // before them and kNarrowedAfter after, 64-byte aligned.
  static constexpr int kNarrowedBefore = 32;
  static constexpr int kNarrowedAfter = 32;
  static constexpr int kNarrowedMost = 512;  // values a block's room takes at most
  struct alignas(64) NarrowedRoom {
    float values[kNarrowedBefore + kNarrowedMost + kNarrowedAfter];
    float* At() { return values + kNarrowedBefore; }
  };
  // The same as BlockPeak, for count <= kNarrowedMost inputs whose values
  // rounded to single precision are in room.At(); `fit` tells that every one
  // of them is at most kLargestScreened in magnitude. The room's values
  // before and after the block are written over.
  static constexpr float kLargestScreened = 1e30f;
  double BlockPeakNarrowed(const double* input, NarrowedRoom& room, bool fit, int count, double atLeast);

  // Clears the input history (the oversampler then starts from silence).
  void ClearHistory();

  double Coefficient(int index) const { return mCoefficients[index]; }
  double PhaseOutput(int phase) const;  // of the newest input

 private:
  double BlockPeakChunk(const double* input, int count, double atLeast, float* narrowed = nullptr, bool fit = false);
  void PushToRing(double x);
  void SetIntegerScreen();
  void UpdatePhaseOutputs() const;  // the four phases for the newest input

  double mRing[kRingLength];
  int mRingLength = kRingLength;
  int mWriteIndex = -1;
  double mCoefficients[kCoefficientCount];
  ScreenCoefficients mScreenCoefficients;
  double mLargestPhaseGain = 0.0;                // max over phases of the sum of |c|
  mutable double mPhaseOutputs[kPhases];
  mutable bool mPhaseOutputsStale = false;  // the block path computes them only when asked
  int mCoefficientCount = kCoefficientCount;
  int mTapsPerPhase = kTapsPerPhase;
};
