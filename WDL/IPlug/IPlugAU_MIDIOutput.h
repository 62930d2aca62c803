#pragma once
// MIDIOutputCallbackHelper: collects the MIDI messages a plug-in sends during
// one rendered block and hands them to the host's MIDI output call-back as
// packet lists once the block is done.
//
// Threads: AddMIDIEvent and FireAtTimeStamp run on the audio thread inside
// rendering; SetCallbackInfo runs under the instance lock from a host
// thread, which a host does not do while it renders. The queue has no lock.

#include <cstdint>

#include "standins/AudioUnit/AudioUnit.h"
#include "standins/CoreMIDI/CoreMIDI.h"
#include "standins/WDL/heapbuf.h"

class MIDIOutputCallbackHelper {
public:
  static constexpr int kPacketListSize = 512;
  static constexpr int kReservedMessages = 64;

  struct MIDIMessageInfoStruct {
    uint8_t mStatus;
    uint8_t mChannel;
    uint8_t mData1;
    uint8_t mData2;
    uint32_t mStartFrame;
  };

  MIDIOutputCallbackHelper();
  MIDIOutputCallbackHelper(const MIDIOutputCallbackHelper&) = delete;
  MIDIOutputCallbackHelper& operator=(const MIDIOutputCallbackHelper&) = delete;

  void SetCallbackInfo(AUMIDIOutputCallback callback, void* userData);  // [under the instance lock]
  // [audio thread] Queues one message; grows past the reserved room only
  // when a block sends more than that.
  void AddMIDIEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t startFrame);
  // [audio thread] Sends the queued messages, in as many packet lists as
  // they need, then empties the queue (also when no call-back is set).
  void FireAtTimeStamp(const AudioTimeStamp& timestamp);

  MIDIPacketList* PacketList() { return reinterpret_cast<MIDIPacketList*>(mPacketListStorage); }
  int NQueued() const { return mQueuedCount; }

  // Bytes a message with this status byte occupies on the wire, status
  // included: 2 for program change, channel pressure, time-code quarter
  // frame and song select; 3 for the other channel messages and song
  // position; 1 for the remaining system messages.
  static int MessageLength(uint8_t status);

private:
  // Adds queued messages from `first` on until the list is full; returns the
  // index of the first message that did not fit (the count when all did).
  int FillPacketList(int first);
  void SendPacketList(const AudioTimeStamp& timestamp);

  alignas(8) unsigned char mPacketListStorage[kPacketListSize];
  AUMIDIOutputCallback mCallback = nullptr;
  void* mUserData = nullptr;
  WDL_TypedBuf<MIDIMessageInfoStruct> mQueue;  // storage only grows; mQueuedCount is its fill
  int mQueuedCount = 0;
  int mListSize = kPacketListSize;
};
