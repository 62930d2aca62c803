/*
 * Exercises ByteChunk, a growable byte buffer that Put calls append to and Get calls read from.
 * Each Get takes a position and returns the position after the value, or -1 on failure, so reads
 * chain by passing each result into the next call. A chunk can also borrow outside bytes, read
 * them in place and copy them into its own memory before the first change, or hand its memory to
 * the caller through Detach. The failure cases cover short, negative and overflowing positions and
 * lengths, and allocations that fail while leaving the chunk unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "WDL/IPlug/IPlugStructs.h"

TEST(ByteChunk, RoundTripOfEveryKind) {
  ByteChunk chunk;
  const int32_t i = -7;
  const double d = 1.25;
  const uint8_t raw[3] = {1, 2, 3};
  chunk.Put(&i);
  chunk.PutStr("hello");
  chunk.PutBool(true);
  chunk.Put(&d);
  chunk.PutBytes(raw, 3);
  // The sizes are 4 for the int32, 4 for the length plus 5 characters with no terminator, 1 for
  // the bool, 8 for the double and 3 raw bytes: 25 in all.
  EXPECT_EQ(chunk.Size(), 4 + 4 + 5 + 1 + 8 + 3);

  int32_t i2 = 0;
  double d2 = 0;
  bool b = false;
  uint8_t raw2[3] = {};
  WDL_String text;
  int pos = chunk.Get(&i2, 0);
  pos = chunk.GetStr(&text, pos);
  pos = chunk.GetBool(&b, pos);
  pos = chunk.Get(&d2, pos);
  pos = chunk.GetBytes(raw2, 3, pos);
  EXPECT_EQ(pos, chunk.Size());
  EXPECT_EQ(i2, i);
  EXPECT_STREQ(text.Get(), "hello");
  EXPECT_TRUE(b);
  EXPECT_EQ(d2, d);
  EXPECT_EQ(std::memcmp(raw, raw2, 3), 0);
}

TEST(ByteChunk, PutChunkAppendsAllBytesAndItself) {
  ByteChunk a, b;
  a.PutStr("ab");
  b.PutChunk(&a);
  b.PutChunk(&a);
  EXPECT_EQ(b.Size(), 2 * a.Size());
  // Appending a chunk to itself doubles it from 2a to 4a, and the last copy still matches a, so
  // self-append reads the original bytes even when the buffer grows.
  b.PutChunk(&b);
  EXPECT_EQ(b.Size(), 4 * a.Size());
  EXPECT_EQ(std::memcmp(b.GetBytes() + 3 * a.Size(), a.GetBytes(), static_cast<size_t>(a.Size())), 0);
}

TEST(ByteChunk, ABorrowingChunkReadsInPlaceAndCopiesBeforeAnyChange) {
  const uint8_t source[6] = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* change;
    void (*apply)(ByteChunk&);
    int size;  // after the change
  } changes[] = {
      {"put", [](ByteChunk& c) { const uint8_t b = 9; c.Put(&b); }, 7},
      {"put itself", [](ByteChunk& c) { c.PutChunk(&c); }, 12},
      {"resize", [](ByteChunk& c) { c.Resize(4); }, 4},
      {"clear", [](ByteChunk& c) { c.Clear(); }, 0},
      {"extend", [](ByteChunk& c) { std::memset(c.Extend(3), 9, 3); }, 9},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    ByteChunk chunk;
    chunk.PutStr("owned before");
    // Borrowing replaces the owned text: size becomes 6 and the bytes are the source pointer
    // itself.
    chunk.Borrow(source, 6);
    EXPECT_EQ(chunk.Size(), 6);
    EXPECT_EQ(chunk.GetBytes(), source);
    int32_t first = 0;
    // Four bytes from position 2 are 3, 4, 5, 6; read on a little-endian machine they give
    // 0x06050403, and the next position is 6.
    EXPECT_EQ(chunk.Get(&first, 2), 6);
    EXPECT_EQ(first, 0x06050403);

    c.apply(chunk);
    ASSERT_EQ(chunk.Size(), c.size);
    if (c.size > 0) {
      // After any change that leaves bytes, they live in new memory, and the first min(6, size)
      // bytes still equal the source, which is never written.
      EXPECT_NE(chunk.GetBytes(), source);
      EXPECT_EQ(std::memcmp(chunk.GetBytes(), source, std::min<size_t>(6, size_t(c.size))), 0);
    }
    EXPECT_EQ(source[0], 1);
  }
}

// An empty chunk and a cleared one both give null bytes. Resize zero-fills the new bytes, and a
// negative size leaves the chunk as it was and returns the current 10.
TEST(ByteChunk, EmptyChunkHasNoBytesAndResizeZeroes) {
  ByteChunk chunk;
  EXPECT_EQ(chunk.GetBytes(), nullptr);
  chunk.PutStr("x");
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
  EXPECT_EQ(chunk.GetBytes(), nullptr);
  EXPECT_EQ(chunk.Resize(10), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(chunk.GetBytes()[i], 0);
  EXPECT_EQ(chunk.Resize(-1), 10);
}

// Failed reads: each row puts some bytes, reads one value at a position, and
// expects -1 with the value left as it was.
struct FailedRead {
  const char* what;
  int chunkBytes;
  int pos;
};
void PrintTo(const FailedRead& c, std::ostream* os) { *os << c.what; }

class ByteChunkFailedRead : public ::testing::TestWithParam<FailedRead> {};

// Each case is an 8-byte double read that cannot fit: 7 bytes is one short, and position 5 plus 8
// passes 12. A position near INT_MAX must not wrap round into range.
TEST_P(ByteChunkFailedRead, ReturnsMinusOneAndLeavesTheValue) {
  const FailedRead& c = GetParam();
  ByteChunk chunk;
  chunk.Resize(c.chunkBytes);
  double d = 42.0;
  EXPECT_EQ(chunk.Get(&d, c.pos), -1) << c.what;
  EXPECT_EQ(d, 42.0) << c.what;
  bool b = true;
  // A one-byte bool fits wherever the position itself is inside, so it is checked only for
  // positions outside the chunk.
  if (c.pos >= c.chunkBytes || c.pos < 0) {
    EXPECT_EQ(chunk.GetBool(&b, c.pos), -1) << c.what;
    EXPECT_TRUE(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteChunkFailedRead,
                         ::testing::Values(FailedRead{"empty", 0, 0}, FailedRead{"one byte short", 7, 0},
                                           FailedRead{"at the end", 8, 8}, FailedRead{"past the end", 8, 100},
                                           FailedRead{"negative position", 16, -1},
                                           FailedRead{"position near int max", 16, 2147483647},
                                           FailedRead{"straddling the end", 12, 5}));

// Text reads with a hand-made length field.
struct StrCase {
  const char* what;
  int32_t length;
  const char* bytes;  // what follows the length
  int expectedPos;
  const char* expectedText;
};
void PrintTo(const StrCase& c, std::ostream* os) { *os << c.what; }

class ByteChunkGetStr : public ::testing::TestWithParam<StrCase> {};

// The chunk holds a hand-written int32 length followed by the bytes. For "exact" the position is 4
// + 3 = 7. A zero length returns 4 and keeps the old text, and INT32_MAX must not wrap when added
// to the position.
TEST_P(ByteChunkGetStr, Reads) {
  const StrCase& c = GetParam();
  ByteChunk chunk;
  chunk.Put(&c.length);
  chunk.PutBytes(c.bytes, static_cast<int>(std::strlen(c.bytes)));
  WDL_String text("before");
  EXPECT_EQ(chunk.GetStr(&text, 0), c.expectedPos) << c.what;
  EXPECT_STREQ(text.Get(), c.expectedText) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteChunkGetStr,
    ::testing::Values(StrCase{"exact", 3, "abc", 7, "abc"}, StrCase{"zero length keeps the text", 0, "abc", 4, "before"},
                      StrCase{"negative length fails", -4, "abcdefgh", -1, "before"},
                      StrCase{"most negative length fails", INT32_MIN, "", -1, "before"},
                      StrCase{"past the end fails", 10, "abc", -1, "before"},
                      StrCase{"huge length fails without overflow", INT32_MAX, "abc", -1, "before"}));

TEST(ByteChunk, GetStrCutsAtAnEmbeddedNul) {
  ByteChunk chunk;
  const int32_t length = 4;
  chunk.Put(&length);
  chunk.PutBytes("ab\0d", 4);
  WDL_String text;
  // The position moves past all 4 length bytes to 8, but the text stops at the embedded nul.
  EXPECT_EQ(chunk.GetStr(&text, 0), 8);
  EXPECT_STREQ(text.Get(), "ab");
}

TEST(ByteChunk, GetStrFailsWhenTheLengthDoesNotFit) {
  ByteChunk chunk;
  chunk.PutBytes("ab", 2);
  WDL_String text("keep");
  // Two bytes cannot hold the 4-byte length field.
  EXPECT_EQ(chunk.GetStr(&text, 0), -1);
  EXPECT_EQ(chunk.GetStr(&text, -1), -1);
  EXPECT_STREQ(text.Get(), "keep");
}

TEST(ByteChunk, GrowsInGranulesOf4096) {
  ByteChunk chunk;
  for (int i = 0; i < 1000; ++i) chunk.Put(&i);
  EXPECT_EQ(chunk.Size(), 4000);
  int last = 0;
  // The thousandth int sits at 999 × 4 = 3996, ending at 4000.
  EXPECT_EQ(chunk.Get(&last, 3996), 4000);
  EXPECT_EQ(last, 999);
}

TEST(ByteChunk, FailedGrowthLeavesTheChunk) {
  ByteChunk chunk;
  // Filled exactly to the granule, so the very next byte must allocate.
  chunk.Resize(ByteChunk::kGranularity);  // full: the next byte needs memory
  // Every allocation fails until FailAllocationsAfter(-1) below; each write must then report
  // failure and leave the size unchanged.
  WDL_HeapBuf::FailAllocationsAfter(0);
  const double d = 1.0;
  EXPECT_EQ(chunk.Put(&d), -1);
  EXPECT_EQ(chunk.PutStr("x"), -1);
  EXPECT_EQ(chunk.Extend(8), nullptr);
  WDL_HeapBuf::FailAllocationsAfter(-1);
  EXPECT_EQ(chunk.Size(), ByteChunk::kGranularity);
  // With allocation working again, a zero, negative or INT_MAX extension still gives null and
  // changes nothing.
  EXPECT_EQ(chunk.Extend(0), nullptr);
  EXPECT_EQ(chunk.Extend(-1), nullptr);
  EXPECT_EQ(chunk.Extend(INT_MAX), nullptr);
  EXPECT_EQ(chunk.Size(), ByteChunk::kGranularity);
}

TEST(ByteChunk, ExtendGivesRoomAfterTheBytesAndDetachHandsThemOver) {
  ByteChunk chunk;
  const int32_t head = 7;
  chunk.Put(&head);
  // Extend grows the size and returns room right after the existing 4 bytes for the caller to
  // fill.
  uint8_t* room = chunk.Extend(3);
  ASSERT_EQ(room, chunk.GetBytes() + 4);
  std::memcpy(room, "abc", 3);
  EXPECT_EQ(chunk.Size(), 7);

  // Detach hands the memory to the caller, who frees it with std::free. The chunk is left empty, a
  // second Detach gives null, and the chunk can be written again.
  uint8_t* bytes = chunk.Detach();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, &head, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 4, "abc", 3), 0);
  std::free(bytes);
  EXPECT_EQ(chunk.Size(), 0);
  EXPECT_EQ(chunk.Detach(), nullptr);
  chunk.Put(&head);  // the chunk goes on as a fresh one
  EXPECT_EQ(chunk.Size(), 4);

  const uint8_t source[2] = {5, 6};
  ByteChunk borrowing;
  borrowing.Borrow(source, 2);
  // Detaching a borrowing chunk returns a copy, never the borrowed pointer.
  uint8_t* copied = borrowing.Detach();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, source);
  EXPECT_EQ(copied[1], 6);
  std::free(copied);
}
