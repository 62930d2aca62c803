#include "tools/MeterState.h"

#include <cstring>

namespace qlmhost {

namespace {

constexpr int kHiddenParameters = 3;    // view mode, window width and height
constexpr int kFirstWithBlockFlags = 10004;
constexpr int kFirstWithSampleRate = 10005;
constexpr int kArraysBeforeBlockFlags = 8;
constexpr int kWrittenFlagsArray = 4;  // after the three 10 ms level histories and the pause flags
constexpr int32_t kNeverWritten = 2;

// Native byte order, as the chunk is written; every read checks the bytes left.
class ChunkReader {
 public:
  ChunkReader(const uint8_t* data, size_t length) : bytes(data), size(length) {}
  template <typename T>
  bool Get(T& value)
  {
    if (size - position < sizeof(T)) return false;
    std::memcpy(&value, bytes + position, sizeof(T));
    position += sizeof(T);
    return true;
  }
  bool Skip(uint64_t count, size_t itemSize)
  {
    if (count > (size - position) / itemSize) return false;
    position += size_t(count) * itemSize;
    return true;
  }
  // A stored count: items of itemSize follow when it is above 0.
  bool SkipCountedArray(size_t itemSize)
  {
    int32_t count;
    return Get(count) && (count <= 0 || Skip(uint64_t(count), itemSize));
  }
  // A stored count of int32 flags: how many there are, and how many differ from `value`.
  bool CountFlagsOtherThan(int32_t value, uint64_t& counted, uint64_t& total)
  {
    int32_t count;
    if (!Get(count)) return false;
    counted = 0;
    total = count > 0 ? uint64_t(count) : 0;
    if (count <= 0) return true;
    if (uint64_t(count) > (size - position) / sizeof(int32_t)) return false;
    for (int32_t i = 0; i < count; ++i) {
      int32_t flag = value;
      Get(flag);
      counted += flag != value ? 1 : 0;
    }
    return true;
  }
  bool AtEnd() const { return position == size; }
  size_t BytesLeft() const { return size - position; }

 private:
  const uint8_t* bytes;
  size_t size;
  size_t position = 0;
};

}  // namespace

bool DecodeMeterState(const uint8_t* chunk, size_t size, MeterReadings& out)
{
  if (!chunk) return false;
  ChunkReader reader(chunk, size);
  MeterReadings readings;
  double integratedSum, rangeSum;
  int32_t timeline, timeOfDay, scroll;
  if (!reader.Get(readings.version) || !reader.Get(readings.momentaryMax) || !reader.Get(readings.shortTermMax) ||
      !reader.Get(readings.truePeakMax) || !reader.Get(readings.integrated) || !reader.Get(readings.loudnessRange))
    return false;
  if (!reader.Get(integratedSum) || !reader.Get(readings.integratedBlocks) || !reader.Get(rangeSum) ||
      !reader.Get(readings.rangeBlocks))
    return false;
  if (!reader.Get(timeline) || !reader.Get(timeOfDay) || !reader.Get(scroll)) return false;
  if (!reader.SkipCountedArray(sizeof(double))) return false;  // distribution bins
  const int arrays = kArraysBeforeBlockFlags + (readings.version >= kFirstWithBlockFlags ? 1 : 0);
  for (int i = 0; i < arrays; ++i) {
    const bool read = i == kWrittenFlagsArray ? reader.CountFlagsOtherThan(kNeverWritten, readings.writtenSlots,
                                                                           readings.historySlots)
                                              : reader.SkipCountedArray(4);
    if (!read) return false;
  }
  if (readings.version >= kFirstWithSampleRate) {
    if (!reader.Get(readings.sampleRate)) return false;
    readings.hasSampleRate = true;
  }
  int32_t parameterCount;
  if (!reader.Get(parameterCount) || parameterCount < 0) return false;
  // The interface-resize object's values come first when the unit had one;
  // the block does not say, so the bytes left tell.
  const uint64_t valuesLeft = reader.BytesLeft() / sizeof(double);
  double viewMode;
  if (valuesLeft == uint64_t(parameterCount) + kHiddenParameters &&
      !(reader.Get(viewMode) && reader.Get(readings.windowWidth) && reader.Get(readings.windowHeight)))
    return false;
  readings.parameters.resize(size_t(0));
  for (int32_t i = 0; i < parameterCount; ++i) {
    double value;
    if (!reader.Get(value)) return false;
    readings.parameters.push_back(value);
  }
  if (!reader.AtEnd()) return false;
  out = readings;
  return true;
}

bool SameMeasurement(const MeterReadings& a, const MeterReadings& b)
{
  return a.momentaryMax == b.momentaryMax && a.shortTermMax == b.shortTermMax && a.truePeakMax == b.truePeakMax &&
         a.integrated == b.integrated && a.loudnessRange == b.loudnessRange && a.writtenSlots == b.writtenSlots;
}

double MeasuredSeconds(const MeterReadings& readings)
{
  constexpr double kSlotSeconds = 0.01;
  const double rate = readings.sampleRate;
  const bool rateKnown = readings.hasSampleRate && std::isfinite(rate) && rate >= 100.0;
  const double slotSeconds = rateKnown ? std::floor(rate / 100.0) / rate : kSlotSeconds;
  // The first slot is written on the first sample, before anything is measured.
  const uint64_t measuredSlots = readings.writtenSlots > 0 ? readings.writtenSlots - 1 : 0;
  return double(measuredSlots) * slotSeconds;
}

bool DecodeMeterClassInfo(CFPropertyListRef state, MeterReadings& readings)
{
  if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID()) return false;
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data")));
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return false;
  return DecodeMeterState(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), readings);
}

}  // namespace qlmhost
