// The slab a restore builds its stores in: blocks in order, aligned and
// apart, nothing beyond what it holds, and nothing more once sealed; the
// blocks taken stay its own (and usable) after the unused tail went back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LargePages.h"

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

}  // namespace
