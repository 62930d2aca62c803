// Hosts that render a unit on a pool of threads, each block on whichever
// thread is free, and set its parameters from those threads between blocks;
// two renders at once beside such a set; and a system short of memory on
// every thread but the one rendering. What the rendering threads allocate
// and free is counted (this program replaces operator new and delete).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "MeterFixture.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IPlugAU.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace qlm;

// A thread of a host's pool: runs the jobs it is handed, one at a time.
class PoolThread {
 public:
  PoolThread() : mThread([this] { Loop(); }) {}
  ~PoolThread() {
    Start(nullptr);
    mChanged.notify_all();
    mThread.join();
  }
  PoolThread(const PoolThread&) = delete;
  PoolThread& operator=(const PoolThread&) = delete;

  // Hands `job` over (null: the thread ends); Wait() returns once it ran.
  void Start(const std::function<void()>* job) {
    std::lock_guard<std::mutex> lock(mMutex);
    mJob = job;
    mHanded = true;
  }
  void Wait() {
    mChanged.notify_all();
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return !mHanded; });
  }
  void Run(const std::function<void()>& job) {
    Start(&job);
    Wait();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mChanged.wait(lock, [this] { return mHanded; });
      const std::function<void()>* job = mJob;
      if (!job) return;
      lock.unlock();
      (*job)();
      lock.lock();
      mHanded = false;
      mChanged.notify_all();
    }
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  const std::function<void()>* mJob = nullptr;
  bool mHanded = false;
  std::thread mThread;  // last: starts once the rest is made
};

// Calls of the component entry as a host's client calls send them.
ComponentResult CallEntry(IPlugAU& unit, SInt16 selector, std::initializer_list<intptr_t> arguments) {
  struct {
    ComponentParameters head;
    intptr_t more[7];
  } call = {};
  call.head.what = selector;
  call.head.paramSize = static_cast<UInt8>(arguments.size() * sizeof(intptr_t));
  intptr_t* words = call.head.params;
  for (intptr_t word : arguments) *words++ = word;
  return IPlugAU::IPlugAUEntry(&call.head, &unit, nullptr);
}

// The three ways a host sets a parameter.
enum class SetWay { kFastDispatch, kEntry, kScheduled };

void SetParameter(IPlugAU& unit, SetWay way, int paramIdx, double value) {
  const auto id = static_cast<AudioUnitParameterID>(paramIdx);
  const auto plain = static_cast<float>(value);
  switch (way) {
    case SetWay::kFastDispatch: IPlugAU::SetParamProc(&unit, id, kAudioUnitScope_Global, 0, plain, 0); break;
    case SetWay::kEntry:
      CallEntry(unit, kAudioUnitSetParameterSelect,
                {ComponentWord(id), ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global)),
                 ComponentWord(static_cast<AudioUnitElement>(0)), ComponentWord(plain), ComponentWord(UInt32(0))});
      break;
    case SetWay::kScheduled: {
      AudioUnitParameterEvent event = {};
      event.scope = kAudioUnitScope_Global;
      event.parameter = id;
      event.eventType = kParameterEvent_Immediate;
      event.eventValues.immediate.value = plain;
      CallEntry(unit, kAudioUnitScheduleParametersSelect, {ComponentWord(&event), ComponentWord(UInt32(1))});
      break;
    }
  }
}

// The meter measuring in Elapsed, where a reset starts the history again at
// its first slot, with a few seconds measured.
class WorkerPool : public MeterTest {
 protected:
  void SetUp() override {
    Open();
    SetValue(kChannelConfiguration, kConfigurationStereo);
    SetValue(kHistogramMode, kElapsed);
    meter->hostNotices.reserve(4096);  // the host's record, not the meter's
    block.Sine(0, -20.0, 997.0, kRate, 0);
    block.Sine(1, -26.0, 1499.0, kRate, 0);
    Blocks(300);
  }
  void TearDown() override {
    allocation_counter::gFailOthers = false;
    allocation_counter::tSpared = false;
  }

  // One block of 10 ms, the transport playing on.
  void OneBlock() {
    Block(block, kBlock, position, true);
    position += kBlock;
  }
  void Blocks(int count) {
    for (int i = 0; i < count; ++i) OneBlock();
  }
  // Runs `job` counting what this thread allocates and frees.
  void Counted(const std::function<void()>& job) {
    const int64_t freesBefore = allocation_counter::gFreed.load();
    allocations += allocation_counter::AllocationsDuring(job);
    frees += allocation_counter::gFreed.load() - freesBefore;
  }
  // A reset by a set of the channel configuration, stereo and 5.1 in turn.
  void ResetBy(SetWay way) {
    stereo = !stereo;
    SetParameter(*meter, way, kChannelConfiguration, stereo ? kConfigurationStereo : kConfiguration51ITU);
  }
  // Blocks at a host's pace until a reset that waits for storage has been
  // carried out: the blocks here follow each other far faster than a host's,
  // and the housekeeper may not have built the next storage yet.
  void BlocksUntilNoResetWaits() {
    for (int b = 0; b < 400 && meter->GetEngine().ResetDeferred(); ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      OneBlock();
    }
    ASSERT_FALSE(meter->GetEngine().ResetDeferred());
  }
  // After the waiting reset, 40 blocks: the history holds them (one 10 ms
  // slot each, and at most one block before them), not what came before.
  void ExpectTheLastResetCarriedOut() {
    BlocksUntilNoResetWaits();
    Blocks(40);
    EXPECT_LE(meter->GetEngine().HistoryLength10(), 42);
    EXPECT_GE(meter->GetEngine().HistoryLength10(), 40);
  }

  Signal block{kBlock};
  long position = 0;
  bool stereo = true;
  std::atomic<int64_t> allocations{0};
  std::atomic<int64_t> frees{0};
};

// Two threads render in turn, never at once, each setting parameters that
// reset the measurement before its own block, by fast dispatch and through
// the entry: whichever thread rendered last, neither allocates nor frees.
TEST_F(WorkerPool, ThreadsRenderingInTurnNeitherAllocateNorFree) {
  PoolThread pool[2];
  const std::function<void()> setsAndBlock = [this] {
    Counted([this] {
      SetParameter(*meter, SetWay::kFastDispatch, kHistogramMode, stereo ? kSystemTime : kElapsed);
      ResetBy(SetWay::kEntry);
      OneBlock();
    });
  };
  for (int b = 0; b < 20; ++b) {
    pool[b % 2].Run(setsAndBlock);
    // At about a host's pace (a block of 10 ms): the housekeeper, woken by
    // each reset, stocks the next storage and the pages of its growth in time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(frees.load(), 0);
  ExpectTheLastResetCarriedOut();
}

class WorkerPoolSet : public WorkerPool, public ::testing::WithParamInterface<SetWay> {};

// A thread that rendered before, but not last, sets a parameter while
// another thread holds the instance lock: the set does not wait for the
// lock, and the next holder of the lock applies it (here a host's call
// through the entry; a render through the AudioUnit does the same).
TEST_P(WorkerPoolSet, NeverWaitsForTheInstanceLock) {
  PoolThread pool[2];
  const std::function<void()> oneBlock = [this] { OneBlock(); };
  pool[0].Run(oneBlock);
  pool[1].Run(oneBlock);
  std::future<void> set;
  bool returned = false;
  {
    WDL_MutexLock heldElsewhere(&meter->GetMutex());
    set = std::async(std::launch::async, [&] {
      pool[0].Run([this] { SetParameter(*meter, GetParam(), kLoudnessStandard, kStandardATSC); });
    });
    returned = set.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  set.wait();
  ASSERT_TRUE(returned) << "the set waited for the lock";
  EXPECT_EQ(Param(kLoudnessStandard), kStandardEBUR128);  // parked
  Float32 value = 0.0f;
  CallEntry(*meter, kAudioUnitGetParameterSelect,
            {ComponentWord(static_cast<AudioUnitParameterID>(kLoudnessStandard)),
             ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global)),
             ComponentWord(static_cast<AudioUnitElement>(0)), ComponentWord(&value)});
  EXPECT_EQ(Param(kLoudnessStandard), kStandardATSC);
}

std::string NameOfWay(const ::testing::TestParamInfo<SetWay>& info) {
  switch (info.param) {
    case SetWay::kFastDispatch: return "FastDispatch";
    case SetWay::kEntry: return "Entry";
    case SetWay::kScheduled: return "Scheduled";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Ways, WorkerPoolSet,
                         ::testing::Values(SetWay::kFastDispatch, SetWay::kEntry, SetWay::kScheduled), NameOfWay);

// One thread renders while another, which rendered the block before, sets
// the time base and the channel configuration (a host whose second render
// of the unit at once was refused): the sets wait for their turn or wait for
// the next block, never change the engine beside the render.
TEST_F(WorkerPool, SetsBesideAnotherThreadsRenderWaitForTheirTurn) {
  PoolThread renderer, setter;
  const std::function<void()> oneBlock = [this] { OneBlock(); };
  // Nothing orders this block after the sets, whichever runs first: the
  // renderer's position and the sets' changes must not meet in the engine.
  const std::function<void()> blockSoon = [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OneBlock();
  };
  const std::function<void()> sets = [this] {
    SetParameter(*meter, SetWay::kFastDispatch, kHistogramMode, stereo ? kSystemTime : kElapsed);
    ResetBy(SetWay::kFastDispatch);
  };
  for (int round = 0; round < 100; ++round) {
    setter.Run(oneBlock);
    renderer.Start(&blockSoon);
    setter.Start(&sets);
    renderer.Wait();
    setter.Wait();
  }
  ExpectTheLastResetCarriedOut();
}

// Short of memory on every thread but this one, which renders: the
// housekeeper's sweeps and another thread's refill fail. The unit measures
// on, a reset waits for storage rather than allocating it here, and once
// memory is there again the stocks are refilled, the waiting reset is
// carried out and resets take ready storage again.
TEST_F(WorkerPool, ShortOfMemoryElsewhereMeasuresOnAndRecovers) {
  allocation_counter::tSpared = true;
  allocation_counter::gFailOthers = true;
  bool refillThrew = false;
  for (int b = 0; b < 30; ++b) {
    ResetBy(SetWay::kFastDispatch);
    OneBlock();
    if (b % 10 == 5) {
      std::thread other([&] {
        try {
          meter->GetEngine().ReleaseRetired();
        } catch (...) {
          refillThrew = true;
        }
      });
      other.join();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // housekeeper sweeps fail meanwhile
  }
  EXPECT_FALSE(refillThrew);
  EXPECT_TRUE(meter->GetEngine().ResetDeferred());
  allocation_counter::gFailOthers = false;

  // The housekeeper's next sweep stocks up; the waiting reset follows.
  ExpectTheLastResetCarriedOut();

  // Both spares are there again: two resets with blocks between them take
  // them, and a third waits for none.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int64_t missesBefore = meter->GetEngine().SpareStorageMisses();
  for (int reset = 0; reset < 3; ++reset) {
    Counted([this] {
      ResetBy(SetWay::kFastDispatch);
      OneBlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(frees.load(), 0);
  EXPECT_EQ(meter->GetEngine().SpareStorageMisses(), missesBefore);
  ExpectTheLastResetCarriedOut();
}

}  // namespace
