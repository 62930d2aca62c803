#include "WDL/IPlug/IPlugAU_MIDIOutput.h"

#include <cstdio>
#include <cstring>

MIDIOutputCallbackHelper::MIDIOutputCallbackHelper()
{
  std::memset(mPacketListStorage, 0, sizeof mPacketListStorage);
  mQueue.Resize(kReservedMessages, false);
}

void MIDIOutputCallbackHelper::SetCallbackInfo(AUMIDIOutputCallback callback, void* userData)
{
  mCallback = callback;
  mUserData = userData;
}

void MIDIOutputCallbackHelper::AddMIDIEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                            uint32_t startFrame)
{
  if (mQueuedCount >= mQueue.GetSize() && !mQueue.ResizeOK(mQueuedCount * 2 + 1, false)) return;
  mQueue.Get()[mQueuedCount++] = MIDIMessageInfoStruct{status, channel, data1, data2, startFrame};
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

int MIDIOutputCallbackHelper::FillPacketList(int first)
{
  MIDIPacketList* list = PacketList();
  MIDIPacket* packet = MIDIPacketListInit(list);
  const MIDIMessageInfoStruct* queue = mQueue.Get();
  for (int i = first; i < mQueuedCount; ++i) {
    const MIDIMessageInfoStruct& msg = queue[i];
    const Byte bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    MIDIPacket* added = MIDIPacketListAdd(list, static_cast<size_t>(mListSize), packet, msg.mStartFrame,
                                          static_cast<size_t>(MessageLength(msg.mStatus)), bytes);
    if (!added) return i;
    packet = added;
  }
  return mQueuedCount;
}

void MIDIOutputCallbackHelper::SendPacketList(const AudioTimeStamp& timestamp)
{
  const OSStatus status = mCallback(mUserData, &timestamp, 0, PacketList());
  if (status != noErr) std::printf("error calling output callback: %d\n", static_cast<int>(status));
}

void MIDIOutputCallbackHelper::FireAtTimeStamp(const AudioTimeStamp& timestamp)
{
  if (mQueuedCount == 0) return;
  if (!mCallback) {
    mQueuedCount = 0;
    return;
  }
  int next = 0;
  while (next < mQueuedCount) {
    const int stop = FillPacketList(next);
    // An empty list cannot take even one message only when the list is too
    // small for a packet; skip the message rather than loop for ever.
    if (stop == next) {
      ++next;
      continue;
    }
    SendPacketList(timestamp);
    next = stop;
  }
  mQueuedCount = 0;
}
