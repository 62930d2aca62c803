// Changes to a long-running measurement: a new rate between two blocks, a
// reader kept across a restore, far jumps, and the gated sets a restore
// builds in bulk.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineTestSupport.h"
#include "PageFaultSupport.h"

namespace {

Signal Tone() {
  return [](int ch, int64_t n) { return 0.3 * std::sin(0.05 * static_cast<double>(n) + ch); };
}

// A block that arrives after a lower rate was set, before anything else,
// must run from its own samples: the step counters of the old rate lie past
// the new step lengths.
TEST(EngineChanges, BlockAfterALowerRateReadsOnlyItsOwnSamples) {
  struct Case { double from, to; int64_t fed; };
  const Case cases[] = {{96000, 48000, 900}, {192000, 44100, 4000}, {48000, 1000, 479}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    MeterRig rig(c.from, 2, 1, 2);
    rig.Feed(Tone(), 0, c.fed, 512);
    rig.meter.Prepare(c.to, 2);
    rig.Feed(Tone(), 0, 4096, 512);
    const int64_t per10 = static_cast<int64_t>(c.to / 100);
    EXPECT_GE(rig.meter.Slot10(), 4096 / per10 - 1);
  }
}

// A rate change that resets does both in one hand-over: the first block at
// the new rate writes into an emptied history from slot 0.
TEST(EngineChanges, RateChangeWithResetEmptiesInTheSameHandOver) {
  MeterRig rig(48000, 2, 1, 2);
  rig.Feed(Tone(), 0, 48000 * 3, 512);
  EXPECT_TRUE(rig.meter.Prepare(44100, 2, true));
  EXPECT_EQ(rig.meter.HistoryLength10(), 1);
  EXPECT_EQ(rig.meter.IntegratedCount(), 0.0);
  EXPECT_FALSE(rig.meter.Prepare(44100, 2, true));  // same rate: nothing reset
}

// A reader keeps the histories as they were when it started, whatever a
// restore does meanwhile: shorter or longer, every slot it can reach reads
// the value it saw, never storage that was freed or never written.
TEST(EngineChanges, ReaderKeepsItsViewAcrossARestore) {
  const size_t restoredLengths[] = {3, 20000};
  for (size_t restored : restoredLengths) {
    SCOPED_TRACE(restored);
    MeterRig rig(48000, 2, 1, 2);
    rig.Feed(Tone(), 0, 48000 * 8, 4096);
    HistoryReader reader(rig.meter);
    const int64_t length = reader.Length10();
    std::vector<float> before(static_cast<size_t>(length));
    std::vector<int32_t> flagsBefore(static_cast<size_t>(length));
    reader.CopyLevels(LevelHistory::kShortTerm, 0, length, before.data());
    reader.CopyFlags(FlagHistory::kWritten, 0, length, flagsBefore.data());

    MeasurementState other;
    other.shortTerm.assign(restored, -33.0f);
    other.writtenFlags.assign(restored, kSlotWritten);
    other.momentaryEnergy.assign(restored / 10 + 1, 1e-3f);
    rig.meter.RestoreState(other);
    ASSERT_EQ(rig.meter.HistoryLength10(), static_cast<int64_t>(restored));

    EXPECT_TRUE(reader.LayoutChanged());
    for (int64_t k = 0; k < length; ++k) {
      ASSERT_EQ(reader.Level(LevelHistory::kShortTerm, k), before[static_cast<size_t>(k)]) << k;
      ASSERT_EQ(reader.Flag(FlagHistory::kWritten, k), flagsBefore[static_cast<size_t>(k)]) << k;
    }
    EXPECT_EQ(reader.LevelMax(LevelHistory::kShortTerm, 0, length), *std::max_element(before.begin(), before.end()));
  }
}

// Jumps far ahead (a host position near 2^31 samples, ten hours on) leave
// the skipped slots unstored: they read as "no value" and a capture holds
// them as the gap fill.
TEST(EngineChanges, FarJumpsLeaveSkippedSlotsAsNoValue) {
  struct Case { double fs; int64_t position; };
  const Case cases[] = {{44100, 2147483647LL - 44100}, {48000, 48000LL * 36000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    MeterRig rig(c.fs, 2, 1, 2);
    rig.meter.SetTimeBase(false, true, false);
    rig.Feed(Tone(), 0, static_cast<int64_t>(c.fs), 512);
    rig.meter.ClearAfterJump();
    rig.meter.SetPosition(c.position);
    rig.Feed(Tone(), 0, static_cast<int64_t>(c.fs), 512);
    const int64_t per10 = static_cast<int64_t>(c.fs / 100);
    const int64_t last = rig.meter.Slot10();
    EXPECT_GE(last, c.position / per10);
    EXPECT_EQ(rig.meter.HistoryLength10(), last + 1);
    HistoryReader reader(rig.meter);
    const int64_t skipped = c.position / per10 - 200;
    EXPECT_EQ(reader.FlagMax(FlagHistory::kWritten, 101, skipped), kSlotNeverWritten);
    EXPECT_EQ(reader.LevelMax(LevelHistory::kShortTerm, 101, skipped), -100.0f);
    EXPECT_EQ(reader.FlagMax(FlagHistory::kPause, 101, skipped), 1);
    EXPECT_EQ(reader.Flag(FlagHistory::kWritten, last), kSlotWrittenInWarmUp);
  }
}

// The gated sets a restore builds from the energies in one pass hold what
// writing the slots one by one would: counts, sums and every rank. Short
// sets are sorted by comparison, long ones by digits; each is built in one
// slab, of large pages for the longest; every size is here.
TEST(EngineChanges, GatedSetBuiltInBulkMatchesOneByOne) {
  for (size_t slots : {500, 30000, 120000}) {
    SCOPED_TRACE(slots);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-90.0f, 0.0f);
    std::vector<float> energies(slots);
    for (float& e : energies) e = std::pow(10.0f, level(random) / 10.0f);
    for (size_t i = 0; i < energies.size(); i += 17) energies[i] = energies[i / 2];  // ties
    GateSet bulk(energies);
    GateSet oneByOne;
    for (size_t i = 0; i < energies.size(); ++i) oneByOne.SetSlot(i, energies[i]);
    ASSERT_EQ(bulk.Count(), oneByOne.Count());
    EXPECT_TRUE(bulk.TotalSum() == oneByOne.TotalSum());
    const LargeVector<float> sorted = GateSet::SortedPassing(energies);
    ASSERT_EQ(static_cast<int64_t>(sorted.size()), bulk.Count());
    for (int64_t r = 0; r < bulk.Count(); ++r) {
      ASSERT_EQ(bulk.EnergyOfRank(r), oneByOne.EnergyOfRank(r)) << r;
      ASSERT_EQ(sorted[static_cast<size_t>(r)], oneByOne.EnergyOfRank(r)) << r;
    }
    // Slots of the bulk set can be rewritten afterwards like any other.
    for (size_t i = 0; i < energies.size(); i += 3) {
      bulk.SetSlot(i, 0.0f);
      oneByOne.SetSlot(i, 0.0f);
    }
    EXPECT_EQ(bulk.Count(), oneByOne.Count());
    EXPECT_TRUE(bulk.TotalSum() == oneByOne.TotalSum());
    const GateResult a = ComputeRange(bulk), b = ComputeRange(oneByOne);
    EXPECT_EQ(a.value, b.value);
    // And grow past what the build held, at the end and far beyond its
    // index's first tables (the set frees each block where it came from).
    for (size_t i = slots; i < slots + 200; ++i) {
      bulk.SetSlot(i, energies[i - slots]);
      oneByOne.SetSlot(i, energies[i - slots]);
    }
    bulk.SetSlot(slots + 5000000, 0.5);
    oneByOne.SetSlot(slots + 5000000, 0.5);
    EXPECT_EQ(bulk.Count(), oneByOne.Count());
    EXPECT_TRUE(bulk.TotalSum() == oneByOne.TotalSum());
  }
}

// What a display read stays valid while a later reader sees the same count
// of history changes: the count moves with every kind of change, also with a
// replay that writes over old slots without growing the history.
TEST(EngineChanges, EveryHistoryChangeMovesTheChangeCount) {
  struct Case {
    const char* name;
    std::function<void(MeterRig&)> change;
  };
  const Case cases[] = {
      {"new slot", [](MeterRig& rig) { rig.Feed(Tone(), 0, 480, 480); }},
      {"replay over old slots", [](MeterRig& rig) {
         rig.meter.ClearAfterJump();
         rig.meter.SetPosition(0);
         rig.Feed([](int, int64_t) { return 0.0; }, 0, 48000, 480);
       }},
      {"reset", [](MeterRig& rig) { rig.meter.ResetAllBuffers(); }},
      {"restore", [](MeterRig& rig) { rig.meter.RestoreState(rig.meter.CaptureState()); }},
      {"pre-roll", [](MeterRig& rig) { rig.meter.InsertAtBeginningAfterLoopingToStart(48000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeterRig rig(48000, 2, 1, 2);
    rig.meter.SetTimeBase(false, true, false);
    rig.Feed(Tone(), 0, 48000 * 3, 480);
    const uint64_t before = HistoryReader(rig.meter).Changes();
    EXPECT_EQ(HistoryReader(rig.meter).Changes(), before);  // reading alone changes nothing
    c.change(rig);
    EXPECT_NE(HistoryReader(rig.meter).Changes(), before);
  }
}

// Renders `blocks` blocks of a steady tone on every channel.
void RenderTone(LoudnessMeter& meter, std::vector<std::vector<double>>& buffers, int channels, int blocks) {
  std::vector<double*> pointers;
  for (int ch = 0; ch < channels; ++ch) pointers.push_back(buffers[static_cast<size_t>(ch)].data());
  for (int b = 0; b < blocks; ++b) meter.ProcessBlock(pointers.data(), 0, 512);
}

// Runs `work` on a thread whose stack is freshly mapped, so that none of its
// pages has been touched (the system library reuses the stacks of ended
// threads, which earlier work may have touched deep down).
template <class Work>
void RunOnFreshStack(Work work) {
  constexpr size_t kStack = size_t(1) << 20;
  void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kStack);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<Work*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  munmap(stack, kStack);
}

// The block path's scratch grows with the channels; a thread that has
// rendered stereo must take no page fault when the layout widens to 5.1.
// (This thread runs the 5.1 path first, so its program pages are in.)
TEST(EngineChanges, AWiderLayoutTakesNoPageFaultOnTheRenderingThread) {
  if (!FaultsAreTheProgramsOwn()) GTEST_SKIP() << "the sanitizers' shadow memory faults beside every write";
  std::vector<std::vector<double>> tone(6, std::vector<double>(512));
  for (auto& channel : tone)
    for (size_t n = 0; n < channel.size(); ++n) channel[n] = 0.3 * std::sin(0.05 * static_cast<double>(n));
  {
    TransportPlug plug;
    LoudnessMeter warm(&plug);
    warm.Prepare(48000.0, 6);
    warm.SetChannelConfiguration(6, LoudnessMeter::kFiveOneItu);
    RenderTone(warm, tone, 6, 20);
  }
  long faults = -1;
  RunOnFreshStack([&] {
    TransportPlug plug;
    LoudnessMeter meter(&plug);
    meter.Prepare(48000.0, 6);
    meter.SetChannelConfiguration(2, LoudnessMeter::kStereo);
    RenderTone(meter, tone, 2, 20);
    meter.SetChannelConfiguration(6, LoudnessMeter::kFiveOneItu);
    RenderTone(meter, tone, 6, 1);  // the reset's fresh histories take their first writes
    const long before = MinorFaultsOfThisThread();
    RenderTone(meter, tone, 6, 20);
    faults = MinorFaultsOfThisThread() - before;
  });
  EXPECT_EQ(faults, 0);
}

}  // namespace
