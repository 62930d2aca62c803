// Hosts that render a unit on a pool of threads, each block on whichever
// thread is free, and set its parameters from those threads between blocks;
// two renders at once through fast dispatch, the refused one's thread
// setting parameters beside the other; and a system short of memory on
// every thread but the one rendering. What the rendering threads allocate
// and free is counted (this program replaces operator new and delete).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  // Hands `job` over (null: the thread ends), to start at once; Wait()
  // returns once it ran.
  void Start(const std::function<void()>* job) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mJob = job;
      mHanded = true;
    }
    mChanged.notify_all();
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
  // After the last reset, 40 blocks: the history holds them (one 10 ms
  // slot each, and at most one block before them), not what came before,
  // whether the reset found a spare storage or not.
  void ExpectTheLastResetCarriedOut() {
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

// A thread that rendered before, but not last, sets a parameter and reads
// parameters back while another thread holds the instance lock: neither
// waits for the lock, the reads give the value it set although the set is
// still parked, and the next holder of the lock applies the set (here a
// host's read through the entry; a render through the AudioUnit does the
// same).
TEST_P(WorkerPoolSet, NeverWaitsForTheInstanceLock) {
  PoolThread pool[2];
  const std::function<void()> oneBlock = [this] { OneBlock(); };
  pool[0].Run(oneBlock);
  pool[1].Run(oneBlock);
  std::future<void> set;
  bool returned = false;
  Float32 readBack[2] = {-1.0f, -1.0f};
  {
    WDL_MutexLock heldElsewhere(&meter->GetMutex());
    set = std::async(std::launch::async, [&] {
      pool[0].Run([&] {
        SetParameter(*meter, GetParam(), kLoudnessStandard, kStandardATSC);
        IPlugAU::GetParamProc(meter.get(), kLoudnessStandard, kAudioUnitScope_Global, 0, &readBack[0]);
        CallEntry(*meter, kAudioUnitGetParameterSelect,
                  {ComponentWord(static_cast<AudioUnitParameterID>(kLoudnessStandard)),
                   ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global)),
                   ComponentWord(static_cast<AudioUnitElement>(0)), ComponentWord(&readBack[1])});
      });
    });
    returned = set.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  set.wait();
  ASSERT_TRUE(returned) << "the set or a read back waited for the lock";
  EXPECT_EQ(Param(kLoudnessStandard), kStandardEBUR128);  // parked
  EXPECT_EQ(readBack[0], kStandardATSC);
  EXPECT_EQ(readBack[1], kStandardATSC);
  Float32 value = 0.0f;
  CallEntry(*meter, kAudioUnitGetParameterSelect,
            {ComponentWord(static_cast<AudioUnitParameterID>(kLoudnessStandard)),
             ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global)),
             ComponentWord(static_cast<AudioUnitElement>(0)), ComponentWord(&value)});
  EXPECT_EQ(Param(kLoudnessStandard), kStandardATSC);
}

// A standard's reaction writes the split: sets parked while another thread
// holds the lock replay in the host's order, where the standard set again
// after the split (no change of standard) leaves the split as set.
TEST_F(WorkerPool, ParkedSetsKeepTheHostsOrderWhereAStandardWritesTheSplit) {
  PoolThread pool;
  pool.Run([this] { OneBlock(); });
  {
    WDL_MutexLock heldElsewhere(&meter->GetMutex());
    pool.Run([this] {
      SetParameter(*meter, SetWay::kFastDispatch, kLoudnessStandard, kStandardATSC);
      SetParameter(*meter, SetWay::kFastDispatch, kSplitUp, -18.0);
      SetParameter(*meter, SetWay::kFastDispatch, kLoudnessStandard, kStandardATSC);
    });
    EXPECT_EQ(Param(kLoudnessStandard), kStandardEBUR128);  // parked
  }
  Float32 split = 0.0f;
  CallEntry(*meter, kAudioUnitGetParameterSelect,
            {ComponentWord(static_cast<AudioUnitParameterID>(kSplitUp)),
             ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global)),
             ComponentWord(static_cast<AudioUnitElement>(0)), ComponentWord(&split)});
  EXPECT_EQ(Param(kLoudnessStandard), kStandardATSC);
  EXPECT_EQ(Param(kSplitUp), -18.0);
  EXPECT_EQ(split, -18.0f);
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

// A tone on every input channel, as a host's input call-back gives it.
OSStatus ToneInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, UInt32, UInt32 frames,
                   AudioBufferList* data) {
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(data->mBuffers[b].mData);
    if (!samples) continue;
    for (UInt32 i = 0; i < frames; ++i) {
      const double t = (timestamp->mSampleTime + i) / 48000.0;
      samples[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 997.0 * t));
    }
  }
  return noErr;
}

OSStatus SetProperty(IPlugAU& unit, AudioUnitPropertyID id, AudioUnitScope scope, const void* data, UInt32 size) {
  return CallEntry(unit, kAudioUnitSetPropertySelect,
                   {ComponentWord(id), ComponentWord(scope), ComponentWord(static_cast<AudioUnitElement>(0)),
                    ComponentWord(data), ComponentWord(size)});
}

// The unit stereo in and out, fed by the host's input call-back, rendered
// through its fast-dispatch render function. A render can be held inside,
// in its pre-render notification, while another thread acts.
class WorkerPoolRenders : public WorkerPool {
 protected:
  enum Stage : int { kIdle, kHeldInside, kLetGo };

  void SetUp() override {
    WorkerPool::SetUp();
    AudioStreamBasicDescription format;
    IPlugAU::MakeDefaultASBD(&format, kRate, 2, false);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
      ASSERT_EQ(SetProperty(*meter, kAudioUnitProperty_StreamFormat, scope, &format, sizeof format), noErr);
    const UInt32 maxFrames = kBlock;
    ASSERT_EQ(SetProperty(*meter, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, &maxFrames,
                          sizeof maxFrames),
              noErr);
    const AURenderCallbackStruct input{&ToneInput, nullptr};
    ASSERT_EQ(SetProperty(*meter, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, &input, sizeof input),
              noErr);
    ASSERT_EQ(CallEntry(*meter, kAudioUnitAddRenderNotifySelect,
                        {ComponentWord(&WorkerPoolRenders::HoldArmedRender), ComponentWord(this)}),
              noErr);
    ASSERT_EQ(CallEntry(*meter, kAudioUnitInitializeSelect, {}), noErr);
  }

  // A block of 10 ms at sample `at` through fast dispatch; a render that
  // comes while another is running leaves the transport alone, as the
  // running one reads it.
  OSStatus RenderFast(long at, bool moveTransport) {
    if (moveTransport) {
      meter->transport.mPPQPos = static_cast<double>(at) / 32768.0;
      meter->transport.mTransportIsRunning = true;
    }
    std::vector<float> samples(2 * kBlock);
    std::vector<unsigned char> listBytes(QlmAudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    list->mNumberBuffers = 2;
    for (size_t c = 0; c < 2; ++c)
      list->mBuffers[c] = AudioBuffer{1, kBlock * sizeof(float), samples.data() + c * kBlock};
    AudioTimeStamp timestamp = {};
    timestamp.mSampleTime = static_cast<double>(at);
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    return IPlugAU::RenderProc(meter.get(), &flags, &timestamp, 0, kBlock, list);
  }

  // The next render, once armed, stops in its pre-render notification (after
  // the render claim, before anything is measured) until it is let go.
  // The hand-off is made of relaxed atomics on purpose: they order nothing
  // for ThreadSanitizer, so what another thread does meanwhile is as
  // unordered with the rest of the render as on a host's two threads. A lock
  // or a condition variable would order it before the render's measuring
  // and hide any race between the two.
  static OSStatus HoldArmedRender(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                  UInt32, AudioBufferList*) {
    auto* test = static_cast<WorkerPoolRenders*>(refCon);
    if (!(*flags & kAudioUnitRenderAction_PreRender)) return noErr;
    if (!test->armed.exchange(false, std::memory_order_relaxed)) return noErr;
    test->stage.store(kHeldInside, std::memory_order_relaxed);
    AwaitStage(test->stage, kLetGo);
    return noErr;
  }
  // Gives up after a while, so that a fault shows as a failed expectation
  // rather than a test that never ends.
  static void AwaitStage(const std::atomic<int>& stage, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stage.load(std::memory_order_relaxed) != wanted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }

  std::atomic<bool> armed{false};
  std::atomic<int> stage{kIdle};
};

// Two threads render one unit through fast dispatch: the one that rendered
// the block before comes again while the other is inside its render, is
// refused, and sets the channel configuration and the time base by fast
// dispatch. Its sets are made beside the render, which is held until they
// returned. The first set's reset leaves the position to be taken from the
// timeline at the next engine call, and the second comes with that still
// pending: neither may touch what the render uses outside the engine's turn
// (its position), though their thread measured last.
TEST_F(WorkerPoolRenders, SetsOfARefusedRenderBesideAnotherWaitForTheirTurn) {
  PoolThread renderer, setter;
  for (int round = 0; round < 20; ++round) {
    const long setterAt = position;
    const long rendererAt = position + kBlock;
    position += 2 * kBlock;
    OSStatus setterRendered = -1, rendered = -1, refused = -1;
    const std::function<void()> ownBlock = [&] { setterRendered = RenderFast(setterAt, true); };
    const std::function<void()> heldBlock = [&] { rendered = RenderFast(rendererAt, true); };
    const std::function<void()> refusedBlockAndSets = [&] {
      AwaitStage(stage, kHeldInside);
      refused = RenderFast(rendererAt, false);
      ResetBy(SetWay::kFastDispatch);
      SetParameter(*meter, SetWay::kFastDispatch, kHistogramMode, stereo ? kElapsed : kSystemTime);
      stage.store(kLetGo, std::memory_order_relaxed);
    };
    setter.Run(ownBlock);
    stage.store(kIdle, std::memory_order_relaxed);
    armed.store(true, std::memory_order_relaxed);
    renderer.Start(&heldBlock);
    setter.Start(&refusedBlockAndSets);
    renderer.Wait();
    setter.Wait();
    ASSERT_EQ(setterRendered, noErr);
    ASSERT_EQ(rendered, noErr);
    ASSERT_EQ(refused, kAudioUnitErr_CannotDoInCurrentContext) << "the two renders did not meet";
  }
  ExpectTheLastResetCarriedOut();
}

// Short of memory on every thread but this one, which renders: the
// housekeeper's sweeps and another thread's refill fail. The unit measures
// on, a reset empties the storage installed rather than allocating new
// storage here, and once memory is there again the stocks are refilled and
// resets take ready storage again.
TEST_F(WorkerPool, ShortOfMemoryElsewhereMeasuresOnAndRecovers) {
  allocation_counter::tSpared = true;
  allocation_counter::gFailOthers = true;
  bool refillThrew = false;
  // Each reset comes after more than a restart clears in place, so that
  // the spares run out.
  constexpr int kBlocksOfAMeasurement = 300;
  for (int b = 0; b < 30; ++b) {
    Blocks(kBlocksOfAMeasurement);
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
  EXPECT_GT(meter->GetEngine().SpareStorageMisses(), 0);
  allocation_counter::gFailOthers = false;
  ExpectTheLastResetCarriedOut();

  // Both spares are there again: two resets with measurements between them
  // take them, and a third waits for none.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int64_t missesBefore = meter->GetEngine().SpareStorageMisses();
  for (int reset = 0; reset < 3; ++reset) {
    Blocks(kBlocksOfAMeasurement);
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
