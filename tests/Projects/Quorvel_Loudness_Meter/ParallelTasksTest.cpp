// The parts of a long job run side by side: each exactly once whatever the
// number of threads, and a part that throws stops the job and reaches the
// caller; only jobs large enough to repay them start helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_ParallelTasks.h"

namespace {

TEST(ParallelTasks, RunsEveryTaskExactlyOnce) {
  struct Case {
    int tasks;
    int threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {3, 1}, {3, 4}, {50, 4}, {50, 64}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tasks << " tasks on " << c.threads << " threads");
    auto runs = std::make_unique<std::atomic<int>[]>(size_t(c.tasks) + 1);
    std::vector<parallel_tasks::Task> tasks;
    for (int i = 0; i < c.tasks; ++i) tasks.push_back([&runs, i] { runs[size_t(i)].fetch_add(1); });
    parallel_tasks::Run(tasks, c.threads);
    for (int i = 0; i < c.tasks; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << "task " << i;
  }
}

// Helpers only for jobs large enough to repay their start: a short
// measurement's state is saved and restored on the calling thread.
TEST(ParallelTasks, ThreadsGrowWithTheJobsBytes) {
  constexpr int64_t kMB = int64_t(1) << 20;
  struct Case {
    int64_t bytes;
    int most;
    int threads;
  };
  const Case cases[] = {{-1, 4, 1},      {0, 4, 1},        {64 * 1024, 4, 1}, {8 * kMB - 1, 4, 1},
                        {8 * kMB, 4, 2}, {12 * kMB, 4, 3}, {200 * kMB, 4, 4}, {200 * kMB, 2, 2},
                        {200 * kMB, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(parallel_tasks::ThreadsForBytes(c.bytes, c.most), c.threads) << c.bytes << " bytes, at most " << c.most;
}

// Fresh memory touched on other threads stalls the audio thread, the longer
// the more threads touch it at once: a save or restore of a day beside a
// rendering unit runs on fewer threads than one before any rendering.
TEST(ParallelTasks, ASaveOrRestoreBesideTheAudioThreadRunsOnFewerThreads) {
  constexpr int64_t kDayOfHistory = int64_t(190) << 20;
  MeterRig rig(48000, 2, 1, 2);
  EXPECT_EQ(rig.meter.ThreadsForSaveOrRestore(kDayOfHistory), parallel_tasks::kMaxThreads);
  std::thread audio([&rig] { rig.Feed(SineSegments({Stereo(-20.0, 1.0)}, 48000), 0, 4800, 512); });
  audio.join();
  EXPECT_EQ(rig.meter.ThreadsForSaveOrRestore(kDayOfHistory), parallel_tasks::kThreadsBesideAudio);
  EXPECT_LT(parallel_tasks::kThreadsBesideAudio, parallel_tasks::kMaxThreads);
  EXPECT_EQ(rig.meter.ThreadsForSaveOrRestore(64 * 1024), 1);
}

TEST(ParallelTasks, AFailingTaskStopsTheJobAndReachesTheCaller) {
  std::atomic<int> after{0};
  std::vector<parallel_tasks::Task> tasks = {
      [] {},
      [] { throw std::runtime_error("no memory for this part"); },
      [&after] { after.fetch_add(1); },
  };
  // On one thread the order is fixed: nothing after the failing part begins.
  EXPECT_THROW(parallel_tasks::Run(tasks, 1), std::runtime_error);
  EXPECT_EQ(after.load(), 0);

  std::vector<parallel_tasks::Task> many(40, [] {});
  many[5] = [] { throw std::runtime_error("no memory for this part"); };
  EXPECT_THROW(parallel_tasks::Run(many, 4), std::runtime_error);
}

}  // namespace
