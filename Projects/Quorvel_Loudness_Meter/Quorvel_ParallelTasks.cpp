#include "Projects/Quorvel_Loudness_Meter/Quorvel_ParallelTasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace parallel_tasks {

namespace {

class SharedRun {
 public:
  explicit SharedRun(const std::vector<Task>& tasks) : mTasks(tasks) {}

  // Takes parts until none is left or one has failed.
  void Work() {
    for (;;) {
      if (mFailed.load(std::memory_order_acquire)) return;
      const size_t next = mNext.fetch_add(1, std::memory_order_relaxed);
      if (next >= mTasks.size()) return;
      try {
        mTasks[next]();
      } catch (...) {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        if (!mError) mError = std::current_exception();
        mFailed.store(true, std::memory_order_release);
      }
    }
  }

  // [after every thread stopped]
  void RethrowAnyError() const {
    if (mError) std::rethrow_exception(mError);
  }

 private:
  const std::vector<Task>& mTasks;
  std::atomic<size_t> mNext{0};
  std::atomic<bool> mFailed{false};
  std::mutex mErrorMutex;
  std::exception_ptr mError;
};

int ThreadsFor(size_t tasks, int wanted) {
  const size_t most = std::min<size_t>(tasks, size_t(std::max(1, wanted)));
  if (most <= 1) return 1;
  // The system reads its count of cores from a file each time it is asked.
  static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(most, cores));
}

}  // namespace

int ThreadsForBytes(int64_t bytes, int most) {
  const int64_t shares = std::max<int64_t>(bytes, 0) / kBytesPerHelper;
  return static_cast<int>(std::clamp<int64_t>(shares, 1, std::max(most, 1)));
}

void Run(const std::vector<Task>& tasks, int threads) {
  if (tasks.empty()) return;
  SharedRun run(tasks);
  std::vector<std::thread> helpers;
  const int helperCount = ThreadsFor(tasks.size(), threads) - 1;
  helpers.reserve(static_cast<size_t>(helperCount));
  for (int h = 0; h < helperCount; ++h) {
    try {
      helpers.emplace_back([&run] { run.Work(); });
    } catch (const std::exception&) {
      break;  // no thread to be had: those running, this one included, take its share
    }
  }
  run.Work();
  for (std::thread& helper : helpers) helper.join();
  run.RethrowAnyError();
}

}  // namespace parallel_tasks
