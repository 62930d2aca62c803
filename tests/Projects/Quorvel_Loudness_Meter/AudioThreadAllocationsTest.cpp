// What the audio road allocates: nothing after the first block, however the
// histories grow. Their pages, leaves and directories come ready from the
// engine's pool, which the window's timer refills. The program's operator
// new counts the allocations made by a thread while it has asked to be
// counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "MeterFixture.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"

namespace {

thread_local bool tCountAllocations = false;
std::atomic<int64_t> gCountedAllocations{0};

void* CountedAllocate(std::size_t size) {
  if (tCountAllocations) gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// Allocations made by this thread while `action` runs.
template <class Action>
int64_t AllocationsDuring(Action&& action) {
  const int64_t before = gCountedAllocations.load();
  tCountAllocations = true;
  action();
  tCountAllocations = false;
  return gCountedAllocations.load() - before;
}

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

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
