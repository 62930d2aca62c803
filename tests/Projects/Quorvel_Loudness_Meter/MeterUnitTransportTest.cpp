// A playback through the component entry, with the host's transport: the
// first block of a playback is measured in every time base, whether the
// transport starts at the top of the timeline or further on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MeterUnit.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "tools/HostSession.h"
#include "tools/MeterState.h"

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 512;
constexpr size_t kLaterStart = 10 * 48000;
constexpr size_t kImpulseOffset = 100;  // inside the playback's first block

// Silence, and a -6 dBFS impulse on both channels 100 samples after each
// place a playback of the tests starts from.
class ImpulsesAfterStarts : public qlmhost::SignalSource {
 public:
  int Channels() const override { return 2; }
  double SampleRate() const override { return kRate; }
  size_t Frames() const override { return kLaterStart + kRate * 2; }
  void Read(int, size_t first, size_t count, float* out) override {
    std::fill(out, out + count, 0.0f);
    for (size_t start : {size_t(0), kLaterStart}) {
      const size_t impulse = start + kImpulseOffset;
      if (impulse >= first && impulse < first + count) out[impulse - first] = 0.5f;
    }
  }
};

struct TimeBaseCase {
  const char* name;
  int mode;  // "Histogram Mode"
};
// Continuous measures whatever the transport does: the others must agree with it.
const TimeBaseCase kTransportTimeBases[] = {{"Elapsed", 1}, {"Time Code", 2}, {"System Time", 3}};
constexpr int kContinuous = 4;

class MeterUnitTransportTest : public ::testing::Test {
 protected:
  // The true-peak maximum after a stopped meter is started at `start` and
  // plays for a second, the signal taken from the transport's place.
  double TruePeakMaxOfPlaybackFrom(int timeBase, size_t start) {
    qlmhost::HostSession unit;
    EXPECT_EQ(unit.Open(MeterComponent()), noErr) << unit.LastError();
    unit.SetSource(&mSignal);
    unit.SetFeed(qlmhost::Feed::Timeline);
    EXPECT_EQ(unit.SetParameter(qlm::kHistogramMode, float(timeBase)), noErr);
    EXPECT_EQ(unit.Negotiate(kBlock), noErr) << unit.LastError();
    // A host stands at the top of its timeline before the playback.
    unit.Stop();
    EXPECT_EQ(unit.Render(size_t(kRate / 4), kBlock, false, 2, {}), noErr) << unit.LastError();
    unit.Locate(double(start));
    unit.Play();
    EXPECT_EQ(unit.Render(size_t(kRate), kBlock, false, 2, {}), noErr) << unit.LastError();
    CFPropertyListRef state = nullptr;
    EXPECT_EQ(unit.GetState(state), noErr) << unit.LastError();
    qlmhost::MeterReadings readings;
    const bool decoded = state && qlmhost::DecodeMeterClassInfo(state, readings);
    if (state) CFRelease(state);
    unit.Close();
    EXPECT_TRUE(decoded);
    return readings.truePeakMax;
  }

  PrivateMeterHome mHome{"qlm-unit-transport"};
  ImpulsesAfterStarts mSignal;
};

TEST_F(MeterUnitTransportTest, APlaybackMeasuresItsFirstBlockInEveryTimeBase) {
  for (size_t start : {size_t(0), kLaterStart}) {
    const double continuous = TruePeakMaxOfPlaybackFrom(kContinuous, start);
    EXPECT_GT(continuous, -7.0) << "from sample " << start;  // the -6 dBFS impulse
    for (const TimeBaseCase& base : kTransportTimeBases) {
      SCOPED_TRACE(std::string(base.name) + " from sample " + std::to_string(start));
      EXPECT_NEAR(TruePeakMaxOfPlaybackFrom(base.mode, start), continuous, 1e-9);
    }
  }
}

}  // namespace
