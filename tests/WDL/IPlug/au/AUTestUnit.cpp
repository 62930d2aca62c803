/*
 * Gives the test plug-in its five parameters, registers it and a minimal ramp source as effect
 * components, and provides the host-side buffers and fixture helpers that drive a unit only
 * through the AudioUnit client calls. Each test opens a fresh instance in SetUp; the helpers set
 * formats, maximum frames and the ramp call-back before AudioUnitInitialize, which must come last.
 * RenderAt builds a timestamp carrying only a sample time and renders either through the entry or
 * through the fast-dispatch render function, looked up again on every call. The static counters
 * are shared process-wide: sRampCallbackCalls is reset per test, while sSlowSourceRenders and
 * sDestroyed are never reset.
 */
#include "tests/WDL/IPlug/au/AUTestUnit.h"

#include <mutex>

namespace autest {

// Counts TestPlug destructions over the whole process; never reset.
int TestPlug::sDestroyed = 0;

// Subtype and manufacturer are the same constants Register puts in the component description, and
// kNumTestParams sets how many parameters exist, so the ETestParams indices 0 to 4 are the valid
// ones.
TestPlug::TestPlug()
    : IPlugAU(IPlugInstanceInfo(), kNumTestParams, "1-1 2-2 6-6", 1, "Test Effect", "Test Product", "Test Maker",
              0x10500, static_cast<int>(kTestSubtype), static_cast<int>(kTestManufacturer), 0, false, true, false, 0)
{
  // An enum with three values, 0 to 2, each given display text below.
  GetParam(kMode)->InitEnum("Mode", 0, 3);
  GetParam(kMode)->SetDisplayText(0, "Soft");
  GetParam(kMode)->SetDisplayText(1, "Medium");
  GetParam(kMode)->SetDisplayText(2, "Hard");
  GetParam(kGain)->InitDouble("Gain", 0.0, -12.0, 12.0, 0.1, "dB");
  GetParam(kActive)->InitBool("Active", true);
  GetParam(kInverted)->InitDouble("Window Size", 1.0, 0.0, 10.0, 0.5);
  GetParam(kInverted)->NegateDisplay();
  GetParam(kCount)->InitInt("Count", 1, 1, 10, "", "Counters");
  // The only parameter the host is told it cannot automate.
  GetParam(kCount)->SetCanAutomate(false);
}

namespace {

// The factory the entry calls; each opened instance gets a TestPlug of its own.
IPlugAU* MakeTestPlug() { return new TestPlug; }

ComponentResult TestEntry(ComponentParameters* params, void* storage)
{
  // Every selector for the test unit goes through IPlugAUEntry with this factory.
  return IPlugAU::IPlugAUEntry(params, storage, &MakeTestPlug);
}

// The slow source: answers its output format and renders the ramp, nothing more.
int sSlowSourceRenders = 0;

// Answers only open and close, stream-format gets and renders. Any other property, the
// fast-dispatch one included, gets kAudioUnitErr_InvalidProperty, so callers must render it
// through the entry; any other selector gets badComponentSelector.
ComponentResult SlowSourceEntry(ComponentParameters* params, void*)
{
  switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
      return noErr;
    case kAudioUnitGetPropertySelect: {
      // Argument 0 is the property ID and argument 3 is the data pointer; scope and element are
      // ignored, so every bus reports 48 kHz and two channels.
      if (ComponentArg<AudioUnitPropertyID>(params, 0) != kAudioUnitProperty_StreamFormat)
        return kAudioUnitErr_InvalidProperty;
      auto* format = ComponentArg<AudioStreamBasicDescription*>(params, 3);
      IPlugAU::MakeDefaultASBD(format, 48000.0, 2, false);
      return noErr;
    }
    case kAudioUnitRenderSelect: {
      ++sSlowSourceRenders;
      const auto* timestamp = ComponentArg<const AudioTimeStamp*>(params, 1);
      const auto nFrames = ComponentArg<UInt32>(params, 3);
      auto* list = ComponentArg<AudioBufferList*>(params, 4);
      // Buffers without data get the source's own memory, as a unit may do.
      static std::vector<float> own(2 * 65536);
      for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
        auto* data = static_cast<float*>(list->mBuffers[c].mData);
        if (!data) data = own.data() + c * 65536;
        for (UInt32 i = 0; i < nFrames; ++i) data[i] = RampSample(static_cast<int>(c), timestamp->mSampleTime, static_cast<int>(i));
        // Writing the pointer back lets the caller read the samples from wherever they went.
        list->mBuffers[c].mData = data;
      }
      return noErr;
    }
    default:
      return badComponentSelector;
  }
}

Component Register(ComponentRoutineProcPtr entry, OSType subtype, const char* name)
{
  // Both components share the effect type and the test manufacturer and differ only in subtype.
  ComponentDescription description{kAudioUnitType_Effect, subtype, kTestManufacturer, 0, 0};
  return RegisterComponentEntry(&description, entry, name);
}

}  // namespace

Component TestComponent()
{
  // The function-local static registers the component once, on first use; later calls return the
  // same one.
  static Component component = Register(&TestEntry, kTestSubtype, "Test Unit");
  return component;
}

Component SlowSourceComponent()
{
  static Component component = Register(&SlowSourceEntry, QlmFourCC("Src1"), "Slow Source");
  return component;
}

int SlowSourceRenders() { return sSlowSourceRenders; }

// Stride is nFrames + 16, and every sample, guard band included, starts at fill. For 2 channels of
// 256 frames that is 2 * 272 = 544 floats, with channel 1 starting at 272. Each AudioBuffer has
// one channel, nFrames * 4 bytes, and points at its channel's start.
HostBuffers::HostBuffers(int nChannels, int nFrames, float fill)
    : mChannels(nChannels), mFrames(nFrames), mFill(fill),
      mSamples(static_cast<size_t>(nChannels) * Stride(), fill),
      mListStorage(QlmAudioBufferListSize(static_cast<UInt32>(nChannels)))
{
  AudioBufferList* list = List();
  list->mNumberBuffers = static_cast<UInt32>(nChannels);
  for (int c = 0; c < nChannels; ++c)
    list->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(nFrames * sizeof(float)), Channel(c)};
}

bool HostBuffers::GuardIntact(int c) const
{
  // The guard starts right after channel c's last frame, inside its stride.
  const float* guard = mSamples.data() + static_cast<size_t>(c) * Stride() + mFrames;
  for (int i = 0; i < kGuard; ++i)
    if (guard[i] != mFill) return false;
  return true;
}

void HostBuffers::DropDataPointers()
{
  // Leaves the host buffers without data, the case the slow source answers with its own memory.
  for (int c = 0; c < mChannels; ++c) List()->mBuffers[c].mData = nullptr;
}

int AUTest::sRampCallbackCalls = 0;

OSStatus AUTest::RampCallback(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, UInt32,
                              UInt32 nFrames, AudioBufferList* list)
{
  // Counts calls; SetUp resets the count for each test.
  ++sRampCallbackCalls;
  for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
    auto* data = static_cast<float*>(list->mBuffers[c].mData);
    // Fills every buffer the unit hands over with the ramp at the request's sample time, so
    // outputs can be checked against RampSample.
    for (UInt32 i = 0; i < nFrames; ++i) data[i] = RampSample(static_cast<int>(c), timestamp->mSampleTime, static_cast<int>(i));
  }
  return noErr;
}

void AUTest::SetUp()
{
  sRampCallbackCalls = 0;
  // Each test gets a fresh instance of the test component; Plug() then confirms the storage
  // resolves to the plug-in.
  ASSERT_EQ(OpenAComponent(TestComponent(), &mUnit), noErr);
  ASSERT_NE(Plug(), nullptr);
}

void AUTest::TearDown()
{
  if (mUnit) CloseComponent(mUnit);
}

OSStatus AUTest::SetFormat(AudioUnitScope scope, AudioUnitElement element, int nChannels, double rate)
{
  AudioStreamBasicDescription format;
  IPlugAU::MakeDefaultASBD(&format, rate, nChannels, false);
  return AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, element, &format, sizeof format);
}

OSStatus AUTest::GetFormat(AudioUnitScope scope, AudioUnitElement element, AudioStreamBasicDescription* format)
{
  UInt32 size = sizeof *format;
  return AudioUnitGetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, element, format, &size);
}

OSStatus AUTest::InstallRampCallback()
{
  AURenderCallbackStruct callback{&AUTest::RampCallback, nullptr};
  return AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                              sizeof callback);
}

void AUTest::NegotiateStereo(UInt32 maxFrames)
{
  // Formats and maximum frames are set before AudioUnitInitialize; the ASSERTs end only this
  // helper, so callers go on after a failure.
  ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 0, 2), noErr);
  ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 0, 2), noErr);
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
  ASSERT_EQ(InstallRampCallback(), noErr);
  ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);
}

AudioUnit AUTest::OpenStereoTestUnit(bool rampInput)
{
  // Static and using EXPECT, so it returns the unit even after a failed step. Scope 0 on the
  // maximum-frames set is kAudioUnitScope_Global.
  AudioUnit unit = nullptr;
  EXPECT_EQ(OpenAComponent(TestComponent(), &unit), noErr);
  AudioStreamBasicDescription format;
  IPlugAU::MakeDefaultASBD(&format, 48000.0, 2, false);
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format), noErr);
  UInt32 frames = 4096;
  EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &frames, sizeof frames), noErr);
  if (rampInput) {
    AURenderCallbackStruct callback{&AUTest::RampCallback, nullptr};
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                   sizeof callback),
              noErr);
  }
  EXPECT_EQ(AudioUnitInitialize(unit), noErr);
  return unit;
}

AudioTimeStamp SampleTimeStamp(double sampleTime)
{
  AudioTimeStamp timestamp;
  // Zeroed first, so every field except the sample time is 0, and the flags mark only the sample
  // time as valid.
  std::memset(&timestamp, 0, sizeof timestamp);
  timestamp.mSampleTime = sampleTime;
  timestamp.mFlags = kAudioTimeStampSampleTimeValid;
  return timestamp;
}

AudioUnitRenderProc AUTest::FastRenderProc()
{
  AudioUnitRenderProc render = nullptr;
  UInt32 size = sizeof render;
  // The fast-dispatch lookup passes the render selector in place of the element; any error yields
  // null.
  if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect,
                           &render, &size) != noErr)
    return nullptr;
  return render;
}

OSStatus AUTest::RenderAt(double sampleTime, HostBuffers& buffers, UInt32 nFrames, bool fast)
{
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp timestamp = SampleTimeStamp(sampleTime);
  // Through the entry, on output bus 0.
  if (!fast) return AudioUnitRender(mUnit, &flags, &timestamp, 0, nFrames, buffers.List());
  AudioUnitRenderProc render = FastRenderProc();
  if (!render) return kAudioUnitErr_InvalidProperty;
  // The fast function takes the instance storage, not the AudioUnit handle; a unit without one,
  // like the slow source, gets kAudioUnitErr_InvalidProperty.
  return render(GetComponentInstanceStorage(mUnit), &flags, &timestamp, 0, nFrames, buffers.List());
}

}  // namespace autest
