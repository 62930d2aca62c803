// Feeds arbitrary bytes to the meter's state reader, as a host's saved
// project would reach it, then checks that whatever was taken writes back as
// finite values and reads back to the same bytes, and that no parameter left
// its range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"

namespace {

class FuzzMeter : public Quorvel_Loudness_Meter {
public:
  FuzzMeter() : Quorvel_Loudness_Meter(InstanceInfo()) {
    WDL_MutexLock lock(&GetMutex());
    SetSampleRate(44100.0);
    Reset();
  }
  void InformHostOfParamChange(int, double) override {}

private:
  static IPlugInstanceInfo InstanceInfo() {
    IPlugInstanceInfo info;
    info.mBundleID.Set(BUNDLE_ID);
    info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
    return info;
  }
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
  if (size > (1 << 20)) return 0;
  // One instance for the run: a restore replaces what an earlier input left.
  static FuzzMeter* const meter = new FuzzMeter();

  ByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  const int end = meter->UnserializeState(&chunk, 0);
  if (end > chunk.Size()) __builtin_trap();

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
