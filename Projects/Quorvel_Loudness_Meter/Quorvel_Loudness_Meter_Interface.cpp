// The meter's window: construction of every interface object, the layout
// for each window size, and the seam through which the plug-in feeds them.

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter_Interface.h"

#include <algorithm>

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
#include "WDL/IPlug/IControlGroup.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"

namespace {

// Colours are given alpha first, then red, green and blue, so every colour here is fully opaque.
const IColor kGreen(255, 79, 183, 141);
const IColor kBrown(255, 158, 65, 50);
const IColor kBlue(255, 114, 172, 204);
const IColor kLight(255, 210, 210, 210);
const IColor kAmber(255, 246, 182, 64);
const IColor kDarkAmber(255, 81, 54, 4);
const IColor kGrey(255, 166, 166, 166);
const IColor kWhite(255, 255, 255, 255);
// Backs the box behind the three held-maximum readouts, set apart from the green boxes of the live
// readings.
const IColor kMaximaBox(255, 35, 35, 35);
const IColor kOpaqueBlack(255, 0, 0, 0);

// Corner radius of the rounded boxes, and of the switches and knobs that are given it too.
constexpr double kBoxRadius = 5.0;
constexpr double kLabelSize = 16.0;
constexpr double kPanelLabelSize = 24.0;
constexpr double kSelectorTextSize = 25.0;
constexpr double kScaleFontSize = 13.5;
// The dB scales reach this far below the meter bar and the history graph.
constexpr double kScaleReachBelow = 9.0;
constexpr int kWholeRects = 0;  // moves change drawing and target rectangles both

// Shorthand for the alignment most text controls take: centred across and centred down.
const _qcairo_text_w_aligement kCentred = _qcairo_text_w_center;
const _qcairo_text_h_aligement kMiddle = _qcairo_text_h_center;

// The unit label shows the plug-in's unit text, which the parameter
// reactions change from any thread: it is copied on the main thread, just
// before each draw, into the string the label reads.
class UnitLabel final : public TextDrawWDLString {
 public:
  // The shown string is the interface's own mUnitText, so the pointer stays valid for as long as
  // the interface does.
  UnitLabel(Quorvel_Loudness_Meter* plug, qcairo_base* base, WDL_String* shown, IRECT rect)
      : TextDrawWDLString(plug, base, shown, 26.0, kWhite, rect, kCentred, kMiddle), mMeter(plug), mShown(shown) {}
  // The copy runs on every draw, so the label shows the unit text as it is at draw time, even if a
  // parameter reaction changed it on another thread since the last draw. MarkUnitLabelDirty asks
  // for such a draw.
  bool Draw(IGraphics* graphics) override {
    mShown->Set(mMeter->GetUnitText());
    return TextDrawWDLString::Draw(graphics);
  }

 private:
  // The same plug-in the base class receives, kept with its own type so that Draw can reach
  // GetUnitText.
  Quorvel_Loudness_Meter* mMeter;
  WDL_String* mShown;
};

}  // namespace

namespace qlm {

// Returns the handle the graphics hands out. The handles kept in mHandles and mColumn are
// dereferenced later by Layout, so each must come from here or from AttachTo.
int* MeterInterface::Attach(IControl* control) { return mGraphics->AttachControl(control); }

// Joins the group before attaching, so the group's moves and its show and hide calls also reach
// this control.
int* MeterInterface::AttachTo(IControlGroup* group, IControl* control) {
  group->AddControl(control, false);
  return mGraphics->AttachControl(control);
}

// A null handle gives a null control rather than a lookup.
IControl* MeterInterface::ControlAt(const int* handle) const {
  return handle ? mGraphics->GetControl(*handle) : nullptr;
}

// The order of the builders matters. BuildBottomRow hands the reset switch the distribution and
// the three maxima readouts, so BuildReadoutColumn and BuildHistory must run before it. Layout and
// the seam methods dereference what these builders create, so they are valid only after Build.
void MeterInterface::Build(IGraphics* graphics, const char* versionLine) {
  mGraphics = graphics;
  // The drawing context that every control below is built with.
  mBase = mPlug->GetCairoBase();
  // First after the background: each tick updates the view before the
  // three history controls read it.
  mHistoryView = new DisplayProperties(mPlug, &mPlug->GetEngine(), &mPlug->GetTimeline());
  Attach(mHistoryView);
  BuildMeterColumn();
  BuildReadoutColumn();
  BuildHistory();
  BuildBottomRow();
  BuildSettingsPanel(versionLine);
  BuildViewPanel();
}

void MeterInterface::BuildMeterColumn() {
  Quorvel_Loudness_Meter* p = mPlug;
  const std::atomic<int>* target = p->GetTargetLevel();
  // The title bar and its label share one rectangle. Both handles are kept so that Layout can
  // stretch their right edges together to W - 15.
  mHandles.titleBar = Attach(new RoundedRect(p, mBase, IRECT(15, 15, 920, 65), kBrown, kBoxRadius));
  auto* title = new TextDraw(p, mBase, "Quorvel Loudness Meter - BETA", 32.0, kWhite, IRECT(15, 15, 920, 65),
                             kCentred, kMiddle);
  mHandles.titleLabel = Attach(title);
  title->mShortText = "QRV-B";
  title->mMargin = 50.0;
  title->mFitMode = true;

  // The meter bar spans y 85 to 455. The scale is built 9 px taller at each end (76 to 464), which
  // is kScaleReachBelow, so its end labels reach past the bar.
  mMeter = new MainMeter(p, mBase, IRECT(70, 85, 95, 455), kLight, kBrown);
  mHandles.meter = Attach(mMeter);
  mMeterScale = new MeterTextScale(p, mBase, IRECT(15, 76, 40, 464), kWhite, kScaleFontSize, target);
  mMeterScale->SetLabelledBottomInset(kScaleReachBelow);
  mHandles.meterScale = Attach(mMeterScale);
  // The two line rulers flank the bar: 50 to 60 on its left and 105 to 115 on its right, around
  // the bar at 70 to 95.
  mLeftLines = new MeterLines(p, mBase, IRECT(50, 85, 60, 455), kWhite, 1.0, target);
  mHandles.leftLines = Attach(mLeftLines);
  mRightLines = new MeterLines(p, mBase, IRECT(105, 85, 115, 455), kWhite, 1.0, target);
  mHandles.rightLines = Attach(mRightLines);
  mMarker = new MeterTriangle(p, mBase, IRECT(125, 78, 140, 462), kWhite, 14);
  mHandles.marker = Attach(mMarker);
  // Reads mUnitText, which its Draw refreshes from the plug-in.
  mUnitLabel = new UnitLabel(p, mBase, &mUnitText, IRECT(25, 490, 140, 520));
  mHandles.unitLabel = Attach(mUnitLabel);
}

void MeterInterface::BuildReadoutColumn() {
  Quorvel_Loudness_Meter* p = mPlug;
  const std::atomic<int>* target = p->GetTargetLevel();
  const std::atomic<bool>* lk = p->GetLKNaming();
  // Attaches the control and records its handle in mColumn, the handles that Layout stretches
  // vertically with the window. The count only advances while it is below kColumnControls. This
  // column makes 16 controls: 4 boxes, 6 labels and 6 readouts.
  auto column = [this](IControl* control) {
    if (mColumnCount < kColumnControls) mColumn[static_cast<size_t>(mColumnCount++)] = Attach(control);
    return control;
  };
  auto box = [&](IRECT r, IColor colour) { column(new RoundedRect(p, mBase, r, colour, kBoxRadius)); };
  auto label = [&](IRECT r, const char* text) {
    column(new TextDraw(p, mBase, text, kLabelSize, kWhite, r, kCentred, kMiddle));
  };
  // The flags pass straight through to TextReadout. Of the six readouts, only true peak has
  // loudness set false, only the range has luOnly set, and the three in the maxima box have
  // maxHold set.
  auto readout = [&](IRECT r, double size, bool loudness, bool maxHold, bool luOnly) {
    auto* control = new TextReadout(p, mBase, r, kWhite, size, loudness, lk, target, maxHold, luOnly);
    column(control);
    return control;
  };

  // Each box is attached before its readout and label, so it is drawn beneath them. Each green box
  // is 65 px tall and holds a 35 px readout and a 20 px label. Short Term puts its label below its
  // value, as the others do.
  box(IRECT(150, 85, 310, 150), kGreen);
  label(IRECT(150, 125, 310, 145), "Short Term");
  mShortTerm = readout(IRECT(150, 90, 310, 125), 30.0, true, false, false);
  box(IRECT(150, 160, 310, 225), kGreen);
  mIntegrated = readout(IRECT(150, 165, 310, 200), 30.0, true, false, false);
  label(IRECT(150, 200, 310, 220), "Integrated");
  box(IRECT(150, 235, 310, 300), kGreen);
  mRange = readout(IRECT(150, 240, 310, 275), 30.0, true, false, true);
  label(IRECT(150, 275, 310, 295), "Loudness Range");
  // One box holds three readout and label pairs, 55 px apart (315, 370 and 425).
  box(IRECT(150, 310, 310, 480), kMaximaBox);
  mMomentaryMax = readout(IRECT(150, 315, 310, 345), 26.0, true, true, false);
  label(IRECT(150, 345, 310, 365), "Momentary Max");
  mShortTermMax = readout(IRECT(150, 370, 310, 400), 26.0, true, true, false);
  label(IRECT(150, 400, 310, 420), "Short Term Max");
  mTruePeakMax = readout(IRECT(150, 425, 310, 455), 26.0, false, true, false);
  label(IRECT(150, 455, 310, 475), "True Peak Max");
}

void MeterInterface::BuildHistory() {
  Quorvel_Loudness_Meter* p = mPlug;
  const std::atomic<int>* target = p->GetTargetLevel();
  // The distribution takes x 320 to 430, between the readout column and the history graph.
  mDistribution = new DistributionDisplay(p, mBase, IRECT(320, 85, 430, 455), kBrown, kBlue, target);
  mHandles.distribution = Attach(mDistribution);
  // Shown by the first layout.
  mDistribution->Hide(true);

  // The group's rectangle equals the graph's. LayoutHistory moves and stretches the group, and
  // then fits the graph, its lines and its scale to it.
  mGraphGroup = mGraphics->CreateControlGroup(IRECT(440, 85, 915, 455));
  // The graph, the time labels and the strip all read the one mHistoryView, which is attached
  // first so that it updates before they read it.
  mGraph = new LoggerDisplay(&p->GetEngine(), mHistoryView, &p->GetTimeline(), p, mBase, IRECT(440, 85, 915, 455),
                             kBrown, kBlue, kGreen, kLight, COLOR_RED, kWhite, kOpaqueBlack, p->GetLKNaming(), target);
  mHandles.graph = AttachTo(mGraphGroup, mGraph);
  // The lines and the scale sit over the graph's left edge. The scale again reaches 9 px beyond
  // each end of the graph (76 to 464).
  mGraphLines = new MeterLines(p, mBase, IRECT(475, 85, 485, 455), kWhite, 1.0, target);
  mHandles.graphLines = AttachTo(mGraphGroup, mGraphLines);
  mGraphScale = new MeterTextScale(p, mBase, IRECT(440, 76, 465, 464), kWhite, kScaleFontSize, target);
  mGraphScale->SetLabelledBottomInset(kScaleReachBelow);
  mHandles.graphScale = AttachTo(mGraphGroup, mGraphScale);
}

void MeterInterface::BuildBottomRow() {
  Quorvel_Loudness_Meter* p = mPlug;
  mHandles.channelMenu = Attach(new ChannelConfigurationSelector(p, mBase, IRECT(25, 530, 140, 560), kWhite, kGreen,
                                                                 kSelectorTextSize, kChannelConfiguration));
  mHandles.standardMenu = Attach(
      new StandardSelector(p, mBase, IRECT(150, 530, 310, 560), kWhite, kGreen, kSelectorTextSize, kLoudnessStandard));
  mHandles.autoReset =
      Attach(new AutoResetSwitch(p, mBase, IRECT(165, 490, 195, 520), kAutoReset, kAmber, kDarkAmber, kBoxRadius));
  mHandles.playPause =
      Attach(new PlayPauseSwitch(p, mBase, IRECT(215, 490, 245, 520), kPause, kAmber, kDarkAmber, kBoxRadius));
  // The reset switch is given the distribution, the three held maxima, the timeline and the engine
  // to act on. The callback then reads the engine's readings after the reset, so the readouts show
  // the emptied measurement and the history view recomputes.
  auto* reset = new ResetSwitch(mDistribution, mMomentaryMax, mShortTermMax, mTruePeakMax, &p->GetTimeline(),
                                &p->GetEngine(), p, mBase, IRECT(265, 490, 295, 520), kLight, kBrown, kBoxRadius);
  reset->SetAfterReset([this] { ShowResetMeasurement(mPlug->ReadingsNow()); });
  mHandles.reset = Attach(reset);

  // Groups the controls under the graph: time labels, strip, window-size knob, mode selector and
  // the three curve switches. LayoutHistory moves and hides them as one.
  mHistoryGroup = mGraphics->CreateControlGroup(IRECT(440, 465, 915, 555));
  // The labels choose their own colour and size; these two are not read.
  mTimeLabels = new LoggerText(mHistoryView, &p->GetTimeline(), p, mBase, IRECT(440, 465, 915, 480), kWhite, 5.0);
  mHandles.timeLabels = AttachTo(mHistoryGroup, mTimeLabels);
  mStrip = new LoggerDisplayControl(&p->GetEngine(), mHistoryView, &p->GetTimeline(), p, mBase,
                                    IRECT(440, 490, 915, 520), kBrown, kLight, kLight, COLOR_RED, kWhite, kOpaqueBlack);
  mHandles.strip = AttachTo(mHistoryGroup, mStrip);
  // Kept in a member so that ShowWindowSizeIndex can set the index it shows.
  mWindowSizeKnob = new WindowSizeKnob(p, mBase, IRECT(440, 530, 550, 560), kWindowSize, kGreen,
                                       IKnobControl::kVertical, 9.0, kBoxRadius);
  AttachTo(mHistoryGroup, mWindowSizeKnob);
  AttachTo(mHistoryGroup,
           new HistoryMode(p, mBase, IRECT(560, 530, 695, 560), kWhite, kGreen, kSelectorTextSize, kHistogramMode));
  // One row per curve switch: its rectangle, the parameter it toggles and its one-letter label.
  // The switches sit 30 px apart at x 705, 735 and 765.
  struct CurveSwitch {
    IRECT rect;
    int param;
    const char* label;
  };
  for (const CurveSwitch& s : {CurveSwitch{IRECT(705, 535, 725, 555), kShortTermHistogram, "S"},
                               CurveSwitch{IRECT(735, 535, 755, 555), kMomentaryHistogram, "M"},
                               CurveSwitch{IRECT(765, 535, 785, 555), kTruePeakHistogram, "T"}})
    AttachTo(mHistoryGroup,
             new DisplaySwitch(p, mBase, s.rect, s.param, kWhite, kGreen, kBrown, s.label, 18, kBoxRadius));

  // The tracking switch is not in the history group. Layout places it itself at W - 35, H - 35,
  // and shows it only when the histogram is shown.
  mHandles.tracking = Attach(new TrackingSwitch(p, mBase, IRECT(895, 535, 915, 555), kTracking, kAmber, kDarkAmber));
  // Layout later pins it to W - 55 through W - 25, which is 30 px wide where it was built 40 px
  // wide.
  mHandles.settingsSwitch = Attach(new SettingsSwitch(p, mBase, IRECT(880, 25, 920, 55), kSettings, kWhite));
}

void MeterInterface::BuildSettingsPanel(const char* versionLine) {
  Quorvel_Loudness_Meter* p = mPlug;
  // Every control of the panel joins this group, so the panel moves, shows and hides as one. The
  // group is 295 px wide (625 to 920).
  IControlGroup* g = mSettingsGroup = mGraphics->CreateControlGroup(IRECT(625, 75, 920, 505));
  auto label = [&](IRECT r, const char* text, double size) {
    AttachTo(g, new TextDraw(p, mBase, text, size, kWhite, r, kCentred, kMiddle));
  };
  const auto vertical = IKnobControl::kVertical;
  // Attached first in the group, so it lies beneath the labels and knobs.
  AttachTo(g, new SettingsBackground(p, mBase, IRECT(625, 75, 920, 505), kBrown, kSettings, kBoxRadius));
  label(IRECT(705, 85, 835, 125), "Settings:", 32.0);
  label(IRECT(720, 165, 825, 195), "Split", kPanelLabelSize);
  AttachTo(g, new SplitKnob(p, mBase, IRECT(720, 135, 825, 165), kWhite, kGreen, kSelectorTextSize, kSplitUp,
                            vertical, 20.0, p->GetTargetLevel()));
  label(IRECT(720, 235, 825, 265), "Offset", kPanelLabelSize);
  AttachTo(g, new OffsetKnob(p, mBase, IRECT(720, 205, 825, 235), kWhite, kGreen, kSelectorTextSize, kOffset,
                             vertical, 18.0));
  label(IRECT(720, 305, 825, 335), "Range", kPanelLabelSize);
  AttachTo(g,
           new RangeKnob(p, mBase, IRECT(720, 275, 825, 305), kWhite, kGreen, kSelectorTextSize, kZoom, vertical, 12.0));
  label(IRECT(720, 375, 825, 405), "True Peak", kPanelLabelSize);
  AttachTo(g, new TruePeakKnob(p, mBase, IRECT(720, 345, 825, 375), kWhite, kGreen, kSelectorTextSize,
                               kTruePeakThreshold, vertical, 8.0));
  AttachTo(g, new MaterialDesignSwitch(p, mBase, IRECT(755, 410, 800, 430), kRelativeScale, kLight, kGrey, kGreen,
                                       kWhite));
  label(IRECT(695, 430, 855, 460), "Relative Scale", kPanelLabelSize);
  // A 2 px tall box with radius 1, drawn as the divider line above the version text.
  AttachTo(g, new RoundedRect(p, mBase, IRECT(675, 465, 875, 467), kWhite, 1.0));
  // The text handed over is the plug-in's mVersionLine buffer, which lives in the plug-in rather
  // than on a stack.
  AttachTo(g, new TextDraw(p, mBase, versionLine, 22.0, kWhite, IRECT(675, 470, 875, 495), kCentred,
                           _qcairo_text_h_bottom));
}

void MeterInterface::BuildViewPanel() {
  Quorvel_Loudness_Meter* p = mPlug;
  // Attached outside the view group, so the button that opens the panel stays visible while the
  // panel is hidden.
  Attach(new ViewSelectorButton(p, mBase, IRECT(30, 30, 60, 50), kViewSelector, kWhite));
  IControlGroup* g = mViewGroup = mGraphics->CreateControlGroup(IRECT(15, 75, 245, 315));
  auto label = [&](IRECT r, const char* text, double size) {
    AttachTo(g, new TextDraw(p, mBase, text, size, kWhite, r, kCentred, kMiddle));
  };
  auto viewSwitch = [&](IRECT r, int param) {
    // Each view switch is given both show flags, not just the one its parameter names.
    AttachTo(g, new ViewSwitch(p, mBase, r, param, p->GetShowDistribution(), p->GetShowHistogram(), kLight, kGrey,
                               kGreen, kWhite));
  };
  AttachTo(g, new ViewSelectorBackground(p, mBase, IRECT(15, 75, 245, 255), kBrown, kViewSelector, kBoxRadius));
  label(IRECT(60, 80, 200, 120), "View:", 32.0);
  viewSwitch(IRECT(110, 130, 155, 150), kShowDistribution);
  label(IRECT(70, 150, 195, 180), "Distribution", kPanelLabelSize);
  viewSwitch(IRECT(110, 190, 155, 210), kShowHistogram);
  label(IRECT(70, 210, 195, 240), "Histogram", kPanelLabelSize);
}

// ---- layout ---------------------------------------------------------------

void MeterInterface::Layout(const LayoutInputs& in) {
  // Returns before Build, and whenever the host offers no resize helper. Past this point every
  // handle in mHandles is dereferenced.
  IPlugGUIResize* resize = mPlug->GetGUIResize();
  if (!resize || !mGraphics) return;
  const double W = in.width, H = in.height;
  // Each helper moves a single edge of the control and leaves the opposite edge in place.
  auto top = [&](int* h, double y) { resize->MoveControlTopEdge(*h, y, kWholeRects); };
  auto bottom = [&](int* h, double y) { resize->MoveControlBottomEdge(*h, y, kWholeRects); };
  auto right = [&](int* h, double x) { resize->MoveControlRightEdge(*h, x, kWholeRects); };

  // Both spans are 30 px tall. At a height of 575 they give the built spans 490 to 520 and 530 to
  // 560.
  top(mHandles.unitLabel, H - 85);
  bottom(mHandles.unitLabel, H - 55);
  for (int* menu : {mHandles.channelMenu, mHandles.standardMenu}) {
    top(menu, H - 45);
    bottom(menu, H - 15);
  }
  // The bar and its lines end at H - 120. The scale ends 9 px lower and the marker 7 px lower,
  // keeping the built offsets of 455, 464 and 462.
  for (int* h : {mHandles.meter, mHandles.leftLines, mHandles.rightLines}) bottom(h, H - 120);
  bottom(mHandles.meterScale, H - 111);
  bottom(mHandles.marker, H - 113);
  right(mHandles.titleBar, W - 15);
  right(mHandles.titleLabel, W - 15);
  for (int* h : {mHandles.autoReset, mHandles.playPause, mHandles.reset})
    resize->MoveControlVerticallyRelativeToWindowSize(*h, kWholeRects);
  right(mHandles.settingsSwitch, W - 25);
  // The right edge is moved first, so the control ends up between W - 55 and W - 25.
  resize->MoveControlLeftEdge(*mHandles.settingsSwitch, W - 55, kWholeRects);
  for (int i = 0; i < mColumnCount; ++i)
    resize->ResizeControlVerticallyRelativeToWindowSize(*mColumn[static_cast<size_t>(i)], kWholeRects);

  // The bottom edge is only moved while the distribution is shown. A hidden distribution keeps its
  // last rectangle.
  if (in.showDistribution) {
    resize->ShowControl(*mHandles.distribution);
    bottom(mHandles.distribution, H - 120);
  } else {
    resize->HideControl(*mHandles.distribution);
  }
  // Runs after the distribution's visibility is settled, because the history's left edge depends
  // on the same flag.
  LayoutHistory(in);

  if (in.showHistogram) {
    resize->ShowControl(*mHandles.tracking);
    resize->MoveControlHorizontally(*mHandles.tracking, W - 35, kWholeRects);
    resize->MoveControlVertically(*mHandles.tracking, H - 35, kWholeRects);
  } else {
    resize->HideControl(*mHandles.tracking);
  }

  if (in.viewSelectorOn)
    mViewGroup->ShowControls(false);
  else
    mViewGroup->HideControls(false);
  // The group is moved so that its right edge sits 15 px inside the window. For example, at W =
  // 1200 its left edge goes to 1200 - 15 - 295 = 890.
  const DRECT settings = mSettingsGroup->GetGroupRECT();
  mSettingsGroup->MoveGroupHorizontally(W - 15 - (settings.R - settings.L));
  if (in.settingsOn)
    mSettingsGroup->ShowControls(false);
  else
    mSettingsGroup->HideControls(false);
}

void MeterInterface::LayoutHistory(const LayoutInputs& in) {
  // Both groups are hidden and left where they are, and their positions are not updated while
  // hidden.
  if (!in.showHistogram) {
    mGraphGroup->HideControls(false);
    mHistoryGroup->HideControls(false);
    return;
  }
  IPlugGUIResize* resize = mPlug->GetGUIResize();
  const double W = in.width, H = in.height;
  // Without the distribution display the history takes its place.
  const double left = in.showDistribution ? 440.0 : 330.0;

  mGraphGroup->ShowControls(false);
  mGraphGroup->MoveGroupHorizontally(left);
  // The group's edges are set first, and then each control is fitted to the group's new R and B.
  // The graph fills the group, the lines end at its bottom, and the scale ends kScaleReachBelow
  // lower.
  mGraphGroup->MoveGroupBottomEdge(H - 120);
  mGraphGroup->MoveGroupRightEdge(W - 15);
  resize->MoveControlRightEdge(*mHandles.graph, mGraphGroup->R(), kWholeRects);
  resize->MoveControlBottomEdge(*mHandles.graph, mGraphGroup->B(), kWholeRects);
  resize->MoveControlBottomEdge(*mHandles.graphScale, mGraphGroup->B() + kScaleReachBelow, kWholeRects);
  resize->MoveControlBottomEdge(*mHandles.graphLines, mGraphGroup->B(), kWholeRects);

  mHistoryGroup->ShowControls(false);
  mHistoryGroup->MoveGroupHorizontally(left);
  // The strip row's top follows the window bottom. At a height of 575 it gives the built top of
  // 465.
  mHistoryGroup->MoveGroupVertically(H - 110);
  mHistoryGroup->MoveGroupRightEdge(W - 15);
  resize->MoveControlRightEdge(*mHandles.timeLabels, mHistoryGroup->R(), kWholeRects);
  resize->MoveControlRightEdge(*mHandles.strip, mHistoryGroup->R(), kWholeRects);
}

// ---- the seam -------------------------------------------------------------

void MeterInterface::ShowReadings(const MeterReadings& r) {
  // The maxima readouts were built with maxHold set, and are handed the same live values as the
  // current readings.
  ShowCurrentReadings(r);
  mMomentaryMax->ShowReading(r.momentary);
  mShortTermMax->ShowReading(r.shortTerm);
  mTruePeakMax->ShowReading(r.truePeak);
}

// Called once per run from FeedDisplays with that run's sample count, which is at most 10 ms of
// samples while the displays exist.
void MeterInterface::UpdateHistoryView(int samples) { mHistoryView->CalculateProperties(samples); }

void MeterInterface::FeedDistribution(const LoudnessMeter& engine, int samples) {
  mDistribution->Feed(engine, samples);
}

void MeterInterface::SetWarmingUp(bool warmingUp) {
  mGraph->SetWarmUp(warmingUp);
  mStrip->SetWarmUp(warmingUp);
}

// Called from the audio thread when a reset request is carried out. It only raises the flag; the
// history view acts on it in its own update.
void MeterInterface::RequestHistoryViewReset() { mHistoryView->mResetRequest.store(true, std::memory_order_relaxed); }

void MeterInterface::ClearDistribution() { mDistribution->ClearBins(); }

void MeterInterface::ResetHeldMaxima() {
  for (TextReadout* readout : {mMomentaryMax, mShortTermMax, mTruePeakMax}) readout->ResetHeldMaximum();
}

// Given the sample rate divided by 100 from AdaptEngine, for example 480 at 48000 Hz.
void MeterInterface::SetDistributionRedrawDivider(int samplesPer10ms) {
  mDistribution->SetRedrawDivider(samplesPer10ms);
}

void MeterInterface::HandToControls(int paramIdx, double normalizedValue) {
  mGraphics->SetParameterFromGUI(paramIdx, normalizedValue);
}

void MeterInterface::ShowWindowSizeIndex(int index) { mWindowSizeKnob->SetShownIndex(index); }

// Under time code the newest slot is scrolled back by a tenth of the window, for example -60 for a
// window of 600. Otherwise the scroll goes to 0.
void MeterInterface::ScrollHistoryToNewest(bool timeCode) {
  const int window = mHistoryView->mWindow.load(std::memory_order_relaxed);
  mHistoryView->mScroll.store(timeCode ? -(window / 10) : 0, std::memory_order_relaxed);
}

void MeterInterface::ShowSettingsPanel(bool show) {
  if (show)
    mSettingsGroup->ShowControls(false);
  else
    mSettingsGroup->HideControls(false);
}

void MeterInterface::ShowViewPanel(bool show) {
  if (show)
    mViewGroup->ShowControls(false);
  else
    mViewGroup->HideControls(false);
}

void MeterInterface::MarkUnitLabelDirty() { mUnitLabel->SetDirty(true); }

void MeterInterface::RedrawScalesAndHistory() {
  mHistoryView->RequestRedraw();
  mMeterScale->SetDirty(true);
  mLeftLines->SetDirty(true);
  mRightLines->SetDirty(true);
  // The graph's own labels reach above and below its rectangle, which the
  // graph's redraw alone does not cover.
  mGraphScale->SetDirty(true);
  mGraphLines->SetDirty(true);
}

HeldMaxima MeterInterface::GetHeldMaxima() const {
  HeldMaxima maxima;
  maxima.momentary = mMomentaryMax->HeldMaximum();
  maxima.shortTerm = mShortTermMax->HeldMaximum();
  maxima.truePeak = mTruePeakMax->HeldMaximum();
  return maxima;
}

void MeterInterface::RestoreHeldMaxima(const HeldMaxima& maxima) {
  mMomentaryMax->ShowReading(maxima.momentary);
  mShortTermMax->ShowReading(maxima.shortTerm);
  mTruePeakMax->ShowReading(maxima.truePeak);
}

int MeterInterface::GetHistoryScroll() const { return mHistoryView->mScroll.load(std::memory_order_relaxed); }

void MeterInterface::SetHistoryScroll(int slots) { mHistoryView->mScroll.store(slots, std::memory_order_relaxed); }

// The whole array is zeroed first, so slots beyond the display's own bin count are saved as 0.
// Only the first n slots are filled from the display.
void MeterInterface::GetDistributionBins(DistributionBins& bins) const {
  const int n = std::min(kDistributionBins, mDistribution->NumberOfBins());
  bins.fill(0.0);
  for (int i = 0; i < n; ++i) bins[static_cast<size_t>(i)] = mDistribution->Bin(i);
}

// Restores the same prefix that GetDistributionBins fills, and ignores the slots beyond it.
void MeterInterface::RestoreDistributionBins(const DistributionBins& bins) {
  const int n = std::min(kDistributionBins, mDistribution->NumberOfBins());
  for (int i = 0; i < n; ++i) mDistribution->SetBin(i, bins[static_cast<size_t>(i)]);
}

// The bar takes momentary and the triangle marker takes short-term. Both are marked dirty because
// they are drawn shapes, not readouts.
void MeterInterface::ShowCurrentReadings(const MeterReadings& r) {
  mMeter->SetLevel(r.momentary);
  mMeter->SetDirty(true);
  mMarker->SetLevel(r.shortTerm);
  mMarker->SetDirty(true);
  mShortTerm->ShowReading(r.shortTerm);
  mIntegrated->ShowReading(r.integrated);
  mRange->ShowReading(r.loudnessRange);
}

void MeterInterface::ShowRestoredMeasurement(const MeterReadings& readings) {
  // The held maxima come from the state as they were held, not from these.
  ShowCurrentReadings(readings);
  mDistribution->SetDirty(false);
  mHistoryView->RequestResync();
}

void MeterInterface::ShowResetMeasurement(const MeterReadings& readings) {
  ShowCurrentReadings(readings);
  mDistribution->SetDirty(false);
  mHistoryView->RequestRecompute();
}

}  // namespace qlm

// ---- the plug-in's part ---------------------------------------------------

void Quorvel_Loudness_Meter::CreateControls(IGraphics* graphics) {
  // The buffer receives the version string, and the formatted line is limited to 128 characters.
  char version[64];
  GetEffectVersionStr(version, sizeof(version));
  mVersionLine.SetFormatted(128, "By Quorvel %s", version);
  // The interface is handed to the plug-in as its displays only after Build has made every control
  // the seam methods reach.
  mInterface = std::make_unique<qlm::MeterInterface>(this);
  mInterface->Build(graphics, mVersionLine.Get());
  SetDisplays(mInterface.get());
}

// Returns until CreateControls has made the interface. Otherwise it gathers the window size, the
// two show flags and the two panel switches, and hands them to Layout.
void Quorvel_Loudness_Meter::SetGUILayout(int /*viewMode: the meter has one*/, double width, double height) {
  if (!mInterface) return;
  qlm::LayoutInputs in;
  in.width = width;
  in.height = height;
  in.showDistribution = mShowDistribution;
  in.showHistogram = mShowHistogram;
  in.settingsOn = GetParam(qlm::kSettings)->Bool();
  in.viewSelectorOn = GetParam(qlm::kViewSelector)->Bool();
  mInterface->Layout(in);
}
