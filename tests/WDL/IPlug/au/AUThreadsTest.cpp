// Rendering through the fast-dispatch function takes no lock, while host
// calls through the entry take the instance lock: the two must be able to
// run at once on different threads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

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
    const AudioUnitRenderProc render = FastRenderProc();
    ASSERT_NE(render, nullptr);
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
  const AudioUnitRenderProc render = FastRenderProc();
  ASSERT_NE(render, nullptr);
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

// A host's render thread: renders one block, then makes the parameter sets
// it is given, then renders the next block, each step when the test says.
class HostRenderThread {
public:
  using Sets = std::function<void()>;
  HostRenderThread(std::function<OSStatus(double, HostBuffers&)> render, Sets sets)
      : mThread([this, render, sets] {
          HostBuffers buffers(2, 256);
          if (render(0.0, buffers) != noErr) ++mFailures;
          mStep = 1;
          WaitFor(2);
          sets();
          mStep = 3;
          WaitFor(4);
          if (render(256.0, buffers) != noErr) ++mFailures;
        }) {}
  ~HostRenderThread() { Finish(); }
  // The thread has rendered its first block.
  void WaitUntilRendered() const { while (mStep.load() < 1) std::this_thread::yield(); }
  void MakeSets() { mStep = 2; }
  bool SetsReturned() const { return mStep.load() >= 3; }
  void Finish() {
    if (mStep.load() < 2) mStep = 2;
    while (mStep.load() < 3) std::this_thread::yield();
    mStep = 4;
    if (mThread.joinable()) mThread.join();
  }
  int Failures() const { return mFailures.load(); }

private:
  void WaitFor(int step) const { while (mStep.load() < step) std::this_thread::yield(); }
  std::atomic<int> mStep{0};
  std::atomic<int> mFailures{0};
  std::thread mThread;
};

class RenderThreadParamSetTest : public AUTest {
protected:
  void SetUp() override {
    AUTest::SetUp();
    NegotiateStereo(256);
    UInt32 size = sizeof mSetParam;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitSetParameterSelect, &mSetParam, &size),
              noErr);
  }
  std::function<OSStatus(double, HostBuffers&)> FastRender() {
    return [this](double t, HostBuffers& b) { return RenderAt(t, b, 256, true); };
  }
  // Gain to 3, mode to 1, gain to 5, through the fast-dispatch function.
  std::function<void()> ThreeSets() {
    return [this] {
      void* storage = GetComponentInstanceStorage(mUnit);
      for (auto [param, value] : {std::pair<int, float>{kGain, 3.0f}, {kMode, 1.0f}, {kGain, 5.0f}})
        if (mSetParam(storage, static_cast<AudioUnitParameterID>(param), kAudioUnitScope_Global, 0, value, 0) != noErr)
          ++mSetFailures;
    };
  }
  // The three sets took effect: the last value of each, in the order of the
  // last set of each parameter.
  void ExpectSetsApplied(size_t changesBefore) {
    EXPECT_EQ(mSetFailures.load(), 0);
    EXPECT_DOUBLE_EQ(Plug()->GetParam(kGain)->Value(), 5.0);
    EXPECT_DOUBLE_EQ(Plug()->GetParam(kMode)->Value(), 1.0);
    const std::vector<int>& changes = Plug()->mParamChanges;
    ASSERT_GE(changes.size(), changesBefore + 2);
    EXPECT_EQ(std::vector<int>(changes.end() - 2, changes.end()), (std::vector<int>{kMode, kGain}));
  }

  AudioUnitSetParameterProc mSetParam = nullptr;
  std::atomic<int> mSetFailures{0};
};

TEST_F(RenderThreadParamSetTest, ASetOnTheRenderThreadWhileTheLockIsHeldReturnsAndLandsAtTheNextBlock)
{
  HostRenderThread audio(FastRender(), ThreeSets());
  audio.WaitUntilRendered();
  WDL_Mutex& lock = Plug()->GetMutex();
  lock.Enter();  // as a long save or restore on another thread would
  const size_t changesBefore = Plug()->mParamChanges.size();
  audio.MakeSets();
  // Either the sets come back, or the render thread is found waiting for the lock.
  while (!audio.SetsReturned() && lock.Waiting() == 0) std::this_thread::yield();
  EXPECT_TRUE(audio.SetsReturned());
  EXPECT_EQ(lock.Waiting(), 0);
  if (audio.SetsReturned()) {
    EXPECT_DOUBLE_EQ(Plug()->GetParam(kGain)->Value(), 0.0);  // not yet
    EXPECT_EQ(Plug()->mParamChanges.size(), changesBefore);
  }
  lock.Leave();
  audio.Finish();
  EXPECT_EQ(audio.Failures(), 0);
  ExpectSetsApplied(changesBefore);
}

// A host call that holds the lock while the render thread sets applies the
// sets as it ends, so they do not wait for a block that may never come.
TEST_F(RenderThreadParamSetTest, AnEntryCallHoldingTheLockAppliesTheSetsLeftMeanwhile)
{
  HostRenderThread audio(FastRender(), ThreeSets());
  audio.WaitUntilRendered();
  static HostRenderThread* sAudio = nullptr;
  static TestPlug* sPlug = nullptr;
  static bool sRenderThreadWaited = false;
  sAudio = &audio;
  sPlug = Plug();
  // A property listener runs inside the entry call, with the lock held.
  const AudioUnitPropertyListenerProc whileLocked = [](void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                                                       AudioUnitElement) {
    sAudio->MakeSets();
    while (!sAudio->SetsReturned() && sPlug->GetMutex().Waiting() == 0) std::this_thread::yield();
    sRenderThreadWaited = !sAudio->SetsReturned();
  };
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_BypassEffect, whileLocked, nullptr), noErr);
  const size_t changesBefore = Plug()->mParamChanges.size();
  ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0), noErr);
  EXPECT_FALSE(sRenderThreadWaited);
  if (!sRenderThreadWaited) ExpectSetsApplied(changesBefore);
  audio.Finish();
  sAudio = nullptr;
  sPlug = nullptr;
}


// An input call-back that holds the first render that calls it until the
// test lets it go, so a render can be kept inside a unit while other threads
// act; later calls return at once.
class HeldInput {
public:
  static OSStatus Callback(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, UInt32,
                           UInt32 nFrames, AudioBufferList* list) {
    auto* self = static_cast<HeldInput*>(refCon);
    if (!self->mEntered.exchange(true))
      while (!self->mReleased.load()) std::this_thread::yield();
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
      auto* data = static_cast<float*>(list->mBuffers[c].mData);
      for (UInt32 i = 0; i < nFrames; ++i)
        data[i] = RampSample(static_cast<int>(c), timestamp->mSampleTime, static_cast<int>(i));
    }
    return noErr;
  }
  OSStatus InstallOn(AudioUnit unit) {
    AURenderCallbackStruct callback{&HeldInput::Callback, this};
    return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                sizeof callback);
  }
  void WaitUntilEntered() const { while (!mEntered.load()) std::this_thread::yield(); }
  void Release() { mReleased = true; }

private:
  std::atomic<bool> mEntered{false};
  std::atomic<bool> mReleased{false};
};

// Fast renders of one unit at a given sample time, from any thread.
OSStatus FastRenderOf(AudioUnit unit, double sampleTime, HostBuffers& buffers)
{
  AudioUnitRenderProc render = nullptr;
  UInt32 size = sizeof render;
  const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                               kAudioUnitRenderSelect, &render, &size);
  if (status != noErr) return status;
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp timestamp = SampleTimeStamp(sampleTime);
  return render(GetComponentInstanceStorage(unit), &flags, &timestamp, 0, 256, buffers.List());
}

bool AllZero(HostBuffers& buffers)
{
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 256; ++i)
      if (buffers.Channel(c)[i] != 0.0f) return false;
  return true;
}

// A second thread that renders a unit while another render of it runs would
// share its input scratch, its last pull time and its plug-in's state: it is
// refused with silence, and the unit renders again once the first is done.
TEST_F(AUTest, ASecondConcurrentRenderOfOneUnitIsRefused)
{
  NegotiateStereo(256);
  HeldInput input;
  ASSERT_EQ(input.InstallOn(mUnit), noErr);
  std::atomic<OSStatus> firstStatus{-1};
  std::thread first([&] {
    HostBuffers buffers(2, 256);
    firstStatus = FastRenderOf(mUnit, 0.0, buffers);
  });
  input.WaitUntilEntered();

  HostBuffers buffers(2, 256);
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast dispatch" : "through the entry");
    std::fill(buffers.Channel(0), buffers.Channel(0) + 256, 7.0f);
    const OSStatus status = fast ? FastRenderOf(mUnit, 256.0, buffers) : RenderAt(256.0, buffers, 256, false);
    EXPECT_EQ(status, kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_TRUE(AllZero(buffers));
  }

  input.Release();
  first.join();
  EXPECT_EQ(firstStatus.load(), noErr);
  ASSERT_EQ(InstallRampCallback(), noErr);
  EXPECT_EQ(FastRenderOf(mUnit, 512.0, buffers), noErr);
  EXPECT_EQ(buffers.Channel(1)[255], RampSample(1, 512.0, 255));
}

// A unit closing on one thread while a render on another is inside it: the
// close may return only once that render has left the unit, whatever other
// renders start and end meanwhile.
class CloseUnderRender : public AUTest {
protected:
  void SetUp() override {
    AUTest::SetUp();
    NegotiateStereo(256);
    mUpstream = OpenStereoTestUnit(false);
    ASSERT_EQ(mInput.InstallOn(mUpstream), noErr);
  }
  void TearDown() override {
    mInput.Release();
    if (mRender.joinable()) mRender.join();
    if (mClose.joinable()) mClose.join();
    AUTest::TearDown();
  }

  // Starts rendering `unit` on a thread of its own, held inside the upstream unit.
  void RenderIntoHeldUpstream(AudioUnit unit) {
    mRender = std::thread([this, unit] {
      HostBuffers buffers(2, 256);
      mRenderStatus = FastRenderOf(unit, 0.0, buffers);
    });
    mInput.WaitUntilEntered();
  }
  void CloseUpstreamOnAnotherThread() {
    mClose = std::thread([this] {
      CloseComponent(mUpstream);
      mClosed = true;
    });
  }
  // Lets the held render go on; true when the close had not returned before.
  bool CloseWaitedForTheRender() {
    const bool waited = !mClosed.load();
    mInput.Release();
    mRender.join();
    mClose.join();
    return waited;
  }

  AudioUnit mUpstream = nullptr;
  HeldInput mInput;
  std::thread mRender;
  std::thread mClose;
  std::atomic<bool> mClosed{false};
  std::atomic<OSStatus> mRenderStatus{-1};
};

TEST_F(CloseUnderRender, AnUpstreamCloseWaitsForTheRenderPullingItBesideQuickRendersOfItsDownstream)
{
  AudioUnitConnection connection{mUpstream, 0, 0};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                 sizeof connection),
            noErr);
  // Looked up before the close, which holds the list of live units while it waits.
  const IPlugAU::InputBusConnection* record = Plug()->GetInputConnection(0);
  RenderIntoHeldUpstream(mUnit);
  CloseUpstreamOnAnotherThread();
  // Once the connection has ended, quick renders of the downstream unit on
  // this thread no longer reach the upstream one; their endings must not be
  // taken for the end of the held render.
  while (record->mInputType != IPlugAU::eNotConnected) std::this_thread::yield();
  HostBuffers buffers(2, 256);
  for (int block = 1; block <= 200 && !mClosed.load(); ++block) {
    FastRenderOf(mUnit, block * 256.0, buffers);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_TRUE(CloseWaitedForTheRender());
  EXPECT_EQ(mRenderStatus.load(), noErr);
  EXPECT_EQ(FastRenderOf(mUnit, 1e6, buffers), noErr);  // its input is silence now
  EXPECT_TRUE(AllZero(buffers));
}

TEST_F(CloseUnderRender, ACloseWaitsForARenderOfTheUnitItself)
{
  RenderIntoHeldUpstream(mUpstream);
  CloseUpstreamOnAnotherThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(CloseWaitedForTheRender());
  EXPECT_EQ(mRenderStatus.load(), noErr);
}

}  // namespace
}  // namespace autest
