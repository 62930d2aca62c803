// The meter's class-info state as a host reaches it: through the component
// entry, with the meter's own interface holding the maxima, distribution and
// view state. A refused restore must leave all of it as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MeterUnit.h"
#include "tools/HostSession.h"
#include "tools/MeterState.h"

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 512;
// Where the three held maxima lie in the chunk, after its version.
constexpr size_t kMaximaOffsets[] = {4, 12, 20};

std::vector<uint8_t> DataOf(CFPropertyListRef state) {
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data")));
  if (!data) return {};
  return std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
}

// A copy of the state whose data are the given bytes.
CFPropertyListRef WithData(CFPropertyListRef state, const std::vector<uint8_t>& bytes) {
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(state));
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
  CFDictionarySetValue(copy, CFSTR("data"), data);
  CFRelease(data);
  return copy;
}

// Ways a saved chunk is damaged so that it does not read whole. Each also
// raises the stored maxima, which a restore read in part would take.
struct Damage {
  const char* what;
  size_t cutFromEnd;  // bytes taken off the end
  size_t keepOnly;    // or: bytes kept from the front (0: not used)
};
const Damage kDamages[] = {
    {"cut inside the parameter block", 3, 0},
    {"cut inside the histories", 0, 92 + 8 * 300 + 4 + 10},
    {"cut after the maxima", 0, 28},
};

std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, const Damage& damage) {
  for (size_t offset : kMaximaOffsets) {
    const double loud = 6.0;
    std::memcpy(bytes.data() + offset, &loud, sizeof loud);
  }
  bytes.resize(damage.keepOnly ? damage.keepOnly : bytes.size() - damage.cutFromEnd);
  return bytes;
}

// The meter opened as a host opens it, with its bundle known and a private
// home folder, at 48 kHz stereo.
class MeterUnitStateTest : public ::testing::Test {
protected:
  void SetUp() override { Open(mUnit); }
  void TearDown() override { mUnit.Close(); }

  void Open(qlmhost::HostSession& session) {
    ASSERT_EQ(session.Open(MeterComponent()), noErr) << session.LastError();
    session.SetSource(&mSine);
    ASSERT_EQ(session.Negotiate(kBlock), noErr) << session.LastError();
  }
  static void Measure(qlmhost::HostSession& session, double seconds) {
    ASSERT_EQ(session.Render(static_cast<size_t>(seconds * kRate), kBlock, false, 2, {}), noErr)
        << session.LastError();
  }
  static CFPropertyListRef Save(qlmhost::HostSession& session) {
    CFPropertyListRef state = nullptr;
    EXPECT_EQ(session.GetState(state), noErr) << session.LastError();
    return state;
  }
  // The chunk the unit writes now: parameters, measurement, histories,
  // maxima, distribution and the view's scroll.
  std::vector<uint8_t> Snapshot() {
    CFPropertyListRef state = Save(mUnit);
    std::vector<uint8_t> bytes = DataOf(state);
    CFRelease(state);
    return bytes;
  }
  // A state measured by another instance of the meter.
  CFPropertyListRef MeasuredElsewhere(double seconds) {
    qlmhost::HostSession other;
    Open(other);
    Measure(other, seconds);
    CFPropertyListRef state = Save(other);
    other.Close();
    return state;
  }
  void ExpectEveryDamageRefusedWithNothingChanged(CFPropertyListRef good) {
    const std::vector<uint8_t> before = Snapshot();
    ASSERT_FALSE(before.empty());
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(damage.what);
      CFPropertyListRef bad = WithData(good, Damaged(DataOf(good), damage));
      EXPECT_EQ(mUnit.SetState(bad), kAudioUnitErr_InvalidPropertyValue);
      EXPECT_TRUE(Snapshot() == before);
      CFRelease(bad);
    }
  }

  static qlmhost::MeterReadings ReadingsOf(CFPropertyListRef state) {
    qlmhost::MeterReadings readings;
    EXPECT_TRUE(qlmhost::DecodeMeterClassInfo(state, readings));
    return readings;
  }

  PrivateMeterHome mHome{"qlm-unit-state"};
  qlmhost::SineSource mSine{2, kRate, 60.0, 997.0, -18.0};
  qlmhost::HostSession mUnit;
};

TEST_F(MeterUnitStateTest, ARefusedRestoreBeforeTheFirstBlockLeavesTheRestoredMeasurement) {
  CFPropertyListRef good = MeasuredElsewhere(4.0);
  ASSERT_EQ(mUnit.SetState(good), noErr) << mUnit.LastError();
  ASSERT_TRUE(Snapshot() == DataOf(good));
  ExpectEveryDamageRefusedWithNothingChanged(good);
  CFRelease(good);
}

TEST_F(MeterUnitStateTest, ARefusedRestoreAfterStartLeavesTheRunningMeasurement) {
  CFPropertyListRef good = MeasuredElsewhere(2.0);
  Measure(mUnit, 4.0);
  ExpectEveryDamageRefusedWithNothingChanged(good);
  CFRelease(good);
}

// A dictionary whose version is a number no unit writes holds a state of
// this unit all the same, damaged: its settings replace the unit's, and the
// measurement starts afresh, neither the state's nor the one the unit ran.
TEST_F(MeterUnitStateTest, AVersionNoUnitWritesKeepsTheSettingsAndDropsTheMeasurement) {
  qlmhost::HostSession other;
  Open(other);
  ASSERT_EQ(other.SetParameter(qlmhost::kLoudnessStandardParam, 2.0f), noErr) << other.LastError();
  Measure(other, 4.0);
  CFPropertyListRef saved = Save(other);
  other.Close();
  const qlmhost::MeterReadings stored = ReadingsOf(saved);
  ASSERT_GT(qlmhost::MeasuredSeconds(stored), 3.9);

  CFMutableDictionaryRef damaged =
      CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(saved));
  const SInt64 wide = SInt64(1) << 40;
  CFNumberRef version = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide);
  CFDictionarySetValue(damaged, CFSTR("version"), version);
  CFRelease(version);
  Measure(mUnit, 2.0);
  CFPropertyListRef before = Save(mUnit);
  EXPECT_NE(ReadingsOf(before).parameters, stored.parameters);
  CFRelease(before);

  ASSERT_EQ(mUnit.SetState(damaged), noErr) << mUnit.LastError();
  CFPropertyListRef now = Save(mUnit);
  const qlmhost::MeterReadings restored = ReadingsOf(now);
  EXPECT_EQ(restored.parameters, stored.parameters);
  EXPECT_EQ(qlmhost::MeasuredSeconds(restored), 0.0);
  EXPECT_FALSE(qlmhost::HoldsValue(restored.momentaryMax));
  CFRelease(now);
  CFRelease(damaged);
  CFRelease(saved);
}

}  // namespace
