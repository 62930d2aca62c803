// The slab a restore builds its stores in: blocks in order, aligned and
// apart, nothing beyond what it holds, and nothing more once sealed; the
// blocks taken stay its own (and usable) after the unused tail went back.
// The fresh vectors of a save: value-initialised, in large pages where the
// system has them, and the advice never changes what memory holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LargePages.h"
#include "PageFaultSupport.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

TEST(PageSlab, HandsOutAlignedBlocksInOrderUntilFull) {
  PageSlab slab(3 * kMiB);
  uint8_t* first = nullptr;
  uint8_t* end = nullptr;  // of the block taken last
  for (size_t bytes : {size_t(1000), size_t(4096), size_t(3072), size_t(1)}) {
    auto* block = static_cast<uint8_t*>(slab.Take(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PageSlab::kAlignment, 0u) << bytes;
    if (end) {
      EXPECT_GE(block, end) << "blocks overlap";
    }
    std::memset(block, 0xA5, bytes);
    EXPECT_TRUE(slab.Holds(block));
    EXPECT_TRUE(slab.Holds(block + bytes - 1));
    if (!first) first = block;
    end = block + bytes;
  }
  EXPECT_FALSE(slab.Holds(first - 1));
  EXPECT_FALSE(slab.Holds(end));                // past what was taken
  EXPECT_EQ(slab.Take(4 * kMiB), nullptr);      // more than is left: the caller allocates
  EXPECT_NE(slab.Take(kMiB), nullptr);          // what still fits is given
}

TEST(PageSlab, SealedKeepsItsBlocksAndGivesNoMore) {
  PageSlab slab(8 * kMiB);
  auto* block = static_cast<uint8_t*>(slab.Take(5000));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x3C, 5000);
  slab.Seal();
  EXPECT_EQ(slab.Take(64), nullptr);
  EXPECT_TRUE(slab.Holds(block + 4999));
  EXPECT_EQ(block[0], 0x3C);  // the tail went back, not the blocks
  EXPECT_EQ(block[4999], 0x3C);
  block[4999] = 1;
}

// A large page that holds a block stays whole: giving back the part after
// the block would split it, and writes into a split one stall.
TEST(PageSlab, SealGivesBackOnlyWholeLargePagesAfterTheLastBlock) {
  PageSlab slab(8 * kMiB);
  auto* block = static_cast<uint8_t*>(slab.Take(5000));
  ASSERT_NE(block, nullptr);
  slab.Seal();
  const auto mapped = [](const uint8_t* at) { return msync(const_cast<uint8_t*>(at), 1, MS_ASYNC) == 0; };
  EXPECT_TRUE(mapped(block + 2 * kMiB - 4096)) << "the large page holding the block was split";
  EXPECT_FALSE(mapped(block + 2 * kMiB)) << "the large pages after it were kept";
  EXPECT_FALSE(mapped(block + 8 * kMiB - 4096));
}

// A slab below the mapped size is one allocation: it hands out, refuses and
// keeps its blocks on sealing as a mapped one does, and gives back nothing
// (nothing of it is mapped on its own).
TEST(PageSlab, ASmallSlabHandsOutItsBlocksAsAMappedOneDoes) {
  const size_t capacity = 40000;
  PageSlab slab(capacity);
  auto* first = static_cast<uint8_t*>(slab.Take(1000));
  auto* second = static_cast<uint8_t*>(slab.Take(30000));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (const uint8_t* block : {first, second})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PageSlab::kAlignment, 0u);
  EXPECT_GE(second, first + 1000) << "blocks overlap";
  std::memset(first, 0x5A, 1000);
  std::memset(second, 0x5A, 30000);
  EXPECT_EQ(slab.Take(capacity - slab.Used() + 1), nullptr);  // more than is left
  slab.Seal();
  EXPECT_EQ(slab.Take(64), nullptr);
  EXPECT_TRUE(slab.Holds(second + 29999));
  EXPECT_FALSE(slab.Holds(second + 30000));
  EXPECT_EQ(first[0], 0x5A);
  EXPECT_EQ(second[29999], 0x5A);
}

TEST(PageSlab, ASlabWithoutMemoryGivesNothing) {
  struct Case {
    const char* what;
    size_t capacity;
  };
  const Case cases[] = {{"empty", 0}, {"beyond any mapping", size_t(1) << 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageSlab slab(c.capacity);
    EXPECT_EQ(slab.Take(64), nullptr);
    slab.Seal();
    EXPECT_EQ(slab.Used(), 0u);
  }
}

TEST(LargePages, AFreshVectorHoldsItsItemsValueInitialised) {
  const size_t largest = large_pages::kMappedBytes / sizeof(float);
  for (size_t n : {size_t(0), size_t(1), size_t(1000), largest - 1, largest, size_t(9) << 20}) {
    SCOPED_TRACE(n);
    std::vector<float> v = large_pages::FreshVector<float>(n);
    ASSERT_EQ(v.size(), n);
    EXPECT_GE(v.capacity(), n);
    if (n == 0) continue;
    for (size_t i : {size_t(0), n / 2, n - 1}) EXPECT_EQ(v[i], 0.0f) << i;
    v.back() = 1.0f;
  }
}

TEST(LargePages, RoomForWholeLargePagesIsNeverLessThanAsked) {
  struct Case {
    const char* what;
    size_t n;
    size_t itemBytes;
  };
  const Case cases[] = {
      {"small", 10, 4},
      {"a day of levels", 8640000, 4},
      {"items of no size", 100, 0},
      {"beyond any memory", SIZE_MAX / 4, 4},  // must not wrap round to a small count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GE(large_pages::ItemsForWholeLargePages(c.n, c.itemBytes), c.n);
  }
  EXPECT_EQ(large_pages::ItemsForWholeLargePages(SIZE_MAX / 4, 4), SIZE_MAX / 4);
}

// The advice reaches back to the page that holds the block's start, where
// the allocator keeps its header: merging that page into a large one keeps
// what every byte held.
TEST(LargePages, AdviceKeepsWhatTheMemoryHolds) {
  constexpr size_t kBytes = 40 * kMiB;
  auto* block = static_cast<uint8_t*>(std::malloc(kBytes));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < kBytes; i += 4096) block[i] = static_cast<uint8_t>(i / 4096 * 7);
  block[kBytes - 1] = 0x77;
  large_pages::AdviseLargePages(block, kBytes);
  for (size_t i = 0; i < kBytes; i += 4096) ASSERT_EQ(block[i], static_cast<uint8_t>(i / 4096 * 7)) << i;
  EXPECT_EQ(block[kBytes - 1], 0x77);
  large_pages::AdviseLargePages(nullptr, kBytes);  // nothing to advise
  large_pages::AdviseLargePages(block, 16);
  std::free(block);
}

// A day of one history is 35 MB: in 4 KB pages that is 8,400 faults, which
// slow every other thread of the process (the audio thread too) while the
// copy runs.
TEST(LargePages, AFreshVectorOfADayFaultsInLargePages) {
  if (!AdvisedLargePagesAvailable()) GTEST_SKIP() << "no large pages on advice here";
  constexpr size_t kItems = 8640000;
  const long before = MinorFaultsOfThisThread();
  std::vector<float> v = large_pages::FreshVector<float>(kItems);
  const long faults = MinorFaultsOfThisThread() - before;
  const long smallPages = static_cast<long>(kItems * sizeof(float) / 4096);
  EXPECT_LT(faults, smallPages / 8) << "of " << smallPages << " small pages";
}

}  // namespace
