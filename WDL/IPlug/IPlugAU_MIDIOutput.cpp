#include "WDL/IPlug/IPlugAU_MIDIOutput.h"

#include <cstdio>
#include <cstring>

MIDIOutputCallbackHelper::MIDIOutputCallbackHelper()
{
  std::memset(mPacketListStorage, 0, sizeof mPacketListStorage);
}

// A sequence lock without fences: the odd count is made with an acquiring
// exchange, so the new pair cannot be stored before it; the pair is stored
// with release, so a flush that reads a new value also sees the odd count
// when it reads the counter again.
void MIDIOutputCallbackHelper::SetCallbackInfo(AUMIDIOutputCallback callback, void* userData)
{
  const uint32_t version = mCallbackVersion.fetch_add(1, std::memory_order_acq_rel);
  mCallback.store(callback, std::memory_order_release);
  mUserData.store(userData, std::memory_order_release);
  mCallbackVersion.store(version + 2, std::memory_order_release);
}

bool MIDIOutputCallbackHelper::ReadCallbackInfo(CallbackInfo* info) const
{
  const uint32_t before = mCallbackVersion.load(std::memory_order_acquire);
  if (before & 1u) return false;
  info->callback = mCallback.load(std::memory_order_acquire);
  info->userData = mUserData.load(std::memory_order_acquire);
  return mCallbackVersion.load(std::memory_order_relaxed) == before;
}

bool MIDIOutputCallbackHelper::AddMIDIEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                            uint32_t startFrame)
{
  const uint32_t write = mWritePos.load(std::memory_order_relaxed);
  const uint32_t read = mReadPos.load(std::memory_order_acquire);
  if (write - read >= static_cast<uint32_t>(kQueueCapacity)) {
    mDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  mQueue[Slot(write)] = MIDIMessageInfoStruct{status, channel, data1, data2, startFrame};
  mWritePos.store(write + 1, std::memory_order_release);
  return true;
}

int MIDIOutputCallbackHelper::NQueued() const
{
  const uint32_t read = mReadPos.load(std::memory_order_acquire);
  return static_cast<int>(mWritePos.load(std::memory_order_acquire) - read);
}

int MIDIOutputCallbackHelper::MessageLength(uint8_t status)
{
  if (status < 0xF0) return (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
  switch (status) {
    case 0xF1:  // time-code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    default:  // tune request, end of exclusive, real-time and undefined status bytes
      return 1;
  }
}

uint32_t MIDIOutputCallbackHelper::FillPacketList(uint32_t first, uint32_t end)
{
  MIDIPacketList* list = PacketList();
  MIDIPacket* packet = MIDIPacketListInit(list);
  for (uint32_t i = first; i != end; ++i) {
    const MIDIMessageInfoStruct& msg = mQueue[Slot(i)];
    const Byte bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    MIDIPacket* added = MIDIPacketListAdd(list, static_cast<size_t>(mListSize), packet, msg.mStartFrame,
                                          static_cast<size_t>(MessageLength(msg.mStatus)), bytes);
    if (!added) return i;
    packet = added;
  }
  return end;
}

void MIDIOutputCallbackHelper::SendPacketList(const CallbackInfo& info, const AudioTimeStamp& timestamp)
{
  const OSStatus status = info.callback(info.userData, &timestamp, 0, PacketList());
  if (status != noErr) std::printf("error calling output callback: %d\n", static_cast<int>(status));
}

void MIDIOutputCallbackHelper::FireAtTimeStamp(const AudioTimeStamp& timestamp)
{
  const uint32_t read = mReadPos.load(std::memory_order_relaxed);
  // Messages queued after this point wait for the next block.
  const uint32_t end = mWritePos.load(std::memory_order_acquire);
  if (read == end) return;
  CallbackInfo info{};
  if (!ReadCallbackInfo(&info)) return;  // being changed: try again next block
  if (info.callback) {
    uint32_t next = read;
    while (next != end) {
      const uint32_t stop = FillPacketList(next, end);
      // An empty list cannot take even one message only when the list is too
      // small for a packet; skip the message rather than loop for ever.
      if (stop == next) {
        ++next;
        continue;
      }
      SendPacketList(info, timestamp);
      next = stop;
    }
  }
  mReadPos.store(end, std::memory_order_release);
}
