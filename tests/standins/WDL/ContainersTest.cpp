#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "standins/WDL/heapbuf.h"
#include "standins/WDL/mutex.h"
#include "standins/WDL/ptrlist.h"

namespace {
// Counts destructions so the tests see who deleted what.
struct Tracked {
  // The counter is not owned and must outlive every Tracked that writes to it.
  explicit Tracked(int* deaths) : mDeaths(deaths) {}
  ~Tracked() { ++*mDeaths; }
  int* mDeaths;
};

// Restores normal allocation at the end of a test that injects failures.
struct AllocationFailureScope {
  explicit AllocationFailureScope(int allowed) { WDL_HeapBuf::FailAllocationsAfter(allowed); }
  ~AllocationFailureScope() { WDL_HeapBuf::FailAllocationsAfter(-1); }
};
}  // namespace

TEST(PtrList, GetOutsideTheListIsNull) {
  WDL_PtrList<int> list;
  int a = 1, b = 2;
  list.Add(&a);
  list.Add(&b);
  EXPECT_EQ(list.Get(0), &a);
  EXPECT_EQ(list.Get(1), &b);
  // Indices at or past the size, negative ones and INT_MIN all give null rather than reading
  // outside the list.
  EXPECT_EQ(list.Get(2), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(INT_MIN), nullptr);
}

TEST(PtrList, DeletesElementsOnlyWhenTheOwnerAsks) {
  int deaths = 0;
  {
    WDL_PtrList<Tracked> list;
    auto* kept = new Tracked(&deaths);
    list.Add(kept);
    list.Add(new Tracked(&deaths));
    list.Add(new Tracked(&deaths));
    list.Delete(0);  // removed, not deleted
    EXPECT_EQ(deaths, 0);
    // Deleting kept by hand makes 1. Delete(0, true) then deletes the element now at index 0,
    // making 2, and Empty(true) deletes the last, making 3.
    delete kept;
    list.Delete(0, true);
    EXPECT_EQ(deaths, 2);
    list.Empty(true);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(list.GetSize(), 0);
  }
  // The list is already empty here, so its destructor has nothing left to delete.
  EXPECT_EQ(deaths, 3);
}

TEST(PtrList, InsertFindAndSetKeepOrder) {
  WDL_PtrList<int> list;
  int v[4] = {0, 1, 2, 3};
  list.Add(&v[1]);
  // The list goes [1], then [0,1]. Insert(99), past the end, appends to give [0,1,3], and
  // Insert(2) gives [0,1,2,3].
  list.Insert(0, &v[0]);
  list.Insert(99, &v[3]);
  list.Insert(2, &v[2]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.Get(i), &v[i]);
  EXPECT_EQ(list.Find(&v[2]), 2);
  EXPECT_EQ(list.Find(nullptr), -1);
  // Set only replaces existing slots: index 4 equals the size and is refused, while index 3 is
  // overwritten.
  EXPECT_FALSE(list.Set(4, &v[0]));
  EXPECT_TRUE(list.Set(3, &v[0]));
  EXPECT_EQ(list.Get(3), &v[0]);
}

TEST(HeapBuf, ResizeKeepsContents) {
  WDL_HeapBuf buf(16);
  ASSERT_NE(buf.Resize(10), nullptr);
  std::memcpy(buf.Get(), "0123456789", 10);
  // Growing from 10 to 5000 bytes may move the block, and the first 10 bytes must come along.
  ASSERT_NE(buf.Resize(5000), nullptr);
  EXPECT_EQ(std::memcmp(buf.Get(), "0123456789", 10), 0);
  ASSERT_NE(buf.Resize(4), nullptr);
  EXPECT_EQ(std::memcmp(buf.Get(), "0123", 4), 0);
  EXPECT_EQ(buf.GetSize(), 4);
}

TEST(HeapBuf, CapacityGrowsInGranules) {
  WDL_HeapBuf buf(4096);
  buf.Resize(1);
  // With a granularity of 4096, a 1-byte size still takes one whole 4096-byte block, and 4097
  // bytes round up to two blocks, 8192.
  EXPECT_EQ(buf.GetCapacity(), 4096);
  buf.Resize(4097);
  EXPECT_EQ(buf.GetCapacity(), 8192);
}

TEST(HeapBuf, FailedGrowthKeepsSizeAndContents) {
  WDL_HeapBuf buf(8);
  buf.Resize(4);
  std::memcpy(buf.Get(), "abcd", 4);
  {
    AllocationFailureScope failAll(0);
    // The failed growth returns null without touching the current block.
    EXPECT_EQ(buf.Resize(100), nullptr);
    EXPECT_FALSE(buf.ResizeOK(100));
    // Shrinking needs no allocation and still works.
    EXPECT_TRUE(buf.ResizeOK(2));
  }
  // Size 2 comes from the shrink inside the scope, so the failed Resize(100) left the old bytes in
  // place.
  EXPECT_EQ(buf.GetSize(), 2);
  EXPECT_EQ(std::memcmp(buf.Get(), "ab", 2), 0);
}

TEST(HeapBuf, NegativeSizeFails) {
  WDL_HeapBuf buf;
  buf.Resize(3);
  // A negative size is refused and the size stays at 3.
  EXPECT_FALSE(buf.ResizeOK(-1));
  EXPECT_EQ(buf.GetSize(), 3);
}

TEST(TypedBuf, CountsElementsAndRejectsByteOverflow) {
  WDL_TypedBuf<double> buf;
  ASSERT_NE(buf.Resize(3), nullptr);
  EXPECT_EQ(buf.GetSize(), 3);
  buf.Get()[2] = 2.5;
  // INT_MAX / 4 is 536870911 doubles, or 4294967288 bytes, which does not fit an int. The resize
  // is refused and the three elements keep their values.
  EXPECT_EQ(buf.Resize(INT_MAX / 4), nullptr);  // more bytes than an int holds
  EXPECT_EQ(buf.GetSize(), 3);
  EXPECT_EQ(buf.Get()[2], 2.5);
}

TEST(TypedBuf, AddAndDeleteKeepOrder) {
  WDL_TypedBuf<int> buf(4);
  for (int i = 0; i < 5; ++i) ASSERT_NE(buf.Add(i * 10), nullptr);
  // Removing index 1 drops 10, and index 7 is past the end and changes nothing, leaving 0, 20, 30,
  // 40.
  buf.Delete(1);
  buf.Delete(7);
  ASSERT_EQ(buf.GetSize(), 4);
  const int expected[] = {0, 20, 30, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buf.Get()[i], expected[i]);
}

TEST(TypedBuf, AddThatCannotGrowReportsNull) {
  WDL_TypedBuf<int> buf(static_cast<int>(sizeof(int)));  // every element needs a new allocation
  buf.Add(1);
  AllocationFailureScope failAll(0);
  // The first Add filled the single-int block. The second needs a new block, which fails, so Add
  // reports null and the buffer stays at one element.
  EXPECT_EQ(buf.Add(2), nullptr);
  ASSERT_EQ(buf.GetSize(), 1);
  EXPECT_EQ(buf.Get()[0], 1);
}

TEST(Mutex, IsRecursiveOnOneThread) {
  WDL_Mutex mutex;
  WDL_MutexLock outer(&mutex);
  WDL_MutexLock inner(&mutex);
  // TryEnter succeeds even with two locks held on this thread, and Leave balances it before the
  // locks' destructors release the rest.
  EXPECT_TRUE(mutex.TryEnter());
  mutex.Leave();
}

TEST(Mutex, ExcludesOtherThreads) {
  WDL_Mutex mutex;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        WDL_MutexLock lock(&mutex);
        // The second lock re-enters the held mutex on the same thread, so recursion is exercised
        // while other threads contend.
        WDL_MutexLock again(&mutex);
        ++counter;
      }
    });
  for (auto& thread : threads) thread.join();
  // 4 threads times 20000 increments of an unsynchronised long; any update lost to unexcluded
  // access would leave the count below 80000.
  EXPECT_EQ(counter, 80000);
}

// Constructing and destroying a lock on null must neither lock anything nor crash.
TEST(Mutex, NullLockDoesNothing) { WDL_MutexLock lock(nullptr); }
