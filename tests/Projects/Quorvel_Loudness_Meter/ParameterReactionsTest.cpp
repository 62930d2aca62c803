// The parameter table and what each parameter change does to the engine,
// the timeline, the plug-in's derived state and the interface.

#include <cmath>
#include <string>

#include "MeterFixture.h"

using namespace qlm;

namespace {

// One row per declared parameter: its index, the name the host sees, its type, and its default,
// minimum and maximum in plain units.
struct ParamRow {
  int index;
  const char* name;
  IParam::EParamType type;
  double defaultValue, minValue, maxValue;
};

const ParamRow kParamRows[] = {
    {kOffset, "Offset", IParam::kTypeInt, 0, -60, 30},
    {kSplitUp, "Split Up", IParam::kTypeInt, -23, -70, 30},
    {kZoom, "Zoom", IParam::kTypeInt, 60, 10, 70},
    {kWindowSize, "Window Size", IParam::kTypeInt, 1, 1, 44},
    {kShortTermHistogram, "Short Term - Histogram", IParam::kTypeBool, 1, 0, 1},
    {kMomentaryHistogram, "Momentary - Histogram", IParam::kTypeBool, 1, 0, 1},
    {kTruePeakHistogram, "True Peak - Histogram", IParam::kTypeBool, 1, 0, 1},
    {kTruePeakThreshold, "True Peak Threshold", IParam::kTypeDouble, -1.0, -20.0, 0.0},
    {kTracking, "Tracking in Histogram", IParam::kTypeBool, 1, 0, 1},
    {kIntegratedHistogram, "Integrated - Histogram", IParam::kTypeBool, 1, 0, 1},
    {kHistogramMode, "Histogram Mode", IParam::kTypeEnum, 4, 0, 4},
    {kAutoReset, "Auto Reset - Transport", IParam::kTypeBool, 1, 0, 1},
    {kPause, "Pause - Transport", IParam::kTypeBool, 0, 0, 1},
    {kChannelConfiguration, "Channel Configuration", IParam::kTypeEnum, 1, 0, 4},
    {kSettings, "Settings", IParam::kTypeBool, 0, 0, 1},
    {kLoudnessStandard, "Loudness Standard", IParam::kTypeEnum, 1, 0, 6},
    {kRelativeScale, "Relative Scale", IParam::kTypeBool, 0, 0, 1},
    {kViewSelector, "View Selector", IParam::kTypeBool, 0, 0, 1},
    {kShowDistribution, "Show Distribution", IParam::kTypeBool, 1, 0, 1},
    {kShowHistogram, "Show Histogram", IParam::kTypeBool, 1, 0, 1},
};

}  // namespace

// The meter reports 23 parameters: the 20 in the table, none of them automatable, and indices 20
// to 22, which have no type and are automatable.
TEST_F(MeterTest, DeclaresTwentyParametersAndCountsThreeMoreUnset) {
  ASSERT_EQ(meter->NParams(), 23);
  for (const ParamRow& row : kParamRows) {
    SCOPED_TRACE(row.name);
    const IParam* p = meter->GetParam(row.index);
    EXPECT_STREQ(p->GetNameForHost(), row.name);
    EXPECT_EQ(p->Type(), row.type);
    EXPECT_EQ(p->Value(), row.defaultValue);
    EXPECT_EQ(p->GetMin(), row.minValue);
    EXPECT_EQ(p->GetMax(), row.maxValue);
    EXPECT_FALSE(p->GetCanAutomate());
  }
  // The threshold, the only double parameter in the table, moves in steps of 0.1 dB.
  EXPECT_EQ(meter->GetParam(kTruePeakThreshold)->GetStep(), 0.1);
  for (int i = 20; i < 23; ++i) {
    EXPECT_EQ(meter->GetParam(i)->Type(), IParam::kTypeNone);
    EXPECT_TRUE(meter->GetParam(i)->GetCanAutomate());
  }
  EXPECT_STREQ(meter->GetUnitText(), "LUFS");
}

// ---- Loudness standards -------------------------------------------------------

struct StandardRow {
  // The rule expected for each standard: the target level that becomes the split, the true-peak
  // threshold in dBTP, the relative gate as an energy factor, and the unit names with and without
  // the relative scale.
  int standard;
  int target;
  double threshold;
  double gateFactor;
  bool lk;
  const char* unit;
  const char* relativeUnit;
};
void PrintTo(const StandardRow& c, std::ostream* os) { *os << "standard " << c.standard << " " << c.unit; }

class StandardTest : public MeterTest, public ::testing::WithParamInterface<StandardRow> {};

TEST_P(StandardTest, RuleGivesTargetThresholdGateAndNaming) {
  const StandardRow& row = GetParam();
  // LoudnessStandardFor is checked on its own, without a running meter.
  const LoudnessStandard s = LoudnessStandardFor(row.standard);
  EXPECT_EQ(s.targetLevel, row.target);
  EXPECT_DOUBLE_EQ(s.truePeakThreshold, row.threshold);
  // The factor is the relative gate turned into energy: -10 LU gives 0.1.
  EXPECT_NEAR(GateFactorFor(s.relativeGateLU), row.gateFactor, 1e-12);
  EXPECT_EQ(s.lkNaming, row.lk);
}

// Before the first block, a standard change sets the target, the naming, the unit, the split and
// the threshold, but clears no distribution.
TEST_P(StandardTest, ChosenBeforeStartBringsSplitAndThresholdWithoutReset) {
  const StandardRow& row = GetParam();
  Open();
  meter->SetDisplays(&displays);
  SetValue(kLoudnessStandard, row.standard);
  EXPECT_EQ(meter->GetTargetLevel()->load(), row.target);
  EXPECT_EQ(meter->GetLKNaming()->load(), row.lk);
  EXPECT_STREQ(meter->GetUnitText(), row.unit);
  EXPECT_EQ(Param(kSplitUp), row.target);
  EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), row.threshold);
  EXPECT_EQ(displays.distributionClears, 0);

  // The first block's pass keeps them.
  Start();
  EXPECT_EQ(Param(kSplitUp), row.target);
  EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), row.threshold);
}

TEST_P(StandardTest, AfterStartPushesSplitAndThresholdAndResets) {
  const StandardRow& row = GetParam();
  Open();
  // The test starts from a standard other than the row's, so the change below is a real one: the
  // BS.1770 row starts from EBU R128, and every other row starts from BS.1770.
  SetValue(kLoudnessStandard, kStandardBS1770 == row.standard ? kStandardEBUR128 : kStandardBS1770);
  Start();
  meter->SetDisplays(&displays);
  meter->hostNotices.clear();

  SetValue(kLoudnessStandard, row.standard);
  EXPECT_EQ(Param(kSplitUp), row.target);
  EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), row.threshold);
  EXPECT_EQ(meter->GetTargetLevel()->load(), row.target);
  EXPECT_STREQ(meter->GetUnitText(), row.unit);
  // Exactly one reset comes from the standard change made after the start.
  EXPECT_EQ(displays.distributionClears, 1);
  EXPECT_GE(displays.unitLabelMarks, 1);

  // The relative scale swaps the absolute unit for its relative name: LKFS becomes LK, and LUFS
  // becomes LU.
  SetValue(kRelativeScale, 1);
  EXPECT_STREQ(meter->GetUnitText(), row.relativeUnit);
}

// ATSC and OP59 share BS.1770's values, ARIB differs only by its -1 dBTP threshold, and AGCOM uses
// LUFS naming with a gate factor of 10^(-8/10), an 8 LU gate.
INSTANTIATE_TEST_SUITE_P(
    EveryStandard, StandardTest,
    ::testing::Values(StandardRow{kStandardBS1770, -24, -2.0, 0.1, true, "LKFS", "LK"},
                      StandardRow{kStandardEBUR128, -23, -1.0, 0.1, false, "LUFS", "LU"},
                      StandardRow{kStandardEBUR128S1, -23, -1.0, 0.1, false, "LUFS", "LU"},
                      StandardRow{kStandardATSC, -24, -2.0, 0.1, true, "LKFS", "LK"},
                      StandardRow{kStandardOP59, -24, -2.0, 0.1, true, "LKFS", "LK"},
                      StandardRow{kStandardARIB, -24, -1.0, 0.1, true, "LKFS", "LK"},
                      StandardRow{kStandardAGCOM, -24, -2.0, 0.15848931924611134, false, "LUFS", "LU"}),
    [](const ::testing::TestParamInfo<StandardRow>& info) { return "Standard" + std::to_string(info.param.standard); });

// Values off the menu get the same rule as the kStandardBS1770 row: a target of -24, a threshold
// of -2 dBTP, a -10 LU gate and LK naming.
TEST(StandardRuleTest, ValuesOutsideTheMenuFollowTheRules) {
  for (int v : {-1, 7, 100}) {
    const LoudnessStandard s = LoudnessStandardFor(v);
    EXPECT_EQ(s.targetLevel, -24);
    EXPECT_EQ(s.truePeakThreshold, -2.0);
    EXPECT_EQ(s.relativeGateLU, -10.0);
    EXPECT_TRUE(s.lkNaming);
  }
}

// Choosing the standard already in force must not overwrite a split and a threshold that the user
// set after choosing it.
TEST_F(MeterTest, SameStandardAgainAfterStartKeepsTheUsersSplitAndThreshold) {
  Open();
  Start();
  SetValue(kLoudnessStandard, kStandardATSC);
  SetValue(kSplitUp, -30);
  SetValue(kTruePeakThreshold, -5.0);
  meter->SetDisplays(&displays);

  // A re-initialisation or a restored parameter block runs every reaction again.
  meter->OnParamReset();
  EXPECT_EQ(Param(kSplitUp), -30);
  EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), -5.0);
  // It still empties the measurement: the channel configuration, the
  // standard, and the first time-base reaction after the start all reset.
  EXPECT_EQ(displays.distributionClears, 3);

  // A different standard does push its targets: kStandardEBUR128 brings a split of -23 and a
  // threshold of -1.0.
  SetValue(kLoudnessStandard, kStandardEBUR128);
  EXPECT_EQ(Param(kSplitUp), -23);
  EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), -1.0);
}

// A restored parameter block runs every reaction again: its standard's
// targets must not replace the split and threshold it holds, whether the
// standard differs from the one in force or not, before the start or after.
TEST_F(MeterTest, RestoredParameterBlockKeepsItsSplitAndThreshold) {
  struct Case {
    const char* name;
    bool started;
    int standardBefore;
  };
  const Case cases[] = {
      {"before the start, other standard", false, kStandardEBUR128},
      {"before the start, same standard", false, kStandardATSC},
      {"after the start, other standard", true, kStandardEBUR128},
      {"after the start, same standard", true, kStandardATSC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh, unstarted meter, so no case carries state into the next.
    meter = std::make_unique<ScriptedMeter>();
    Open();
    SetValue(kLoudnessStandard, c.standardBefore);
    if (c.started) Start();
    {
      // Set changes the values without running any reaction; OnParamReset then runs every reaction
      // as a restore does, under the mutex as in Open.
      WDL_MutexLock lock(&meter->GetMutex());
      meter->GetParam(kLoudnessStandard)->Set(kStandardATSC);
      meter->GetParam(kSplitUp)->Set(-30);
      meter->GetParam(kTruePeakThreshold)->Set(-5.0);
      meter->OnParamReset();
    }
    // The unstarted cases then take their first block, whose parameter pass must also keep the
    // restored values.
    if (!c.started) Start();
    // The restored ATSC standard is in force with target -24, while its split and threshold stay
    // at -30 and -5.
    EXPECT_EQ(meter->GetTargetLevel()->load(), -24);
    EXPECT_EQ(Param(kSplitUp), -30);
    EXPECT_DOUBLE_EQ(Param(kTruePeakThreshold), -5.0);
  }
}

// These are the table's defaults in force after the first block: standard 1 reads -23 LUFS without
// LK naming, channel configuration 1 gives two channels, and histogram mode 4 leaves the
// continuous flag alone set.
TEST_F(MeterTest, DefaultsAfterTheFirstBlock) {
  Open();
  Start();
  EXPECT_TRUE(meter->IsStarted());
  EXPECT_EQ(meter->GetTargetLevel()->load(), -23);
  EXPECT_FALSE(meter->GetLKNaming()->load());
  EXPECT_STREQ(meter->GetUnitText(), "LUFS");
  EXPECT_EQ(meter->GetConfiguredChannels(), 2);
  const TimeInfo& t = meter->GetTimeline();
  EXPECT_TRUE(t.mContinuous.load());
  EXPECT_FALSE(t.mElapsed.load() || t.mTimeCode.load() || t.mSystemTime.load());
}

// ---- Offset and Zoom -------------------------------------------------------------

struct RangeCase {
  // offset and zoom are the values set; offsetAfter is the offset the meter holds afterwards.
  int offset, zoom;
  int changed;  // the parameter set last
  int offsetAfter;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << "offset " << c.offset << " zoom " << c.zoom << " set last " << c.changed; }

class RangeTest : public MeterTest, public ::testing::WithParamInterface<RangeCase> {};

// Every case fits a range bottom of offset minus zoom, kept at -70 or above by raising the offset,
// whichever of the two was set last. For example, an offset of -10 with zoom 70 gives -80, so the
// offset becomes 0; an offset of 30 with zoom 70 gives -40 and stays.
TEST_P(RangeTest, BottomOfTheRangeStaysAtOrAboveMinus70) {
  const RangeCase& c = GetParam();
  Open();
  Start();
  // The parameter named by changed is set second.
  if (c.changed == kZoom) {
    SetValue(kOffset, c.offset);
    SetValue(kZoom, c.zoom);
  } else {
    SetValue(kZoom, c.zoom);
    SetValue(kOffset, c.offset);
  }
  EXPECT_EQ(Param(kOffset), c.offsetAfter);
  EXPECT_EQ(Param(kZoom), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(OffsetAndZoom, RangeTest,
                         ::testing::Values(RangeCase{-10, 70, kZoom, 0}, RangeCase{-60, 70, kOffset, 0},
                                           RangeCase{-60, 10, kOffset, -60}, RangeCase{-20, 50, kOffset, -20},
                                           RangeCase{-5, 70, kZoom, 0}, RangeCase{30, 70, kZoom, 30}));

TEST_F(MeterTest, PushedOffsetReachesTheHostWithoutAnInterface) {
  // With no displays, the offset that the zoom change pushes goes to the host as a parameter
  // notice.
  meter->SetDisplays(nullptr);
  Open();
  Start();
  SetValue(kOffset, -10);
  meter->hostNotices.clear();
  SetValue(kZoom, 70);
  // There are two notices: first the zoom set here, then the offset pushed from -10 to 0, which
  // keeps the bottom at -70.
  ASSERT_EQ(meter->hostNotices.size(), 2u);
  EXPECT_EQ(meter->hostNotices[0].first, kZoom);
  EXPECT_EQ(meter->hostNotices[1].first, kOffset);
  EXPECT_DOUBLE_EQ(meter->hostNotices[1].second, meter->GetParam(kOffset)->GetNormalized(0.0));
}

TEST_F(MeterTest, PushedOffsetGoesToTheControlsWithAnInterface) {
  Open();
  Start();
  meter->SetDisplays(&displays);
  SetValue(kOffset, -10);
  SetValue(kZoom, 70);
  // With an interface, the pushed offset is handed to the controls once, normalized from 0.
  ASSERT_EQ(displays.handed.size(), 1u);
  EXPECT_EQ(displays.handed[0].first, kOffset);
  EXPECT_DOUBLE_EQ(displays.handed[0].second, meter->GetParam(kOffset)->GetNormalized(0.0));
}

// ---- Time base -----------------------------------------------------------------

struct TimeBaseCase {
  // modes are set in order after the start; resets is the number of distribution clears expected.
  const char* name;
  std::vector<int> modes;  // chosen one after the other once started
  int resets;
};
void PrintTo(const TimeBaseCase& c, std::ostream* os) { *os << c.name; }

class TimeBaseTest : public MeterTest, public ::testing::WithParamInterface<TimeBaseCase> {};

TEST_P(TimeBaseTest, ResetsOnlyWhenTheModeDiffersFromTheStoredOne) {
  Open();
  Start();
  meter->SetDisplays(&displays);
  for (int mode : GetParam().modes) SetValue(kHistogramMode, mode);
  EXPECT_EQ(displays.distributionClears, GetParam().resets);
}

// A reset follows each choice that differs from the one stored before it: time code, continuous,
// time code gives three resets, while time code twice gives only one.
INSTANTIATE_TEST_SUITE_P(
    Changes, TimeBaseTest,
    ::testing::Values(TimeBaseCase{"TimeCodeOnce", {kTimeCode}, 1}, TimeBaseCase{"TimeCodeTwice", {kTimeCode, kTimeCode}, 1},
                      TimeBaseCase{"TimeCodeContinuousTimeCode", {kTimeCode, kContinuous, kTimeCode}, 3},
                      // The stored time base starts at 0, so the first reaction after the start resets.
                      TimeBaseCase{"ContinuousAgain", {kContinuous}, 1},
                      TimeBaseCase{"NoTimeBase", {kTimeBaseNone}, 0}),
    [](const ::testing::TestParamInfo<TimeBaseCase>& info) { return std::string(info.param.name); });

// The flags follow the mode even before the start; each mode from kElapsed to kContinuous sets its
// own flag and clears the other three.
TEST_F(MeterTest, TimeBaseSetsExactlyOneTimelineFlag) {
  Open();
  for (int mode = kElapsed; mode <= kContinuous; ++mode) {
    SetValue(kHistogramMode, mode);
    const TimeInfo& t = meter->GetTimeline();
    EXPECT_EQ(t.mElapsed.load(), mode == kElapsed);
    EXPECT_EQ(t.mTimeCode.load(), mode == kTimeCode);
    EXPECT_EQ(t.mSystemTime.load(), mode == kSystemTime);
    EXPECT_EQ(t.mContinuous.load(), mode == kContinuous);
  }
  SetValue(kHistogramMode, kTimeBaseNone);  // changes no flag
  EXPECT_TRUE(meter->GetTimeline().mContinuous.load());
}

// Time base, channel configuration and standard changes made before the first block clear nothing,
// and these calls alone do not start the meter.
TEST_F(MeterTest, NoResetBeforeTheStart) {
  Open();
  meter->SetDisplays(&displays);
  SetValue(kHistogramMode, kTimeCode);
  SetValue(kChannelConfiguration, kConfigurationMono);
  SetValue(kLoudnessStandard, kStandardATSC);
  EXPECT_EQ(displays.distributionClears, 0);
  EXPECT_FALSE(meter->IsStarted());
}

// ---- Other reactions ------------------------------------------------------------

TEST_F(MeterTest, AutoResetSwitchSetsTheFlagAndDropsAPendingRequest) {
  // A reset request that is already pending is dropped when automatic reset is switched off.
  Open();
  meter->GetTimeline().mResetRequest = true;
  SetValue(kAutoReset, 0);
  EXPECT_FALSE(meter->GetTimeline().mAutoReset.load());
  EXPECT_FALSE(meter->GetTimeline().mResetRequest.load());
  SetValue(kAutoReset, 1);
  EXPECT_TRUE(meter->GetTimeline().mAutoReset.load());
}

// ScrollHistoryToNewest receives whether time code is in force. Turning tracking on in continuous
// mode scrolls with false; after the switch to time code, setting tracking to 0 still scrolls,
// this time with true. Before the start there is no scroll at all.
TEST_F(MeterTest, TrackingScrollsToTheNewestSlotOnceStarted) {
  meter->SetDisplays(&displays);
  Open();
  SetValue(kTracking, 0);
  EXPECT_TRUE(displays.scrolls.empty());
  Start();
  displays.scrolls.clear();
  SetValue(kTracking, 1);
  SetValue(kHistogramMode, kTimeCode);  // its reset hands tracking to the controls only
  SetValue(kTracking, 0);
  EXPECT_EQ(displays.scrolls, (std::vector<bool>{false, true}));
}

// The knob receives the parameter's value even before Open.
TEST_F(MeterTest, WindowSizeGoesToItsKnob) {
  meter->SetDisplays(&displays);
  SetValue(kWindowSize, 17);
  EXPECT_EQ(displays.windowSizeIndex, 17);
}

// opened is the panel parameter set to 1; other is the panel that must close.
struct PanelCase {
  int opened;
  int other;
};
void PrintTo(const PanelCase& c, std::ostream* os) { *os << "parameter " << c.opened << " opened, " << c.other << " closed"; }

class PanelTest : public MeterTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelTest, OpeningOnePanelClosesTheOther) {
  const PanelCase& c = GetParam();
  Open();
  SetValue(c.other, 1);
  // Only the notices from opening the panel are counted.
  meter->hostNotices.clear();
  SetValue(c.opened, 1);
  EXPECT_EQ(Param(c.other), 0);
  EXPECT_EQ(Param(c.opened), 1);
  // The closed panel's parameter reached the host like a control's change:
  // once from each control bound to it (its button and its panel).
  constexpr size_t kControlsPerPanelParameter = 2;
  ASSERT_EQ(meter->hostNotices.size(), 1u + kControlsPerPanelParameter);
  EXPECT_EQ(meter->hostNotices[0].first, c.opened);
  for (size_t i = 1; i < meter->hostNotices.size(); ++i)
    EXPECT_EQ(meter->hostNotices[i], std::make_pair(c.other, 0.0));
}

// This runs without Open but with displays: the closing panel's 0 is handed once to the controls,
// and the opened panel is shown, then hidden when it is set back to 0.
TEST_P(PanelTest, WithAnInterfaceTheOtherPanelsControlsGetZero) {
  const PanelCase& c = GetParam();
  meter->SetDisplays(&displays);
  SetValue(c.opened, 1);
  ASSERT_EQ(displays.handed.size(), 1u);
  EXPECT_EQ(displays.handed[0], std::make_pair(c.other, 0.0));
  const std::vector<bool>& opened = c.opened == kSettings ? displays.settingsShown : displays.viewShown;
  EXPECT_EQ(opened, std::vector<bool>{true});
  SetValue(c.opened, 0);
  EXPECT_EQ(opened, (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(SettingsAndView, PanelTest,
                         ::testing::Values(PanelCase{kSettings, kViewSelector}, PanelCase{kViewSelector, kSettings}));

TEST_F(MeterTest, EveryChangeEndsByRedrawingScalesAndHistory) {
  meter->SetDisplays(&displays);
  // OnParamChange is called directly for every index, including the three untyped ones; each call
  // ends with one redraw, so tails equals the parameter count.
  for (int i = 0; i < meter->NParams(); ++i) meter->OnParamChange(i);
  EXPECT_EQ(displays.tails, meter->NParams());
}

TEST_F(MeterTest, AGCOMGateLetsLessQuietMaterialIntoIntegratedLoudness) {
  // 10 s at -20 LUFS, then 10 s at -31 LUFS. The quiet blocks lie above a
  // threshold 10 LU below the gated mean (about -32.7) but below one 8 LU
  // below it (about -30.7), so only the -10 LU gate lets them into the result.
  auto integratedWith = [this](int standard) {
    // A fresh meter is built for each standard, and its tempo is set again because the MeterTest
    // constructor set it on the first meter only.
    meter = std::make_unique<ScriptedMeter>();
    meter->transport.mTempo = kExactTempo;
    Open();
    SetValue(kLoudnessStandard, standard);
    Start();
    // The transport is stopped, so Play returns position 0 unchanged, and the second ten seconds
    // start their sine from frame 0 again.
    long pos = Play(10.0, 0, false, [](Signal& s, long f) {
      s.Sine(0, -20.0, 1000.0, kRate, f);
      s.Sine(1, -20.0, 1000.0, kRate, f);
    });
    Play(10.0, pos, false, [](Signal& s, long f) {
      s.Sine(0, -31.0, 1000.0, kRate, f);
      s.Sine(1, -31.0, 1000.0, kRate, f);
    });
    return meter->GetEngine().Integrated();
  };
  // With the -10 LU gate both halves count: the mean of 10^(-2.0) and 10^(-3.1) is about 0.0054,
  // which reads about -22.7 LUFS. The -8 LU gate keeps only the -20 half.
  EXPECT_NEAR(integratedWith(kStandardEBUR128), -22.7, 0.2);
  EXPECT_NEAR(integratedWith(kStandardAGCOM), -20.0, 0.2);
}
