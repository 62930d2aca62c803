#pragma once
// A small plug-in on the AudioUnit binding, registered as a component, and a
// fixture that opens it the way a host does and talks to it only through the
// client calls (so every selector travels the real entry).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WDL/IPlug/IPlugAU.h"

namespace autest {

constexpr OSType kTestSubtype = QlmFourCC("Tst1");
constexpr OSType kTestManufacturer = QlmFourCC("Qrvt");

enum ETestParams { kMode = 0, kGain, kActive, kInverted, kCount, kNumTestParams };

// The plug-in: the channel list of the meter, five parameters of every kind,
// and a record of the hooks the binding calls.
class TestPlug : public IPlugAU {
public:
  TestPlug();
  ~TestPlug() override { ++sDestroyed; }

  void Reset() override { ++mResets; }
  void OnParamChange(int paramIdx) override {
    mParamChanges.push_back(paramIdx);
    if (mReaction) mReaction(*this, paramIdx);  // last: it may close the unit
  }
  void OnActivate(bool active) override { mActivations.push_back(active); }
  void OnHostIdentified() override { ++mHostIdentified; }
  int UnserializeState(ByteChunk* chunk, int startPos) override {
    if (mDuringRestore) mDuringRestore(*this);  // as a plug-in reading its own part of the chunk
    return IPlugAU::UnserializeState(chunk, startPos);
  }
  int UnserializeStateWithoutMeasurement(ByteChunk* chunk, int startPos) override {
    ++mRestoresWithoutMeasurement;
    return IPlugAU::UnserializeStateWithoutMeasurement(chunk, startPos);
  }

  int mResets = 0;
  int mRestoresWithoutMeasurement = 0;
  int mHostIdentified = 0;
  std::vector<int> mParamChanges;
  std::vector<bool> mActivations;
  // Runs after each change is recorded, as a plug-in's reaction to one
  // parameter that writes another would.
  void (*mReaction)(TestPlug& plug, int paramIdx) = nullptr;
  // Runs as a restore of the state begins, before the parameters are read.
  void (*mDuringRestore)(TestPlug& plug) = nullptr;
  // Test plug-ins destroyed since the process started.
  static int sDestroyed;
};

// The component descriptions of the test plug-in and of a minimal source
// unit that renders a ramp but offers no fast-dispatch render function.
Component TestComponent();
Component SlowSourceComponent();
// Number of renders the slow source has answered since the process started.
int SlowSourceRenders();

// A value ramp a render call-back or source fills channel c with at sample
// time t: distinct per channel and per sample, exact in float.
inline float RampSample(int channel, double sampleTime, int frame)
{
  return static_cast<float>(channel + 1) * 0.125f + static_cast<float>(static_cast<long>(sampleTime + frame) % 997) / 1024.0f;
}

// Non-interleaved float buffers for one render call, with a guard band after
// each channel so writes past nFrames show up.
class HostBuffers {
public:
  HostBuffers(int nChannels, int nFrames, float fill = 7.0f);
  AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(mListStorage.data()); }
  float* Channel(int c) { return mSamples.data() + static_cast<size_t>(c) * Stride(); }
  // The guard band after channel c still holds its fill.
  bool GuardIntact(int c) const;
  void DropDataPointers();

private:
  size_t Stride() const { return static_cast<size_t>(mFrames) + kGuard; }
  static constexpr int kGuard = 16;
  int mChannels;
  int mFrames;
  float mFill;
  std::vector<float> mSamples;
  std::vector<unsigned char> mListStorage;
};

class AUTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TestPlug* Plug() const { return static_cast<TestPlug*>(IPlugAU::FromStorage(GetComponentInstanceStorage(mUnit))); }

  OSStatus SetU32(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32 value) {
    return AudioUnitSetProperty(mUnit, id, scope, element, &value, sizeof value);
  }
  OSStatus SetFormat(AudioUnitScope scope, AudioUnitElement element, int nChannels, double rate = 48000.0);
  OSStatus GetFormat(AudioUnitScope scope, AudioUnitElement element, AudioStreamBasicDescription* format);
  // Installs the render call-back that feeds the ramp on input 0.
  OSStatus InstallRampCallback();
  // Stereo in and out at 48 kHz, maximum frames, the ramp call-back, initialised.
  void NegotiateStereo(UInt32 maxFrames = 4096);

  OSStatus RenderAt(double sampleTime, HostBuffers& buffers, UInt32 nFrames, bool fast = false);
  // The unit's fast-dispatch render function, or null when the unit gives none.
  AudioUnitRenderProc FastRenderProc();

  // Another instance of the test unit, stereo in and out at 48 kHz with 4096
  // maximum frames, initialised; fed by the ramp call-back when rampInput.
  // The caller closes it.
  static AudioUnit OpenStereoTestUnit(bool rampInput);

  AudioUnit mUnit = nullptr;
  static int sRampCallbackCalls;
  static OSStatus RampCallback(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                               AudioBufferList*);
};

AudioTimeStamp SampleTimeStamp(double sampleTime);

}  // namespace autest
