// What the unit tells the host and asks of it: parameter and gesture
// events, transport, host identity, and the MIDI output relay.

#include <algorithm>

#include "tests/WDL/IPlug/au/AUTestUnit.h"
#include "WDL/IPlug/IPlugAU_MIDIOutput.h"

namespace autest {
namespace {

// ---- parameter and gesture events ----

std::vector<std::pair<AudioUnitEventType, AudioUnitParameter>> gEvents;
void RecordEvent(void*, const AudioUnitEvent* event)
{
  gEvents.emplace_back(event->mEventType, event->mArgument.mParameter);
}

TEST_F(AUTest, ParameterChangesAndGesturesReachEventListeners)
{
  // gEvents is a global shared by every test in this file, so it is cleared first and only the
  // events produced here are counted.
  gEvents.clear();
  // The listener receives every event the unit posts while registered; RecordEvent keeps them in
  // arrival order so the order of begin, change and end can be checked.
  AUEventListenerRef listener = QlmAUEventListenerAdd(&RecordEvent, nullptr);
  Plug()->BeginInformHostOfParamChange(kGain);
  Plug()->SetParameterFromGUI(kGain, 0.75);
  Plug()->EndInformHostOfParamChange(kGain);
  // kNumTestParams is one past the last parameter index, so this call names no parameter; the
  // count of exactly three events below is what proves it posted nothing.
  Plug()->InformHostOfParamChange(kNumTestParams, 0.5);  // no such parameter: nothing sent
  // The listener is removed before the assertions, so nothing that runs later can append to
  // gEvents while the loop reads it.
  QlmAUEventListenerRemove(listener);

  // ASSERT rather than EXPECT stops the test before the loop indexes elements 0 to 2 when fewer
  // events arrived.
  ASSERT_EQ(gEvents.size(), 3u);
  const AudioUnitEventType kinds[] = {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
                                      kAudioUnitEvent_EndParameterChangeGesture};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gEvents[i].first, kinds[i]);
    EXPECT_EQ(gEvents[i].second.mAudioUnit, mUnit);
    EXPECT_EQ(gEvents[i].second.mParameterID, static_cast<AudioUnitParameterID>(kGain));
    EXPECT_EQ(gEvents[i].second.mScope, kAudioUnitScope_Global);
  }
}

// Property ids in the order their listeners fired; only the id is kept, so a property reported
// twice shows up as a duplicate entry.
std::vector<AudioUnitPropertyID> gPropertyCalls;
void RecordPropertyCall(void*, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
  gPropertyCalls.push_back(id);
}

TEST_F(AUTest, LatencyAndProgramChangesInformTheirListeners)
{
  gPropertyCalls.clear();
  // Each property gets its own registration, and both use the same recorder, so the order of the
  // two entries reflects the order of the calls below.
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_Latency, &RecordPropertyCall, nullptr), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_PresentPreset, &RecordPropertyCall, nullptr), noErr);
  Plug()->SetLatency(480);
  Plug()->InformHostOfProgramChange();
  // Comparing whole vectors checks both that each property fired exactly once and that the latency
  // notice came before the preset notice.
  EXPECT_EQ(gPropertyCalls, (std::vector<AudioUnitPropertyID>{kAudioUnitProperty_Latency, kAudioUnitProperty_PresentPreset}));
  Float64 latency = 0.0;
  UInt32 size = sizeof latency;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
  // The latency is set in samples but read back in seconds: 480 samples at the default rate of
  // 44100 Hz gives 480 / 44100, about 0.01088 s.
  EXPECT_DOUBLE_EQ(latency, 480.0 / 44100.0);
}

// ---- transport ----

struct Transport {
  // Values the host callbacks below report; the transport test edits these between GetTime calls
  // to steer what the unit reads.
  Float64 beat = 0, tempo = 0, samplePos = 0, cycleStart = 0, cycleEnd = 0, downBeat = 0;
  Boolean playing = 0, cycling = 0;
  Float32 numerator = 0;
  UInt32 denominator = 0;
};
Transport gTransport;

OSStatus BeatAndTempo(void*, Float64* beat, Float64* tempo)
{
  *beat = gTransport.beat;
  *tempo = gTransport.tempo;
  // Always succeeds, so the unit never takes an error path here.
  return noErr;
}
OSStatus TransportState(void*, Boolean* playing, Boolean* changed, Float64* samplePos, Boolean* cycling,
                        Float64* cycleStart, Float64* cycleEnd)
{
  *playing = gTransport.playing;
  *changed = 0;
  *samplePos = gTransport.samplePos;
  *cycling = gTransport.cycling;
  *cycleStart = gTransport.cycleStart;
  *cycleEnd = gTransport.cycleEnd;
  // Always reports the state as unchanged.
  return noErr;
}
OSStatus MusicalTime(void*, UInt32* delta, Float32* numerator, UInt32* denominator, Float64* downBeat)
{
  *delta = 0;
  *numerator = gTransport.numerator;
  *denominator = gTransport.denominator;
  *downBeat = gTransport.downBeat;
  // The bar offset is always 0; this procedure is installed only in the second half of the
  // transport test.
  return noErr;
}

TEST_F(AUTest, TransportIsReadFromTheHostCallbacksKeepingValuesThatAreNotPositiveButPositionsAtZero)
{
  HostCallbackInfo callbacks;
  // Zeroing the record leaves every procedure not assigned below null; in particular, no
  // musical-time procedure is installed yet.
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.beatAndTempoProc = &BeatAndTempo;
  callbacks.transportStateProc = &TransportState;
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                 sizeof callbacks),
            noErr);

  gTransport = Transport{};
  gTransport.beat = 8.0;
  gTransport.tempo = 90.0;
  // A fractional position: GetTime keeps it as 48000.4, while GetSamplePos is expected to report
  // the whole sample 48000.
  gTransport.samplePos = 48000.4;
  gTransport.playing = 1;
  ITimeInfo t;
  Plug()->GetTime(&t);
  EXPECT_DOUBLE_EQ(t.mTempo, 90.0);
  EXPECT_DOUBLE_EQ(t.mPPQPos, 8.0);
  EXPECT_DOUBLE_EQ(t.mSamplePos, 48000.4);
  EXPECT_TRUE(t.mTransportIsRunning);
  EXPECT_FALSE(t.mTransportLoopEnabled);
  EXPECT_EQ(Plug()->GetSamplePos(), 48000);
  EXPECT_DOUBLE_EQ(Plug()->GetTempo(), 90.0);

  // A tempo of 0 stays; a negative position stays, one at 0 is taken;
  // without a musical-time procedure 4/4 stays.
  gTransport.samplePos = -512.0;
  // A negative position and beat are expected to be ignored, so the following checks expect the
  // earlier 48000.4 and 8.0 to stay.
  gTransport.beat = -1.0;
  Plug()->GetTime(&t);
  EXPECT_DOUBLE_EQ(t.mSamplePos, 48000.4);
  EXPECT_DOUBLE_EQ(t.mPPQPos, 8.0);
  gTransport.samplePos = 0.0;
  gTransport.beat = 0.0;
  // A tempo of 0 is expected not to replace 90, while positions of exactly 0 are taken; both
  // checks come after this GetTime.
  gTransport.tempo = 0.0;
  gTransport.playing = 0;
  Plug()->GetTime(&t);
  EXPECT_DOUBLE_EQ(t.mSamplePos, 0.0);
  EXPECT_DOUBLE_EQ(t.mPPQPos, 0.0);
  EXPECT_DOUBLE_EQ(t.mTempo, 90.0);
  EXPECT_FALSE(t.mTransportIsRunning);
  // With no musical-time procedure installed, the time signature is expected to stay at 4/4.
  EXPECT_EQ(t.mNumerator, 4);
  EXPECT_EQ(t.mDenominator, 4);
  EXPECT_DOUBLE_EQ(Plug()->GetTempo(), 90.0);

  callbacks.musicalTimeLocationProc = &MusicalTime;
  // The whole record is set again, so the beat and transport procedures stay installed alongside
  // the new one.
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                 sizeof callbacks),
            noErr);
  // A numerator of 7.9 is expected to become 7, so the value is truncated rather than rounded.
  gTransport.numerator = 7.9f;
  gTransport.denominator = 8;
  gTransport.downBeat = 12.0;
  Plug()->GetTime(&t);
  EXPECT_EQ(t.mNumerator, 7);
  EXPECT_EQ(t.mDenominator, 8);
  // The downbeat the host reports is expected as the last bar position.
  EXPECT_DOUBLE_EQ(t.mLastBar, 12.0);
}

TEST_F(AUTest, WithoutHostCallbacksTheTransportKeepsItsDefaults)
{
  ITimeInfo t;
  Plug()->GetTime(&t);
  // Without host callbacks, the defaults are a tempo of 120, a sample position of -1, and 0 from
  // GetSamplePos.
  EXPECT_DOUBLE_EQ(t.mTempo, 120.0);
  EXPECT_DOUBLE_EQ(t.mSamplePos, -1.0);
  EXPECT_EQ(Plug()->GetSamplePos(), 0);
  EXPECT_DOUBLE_EQ(Plug()->GetTempo(), 120.0);
  // Seeding 3/2 shows whether GetTimeSig writes anything; with no host time signature, it is
  // expected to leave both outputs untouched.
  int num = 3, den = 2;
  Plug()->GetTimeSig(&num, &den);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(den, 2);
}

// ---- host identity ----

TEST(AUHostIdentity, TheMainBundleNamesTheHost)
{
  const struct {
    const char* identifier;  // null: no main bundle
    EHost host;
  } cases[] = {{"com.apple.logic10", kHostLogic}, {"com.example.unknownhost", kHostUnknown}, {nullptr, kHostUnknown}};
  for (const auto& c : cases) {
    // The main-bundle identifier is set before the unit opens, because the host is read from it
    // when the unit is created.
    QlmCFBundleSetMainIdentifier(c.identifier);
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(TestComponent(), &unit), noErr);
    // The IPlugAU object is reached through the component's instance storage, not through the
    // AudioUnit handle.
    auto* plug = IPlugAU::FromStorage(GetComponentInstanceStorage(unit));
    EXPECT_EQ(plug->GetHost(), c.host) << (c.identifier ? c.identifier : "none");
    CloseComponent(unit);
  }
  // The override is cleared so later tests open units with no main bundle.
  QlmCFBundleSetMainIdentifier(nullptr);
}

// ---- MIDI output relay ----

struct MidiLog {
  // One byte vector per packet; packetsPerList gets one entry per callback, as does sampleTimes;
  // answer is the status RecordMidi returns.
  std::vector<std::vector<Byte>> packets;
  std::vector<size_t> packetsPerList;
  std::vector<Float64> sampleTimes;
  OSStatus answer = noErr;
};
MidiLog gMidi;

OSStatus RecordMidi(void*, const AudioTimeStamp* timestamp, UInt32, const MIDIPacketList* list)
{
  gMidi.packetsPerList.push_back(list->numPackets);
  gMidi.sampleTimes.push_back(timestamp->mSampleTime);
  // Packets have variable lengths, so the list is walked with MIDIPacketNext instead of being
  // indexed.
  const MIDIPacket* packet = &list->packet[0];
  for (UInt32 i = 0; i < list->numPackets; ++i) {
    gMidi.packets.emplace_back(packet->data, packet->data + packet->length);
    packet = MIDIPacketNext(packet);
  }
  return gMidi.answer;
}

TEST(AUMidiRelay, EachStatusGoesOutWithItsStandardLength)
{
  const struct {
    uint8_t status;
    int length;
  } cases[] = {{0x92, 3}, {0x80, 3}, {0xA1, 3}, {0xB0, 3}, {0xC5, 2}, {0xDF, 2}, {0xE0, 3}, {0xF1, 2},
               {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFA, 1}, {0xFE, 1}, {0xFF, 1}, {0xF7, 1}};
  MIDIOutputCallbackHelper helper;
  helper.SetCallbackInfo(&RecordMidi, nullptr);
  for (const auto& c : cases) {
    // MessageLength follows the standard MIDI data counts. For example, 0xC5 and 0xF1 take 2
    // bytes, 0xE0 and 0xF2 take 3, and real-time bytes such as 0xF8 take 1.
    EXPECT_EQ(MIDIOutputCallbackHelper::MessageLength(c.status), c.length) << std::hex << int(c.status);
    gMidi = MidiLog{};
    // Both data bytes are always passed; only the first length bytes are expected in the packet,
    // so the extra byte must be left out.
    helper.AddMIDIEvent(c.status, c.status & 15, 0x3C, 0x64, 5);
    helper.FireAtTimeStamp(SampleTimeStamp(0));
    ASSERT_EQ(gMidi.packets.size(), 1u);
    EXPECT_EQ(gMidi.packets[0].size(), static_cast<size_t>(c.length));
    EXPECT_EQ(gMidi.packets[0][0], c.status);
  }
}

TEST(AUMidiRelay, AFullListIsSentAndTheRestFollowsInOrder)
{
  MIDIOutputCallbackHelper helper;
  helper.SetCallbackInfo(&RecordMidi, nullptr);
  gMidi = MidiLog{};
  const int n = 100;  // well over 512 bytes of 3-byte packets
  for (int i = 0; i < n; ++i) helper.AddMIDIEvent(0x90, 0, static_cast<uint8_t>(i), 100, static_cast<uint32_t>(i));
  helper.FireAtTimeStamp(SampleTimeStamp(2048));
  ASSERT_EQ(gMidi.packets.size(), static_cast<size_t>(n));
  // The 100 events are expected to need more than one packet list, and the helper sends a full
  // list and then continues with a new one.
  EXPECT_GE(gMidi.packetsPerList.size(), 2u);
  // The second byte is the note number i, so this checks that the order survives the split across
  // lists.
  for (int i = 0; i < n; ++i) EXPECT_EQ(gMidi.packets[static_cast<size_t>(i)][1], i);
  // Every list carries the firing timestamp of 2048, whatever per-event offset was queued.
  for (Float64 t : gMidi.sampleTimes) EXPECT_EQ(t, 2048.0);
  EXPECT_EQ(helper.NQueued(), 0);

  // Nothing queued: no call at all. No call-back: the queue is dropped.
  gMidi = MidiLog{};
  // With an empty queue, FireAtTimeStamp is expected not to call the callback at all.
  helper.FireAtTimeStamp(SampleTimeStamp(0));
  EXPECT_TRUE(gMidi.packetsPerList.empty());
  MIDIOutputCallbackHelper silent;
  silent.AddMIDIEvent(0x90, 0, 1, 2, 0);
  silent.FireAtTimeStamp(SampleTimeStamp(0));
  // A helper with no callback still empties its queue when fired, so stale events cannot pile up.
  EXPECT_EQ(silent.NQueued(), 0);
}

TEST(AUMidiRelay, AFullQueueDropsAndCountsWhatDoesNotFit)
{
  MIDIOutputCallbackHelper helper;
  helper.SetCallbackInfo(&RecordMidi, nullptr);
  const int capacity = MIDIOutputCallbackHelper::kQueueCapacity;
  const int extra = 100;
  int accepted = 0;
  for (int i = 0; i < capacity + extra; ++i)
    accepted += helper.AddMIDIEvent(0x90, 0, static_cast<uint8_t>(i & 0x7F), 1, static_cast<uint32_t>(i)) ? 1 : 0;
  EXPECT_EQ(accepted, capacity);
  EXPECT_EQ(helper.NQueued(), capacity);
  // Of capacity + 100 attempts, exactly the 100 that found the queue full are counted as dropped.
  EXPECT_EQ(helper.NDropped(), static_cast<uint64_t>(extra));

  // The queued ones go out in order, and the ring takes messages again.
  gMidi = MidiLog{};
  helper.FireAtTimeStamp(SampleTimeStamp(0));
  ASSERT_EQ(gMidi.packets.size(), static_cast<size_t>(capacity));
  // The note is compared modulo 128, matching how it was built, so this checks first-in-first-out
  // order across the whole queue.
  for (int i = 0; i < capacity; ++i) ASSERT_EQ(gMidi.packets[static_cast<size_t>(i)][1], i & 0x7F);
  EXPECT_TRUE(helper.AddMIDIEvent(0x80, 0, 1, 2, 0));
  EXPECT_EQ(helper.NQueued(), 1);
}

TEST_F(AUTest, IncomingMidiIsEchoedToTheOutputCallbackAfterTheBlock)
{
  // Stream formats and a 256-frame maximum are negotiated first so the 64-frame render below is
  // accepted.
  NegotiateStereo(256);
  AUMIDIOutputCallbackStruct callback{&RecordMidi, nullptr};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &callback,
                                 sizeof callback),
            noErr);
  gMidi = MidiLog{};
  // The arguments are the status, the two data bytes, and the sample offset within the next block.
  ASSERT_EQ(MusicDeviceMIDIEvent(mUnit, 0x92, 60, 100, 3), noErr);
  ASSERT_EQ(MusicDeviceMIDIEvent(mUnit, 0xC1, 5, 0, 4), noErr);
  EXPECT_TRUE(gMidi.packets.empty());  // nothing before the block is processed
  HostBuffers buffers(2, 64);
  // One rendered block flushes both incoming events in arrival order, each cut to its standard
  // length; the program change keeps only 2 bytes.
  ASSERT_EQ(RenderAt(0, buffers, 64), noErr);
  ASSERT_EQ(gMidi.packets.size(), 2u);
  EXPECT_EQ(gMidi.packets[0], (std::vector<Byte>{0x92, 60, 100}));
  EXPECT_EQ(gMidi.packets[1], (std::vector<Byte>{0xC1, 5}));

  // A bypassed block flushes nothing.
  ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, 0, 0, 1), noErr);
  gMidi = MidiLog{};
  ASSERT_EQ(MusicDeviceMIDIEvent(mUnit, 0x90, 61, 100, 0), noErr);
  ASSERT_EQ(RenderAt(64, buffers, 64), noErr);
  EXPECT_TRUE(gMidi.packets.empty());
}

}  // namespace
}  // namespace autest
