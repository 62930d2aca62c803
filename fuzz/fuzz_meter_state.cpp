// Feeds arbitrary bytes to the meter's state reader, as a host's saved
// project would reach it, then checks that the walk that decides whether a
// restore is refused ends where the read ends, that whatever was taken
// writes back as finite values and reads back to the same bytes, and that no
// parameter left its range.
//
// The meter is built without its window (the graphics factory below makes
// none); a seam that keeps the maxima, scroll and bins stands in for the
// interface objects, so every input runs through the reader and the plug-in
// rather than through drawing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"

IGraphics* MakeGraphics(IPlugBase*, int, int, int) { return nullptr; }

namespace {

using namespace qlm;

// Keeps what the saved state carries, as the interface objects do.
class KeepingDisplays : public MeterDisplays {
public:
  KeepingDisplays() { mBins.fill(0.0); }
  void ShowReadings(const MeterReadings&) override {}
  void UpdateHistoryView(int) override {}
  void FeedDistribution(const LoudnessMeter&, int) override {}
  void SetWarmingUp(bool) override {}
  void RequestHistoryViewReset() override {}
  void ClearDistribution() override { mBins.fill(0.0); }
  void ResetHeldMaxima() override { mMaxima = HeldMaxima(); }
  void SetDistributionRedrawDivider(int) override {}
  void HandToControls(int, double) override {}
  void ShowWindowSizeIndex(int) override {}
  void ScrollHistoryToNewest(bool) override { mScroll = 0; }
  void ShowSettingsPanel(bool) override {}
  void ShowViewPanel(bool) override {}
  void MarkUnitLabelDirty() override {}
  void RedrawScalesAndHistory() override {}
  HeldMaxima GetHeldMaxima() const override { return mMaxima; }
  void RestoreHeldMaxima(const HeldMaxima& m) override {
    mMaxima.momentary = std::max(mMaxima.momentary, m.momentary);
    mMaxima.shortTerm = std::max(mMaxima.shortTerm, m.shortTerm);
    mMaxima.truePeak = std::max(mMaxima.truePeak, m.truePeak);
  }
  int GetHistoryScroll() const override { return mScroll; }
  void SetHistoryScroll(int slots) override { mScroll = slots; }
  void GetDistributionBins(DistributionBins& bins) const override { bins = mBins; }
  void RestoreDistributionBins(const DistributionBins& bins) override { mBins = bins; }

private:
  HeldMaxima mMaxima;
  int mScroll = 0;
  DistributionBins mBins;
};

class FuzzMeter : public Quorvel_Loudness_Meter {
public:
  FuzzMeter() : Quorvel_Loudness_Meter(InstanceInfo()) {
    WDL_MutexLock lock(&GetMutex());
    SetSampleRate(44100.0);
    Reset();
    SetDisplays(&mDisplays);
  }
  ~FuzzMeter() override { SetDisplays(nullptr); }
  void InformHostOfParamChange(int, double) override {}

private:
  static IPlugInstanceInfo InstanceInfo() {
    IPlugInstanceInfo info;
    info.mBundleID.Set(BUNDLE_ID);
    info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
    return info;
  }

  KeepingDisplays mDisplays;
};

// Version, the nine doubles of the head, three int32 fields, the bin count.
constexpr int kHeadDoublesEnd = 4 + 9 * 8;
constexpr int kBinsStart = kHeadDoublesEnd + 3 * 4 + 4;

double DoubleAt(const ByteChunk& chunk, int offset) {
  double value = 0.0;
  if (chunk.Get(&value, offset) < 0) __builtin_trap();
  return value;
}

void CheckWrittenHead(const ByteChunk& chunk) {
  for (int at = 4; at < kHeadDoublesEnd; at += 8)
    if (!std::isfinite(DoubleAt(chunk, at))) __builtin_trap();
  for (int i = 0; i < qlm::kDistributionBins; ++i)
    if (!std::isfinite(DoubleAt(chunk, kBinsStart + 8 * i))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A restore's cost grows with the histories it carries; beyond 64 KiB an
  // input reaches no code a smaller one does not, and would only slow the run.
  if (size > (1 << 16)) return 0;
  // One instance for the run: a restore replaces what an earlier input left.
  static FuzzMeter* const meter = new FuzzMeter();

  // Read where the input lies, as a host's restore reads its dictionary's
  // bytes: a read past the end runs off the input buffer itself.
  ByteChunk chunk;
  chunk.Borrow(data, static_cast<int>(size));
  const int walked = meter->StateEnd(chunk, 0);
  const int end = meter->UnserializeState(&chunk, 0);
  if (end > chunk.Size() || end != walked) __builtin_trap();

  ByteChunk first;
  if (!meter->SerializeState(&first)) __builtin_trap();
  CheckWrittenHead(first);
  if (meter->UnserializeState(&first, 0) != first.Size()) __builtin_trap();
  ByteChunk second;
  if (!meter->SerializeState(&second) || !first.IsEqual(&second)) __builtin_trap();

  for (int i = 0; i < meter->NParams(); ++i) {
    const IParam* p = meter->GetParam(i);
    const double v = p->Value();
    if (!std::isfinite(v) || v < p->GetMin() || v > p->GetMax()) __builtin_trap();
  }
  return 0;
}
