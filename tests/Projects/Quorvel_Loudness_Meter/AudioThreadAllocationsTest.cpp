// What the audio road allocates: nothing after the first block, however the
// histories grow. Their pages, leaves and directories come ready from the
// engine's pool, which the window's timer and the housekeeper's thread
// refill.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "MeterFixture.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "tests/support/AllocationCounter.h"

namespace {

using allocation_counter::AllocationsDuring;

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

}  // namespace
