#include "Projects/Quorvel_Loudness_Meter/Quorvel_Gating.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFixedPointBits = 47;
// Keeps 2^31 entries of the largest accepted energy inside the 127-bit sum.
constexpr double kLargestEnergy = 1099511627776.0;  // 2^40, +120 dB

GateSum ToFixed(float energy) {
  const double e = energy < kLargestEnergy ? energy : kLargestEnergy;
  return static_cast<GateSum>(std::ldexp(e, kFixedPointBits));
}

int LowestSetBit(int i) { return i & -i; }

}  // namespace

LevelHistogram::LevelHistogram(bool keepSums)
    : mKeepSums(keepSums), mCountTree(kBins + 1, 0), mSumTree(keepSums ? kBins + 1 : 0, 0) {}

int LevelHistogram::BinOf(double energy) {
  if (!(energy > kAbsoluteGate)) return -1;
  const double position = (10.0 * std::log10(energy) - kFloorDb) * kBinsPerDb;
  if (position >= kBins - 1) return kBins - 1;
  return static_cast<int>(position);
}

double LevelHistogram::BinCentreEnergy(int bin) {
  const double level = kFloorDb + (bin + 0.5) / kBinsPerDb;
  return std::pow(10.0, level / 10.0);
}

double LevelHistogram::ToEnergy(GateSum sum) {
  return std::ldexp(static_cast<double>(sum), -kFixedPointBits);
}

void LevelHistogram::Update(int bin, int32_t countDelta, GateSum sumDelta) {
  for (int i = bin + 1; i <= kBins; i += LowestSetBit(i)) {
    mCountTree[static_cast<size_t>(i)] += countDelta;
    if (mKeepSums) mSumTree[static_cast<size_t>(i)] += sumDelta;
  }
  mCount += countDelta;
  mTotal += sumDelta;
}

void LevelHistogram::Add(float energy) {
  if (!PassesAbsoluteGate(energy)) return;
  Update(BinOf(energy), 1, ToFixed(energy));
}

void LevelHistogram::Remove(float energy) {
  if (!PassesAbsoluteGate(energy)) return;
  Update(BinOf(energy), -1, -ToFixed(energy));
}

void LevelHistogram::Clear() {
  std::fill(mCountTree.begin(), mCountTree.end(), 0);
  std::fill(mSumTree.begin(), mSumTree.end(), 0);
  mCount = 0;
  mTotal = 0;
}

int64_t LevelHistogram::PrefixCount(int bin) const {
  int64_t total = 0;
  for (int i = bin + 1; i > 0; i -= LowestSetBit(i)) total += mCountTree[static_cast<size_t>(i)];
  return total;
}

GateSum LevelHistogram::PrefixSum(int bin) const {
  GateSum total = 0;
  for (int i = bin + 1; i > 0; i -= LowestSetBit(i)) total += mSumTree[static_cast<size_t>(i)];
  return total;
}

int64_t LevelHistogram::CountAbove(int bin) const {
  return bin < 0 ? mCount : mCount - PrefixCount(bin);
}

GateSum LevelHistogram::SumAbove(int bin) const {
  return bin < 0 ? mTotal : mTotal - PrefixSum(bin);
}

int LevelHistogram::BinOfRank(int64_t rank) const {
  // Fenwick descent: the largest position whose prefix count is <= rank.
  int position = 0;
  int64_t remaining = rank;
  int step = 1;
  while (step * 2 <= kBins) step *= 2;
  for (; step > 0; step /= 2) {
    const int next = position + step;
    if (next <= kBins && mCountTree[static_cast<size_t>(next)] <= remaining) {
      position = next;
      remaining -= mCountTree[static_cast<size_t>(next)];
    }
  }
  return position;  // 1-based position + 1 of the bin found, i.e. its 0-based index
}

GateResult ComputeIntegrated(const LevelHistogram& blocks, double gateFactor) {
  GateResult result;
  if (blocks.Count() == 0) return result;
  const double mean = LevelHistogram::ToEnergy(blocks.TotalSum()) / static_cast<double>(blocks.Count());
  const int thresholdBin = LevelHistogram::BinOf(mean * gateFactor);
  const int64_t count = blocks.CountAbove(thresholdBin);
  if (count == 0) return result;
  const double gatedMean = LevelHistogram::ToEnergy(blocks.SumAbove(thresholdBin)) / static_cast<double>(count);
  result.empty = false;
  result.value = gatedMean > 1e-10 ? 10.0 * std::log10(gatedMean) : -200.0;
  return result;
}

GateResult ComputeRange(const LevelHistogram& blocks) {
  GateResult result;
  if (blocks.Count() == 0) return result;
  const double mean = LevelHistogram::ToEnergy(blocks.TotalSum()) / static_cast<double>(blocks.Count());
  const int thresholdBin = LevelHistogram::BinOf(mean * 0.01);
  const int64_t above = blocks.CountAbove(thresholdBin);
  if (above == 0) return result;
  const int64_t first = blocks.Count() - above;
  const int lowBin = blocks.BinOfRank(first + static_cast<int64_t>(static_cast<double>(above) * 0.1));
  const int highBin = blocks.BinOfRank(first + static_cast<int64_t>(static_cast<double>(above) * 0.95));
  result.empty = false;
  result.low = LevelHistogram::BinCentreEnergy(lowBin);
  result.high = LevelHistogram::BinCentreEnergy(highBin);
  result.value = static_cast<double>(highBin - lowBin) / LevelHistogram::kBinsPerDb;
  return result;
}
