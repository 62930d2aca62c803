// What the audio thread frees: nothing, when it resets a long measurement
// inside a block. Freeing the histories and gated sets is work that grows
// with the history, so it must happen on another thread, or on the same one
// once it is outside its blocks. The program's operator new and delete count
// the blocks alive and the frees made by a thread while it has asked to be
// counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "EngineTestSupport.h"

namespace {

thread_local bool tCountFrees = false;
std::atomic<int> gCountedFrees{0};
std::atomic<int64_t> gLiveBlocks{0};

void CountedFree(void* p) noexcept {
  if (!p) return;
  if (tCountFrees) gCountedFrees.fetch_add(1, std::memory_order_relaxed);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void* Allocate(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) {
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}

// Frees made by this thread while `action` runs.
template <class Action>
int FreesDuring(Action&& action) {
  gCountedFrees = 0;
  tCountFrees = true;
  action();
  tCountFrees = false;
  return gCountedFrees.load();
}

class AudioThreadFrees : public ::testing::Test {
 protected:
  AudioThreadFrees() : rig(48000, 2, 1, 2) {
    // Enough level changes that the gated sets hold thousands of entries.
    rig.Feed(SineSegments({Stereo(-20, 30), Stereo(-35, 30)}, 48000), 0, 48000 * 60, 4800);
  }
  MeterRig rig;  // fed on this thread: this is the audio thread
};

TEST_F(AudioThreadFrees, NoneWhenTheAudioThreadResets) {
  ASSERT_GT(rig.meter.IntegratedCount(), 500.0);
  struct Case {
    const char* caller;
    void (*reset)(LoudnessMeter&);
  };
  const Case cases[] = {
      {"ResetOnAudioThread", [](LoudnessMeter& m) { m.ResetOnAudioThread(); }},
      {"ResetAllBuffers", [](LoudnessMeter& m) { m.ResetAllBuffers(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    EXPECT_EQ(FreesDuring([&] {
                LoudnessMeter::RealtimeScope block;  // as the audio road resets, inside a block
                c.reset(rig.meter);
              }),
              0);
    EXPECT_EQ(rig.meter.HistoryLength10(), 1);
    rig.Feed(SineSegments({Stereo(-20, 30)}, 48000), 0, 48000 * 30, 4800);
  }
  // Another thread frees what the resets retired.
  std::thread other([&] { rig.meter.ReleaseRetired(); });
  other.join();
}

// An offline host restores and renders on one thread: what a restore
// replaces is freed by the restore itself, not kept for a thread that never
// comes.
TEST_F(AudioThreadFrees, TheThreadThatRendersFreesWhatItsRestoresReplace) {
  MeasurementState hour;
  constexpr size_t kSlots = 60 * 6000;
  for (std::vector<float>* levels : {&hour.momentary, &hour.shortTerm, &hour.truePeak}) levels->assign(kSlots, -23.0f);
  hour.pauseFlags.assign(kSlots, 0);
  hour.writtenFlags.assign(kSlots, kSlotWritten);
  hour.momentaryEnergy.assign(kSlots / 10, 0.005f);
  hour.shortTermEnergy.assign(kSlots / 10, 0.005f);
  const Signal sine = SineSegments({Stereo(-20, 1)}, 48000);
  const auto restoreThenRender = [&] {
    rig.meter.RestoreState(hour);
    rig.Feed(sine, 0, 4800, 4800);
  };
  restoreThenRender();
  const int64_t live = gLiveBlocks.load();
  for (int i = 0; i < 4; ++i) restoreThenRender();
  // An hour's stores are thousands of blocks; a few come and go with the
  // pool's stock.
  EXPECT_LT(gLiveBlocks.load() - live, 200);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
