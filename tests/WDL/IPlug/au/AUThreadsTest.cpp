// Rendering through the fast-dispatch function takes no lock, while host
// calls through the entry take the instance lock: the two must be able to
// run at once on different threads.

#include <atomic>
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

}  // namespace
}  // namespace autest
