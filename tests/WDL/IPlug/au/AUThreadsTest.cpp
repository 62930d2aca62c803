// Rendering through the fast-dispatch function takes no lock, while host
// calls through the entry take the instance lock: the two must be able to
// run at once on different threads.

#include <atomic>
#include <functional>
#include <thread>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

TEST_F(AUTest, FastRenderingRunsBesideParameterAndPropertyCalls)
{
  NegotiateStereo(256);
  std::atomic<bool> stop{false};
  std::atomic<int> renderFailures{0};
  std::thread audio([&] {
    HostBuffers buffers(2, 256);
    for (int block = 0; !stop.load() || block < 200; ++block) {
      if (RenderAt(block * 256.0, buffers, 256, true) != noErr) ++renderFailures;
      if (buffers.Channel(1)[255] != RampSample(1, block * 256.0, 255)) ++renderFailures;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(AudioUnitSetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, static_cast<float>(i % 24 - 12), 0), noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, &value), noErr);
    Float64 latency = 0.0;
    UInt32 size = sizeof latency;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
  }
  stop = true;
  audio.join();
  EXPECT_EQ(renderFailures.load(), 0);
}

std::atomic<int> gMidiPacketsOut{0};

OSStatus CountMidi(void*, const AudioTimeStamp*, UInt32, const MIDIPacketList* list)
{
  gMidiPacketsOut.fetch_add(static_cast<int>(list->numPackets));
  return noErr;
}

// Renders through the fast-dispatch function until told to stop, counting
// failed renders.
class FastRenderThread {
public:
  explicit FastRenderThread(std::function<OSStatus(double, HostBuffers&)> render)
      : mThread([this, render] {
          HostBuffers buffers(2, 256);
          for (int block = 0; !mStop.load(); ++block) {
            if (render(block * 256.0, buffers) != noErr) ++mFailures;
            ++mBlocks;
          }
        }) {}
  ~FastRenderThread() { Stop(); }
  void Stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  void WaitForBlocks(int n) const {
    const int target = mBlocks.load() + n;
    while (mBlocks.load() < target) std::this_thread::yield();
  }
  int Failures() const { return mFailures.load(); }

private:
  std::atomic<bool> mStop{false};
  std::atomic<int> mFailures{0};
  std::atomic<int> mBlocks{0};
  std::thread mThread;
};

TEST_F(AUTest, MidiFromAHostThreadMeetsTheFastRenderFlush)
{
  NegotiateStereo(256);
  gMidiPacketsOut = 0;
  AUMIDIOutputCallbackStruct callback{&CountMidi, nullptr};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &callback,
                                 sizeof callback),
            noErr);
  const int sent = 20000;
  {
    FastRenderThread audio([this](double t, HostBuffers& b) { return RenderAt(t, b, 256, true); });
    for (int i = 0; i < sent; ++i) {
      ASSERT_EQ(MusicDeviceMIDIEvent(mUnit, 0x90, i & 0x7F, 100, 0), noErr);
      // The host may hand over its output call-back again at any time.
      if (i % 1000 == 0) {
        ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0,
                                       &callback, sizeof callback),
                  noErr);
      }
    }
    audio.WaitForBlocks(2);  // the last messages are flushed too
    EXPECT_EQ(audio.Failures(), 0);
  }
  EXPECT_EQ(gMidiPacketsOut.load() + static_cast<int>(Plug()->NMidiDropped()), sent);
}

TEST_F(AUTest, BypassIsSwitchedBesideTheFastRender)
{
  NegotiateStereo(256);
  FastRenderThread audio([this](double t, HostBuffers& b) { return RenderAt(t, b, 256, true); });
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, 0, 0, i & 1), noErr);
  audio.Stop();
  EXPECT_EQ(audio.Failures(), 0);
}

TEST_F(AUTest, AnUpstreamUnitClosesWhileItsDownstreamRenders)
{
  NegotiateStereo(256);
  for (int round = 0; round < 20; ++round) {
    AudioUnit upstream = OpenStereoTestUnit(false);
    AudioUnitConnection connection{upstream, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                   sizeof connection),
              noErr);
    AudioUnitRenderProc render = nullptr;
    UInt32 size = sizeof render;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitRenderSelect, &render, &size),
              noErr);
    void* plug = GetComponentInstanceStorage(mUnit);
    FastRenderThread audio([render, plug](double t, HostBuffers& b) {
      AudioUnitRenderActionFlags flags = 0;
      const AudioTimeStamp timestamp = SampleTimeStamp(t);
      return render(plug, &flags, &timestamp, 0, 256, b.List());
    });
    audio.WaitForBlocks(3);
    ASSERT_EQ(CloseComponent(upstream), noErr);
    audio.WaitForBlocks(3);
    audio.Stop();
    EXPECT_EQ(audio.Failures(), 0);
  }
}

}  // namespace
}  // namespace autest
