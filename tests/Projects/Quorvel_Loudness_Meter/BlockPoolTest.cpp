// The pool that history growth takes its memory from: a block taken from
// stock costs the taking thread (the audio thread) no page fault, because
// the memory behind it was touched where the block was made.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_BlockPool.h"

namespace {

long MinorFaultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

TEST(BlockPool, AStockedBlockIsWrittenWholeWithoutAPageFaultOnTheTakingThread) {
  // Larger than any threshold below which the allocator may hand out memory
  // it has touched before: the block comes as fresh pages from the system.
  constexpr size_t kBytes = size_t(40) << 20;
  BlockPool pool;
  pool.Keep(kBytes, 1);
  std::thread refiller([&pool] { pool.Refill(); });  // as the timer or a freeing thread does
  refiller.join();
  const long before = MinorFaultsOfThisThread();
  void* block = pool.Take(kBytes);
  std::memset(block, 0x5A, kBytes);
  const long faults = MinorFaultsOfThisThread() - before;
  EXPECT_EQ(pool.Misses(), 0);
  EXPECT_EQ(faults, 0) << "of " << kBytes / 4096 << " pages";
  BlockPool::Free(block);
}

}  // namespace
