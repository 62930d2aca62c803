// The meter's part of the saved state: held maxima, the engine's results,
// gating sums and histories, the timeline, the history view's scroll and the
// distribution, ahead of the parameter block. Native byte order, no padding;
// the version at the front decides which optional parts follow.
//
// The chunk comes from the host's saved project and is read as outside input:
// - every field is read against the chunk's end, and after the first field
//   that does not fit nothing more is read;
// - a count is checked against the bytes left before anything is allocated;
// - every value read is checked against what a measurement can produce
//   (finite, levels within LoudnessMeter's bounds, energies and counts not
//   negative, flags among their values, the range set's list ascending); a
//   state holding any other value is damaged, and its measurement is
//   dropped as one taken at another rate is: the parameters and the view's
//   place (a view value, brought into range) are still restored. The check
//   reads the histories where they lie, before anything is built from them;
// - the whole part is read before anything is applied, and the engine takes
//   its new measurement in one hand-over (LoudnessMeter::PrepareRestore,
//   then Install), so the audio thread never measures into a half-restored
//   engine;
// - the histories (a long measurement's hundreds of megabytes) are not
//   copied out: the engine builds its stores from the chunk's bytes, which
//   stay alive until the restore returns, and cleans each value as it does.
// A field that was not read (the chunk ended, or its count was 0 or less)
// leaves its target as it was.
//
// Read from position 0, a chunk is one whole state (the class-info data, a
// preset's or a snapshot's own chunk), so its parameter block ends where the
// chunk ends. When the walk the version decides does not land there (an
// edited version, a count spoiled into one that claims too many or too few
// items), the measurement's layout is damaged: the measurement is dropped as
// one holding impossible values is, and the parameters are read from the
// block at the chunk's end. Only a chunk with no such block is refused.
//
// Writing and reading hold the instance lock only for what is small: the
// parameters, the interface's values and the hand-over (see SerializeState
// and UnserializeState). A day of history is about 190 MB, so the writer
// grows the chunk once to its final size and copies each history from the
// engine's storage straight into it, with no copy in between, a few
// stretches at a time on a few threads.
//
// The timeline position is stored in 32 bits, which a measurement outgrows
// after 12.4 hours at 48 kHz; the writer then stores the largest count. The
// format stays as it is, so that older readers still find the parameter
// block; this reader takes a saturated count as "at least this far" and
// derives the position from the length of the 10 ms histories instead.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Gating.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_ParallelTasks.h"

using namespace qlm;

namespace {

constexpr int32_t kFirstVersionWithBlockFlags = 10004;
constexpr int32_t kFirstVersionWithSampleRate = 10005;
// Rates closer than this are the same rate.
constexpr double kSameRateTolerance = 1e-5;
// A leap second, 23:59:60, is second 86400 of its day.
constexpr int kLastSecondOfDay = 24 * 3600;
// The view is not scrolled further than a full history in either direction
// (its own scroll is any int: an untracked view moves on as slots arrive).
constexpr int64_t kLargestScroll = LoudnessMeter::kMaxSlots10;

// The eight histories every version stores, in the chunk's order (the block
// flags follow them from kFirstVersionWithBlockFlags on).
constexpr int kStoredHistories = 8;
constexpr int kStored10msHistories = 5;  // the first five have a slot per 10 ms
constexpr int kStoredMomentaryEnergies = 5;
constexpr int kStoredShortTermEnergies = 6;
constexpr int kStoredRangeSet = 7;  // the sorted energies of the range set
// Each as read (in place in the chunk) and as the engine's state holds it.
template <class Visit>
void ForEachStoredHistory(Visit&& visit) {
  visit(0, &StoredHistories::momentary, &MeasurementState::momentary);
  visit(1, &StoredHistories::shortTerm, &MeasurementState::shortTerm);
  visit(2, &StoredHistories::truePeak, &MeasurementState::truePeak);
  visit(3, &StoredHistories::pauseFlags, &MeasurementState::pauseFlags);
  visit(4, &StoredHistories::writtenFlags, &MeasurementState::writtenFlags);
  visit(5, &StoredHistories::momentaryEnergy, &MeasurementState::momentaryEnergy);
  visit(6, &StoredHistories::shortTermEnergy, &MeasurementState::shortTermEnergy);
  visit(7, &StoredHistories::sortedShortTermEnergies, &MeasurementState::sortedShortTermEnergies);
}

// Reads fields one after the other; once a read fails, every later one fails.
class ChunkReader {
 public:
  ChunkReader(const ByteChunk& chunk, int startPos) : mChunk(chunk), mPos(startPos) {}

  int Position() const { return mPos; }

  template <class T>
  bool Read(T& value) {
    mPos = mChunk.Get(&value, mPos);
    return mPos >= 0;
  }

  // An int32 count and that many items, left where they are in the chunk
  // (which the caller keeps alive while it uses them). False when the count
  // claims more bytes than are left. A count of 0 or less reads no items and
  // leaves `present` false.
  template <class T>
  bool ReadCountedInPlace(StoredValues<T>& items, bool& present) {
    const uint8_t* first = nullptr;
    size_t count = 0;
    if (!ReadCountedPlace(sizeof(T), first, count, present)) return false;
    if (present) items = StoredValues<T>(first, count);
    return true;
  }

  // The first `want` of `count` doubles, skipping the rest.
  bool ReadDoublesKeepingFirst(int32_t count, double* out, int want) {
    if (!Fits(count, sizeof(double))) return Fail();
    const int kept = std::min(count, want);
    if (!ReadBytes(out, kept * static_cast<int>(sizeof(double)))) return false;
    mPos += (count - kept) * static_cast<int>(sizeof(double));
    return true;
  }

 private:
  // An int32 count, checked against the bytes left, and where its items
  // start; moves past them.
  bool ReadCountedPlace(size_t itemSize, const uint8_t*& first, size_t& count, bool& present) {
    present = false;
    int32_t stored = 0;
    if (!Read(stored)) return false;
    if (stored <= 0) return true;
    if (!Fits(stored, itemSize)) return Fail();
    present = true;
    first = mChunk.GetBytes() + mPos;
    count = static_cast<size_t>(stored);
    return Skip(stored, itemSize);
  }
  bool Fits(int32_t count, size_t itemSize) const {
    if (mPos < 0) return false;
    const int64_t bytesLeft = static_cast<int64_t>(mChunk.Size()) - mPos;
    return count >= 0 && static_cast<int64_t>(count) <= bytesLeft / static_cast<int64_t>(itemSize);
  }
  bool ReadBytes(void* out, int nBytes) {
    mPos = mChunk.GetBytes(out, nBytes, mPos);
    return mPos >= 0;
  }
  // After Fits(count, itemSize).
  bool Skip(int32_t count, size_t itemSize) {
    mPos += count * static_cast<int>(itemSize);
    return true;
  }
  bool Fail() {
    mPos = -1;
    return false;
  }

  const ByteChunk& mChunk;
  int mPos;
};

}  // namespace

namespace qlm {

// The head's values that do not come from the engine.
struct SavedHead {
  int32_t version = 0;
  HeldMaxima maxima;
  int32_t position = 0;
  int32_t timeOfDayAtReset = 0;
  int32_t scroll = 0;
  DistributionBins bins{};
  double sampleRateAtReset = 0.0;
};

struct StoredMeterState {
  int32_t version = 0;
  std::optional<HeldMaxima> maxima;
  std::optional<MeasurementResults> results;
  std::optional<int64_t> timelinePosition;
  bool positionSaturated = false;  // the stored count was the largest 32 bits hold
  std::optional<int> timeOfDayAtReset;
  std::optional<int> scroll;
  std::optional<DistributionBins> bins;
  StoredHistories histories;                // the arrays read, in the chunk
  bool historyRead[kStoredHistories] = {};  // which of the eight were
  bool blockFlagsRead = false;
  bool sampleRateRead = false;
  double sampleRate = 0.0;
  bool damaged = false;  // a value read is one no measurement produces, or the layout is lost

  bool HasBlockFlags() const { return version >= kFirstVersionWithBlockFlags; }
  // Slots of the longest 10 ms history read.
  size_t Slots10() const {
    size_t slots = 0;
    ForEachStoredHistory([&](int index, auto inPlace, auto) {
      if (index < kStored10msHistories && historyRead[index]) slots = std::max(slots, (histories.*inPlace).size());
    });
    return slots;
  }
  // Where the timeline stood: the stored count, or past a saturated count
  // the end of the last 10 ms slot.
  int64_t TimelinePositionAt(double sampleRate) const {
    const int64_t samplesPer10ms = static_cast<int64_t>(sampleRate / 100.0);
    if (!positionSaturated || samplesPer10ms < 1) return *timelinePosition;
    return std::max(*timelinePosition, static_cast<int64_t>(Slots10()) * samplesPer10ms);
  }
  bool HasSampleRate() const { return version >= kFirstVersionWithSampleRate; }
  bool AnyEnginePartRead() const {
    return results || blockFlagsRead || std::any_of(std::begin(historyRead), std::end(historyRead), [](bool r) { return r; });
  }
  bool EveryEnginePartRead() const {
    const bool blockFlagsSettled = blockFlagsRead || (!HasBlockFlags() && historyRead[kStoredMomentaryEnergies]);
    return results && blockFlagsSettled &&
           std::all_of(std::begin(historyRead), std::end(historyRead), [](bool r) { return r; });
  }
  // A rate that is missing, not a rate, or further than the tolerance from the
  // current one: the measurement belongs to slots of another length. A rate
  // that was never reached (the chunk ended before it) counts as the same.
  bool TakenAtAnotherRate(double currentRate) const {
    if (!HasSampleRate() || !sampleRateRead) return false;
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return true;
    return std::fabs(sampleRate - currentRate) > kSameRateTolerance;
  }
  // The measurement cannot continue here: it is dropped, the rest restored.
  bool MeasurementDropped(double currentRate) const { return damaged || TakenAtAnotherRate(currentRate); }
};

}  // namespace qlm

namespace {

// The stored part from startPos on. Returns the position after it, or -1.
int ReadStoredState(const ByteChunk& chunk, int startPos, StoredMeterState& out) {
  ChunkReader reader(chunk, startPos);
  if (!reader.Read(out.version)) return -1;

  HeldMaxima maxima;
  if (!reader.Read(maxima.momentary) || !reader.Read(maxima.shortTerm) || !reader.Read(maxima.truePeak)) return -1;
  out.maxima = maxima;

  MeasurementResults results;
  if (!reader.Read(results.integrated) || !reader.Read(results.loudnessRange) || !reader.Read(results.integratedSum) ||
      !reader.Read(results.integratedCount) || !reader.Read(results.rangeSum) || !reader.Read(results.rangeCount))
    return -1;
  out.results = results;

  int32_t position = 0, timeOfDay = 0, scroll = 0;
  if (!reader.Read(position)) return -1;
  out.timelinePosition = position;
  out.positionSaturated = position == std::numeric_limits<int32_t>::max();
  if (!reader.Read(timeOfDay)) return -1;
  out.timeOfDayAtReset = timeOfDay;
  if (!reader.Read(scroll)) return -1;
  out.scroll = static_cast<int>(std::clamp<int64_t>(scroll, -kLargestScroll, kLargestScroll));

  int32_t binCount = 0;
  if (!reader.Read(binCount)) return -1;
  if (binCount > 0) {
    // Bins beyond the display's are dropped, missing ones are empty.
    DistributionBins bins;
    bins.fill(0.0);
    if (!reader.ReadDoublesKeepingFirst(binCount, bins.data(), kDistributionBins)) return -1;
    out.bins = bins;
  }

  bool failed = false;
  ForEachStoredHistory([&](int index, auto inPlace, auto) {
    if (!failed) failed = !reader.ReadCountedInPlace(out.histories.*inPlace, out.historyRead[index]);
  });
  if (failed) return -1;
  if (out.HasBlockFlags() && !reader.ReadCountedInPlace(out.histories.blockFlags, out.blockFlagsRead)) return -1;

  if (out.HasSampleRate()) {
    if (!reader.Read(out.sampleRate)) return -1;
    out.sampleRateRead = true;
  }
  return reader.Position();
}

// ---- What a measurement can produce -------------------------------------------

bool InRange(double value, double lowest, double largest) { return value >= lowest && value <= largest; }  // not NaN
bool IsLoudness(double level) { return InRange(level, LoudnessMeter::kNoLevel, LoudnessMeter::kLargestLevel); }
bool IsPeak(double level) { return InRange(level, LoudnessMeter::kLowestPeakLevel, LoudnessMeter::kLargestLevel); }
bool IsEnergy(float energy) { return InRange(energy, 0.0, std::numeric_limits<float>::max()); }
// How far below zero, as a part of the largest energy in its history, a
// window's energy may lie and still be taken as 0. A running sum over the
// window (adding what enters, subtracting what leaves) keeps the rounding of
// the loud audio it has seen: in single precision about 2e-5 of the loudest
// window after seconds of audio, more after hours.
constexpr float kEnergyRoundingResidue = 1e-3f;
bool IsWrittenFlag(int32_t flag) {
  return flag == kSlotWrittenInWarmUp || flag == kSlotWritten || flag == kSlotNeverWritten;
}
bool IsPauseFlag(int32_t flag) { return flag == 0 || flag == 1; }
// Blocks or slots counted in a double, such as the gated blocks or a bin.
bool IsCount(double count, int64_t most) { return InRange(count, 0.0, static_cast<double>(most)); }

bool HeadIsMeasurable(const StoredMeterState& s) {
  const HeldMaxima* m = s.maxima ? &*s.maxima : nullptr;
  if (m && !(IsLoudness(m->momentary) && IsLoudness(m->shortTerm) && IsLoudness(m->truePeak))) return false;
  if (s.results) {
    const MeasurementResults& r = *s.results;
    if (!IsLoudness(r.integrated) || !InRange(r.loudnessRange, 0.0, LoudnessMeter::kLargestRange)) return false;
    const double largestSum = std::numeric_limits<double>::max();
    if (!InRange(r.integratedSum, 0.0, largestSum) || !InRange(r.rangeSum, 0.0, largestSum)) return false;
    if (!IsCount(r.integratedCount, LoudnessMeter::kMaxSlots100) || !IsCount(r.rangeCount, LoudnessMeter::kMaxSlots100))
      return false;
  }
  if (s.timelinePosition && *s.timelinePosition < 0) return false;
  if (s.timeOfDayAtReset && (*s.timeOfDayAtReset < 0 || *s.timeOfDayAtReset > kLastSecondOfDay)) return false;
  const auto isBin = [](double bin) { return IsCount(bin, LoudnessMeter::kMaxSlots10); };
  return !s.bins || std::all_of(s.bins->begin(), s.bins->end(), isBin);
}

// Whether every item passes `valid`, read a stretch at a time (the items
// lie unaligned in the chunk).
template <class T, class Valid>
bool EveryItem(const StoredValues<T>& items, Valid valid) {
  constexpr size_t kStretch = 1024;
  T stretch[kStretch];
  for (size_t first = 0; first < items.size(); first += kStretch) {
    const size_t n = std::min(kStretch, items.size() - first);
    items.CopyTo(first, n, stretch);
    bool all = true;
    for (size_t i = 0; i < n; ++i) all &= valid(stretch[i]);  // no exit inside a stretch: it vectorises
    if (!all) return false;
  }
  return true;
}

// The energies of a window's history: finite, and not below zero by more
// than a running sum's rounding leaves (the restore takes those as 0). A
// negative energy in a history of silence, or a larger one, comes from no
// arithmetic.
bool IsEnergyHistory(const StoredValues<float>& energies) {
  float largest = 0.0f;
  float lowest = 0.0f;
  const bool finite = EveryItem(energies, [&](float e) {
    largest = std::max(largest, e);
    lowest = std::min(lowest, e);
    return InRange(e, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
  });
  return finite && (lowest >= 0.0f || -lowest <= kEnergyRoundingResidue * largest);
}

// The range set's energies as a set writes them: 0.0, then energies that
// pass the absolute gate, ascending.
bool IsRangeSetList(const StoredValues<float>& list) {
  if (list.empty()) return true;
  float previous = 0.0f;
  bool ascending = true;
  const bool energies = EveryItem(list, [&](float e) {
    ascending &= e >= previous;
    previous = e;
    return IsEnergy(e);
  });
  // Ascending, every item after the leading 0.0 is at least the second.
  return energies && ascending && list[0] == 0.0f && (list.size() < 2 || GateSet::PassesAbsoluteGate(list[1]));
}

// Each history's length and items (one not read is empty and passes). The
// long ones are read side by side: a day's histories are 190 MB.
bool HistoriesAreMeasurable(const StoredMeterState& s, int threads) {
  const StoredHistories& h = s.histories;
  const size_t longest10 = std::max({h.momentary.size(), h.shortTerm.size(), h.truePeak.size(), h.pauseFlags.size(),
                                     h.writtenFlags.size()});
  const size_t longest100 = std::max({h.momentaryEnergy.size(), h.shortTermEnergy.size(), h.blockFlags.size()});
  if (static_cast<int64_t>(longest10) > LoudnessMeter::kMaxSlots10 ||
      static_cast<int64_t>(longest100) > LoudnessMeter::kMaxSlots100 ||
      static_cast<int64_t>(h.sortedShortTermEnergies.size()) > LoudnessMeter::kMaxSlots100 + 1)
    return false;

  std::atomic<bool> measurable{true};
  const auto check = [&measurable](bool ok) {
    if (!ok) measurable.store(false, std::memory_order_relaxed);
  };
  const auto loudness = [](float v) { return IsLoudness(v); };
  const auto writtenFlag = [](int32_t v) { return IsWrittenFlag(v); };
  const std::vector<parallel_tasks::Task> checks = {
      [&] { check(EveryItem(h.momentary, loudness)); },
      [&] { check(EveryItem(h.shortTerm, loudness)); },
      [&] { check(EveryItem(h.truePeak, [](float v) { return IsPeak(v); })); },
      [&] { check(EveryItem(h.pauseFlags, [](int32_t v) { return IsPauseFlag(v); })); },
      [&] { check(EveryItem(h.writtenFlags, writtenFlag)); },
      [&] { check(IsEnergyHistory(h.momentaryEnergy)); },
      [&] { check(IsEnergyHistory(h.shortTermEnergy)); },
      [&] { check(IsRangeSetList(h.sortedShortTermEnergies)); },
      [&] { check(EveryItem(h.blockFlags, writtenFlag)); },
  };
  parallel_tasks::Run(checks, threads);
  return measurable.load();
}

}  // namespace

// ---- Writing ----------------------------------------------------------------

namespace {

// Snapshots taken again when a reset, pre-roll or restore comes between a
// snapshot and the parameters; after that many the last one is written.
constexpr int kSnapshotAttempts = 3;

// Bytes of a stored array of `count` items of 4 bytes, behind its count.
int64_t CountedBytes(int64_t count) { return 4 + 4 * count; }

// Items of a counted array, copy(first, n, out) delivering items first ..
// first + n - 1 of it, straight into place at `at` (through a small buffer
// where the place is not aligned for T, as in a chunk that did not start
// empty).
template <class T, class Copy>
void CopyItemsInto(uint8_t* at, int64_t first, int64_t count, const Copy& copy) {
  if (reinterpret_cast<uintptr_t>(at) % alignof(T) == 0) {
    copy(first, count, reinterpret_cast<T*>(at));
    return;
  }
  constexpr int64_t kBuffered = 1024;
  T buffer[kBuffered];
  for (int64_t done = 0; done < count; done += kBuffered) {
    const int64_t n = std::min(kBuffered, count - done);
    copy(first + done, n, buffer);
    std::memcpy(at + done * static_cast<int64_t>(sizeof(T)), buffer, static_cast<size_t>(n) * sizeof(T));
  }
}

// Writes values one after the other into room the chunk has made. The items
// of a counted array are left to tasks that run later, side by side (see
// Quorvel_ParallelTasks.h): the chunk of a long measurement is hundreds of
// megabytes of fresh memory.
class PlaceWriter {
 public:
  explicit PlaceWriter(uint8_t* at) : mAt(at) {}

  template <class T>
  void Write(const T& value) {
    std::memcpy(mAt, &value, sizeof value);
    mAt += sizeof value;
  }
  // The count now; the `count` items of T, that copy(first, n, out)
  // delivers, by the tasks this adds to `tasks`, a stretch each.
  template <class T, class Copy>
  void WriteCountedLater(int64_t count, Copy copy, std::vector<parallel_tasks::Task>& tasks) {
    Write(static_cast<int32_t>(count));
    // 8 MB of items a task: the longest histories make several tasks, so the
    // threads share the work evenly.
    constexpr int64_t kItemsPerTask = int64_t(1) << 21;
    for (int64_t first = 0; first < count; first += kItemsPerTask) {
      const int64_t n = std::min(kItemsPerTask, count - first);
      uint8_t* const at = mAt + first * static_cast<int64_t>(sizeof(T));
      tasks.push_back([at, first, n, copy] { CopyItemsInto<T>(at, first, n, copy); });
    }
    mAt += count * static_cast<int64_t>(sizeof(T));
  }

 private:
  uint8_t* mAt;
};

// The measurement's part of the chunk, from the head and a snapshot of the
// engine, appended in one piece: the chunk grows once to its final size and
// every history goes straight from the engine's storage into it.
bool AppendMeasurement(ByteChunk& chunk, const SavedHead& head, const MeasurementSnapshot& snapshot,
                       const LoudnessMeter& engine) {
  const bool withBlockFlags = head.version >= kFirstVersionWithBlockFlags;
  const bool withSampleRate = head.version >= kFirstVersionWithSampleRate;
  const int64_t n10 = snapshot.Length10();
  const int64_t n100 = snapshot.Length100();
  const LargeVector<float> sorted = snapshot.SortedRangeEnergies();
  const int64_t sortedCount = 1 + static_cast<int64_t>(sorted.size());  // the list starts with 0.0
  const int64_t bytes = 92 + 8 * int64_t(kDistributionBins) + kStored10msHistories * CountedBytes(n10) +
                        2 * CountedBytes(n100) + CountedBytes(sortedCount) + (withBlockFlags ? CountedBytes(n100) : 0) +
                        (withSampleRate ? 8 : 0);
  if (bytes > std::numeric_limits<int32_t>::max()) return false;
  uint8_t* room = chunk.Extend(static_cast<int>(bytes));
  if (!room) return false;

  PlaceWriter out(room);
  const MeasurementResults& results = snapshot.Results();
  out.Write(head.version);
  out.Write(head.maxima.momentary);
  out.Write(head.maxima.shortTerm);
  out.Write(head.maxima.truePeak);
  out.Write(results.integrated);
  out.Write(results.loudnessRange);
  out.Write(results.integratedSum);
  out.Write(results.integratedCount);
  out.Write(results.rangeSum);
  out.Write(results.rangeCount);
  out.Write(head.position);
  out.Write(head.timeOfDayAtReset);
  out.Write(head.scroll);
  out.Write(static_cast<int32_t>(kDistributionBins));
  for (double bin : head.bins) out.Write(bin);

  // Readers of the snapshot may copy from several threads at once.
  const HistoryReader& histories = snapshot.Histories();
  std::vector<parallel_tasks::Task> copies;
  const auto levels = [&](LevelHistory which, int64_t count) {
    out.WriteCountedLater<float>(
        count, [&histories, which](int64_t first, int64_t n, float* to) { histories.CopyLevels(which, first, n, to); },
        copies);
  };
  const auto flags = [&](FlagHistory which, int64_t count) {
    out.WriteCountedLater<int32_t>(
        count, [&histories, which](int64_t first, int64_t n, int32_t* to) { histories.CopyFlags(which, first, n, to); },
        copies);
  };
  levels(LevelHistory::kMomentary, n10);
  levels(LevelHistory::kShortTerm, n10);
  levels(LevelHistory::kTruePeak, n10);
  flags(FlagHistory::kPause, n10);
  flags(FlagHistory::kWritten, n10);
  levels(LevelHistory::kMomentaryEnergy, n100);
  levels(LevelHistory::kShortTermEnergy, n100);
  out.WriteCountedLater<float>(
      sortedCount,
      [&sorted](int64_t first, int64_t n, float* to) {
        for (int64_t i = first; i < first + n; ++i) *to++ = i == 0 ? 0.0f : sorted[static_cast<size_t>(i - 1)];
      },
      copies);
  if (withBlockFlags) flags(FlagHistory::kBlock, n100);
  if (withSampleRate) out.Write(head.sampleRateAtReset);
  parallel_tasks::Run(copies, engine.ThreadsForSaveOrRestore(bytes));
  return true;
}

}  // namespace

bool Quorvel_Loudness_Meter::SerializeState(ByteChunk* chunk) {
  if (!chunk) return false;
  // The histories are copied outside the instance lock (their size grows
  // with the measurement); the engine's own hand-over keeps them consistent
  // with the audio thread. Under the lock: the interface's values and the
  // parameters, with no reset between them and the snapshot.
  SavedHead head;
  head.version = GetEffectVersion(true);
  ByteChunk params;
  bool paramsWritten = false;
  for (int attempt = 1;; ++attempt) {
    const MeasurementSnapshot snapshot(mEngine);
    head.position = SaturatedInt32(std::max<int64_t>(mTimeline.mPosition.load(std::memory_order_relaxed), 0));
    head.timeOfDayAtReset = static_cast<int32_t>(mTimeline.mTimeOfDayAtReset.load(std::memory_order_relaxed));
    head.sampleRateAtReset = GetSampleRateAtReset();
    {
      WDL_MutexLock lock(&GetMutex());
      if (snapshot.LayoutChanged() && attempt < kSnapshotAttempts) continue;
      TakeDisplayedHead(head);
      params.Clear();
      paramsWritten = SerializeParams(&params);
    }
    const bool measurementWritten = AppendMeasurement(*chunk, head, snapshot, mEngine);
    const bool paramsAppended = chunk->PutChunk(&params) >= 0;
    return measurementWritten && paramsWritten && paramsAppended;
  }
}

void Quorvel_Loudness_Meter::TakeDisplayedHead(SavedHead& head) const {
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  head.maxima = displays ? displays->GetHeldMaxima() : HeldMaxima();
  head.bins.fill(0.0);
  if (displays) displays->GetDistributionBins(head.bins);
  head.scroll = displays ? displays->GetHistoryScroll() : 0;
}

// ---- Reading ----------------------------------------------------------------

int Quorvel_Loudness_Meter::UnserializeState(ByteChunk* chunk, int startPos) {
  // Reading the chunk and building the restored histories take time that
  // grows with them, so both run outside the instance lock; the lock is held
  // for the hand-over (constant time) and the parameters. The histories the
  // restore replaces are freed after the lock is released.
  const LoudnessMeter::ReclaimLater freeAfterUnlocking(mEngine);
  StoredMeterState stored;
  const int paramsPos = chunk ? FindParams(*chunk, startPos, stored) : -1;
  const int64_t bytesRead = chunk ? static_cast<int64_t>(chunk->Size()) - startPos : 0;
  stored.damaged = stored.damaged || !HeadIsMeasurable(stored) ||
                   !HistoriesAreMeasurable(stored, mEngine.ThreadsForSaveOrRestore(bytesRead));
  const double rateWhenBuilt = GetSampleRateAtReset();
  PreparedRestore restore = PrepareEngineRestore(stored, rateWhenBuilt);
  WDL_MutexLock lock(&GetMutex());
  ApplyStoredState(stored, restore, rateWhenBuilt);
  if (!chunk) return -1;
  const int end = UnserializeParams(chunk, paramsPos);
  ShowRestoredMeasurement();
  return end;
}

void Quorvel_Loudness_Meter::ShowRestoredMeasurement() {
  // Many hosts render nothing while the transport stands: the displays
  // must not wait for a block to show what was restored (or what the
  // parameter pass of a started meter left of it).
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays) displays->ShowRestoredMeasurement(ReadingsNow());
}

int Quorvel_Loudness_Meter::StateEnd(const ByteChunk& chunk, int startPos) {
  WDL_MutexLock lock(&GetMutex());
  StoredMeterState walked;
  const int paramsPos = FindParams(chunk, startPos, walked);
  return paramsPos < 0 ? -1 : ParamsEnd(chunk, paramsPos);
}

int Quorvel_Loudness_Meter::FindParams(const ByteChunk& chunk, int startPos, StoredMeterState& stored) {
  const int walked = ReadStoredState(chunk, startPos, stored);
  if (startPos != 0) return walked;  // more may follow the state
  if (walked >= 0 && ParamsEnd(chunk, walked) == chunk.Size()) return walked;
  const int atEnd = ParamsAtChunkEnd(chunk);
  if (atEnd < 0) return walked;
  stored.damaged = true;
  return atEnd;
}

int Quorvel_Loudness_Meter::ParamsAtChunkEnd(const ByteChunk& chunk) {
  // The block is its count (this plug-in's), the interface's few hidden
  // values, then the parameters.
  constexpr int kMostHiddenValues = 8;
  for (int hidden = 0; hidden <= kMostHiddenValues; ++hidden) {
    const int64_t pos =
        static_cast<int64_t>(chunk.Size()) - 4 - 8 * static_cast<int64_t>(NParams() + hidden);
    if (pos < 0) break;
    int32_t count = 0;
    if (chunk.Get(&count, static_cast<int>(pos)) < 0 || count != NParams()) continue;
    if (ParamsEnd(chunk, static_cast<int>(pos)) == chunk.Size()) return static_cast<int>(pos);
  }
  return -1;
}

void Quorvel_Loudness_Meter::ApplyStoredState(StoredMeterState& stored, PreparedRestore& restore,
                                              double rateWhenBuilt) {
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays && stored.scroll) displays->SetHistoryScroll(*stored.scroll);

  // A Reset on another thread while the restore was built moves the rate:
  // what was built belongs to the old one.
  const double rate = GetSampleRateAtReset();
  if (stored.MeasurementDropped(rate) || rate != rateWhenBuilt) {
    // Slots of another length, or values no measurement produces, cannot
    // continue here: start afresh.
    ResetMeasurement(true, false);
    return;
  }

  if (displays && stored.maxima) displays->RestoreHeldMaxima(*stored.maxima);
  const int64_t position = stored.timelinePosition ? stored.TimelinePositionAt(rate) : 0;
  mEngine.Install(restore);
  if (stored.timelinePosition) mTimeline.mPosition.store(position, std::memory_order_relaxed);
  if (stored.timeOfDayAtReset)
    mTimeline.mTimeOfDayAtReset.store(*stored.timeOfDayAtReset, std::memory_order_relaxed);
  if (displays && stored.bins) displays->RestoreDistributionBins(*stored.bins);
}

PreparedRestore Quorvel_Loudness_Meter::PrepareEngineRestore(const StoredMeterState& stored, double rate) const {
  if (!stored.AnyEnginePartRead() || stored.MeasurementDropped(rate)) return PreparedRestore();
  // Parts not read keep the engine's current values.
  const MeasurementState current =
      stored.EveryEnginePartRead() ? MeasurementState() : mEngine.CaptureState();
  const MeasurementResults results = stored.results.value_or(static_cast<const MeasurementResults&>(current));
  StoredHistories histories = stored.histories;
  ForEachStoredHistory([&](int index, auto inPlace, auto member) {
    if (!stored.historyRead[index]) histories.*inPlace = current.*member;
  });
  // Without stored block flags the engine derives them from the restored
  // 100 ms energies (an empty list); flags of the replaced measurement would
  // describe other slots.
  const bool deriveBlockFlags = !stored.HasBlockFlags() && stored.historyRead[kStoredMomentaryEnergies];
  if (!stored.blockFlagsRead)
    histories.blockFlags = deriveBlockFlags ? StoredValues<int32_t>() : StoredValues<int32_t>(current.blockFlags);
  // The stored set describes the stored energies only: with either missing,
  // every energy kept is admitted, as the engine's own set holds them.
  if (!stored.historyRead[kStoredShortTermEnergies] || !stored.historyRead[kStoredRangeSet])
    histories.sortedShortTermEnergies = StoredValues<float>();
  return mEngine.PrepareRestore(results, histories);  // `current` and the chunk outlive the build
}
