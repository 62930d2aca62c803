#include "standins/CoreMIDI/CoreMIDI.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Zeroed 512-byte storage viewed as a packet list, aligned to 8 so the list header is well placed.
struct PacketListBuffer {
  alignas(8) Byte bytes[512] = {};
  MIDIPacketList* list() { return reinterpret_cast<MIDIPacketList*>(bytes); }
};

TEST(MIDIPacketLists, PacketsKeepTheirBytesTimesAndOrder)
{
  PacketListBuffer buffer;
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  const Byte noteOn[] = {0x92, 60, 100};
  const Byte programChange[] = {0xC1, 7};
  packet = MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 10, sizeof noteOn, noteOn);
  ASSERT_NE(packet, nullptr);
  // The same timestamp as the first packet still yields a second packet rather than a merged one,
  // as the count of 2 shows.
  packet = MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 10, sizeof programChange, programChange);
  ASSERT_NE(packet, nullptr);

  ASSERT_EQ(buffer.list()->numPackets, 2u);
  const MIDIPacket* first = &buffer.list()->packet[0];
  const MIDITimeStamp firstTime = first->timeStamp;  // a copy: the packed field is not 8-byte aligned
  EXPECT_EQ(firstTime, 10u);
  EXPECT_EQ(std::vector<Byte>(first->data, first->data + first->length), std::vector<Byte>(noteOn, noteOn + 3));
  const MIDIPacket* second = MIDIPacketNext(first);
  EXPECT_EQ(second, packet);
  EXPECT_EQ(second->length, 2);
  EXPECT_EQ(second->data[0], 0xC1);
  // Packets after the first start on a 4-byte boundary, even after the 3-byte note-on.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);
}

TEST(MIDIPacketLists, AFullListRefusesTheNextPacketAndStaysIntact)
{
  PacketListBuffer buffer;
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  const Byte message[] = {0x90, 1, 2};
  // The list header comes first, then each 3-byte packet takes QlmMIDIPacketSpan(3) bytes, so this
  // is how many whole packets the 512 bytes hold.
  const size_t fits = (sizeof buffer.bytes - kMIDIPacketListHeaderSize) / QlmMIDIPacketSpan(3);
  for (size_t i = 0; i < fits; ++i) {
    packet = MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, i, 3, message);
    ASSERT_NE(packet, nullptr) << "packet " << i;
  }
  // One more packet no longer fits: the add returns null and the count stays where it was.
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 99, 3, message), nullptr);
  EXPECT_EQ(buffer.list()->numPackets, fits);
}

TEST(MIDIPacketLists, BadArgumentsAreRefused)
{
  PacketListBuffer buffer;
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  const Byte message[] = {0xF8};
  // An empty message, a null data pointer and a 257-byte message are all refused.
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 0, 0, message), nullptr);
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 0, 1, nullptr), nullptr);
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), sizeof buffer.bytes, packet, 0, 257, message), nullptr);
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), 8, packet, 0, 1, message), nullptr);  // smaller than one packet
  EXPECT_EQ(MIDIPacketListInit(nullptr), nullptr);
  // None of the refused adds changed the list.
  EXPECT_EQ(buffer.list()->numPackets, 0u);
}

}  // namespace
