#pragma once
// The gated sets of integrated loudness (BS.1770) and loudness range
// (EBU Tech 3342), kept so that a 100 ms step costs O(log bins) whatever
// the length of the history.
//
// Energies are kept in a level histogram of 500 bins per dB from -70 to
// +30 LUFS (everything louder shares the top bin), with Fenwick trees for the
// counts and, for the integrated loudness, the energy sums. The sums are
// fixed point (units of 2^-47, exact for every float above the absolute gate),
// so taking a block out cancels its entry exactly whatever happened in
// between. A gate compares bin indices, so a block within 0.002 dB of a
// relative threshold may fall on either side, and a percentile is the centre
// of its bin: both well inside 0.01 LU of the exact computation.

#include <cstdint>
#include <vector>

__extension__ typedef __int128 GateSum;

class LevelHistogram {
 public:
  static constexpr double kFloorDb = -70.0;
  static constexpr int kBinsPerDb = 500;
  static constexpr int kBins = 100 * kBinsPerDb;
  // Energies at or below this (-70 LUFS) never enter: the absolute gate.
  static constexpr double kAbsoluteGate = 1e-7;

  explicit LevelHistogram(bool keepSums);

  static bool PassesAbsoluteGate(float energy) { return energy > kAbsoluteGate; }
  static int BinOf(double energy);                   // -1 at or below the floor
  static double BinCentreEnergy(int bin);

  // Energies that fail the absolute gate are ignored by both.
  void Add(float energy);
  void Remove(float energy);
  void Clear();

  int64_t Count() const { return mCount; }
  GateSum TotalSum() const { return mTotal; }
  static double ToEnergy(GateSum sum);

  // Count and sum over the bins above `bin` (all bins when bin < 0).
  int64_t CountAbove(int bin) const;
  GateSum SumAbove(int bin) const;
  // Bin holding the element of 0-based rank r in ascending order (r < Count()).
  int BinOfRank(int64_t rank) const;

 private:
  void Update(int bin, int32_t countDelta, GateSum sumDelta);
  int64_t PrefixCount(int bin) const;
  GateSum PrefixSum(int bin) const;

  bool mKeepSums;
  std::vector<int32_t> mCountTree;  // Fenwick, 1-based
  std::vector<GateSum> mSumTree;
  int64_t mCount = 0;
  GateSum mTotal = 0;
};

// What BS.1770 and Tech 3342 give for the blocks held.
struct GateResult {
  bool empty = true;
  double value = 0.0;  // LUFS for integrated, LU for range
  double low = 0.0;    // range only: energies at the 10th and 95th percentiles
  double high = 0.0;
};

// Integrated loudness: relative threshold = mean of the held energies times
// gateFactor; result = 10 log10 of the mean of the energies above it.
GateResult ComputeIntegrated(const LevelHistogram& blocks, double gateFactor);
// Loudness range: relative gate -20 LU, 10th to 95th percentile.
GateResult ComputeRange(const LevelHistogram& blocks);
