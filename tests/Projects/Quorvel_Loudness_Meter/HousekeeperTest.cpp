// The housekeeping thread across fork: a child forked at any moment of the
// parent's sweeps must be able to make, use and destroy engines, with a
// housekeeping thread of its own. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QLM_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QLM_UNDER_TSAN 1
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLM_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QLM_UNDER_ASAN 1
#endif


namespace {

enum ChildStatus { kChildOk = 0, kRestoreDiffers = 10, kPoolRanDry = 11 };

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const Signal kTone = SineSegments({Stereo(-20.0, 3600.0)}, kRate);

// A measurement of `minutes` of a steady tone, as a saved state holds it.
MeasurementState ToneState(int64_t minutes) {
  const size_t n10 = static_cast<size_t>(minutes * 6000);
  MeasurementState s;
  s.integrated = -23.0;
  s.momentary.assign(n10, -23.0f);
  s.shortTerm.assign(n10, -23.0f);
  s.truePeak.assign(n10, -20.0f);
  s.pauseFlags.assign(n10, 0);
  s.writtenFlags.assign(n10, kSlotWritten);
  s.momentaryEnergy.assign(n10 / 10, 0.005f);
  s.shortTermEnergy.assign(n10 / 10, 0.005f);
  s.blockFlags.assign(n10 / 10, kSlotWritten);
  return s;
}

// What a forked child does with the meter: two engines in turn, each made,
// fed, saved, restored and destroyed.
int UseEnginesInChild() {
  for (int round = 0; round < 2; ++round) {
    MeterRig rig(kRate, 2, 1, 2);
    rig.Feed(kTone, 0, 48000, kBlock);
    const MeasurementState saved = rig.meter.CaptureState();
    rig.meter.RestoreState(saved);
    if (rig.meter.CaptureState().momentary != saved.momentary) return kRestoreDiffers;
    rig.Feed(kTone, 48000, 4800, kBlock);
  }
  return kChildOk;
}

// Renders 40 s of audio at ten times a host's pace with no other call: only
// a housekeeping thread refills the pool meanwhile, and its standing stock
// lasts about 20 s.
int RenderWithNoHostCallInChild() {
  MeterRig rig(kRate, 2, 1, 2);
  const auto pace = std::chrono::duration<double>(kBlock / kRate / 10.0);
  auto next = std::chrono::steady_clock::now();
  for (int64_t at = 0; at < static_cast<int64_t>(40 * kRate); at += kBlock) {
    rig.Feed(kTone, at, kBlock, kBlock);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(pace);
    std::this_thread::sleep_until(next);
  }
  return rig.meter.PoolMisses() == 0 ? kChildOk : kPoolRanDry;
}

// The child's exit status, or -1 when it had not ended after `limit` (it is
// then killed).
int WaitForChild(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// The address checker's allocator takes no lock around fork: a child forked
// while another thread allocates can inherit that lock held and hang in its
// first allocation, whatever the meter does. The release build and the race
// detector run these tests.
// Neither checker's runtime promises a sound child when a process with
// several threads forks: each can hang inside itself (seen for both), so
// these tests run in the plain build.
bool ForkingIsSoundHere() {
#if defined(QLM_UNDER_ASAN) || defined(QLM_UNDER_TSAN)
  return false;
#else
  return true;
#endif
}

template <class Work>
int InChild(Work work) {
  const pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) _exit(work());
  return WaitForChild(child, std::chrono::seconds(30));
}

// Engines of the parent whose measurements of ten minutes a renderer restores
// and resets, over and over, inside its blocks: what they replaced is left
// to the housekeeper, whose sweeps then take milliseconds each.
class BusyParent {
 public:
  BusyParent() {
    for (int i = 0; i < 3; ++i) mRigs.push_back(std::make_unique<MeterRig>(kRate, 2, 1, 2));
    mRenderer = std::thread([this] {
      const MeasurementState measured = ToneState(10);
      for (auto& rig : mRigs) rig->Feed(kTone, 0, kBlock, kBlock);  // this thread renders them
      mReady = true;
      while (!mStop.load()) {
        for (auto& rig : mRigs) {
          rig->meter.RestoreState(measured);
          rig->meter.ResetOnAudioThread();
          rig->Feed(kTone, 0, kBlock, kBlock);
        }
      }
    });
    while (!mReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BusyParent() {
    mStop = true;
    mRenderer.join();
  }

 private:
  std::vector<std::unique_ptr<MeterRig>> mRigs;
  std::atomic<bool> mReady{false};
  std::atomic<bool> mStop{false};
  std::thread mRenderer;
};

TEST(Housekeeper, ChildrenForkedDuringSweepsMakeUseAndDestroyEngines) {
  if (!ForkingIsSoundHere()) GTEST_SKIP() << "the checker's runtime is not fork-safe with threads running";
  BusyParent parent;
  constexpr int kChildren = 20;
  int hung = 0;
  std::vector<int> failed;
  for (int c = 0; c < kChildren; ++c) {
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 2377 * c % 7000));
    const int status = InChild(UseEnginesInChild);
    if (status == -1 && ++hung) break;
    if (status != -1 && status != kChildOk) failed.push_back(status);
  }
  EXPECT_EQ(hung, 0);
  EXPECT_TRUE(failed.empty()) << "first failed child's status " << (failed.empty() ? 0 : failed.front());
}

// Forked from a process whose housekeeper runs, or from one with none.
TEST(Housekeeper, AForkedChildsEnginesAreKeptStocked) {
  if (!ForkingIsSoundHere()) GTEST_SKIP() << "the checker's runtime is not fork-safe with threads running";
  {
    MeterRig parentsEngine(kRate, 2, 1, 2);
    EXPECT_EQ(InChild(RenderWithNoHostCallInChild), kChildOk);
  }
  EXPECT_EQ(InChild(RenderWithNoHostCallInChild), kChildOk);
}

}  // namespace
