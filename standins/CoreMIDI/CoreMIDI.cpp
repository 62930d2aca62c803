/*
 * Fills and walks MIDI packet lists in a buffer the caller owns: Init zeroes the count, Add writes
 * each packet at the given start or one padded span past the previous one, and Next steps by that
 * span.
 */
#include "standins/CoreMIDI/CoreMIDI.h"

#include <cstring>

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list)
{
  if (!list) return nullptr;
  list->numPackets = 0;
  return list->packet;
}

MIDIPacket* MIDIPacketNext(const MIDIPacket* packet)
{
  const auto* start = reinterpret_cast<const Byte*>(packet);
  // With 3 data bytes the span is 10 header bytes plus 3, rounded up to 16.
  return reinterpret_cast<MIDIPacket*>(const_cast<Byte*>(start + QlmMIDIPacketSpan(packet->length)));
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                              size_t length, const Byte* data)
{
  if (!list || !current || !data || length == 0 || length > sizeof(current->data)) return nullptr;
  auto* base = reinterpret_cast<Byte*>(list);
  // The first packet goes at `current`; later ones after it.
  MIDIPacket* packet = list->numPackets == 0 ? current : MIDIPacketNext(current);
  auto* start = reinterpret_cast<Byte*>(packet);
  if (start < base + kMIDIPacketListHeaderSize) return nullptr;
  const size_t offset = size_t(start - base);
  // The whole packet, header and bytes, must end within listSize; on refusal nothing is written.
  if (offset > listSize || listSize - offset < offsetof(MIDIPacket, data) + length) return nullptr;
  packet->timeStamp = time;
  packet->length = UInt16(length);
  std::memcpy(packet->data, data, length);
  ++list->numPackets;
  return packet;
}
