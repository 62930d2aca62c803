// What the audio thread frees: nothing, when it resets a long measurement.
// Freeing the histories and gated sets is work that grows with the history,
// so it must happen on another thread. The program's operator delete counts
// the frees made by a thread while it has asked to be counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "EngineTestSupport.h"

namespace {

thread_local bool tCountFrees = false;
std::atomic<int> gCountedFrees{0};

void CountedFree(void* p) noexcept {
  if (p && tCountFrees) gCountedFrees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

void* Allocate(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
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
    EXPECT_EQ(FreesDuring([&] { c.reset(rig.meter); }), 0);
    EXPECT_EQ(rig.meter.HistoryLength10(), 1);
    rig.Feed(SineSegments({Stereo(-20, 30)}, 48000), 0, 48000 * 30, 4800);
  }
  // Another thread frees what the resets retired.
  std::thread other([&] { rig.meter.ReleaseRetired(); });
  other.join();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
