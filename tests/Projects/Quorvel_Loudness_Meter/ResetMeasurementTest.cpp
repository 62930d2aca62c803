// The measurement reset: what each caller clears, and where the timeline
// starts again in each time base.

#include <functional>
#include <string>

#include "MeterFixture.h"

using namespace qlm;

namespace {

void LoudStereoTone(Signal& s, long frame) {
  s.Sine(0, -10.0, 1000.0, 48000.0, frame);
  s.Sine(1, -10.0, 1000.0, 48000.0, frame);
}

}  // namespace

struct CallerCase {
  const char* name;
  std::function<void(MeterTest&, ScriptedMeter&)> reset;
  bool maximaReset;
  bool trackingRestarted;
  bool historyViewReset;
};
void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

class ResetCallerTest : public MeterTest, public ::testing::WithParamInterface<CallerCase> {
public:
  void RunningBlock() {
    Signal in(kBlock);
    Block(in, kBlock, 0, true);
  }
};

// Each caller plays one second of the loud tone, then resets; the expectations name which display
// effects that caller's reset brings and which it leaves out.
TEST_P(ResetCallerTest, ClearsTheMeasurementWithTheCallersOptions) {
  const CallerCase& c = GetParam();
  Open();
  Start();
  Play(1.0, 0, false, LoudStereoTone);
  // Needs a history longer than one slot before the reset, or the shrink checked below would prove
  // nothing.
  ASSERT_GT(meter->GetEngine().HistoryLength10(), 1);
  // The displays are attached only after playing, so their counters record the reset's effects
  // alone.
  meter->SetDisplays(&displays);

  c.reset(*this, *meter);

  EXPECT_LE(meter->GetEngine().HistoryLength10(), 2);  // a running block may write one slot after it
  EXPECT_EQ(displays.distributionClears, 1);
  EXPECT_EQ(displays.maximaResets, c.maximaReset ? 1 : 0);
  // A tracking restart shows as the last host notice handing kTracking the value 1.0; an empty
  // notice list counts as no restart.
  const bool trackingHanded = !displays.handed.empty() && displays.handed.back() == std::make_pair(int(kTracking), 1.0);
  EXPECT_EQ(trackingHanded, c.trackingRestarted);
  EXPECT_EQ(displays.historyViewResets, c.historyViewReset ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ByCaller, ResetCallerTest,
    ::testing::Values(
        CallerCase{"ParameterReaction",
                   [](MeterTest&, ScriptedMeter& m) {
                     // Writes the channel configuration's own current value back: the parameter
                     // reaction still resets, restarting tracking but leaving the maxima and the
                     // history view.
                     m.SetParameterFromGUI(kChannelConfiguration, m.GetParam(kChannelConfiguration)->GetNormalized());
                   },
                   false, true, false},
        CallerCase{"AudioRoadRequest",
                   [](MeterTest& t, ScriptedMeter& m) {
                     // The flag alone does nothing here; the reset happens in the block that
                     // follows, the only caller that also resets the history view.
                     m.GetTimeline().mResetRequest = true;
                     static_cast<ResetCallerTest&>(t).RunningBlock();
                   },
                   true, true, true},
        CallerCase{"NewSampleRate",
                   [](MeterTest&, ScriptedMeter& m) {
                     // A rate change followed by Reset clears the maxima without restarting
                     // tracking; SavedStateOfAnotherRate expects the same from
                     // ResetMeasurement(true, false).
                     m.SetSampleRate(44100.0);
                     m.Reset();
                   },
                   true, false, false},
        CallerCase{"SavedStateOfAnotherRate", [](MeterTest&, ScriptedMeter& m) { m.ResetMeasurement(true, false); },
                   true, false, false}),
    [](const ::testing::TestParamInfo<CallerCase>& info) { return std::string(info.param.name); });

// The counterpart of NewSampleRate: with the rate unchanged, Reset leaves the history length and
// the distribution alone.
TEST_F(MeterTest, ResetAtTheSameRateKeepsTheMeasurement) {
  Open();
  Start();
  Play(1.0, 0, false, LoudStereoTone);
  const int64_t length = meter->GetEngine().HistoryLength10();
  meter->SetDisplays(&displays);
  meter->Reset();
  EXPECT_EQ(meter->GetEngine().HistoryLength10(), length);
  EXPECT_EQ(displays.distributionClears, 0);
  EXPECT_EQ(displays.redrawDivider, 480);
  EXPECT_EQ(meter->GetDeclaredChannels(), 6);
}

// A restart request only notifies the host when it has to turn tracking back on: already on gives
// no notice, off gives exactly one with value 1.
TEST_F(MeterTest, TrackingRestartReachesTheHostOnlyWhenItWasOff) {
  Open();
  Start();
  meter->hostNotices.clear();
  meter->ResetMeasurement(false, true);
  EXPECT_TRUE(meter->hostNotices.empty());

  SetValue(kTracking, 0);
  meter->hostNotices.clear();
  meter->ResetMeasurement(false, true);
  EXPECT_EQ(Param(kTracking), 1);
  ASSERT_EQ(meter->hostNotices.size(), 1u);
  EXPECT_EQ(meter->hostNotices[0], std::make_pair(int(kTracking), 1.0));
}

struct TimelineCase {
  const char* name;
  int mode;  // kTimeBaseNone: every time-base flag cleared by hand
  bool autoReset;
  int64_t position, origin, maximum;
};
void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class ResetTimelineTest : public MeterTest, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(ResetTimelineTest, PositionStartsAgainByTimeBase) {
  const TimelineCase& c = GetParam();
  Open();
  // There is no selectable mode without a time base, so every time-base flag is cleared directly
  // on the timeline.
  if (c.mode == kTimeBaseNone) {
    TimeInfo& t = meter->GetTimeline();
    t.mElapsed = t.mTimeCode = t.mSystemTime = t.mContinuous = false;
  } else {
    SetValue(kHistogramMode, c.mode);
  }
  SetValue(kAutoReset, c.autoReset);
  TimeInfo& t = meter->GetTimeline();
  // Each field gets a distinct value so an expectation shows where the reset took it from; 123456
  // turns up as the origin in TimeCodeAutoReset and as the position in TimeCodeAbsolute.
  t.mPosition = 5000;
  t.mTimelineOrigin = 777;
  t.mMaximumPosition = 9000;
  t.mBlockHostPosition = 123456;
  t.mTimeOfDayAtReset = 1;

  meter->ResetMeasurement(false, false);

  EXPECT_EQ(t.mPosition.load(), c.position);
  EXPECT_EQ(t.mTimelineOrigin.load(), c.origin);
  EXPECT_EQ(t.mMaximumPosition.load(), c.maximum);
  EXPECT_EQ(t.mTimeOfDayAtReset.load(), 12 * 3600 + 34 * 60 + 56);  // the fixture's clock
}

INSTANTIATE_TEST_SUITE_P(
    ByTimeBase, ResetTimelineTest,
    ::testing::Values(TimelineCase{"Elapsed", kElapsed, true, 0, 777, 9000},
                      TimelineCase{"SystemTime", kSystemTime, true, 0, 777, 9000},
                      TimelineCase{"Continuous", kContinuous, false, 0, 777, 9000},
                      TimelineCase{"TimeCodeAutoReset", kTimeCode, true, 0, 123456, 0},
                      TimelineCase{"TimeCodeAbsolute", kTimeCode, false, 123456, 0, 0},
                      TimelineCase{"NoTimeBase", kTimeBaseNone, true, 5000, 777, 9000}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });
