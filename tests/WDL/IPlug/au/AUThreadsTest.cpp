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

// A host that changes the block size, the formats, the rate and the input
// connection while it renders through the fast-dispatch function: no render
// may meet freed buffers or half-written records. A render that meets a
// change fails with silence, one asking for more frames than the maximum is
// refused; once the changes end, the unit renders its input again.
TEST_F(AUTest, SettingsChangedWhileFastRendersRun)
{
  NegotiateStereo(4096);
  AudioUnit upstream = OpenStereoTestUnit(true);
  AudioUnitRenderProc render = nullptr;
  UInt32 size = sizeof render;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                 kAudioUnitRenderSelect, &render, &size),
            noErr);
  void* plug = GetComponentInstanceStorage(mUnit);
  std::atomic<int> unexpected{0};
  FastRenderThread audio([&](double t, HostBuffers& b) {
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp timestamp = SampleTimeStamp(t);
    const OSStatus status = render(plug, &flags, &timestamp, 0, 256, b.List());
    if (status != noErr && status != kAudioUnitErr_CannotDoInCurrentContext &&
        status != kAudioUnitErr_InvalidPropertyValue)
      ++unexpected;
    return noErr;
  });
  const UInt32 maxFrames[] = {256, 4096, 128, 1024};
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames[i % 4]), noErr);
    const Float64 rate = i % 2 ? 44100.0 : 48000.0;
    ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof rate),
              noErr);
    ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 0, 2, rate), noErr);
    if (i % 3 == 0) {
      AudioUnitConnection connection{upstream, 0, 0};
      ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                     &connection, sizeof connection),
                noErr);
    } else if (i % 3 == 1) {
      ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 0, 2, rate), noErr);
    } else {
      ASSERT_EQ(InstallRampCallback(), noErr);
    }
    audio.WaitForBlocks(1);
  }
  audio.Stop();
  EXPECT_EQ(unexpected.load(), 0);

  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 256), noErr);
  ASSERT_EQ(InstallRampCallback(), noErr);
  HostBuffers buffers(2, 256);
  ASSERT_EQ(RenderAt(1e6, buffers, 256, true), noErr);
  EXPECT_EQ(buffers.Channel(1)[255], RampSample(1, 1e6, 255));
  ASSERT_EQ(CloseComponent(upstream), noErr);
}

}  // namespace
}  // namespace autest
