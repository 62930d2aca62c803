#pragma once
// Inter-sample peak of one channel by four-times oversampling: a 124-tap
// linear-phase low-pass in polyphase form (31 taps for each of 4 phases).
// get_true_peak() is the per-sample reference; BlockPeak() is the fast path
// that gives the same per-sample values (same products, same summation
// order) vectorised over time, and returns their maximum.

class quorvel_true_peak {
 public:
  static constexpr int kRingLength = 127;
  static constexpr int kCoefficientCount = 124;
  static constexpr int kTapsPerPhase = 31;
  static constexpr int kPhases = 4;

  quorvel_true_peak();

  // [audio thread] Adds one input sample and returns max(|x|, |phase outputs|).
  double get_true_peak(double x);

  // [audio thread] Adds count samples; returns the largest value that
  // get_true_peak would have returned for them (0.0 when count < 1).
  double BlockPeak(const double* input, int count);

  // Clears the input history (the oversampler then starts from silence).
  void ClearHistory();

  double Coefficient(int index) const { return mCoefficients[index]; }
  double PhaseOutput(int phase) const { return mPhaseOutputs[phase]; }

 private:
  double BlockPeakChunk(const double* input, int count);
  void PushToRing(double x);
  void UpdatePhaseOutputs();  // the four phases for the newest input

  double mRing[kRingLength];
  int mRingLength = kRingLength;
  int mWriteIndex = -1;
  double mCoefficients[kCoefficientCount];
  double mPhaseOutputs[kPhases];
  int mCoefficientCount = kCoefficientCount;
  int mTapsPerPhase = kTapsPerPhase;
};
