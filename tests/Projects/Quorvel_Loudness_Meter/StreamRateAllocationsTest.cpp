// A host that sets a new stream format on an initialised unit and renders on,
// with no Reset: the engine's change to the new rate is built where the
// format is set, so the render that meets the new rate allocates and frees
// nothing, and the measurement restarts at the new rate as when the render
// built the change itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeterFixture.h"
#include "WDL/IPlug/IPlugAU.h"
#include "tests/support/AllocationCounter.h"

namespace {

using allocation_counter::AllocationsDuring;

constexpr double kNewRate = 44100.0;

// How the stream's rate reaches the unit.
enum class RateWay {
  kStreamFormat,  // a host's format set on the input and the output
  kRateOnly,      // the rate with no format set: the render builds the change
};

struct AfterTheChange {
  int64_t allocations;
  int64_t frees;
  double engineRate;
  int64_t slots10;
  qlm::MeterReadings readings;
};

class StreamRateChange : public MeterTest {
 protected:
  void SetStreamRate(double rate, RateWay way) {
    if (way == RateWay::kRateOnly) {
      meter->SetSampleRate(rate);
      return;
    }
    AudioStreamBasicDescription format;
    IPlugAU::MakeDefaultASBD(&format, rate, meter->NInChannels(), false);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
      ASSERT_EQ(meter->SetProperty(kAudioUnitProperty_StreamFormat, scope, 0, sizeof format, &format), noErr);
  }

  // 2 s of loud audio at 48 kHz, the rates set in turn, then 3 s of a quieter
  // tone at the last rate, the first block counted.
  AfterTheChange Run(const std::vector<double>& rates, RateWay way) {
    meter = std::make_unique<ScriptedMeter>();
    Open();  // with the meter's own interface, which the reset clears too
    const long at = Play(2.0, 0, true, [](Signal& s, long frame) {
      s.Sine(0, -10.0, 997.0, kRate, frame);
      s.Sine(1, -10.0, 997.0, kRate, frame);
    });
    for (double rate : rates) SetStreamRate(rate, way);
    const double rate = rates.back();
    Signal block(kBlock);
    block.Sine(0, -30.0, 997.0, rate, 0);
    block.Sine(1, -30.0, 997.0, rate, 0);
    AfterTheChange after{};
    const int64_t freesBefore = allocation_counter::gFreed.load();
    after.allocations = AllocationsDuring([&] { Block(block, kBlock, at, true); });
    after.frees = allocation_counter::gFreed.load() - freesBefore;
    after.engineRate = meter->GetEngine().SampleRate();
    Play(3.0, at + kBlock, true, [rate](Signal& s, long frame) {
      s.Sine(0, -30.0, 997.0, rate, kBlock + frame);
      s.Sine(1, -30.0, 997.0, rate, kBlock + frame);
    });
    after.slots10 = meter->GetEngine().HistoryLength10();
    after.readings = meter->ReadingsNow();
    return after;
  }
};

TEST_F(StreamRateChange, TheRenderAtTheNewRateAllocatesNothingAndTheMeasurementRestarts) {
  const AfterTheChange built = Run({kNewRate}, RateWay::kRateOnly);
  const AfterTheChange prepared = Run({kNewRate}, RateWay::kStreamFormat);
  EXPECT_EQ(prepared.allocations, 0);
  EXPECT_EQ(prepared.frees, 0);
  EXPECT_EQ(prepared.engineRate, kNewRate);
  // The measurement holds the new rate's audio only, as when the render
  // built the change.
  EXPECT_EQ(prepared.slots10, built.slots10);
  EXPECT_LE(prepared.slots10, 3 * 100 + 2);
  EXPECT_EQ(prepared.readings.integrated, built.readings.integrated);
  EXPECT_EQ(prepared.readings.shortTerm, built.readings.shortTerm);
  EXPECT_LT(prepared.readings.integrated, -25.0);  // the loud passage is not in it
  EXPECT_GT(prepared.readings.integrated, -40.0);
}

// A format set to a new rate and back before any render leaves the
// measurement going on at the rate it was taken at.
TEST_F(StreamRateChange, ARateSetBackBeforeARenderKeepsTheMeasurement) {
  const AfterTheChange after = Run({kNewRate, kRate}, RateWay::kStreamFormat);
  EXPECT_EQ(after.allocations, 0);
  EXPECT_EQ(after.engineRate, kRate);
  EXPECT_GE(after.slots10, 5 * 100);
  EXPECT_GT(after.readings.integrated, -20.0);  // the loud passage is still in it
}

}  // namespace
