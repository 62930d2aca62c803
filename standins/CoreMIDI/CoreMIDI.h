#pragma once
// MIDI packet lists as a unit hands them to a host's MIDI output call-back.
// A list is a count followed by packets laid end to end; each packet is a
// time stamp, a byte count and the bytes, and the next packet starts at the
// next 4-byte boundary after the bytes (so every packet is aligned for its
// time stamp).

#include "standins/CoreFoundation/MacTypes.h"

typedef UInt64 MIDITimeStamp;

#pragma pack(push, 4)
struct MIDIPacket {
  MIDITimeStamp timeStamp;
  UInt16 length;
  Byte data[256];  // the real length is `length`; a list holds only what it needs
};

struct MIDIPacketList {
  UInt32 numPackets;
  MIDIPacket packet[1];
};
#pragma pack(pop)

// Bytes of a packet list header (the count).
constexpr size_t kMIDIPacketListHeaderSize = offsetof(MIDIPacketList, packet);
// Bytes a packet with n data bytes occupies, its alignment padding included.
constexpr size_t QlmMIDIPacketSpan(size_t dataBytes)
{
  return (offsetof(MIDIPacket, data) + dataBytes + 3) & ~size_t(3);
}

// Empties the list; returns where the first packet goes.
MIDIPacket* MIDIPacketListInit(MIDIPacketList* list);
// Appends one packet of `length` bytes after `current` (the result of the
// previous call) within a list buffer of listSize bytes. Every call makes a
// new packet; nothing is merged. Returns the added packet, or null (list
// unchanged) when it does not fit, when length is 0 or above 256, or when an
// argument is null.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                              size_t length, const Byte* data);
// The packet after this one.
MIDIPacket* MIDIPacketNext(const MIDIPacket* packet);
