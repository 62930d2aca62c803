#pragma once
// MIDIOutputCallbackHelper: collects the MIDI messages a plug-in sends and
// hands them to the host's MIDI output call-back as packet lists once a
// block is done.
//
// Threads and hand-over. The queue is a fixed ring with one producer and
// one consumer and allocates nothing after construction:
// - the producer is whoever queues a message: a host thread delivering MIDI
//   through the entry (under the instance lock), or the plug-in while it
//   processes. Producers must not run at once; the instance lock keeps the
//   host's calls apart, and a plug-in that sends MIDI while it renders
//   through the fast-dispatch function must not also receive MIDI then;
// - the consumer is the render, which flushes after each processed block,
//   also through the fast-dispatch function without the lock.
// The producer owns the write index and the slots from it to the read
// index; the consumer owns the read index. Each index is published with
// release and read with acquire, so a slot is written whole before the other
// side sees it. A message that finds the ring full is dropped and counted.
//
// The call-back and its user data are set on a host thread while the render
// may flush. They are published under a sequence counter: a flush that sees
// the pair change under it leaves the queue for the next block rather than
// wait.

#include <array>
#include <atomic>
#include <cstdint>

#include "standins/AudioUnit/AudioUnit.h"
#include "standins/CoreMIDI/CoreMIDI.h"

class MIDIOutputCallbackHelper {
public:
  static constexpr int kPacketListSize = 512;
  // Messages the ring holds; far beyond what a block sends.
  static constexpr int kQueueCapacity = 1024;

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
  // [the producer] Queues one message; false (and counted as dropped) when
  // the ring is full.
  bool AddMIDIEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t startFrame);
  // [the render] Sends the messages queued so far, in as many packet lists as
  // they need, then takes them off the queue (also when no call-back is set).
  void FireAtTimeStamp(const AudioTimeStamp& timestamp);

  MIDIPacketList* PacketList() { return reinterpret_cast<MIDIPacketList*>(mPacketListStorage); }
  // [any thread] Messages waiting, and messages refused because the ring was full.
  int NQueued() const;
  uint64_t NDropped() const { return mDropped.load(std::memory_order_relaxed); }

  // Bytes a message with this status byte occupies on the wire, status
  // included: 2 for program change, channel pressure, time-code quarter
  // frame and song select; 3 for the other channel messages and song
  // position; 1 for the remaining system messages.
  static int MessageLength(uint8_t status);

private:
  struct CallbackInfo {
    AUMIDIOutputCallback callback;
    void* userData;
  };

  // The call-back pair as it stood for the whole read; false while a host
  // thread is changing it.
  bool ReadCallbackInfo(CallbackInfo* info) const;
  // Adds the messages [first, end) until the list is full; returns the
  // position of the first message that did not fit (end when all did).
  uint32_t FillPacketList(uint32_t first, uint32_t end);
  void SendPacketList(const CallbackInfo& info, const AudioTimeStamp& timestamp);
  static uint32_t Slot(uint32_t position) { return position % kQueueCapacity; }

  alignas(8) unsigned char mPacketListStorage[kPacketListSize];
  std::atomic<AUMIDIOutputCallback> mCallback{nullptr};
  std::atomic<void*> mUserData{nullptr};
  std::atomic<uint32_t> mCallbackVersion{0};  // odd while the pair is being changed
  std::array<MIDIMessageInfoStruct, kQueueCapacity> mQueue{};
  // Positions count up for ever and wrap at 2^32; kQueueCapacity divides
  // 2^32, so a position maps to the same slot across the wrap.
  std::atomic<uint32_t> mWritePos{0};  // [the producer]
  std::atomic<uint32_t> mReadPos{0};   // [the render]
  std::atomic<uint64_t> mDropped{0};
  int mListSize = kPacketListSize;
  static_assert((kQueueCapacity & (kQueueCapacity - 1)) == 0, "positions wrap onto slots only for a power of two");
};
