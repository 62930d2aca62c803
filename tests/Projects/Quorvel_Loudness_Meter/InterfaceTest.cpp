// The meter's window as the constructor builds it: the objects in drawing
// order with their parameters and groups, the layout at several window sizes
// and views, the audio road reaching meters and readouts, and whole-window
// renders at two scales kept as pictures.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MeterBundleSuite.h"
#include "MeterFixture.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerText.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Knobs.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Panels.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Selectors.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Switches.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "standins/LICE/lice_picture.h"

using namespace qlm;

namespace {

// Layers of the objects the tests look at (the background is layer 0).
enum Layer {
  kHistoryViewLayer = 1,
  kTitleBarLayer = 2,
  kTitleLayer = 3,
  kMeterLayer = 4,
  kMeterScaleLayer = 5,
  // Layers 6 and 7 have no name here (both are MeterLines); the tests refer to them by number, and
  // likewise to 11, 25, 34, 38, 47, 58 and 63.
  kMarkerLayer = 8,
  kUnitLabelLayer = 9,
  // The box of the first readout group; layer 11 is that group's label and kShortTermLayer its
  // readout, as the readout-column test checks.
  kFirstBoxLayer = 10,
  kShortTermLayer = 12,
  kIntegratedLayer = 14,
  kRangeLayer = 17,
  kMomentaryMaxLayer = 20,
  kShortTermMaxLayer = 22,
  kTruePeakMaxLayer = 24,
  kDistributionLayer = 26,
  kGraphLayer = 27,
  kGraphLinesLayer = 28,
  kGraphScaleLayer = 29,
  kChannelMenuLayer = 30,
  kStandardMenuLayer = 31,
  kTimeLabelsLayer = 35,
  kStripLayer = 36,
  kWindowSizeKnobLayer = 37,
  kTrackingLayer = 42,
  kSettingsSwitchLayer = 43,
  kSettingsBackgroundLayer = 44,
  kVersionLayer = 57,
  kViewBackgroundLayer = 59,
  // The last object before the three resize controls, so the first test expects 1 + 64 + 3
  // controls in all.
  kLastObjectLayer = 64,
};

// Fixture over MeterTest that reaches the meter's window by layer; every accessor fetches the
// graphics and resize objects from the meter again on each call, so they stay valid after a
// layout.
class InterfaceTest : public MeterTest {
 protected:
  IGraphics* Graphics() const { return meter->GetGUI(); }
  IPlugGUIResize* Resize() const { return meter->GetGUIResize(); }
  // No range check is made here: the layer goes straight to GetControl.
  IControl* At(int layer) const { return Graphics()->GetControl(layer); }
  template <class T>
  T* As(int layer) const {
    // Gives null when the control at that layer is not a T, so a shifted layer shows up as a null
    // pointer rather than a wrong type.
    return dynamic_cast<T*>(At(layer));
  }
  // The layout's rectangle of a control, in design units.
  DRECT Rect(int layer) const {
    // Rectangles of layout container 0. A control with no entry there yields a default DRECT, so
    // an expectation on it fails against default values instead of crashing.
    const DRECT* r = Resize()->GetLayoutContainerDrawRECT(0, At(layer));
    return r ? *r : DRECT();
  }
  // The view flags are written first because ViewWindowSizeFor derives the width range from them.
  // The limits for that view are set before the size, and ResizeGraphics then applies the layout
  // to the controls.
  void LayOut(double width, double height, bool showDistribution = true, bool showHistogram = true) {
    *meter->GetShowDistribution() = showDistribution;
    *meter->GetShowHistogram() = showHistogram;
    const ViewWindowSize size = ViewWindowSizeFor(showDistribution, showHistogram);
    // Only the width range depends on the view; the height limits are the fixed view constants.
    Resize()->SetWindowSizeLimits(0, size.width, kViewWindowHeight, size.maxWidth, kViewWindowMaxHeight);
    Resize()->SetWindowSize(width, height);
    Resize()->ResizeGraphics();
  }
};

// ---- construction ----------------------------------------------------------

TEST_F(InterfaceTest, ObjectsFollowTheBackgroundInDrawingOrderBeforeTheResizeControls) {
  ASSERT_NE(Graphics(), nullptr);
  // One background, the 64 objects, then three resize controls, the last of which is the resize
  // object itself.
  ASSERT_EQ(Graphics()->GetNControls(), 1 + 64 + 3);
  EXPECT_EQ(At(Graphics()->GetNControls() - 1), static_cast<IControl*>(Resize()));
  EXPECT_EQ(Graphics()->GetNControlGroups(), 4);

  struct Expected {
    int layer;
    bool (*is)(IControl*);
  };
  // Each row pairs a layer with a check of its dynamic type. Layers absent from the table are not
  // checked here.
  const Expected table[] = {
      {kHistoryViewLayer, [](IControl* c) { return dynamic_cast<DisplayProperties*>(c) != nullptr; }},
      {kTitleBarLayer, [](IControl* c) { return dynamic_cast<RoundedRect*>(c) != nullptr; }},
      {kTitleLayer, [](IControl* c) { return dynamic_cast<TextDraw*>(c) != nullptr; }},
      {kMeterLayer, [](IControl* c) { return dynamic_cast<MainMeter*>(c) != nullptr; }},
      {kMeterScaleLayer, [](IControl* c) { return dynamic_cast<MeterTextScale*>(c) != nullptr; }},
      {6, [](IControl* c) { return dynamic_cast<MeterLines*>(c) != nullptr; }},
      {7, [](IControl* c) { return dynamic_cast<MeterLines*>(c) != nullptr; }},
      {kMarkerLayer, [](IControl* c) { return dynamic_cast<MeterTriangle*>(c) != nullptr; }},
      {kUnitLabelLayer, [](IControl* c) { return dynamic_cast<TextDrawWDLString*>(c) != nullptr; }},
      {kFirstBoxLayer, [](IControl* c) { return dynamic_cast<RoundedRect*>(c) != nullptr; }},
      {kShortTermLayer, [](IControl* c) { return dynamic_cast<TextReadout*>(c) != nullptr; }},
      {kTruePeakMaxLayer, [](IControl* c) { return dynamic_cast<TextReadout*>(c) != nullptr; }},
      {25, [](IControl* c) { return dynamic_cast<TextDraw*>(c) != nullptr; }},
      {kDistributionLayer, [](IControl* c) { return dynamic_cast<DistributionDisplay*>(c) != nullptr; }},
      {kGraphLayer, [](IControl* c) { return dynamic_cast<LoggerDisplay*>(c) != nullptr; }},
      {kGraphScaleLayer, [](IControl* c) { return dynamic_cast<MeterTextScale*>(c) != nullptr; }},
      {34, [](IControl* c) { return dynamic_cast<ResetSwitch*>(c) != nullptr; }},
      {kTimeLabelsLayer, [](IControl* c) { return dynamic_cast<LoggerText*>(c) != nullptr; }},
      {kStripLayer, [](IControl* c) { return dynamic_cast<LoggerDisplayControl*>(c) != nullptr; }},
      {kWindowSizeKnobLayer, [](IControl* c) { return dynamic_cast<WindowSizeKnob*>(c) != nullptr; }},
      {38, [](IControl* c) { return dynamic_cast<HistoryMode*>(c) != nullptr; }},
      {kTrackingLayer, [](IControl* c) { return dynamic_cast<TrackingSwitch*>(c) != nullptr; }},
      {kSettingsBackgroundLayer, [](IControl* c) { return dynamic_cast<SettingsBackground*>(c) != nullptr; }},
      {47, [](IControl* c) { return dynamic_cast<SplitKnob*>(c) != nullptr; }},
      {kVersionLayer, [](IControl* c) { return dynamic_cast<TextDraw*>(c) != nullptr; }},
      {58, [](IControl* c) { return dynamic_cast<ViewSelectorButton*>(c) != nullptr; }},
      {kViewBackgroundLayer, [](IControl* c) { return dynamic_cast<ViewSelectorBackground*>(c) != nullptr; }},
      {63, [](IControl* c) { return dynamic_cast<ViewSwitch*>(c) != nullptr; }},
      {kLastObjectLayer, [](IControl* c) { return dynamic_cast<TextDraw*>(c) != nullptr; }},
  };
  // The layer is streamed so that a failure names the row that broke.
  for (const Expected& e : table) EXPECT_TRUE(e.is(At(e.layer))) << "layer " << e.layer;
}

TEST_F(InterfaceTest, EachControlIsBoundToItsParameterAndNoOther) {
  // 65 slots so that index 64 is valid. Every layer not listed expects -1, meaning it is bound to
  // no parameter; slot 0, the background, is never read because the loop starts at 1.
  std::vector<int> expected(65, -1);
  // Layers 43 and 44 both carry kSettings, and 58 and 59 both carry kViewSelector: each switch
  // shares its parameter with its panel's background.
  const std::pair<int, int> bound[] = {
      {30, kChannelConfiguration}, {31, kLoudnessStandard}, {32, kAutoReset},      {33, kPause},
      {37, kWindowSize},           {38, kHistogramMode},    {39, kShortTermHistogram}, {40, kMomentaryHistogram},
      {41, kTruePeakHistogram},    {42, kTracking},         {43, kSettings},       {44, kSettings},
      {47, kSplitUp},              {49, kOffset},           {51, kZoom},           {53, kTruePeakThreshold},
      {54, kRelativeScale},        {58, kViewSelector},     {59, kViewSelector},   {61, kShowDistribution},
      {63, kShowHistogram}};
  for (const auto& b : bound) expected[static_cast<size_t>(b.first)] = b.second;
  for (int layer = 1; layer <= kLastObjectLayer; ++layer)
    EXPECT_EQ(At(layer)->ParamIdx(), expected[static_cast<size_t>(layer)]) << "layer " << layer;
}

TEST_F(InterfaceTest, VersionLineNamesTheMakerAndTheThreeVersionParts) {
  EXPECT_STREQ(meter->GetVersionLine().Get(), "By Quorvel v1.5.0");
}

TEST_F(InterfaceTest, DistributionStaysHiddenUntilTheFirstLayout) {
  // Hidden right after construction; the first LayOut of the default view, which has the
  // distribution on, shows it.
  EXPECT_TRUE(At(kDistributionLayer)->IsHidden());
  LayOut(1050, 600);
  EXPECT_FALSE(At(kDistributionLayer)->IsHidden());
}

// ---- layout ----------------------------------------------------------------

struct LayoutCase {
  const char* name;
  double width, height;
  bool showDistribution, showHistogram;
};
// Lets gtest print a case by its name instead of by its raw bytes in failure messages.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public InterfaceTest, public ::testing::WithParamInterface<LayoutCase> {};

// What holds at every size: the bottom row and the right-hand edges follow
// the window, the history displays fill their groups.
TEST_P(LayoutTest, EdgesFollowTheWindow) {
  const LayoutCase& c = GetParam();
  LayOut(c.width, c.height, c.showDistribution, c.showHistogram);
  const double W = c.width, H = c.height;

  // The bottom row is anchored to the bottom edge. For example, at H = 600 the unit label spans
  // 515 to 545 and the menus span 555 to 585.
  EXPECT_EQ(Rect(kUnitLabelLayer).T, H - 85);
  EXPECT_EQ(Rect(kUnitLabelLayer).B, H - 55);
  for (int menu : {kChannelMenuLayer, kStandardMenuLayer}) {
    EXPECT_EQ(Rect(menu).T, H - 45);
    EXPECT_EQ(Rect(menu).B, H - 15);
  }
  // The meter and its two line layers end 120 above the bottom. The scale reaches 9 units lower (H
  // - 111) and the marker 7 lower (H - 113).
  for (int layer : {int(kMeterLayer), 6, 7}) EXPECT_EQ(Rect(layer).B, H - 120) << layer;
  EXPECT_EQ(Rect(kMeterScaleLayer).B, H - 111);
  EXPECT_EQ(Rect(kMarkerLayer).B, H - 113);
  EXPECT_EQ(Rect(kTitleBarLayer).R, W - 15);
  EXPECT_EQ(Rect(kTitleLayer).R, W - 15);
  EXPECT_EQ(Rect(kSettingsSwitchLayer).L, W - 55);
  EXPECT_EQ(Rect(kSettingsSwitchLayer).R, W - 25);

  // A hidden distribution has no bottom edge to check.
  EXPECT_EQ(At(kDistributionLayer)->IsHidden(), !c.showDistribution);
  if (c.showDistribution) {
    EXPECT_EQ(Rect(kDistributionLayer).B, H - 120);
  }

  // Hiding the distribution moves the history group 110 units to the left (440 - 330).
  const double historyLeft = c.showDistribution ? 440 : 330;
  for (int layer : {kGraphLayer, kGraphLinesLayer, kGraphScaleLayer, kTimeLabelsLayer, kStripLayer,
                    kWindowSizeKnobLayer, kTrackingLayer})
    EXPECT_EQ(At(layer)->IsHidden(), !c.showHistogram) << layer;
  // A hidden history group has no rectangles worth checking, so the test ends here.
  if (!c.showHistogram) return;
  EXPECT_EQ(Rect(kGraphLayer).L, historyLeft);
  EXPECT_EQ(Rect(kGraphLayer).R, W - 15);
  EXPECT_EQ(Rect(kGraphLayer).T, 85);
  EXPECT_EQ(Rect(kGraphLayer).B, H - 120);
  EXPECT_EQ(Rect(kGraphScaleLayer).B, H - 111);
  EXPECT_EQ(Rect(kGraphLinesLayer).B, H - 120);
  EXPECT_EQ(Rect(kTimeLabelsLayer).L, historyLeft);
  EXPECT_EQ(Rect(kTimeLabelsLayer).T, H - 110);
  EXPECT_EQ(Rect(kTimeLabelsLayer).R, W - 15);
  EXPECT_EQ(Rect(kStripLayer).R, W - 15);
  // The knob rides with its group and keeps its size.
  EXPECT_EQ(Rect(kWindowSizeKnobLayer).L, historyLeft);
  // The knob is 110 wide at every window size.
  EXPECT_EQ(Rect(kWindowSizeKnobLayer).R - Rect(kWindowSizeKnobLayer).L, 110);
  // The tracking switch sits 35 units in from both the right and the bottom edge.
  EXPECT_EQ(Rect(kTrackingLayer).L, W - 35);
  EXPECT_EQ(Rect(kTrackingLayer).T, H - 35);
}

// Five windows: the default, each view with one display off, the default doubled, and a wide,
// short one with only the history shown.
INSTANTIATE_TEST_SUITE_P(Windows, LayoutTest,
                         ::testing::Values(LayoutCase{"Default", 1050, 600, true, true},
                                           LayoutCase{"WithoutDistribution", 940, 600, false, true},
                                           LayoutCase{"WithoutHistory", 440, 600, true, false},
                                           LayoutCase{"Twice", 2100, 1200, true, true},
                                           LayoutCase{"WideAndShort", 3000, 650, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceTest, DefaultWindowMovesTheBottomRowDown) {
  LayOut(1050, 600);
  // At 1050 by 600: 600 - 85 = 515, 600 - 45 = 555, the distribution runs from 85 to 600 - 120 =
  // 480, the time labels start at 600 - 110 = 490, and tracking sits at 1050 - 35 = 1015 and 600 -
  // 35 = 565.
  EXPECT_EQ(Rect(kUnitLabelLayer).T, 515);
  EXPECT_EQ(Rect(kChannelMenuLayer).T, 555);
  EXPECT_EQ(Rect(kDistributionLayer).T, 85);
  EXPECT_EQ(Rect(kDistributionLayer).B, 480);
  EXPECT_EQ(Rect(kTimeLabelsLayer).T, 490);
  EXPECT_EQ(Rect(kStripLayer).T, 515);
  EXPECT_EQ(Rect(kTrackingLayer).L, 1015);
  EXPECT_EQ(Rect(kTrackingLayer).T, 565);
}

TEST_F(InterfaceTest, ReadoutColumnStretchesWithTheHeight) {
  LayOut(2100, 1200);
  // Box, label, readout of the first group of three, then the last label.
  EXPECT_EQ(Rect(kFirstBoxLayer).T, 170);
  EXPECT_EQ(Rect(kFirstBoxLayer).B, 300);
  EXPECT_EQ(Rect(11).T, 250);
  EXPECT_EQ(Rect(kShortTermLayer).T, 180);
  // Layer 25 is the column's last label; its bottom at 950 marks how far the column stretched.
  EXPECT_EQ(Rect(25).B, 950);
  // Widths stay.
  EXPECT_EQ(Rect(kFirstBoxLayer).L, 150);
  EXPECT_EQ(Rect(kFirstBoxLayer).R, 310);
}

TEST_F(InterfaceTest, SettingsPanelFollowsTheRightEdgeAndHidesInPlace) {
  // Settings are turned on before the layout, so the panel is laid out while shown.
  SetValue(kSettings, 1);
  LayOut(1500, 700);
  EXPECT_FALSE(At(kSettingsBackgroundLayer)->IsHidden());
  EXPECT_EQ(Rect(kSettingsBackgroundLayer).R, 1500 - 15);
  // A panel 295 wide, 15 in from the right: 1500 - 15 - 295 = 1190.
  EXPECT_EQ(Rect(kSettingsBackgroundLayer).L, 1500 - 15 - 295);
  const DRECT before = Rect(kVersionLayer);

  SetValue(kSettings, 0);
  // Hiding takes effect when the value is set, before any layout, and the following layout leaves
  // the panel hidden.
  EXPECT_TRUE(At(kSettingsBackgroundLayer)->IsHidden());
  LayOut(1500, 700);
  EXPECT_TRUE(At(kSettingsBackgroundLayer)->IsHidden());
  // The version line keeps its left and right edges whether the panel is shown or not.
  EXPECT_EQ(Rect(kVersionLayer).L, before.L);
  EXPECT_EQ(Rect(kVersionLayer).R, before.R);
}

TEST_F(InterfaceTest, OpeningOnePanelClosesTheOtherOnScreen) {
  LayOut(1050, 600);
  SetValue(kViewSelector, 1);
  EXPECT_FALSE(At(kViewBackgroundLayer)->IsHidden());
  SetValue(kSettings, 1);
  // Opening settings hides the view panel and also sets the view selector parameter back to 0.
  EXPECT_TRUE(At(kViewBackgroundLayer)->IsHidden());
  EXPECT_FALSE(At(kSettingsBackgroundLayer)->IsHidden());
  EXPECT_EQ(Param(kViewSelector), 0);
}

// ---- the audio road ----------------------------------------------------------

TEST_F(InterfaceTest, AudioRoadMovesMeterMarkerReadoutsAndDistribution) {
  Open();
  // Four seconds of input; the lambda fills both channels starting at sample `first`, so the
  // sine's phase carries across blocks.
  const long end = Play(4.0, 0, true, [](Signal& s, long first) {
    s.Sine(0, -23.0, 1000.0, kRate, first);
    s.Sine(1, -23.0, 1000.0, kRate, first);
  });
  // A non-positive end means nothing was played, and every check below would then be meaningless.
  ASSERT_GT(end, 0);
  const LoudnessMeter& engine = meter->GetEngine();
  // The meter and marker must carry the engine's values exactly, within 1e-9. The readouts are
  // checked against the expected -23 with a tolerance of 0.2 instead.
  EXPECT_NEAR(As<MainMeter>(kMeterLayer)->GetLevel(), engine.Momentary(), 1e-9);
  EXPECT_NEAR(As<MeterTriangle>(kMarkerLayer)->GetLevel(), engine.ShortTerm(), 1e-9);
  // A -23 dBFS sine on both channels of a stereo meter reads about -23 LUFS.
  EXPECT_NEAR(As<TextReadout>(kShortTermLayer)->ShownValue(), -23.0, 0.2);
  EXPECT_NEAR(As<TextReadout>(kIntegratedLayer)->ShownValue(), -23.0, 0.2);
  EXPECT_NEAR(As<TextReadout>(kRangeLayer)->ShownValue(), engine.LoudnessRange(), 1e-9);
  EXPECT_NEAR(As<TextReadout>(kMomentaryMaxLayer)->HeldMaximum(), -23.0, 0.2);
  EXPECT_NEAR(As<TextReadout>(kShortTermMaxLayer)->HeldMaximum(), -23.0, 0.2);
  // The true-peak maximum is given a wider tolerance, 0.3, than the loudness maxima.
  EXPECT_NEAR(As<TextReadout>(kTruePeakMaxLayer)->HeldMaximum(), -23.0, 0.3);

  double counted = 0.0;
  auto* distribution = As<DistributionDisplay>(kDistributionLayer);
  // Any nonzero total shows the audio reached the distribution; it does not matter which bins were
  // filled.
  for (int i = 0; i < distribution->NumberOfBins(); ++i) counted += distribution->Bin(i);
  EXPECT_GT(counted, 0.0);
  EXPECT_GT(As<DisplayProperties>(kHistoryViewLayer)->mEntriesNow.load(), 0);
}

// The audio road feeds the distribution once per run of at most 10 ms; it
// must still ask for a redraw about once per 10 ms of audio.
TEST_F(InterfaceTest, DistributionAsksForARedrawPerTenMillisecondsOfAudio) {
  Open();
  Start();
  auto* distribution = As<DistributionDisplay>(kDistributionLayer);
  // One block-sized signal is refilled on each pass from sample k * kBlock, so the tone stays
  // continuous.
  Signal in(kBlock);
  int redraws = 0;
  // 200 blocks of 512 samples at 48 kHz are 102,400 samples, a little over 2 s.
  for (long k = 0; k < 200; ++k) {  // 2 s
    in.Sine(0, -23.0, 1000.0, kRate, k * kBlock);
    // Cleared before each block, so IsDirty reports only what that block asked for.
    distribution->SetClean();
    Block(in, kBlock, k * kBlock, true);
    redraws += distribution->IsDirty() ? 1 : 0;
  }
  // Each block is about 10.7 ms of audio, so every block should mark the display dirty; the bound
  // allows one block out of 200 that does not.
  EXPECT_GE(redraws, 199);
}

TEST_F(InterfaceTest, MeasurementResetClearsWhatTheInterfaceHolds) {
  Open();
  Play(4.0, 0, true, [](Signal& s, long first) { s.Sine(0, -20.0, 1000.0, kRate, first); });
  meter->ResetMeasurement(true, false);
  auto* distribution = As<DistributionDisplay>(kDistributionLayer);
  // After the reset every bin must be exactly zero, not merely small.
  for (int i = 0; i < distribution->NumberOfBins(); ++i) ASSERT_EQ(distribution->Bin(i), 0.0) << i;
  for (int layer : {kMomentaryMaxLayer, kShortTermMaxLayer, kTruePeakMaxLayer})
    EXPECT_EQ(As<TextReadout>(layer)->HeldMaximum(), TextReadout::kNoValue) << layer;
}

TEST_F(InterfaceTest, SavedStateCarriesTheHeldMaximaAndTheDistribution) {
  Open();
  Play(4.0, 0, true, [](Signal& s, long first) { s.Sine(0, -18.0, 1000.0, kRate, first); });
  // The values compared later are read from this meter after it has been saved.
  ByteChunk chunk;
  ASSERT_TRUE(meter->SerializeState(&chunk));
  const double held = As<TextReadout>(kMomentaryMaxLayer)->HeldMaximum();
  // The bin of the shown short-term value. The ASSERT_GE below stops the test before a negative
  // index is used.
  const int bin = DistributionBinOf(As<TextReadout>(kShortTermLayer)->ShownValue(), 3.0);

  // A fresh meter given the same rate and reset before restoring, so everything it shows comes
  // from the chunk.
  ScriptedMeter other;
  other.SetSampleRate(kRate);
  other.Reset();
  // A positive return means the chunk was read.
  ASSERT_GT(other.UnserializeState(&chunk, 0), 0);
  auto* restored = dynamic_cast<TextReadout*>(other.GetGUI()->GetControl(kMomentaryMaxLayer));
  auto* bins = dynamic_cast<DistributionDisplay*>(other.GetGUI()->GetControl(kDistributionLayer));
  ASSERT_NE(restored, nullptr);
  ASSERT_NE(bins, nullptr);
  EXPECT_EQ(restored->HeldMaximum(), held);
  ASSERT_GE(bin, 0);
  // The restored bin must match the original and be nonzero, so two empty bins cannot pass.
  EXPECT_EQ(bins->Bin(bin), As<DistributionDisplay>(kDistributionLayer)->Bin(bin));
  EXPECT_GT(bins->Bin(bin), 0.0);
}

TEST_F(InterfaceTest, SavedCompactViewReopensCompact) {
  Open();
  Start();
  SetValue(kShowHistogram, 0);
  SetValue(kShowDistribution, 0);
  // 330 is the width with neither display shown; the flags are passed as well so that the layout
  // matches the parameters just set.
  LayOut(330, 600, false, false);  // as the view switches lay the window out
  ASSERT_EQ(Graphics()->Width(), 330);
  ByteChunk chunk;
  ASSERT_TRUE(meter->SerializeState(&chunk));

  ScriptedMeter other;
  other.SetSampleRate(kRate);
  other.Reset();
  ASSERT_GT(other.UnserializeState(&chunk, 0), 0);
  // As the view factory opens the view.
  other.OnGUIOpen();
  other.ResizeAtGUIOpen(other.GetGUI());
  EXPECT_DOUBLE_EQ(other.GetGUIResize()->GetWindowWidth(), 330.0);
  EXPECT_DOUBLE_EQ(other.GetGUIResize()->GetWindowHeight(), 600.0);
  EXPECT_EQ(other.GetGUI()->Width(), 330);
  EXPECT_TRUE(other.GetGUI()->GetControl(kDistributionLayer)->IsHidden());
  EXPECT_TRUE(other.GetGUI()->GetControl(kGraphLayer)->IsHidden());
  EXPECT_EQ(other.GetParam(kShowHistogram)->Bool(), false);
  EXPECT_EQ(other.GetParam(kShowDistribution)->Bool(), false);
}

TEST_F(InterfaceTest, ParameterReactionsReachTheirControls) {
  Open();
  Start();
  SetValue(kWindowSize, 17);
  // The knob shows the index that was set, 17.
  EXPECT_EQ(As<WindowSizeKnob>(kWindowSizeKnobLayer)->ShownIndex(), 17);

  // The time-code scroll sits a tenth of the window before "now".
  SetValue(kHistogramMode, kTimeCode);
  auto* view = As<DisplayProperties>(kHistoryViewLayer);
  // The window length is stored directly in the view's atomic, with no parameter in between.
  view->mWindow.store(1000);
  SetValue(kTracking, 0);
  // Tracking off with a window of 1000 gives a scroll of -100, a tenth of the window.
  EXPECT_EQ(view->mScroll.load(), -100);
  EXPECT_TRUE(view->mRedrawRequest.load());
}

// ---- pictures ------------------------------------------------------------------

// The meter loads its font from its bundle while it is constructed: the
// bundle is registered for these tests only, and the folder the font loader
// moves into is left again afterwards.
class RenderTest : public WithMeterBundle<InterfaceTest>, public ::testing::WithParamInterface<double> {};

TEST_P(RenderTest, WholeWindowDrawsItsBoxesAtTheScale) {
  // The parameter is the GUI scale, 1.0 or 2.0.
  const double scale = GetParam();
  Open();
  Play(4.0, 0, true, [](Signal& s, long first) {
    s.Sine(0, -23.0, 1000.0, kRate, first);
    s.Sine(1, -23.0, 1000.0, kRate, first);
  });
  // The scale is set before the layout, so the draw bitmap comes out 1050 * scale wide.
  Resize()->SetGUIScaleRatio(scale);
  LayOut(1050, 600);
  IRECT all(0, 0, Graphics()->Width(), Graphics()->Height());
  Graphics()->Draw(&all);
  ASSERT_EQ(Graphics()->Width(), static_cast<int>(1050 * scale));
  // The picture is kept as meter_window_100 or meter_window_200.
  const std::string name = "meter_window_" + std::to_string(static_cast<int>(scale * 100));
  LICE_KeepPicture(Graphics()->GetDrawBitmap(), name.c_str());

  // Coordinates are in design units and are multiplied by the scale; the top byte is masked off so
  // only the colour is compared.
  auto pixel = [&](double x, double y) {
    return LICE_GetPixel(Graphics()->GetDrawBitmap(), static_cast<int>(x * scale), static_cast<int>(y * scale)) &
           0xFFFFFFu;
  };
  EXPECT_EQ(pixel(5, 5), 0x141414u);         // background
  EXPECT_EQ(pixel(600, 20), 0x9E4132u);      // title bar, brown
  EXPECT_EQ(pixel(155, 100), 0x4FB78Du);     // first readout box, green
  EXPECT_EQ(pixel(155, 320), 0x232323u);     // maxima box
  EXPECT_EQ(pixel(82, 470), 0xD2D2D2u);      // meter bar below the split, light
  // The point (30, 570) lies inside the menu row, which spans 555 to 585 in a 600-high layout.
  EXPECT_EQ(pixel(30, 570), 0x4FB78Du);      // channel menu after the layout, green
}

INSTANTIATE_TEST_SUITE_P(Scales, RenderTest, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? std::string("At100") : std::string("At200"); });

}  // namespace
