// What the audio road allocates: nothing after the first block, however the
// histories grow. Their pages, leaves and directories come ready from the
// engine's pool, which the window's timer and the housekeeper's thread
// refill.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "MeterFixture.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugAU.h"
#include "tests/support/AllocationCounter.h"

namespace {

using allocation_counter::AllocationsDuring;
using namespace qlm;

using AudioThreadAllocations = MeterTest;

TEST_F(AudioThreadAllocations, NoneAfterTheFirstBlockInTenMinutesOfRendering) {
  Open();
  Signal block(kBlock);
  block.Sine(0, -20.0, 997.0, kRate, 0);
  block.Sine(1, -26.0, 1499.0, kRate, 0);
  Block(block, kBlock, 0, true);  // the first block, with its parameter pass
  const long blocks = std::lround(600.0 * kRate / kBlock);
  constexpr long kBlocksPerTick = 100;  // a timer tick per second of audio, far fewer than a window's
  int64_t allocations = 0;
  IRECT dirty;
  for (long b = 1; b < blocks; ++b) {
    if (b % kBlocksPerTick == 0) meter->GetGUI()->IsDirty(&dirty);
    allocations += AllocationsDuring([&] { Block(block, kBlock, b * kBlock, true); });
  }
  EXPECT_EQ(allocations, 0);
  // The ten minutes were stored.
  EXPECT_GE(meter->GetEngine().HistoryLength10(), 60000);
}

// With the window closed and no host call but the renders, the pool is still
// refilled: 40 s of audio, rendered ten times as fast as a host would,
// outlast the pool's standing stock twice.
TEST_F(AudioThreadAllocations, NoneWithNoTimerTickAndNoHostCall) {
  Open();
  Signal block(kBlock);
  block.Sine(0, -20.0, 997.0, kRate, 0);
  block.Sine(1, -26.0, 1499.0, kRate, 0);
  Block(block, kBlock, 0, true);
  const long blocks = std::lround(40.0 * kRate / kBlock);
  const auto pace = std::chrono::duration<double>(kBlock / kRate / 10.0);
  int64_t allocations = 0;
  auto next = std::chrono::steady_clock::now();
  for (long b = 1; b < blocks; ++b) {
    allocations += AllocationsDuring([&] { Block(block, kBlock, b * kBlock, true); });
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(pace);
    std::this_thread::sleep_until(next);
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(meter->GetEngine().PoolMisses(), 0);
}

// A host that gives the rate only through the stream format, without Reset:
// initialise adapts the engine, so the first block builds nothing.
TEST_F(AudioThreadAllocations, NoneInTheFirstBlockAfterInitialiseWithTheRateOfAStreamFormat) {
  meter->SetSampleRate(44100.0);
  {
    WDL_MutexLock lock(&meter->GetMutex());
    meter->OnParamReset();
    meter->OnActivate(true);
  }
  EXPECT_EQ(meter->GetEngine().SampleRate(), 44100.0);
  EXPECT_EQ(meter->GetEngine().Channels(), meter->NInChannels());
  Signal block(kBlock);
  block.Sine(0, -20.0, 997.0, 44100.0, 0);
  EXPECT_EQ(AllocationsDuring([&] { Block(block, kBlock, 0, true); }), 0);
}

// ---- Host actions on a long measurement --------------------------------------

// A sanitizer maps the shadow of memory made on another thread where that
// memory is first touched: page faults are the meter's own only in a plain
// build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPageFaultsAreTheMeters = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPageFaultsAreTheMeters = false;
#else
constexpr bool kPageFaultsAreTheMeters = true;
#endif
#else
constexpr bool kPageFaultsAreTheMeters = true;
#endif

// Page faults this thread has taken so far.
long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// A measurement of `minutes` with plausible values everywhere.
MeasurementState Recorded(int64_t minutes) {
  const size_t n10 = static_cast<size_t>(minutes * 6000);
  const size_t n100 = n10 / 10;
  MeasurementState s;
  s.integrated = -23.0;
  s.momentary.resize(n10);
  for (size_t i = 0; i < n10; ++i) s.momentary[i] = -23.0f + 6.0f * std::sin(0.001f * static_cast<float>(i));
  s.shortTerm = s.momentary;
  s.truePeak.assign(n10, -3.0f);
  s.pauseFlags.assign(n10, 0);
  s.writtenFlags.assign(n10, kSlotWritten);
  s.momentaryEnergy.resize(n100);
  for (size_t i = 0; i < n100; ++i) s.momentaryEnergy[i] = std::pow(10.0f, s.momentary[i * 10] / 10.0f);
  s.shortTermEnergy = s.momentaryEnergy;
  s.blockFlags.assign(n100, kSlotWritten);
  return s;
}

// The meter playing on, on this thread (the rendering thread), at the end of
// a restored measurement. The engine's pool and spare storage are refilled
// every 10 blocks (about 100 ms of audio), as the housekeeping thread does.
class HostActions : public MeterTest {
 public:
  static constexpr long kBlocksAfter = 40;
  using MeterTest::SetLoop;

  // Plays in `timeBase` from host position `start` (-1: where a restored
  // measurement of `minutes` ends), then restores that measurement under it.
  void PlayOnRestored(int64_t minutes, int timeBase, bool autoReset, long start) {
    Open();
    SetValue(kChannelConfiguration, kConfigurationStereo);
    SetValue(kHistogramMode, timeBase);
    SetValue(kAutoReset, autoReset ? 1.0 : 0.0);
    meter->hostNotices.reserve(1024);  // the host's record, not the meter's
    block.Sine(0, -20.0, 997.0, kRate, 0);
    block.Sine(1, -26.0, 1499.0, kRate, 0);
    position = start >= 0 ? start : static_cast<long>(minutes) * 60 * static_cast<long>(kRate);
    Blocks(2);
    meter->GetEngine().RestoreState(Recorded(minutes));
    Blocks(20);
  }

  // Runs `count` blocks, the transport moving on while it runs.
  void Blocks(long count, bool running = true) {
    for (long b = 0; b < count; ++b) {
      if (blocksRun++ % 10 == 0 && refills) meter->GetEngine().ReleaseRetired();
      Counted([&] { Block(block, kBlock, position, running); });
      if (running) position += kBlock;
    }
  }

  // Runs `action` on this thread, counting what it allocates and faults.
  void Counted(const std::function<void()>& action) {
    const long faultsBefore = ThreadPageFaults();
    const int64_t freesBefore = allocation_counter::gFreed.load();
    allocations += AllocationsDuring(action);
    frees += allocation_counter::gFreed.load() - freesBefore;
    pageFaults += ThreadPageFaults() - faultsBefore;
  }

  // A parameter set through the fast-dispatch function, as a host's
  // automation makes it on its rendering thread between two blocks.
  void SetOnRenderingThread(int paramIdx, double value) {
    Counted([&] {
      IPlugAU::SetParamProc(meter.get(), static_cast<AudioUnitParameterID>(paramIdx), kAudioUnitScope_Global, 0,
                            static_cast<float>(value), 0);
    });
  }

  Signal block{kBlock};
  bool refills = true;  // false: nobody refills the pool or the spares
  long position = 0;
  long blocksRun = 0;
  int64_t allocations = 0;
  int64_t frees = 0;
  long pageFaults = 0;
};

struct HostActionCase {
  const char* name;
  int timeBase;
  bool autoReset;
  long start;  // host position of the playback the measurement is restored under; -1: its end
  std::function<void(HostActions&)> act;
};

constexpr long kSecond = 48000;

void PrintTo(const HostActionCase& c, std::ostream* os) { *os << c.name; }

// Each case: a playback, then the action, then 40 blocks.
std::vector<HostActionCase> HostActionCases() {
  const auto restart = [](HostActions& t) {
    t.Blocks(1, false);  // stopped for a block
    t.Blocks(1);         // the start, which resets the measurement
  };
  return {
      {"TimeBaseSetOnTheRenderingThread", kTimeCode, false, -1,
       [](HostActions& t) { t.SetOnRenderingThread(kHistogramMode, kElapsed); }},
      {"ChannelConfigurationSetOnTheRenderingThread", kTimeCode, false, -1,
       [](HostActions& t) { t.SetOnRenderingThread(kChannelConfiguration, kConfiguration51ITU); }},
      {"StandardSetOnTheRenderingThread", kTimeCode, false, -1,
       [](HostActions& t) { t.SetOnRenderingThread(kLoudnessStandard, kStandardATSC); }},
      {"TransportStartWithAutoResetInTimeCode", kTimeCode, true, -1, restart},
      {"TransportStartWithAutoResetInElapsed", kElapsed, true, -1, restart},
      {"TransportStartWithAutoResetInSystemTime", kSystemTime, true, -1, restart},
      {"FarLocateInTimeCode", kTimeCode, false, -1, [](HostActions& t) { t.position += 36000 * kSecond; }},
      {"LocateWithAutoReset", kTimeCode, true, -1, [](HostActions& t) { t.position += 60 * kSecond; }},
      {"LoopWrapWithPreRoll", kTimeCode, true, 60 * kSecond,
       [](HostActions& t) {
         // The loop starts 5 s before the measurement did: the host wraps
         // to it at the loop's end.
         t.SetLoop(55 * kSecond, t.position);
         t.position = 55 * kSecond;
       }},
      {"LoopWrapWithALongPreRollAndItsRewrite", kTimeCode, true, 70 * kSecond,
       [](HostActions& t) {
         // 65 s in front: the rewrite from the loop's start reaches, 24 s
         // later, the first cell at which the runs of seven levels begin.
         t.SetLoop(5 * kSecond, t.position);
         t.position = 5 * kSecond;
         t.Blocks(26 * kSecond / 480);  // blocks of 10 ms
       }},
  };
}

class HostActionTest : public HostActions, public ::testing::WithParamInterface<std::tuple<HostActionCase, int64_t>> {};

// Host actions on a measurement of a minute and of an hour: none of them,
// nor the blocks after it, allocates or frees on the rendering thread. What a reset or a pre-roll needs was made ready before,
// on other threads, and what it replaced is freed there.
TEST_P(HostActionTest, NeitherAllocatesNorFreesOnTheRenderingThread) {
  const HostActionCase& c = std::get<0>(GetParam());
  const int64_t minutes = std::get<1>(GetParam());
  PlayOnRestored(minutes, c.timeBase, c.autoReset, c.start);
  const int64_t restoredSlots = meter->GetEngine().HistoryLength10();
  ASSERT_GE(restoredSlots, minutes * 6000);
  allocations = 0;
  frees = 0;
  pageFaults = 0;
  const int64_t missesBefore = meter->GetEngine().PoolMisses();
  c.act(*this);
  Blocks(kBlocksAfter);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(frees, 0);  // what the action replaced is freed by other threads
  // A fault here may also be the first run of a page of the program's code
  // in this process, which no meter can avoid: recorded, judged by the bench.
  if (kPageFaultsAreTheMeters) RecordProperty("rendering_thread_page_faults", static_cast<int>(pageFaults));
  EXPECT_EQ(meter->GetEngine().PoolMisses() - missesBefore, 0);
  EXPECT_EQ(meter->GetEngine().SpareStorageMisses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Actions, HostActionTest,
                         ::testing::Combine(::testing::ValuesIn(HostActionCases()), ::testing::Values(1, 60)),
                         [](const ::testing::TestParamInfo<std::tuple<HostActionCase, int64_t>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "min";
                         });

// Bursts of resets, as a preset recall, an undo or a host's automation make
// them, in Elapsed, where every reset starts the history again at its first
// slot. Blocks follow each other at once, far faster than a host's, so the
// spare storages run out: a reset then empties the storage installed, at
// once, and neither allocates on the rendering thread nor is lost.
std::vector<HostActionCase> ResetBurstCases() {
  const auto configuration = [](long i) { return i % 2 ? kConfigurationStereo : kConfiguration51ITU; };
  return {
      {"PresetRecallBetweenTwoBlocks", kElapsed, false, -1,
       [](HostActions& t) {
         t.SetOnRenderingThread(kHistogramMode, kSystemTime);
         t.SetOnRenderingThread(kChannelConfiguration, kConfiguration51ITU);
         t.SetOnRenderingThread(kLoudnessStandard, kStandardATSC);
       }},
      {"ResetBeforeEachOfTenBlocks", kElapsed, false, -1,
       [configuration](HostActions& t) {
         for (long i = 0; i < 10; ++i) {
           t.SetOnRenderingThread(kChannelConfiguration, configuration(i));
           t.Blocks(1);
         }
       }},
      {"FourRestartsWithAutoResetThreeBlocksApart", kElapsed, true, -1,
       [](HostActions& t) {
         for (int restart = 0; restart < 4; ++restart) {
           t.Blocks(1, false);
           t.Blocks(2);
         }
       }},
  };
}

class ResetBurstTest : public HostActions, public ::testing::WithParamInterface<HostActionCase> {};

TEST_P(ResetBurstTest, NeitherAllocatesNorLosesAReset) {
  const HostActionCase& c = GetParam();
  PlayOnRestored(60, c.timeBase, c.autoReset, c.start);
  allocations = 0;
  frees = 0;
  c.act(*this);
  Blocks(kBlocksAfter);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(frees, 0);
  // The last reset was carried out where it was asked for: the history
  // holds the blocks after it (one 10 ms slot each), not the hour before.
  EXPECT_LE(meter->GetEngine().HistoryLength10(), kBlocksAfter + 3);
  EXPECT_GE(meter->GetEngine().HistoryLength10(), kBlocksAfter);
}

INSTANTIATE_TEST_SUITE_P(Bursts, ResetBurstTest, ::testing::ValuesIn(ResetBurstCases()),
                         [](const ::testing::TestParamInfo<HostActionCase>& info) { return info.param.name; });

// A burst of resets with nobody refilling, a block apart, at the end of an
// hour in Time Code, where each reset's first slot lies an hour from the
// measurement's first: the burst must take no more from the pool than it
// keeps in stock.
using StarvedResetBurst = HostActions;

TEST_F(StarvedResetBurst, NeitherAllocatesNorMissesThePoolAtTheEndOfAnHourInTimeCode) {
  PlayOnRestored(60, kTimeCode, false, -1);
  allocations = 0;
  frees = 0;
  const int64_t missesBefore = meter->GetEngine().PoolMisses();
  {
    const housekeeper::HoldBack nobodyRefills;
    refills = false;
    for (long i = 0; i < 10; ++i) {
      SetOnRenderingThread(kChannelConfiguration, i % 2 ? kConfigurationStereo : kConfiguration51ITU);
      Blocks(1);
    }
    Blocks(kBlocksAfter);
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(meter->GetEngine().PoolMisses() - missesBefore, 0);
}


// Restarts of a measurement longer than a few seconds with nobody refilling:
// the spares run out, and each reset restarts the installed storage in place.
// Over the same audio, the restarts take no more from the allocator on the
// rendering thread than the measurement does without them.
struct StarvedRestartsCase {
  const char* name;
  int timeBase;
  long secondsApart;
  int restarts;
};

void PrintTo(const StarvedRestartsCase& c, std::ostream* os) { *os << c.name; }

class StarvedRestarts : public HostActions, public ::testing::WithParamInterface<StarvedRestartsCase> {
 public:
  // What the rendering thread allocates over `restarts` spans of audio, each
  // begun by a reset when `resets`, on a fresh meter that played a minute.
  int64_t AllocationsOver(const StarvedRestartsCase& c, bool resets) {
    meter = std::make_unique<ScriptedMeter>();
    meter->transport.mTempo = kExactTempo;
    refills = true;
    blocksRun = 0;
    PlayOnRestored(1, c.timeBase, false, -1);
    allocations = 0;
    frees = 0;
    const housekeeper::HoldBack nobodyRefills;
    refills = false;
    for (int i = 0; i < c.restarts; ++i) {
      if (resets) SetOnRenderingThread(kChannelConfiguration, i % 2 ? kConfigurationStereo : kConfiguration51ITU);
      Blocks(c.secondsApart * kSecond / kBlock);
    }
    EXPECT_EQ(frees, 0);
    return allocations;
  }
};

TEST_P(StarvedRestarts, AllocateNoMoreThanTheSameAudioWithoutThem) {
  const StarvedRestartsCase& c = GetParam();
  const int64_t withoutResets = AllocationsOver(c, false);
  const int64_t withResets = AllocationsOver(c, true);
  RecordProperty("allocations_without_resets", static_cast<int>(withoutResets));
  RecordProperty("allocations_with_resets", static_cast<int>(withResets));
  EXPECT_GT(meter->GetEngine().SpareStorageMisses(), 0) << "a spare was ready at every reset";
  EXPECT_LE(withResets, withoutResets);
}

INSTANTIATE_TEST_SUITE_P(Spans, StarvedRestarts,
                         ::testing::Values(StarvedRestartsCase{"ThreeSecondsApartInTimeCode", kTimeCode, 3, 200},
                                           StarvedRestartsCase{"ThirtySecondsApartInTimeCode", kTimeCode, 30, 20}),
                         [](const ::testing::TestParamInfo<StarvedRestartsCase>& info) { return info.param.name; });

}  // namespace
