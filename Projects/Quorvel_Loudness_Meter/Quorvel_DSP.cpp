#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_ParallelTasks.h"
#include "WDL/IPlug/RealtimeThreadLocal.h"

namespace {

// 10^(-0.691 / 10): the -0.691 dB of BS.1770, applied to energies.
constexpr double kLoudnessOffset = 0.8529037030705663;
constexpr double kSurroundWeight = 1.4125375446227544;  // +1.5 dB
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 1.0e6;
constexpr int kPeakWindowSteps = 80;

const double kWeights[LoudnessMeter::kConfigurations][LoudnessMeter::kMaxMeasuredChannels] = {
    {1, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0},
    {1, 1, kSurroundWeight, kSurroundWeight, 1, 0},
    {1, 1, 1, 0, kSurroundWeight, kSurroundWeight},
    {1, 1, 1, kSurroundWeight, kSurroundWeight, 0},
};

double LevelOf(double energy) { return energy > 1e-7 ? 10.0 * std::log10(energy) : -100.0; }
double PeakLevelOf(double peak) { return peak > 1e-7 ? 20.0 * std::log10(peak) : -100.0; }

// Audio from the host is outside data: a non-finite sample would poison the
// recursive filter state for good, so it is measured as silence. Host audio
// is single precision; a larger double is taken at float's limit, so that
// every square and sum of squares stays finite.
double SafeSample(double x) {
  return std::isfinite(x) ? std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)) : 0.0;
}

// The histories store energies as floats: one beyond float's range is kept
// at its limit there, while the gated sets take its full value.
float StoredEnergy(double energy) {
  return energy < static_cast<double>(FLT_MAX) ? static_cast<float>(energy) : FLT_MAX;
}
// What the gated sets hold of a block: the stored value, so that a set
// rebuilt from the histories holds the same, except beyond float's range.
double GatedEnergy(double energy) {
  return energy < static_cast<double>(FLT_MAX) ? static_cast<double>(static_cast<float>(energy)) : energy;
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

template <class T>
T SlotValue(const PagedHistory<T>& history, int64_t slot) {
  return static_cast<size_t>(slot) < history.Size() ? history.At(static_cast<size_t>(slot)) : history.GapFill();
}

}  // namespace

// ---- Changes posted by other threads ----------------------------------------

class ResetChange : public EngineChange {
 public:
  ResetChange(const LoudnessMeter& meter, TimeInfo* timeline)
      : mFresh(meter.ResetStorage()), mTimeline(timeline), mSecondsOfDay(timeline ? timeline->SecondsOfDayNow() : 0) {}
  void Apply(LoudnessMeter& meter) override { meter.ApplyReset(mFresh, mTimeline, mSecondsOfDay); }

 private:
  LoudnessMeter::Storage mFresh;
  TimeInfo* mTimeline;
  int mSecondsOfDay;  // read on the caller's thread: the clock may be slow
};

class PrepareChange : public EngineChange {
 public:
  PrepareChange(const LoudnessMeter& meter, double sampleRate, int channels, bool resetOnNewRate, TimeInfo* timeline)
      : mRate(sampleRate),
        mFilters(static_cast<size_t>(channels)),
        mDetectors(static_cast<size_t>(channels)),
        mTimeline(timeline),
        mResetOnNewRate(resetOnNewRate) {
    mMomentary.Prime(400.0, sampleRate);
    mShortTerm.Prime(3000.0, sampleRate);
    if (resetOnNewRate) mFresh = meter.EmptyStorage(1);
  }
  bool rateChanged = false;

  // The measurement it empties starts at the time of day it is installed.
  void ReadTimeOfDay() { mSecondsOfDay = mTimeline && mResetOnNewRate ? mTimeline->SecondsOfDayNow() : 0; }

  void Apply(LoudnessMeter& m) override {
    const size_t keep = std::min(mFilters.size(), m.mFilters.size());
    std::copy(m.mFilters.begin(), m.mFilters.begin() + static_cast<long>(keep), mFilters.begin());
    std::copy(m.mDetectors.begin(), m.mDetectors.begin() + static_cast<long>(keep), mDetectors.begin());
    m.mFilters.swap(mFilters);
    m.mDetectors.swap(mDetectors);
    rateChanged = mRate != m.mSampleRate;
    // Windows never sized (a first Prepare at the engine's initial rate)
    // take the primed ones too, rather than be sized by the first sample on
    // the audio thread; their contents would restart all the same.
    const bool unsized = m.mMomentaryMean.Size() != mMomentary.Size() || m.mShortTermMean.Size() != mShortTerm.Size();
    if (rateChanged || unsized) {
      std::swap(m.mMomentaryMean, mMomentary);
      std::swap(m.mShortTermMean, mShortTerm);
    }
    if (rateChanged) m.mSamplesSinceRestart = 0;
    m.mSampleRate = mRate;
    m.mSamplesPer100ms = static_cast<int>(mRate / 10.0);
    // Counters of the old rate may lie past the new step lengths.
    if (rateChanged) m.RestartCounters();
    if (rateChanged && mFresh.pauseFlags) m.ApplyReset(mFresh, mTimeline, mSecondsOfDay);
  }

 private:
  double mRate;
  std::vector<KWeightFilter> mFilters;
  std::vector<quorvel_true_peak> mDetectors;
  Average mMomentary;
  Average mShortTerm;
  LoudnessMeter::Storage mFresh;  // empty unless the change resets on a new rate
  TimeInfo* mTimeline;
  bool mResetOnNewRate;
  int mSecondsOfDay = 0;
};

// The results and the histories' view of one moment, for a snapshot.
class CaptureChange : public EngineChange {
 public:
  CaptureChange(MeasurementResults& results, HistoryReader& reader) : mResults(results), mReader(reader) {}
  void Apply(LoudnessMeter& m) override {
    mResults.integrated = m.mIntegrated;
    mResults.loudnessRange = m.mLoudnessRange;
    mResults.integratedSum = m.IntegratedSum();
    mResults.integratedCount = m.IntegratedCount();
    mResults.rangeSum = m.RangeSum();
    mResults.rangeCount = m.RangeCount();
    mReader.TakeViews();
  }

 private:
  MeasurementResults& mResults;
  HistoryReader& mReader;
};

class RestoreChange : public EngineChange {
 public:
  RestoreChange(const MeasurementResults& results, const StoredHistories& histories, const LoudnessMeter& meter);
  void Apply(LoudnessMeter& m) override;

 private:
  // The levels the meter showed, from the last 10 ms slot.
  void TakeLastLevels(const StoredHistories& histories);
  // The parts of the storage, each built on its own (see Quorvel_ParallelTasks.h).
  std::vector<parallel_tasks::Task> BuildTasks(const StoredHistories& histories);
  // About what the parts write: the 10 ms stores (three of levels, two of
  // flag bytes), the 100 ms ones (two of energies, one of flag bytes) and
  // the two gated sets (a node of some 48 bytes per block, each).
  int64_t BuiltBytes() const {
    return static_cast<int64_t>(mLength10) * (3 * 4 + 2) + static_cast<int64_t>(mLength100) * (2 * 4 + 1 + 2 * 48);
  }
  // The 100 ms part that follows one history of energies: its store and
  // gated set, and with the momentary energies the block flags.
  void BuildMomentaryEnergyPart(const StoredHistories& histories);
  void BuildShortTermEnergyPart(const StoredHistories& histories);

  double mIntegrated = -100.0;
  double mLoudnessRange = 0.0;
  // The levels of the last 10 ms slot: what the meter showed when it was saved.
  double mMomentary = -100.0;
  double mShortTerm = -100.0;
  double mTruePeak = -100.0;

  LoudnessMeter::Storage mStorage;
  size_t mLength10 = 1;
  size_t mLength100 = 1;
};

namespace {

// How far a restored history may reach from its first slot, either way.
constexpr int64_t kReach10 = LoudnessMeter::kMaxSlots10;
constexpr int64_t kReach100 = LoudnessMeter::kMaxSlots100;

float CleanLevel(float v) { return std::isfinite(v) ? v : -100.0f; }
float CleanEnergy(float v) { return std::isfinite(v) && v >= 0.0f ? v : 0.0f; }
int32_t CleanWrittenFlag(int32_t v) { return v == 0 || v == 1 || v == 2 ? v : kSlotNeverWritten; }
int32_t CleanPauseFlag(int32_t v) { return v == 0 || v == 1 ? v : 1; }
double CleanDouble(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

size_t GroupLength(std::initializer_list<size_t> sizes, int64_t cap) {
  size_t length = 1;
  for (size_t s : sizes) length = std::max(length, s);
  return std::min(length, static_cast<size_t>(cap));
}

// A store holding `length` slots: the values, cleaned (and narrowed to the
// store's type), then the fill. Cleaned a page's part at a time, in a loop
// the compiler vectorises.
template <class T, class Stored, class Clean>
std::unique_ptr<HistoryStore<T>> StoreOf(const StoredValues<Stored>& values, size_t length, int64_t reach, T fill,
                                         Clean clean) {
  auto store = std::make_unique<HistoryStore<T>>(fill, reach, static_cast<int64_t>(length));
  store->AssignSpans(static_cast<int64_t>(length), [&](int64_t first, int64_t count, T* out) {
    const size_t from = static_cast<size_t>(first);
    const size_t n = static_cast<size_t>(count);
    const size_t stored = from < values.size() ? std::min(n, values.size() - from) : 0;
    for (size_t i = 0; i < stored; ++i) out[i] = static_cast<T>(clean(values[from + i]));
    std::fill(out + stored, out + n, fill);
  });
  return store;
}

// Energies cleaned and brought to `length`, for the gated sets and the
// energy stores.
LargeVector<float> CleanEnergies(const StoredValues<float>& values, size_t length) {
  LargeVector<float> energies(length, 0.0f);
  values.CopyTo(0, std::min(length, values.size()), energies.data());
  for (float& e : energies) e = CleanEnergy(e);
  return energies;
}

}  // namespace

RestoreChange::RestoreChange(const MeasurementResults& results, const StoredHistories& h, const LoudnessMeter& meter) {
  mIntegrated = CleanDouble(results.integrated, -100.0);
  mLoudnessRange = CleanDouble(results.loudnessRange, 0.0);
  mLength10 = GroupLength({h.momentary.size(), h.shortTerm.size(), h.truePeak.size(), h.pauseFlags.size(),
                           h.writtenFlags.size()},
                          LoudnessMeter::kMaxSlots10);
  mLength100 = GroupLength({h.momentaryEnergy.size(), h.shortTermEnergy.size(), h.blockFlags.size()},
                           LoudnessMeter::kMaxSlots100);
  TakeLastLevels(h);
  // A day of history is hundreds of megabytes, most of it fresh memory,
  // which the system backs faster for several threads than for one. Each
  // part writes only its own store.
  parallel_tasks::Run(BuildTasks(h), meter.ThreadsForSaveOrRestore(BuiltBytes()));
  // Not in the saved state: every restored slot reads as the gap fill.
  mStorage.psr = std::make_unique<HistoryStore<float>>(-100.0f, kReach10);
  mStorage.psr->AssignGapFill(static_cast<int64_t>(mLength10));
}

void RestoreChange::TakeLastLevels(const StoredHistories& h) {
  const auto lastLevel = [&](const StoredValues<float>& values) {
    return mLength10 <= values.size() ? double(CleanLevel(values[mLength10 - 1])) : -100.0;
  };
  mMomentary = lastLevel(h.momentary);
  mShortTerm = lastLevel(h.shortTerm);
  mTruePeak = lastLevel(h.truePeak);
}

std::vector<parallel_tasks::Task> RestoreChange::BuildTasks(const StoredHistories& h) {
  LoudnessMeter::Storage& st = mStorage;
  const auto level = [](float v) { return CleanLevel(v); };
  // The longest first: a gated set takes about twice as long as a store of levels.
  return {
      [&h, this] { BuildMomentaryEnergyPart(h); },
      [&h, this] { BuildShortTermEnergyPart(h); },
      [&st, &h, this, level] { st.momentary = StoreOf(h.momentary, mLength10, kReach10, -100.0f, level); },
      [&st, &h, this, level] { st.shortTerm = StoreOf(h.shortTerm, mLength10, kReach10, -100.0f, level); },
      [&st, &h, this, level] { st.truePeak = StoreOf(h.truePeak, mLength10, kReach10, -100.0f, level); },
      [&st, &h, this] {
        st.pauseFlags = StoreOf(h.pauseFlags, mLength10, kReach10, FlagByte(1),
                                [](int32_t v) { return CleanPauseFlag(v); });
      },
      [&st, &h, this] {
        st.writtenFlags = StoreOf(h.writtenFlags, mLength10, kReach10, FlagByte(kSlotNeverWritten),
                                  [](int32_t v) { return CleanWrittenFlag(v); });
      },
  };
}

void RestoreChange::BuildMomentaryEnergyPart(const StoredHistories& h) {
  LoudnessMeter::Storage& st = mStorage;
  LargeVector<float> energies = CleanEnergies(h.momentaryEnergy, mLength100);
  st.blockFlags = std::make_unique<HistoryStore<FlagByte>>(kSlotNeverWritten, kReach100, static_cast<int64_t>(mLength100));
  const bool derive = h.blockFlags.empty();
  st.blockFlags->Assign(static_cast<int64_t>(mLength100), [&](int64_t k) {
    const size_t i = static_cast<size_t>(k);
    if (derive) return energies[i] > 0.0f ? FlagByte(kSlotWritten) : FlagByte(kSlotNeverWritten);
    return FlagByte(i < h.blockFlags.size() ? CleanWrittenFlag(h.blockFlags[i]) : kSlotNeverWritten);
  });
  st.integratedBlocks = std::make_unique<GateSet>(energies);
  st.integratedBlocks->ReserveSlots(kReach100);
  st.momentaryEnergy = StoreOf(StoredValues<float>(energies), mLength100, kReach100, 0.0f, [](float v) { return v; });
}

void RestoreChange::BuildShortTermEnergyPart(const StoredHistories& h) {
  LoudnessMeter::Storage& st = mStorage;
  LargeVector<float> energies = CleanEnergies(h.shortTermEnergy, mLength100);
  // A saved set may leave out slots whose energies the history keeps (the
  // blocks of a warm-up): the set takes only what the saved one held, and
  // the store keeps what the set took.
  st.rangeBlocks = std::make_unique<GateSet>(energies, h.sortedShortTermEnergies);
  st.rangeBlocks->ReserveSlots(kReach100);
  st.shortTermEnergy = StoreOf(StoredValues<float>(energies), mLength100, kReach100, 0.0f, [](float v) { return v; });
}

void RestoreChange::Apply(LoudnessMeter& m) {
  m.InstallStorage(mStorage);
  m.mIntegrated = mIntegrated;
  m.mLoudnessRange = mLoudnessRange;
  m.mMomentary = mMomentary;
  m.mShortTerm = mShortTerm;
  m.mTruePeak = mTruePeak;
  m.mLayoutGeneration.fetch_add(1);
  m.PublishLengths();
}

// ---- Construction -------------------------------------------------------------

namespace {

// Histories of one element type, which grow together; blocks of each size
// are kept ready for several seconds of their growth between two refills.
constexpr int kHistoriesPerType = 6;
constexpr int kStockedNodes = 16;

QLM_REALTIME_THREAD_LOCAL int tRealtimeDepth = 0;

}  // namespace

LoudnessMeter::RealtimeScope::RealtimeScope() { ++tRealtimeDepth; }
LoudnessMeter::RealtimeScope::~RealtimeScope() { --tRealtimeDepth; }
bool LoudnessMeter::RealtimeScope::Active() { return tRealtimeDepth > 0; }

LoudnessMeter::LoudnessMeter(IPlugBase* plug) : mPlug(plug) {
  HistoryStore<float>::Stock(mPool, kHistoriesPerType);
  HistoryStore<FlagByte>::Stock(mPool, kHistoriesPerType);
  GateSet::Stock(mPool, kStockedNodes);
  mPool.Refill();
  // The peak windows count 10 ms steps, whatever the rate: sized now, so the
  // first step does not allocate on the audio thread.
  mPeakWindow.Reserve(kPeakWindowSteps);
  mPeakMean.Prime(kPeakWindowSteps, 1000.0);
  Storage initial = EmptyStorage(0);
  InstallStorage(initial);
  mRetired.FreeAll();  // the empty shells installed over; nobody can read them yet
  RefillSpareStorage();
  housekeeper::Join(*this);
}

LoudnessMeter::Storage LoudnessMeter::EmptyStorage(int32_t pauseFlag) const {
  Storage s;
  s.pauseFlags = mPauseFlags.FreshStore(pauseFlag);
  s.writtenFlags = mWrittenFlags.FreshStore(kSlotNeverWritten);
  s.blockFlags = mBlockFlags.FreshStore(kSlotNeverWritten);
  s.momentaryEnergy = mMomentaryEnergy.FreshStore(0.0f);
  s.shortTermEnergy = mShortTermEnergy.FreshStore(0.0f);
  s.shortTerm = mShortTermHistory.FreshStore(-100.0f);
  s.momentary = mMomentaryHistory.FreshStore(-100.0f);
  s.truePeak = mTruePeakHistory.FreshStore(-100.0f);
  s.psr = mPsrHistory.FreshStore(-100.0f);
  s.integratedBlocks = std::make_unique<GateSet>();
  s.integratedBlocks->ReserveSlots(kMaxSlots100);
  s.rangeBlocks = std::make_unique<GateSet>();
  s.rangeBlocks->ReserveSlots(kMaxSlots100);
  return s;
}

LoudnessMeter::Storage LoudnessMeter::ResetStorage() const {
  if (RealtimeScope::Active()) return Storage();
  return EmptyStorage(1);
}

bool LoudnessMeter::TakeSpareStorage(Storage& out) const {
  for (int i = 0; i < kSpareResets; ++i) {
    int ready = kSpareReady;
    if (!mSpareState[i].compare_exchange_strong(ready, kSpareBusy, std::memory_order_acquire)) continue;
    out = std::move(mSpare[i]);  // pointers only: the slot is left holding none
    mSpareState[i].store(kSpareEmpty, std::memory_order_release);
    housekeeper::Wake();  // the next spare is built now, not at the next sweep
    return true;
  }
  return false;
}

// [any thread but in real-time work] A slot whose storage cannot be had
// (the system is short of memory) is left empty, to be tried again at the
// next sweep.
void LoudnessMeter::RefillSpareStorage() const {
  for (int i = 0; i < kSpareResets; ++i) {
    int empty = kSpareEmpty;
    if (!mSpareState[i].compare_exchange_strong(empty, kSpareBusy, std::memory_order_acquire)) continue;
    try {
      mSpare[i] = EmptyStorage(1);
    } catch (const std::bad_alloc&) {
      mSpareState[i].store(kSpareEmpty, std::memory_order_release);
      return;
    }
    mSpareState[i].store(kSpareReady, std::memory_order_release);
  }
}

// [turn holder] O(1): pointer swaps; the replaced storage is retired.
void LoudnessMeter::InstallStorage(Storage& s) {
  BlockPool* pool = &mPool;
  mPauseFlags.Install(std::move(s.pauseFlags), mRetired, pool);
  mWrittenFlags.Install(std::move(s.writtenFlags), mRetired, pool);
  mBlockFlags.Install(std::move(s.blockFlags), mRetired, pool);
  mMomentaryEnergy.Install(std::move(s.momentaryEnergy), mRetired, pool);
  mShortTermEnergy.Install(std::move(s.shortTermEnergy), mRetired, pool);
  mShortTermHistory.Install(std::move(s.shortTerm), mRetired, pool);
  mMomentaryHistory.Install(std::move(s.momentary), mRetired, pool);
  mTruePeakHistory.Install(std::move(s.truePeak), mRetired, pool);
  mPsrHistory.Install(std::move(s.psr), mRetired, pool);
  s.integratedBlocks->UsePool(pool);
  s.rangeBlocks->UsePool(pool);
  mIntegratedBlocks.swap(s.integratedBlocks);
  mRangeBlocks.swap(s.rangeBlocks);
  mRetired.Retire(s.integratedBlocks.release());
  mRetired.Retire(s.rangeBlocks.release());
  mIntegratedResult.Forget();
  mRangeResult.Forget();
}

LoudnessMeter::~LoudnessMeter() { housekeeper::Leave(*this); }

double LoudnessMeter::Weight(int configuration, int channel) {
  if (configuration < 0 || configuration >= kConfigurations || channel < 0 || channel >= kMaxMeasuredChannels) {
    return 0.0;
  }
  return kWeights[configuration][channel];
}

// ---- Settings -------------------------------------------------------------------

bool LoudnessMeter::Prepare(double sampleRate, int channels, bool resetOnNewRate, TimeInfo* timeline) {
  PreparedRateChange prepared = PrepareRate(sampleRate, channels, resetOnNewRate, timeline);
  return Install(prepared);
}

PreparedRateChange::PreparedRateChange() = default;
PreparedRateChange::~PreparedRateChange() = default;
PreparedRateChange::PreparedRateChange(PreparedRateChange&&) noexcept = default;
PreparedRateChange& PreparedRateChange::operator=(PreparedRateChange&&) noexcept = default;

bool PreparedRateChange::Fits(double sampleRate, int channels, bool resetOnNewRate) const {
  return mChange && !mInstalled && mRate == sampleRate && mChannels == channels && mResetOnNewRate == resetOnNewRate;
}

PreparedRateChange LoudnessMeter::PrepareRate(double sampleRate, int channels, bool resetOnNewRate,
                                              TimeInfo* timeline) const {
  PreparedRateChange prepared;
  if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate)) return prepared;
  prepared.mChange = std::make_unique<PrepareChange>(*this, sampleRate, std::clamp(channels, 0, kMaxChannels),
                                                     resetOnNewRate, timeline);
  prepared.mRate = sampleRate;
  prepared.mChannels = channels;
  prepared.mResetOnNewRate = resetOnNewRate;
  return prepared;
}

bool LoudnessMeter::Install(PreparedRateChange& prepared) {
  if (!prepared.mChange || prepared.mInstalled) return false;
  prepared.mChange->ReadTimeOfDay();  // outside the turn: the clock may be slow
  Submit(*prepared.mChange);
  prepared.mInstalled = true;
  return prepared.mChange->rateChanged;
}

void LoudnessMeter::SetChannelConfiguration(int measuredChannels, int configuration) {
  mMeasuredChannels.store(std::clamp(measuredChannels, 0, kMaxMeasuredChannels), std::memory_order_relaxed);
  mConfiguration.store(std::clamp(configuration, 0, kConfigurations - 1), std::memory_order_relaxed);
}

void LoudnessMeter::SetTimeBase(bool elapsed, bool timeCode, bool systemTime) {
  mElapsed.store(elapsed, std::memory_order_relaxed);
  mTimeCode.store(timeCode, std::memory_order_relaxed);
  mSystemTime.store(systemTime, std::memory_order_relaxed);
}

void LoudnessMeter::SetPause(bool paused) { mPause.store(paused ? 1 : 0, std::memory_order_relaxed); }

void LoudnessMeter::SetGateFactor(double factor) {
  if (std::isfinite(factor) && factor > 0.0 && factor <= 1.0) mGateFactor.store(factor, std::memory_order_relaxed);
}

void LoudnessMeter::SetPosition(int64_t position) { mPosition = position < 0 ? 0 : position; }

// ---- Hand-over ------------------------------------------------------------------------

void LoudnessMeter::EnterAsAudio() {
  if (mAudioThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
    mAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  while (!mTurn.TryEnter()) Pause();  // another thread is swapping in an O(1) change
  ApplyPendingChange();
  if (mPositionSource) {
    mPosition = std::max<int64_t>(mPositionSource->mPosition.load(std::memory_order_relaxed), 0);
    mPositionSource = nullptr;
  }
}

void LoudnessMeter::LeaveAsAudio() {
  HandOverRetired();
  mTurn.Leave();
}

class LoudnessMeter::AudioTurn {
 public:
  explicit AudioTurn(LoudnessMeter& meter) : mMeter(meter) { mMeter.EnterAsAudio(); }
  ~AudioTurn() { mMeter.LeaveAsAudio(); }
  AudioTurn(const AudioTurn&) = delete;
  AudioTurn& operator=(const AudioTurn&) = delete;

 private:
  RealtimeScope mRealtime;
  LoudnessMeter& mMeter;
};

void LoudnessMeter::ApplyPendingChange() {
  if (!mPending.load(std::memory_order_acquire)) return;
  EngineChange* change = mPending.exchange(nullptr, std::memory_order_acq_rel);
  if (!change) return;
  change->Apply(*this);
  change->applied.store(true, std::memory_order_release);  // the poster may free it from here on
}

void LoudnessMeter::Submit(EngineChange& change) const {
  LoudnessMeter& self = const_cast<LoudnessMeter&>(*this);
  if (mTurn.HeldByThisThread()) {  // nested inside an engine call on this thread
    change.Apply(self);
    return;
  }
  if (RealtimeScope::Active()) {
    ApplyInRealtimeWork(change);
    return;
  }
  {
    std::lock_guard<std::mutex> posting(mRequestMutex);
    mPending.store(&change, std::memory_order_seq_cst);
    while (!change.applied.load(std::memory_order_acquire)) {
      // The audio thread applies the change at its next engine call; when
      // the host does not render, the poster does, in the same O(1) time.
      if (mTurn.TryEnter()) {
        self.ApplyPendingChange();
        HandOverRetired();
        mTurn.Leave();
      } else {
        std::this_thread::yield();
      }
    }
  }
  ReclaimRetired();  // outside the mutex: freeing a long history takes a while
}

// Real-time work (a block, or a parameter set that may come from a host's
// rendering thread, whichever thread it is) must not queue behind another
// poster, who may wait a block for its change: it waits for the turn itself,
// as the audio thread does at every engine call, and applies the change
// between two engine calls. The position stays the rendering thread's: a
// reset here leaves it to be taken from the timeline at the next engine call.
void LoudnessMeter::ApplyInRealtimeWork(EngineChange& change) const {
  LoudnessMeter& self = const_cast<LoudnessMeter&>(*this);
  while (!mTurn.TryEnter()) Pause();  // an engine call or an O(1) change is running
  self.ApplyPendingChange();           // posted earlier, so applied first
  change.Apply(self);
  HandOverRetired();
  mTurn.Leave();
}

// Stocks the growth's pool and the spare storage. Short of memory, the
// stocks stay short, and the next sweep tries again: the engine goes on
// measuring meanwhile (growth then takes its blocks from the allocator, and
// resets in real-time work restart the installed storage in place).
void LoudnessMeter::RefillAhead() const {
  try {
    mPool.Refill();
  } catch (const std::bad_alloc&) {
  }
  RefillSpareStorage();
}

void LoudnessMeter::ReclaimRetired() const {
  // The audio road reads histories too (the distribution feed), but neither
  // frees nor allocates.
  if (RealtimeScope::Active()) return;
  RefillAhead();
  if (mReclaimHeld.load() > 0) return;
  GiveUpSetAside();
  RetireList expired;
  mToRelease.TakeAll(expired);
  if (expired.Empty()) return;
  // Everything taken was unpublished before it was handed over: a reader
  // entering from now on cannot reach it, so only readers inside now count.
  if (!mReaders.Idle()) {
    mToRelease.PushAll(expired);
    return;
  }
  expired.FreeAll();
}

namespace {

// Pages of earlier epochs that a restart in place left and the history
// after it did not take up again: freed with the retired storage, once no
// reader can hold them; those of a build's slab go back to the system in
// whole large pages, the slab kept alive until then.
class GivenUpPages : public Retirable {
 public:
  // Short of memory, a page that cannot be noted stays allocated, unreached:
  // it has already left its history, and failing here would leave the
  // trim half done.
  void Add(void* page, size_t bytes, std::shared_ptr<PageSlab> slab) noexcept {
    try {
      if (!slab) {
        mFreed.push_back(page);
        return;
      }
      mInSlabs.push_back({std::move(slab), reinterpret_cast<uintptr_t>(page), bytes});
    } catch (const std::bad_alloc&) {
    }
  }
  ~GivenUpPages() override {
    for (void* page : mFreed) BlockPool::Free(page);
    GiveBackSlabRanges();
  }

 private:
  struct SlabBlock {
    std::shared_ptr<PageSlab> slab;
    uintptr_t at;
    size_t bytes;
  };

  // Blocks of one slab lie in the order they were built, apart only by its
  // alignment: runs of them make whole large pages.
  void GiveBackSlabRanges() {
    std::sort(mInSlabs.begin(), mInSlabs.end(), [](const SlabBlock& a, const SlabBlock& b) { return a.at < b.at; });
    for (size_t i = 0; i < mInSlabs.size();) {
      const SlabBlock& first = mInSlabs[i];
      uintptr_t end = first.at + first.bytes;
      size_t next = i + 1;
      for (; next < mInSlabs.size() && mInSlabs[next].slab == first.slab &&
             mInSlabs[next].at - end < PageSlab::kAlignment;
           ++next)
        end = mInSlabs[next].at + mInSlabs[next].bytes;
      first.slab->GiveBack(reinterpret_cast<const void*>(first.at), end - first.at);
      i = next;
    }
  }

  std::vector<void*> mFreed;
  std::vector<SlabBlock> mInSlabs;
};

}  // namespace

// The installed stores, each with the epoch it was in at a turn when no
// capture was copying: a capture's view is taken in a later turn, so in that
// epoch or a later one, and the trim gives up only the earlier ones.
class EpochTrims {
 public:
  template <class T>
  void Take(const PagedHistory<T>& history) {
    const HistoryStore<T>* store = history.Current();
    Add(store, store->Epoch());
  }
  template <class Keep>
  void GiveUp(Keep&& keep) const {
    for (int i = 0; i < mFlagCount; ++i) mFlags[i].store->TrimEarlierEpochs(mFlags[i].before, keep);
    for (int i = 0; i < mLevelCount; ++i) mLevels[i].store->TrimEarlierEpochs(mLevels[i].before, keep);
  }

 private:
  template <class T>
  struct Trim {
    const HistoryStore<T>* store;
    uint32_t before;
  };
  void Add(const HistoryStore<FlagByte>* store, uint32_t before) { mFlags[mFlagCount++] = {store, before}; }
  void Add(const HistoryStore<float>* store, uint32_t before) { mLevels[mLevelCount++] = {store, before}; }

  Trim<FlagByte> mFlags[3] = {};
  Trim<float> mLevels[6] = {};
  int mFlagCount = 0;
  int mLevelCount = 0;
};

// [any thread but in real-time work] The pages are given up without the
// turn, the audio thread writing on meanwhile (a page is claimed by one side
// only); the gated sets, which only the turn holder touches, and the epochs
// to trim below, in one short turn taken when free and no capture is
// copying, else at a later call (a capture's own end makes one).
void LoudnessMeter::GiveUpSetAside() const {
  if (!mSetAsideWaiting.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> givingUp(mGivingUp, std::try_to_lock);
  if (!givingUp.owns_lock() || !mSetAsideWaiting.exchange(false, std::memory_order_acq_rel)) return;
  // Made before anything is taken, so that a thread short of memory leaves
  // everything set aside for a later call.
  std::unique_ptr<GivenUpPages> pages;
  try {
    pages = std::make_unique<GivenUpPages>();
  } catch (const std::bad_alloc&) {
    mSetAsideWaiting.store(true, std::memory_order_release);
    return;
  }
  mReaders.Enter();  // the stores taken in the turn stay while inside
  RetireList given;
  EpochTrims trims;
  if (!TakeSetAside(given, trims)) {
    mReaders.Leave();
    mToRelease.PushAll(given);  // a gated set's, if the other's could not be given up
    mSetAsideWaiting.store(true, std::memory_order_release);
    return;
  }
  trims.GiveUp([&pages](void* page, size_t bytes, std::shared_ptr<PageSlab> slab) {
    pages->Add(page, bytes, std::move(slab));
  });
  mReaders.Leave();
  given.Retire(pages.release());
  mToRelease.PushAll(given);
}

bool LoudnessMeter::TakeSetAside(RetireList& given, EpochTrims& trims) const {
  if (!mTurn.TryEnter()) return false;
  // Inside the turn: a capture counted later takes its view in a later turn.
  if (mCapturesCopying.load(std::memory_order_seq_cst) != 0) {
    mTurn.Leave();
    return false;
  }
  try {
    given.Retire(mIntegratedBlocks->GiveUpSetAside().release());
    given.Retire(mRangeBlocks->GiveUpSetAside().release());
  } catch (const std::bad_alloc&) {
    // What is not given up yet stays set aside for a later call; the turn
    // must be left whatever happens, or the audio thread never gets it back.
    mTurn.Leave();
    return false;
  }
  trims.Take(mPauseFlags);
  trims.Take(mWrittenFlags);
  trims.Take(mBlockFlags);
  for (const PagedHistory<float>* history : {&mMomentaryEnergy, &mShortTermEnergy, &mShortTermHistory,
                                             &mMomentaryHistory, &mTruePeakHistory, &mPsrHistory})
    trims.Take(*history);
  mTurn.Leave();
  return true;
}

void LoudnessMeter::ResetAllBuffers(TimeInfo* timeline) {
  // No instance lock: the turn already keeps the reset apart from every step,
  // and the audio thread (which resets on a transport start) must not wait
  // behind a state restore holding that lock.
  ResetChange change(*this, timeline);
  Submit(change);
}

void LoudnessMeter::ResetOnAudioThread(TimeInfo* timeline) {
  AudioTurn turn(*this);  // real-time work from here on
  Storage fresh = ResetStorage();
  ApplyReset(fresh, timeline, timeline ? timeline->SecondsOfDayNow() : 0);
}

MeasurementSnapshot::MeasurementSnapshot(const LoudnessMeter& meter) : mMeter(meter) {
  // Counted before the hand-over, so every reset after it sees this capture.
  mMeter.mCapturesCopying.fetch_add(1, std::memory_order_seq_cst);
  mReader.emplace(meter);  // inside the gate first: nothing it takes in the hand-over is freed
  CaptureChange change(mResults, *mReader);
  meter.Submit(change);
}

MeasurementSnapshot::~MeasurementSnapshot() { mMeter.mCapturesCopying.fetch_sub(1, std::memory_order_seq_cst); }

LargeVector<float> MeasurementSnapshot::SortedRangeEnergies() const {
  LargeVector<float> energies(static_cast<size_t>(Length100()));
  mReader->CopyLevels(LevelHistory::kShortTermEnergy, 0, Length100(), energies.data());
  return GateSet::SortedPassing(energies);
}

MeasurementState LoudnessMeter::CaptureState() const {
  MeasurementState state;
  const MeasurementSnapshot snapshot(*this);
  const MeasurementResults& results = snapshot.Results();
  static_cast<MeasurementResults&>(state) = results;
  const HistoryReader& reader = snapshot.Histories();
  const int64_t n10 = snapshot.Length10();
  const int64_t n100 = snapshot.Length100();
  auto levels = [&](LevelHistory h, int64_t n) {
    std::vector<float> v = large_pages::FreshVector<float>(static_cast<size_t>(n));
    reader.CopyLevels(h, 0, n, v.data());
    return v;
  };
  auto flags = [&](FlagHistory h, int64_t n) {
    std::vector<int32_t> v = large_pages::FreshVector<int32_t>(static_cast<size_t>(n));
    reader.CopyFlags(h, 0, n, v.data());
    return v;
  };
  state.momentary = levels(LevelHistory::kMomentary, n10);
  state.shortTerm = levels(LevelHistory::kShortTerm, n10);
  state.truePeak = levels(LevelHistory::kTruePeak, n10);
  state.pauseFlags = flags(FlagHistory::kPause, n10);
  state.writtenFlags = flags(FlagHistory::kWritten, n10);
  state.momentaryEnergy = levels(LevelHistory::kMomentaryEnergy, n100);
  state.shortTermEnergy = levels(LevelHistory::kShortTermEnergy, n100);
  state.blockFlags = flags(FlagHistory::kBlock, n100);
  const LargeVector<float> sorted = GateSet::SortedPassing(state.shortTermEnergy);
  state.sortedShortTermEnergies = large_pages::FreshVector<float>(sorted.size() + 1);  // starts with 0
  std::copy(sorted.begin(), sorted.end(), state.sortedShortTermEnergies.begin() + 1);
  return state;
}

namespace {

StoredHistories HistoriesOf(const MeasurementState& state) {
  return {state.momentary,       state.shortTerm,       state.truePeak,
          state.pauseFlags,      state.writtenFlags,    state.momentaryEnergy,
          state.shortTermEnergy, state.sortedShortTermEnergies, state.blockFlags};
}

}  // namespace

void LoudnessMeter::RestoreState(const MeasurementState& state) {
  PreparedRestore restore = PrepareRestore(state, HistoriesOf(state));
  Install(restore);
}

PreparedRestore::PreparedRestore() = default;
PreparedRestore::~PreparedRestore() = default;
PreparedRestore::PreparedRestore(PreparedRestore&&) noexcept = default;
PreparedRestore& PreparedRestore::operator=(PreparedRestore&&) noexcept = default;

PreparedRestore LoudnessMeter::PrepareRestore(const MeasurementResults& results,
                                              const StoredHistories& histories) const {
  PreparedRestore restore;
  restore.mChange = std::make_unique<RestoreChange>(results, histories, *this);
  return restore;
}

void LoudnessMeter::Install(PreparedRestore& restore) {
  if (restore.Empty()) return;
  Submit(*restore.mChange);
  restore.mChange.reset();  // the installed storage moved out; what is left is small
}

// ---- Resets ---------------------------------------------------------------------------

void LoudnessMeter::RestartCounters() {
  mCounter100 = 0;
  mCounter10 = 0;
}

void LoudnessMeter::EmptyHistories(Storage& fresh) {
  if (!mHoldsMeasurement) return;  // what is installed is still as a reset leaves it
  if (fresh.pauseFlags) {
    InstallStorage(fresh);
    return;
  }
  // A short measurement is cleared where it lies, and keeps the spares for
  // a long one: a burst of resets then takes no spare and no page. Not
  // while a capture copies it: see the top of Quorvel_DSP.h.
  const bool mayClearWhereItLies = mCapturesCopying.load(std::memory_order_seq_cst) == 0;
  if (mayClearWhereItLies && InstalledStorageRestartsWhereItBegan()) {
    RestartInstalledStorage(true);
    return;
  }
  if (TakeSpareStorage(fresh)) {
    InstallStorage(fresh);
    return;
  }
  mSpareMisses.fetch_add(1, std::memory_order_relaxed);
  RestartInstalledStorage(mayClearWhereItLies);
  mSetAsideWaiting.store(true, std::memory_order_release);
  housekeeper::Wake();  // a spare for the next reset, and what the restart set aside freed
}

bool LoudnessMeter::InstalledStorageRestartsWhereItBegan() const {
  return mPauseFlags.RestartsWhereItBegan() && mWrittenFlags.RestartsWhereItBegan() &&
         mBlockFlags.RestartsWhereItBegan() && mMomentaryEnergy.RestartsWhereItBegan() &&
         mShortTermEnergy.RestartsWhereItBegan() && mShortTermHistory.RestartsWhereItBegan() &&
         mMomentaryHistory.RestartsWhereItBegan() && mTruePeakHistory.RestartsWhereItBegan() &&
         mPsrHistory.RestartsWhereItBegan() && mIntegratedBlocks->RestartsWhereItBegan() &&
         mRangeBlocks->RestartsWhereItBegan();
}

// The values of EmptyStorage(1), in the stores already installed.
// The gated sets are read only in the turn, so they may always restart theirs.
void LoudnessMeter::RestartInstalledStorage(bool mayClearWhereItLies) {
  mPauseFlags.Restart(1, mRetired, mayClearWhereItLies);
  mWrittenFlags.Restart(kSlotNeverWritten, mRetired, mayClearWhereItLies);
  mBlockFlags.Restart(kSlotNeverWritten, mRetired, mayClearWhereItLies);
  mMomentaryEnergy.Restart(0.0f, mRetired, mayClearWhereItLies);
  mShortTermEnergy.Restart(0.0f, mRetired, mayClearWhereItLies);
  mShortTermHistory.Restart(-100.0f, mRetired, mayClearWhereItLies);
  mMomentaryHistory.Restart(-100.0f, mRetired, mayClearWhereItLies);
  mTruePeakHistory.Restart(-100.0f, mRetired, mayClearWhereItLies);
  mPsrHistory.Restart(-100.0f, mRetired, mayClearWhereItLies);
  mIntegratedBlocks->Restart();
  mRangeBlocks->Restart();
}

void LoudnessMeter::ApplyReset(Storage& fresh, TimeInfo* timeline, int secondsOfDay) {
  EmptyHistories(fresh);
  mIntegratedResult.Forget();  // as installing new sets does
  mRangeResult.Forget();
  if (timeline) {
    timeline->StartNewMeasurement(secondsOfDay);
    // The samples after the hand-over land on the new timeline, also those
    // of an engine call that was about to start when the change arrived:
    // that call takes its position from the timeline (the position itself
    // belongs to the audio thread).
    mPositionSource = timeline;
  }
  mTruePeak = -100.0;
  mBlockPeak = 0.0;
  mEnvelope.value = 0.0;
  mMomentaryMean.Clear();
  mShortTermMean.Clear();
  for (quorvel_true_peak& d : mDetectors) d.ClearHistory();
  mMomentary = -100.0;
  mShortTerm = -100.0;
  mTruePeakMax = -100.0;
  mIntegrated = -100.0;
  RestartCounters();
  mBlockCounter = 0;
  mSamplesSinceRestart = 0;
  mLoudnessRange = 0.0;
  mRangeHigh = 0.0;
  mRangeLow = 0.0;
  mLayoutGeneration.fetch_add(1);
  PublishLengths();
  mHoldsMeasurement = false;
}

void LoudnessMeter::ClearAfterJump() {
  AudioTurn turn(*this);
  for (KWeightFilter& f : mFilters) f.ClearState();
  for (quorvel_true_peak& d : mDetectors) d.ClearHistory();
  mMomentaryMean.Clear();
  mShortTermMean.Clear();
  mCounter100 = 0;
  mBlockCounter = 0;
  mSamplesSinceRestart = 0;
}

void LoudnessMeter::RestartWarmUp() {
  AudioTurn turn(*this);
  mBlockCounter = 0;
}

void LoudnessMeter::InsertAtBeginningAfterLoopingToStart(int64_t samples) {
  if (samples <= 0) return;
  AudioTurn turn(*this);
  const int64_t per10 = static_cast<int64_t>(mSampleRate / 100.0);
  const int64_t per100 = static_cast<int64_t>(mSampleRate / 10.0);
  const int64_t room10 = kMaxSlots10 - static_cast<int64_t>(mShortTermHistory.Size());
  const int64_t room100 = kMaxSlots100 - static_cast<int64_t>(mMomentaryEnergy.Size());
  const size_t c10 = static_cast<size_t>(std::clamp<int64_t>(samples / per10, 0, std::max<int64_t>(room10, 0)));
  const size_t c100 = static_cast<size_t>(std::clamp<int64_t>(samples / per100, 0, std::max<int64_t>(room100, 0)));
  if (c10 == 0 && c100 == 0) return;
  // The pre-roll fill of every history is its gap fill: no slot is stored.
  mShortTermHistory.Prepend(c10, mRetired);
  mMomentaryHistory.Prepend(c10, mRetired);
  mTruePeakHistory.Prepend(c10, mRetired);
  mPsrHistory.Prepend(c10, mRetired);
  mPauseFlags.Prepend(c10, mRetired);
  mWrittenFlags.Prepend(c10, mRetired);
  mMomentaryEnergy.Prepend(c100, mRetired);
  mIntegratedBlocks->Prepend(c100);
  mRangeBlocks->Prepend(c100);
  mShortTermEnergy.Prepend(c100, mRetired);
  mBlockFlags.Prepend(c100, mRetired);
  mLayoutGeneration.fetch_add(1);
  PublishLengths();
}

void LoudnessMeter::PublishLengths() {
  mHoldsMeasurement = true;  // published after every change of the histories
  mLength10.store(static_cast<int64_t>(mShortTermHistory.Size()), std::memory_order_release);
  mLength100.store(static_cast<int64_t>(mMomentaryEnergy.Size()), std::memory_order_release);
  mHistoryChanges.fetch_add(1, std::memory_order_release);
}

// ---- Measuring --------------------------------------------------------------------

int LoudnessMeter::MeasuredChannelCount() const {
  const int measured = mMeasuredChannels.load(std::memory_order_relaxed);
  return std::min(measured, static_cast<int>(mFilters.size()));
}

double LoudnessMeter::MeasureSample(double** inputs, int index) {
  const int n = MeasuredChannelCount();
  const int rate = static_cast<int>(mSampleRate);
  const double* weights = kWeights[mConfiguration.load(std::memory_order_relaxed)];
  double s = 0.0;
  for (int ch = 0; ch < n; ++ch) {
    const double x = SafeSample(inputs[ch][index]);
    const double y = mFilters[static_cast<size_t>(ch)].PerformKWeighting(x, rate);
    s += weights[ch] * y * y;
    const double peak = std::fabs(mDetectors[static_cast<size_t>(ch)].get_true_peak(x));
    if (peak > mBlockPeak) mBlockPeak = peak;
  }
  return s;
}

void LoudnessMeter::SetInput(double** inputs, int index) {
  AudioTurn turn(*this);
  if (mSamplesPer100ms < 10) return;  // not prepared
  const double s = MeasureSample(inputs, index);
  mMomentaryMean.average(s, 400.0, mSampleRate);
  mShortTermMean.average(s, 3000.0, mSampleRate);
  CountWindowSamples(1);
  AfterSample();
}

void LoudnessMeter::CountWindowSamples(int samples) {
  // Paused audio stays in the 400 ms and 3 s windows as long as they reach
  // back: the gates take a block again once its whole window was measured.
  const bool paused = mPause.load(std::memory_order_relaxed) != 0;
  mSamplesSinceRestart = paused ? 0 : mSamplesSinceRestart + samples;
}

void LoudnessMeter::AfterSample() {
  const bool step10 = mCounter10 == 0;
  const bool step100 = mCounter100 == 0;
  if (step10 || step100) {
    // Read only where a step falls, with the windows' sums settled: both
    // paths settle on the same samples, so they give the same bits.
    const double m = mMomentaryMean.SettledMean() * kLoudnessOffset;
    const double st = mShortTermMean.SettledMean() * kLoudnessOffset;
    if (step10) {
      mPendingMomentary = m;
      mPendingShortTerm = st;
      Step10();
    }
    if (step100) Step100(m, st);
  }
  if (++mCounter100 >= mSamplesPer100ms) mCounter100 = 0;
  if (++mCounter10 >= mSamplesPer100ms / 10) mCounter10 = 0;
  ++mPosition;
}

void LoudnessMeter::ProcessBlock(double** inputs, int first, int count) {
  AudioTurn turn(*this);
  if (mSamplesPer100ms < 10 || count < 1) return;
  const int n = MeasuredChannelCount();
  const int rate = static_cast<int>(mSampleRate);
  const double* weights = kWeights[mConfiguration.load(std::memory_order_relaxed)];
  const int per10 = mSamplesPer100ms / 10;
  const int group = KWeightFilter::GroupSize();
  // The host's buffers may come from far away in memory: their lines are
  // asked for all at once, so that they arrive together, not one by one as
  // each channel's turn comes.
  for (int ch = 0; ch < n; ++ch) {
    const double* in = inputs[ch] + first;
    for (int i = 0; i < count; i += 8) __builtin_prefetch(in + i);
  }
  // A run's frames, channel by channel in the lanes of each frame.
  double* const frames = mScratch->frames;
  double* const samples = mScratch->samples;
  double* const energy = mScratch->energy;
  int done = 0;
  while (done < count) {
    // Run up to and including the next sample on which a step falls.
    const int to10 = mCounter10 == 0 ? 0 : per10 - mCounter10;
    const int to100 = mCounter100 == 0 ? 0 : mSamplesPer100ms - mCounter100;
    const int run = std::min({std::min(to10, to100) + 1, count - done, kBlockScratch});
    Average::Run momentaryRun(mMomentaryMean, 400.0, mSampleRate, run);
    Average::Run shortTermRun(mShortTermMean, 3000.0, mSampleRate, run);
    if (n == 0) {
      for (int i = 0; i < run; ++i) {
        momentaryRun.Push(0.0);
        shortTermRun.Push(0.0);
      }
    }
    // Channels in groups as wide as the vector unit takes: every group but
    // the last adds its energies to `energy`; the last one's loop also runs
    // the two windows, so their recursions overlap with the filters'.
    // Channel order is kept.
    for (int ch = 0; ch < n; ch += group) {
      const int together = std::min(group, n - ch);
      const int lanes = KWeightFilter::LanesFor(together);
      const bool last = ch + together == n;
      // Each channel's samples go into its lanes of the frames as they are
      // taken, or into rows that are spread afterwards.
      const bool byRows = KWeightFilter::SpreadsByRows(lanes);
      for (int j = 0; j < together; ++j) {
        double* const taken = byRows ? samples + j * kBlockScratch : samples;
        // The true-peak screen reads them in single precision: rounded here,
        // while they are at hand, not in a pass of its own.
        static_assert(kBlockScratch <= quorvel_true_peak::kNarrowedMost, "a run's samples fit the room");
        quorvel_true_peak::NarrowedRoom& narrowed = mScratch->narrowed;
        const bool fit = KWeightFilter::TakeSamples(inputs[ch + j] + first + done, run, taken, frames, j,
                                                    byRows ? 0 : lanes, narrowed.At(),
                                                    quorvel_true_peak::kLargestScreened);
        mBlockPeak = mDetectors[static_cast<size_t>(ch + j)].BlockPeakNarrowed(taken, narrowed, fit, run, mBlockPeak);
      }
      if (byRows) {
        KWeightFilter::SpreadRows(samples, kBlockScratch, together, run, frames, lanes);
      } else {
        for (int j = together; j < lanes; ++j)
          for (int i = 0; i < run; ++i) frames[i * lanes + j] = 0.0;
      }
      KWeightFilter::MeasureRun(&mFilters[static_cast<size_t>(ch)], together, weights + ch, frames, run, rate,
                                energy, ch > 0, last ? &momentaryRun : nullptr, last ? &shortTermRun : nullptr,
                                &mScratch->run);
    }
    momentaryRun.Close();
    shortTermRun.Close();
    CountWindowSamples(run);
    // Counters and position for the samples before the last one.
    mCounter10 = (mCounter10 + run - 1) % per10;
    mCounter100 = (mCounter100 + run - 1) % mSamplesPer100ms;
    mPosition += run - 1;
    AfterSample();
    done += run;
  }
}

void LoudnessMeter::Step10() {
  const double sampleRate = mSampleRate;
  mMomentary = LevelOf(mPendingMomentary);
  mShortTerm = LevelOf(mPendingShortTerm);
  const int per10 = static_cast<int>(sampleRate / 100.0);
  TruePeakEnvelope& env = mEnvelope;
  if (std::fabs(env.attackMs) > 1e-7 || std::fabs(env.releaseMs - 100.0) > 1e-7 || env.rate != per10) {
    env.attack = 0.0;
    env.release = std::exp(-1.0 / (per10 * 100.0 * 0.001));
    env.attackMs = 0.0;
    env.releaseMs = 100.0;
    env.rate = per10;
  }
  const double p = std::fabs(mBlockPeak);
  env.value = p > env.value ? p : p + (env.value - p) * env.release;
  mTruePeak = PeakLevelOf(env.value);
  mTruePeakMax = std::max(mTruePeakMax, mTruePeak);
  const double q = mPeakWindow.abs_max_samples(mBlockPeak, kPeakWindowSteps);
  mPeakMean.average_samples(q, kPeakWindowSteps, kPeakWindowSteps);
  const double a = mPeakMean.SettledMean();
  mPsr = std::max(0.0, PeakLevelOf(a) - mShortTerm);
  mBlockPeak = 0.0;
  mSlot10 = mPosition / per10;
  WriteSlot10(mSlot10);
}

void LoudnessMeter::WriteSlot10(int64_t slot) {
  if (slot >= kMaxSlots10) return;
  if (slot != mPreviousWrite10 + 1 && slot != mPreviousWrite10) mWriteJumps.fetch_add(1, std::memory_order_release);
  mPreviousWrite10 = slot;
  mLastWritten10.store(slot, std::memory_order_release);
  const size_t k = static_cast<size_t>(slot);
  const bool timeline = mElapsed.load(std::memory_order_relaxed) || mTimeCode.load(std::memory_order_relaxed);
  int32_t flag = kSlotWritten;
  if (!timeline) {
    mPreviousShortTerm = -100.0;
    mPreviousSlotMeasured = false;
  } else {
    const bool inside = k < mShortTermHistory.Size();
    mPreviousShortTerm = inside ? mShortTermHistory.At(k) : -100.0;
    mPreviousSlotMeasured = inside && SlotValue(mWrittenFlags, slot) == kSlotWritten;
    const int32_t old = SlotValue(mWrittenFlags, slot);
    if (old == kSlotWritten && mBlockCounter < kWarmUpBlocks) {
      mWrittenFlags.Set(k, old, mRetired);  // grows the flags only
      PublishLengths();
      return;
    }
    flag = mBlockCounter >= kWarmUpBlocks ? kSlotWritten : (old == kSlotWritten ? old : kSlotWrittenInWarmUp);
  }
  mMomentaryHistory.Set(k, static_cast<float>(mMomentary), mRetired);
  mShortTermHistory.Set(k, static_cast<float>(mShortTerm), mRetired);
  mTruePeakHistory.Set(k, static_cast<float>(mTruePeak), mRetired);
  mPsrHistory.Set(k, static_cast<float>(mPsr), mRetired);
  mPauseFlags.Set(k, mPause.load(std::memory_order_relaxed), mRetired);
  mWrittenFlags.Set(k, flag, mRetired);
  PublishLengths();
}

void LoudnessMeter::Step100(double m, double st) {
  const int per100 = static_cast<int>(mSampleRate / 10.0);
  mSlot100 = mPosition / per100;
  const bool paused = mPause.load(std::memory_order_relaxed) != 0;
  // Blocks whose window has not filled since a reset, jump, new rate or the
  // end of a pause carry no loudness of their own: they are stored as 0.0
  // and stay out of the gates.
  const bool momentaryFull = mSamplesSinceRestart >= mMomentaryMean.Size();
  const bool shortTermFull = mBlockCounter >= kWarmUpBlocks && mSamplesSinceRestart >= mShortTermMean.Size();
  const double momentaryEnergy = paused || !momentaryFull ? 0.0 : m;
  const double shortTermEnergy = paused || !shortTermFull ? 0.0 : st;
  WriteSlot100(mSlot100, momentaryEnergy, shortTermEnergy, !paused);
  Recompute();
  ++mBlockCounter;
}

void LoudnessMeter::WriteSlot100(int64_t slot, double momentaryEnergy, double shortTermEnergy, bool measured) {
  if (slot >= kMaxSlots100) return;
  const size_t k = static_cast<size_t>(slot);
  const bool timeline = mElapsed.load(std::memory_order_relaxed) || mTimeCode.load(std::memory_order_relaxed);
  const bool inside = k < mMomentaryEnergy.Size();
  const int32_t old = SlotValue(mBlockFlags, slot);
  if (!timeline) {
    mPreviousMomentaryEnergy = 0.0;
    mPreviousShortTermEnergy = 0.0;
    mMomentaryBlockMeasured = false;
    mShortTermBlockMeasured = false;
  } else {
    mPreviousMomentaryEnergy = inside ? mMomentaryEnergy.At(k) : 0.0;
    mPreviousShortTermEnergy = inside ? mShortTermEnergy.At(k) : 0.0;
    mMomentaryBlockMeasured = inside && old == kSlotWritten;
    mShortTermBlockMeasured = mMomentaryBlockMeasured;
    if (measured && old == kSlotWritten && mBlockCounter < kWarmUpBlocks) {
      mBlockFlags.Set(k, old, mRetired);  // grows the flags only: the slot keeps its measurement
      PublishLengths();
      return;
    }
  }
  int32_t flag = old;
  if (measured) {
    flag = (!timeline || mBlockCounter >= kWarmUpBlocks) ? kSlotWritten
                                                         : (old == kSlotWritten ? old : kSlotWrittenInWarmUp);
  }
  // The gated sets follow the histories: the slot's old entries leave, the new ones enter.
  mIntegratedBlocks->SetSlot(k, GatedEnergy(momentaryEnergy));
  mRangeBlocks->SetSlot(k, GatedEnergy(shortTermEnergy));
  mMomentaryEnergy.Set(k, StoredEnergy(momentaryEnergy), mRetired);
  mShortTermEnergy.Set(k, StoredEnergy(shortTermEnergy), mRetired);
  mBlockFlags.Set(k, flag, mRetired);
  PublishLengths();
}

void LoudnessMeter::Recompute() {
  const double gateFactor = mGateFactor.load(std::memory_order_relaxed);
  const GateSet& integratedBlocks = *mIntegratedBlocks;
  const GateResult& integrated =
      mIntegratedResult.Get(integratedBlocks, gateFactor, [&] { return ComputeIntegrated(integratedBlocks, gateFactor); });
  if (integrated.empty) {
    mIntegrated = -100.0;
  } else {
    mIntegrated = integrated.value;
    mPlr = std::max(0.0, mTruePeakMax - mIntegrated);
  }
  const GateSet& rangeBlocks = *mRangeBlocks;
  const GateResult& range = mRangeResult.Get(rangeBlocks, 0.0, [&] { return ComputeRange(rangeBlocks); });
  if (range.empty) {
    mLoudnessRange = 0.0;
  } else {
    mLoudnessRange = range.value;
    mRangeLow = range.low;
    mRangeHigh = range.high;
  }
}

size_t LoudnessMeter::BytesAllocated() const {
  return mPauseFlags.BytesAllocated() + mWrittenFlags.BytesAllocated() + mBlockFlags.BytesAllocated() +
         mMomentaryEnergy.BytesAllocated() + mShortTermEnergy.BytesAllocated() +
         mShortTermHistory.BytesAllocated() + mMomentaryHistory.BytesAllocated() +
         mTruePeakHistory.BytesAllocated() + mPsrHistory.BytesAllocated() +
         mIntegratedBlocks->BytesAllocated() + mRangeBlocks->BytesAllocated();
}

int LoudnessMeter::ThreadsForSaveOrRestore(int64_t bytes) const {
  // Once a thread measured, a host renders the unit, or has: a project's
  // restore before playback still gets every thread.
  const bool rendered = mAudioThread.load(std::memory_order_relaxed) != std::thread::id();
  return parallel_tasks::ThreadsForBytes(bytes, rendered ? parallel_tasks::kThreadsBesideAudio
                                                         : parallel_tasks::kMaxThreads);
}

// ---- Readers -----------------------------------------------------------------------

template <class T>
HistoryReader::View<T> HistoryReader::ViewOf(const PagedHistory<T>& history) {
  const HistoryStore<T>* store = history.Current();
  return {store, store->Shift(), store->Epoch()};
}

HistoryReader::HistoryReader(const LoudnessMeter& meter) : mMeter(meter) {
  mMeter.mReaders.Enter();
  TakeViews();
}

void HistoryReader::TakeViews() {
  mChanges = mMeter.mHistoryChanges.load(std::memory_order_acquire);
  mGeneration = mMeter.mLayoutGeneration.load(std::memory_order_acquire);
  // The slot first: the jumps read after it count every jump before it.
  mLastWritten10 = mMeter.mLastWritten10.load(std::memory_order_acquire);
  mWriteJumps = mMeter.mWriteJumps.load(std::memory_order_acquire);
  mLength10 = mMeter.mLength10.load(std::memory_order_acquire);
  mLength100 = mMeter.mLength100.load(std::memory_order_acquire);
  // Stores read after the lengths: at least as new as them. A store swapped
  // in meanwhile reads its never-stored slots as gap fill, and LayoutChanged
  // tells.
  const LoudnessMeter& m = mMeter;
  mLevels[static_cast<int>(LevelHistory::kMomentary)] = ViewOf(m.mMomentaryHistory);
  mLevels[static_cast<int>(LevelHistory::kShortTerm)] = ViewOf(m.mShortTermHistory);
  mLevels[static_cast<int>(LevelHistory::kTruePeak)] = ViewOf(m.mTruePeakHistory);
  mLevels[static_cast<int>(LevelHistory::kPsr)] = ViewOf(m.mPsrHistory);
  mLevels[static_cast<int>(LevelHistory::kMomentaryEnergy)] = ViewOf(m.mMomentaryEnergy);
  mLevels[static_cast<int>(LevelHistory::kShortTermEnergy)] = ViewOf(m.mShortTermEnergy);
  mFlags[static_cast<int>(FlagHistory::kPause)] = ViewOf(m.mPauseFlags);
  mFlags[static_cast<int>(FlagHistory::kWritten)] = ViewOf(m.mWrittenFlags);
  mFlags[static_cast<int>(FlagHistory::kBlock)] = ViewOf(m.mBlockFlags);
}

HistoryReader::~HistoryReader() {
  mMeter.mReaders.Leave();
  mMeter.ReclaimRetired();
}

bool HistoryReader::LayoutChanged() const {
  return mMeter.mLayoutGeneration.load(std::memory_order_acquire) != mGeneration;
}

const HistoryReader::View<float>& HistoryReader::LevelView(LevelHistory which) const {
  return mLevels[static_cast<int>(which)];
}

const HistoryReader::View<FlagByte>& HistoryReader::FlagView(FlagHistory which) const {
  return mFlags[static_cast<int>(which)];
}

int64_t HistoryReader::LengthOf(LevelHistory which) const {
  return which == LevelHistory::kMomentaryEnergy || which == LevelHistory::kShortTermEnergy ? mLength100 : mLength10;
}

int64_t HistoryReader::LengthOf(FlagHistory which) const {
  return which == FlagHistory::kBlock ? mLength100 : mLength10;
}

namespace {

// [first, first + count) split into the part inside [0, length) and the
// number of slots outside it.
struct ClampedRange {
  int64_t first = 0;
  int64_t count = 0;
  int64_t outside = 0;
};

ClampedRange Clamp(int64_t first, int64_t count, int64_t length) {
  ClampedRange r;
  if (count <= 0) return r;
  const int64_t lo = std::clamp<int64_t>(first, 0, length);
  const int64_t hi = std::clamp<int64_t>(first + count, 0, length);
  r.first = lo;
  r.count = std::max<int64_t>(hi - lo, 0);
  r.outside = count - r.count;
  return r;
}

template <class T>
RangeSummary<T> SummaryOf(const HistoryStore<T>& store, int64_t shift, uint32_t epoch, int64_t first, int64_t count,
                          int64_t length) {
  const ClampedRange r = Clamp(first, count, length);
  RangeSummary<T> total = RangeSummary<T>::Uniform(store.GapFill(), r.outside);
  if (r.count > 0) total.Add(store.Summarise(r.first, r.count, shift, epoch));
  return total;
}

template <class T>
void CopyRange(const HistoryStore<T>& store, int64_t shift, uint32_t epoch, int64_t first, int64_t count, int64_t length,
               T* out) {
  if (count <= 0) return;
  const ClampedRange r = Clamp(first, count, length);
  if (r.count == 0) {  // wholly before the start or past the end: r.first is not inside the range
    std::fill(out, out + count, store.GapFill());
    return;
  }
  T* inside = out + (r.first - first);
  std::fill(out, inside, store.GapFill());
  store.Copy(r.first, r.count, shift, epoch, inside);
  std::fill(inside + r.count, out + count, store.GapFill());
}

}  // namespace

float HistoryReader::Level(LevelHistory which, int64_t slot) const {
  const View<float>& v = LevelView(which);
  return slot >= 0 && slot < LengthOf(which) ? v.store->Get(slot, v.shift, v.epoch) : v.store->GapFill();
}

int32_t HistoryReader::Flag(FlagHistory which, int64_t slot) const {
  const View<FlagByte>& v = FlagView(which);
  return slot >= 0 && slot < LengthOf(which) ? v.store->Get(slot, v.shift, v.epoch) : v.store->GapFill();
}

void HistoryReader::CopyLevels(LevelHistory which, int64_t first, int64_t count, float* out) const {
  const View<float>& v = LevelView(which);
  CopyRange(*v.store, v.shift, v.epoch, first, count, LengthOf(which), out);
}

void HistoryReader::CopyFlags(FlagHistory which, int64_t first, int64_t count, int32_t* out) const {
  const View<FlagByte>& v = FlagView(which);
  // Through a small buffer of bytes, widened a stretch at a time.
  constexpr int64_t kStretch = 4096;
  FlagByte bytes[kStretch];
  for (int64_t done = 0; done < count; done += kStretch) {
    const int64_t n = std::min(kStretch, count - done);
    CopyRange(*v.store, v.shift, v.epoch, first + done, n, LengthOf(which), bytes);
    std::copy(bytes, bytes + n, out + done);
  }
}

double HistoryReader::LevelSum(LevelHistory which, int64_t first, int64_t count) const {
  const View<float>& v = LevelView(which);
  return SummaryOf(*v.store, v.shift, v.epoch, first, count, LengthOf(which)).sum;
}

float HistoryReader::LevelMax(LevelHistory which, int64_t first, int64_t count) const {
  const View<float>& v = LevelView(which);
  return SummaryOf(*v.store, v.shift, v.epoch, first, count, LengthOf(which)).max;
}

int32_t HistoryReader::FlagMax(FlagHistory which, int64_t first, int64_t count) const {
  if (count <= 0) return std::numeric_limits<int32_t>::lowest();  // the lowest of the readers' type, not a byte's
  const View<FlagByte>& v = FlagView(which);
  return SummaryOf(*v.store, v.shift, v.epoch, first, count, LengthOf(which)).max;
}
