// The audio road in real time while a host thread acts on the meter.
//
// A rendering thread runs 512-frame stereo blocks at 48 kHz through the
// plug-in (interface installed), paced like a host; another thread does
// each host action in turn on a measurement of 1 min, 1 h and 24 h (filled
// by restoring a synthetic state). For each action and history it prints
//   worst_block_us ACTION HISTORY VALUE median_block_us VALUE
// over the blocks rendered from the action's start until shortly after it
// returned, and over at least 64 blocks (0.68 s). Each action runs several
// times (15 unless --runs says): the worst block is the median over the
// runs of each run's worst block, the median block the median of every block
// of every run. A single run's worst block is mostly the machine's own
// scheduling noise, several times the median even with nothing else running,
// and would not compare from run to run. Then the memory a 10 h jump adds, and the cost of the audio road
// with the interface against the engine alone on the same blocks:
//   jump_10h_added_bytes HISTORY VALUE
//   road_vs_engine RATIO
// Then two runs on the longest history:
//   worst_block_us steady 24h VALUE median_block_us VALUE
//   steady_detail 24h worst_block_cpu_us VALUE repeated_worst_us VALUE machine_worst_us VALUE
//     10 minutes of audio, rendered ten times as fast as a host would, with
//     nothing else going on but the window's timer at 120 Hz (page growth
//     included). The worst block comes with the rendering thread's CPU time
//     in it. The same 10 minutes are rendered again from the same state:
//     repeated_worst_us is the worst, over the blocks, of the shorter of a
//     block's two times, which keeps the meter's own work (done again at the
//     same place) and drops a stop of the machine's (which seldom strikes the
//     same block twice). machine_worst_us is the worst time of a fixed burst
//     of arithmetic run after every block of the first run: what the machine
//     alone did to the rendering thread meanwhile. Then the allocations and
//     the page faults the rendering thread took inside the blocks of the
//     runs (goal 0 for both):
//   audio_thread_allocations VALUE
//   audio_thread_page_faults VALUE
//   worst_block_us param_during_save 24h VALUE median_block_us VALUE
//     a fast-dispatch parameter set on the rendering thread before every
//     block while another thread saves and restores the unit's state.
// After each action's worst block, at every history, what the rendering
// thread took in the blocks of its runs (goal 0 for each), counted on every
// thread that rendered a block:
//   audio_thread_allocations ACTION HISTORY VALUE
//   audio_thread_page_faults ACTION HISTORY VALUE
//   audio_thread_frees ACTION HISTORY VALUE
// the resets made in real-time work that found no spare storage ready and
// restarted the installed storage in place (the name is older than that):
//   deferred_resets ACTION HISTORY VALUE
// and, over the runs, the frames rendered after the measurement last started
// anew (the action's last reset, or the restore it or the history began
// with) that the measurement does not hold, plus the frames from before that
// start it still holds (goal 0): a reset must take effect at its sample.
//   frames_lost_after_reset ACTION HISTORY VALUE
// Each block's frames are placed where the engine's position says it put
// them and held when their 10 ms slot is written; a slot holding frames of
// nothing measured since the start counts 10 ms. The frames of a block in
// which another thread's change landed count neither way.
// Among the actions, those a host makes on the rendering thread or through
// its transport: param_render_thread (a fast-dispatch set, between two
// blocks, of the time base, the channel configuration and the standard, in
// turn), transport_start_autoreset (in Time Code, Elapsed and System Time in
// turn), far_locate (stop, locate 10 h ahead, play, in Time Code) and
// loop_preroll (a loop wrap to 5 s before the measurement's start, in Time
// Code with auto-reset). Then the bursts and the hosts that render on a pool
// of threads: worker_pool (two threads render 20 blocks in turn, each setting
// the time base by fast dispatch and the channel configuration through the
// component entry before its block), preset_recall (the time base, the
// channel configuration and the standard set by fast dispatch between two
// blocks), reset_burst (a time base set before each of ten blocks in a row),
// reset_burst_starved (the same with the housekeeper held back, so that
// no spare storage is built during the burst), restart_burst (a
// transport restart with auto-reset every three blocks, ten times) and
// preroll_after_starved_restart (with the housekeeper held back, transport
// restarts with auto-reset 4 s apart in Time Code until one finds no spare
// and restarts the measurement in place, then a loop wrap to an hour
// before that measurement's start, or to the host's first sample when it
// started less than an hour in: a pre-roll of an hour at 1 h and 24 h).
//
// Run: build/bench/realtime_bench [--quick | --road | --steady] [--runs N] [--only A,B]
//   --quick: 1 min and 1 h only; --road: only the road against the engine;
//   --steady: only the two runs on the longest history; --only: only the
//   named actions (comma-separated), and nothing else

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "WDL/IPlug/IGraphics.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "tests/support/AllocationCounter.h"

using namespace qlm;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kChannels = 6;  // the plug-in's declared channels; stereo content
// Tempo at which a quarter note is 2^15 samples: positions survive quarter notes exactly.
constexpr double kExactTempo = 60.0 * kRate / 32768.0;
constexpr int64_t kTenHours = static_cast<int64_t>(kRate) * 36000;

IPlugInstanceInfo InstanceInfo() {
  IPlugInstanceInfo info;
  info.mBundleID.Set(BUNDLE_ID);
  info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
  return info;
}

// The plug-in with the host's transport under the bench's control.
class BenchMeter : public Quorvel_Loudness_Meter {
 public:
  BenchMeter() : Quorvel_Loudness_Meter(InstanceInfo()) {}
  void GetTime(ITimeInfo* info) override { *info = transport; }
  void InformHostOfParamChange(int, double) override {}
  ITimeInfo transport;  // [rendering thread]
};

struct Blocks {
  Blocks() : buffers(kChannels, std::vector<double>(kBlock, 0.0)), outputs(kChannels, std::vector<double>(kBlock)) {
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kBlock; ++i)
        buffers[static_cast<size_t>(ch)][static_cast<size_t>(i)] = 0.2 * std::sin(0.0654 * i + ch);
    for (auto& b : buffers) in.push_back(b.data());
    for (auto& b : outputs) out.push_back(b.data());
  }
  std::vector<std::vector<double>> buffers, outputs;
  std::vector<double*> in, out;
};

// Blocks observed at least for each run of an action, so that a quick action
// and a slow one are judged on as many blocks: the worst of more blocks is
// larger by chance alone.
constexpr int64_t kObservedBlocks = 64;

// A measurement of `minutes` with plausible values everywhere.
MeasurementState SyntheticState(int64_t minutes) {
  const size_t n10 = static_cast<size_t>(minutes * 6000);
  const size_t n100 = n10 / 10;
  MeasurementState s;
  s.integrated = -23.0;
  s.loudnessRange = 6.0;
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

// One rendered block as the rendering thread saw it.
struct BlockRecord {
  double us = 0.0;          // wall time
  double cpuUs = 0.0;       // the rendering thread's own CPU time in it
  long faults = 0;          // page faults the rendering thread took in it
  int64_t position = 0;     // the host's position at its start
  double machineUs = 0.0;   // wall time of the fixed burst run right after it
  int64_t allocations = 0;  // allocations the rendering thread made in it
  int64_t frees = 0;        // frees the rendering thread made in it
};

// What the rendering thread has used so far: CPU time and page faults.
struct ThreadUsage {
  double cpuUs;
  long faults;
  static ThreadUsage Now() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {static_cast<double>(cpu.tv_sec) * 1e6 + static_cast<double>(cpu.tv_nsec) / 1e3,
            usage.ru_minflt + usage.ru_majflt};
  }
};

// Microseconds of a fixed burst of arithmetic (a few microseconds, touching
// no memory): what the machine alone does to a thread's time, to hold the
// blocks against. A virtual machine may stop a thread for milliseconds
// without telling the guest, which then counts the stop as that thread's
// CPU time.
double MachineBurstUs() {
  const Clock::time_point start = Clock::now();
  double x = 1.0;
  for (int i = 0; i < 2000; ++i) x = x * 1.0000001 + 1e-9;
  volatile double sink = x;
  (void)sink;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Where the engine put one block's frames: the engine's position after the
// block, the frames it measured (those of a running transport) and what came
// right before them.
struct FrameLogEntry {
  int64_t measuredEnd = 0;     // the measurement's position of the next frame
  int64_t measuredFrames = 0;  // measured at [measuredEnd - measuredFrames, measuredEnd)
  int64_t preRoll = 0;         // frames a loop wrap put before the history first
  bool resetBefore = false;    // a reset the bench asked for right before the block
};

// What the host asks of the rendering thread's next blocks.
enum class TransportMove { kNone, kRestart, kJumpTenHours, kLocate, kStopLocateTenHoursPlay, kLoopBack };

class Rendering {
 public:
  explicit Rendering(BenchMeter& meter) : mMeter(meter) {
    mMeter.transport.mTempo = kExactTempo;
    mMeter.transport.mTransportIsRunning = true;
  }

  void Run() {
    Clock::time_point next = Clock::now();
    const auto period = std::chrono::microseconds(static_cast<int64_t>(1e6 * kBlock / kRate));
    while (!mStop.load()) {
      if (mHold.load()) {
        mHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        next = Clock::now();
        continue;
      }
      mHeld = false;
      const int64_t originBefore = mMeter.GetTimeline().mTimelineOrigin.load();
      const bool loopsBack = mMove.load() == TransportMove::kLoopBack;
      ApplyMove();
      ApplyRestartBurst();
      mMeter.transport.mPPQPos = static_cast<double>(mHostPosition) / 32768.0;
      BlockRecord block;
      block.position = mHostPosition;
      if (mPoolBlocks.load() > 0) {
        mPool[mBlocksDone.load() % 2]->Render(block);
        mPoolBlocks.fetch_sub(1);
      } else {
        RenderBlock(block);
      }
      block.machineUs = MachineBurstUs();
      LogFrames(loopsBack ? originBefore - mMeter.GetTimeline().mTimelineOrigin.load() : 0);
      if (mMeter.transport.mTransportIsRunning) mHostPosition += kBlock;
      Record(block);
      next += period / mSpeedUp.load(std::memory_order_relaxed);
      if (Clock::now() < next) {
        std::this_thread::sleep_until(next);
      } else {
        next = Clock::now();  // behind: do not burst to catch up
      }
      ++mBlocksDone;
    }
  }

  void Stop() { mStop = true; }
  // Blocks follow each other `factor` times as fast as the host's pacing.
  void SpeedUp(int factor) { mSpeedUp = factor; }
  // Sets parameters through the fast-dispatch function on the rendering
  // thread, all between the same two blocks, and waits until they were set.
  void SetParametersOnRenderingThread(std::initializer_list<std::pair<int, double>> sets) {
    int count = 0;
    for (const auto& set : sets) {
      if (count == kMaxSetsBetweenBlocks) break;
      mSets[count++] = set;
    }
    mSetsToApply = count;
    while (mSetsToApply.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void SetParameterOnRenderingThread(int paramIdx, double value) { SetParametersOnRenderingThread({{paramIdx, value}}); }
  // The next `blocks` blocks each come after a fast-dispatch set of the time
  // base (Time Code and Elapsed in turn); waits until they were rendered.
  void ResetBeforeEachOfBlocks(int blocks) {
    mResetBlocks = blocks;
    while (mResetBlocks.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The next `blocks` blocks are rendered by two threads in turn, each
  // setting the time base by fast dispatch and the channel configuration
  // through the component entry before its block; waits until they were.
  void RenderOnPool(int blocks) {
    mPoolBlocks = blocks;
    while (mPoolBlocks.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // `restarts` transport restarts (one stopped block, then running), one
  // every three blocks; waits until the last one was rendered.
  void RestartEveryThirdBlock(int restarts) {
    mRestartsLeft = restarts;
    while (mRestartsLeft.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Sets a parameter through the fast-dispatch function before every block,
  // as a host's automation does on its rendering thread.
  void SetParameterEveryBlock(bool on) { mSetParameter = on; }
  int64_t Recorded() const { return mRecorded.load(); }
  void Request(TransportMove move) { mMove = move; }
  // Where a loop back goes.
  void SetLoopStart(int64_t position) { mLocateTo = position; }
  // Relocates the transport to `position` and waits until a block ran there.
  void Locate(int64_t position) {
    mLocateTo = position;
    Request(TransportMove::kLocate);
    while (!MoveDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool MoveDone() const { return mMove.load() == TransportMove::kNone; }
  // Waits until `count` more blocks have been rendered.
  void WaitBlocks(int count) const {
    const int64_t target = mBlocksDone.load() + count;
    while (mBlocksDone.load() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Blocks logged so far: the index the next block's entry gets.
  int64_t Logged() const { return mLogged.load(); }
  // The entry of block `index`, which must be among the last kLogCapacity.
  const FrameLogEntry& LoggedBlock(int64_t index) const { return mLog[static_cast<size_t>(index % kLogCapacity)]; }
  int64_t OldestLogged() const { return std::max<int64_t>(0, mLogged.load() - kLogCapacity); }
  // Parks the rendering thread between two blocks, and lets it go on, so
  // that the meter can be read as it stands.
  void Hold() {
    mHold = true;
    while (!mHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Release() {
    mHold = false;
    while (mHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void StartRecording(size_t expectedBlocks = 4096) {
    std::lock_guard<std::mutex> lock(mTimesMutex);
    mTimes.clear();
    mTimes.reserve(expectedBlocks);
    mRecorded = 0;
    mRecording = true;
  }
  // Waits until `count` blocks were recorded since StartRecording.
  void WaitRecorded(int64_t count) const {
    while (mRecorded.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<BlockRecord> StopRecording() {
    std::lock_guard<std::mutex> lock(mTimesMutex);
    mRecording = false;
    return mTimes;
  }

 private:
  // One block on the calling thread, with the sets a host makes before it,
  // counted and timed there.
  void RenderBlock(BlockRecord& block) {
    const ThreadUsage before = ThreadUsage::Now();
    const Clock::time_point start = Clock::now();
    const int64_t allocationsBefore = allocation_counter::gCounted.load();
    const int64_t freesBefore = allocation_counter::gFreed.load();
    allocation_counter::tCounting = true;
    if (mSetParameter.load(std::memory_order_relaxed)) SetParameterAsHostAutomation();
    ApplyParameterSets();
    ApplyResetBeforeBlock();
    if (mPoolBlocks.load() > 0) SetAsPoolThread();
    mMeter.ProcessDoubleReplacing(mBlocks.in.data(), mBlocks.out.data(), kBlock);
    allocation_counter::tCounting = false;
    block.allocations = allocation_counter::gCounted.load() - allocationsBefore;
    block.frees = allocation_counter::gFreed.load() - freesBefore;
    block.us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const ThreadUsage after = ThreadUsage::Now();
    block.cpuUs = after.cpuUs - before.cpuUs;
    block.faults = after.faults - before.faults;
  }

  // A thread of a host's pool: renders the block it is handed, then waits
  // for the next.
  class PoolThread {
   public:
    explicit PoolThread(Rendering& rendering) : mRendering(rendering), mThread([this] { Loop(); }) {}
    ~PoolThread() {
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
      }
      mChanged.notify_all();
      mThread.join();
    }
    // Has `block` rendered on this thread; returns when it was.
    void Render(BlockRecord& block) {
      std::unique_lock<std::mutex> lock(mMutex);
      mBlock = &block;
      mChanged.notify_all();
      mChanged.wait(lock, [this] { return mBlock == nullptr; });
    }

   private:
    // A host makes its pool's threads once and keeps them: by the time one
    // renders, its stack's pages are in, as on a thread that rendered before.
    static void TouchStack() {
      volatile char room[256 * 1024];
      for (size_t i = 0; i < sizeof room; i += 4096) room[i] = 0;
    }

    void Loop() {
      TouchStack();
      std::unique_lock<std::mutex> lock(mMutex);
      for (;;) {
        mChanged.wait(lock, [this] { return mBlock != nullptr || mQuit; });
        if (mQuit) return;
        BlockRecord* block = mBlock;
        lock.unlock();
        mRendering.RenderBlock(*block);
        lock.lock();
        mBlock = nullptr;
        mChanged.notify_all();
      }
    }

    Rendering& mRendering;
    std::mutex mMutex;
    std::condition_variable mChanged;
    BlockRecord* mBlock = nullptr;
    bool mQuit = false;
    std::thread mThread;  // last: starts once the rest is made
  };

  // Toggles the time base between Time Code and Elapsed; each set resets.
  double NextTimeBase() {
    mTimeBaseToggle = !mTimeBaseToggle;
    return mTimeBaseToggle ? kElapsed : kTimeCode;
  }

  void ApplyResetBeforeBlock() {
    if (mResetBlocks.load() <= 0) return;
    mResetBeforeBlock = true;
    IPlugAU::SetParamProc(&mMeter, kHistogramMode, kAudioUnitScope_Global, 0, static_cast<float>(NextTimeBase()), 0);
    mResetBlocks.fetch_sub(1);
  }

  // [a pool thread, before its block] The time base by fast dispatch, the
  // channel configuration by the host's regular set.
  void SetAsPoolThread() {
    mResetBeforeBlock = true;
    IPlugAU::SetParamProc(&mMeter, kHistogramMode, kAudioUnitScope_Global, 0, static_cast<float>(NextTimeBase()), 0);
    mPoolStereo = !mPoolStereo;
    SetThroughEntry(kChannelConfiguration, mPoolStereo ? kConfigurationStereo : kConfiguration51ITU);
  }

  // A parameter set as AudioUnitSetParameter sends it: through the entry.
  void SetThroughEntry(int paramIdx, double value) {
    struct {
      ComponentParameters head;
      intptr_t more[4];
    } call = {};
    call.head.what = kAudioUnitSetParameterSelect;
    call.head.paramSize = static_cast<UInt8>(5 * sizeof(intptr_t));
    intptr_t* words = call.head.params;
    words[0] = ComponentWord(static_cast<AudioUnitParameterID>(paramIdx));
    words[1] = ComponentWord(static_cast<AudioUnitScope>(kAudioUnitScope_Global));
    words[2] = ComponentWord(static_cast<AudioUnitElement>(0));
    words[3] = ComponentWord(static_cast<Float32>(value));
    words[4] = ComponentWord(static_cast<UInt32>(0));
    IPlugAU::IPlugAUEntry(&call.head, static_cast<IPlugAU*>(&mMeter), nullptr);
  }

  // [rendering thread] A restart every third block while restarts are left.
  void ApplyRestartBurst() {
    if (mRestartsLeft.load() <= 0) return;
    if (mBlocksDone.load() % 3 != 0 || !MoveDone()) return;
    mMove = TransportMove::kRestart;
    if (mMeter.transport.mTransportIsRunning) mRestartsLeft.fetch_sub(1);
    ApplyMove();
  }

  void ApplyMove() {
    switch (mMove.load()) {
      case TransportMove::kNone:
        return;
      case TransportMove::kRestart:  // one stopped block, then running again
        if (mMeter.transport.mTransportIsRunning) {
          mMeter.transport.mTransportIsRunning = false;
          return;
        }
        mMeter.transport.mTransportIsRunning = true;
        mResetBeforeBlock = true;  // auto-reset at the start
        break;
      case TransportMove::kJumpTenHours:
        mHostPosition += kTenHours;
        break;
      case TransportMove::kLocate:
        mHostPosition = mLocateTo.load();
        mMeter.transport.mCycleStart = mMeter.transport.mCycleEnd = 0.0;  // and no loop
        break;
      case TransportMove::kStopLocateTenHoursPlay:  // one stopped block, then playing 10 h further
        if (mMeter.transport.mTransportIsRunning) {
          mMeter.transport.mTransportIsRunning = false;
          return;
        }
        mHostPosition += kTenHours;
        mMeter.transport.mTransportIsRunning = true;
        break;
      case TransportMove::kLoopBack:
        // A loop that ends here and starts at mLocateTo: the host wraps to its start.
        mMeter.transport.mCycleStart = static_cast<double>(mLocateTo.load()) / 32768.0;
        mMeter.transport.mCycleEnd = static_cast<double>(mHostPosition) / 32768.0;
        mHostPosition = mLocateTo.load();
        break;
    }
    mMove = TransportMove::kNone;
  }

  void ApplyParameterSets() {
    const int count = mSetsToApply.load();
    for (int i = 0; i < count; ++i) {
      IPlugAU::SetParamProc(&mMeter, static_cast<AudioUnitParameterID>(mSets[i].first), kAudioUnitScope_Global, 0,
                            static_cast<float>(mSets[i].second), 0);
    }
    if (count > 0) {
      mResetBeforeBlock = true;
      mSetsToApply = 0;
    }
  }

  void SetParameterAsHostAutomation() {
    mAutomationValue = mAutomationValue == -1.0f ? -2.0f : -1.0f;
    IPlugAU::SetParamProc(&mMeter, kTruePeakThreshold, kAudioUnitScope_Global, 0, mAutomationValue, 0);
  }

  // [rendering thread, after each block] Where the engine measured the
  // block's frames, and whether a reset came right before them.
  void LogFrames(int64_t preRoll) {
    FrameLogEntry& entry = mLog[static_cast<size_t>(mLogged.load() % kLogCapacity)];
    entry.measuredEnd = mMeter.GetEngine().Position();
    entry.measuredFrames = mMeter.transport.mTransportIsRunning ? kBlock : 0;
    entry.preRoll = std::max<int64_t>(preRoll, 0);
    entry.resetBefore = mResetBeforeBlock.exchange(false);
    mLogged.fetch_add(1);
  }

  void Record(const BlockRecord& block) {
    // The rendering thread must not wait on the bench's own lock either.
    std::unique_lock<std::mutex> lock(mTimesMutex, std::try_to_lock);
    if (lock.owns_lock() && mRecording) {
      mTimes.push_back(block);
      mRecorded.store(static_cast<int64_t>(mTimes.size()));
    }
  }

  BenchMeter& mMeter;
  Blocks mBlocks;
  int64_t mHostPosition = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mHold{false};
  std::atomic<bool> mHeld{false};
  // Set by whichever thread renders the next block, read after it.
  std::atomic<bool> mResetBeforeBlock{false};
  static constexpr int64_t kLogCapacity = 1 << 15;  // about 6 minutes of blocks
  std::vector<FrameLogEntry> mLog = std::vector<FrameLogEntry>(kLogCapacity);
  std::atomic<int64_t> mLogged{0};
  std::atomic<TransportMove> mMove{TransportMove::kNone};
  std::atomic<int64_t> mLocateTo{0};
  std::atomic<int64_t> mBlocksDone{0};
  std::atomic<int64_t> mRecorded{0};
  std::atomic<int> mSpeedUp{1};
  std::atomic<bool> mSetParameter{false};
  static constexpr int kMaxSetsBetweenBlocks = 4;
  std::pair<int, double> mSets[kMaxSetsBetweenBlocks];
  std::atomic<int> mSetsToApply{0};
  std::atomic<int> mResetBlocks{0};
  std::atomic<int> mPoolBlocks{0};
  std::atomic<int> mRestartsLeft{0};
  bool mTimeBaseToggle = false;  // [the thread rendering]
  bool mPoolStereo = true;       // [the thread rendering]
  float mAutomationValue = -1.0f;
  std::mutex mTimesMutex;
  bool mRecording = false;
  std::vector<BlockRecord> mTimes;
  // Last: their threads start once the rest is made.
  std::unique_ptr<PoolThread> mPool[2] = {std::make_unique<PoolThread>(*this), std::make_unique<PoolThread>(*this)};
};

void SetParameter(BenchMeter& meter, int index, double value) {
  WDL_MutexLock lock(&meter.GetMutex());
  meter.SetParameterFromGUI(index, meter.GetParam(index)->GetNormalized(value));
}

double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

using RecordedRun = std::vector<BlockRecord>;

const BlockRecord& WorstBlock(const RecordedRun& run) {
  return *std::max_element(run.begin(), run.end(),
                           [](const BlockRecord& a, const BlockRecord& b) { return a.us < b.us; });
}

// The block times of each run of one action.
void Report(const char* action, const char* history, const std::vector<RecordedRun>& runs) {
  std::vector<double> worstOfEachRun, every;
  for (const RecordedRun& run : runs) {
    if (run.empty()) continue;
    worstOfEachRun.push_back(WorstBlock(run).us);
    for (const BlockRecord& block : run) every.push_back(block.us);
  }
  std::printf("worst_block_us %s %s %.1f median_block_us %.1f\n", action, history, Median(worstOfEachRun),
              Median(every));
  std::fflush(stdout);
}

// What the rendering thread took in the blocks of every run of one action.
void ReportAudioThreadUse(const char* action, const char* history, const std::vector<RecordedRun>& runs) {
  int64_t allocations = 0;
  int64_t frees = 0;
  long faults = 0;
  for (const RecordedRun& run : runs) {
    for (const BlockRecord& block : run) {
      allocations += block.allocations;
      frees += block.frees;
      faults += block.faults;
    }
  }
  std::printf("audio_thread_allocations %s %s %lld\n", action, history, static_cast<long long>(allocations));
  std::printf("audio_thread_page_faults %s %s %ld\n", action, history, faults);
  std::printf("audio_thread_frees %s %s %lld\n", action, history, static_cast<long long>(frees));
  std::fflush(stdout);
}

// How an action starts the measurement anew, if it does: by resets (the
// ones the rendering thread asks for are found in the frame log), by a
// restore, or not at all (the measurement goes on from the history's restore).
enum class StartBy { kNothing, kReset, kRestore };

struct Action {
  const char* name;
  std::function<void(BenchMeter&, Rendering&)> run;
  StartBy start = StartBy::kNothing;
  const MeasurementState* restored = nullptr;  // with kRestore
};

// Where the measurement last started anew, in blocks of the frame log: at
// the first frame of block `firstBlock` at the earliest and of `sureBlock` at
// the latest (the same block for a reset asked for before a block; a change
// made by another thread lands between two engine calls of the block in
// flight), holding `restoredFrames` from position 0 at once.
struct MeasurementStart {
  int64_t firstBlock = 0;
  int64_t sureBlock = 0;
  int64_t restoredFrames = 0;
};

// A start made by the host thread between the frame log's `before` and
// `after` counts.
MeasurementStart StartDuring(int64_t before, int64_t after, const MeasurementState* restored) {
  const int64_t frames = restored ? static_cast<int64_t>(restored->momentary.size()) * 480 : 0;
  return {before, after + 1, frames};
}

// Positions [begin, end) of the measurement's timeline.
struct Span {
  int64_t begin;
  int64_t end;
};

std::vector<Span> Merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (span.end <= span.begin) continue;
    if (!merged.empty() && span.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// The 10 ms slots the measurement holds (written, in the warm-up or after).
std::vector<uint8_t> HeldSlots(const LoudnessMeter& engine) {
  const HistoryReader reader(engine);
  const int64_t length = reader.Length10();
  std::vector<uint8_t> held(static_cast<size_t>(length));
  constexpr int64_t kChunk = 1 << 16;
  std::vector<int32_t> flags(kChunk);
  for (int64_t first = 0; first < length; first += kChunk) {
    const int64_t count = std::min(kChunk, length - first);
    reader.CopyFlags(FlagHistory::kWritten, first, count, flags.data());
    for (int64_t i = 0; i < count; ++i)
      held[static_cast<size_t>(first + i)] = flags[static_cast<size_t>(i)] != kSlotNeverWritten;
  }
  return held;
}

// [rendering thread held] Frames measured after the measurement's last
// start that it does not hold, plus frames it holds from before that start.
// Each block's frames are where the engine put them (its position after the
// block, less the frames measured); a loop's pre-roll moves everything put
// before it. A 10 ms slot holds the frames measured at its positions; the
// frames of a block whose start is unsure (a change landing inside it) may
// be held or not. A reset at its sample gives 0: the frames after it fill
// their slots from the first (the 10 ms steps restart with it), those
// before it are in no slot held.
int64_t FramesLostAfterReset(const LoudnessMeter& engine, const Rendering& rendering, const MeasurementStart& start) {
  struct Placed {
    Span span;
    int64_t shiftThen;  // pre-roll put before the history up to then
    bool sure;
  };
  std::vector<Placed> placed;
  if (start.restoredFrames > 0) placed.push_back({{0, start.restoredFrames}, 0, true});
  int64_t shift = 0;
  const int64_t from = std::max(start.firstBlock, rendering.OldestLogged());
  for (int64_t block = from; block < rendering.Logged(); ++block) {
    const FrameLogEntry& entry = rendering.LoggedBlock(block);
    shift += entry.preRoll;
    if (entry.measuredFrames == 0) continue;
    placed.push_back({{entry.measuredEnd - entry.measuredFrames, entry.measuredEnd}, shift, block >= start.sureBlock});
  }
  std::vector<Span> expected, reachable;
  int64_t startFrame = -1;  // where the first frame measured since the start went
  for (const Placed& p : placed) {
    const int64_t moved = shift - p.shiftThen;
    const Span span{std::max<int64_t>(p.span.begin + moved, 0), p.span.end + moved};
    reachable.push_back(span);
    if (!p.sure) continue;
    expected.push_back(span);
    if (startFrame < 0) startFrame = span.begin;
  }
  const std::vector<uint8_t> held = HeldSlots(engine);
  const int64_t slots = static_cast<int64_t>(held.size());
  const int64_t per10 = static_cast<int64_t>(engine.SampleRate() / 100.0);
  int64_t lost = 0;
  auto isHeld = [&](int64_t slot) { return slot >= 0 && slot < slots && held[static_cast<size_t>(slot)]; };
  for (const Span& span : Merged(expected)) {
    // The 10 ms steps fall on slot boundaries only when the measurement's
    // timeline started on one. Otherwise the frames after a span's last
    // step (its last period at most) are in the slot of that step, the one
    // before theirs; and after a jump, which keeps the steps' phase, the
    // frames before the first step there (its first period at most) are in
    // the slot of the step before the jump, and their own slot may be the
    // one before the first written there. A start restarts the steps at its
    // first frame, whose slot is always written.
    const int64_t lastPeriod = span.end - per10;
    const bool startsMeasurement = span.begin <= startFrame && startFrame < span.end;
    const int64_t firstPeriodEnd = startsMeasurement ? span.begin : span.begin + per10;
    for (int64_t slot = span.begin / per10; slot <= (span.end - 1) / per10; ++slot) {
      if (isHeld(slot)) continue;
      const int64_t first = std::max(span.begin, slot * per10);
      const int64_t end = std::min(span.end, (slot + 1) * per10);
      int64_t unheld = end - first;
      if (isHeld(slot - 1)) unheld -= std::max<int64_t>(end - std::max(first, lastPeriod), 0);
      if (isHeld(slot + 1)) unheld -= std::max<int64_t>(std::min(end, firstPeriodEnd) - first, 0);
      lost += std::max<int64_t>(unheld, 0);
    }
  }
  std::vector<uint8_t> reached(held.size());
  for (const Span& span : Merged(reachable)) {
    const int64_t last = std::min((span.end - 1) / per10, slots - 1);
    for (int64_t slot = span.begin / per10; slot <= last; ++slot) reached[static_cast<size_t>(slot)] = 1;
  }
  for (int64_t slot = 0; slot < slots; ++slot) {
    if (held[static_cast<size_t>(slot)] && !reached[static_cast<size_t>(slot)]) lost += per10;
  }
  return lost;
}

// The last start of the measurement in a run whose action began at the
// frame log's count `actionBefore` and returned at `actionAfter`; `history`
// is the start of the history the run began from.
MeasurementStart LastStart(const Action& action, const Rendering& rendering, const MeasurementStart& history,
                           int64_t actionBefore, int64_t actionAfter) {
  for (int64_t block = rendering.Logged() - 1; block >= std::max(actionBefore, rendering.OldestLogged()); --block) {
    if (rendering.LoggedBlock(block).resetBefore) return {block, block, 0};
  }
  switch (action.start) {
    case StartBy::kReset: return StartDuring(actionBefore, actionAfter, nullptr);
    case StartBy::kRestore: return StartDuring(actionBefore, actionAfter, action.restored);
    case StartBy::kNothing: break;
  }
  return history;
}

void WaitForMove(Rendering& r, TransportMove move) {
  r.Request(move);
  while (!r.MoveDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r.WaitBlocks(2);  // the block that carries the move out
}

// The rendering thread's own sets, in turn: each resets the measurement.
void SetOnRenderingThreadInTurn(BenchMeter& m, Rendering& r) {
  static int turn = 0;
  const double configuration = m.GetParam(kChannelConfiguration)->Value();
  const double standard = m.GetParam(kLoudnessStandard)->Value();
  switch (turn++ % 3) {
    case 0: r.SetParameterOnRenderingThread(kHistogramMode, kElapsed); break;  // from Time Code
    case 1:
      r.SetParameterOnRenderingThread(kChannelConfiguration,
                                      configuration == kConfigurationStereo ? kConfiguration51ITU : kConfigurationStereo);
      break;
    default:
      r.SetParameterOnRenderingThread(kLoudnessStandard, standard == kStandardATSC ? kStandardEBUR128 : kStandardATSC);
      break;
  }
  r.WaitBlocks(2);
}

// A preset recall or an undo as a host makes it on its rendering thread:
// the time base, the channel configuration and the standard, between the
// same two blocks, each of which resets.
void RecallPresetOnRenderingThread(BenchMeter& m, Rendering& r) {
  const double configuration = m.GetParam(kChannelConfiguration)->Value();
  const double standard = m.GetParam(kLoudnessStandard)->Value();
  const double mode = m.GetParam(kHistogramMode)->Value();
  r.SetParametersOnRenderingThread(
      {{kHistogramMode, mode == kTimeCode ? kElapsed : kTimeCode},
       {kChannelConfiguration, configuration == kConfigurationStereo ? kConfiguration51ITU : kConfigurationStereo},
       {kLoudnessStandard, standard == kStandardATSC ? kStandardEBUR128 : kStandardATSC}});
  r.WaitBlocks(2);
}

// The actions the rendering thread carries out, after the host thread's ones.
std::vector<Action> RenderingThreadActions() {
  return {
      {"param_render_thread", SetOnRenderingThreadInTurn, StartBy::kReset},
      {"transport_start_autoreset", [](BenchMeter&, Rendering& r) { WaitForMove(r, TransportMove::kRestart); },
       StartBy::kReset},
      {"far_locate", [](BenchMeter&, Rendering& r) { WaitForMove(r, TransportMove::kStopLocateTenHoursPlay); }},
      {"loop_preroll", [](BenchMeter&, Rendering& r) { WaitForMove(r, TransportMove::kLoopBack); }},
      {"worker_pool", [](BenchMeter&, Rendering& r) { r.RenderOnPool(20); }, StartBy::kReset},
      {"preset_recall", RecallPresetOnRenderingThread, StartBy::kReset},
      {"reset_burst", [](BenchMeter&, Rendering& r) { r.ResetBeforeEachOfBlocks(10); }, StartBy::kReset},
      {"reset_burst_starved",
       [](BenchMeter&, Rendering& r) {
         const housekeeper::HoldBack nobodyRefills;
         r.ResetBeforeEachOfBlocks(10);
       },
       StartBy::kReset},
      {"restart_burst", [](BenchMeter&, Rendering& r) { r.RestartEveryThirdBlock(10); }, StartBy::kReset},
      {"preroll_after_starved_restart",
       [](BenchMeter& m, Rendering& r) {
         const housekeeper::HoldBack nobodyRefills;
         // Restarts 4 s apart take the spares, until one finds none and
         // restarts the measurement in place.
         const int64_t missesBefore = m.GetEngine().SpareStorageMisses();
         while (m.GetEngine().SpareStorageMisses() == missesBefore) {
           WaitForMove(r, TransportMove::kRestart);
           r.WaitBlocks(static_cast<int>(4 * kRate) / kBlock);
         }
         // The host wraps to a loop that starts an hour before that
         // measurement's start (at the host's first sample, when it started
         // less than an hour in): auto-reset keeps the measurement and puts
         // the hour in front.
         const int64_t start = m.GetTimeline().mTimelineOrigin.load();
         r.SetLoopStart(std::max<int64_t>(start - static_cast<int64_t>(3600 * kRate), 0));
         WaitForMove(r, TransportMove::kLoopBack);
       },
       StartBy::kReset},
  };
}

std::vector<Action> Actions(const MeasurementState& oneMinute, const MeasurementState& oneDay) {
  return {
      {"reset_button", [](BenchMeter& m, Rendering&) { m.GetEngine().ResetAllBuffers(&m.GetTimeline()); },
       StartBy::kReset},
      {"transport_start",
       [](BenchMeter&, Rendering& r) {
         r.Request(TransportMove::kRestart);
         while (!r.MoveDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         r.WaitBlocks(2);  // the block that carries out the reset request
       },
       StartBy::kReset},
      {"rate_change",
       [](BenchMeter& m, Rendering&) {
         WDL_MutexLock lock(&m.GetMutex());
         m.SetSampleRate(m.GetSampleRate() == kRate ? 44100.0 : kRate);
         m.Reset();
       },
       StartBy::kReset},
      {"restore_24h", [&oneDay](BenchMeter& m, Rendering&) { m.GetEngine().RestoreState(oneDay); },
       StartBy::kRestore, &oneDay},
      {"restore_1min", [&oneMinute](BenchMeter& m, Rendering&) { m.GetEngine().RestoreState(oneMinute); },
       StartBy::kRestore, &oneMinute},
      {"state_capture", [](BenchMeter& m, Rendering&) { (void)m.GetEngine().CaptureState(); }},
      {"time_base_switch",
       [](BenchMeter& m, Rendering&) {
         const int now = static_cast<int>(m.GetParam(kHistogramMode)->Value());
         SetParameter(m, kHistogramMode, now == kTimeCode ? kElapsed : kTimeCode);
       },
       StartBy::kReset},
      {"jump_10h",
       [](BenchMeter&, Rendering& r) {
         r.Request(TransportMove::kJumpTenHours);
         while (!r.MoveDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         r.WaitBlocks(2);
       }},
  };
}

// The time base each action runs in: Time Code on the host's absolute
// timeline, so that a relocation is a jump that stores far ahead, with
// auto-reset only where the action needs it. Transport starts with
// auto-reset go through Time Code, Elapsed and System Time in turn.
struct TimeBaseOfAction {
  int mode = kTimeCode;
  bool autoReset = false;
};
TimeBaseOfAction TimeBaseFor(const char* action) {
  static int startTurn = 0;
  if (std::strcmp(action, "transport_start") == 0 || std::strcmp(action, "loop_preroll") == 0 ||
      std::strcmp(action, "restart_burst") == 0 || std::strcmp(action, "preroll_after_starved_restart") == 0)
    return {kTimeCode, true};
  if (std::strcmp(action, "transport_start_autoreset") == 0) {
    const int modes[] = {kTimeCode, kElapsed, kSystemTime};
    return {modes[startTurn++ % 3], true};
  }
  return {};
}

void SetTimeBase(BenchMeter& meter, const TimeBaseOfAction& base) {
  SetParameter(meter, kHistogramMode, base.mode);
  SetParameter(meter, kAutoReset, base.autoReset ? 1.0 : 0.0);
}

// Returns where the restored history started the measurement.
MeasurementStart PrepareHistory(BenchMeter& meter, Rendering& rendering, const MeasurementState& state,
                                const char* action) {
  {
    WDL_MutexLock lock(&meter.GetMutex());
    if (meter.GetSampleRate() != kRate) {
      meter.SetSampleRate(kRate);
      meter.Reset();
    }
  }
  SetTimeBase(meter, TimeBaseFor(action));
  // Every action runs where the restored history ends, as in a session that
  // measured up to now.
  const int64_t end = static_cast<int64_t>(state.momentary.size()) * 480;
  rendering.Locate(end);
  // The blocks that carry the locate out (a reset, or a pre-roll when an
  // auto-reset action left the timeline's origin ahead) come before the
  // restore, so that every action starts from the restored history alone.
  rendering.WaitBlocks(2);
  const int64_t beforeRestore = rendering.Logged();
  meter.GetEngine().RestoreState(state);
  const MeasurementStart restored = StartDuring(beforeRestore, rendering.Logged(), &state);
  meter.GetEngine().ReleaseRetired();
  rendering.WaitBlocks(10);
  // A loop from 5 s before the measurement's start (the place the
  // auto-reset started it) to here.
  rendering.SetLoopStart(end - static_cast<int64_t>(5 * kRate));
  return restored;
}

// Bytes a 10 h jump adds to a measurement of `state`: the engine alone, fed
// the same blocks before and after the jump, on one thread so nothing else
// changes the storage between the two counts.
void MeasureJumpMemory(const char* history, const MeasurementState& state) {
  Blocks blocks;
  BenchMeter owner;
  LoudnessMeter engine(&owner);
  engine.Prepare(kRate, 2);
  engine.SetChannelConfiguration(2, LoudnessMeter::kStereo);
  engine.SetTimeBase(false, true, false);
  engine.RestoreState(state);
  const int64_t end = static_cast<int64_t>(state.momentary.size()) * 480;
  auto feed = [&](int64_t position) {
    engine.SetPosition(position);
    for (int i = 0; i < 100; ++i) engine.ProcessBlock(blocks.in.data(), 0, kBlock);
  };
  feed(end);
  const size_t before = engine.BytesAllocated();
  engine.ClearAfterJump();
  feed(engine.Position() + kTenHours);
  const size_t after = engine.BytesAllocated();
  std::printf("jump_10h_added_bytes %s %lld\n", history, static_cast<long long>(after) - static_cast<long long>(before));
}

// True when `name` is among the comma-separated `only` (empty: every one).
bool Selected(const std::string& only, const char* name) {
  if (only.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = only.find(',', start);
    if (only.compare(start, comma - start, name) == 0) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

void MeasureActions(BenchMeter& meter, Rendering& rendering, bool quick, int runs, const std::string& only) {
  struct History {
    const char* name;
    int64_t minutes;
  };
  std::vector<History> histories = {{"1min", 1}, {"1h", 60}, {"24h", 24 * 60}};
  if (quick) histories.pop_back();
  const MeasurementState oneMinute = SyntheticState(1);
  const MeasurementState oneDay = SyntheticState(quick ? 60 : 24 * 60);
  for (const History& history : histories) {
    const MeasurementState state = history.minutes == 1 ? oneMinute : SyntheticState(history.minutes);
    MeasureJumpMemory(history.name, state);
    std::vector<Action> actions = Actions(oneMinute, oneDay);
    for (Action& action : RenderingThreadActions()) actions.push_back(std::move(action));
    for (const Action& action : actions) {
      if (!Selected(only, action.name)) continue;
      std::vector<RecordedRun> times;
      int64_t deferredResets = 0;
      int64_t framesLost = 0;
      for (int run = 0; run < runs; ++run) {
        const MeasurementStart restored = PrepareHistory(meter, rendering, state, action.name);
        const int64_t missesBefore = meter.GetEngine().SpareStorageMisses();
        rendering.StartRecording();
        const int64_t actionBefore = rendering.Logged();
        action.run(meter, rendering);
        const int64_t actionAfter = rendering.Logged();
        rendering.WaitBlocks(8);  // the blocks right after the action returned
        rendering.WaitRecorded(kObservedBlocks);
        times.push_back(rendering.StopRecording());
        deferredResets += meter.GetEngine().SpareStorageMisses() - missesBefore;
        rendering.Hold();
        const MeasurementStart start = LastStart(action, rendering, restored, actionBefore, actionAfter);
        framesLost += FramesLostAfterReset(meter.GetEngine(), rendering, start);
        rendering.Release();
      }
      Report(action.name, history.name, times);
      ReportAudioThreadUse(action.name, history.name, times);
      // Resets that found no spare storage ready and restarted the installed
      // storage in place.
      std::printf("deferred_resets %s %s %lld\n", action.name, history.name, static_cast<long long>(deferredResets));
      std::printf("frames_lost_after_reset %s %s %lld\n", action.name, history.name,
                  static_cast<long long>(framesLost));
    }
  }
}

// 10 minutes of audio on the longest history, rendered ten times as fast as
// a host would (one minute), while this thread only ticks the window's timer.
RecordedRun RenderSteadyRun(BenchMeter& meter, Rendering& rendering, const MeasurementState& state) {
  constexpr int64_t kSteadyBlocks = static_cast<int64_t>(10 * 60 * kRate) / kBlock;
  constexpr auto kTimerPeriod = std::chrono::microseconds(1000000 / 120);
  PrepareHistory(meter, rendering, state, "steady");
  rendering.StartRecording(static_cast<size_t>(kSteadyBlocks) + 4096);
  rendering.SpeedUp(10);
  IRECT dirty;
  while (rendering.Recorded() < kSteadyBlocks) {
    if (IGraphics* graphics = meter.GetGUI()) graphics->IsDirty(&dirty);
    std::this_thread::sleep_for(kTimerPeriod);
  }
  rendering.SpeedUp(1);
  return rendering.StopRecording();
}

// The worst over the blocks of `first` of the shorter of each block's times
// in the two runs, matched by position: both runs do the same work at the
// same position, so what the meter's own work costs in a block shows in both,
// while a stop of the machine's own seldom hits the same block twice.
double RepeatedWorstUs(const RecordedRun& first, const RecordedRun& second) {
  std::unordered_map<int64_t, double> secondAt;
  for (const BlockRecord& block : second) secondAt[block.position] = block.us;
  double worst = 0.0;
  for (const BlockRecord& block : first) {
    const auto again = secondAt.find(block.position);
    if (again != secondAt.end()) worst = std::max(worst, std::min(block.us, again->second));
  }
  return worst;
}

void MeasureSteady(BenchMeter& meter, Rendering& rendering, const MeasurementState& state, const char* history) {
  const RecordedRun first = RenderSteadyRun(meter, rendering, state);
  const RecordedRun second = RenderSteadyRun(meter, rendering, state);
  long faults = 0;
  int64_t allocations = 0;
  int64_t frees = 0;
  for (const RecordedRun* run : {&first, &second}) {
    for (const BlockRecord& block : *run) {
      faults += block.faults;
      allocations += block.allocations;
      frees += block.frees;
    }
  }
  double machineWorst = 0.0;
  for (const BlockRecord& block : first) machineWorst = std::max(machineWorst, block.machineUs);
  Report("steady", history, {first});
  std::printf("steady_detail %s worst_block_cpu_us %.1f repeated_worst_us %.1f machine_worst_us %.1f\n", history,
              WorstBlock(first).cpuUs, RepeatedWorstUs(first, second), machineWorst);
  std::printf("audio_thread_allocations %lld\n", static_cast<long long>(allocations));
  std::printf("audio_thread_page_faults %ld\n", faults);
  std::printf("audio_thread_frees steady %s %lld\n", history, static_cast<long long>(frees));
}

// A fast-dispatch parameter set before every block while this thread saves
// and restores the unit's state.
void MeasureParameterDuringSave(BenchMeter& meter, Rendering& rendering, const MeasurementState& state,
                                const char* history, int runs) {
  std::vector<RecordedRun> times;
  for (int run = 0; run < runs; ++run) {
    PrepareHistory(meter, rendering, state, "param_during_save");
    ByteChunk saved;
    rendering.SetParameterEveryBlock(true);
    rendering.StartRecording();
    meter.SerializeState(&saved);
    meter.UnserializeState(&saved, 0);
    rendering.WaitBlocks(8);
    rendering.WaitRecorded(kObservedBlocks);
    times.push_back(rendering.StopRecording());
    rendering.SetParameterEveryBlock(false);
  }
  Report("param_during_save", history, times);
  ReportAudioThreadUse("param_during_save", history, times);
}

// Microseconds per block for `blocks` runs of `process`.
double MicrosecondsPerBlock(int blocks, const std::function<void()>& process) {
  for (int i = 0; i < 200; ++i) process();  // warm up
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < blocks; ++i) process();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / blocks;
}

void MeasureRoadAgainstEngine() {
  constexpr int kRuns = 20000;
  constexpr int kRounds = 10;
  Blocks blocks;
  BenchMeter meter;
  {
    WDL_MutexLock lock(&meter.GetMutex());
    meter.SetSampleRate(kRate);
    meter.Reset();
    meter.OnParamReset();
  }
  meter.transport.mTempo = kExactTempo;
  meter.ProcessDoubleReplacing(blocks.in.data(), blocks.out.data(), 0);  // first-block parameter pass
  SetParameter(meter, kChannelConfiguration, 1);                         // stereo
  SetParameter(meter, kHistogramMode, kContinuous);
  LoudnessMeter engine(&meter);
  engine.Prepare(kRate, 2);
  engine.SetChannelConfiguration(2, LoudnessMeter::kStereo);
  engine.SetTimeBase(false, false, false);
  // The two take turns, so that a change of the machine's pace during the
  // run (another process, the clock) weighs on both alike.
  std::vector<double> roadRounds, aloneRounds;
  for (int round = 0; round < kRounds; ++round) {
    roadRounds.push_back(MicrosecondsPerBlock(
        kRuns / kRounds, [&] { meter.ProcessDoubleReplacing(blocks.in.data(), blocks.out.data(), kBlock); }));
    aloneRounds.push_back(
        MicrosecondsPerBlock(kRuns / kRounds, [&] { engine.ProcessBlock(blocks.in.data(), 0, kBlock); }));
  }
  const double road = Median(roadRounds), alone = Median(aloneRounds);
  std::printf("road_block_us %.2f engine_block_us %.2f\n", road, alone);
  std::printf("road_vs_engine %.2f\n", road / alone);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, roadOnly = false, steadyOnly = false;
  int runs = 15;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--road") == 0) roadOnly = true;
    if (std::strcmp(argv[i], "--steady") == 0) steadyOnly = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
  }
  if (!steadyOnly && only.empty()) MeasureRoadAgainstEngine();
  if (roadOnly) return 0;
  BenchMeter meter;
  {
    WDL_MutexLock lock(&meter.GetMutex());
    meter.SetSampleRate(kRate);
    meter.Reset();
    meter.OnParamReset();
  }
  Rendering rendering(meter);
  std::thread render([&] { rendering.Run(); });
  SetParameter(meter, kChannelConfiguration, 1);
  if (!steadyOnly) MeasureActions(meter, rendering, quick, runs, only);
  if (!only.empty()) {
    rendering.Stop();
    render.join();
    return 0;
  }
  {
    const MeasurementState longest = SyntheticState(quick ? 60 : 24 * 60);
    const char* name = quick ? "1h" : "24h";
    MeasureSteady(meter, rendering, longest, name);
    // A save and a restore of a day take seconds each: fewer runs.
    MeasureParameterDuringSave(meter, rendering, longest, name, std::max(1, runs / 3));
  }
  rendering.Stop();
  render.join();
  return 0;
}
