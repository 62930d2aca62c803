// Construction, parameters, parameter reactions and the measurement reset.

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter_Interface.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Panels.h"

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/Hosts.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"

using namespace qlm;

namespace {

constexpr int kSideChainChannels = 0;
constexpr int kPresets = 1;
// Offset - Zoom, the bottom of the displayed range, never goes below -70 dB.
constexpr int kLargestZoomAboveOffset = 70;
constexpr int kResizeHandleSize = 15;
constexpr int kResizeHandleMinSize = 10;
constexpr int kMaxWindowFactor = 10;
constexpr double kMinScalePercent = 50.0;
constexpr double kMaxScalePercent = 400.0;

}  // namespace

Quorvel_Loudness_Meter::Quorvel_Loudness_Meter(IPlugInstanceInfo instanceInfo)
    : IPlugAU(instanceInfo, kNumParams, PLUG_CHANNEL_IO, kPresets, PLUG_NAME, "", PLUG_MFR, PLUG_VERSION,
              PLUG_UNIQUE_ID, PLUG_MFR_ID, PLUG_LATENCY, PLUG_DOES_MIDI, PLUG_DOES_STATE_CHUNKS, PLUG_IS_INST,
              kSideChainChannels),
      mEngine(this),
      mTimeline(this) {
  // No reaction runs here: the engine's settings, the target and the unit
  // names come from the parameter passes of initialise and the first block.
  DeclareParameters();
  BuildInterface();

  // The host is identified once, on this first question.
  char hostName[128];
  GetHostNameStr(GetHost(), hostName, sizeof(hostName));

  mUnitText.store(UnitTextFor(false, false), std::memory_order_relaxed);
}

Quorvel_Loudness_Meter::~Quorvel_Loudness_Meter() {
  // Nothing may reach the interface objects once the seam is gone.
  SetDisplays(nullptr);
}

void Quorvel_Loudness_Meter::DeclareParameters() {
  GetParam(kOffset)->InitInt("Offset", 0, -60, 30);
  GetParam(kSplitUp)->InitInt("Split Up", -23, -70, 30);
  GetParam(kZoom)->InitInt("Zoom", 60, 10, 70);
  GetParam(kWindowSize)->InitInt("Window Size", 1, 1, 44);
  GetParam(kShortTermHistogram)->InitBool("Short Term - Histogram", true);
  GetParam(kMomentaryHistogram)->InitBool("Momentary - Histogram", true);
  GetParam(kTruePeakHistogram)->InitBool("True Peak - Histogram", true);
  GetParam(kTruePeakThreshold)->InitDouble("True Peak Threshold", -1.0, -20.0, 0.0, 0.1, "", "", 1.0);
  GetParam(kTracking)->InitBool("Tracking in Histogram", true);
  GetParam(kIntegratedHistogram)->InitBool("Integrated - Histogram", true);
  GetParam(kHistogramMode)->InitEnum("Histogram Mode", kContinuous, 5);
  GetParam(kAutoReset)->InitBool("Auto Reset - Transport", true);
  GetParam(kPause)->InitBool("Pause - Transport", false);
  GetParam(kChannelConfiguration)->InitEnum("Channel Configuration", kConfigurationStereo, kNumConfigurations);
  GetParam(kSettings)->InitBool("Settings", false);
  GetParam(kLoudnessStandard)->InitEnum("Loudness Standard", kStandardEBUR128, kNumStandards);
  GetParam(kRelativeScale)->InitBool("Relative Scale", false);
  GetParam(kViewSelector)->InitBool("View Selector", false);
  GetParam(kShowDistribution)->InitBool("Show Distribution", true);
  GetParam(kShowHistogram)->InitBool("Show Histogram", true);
  for (int i = 0; i < kNumDeclaredParams; ++i) GetParam(i)->SetCanAutomate(false);
}

void Quorvel_Loudness_Meter::BuildInterface() {
  // Without a graphics object the plug-in measures and passes audio all the same.
  IGraphics* graphics = MakeGraphics(this, GUI_WIDTH, GUI_HEIGHT, 0);
  if (!graphics) return;

  // Owned by the graphics object once AttachGraphics has attached it as a control.
  auto* guiResize = new IPlugGUIResize(this, graphics, true, kResizeHandleSize, kResizeHandleMinSize);
  SetGUIResize(guiResize);
  guiResize->SetWindowSizeLimits(0, GUI_WIDTH, GUI_HEIGHT, kMaxWindowFactor * GUI_WIDTH,
                                 kMaxWindowFactor * GUI_HEIGHT);
  guiResize->SetGUIScaleLimits(kMinScalePercent, kMaxScalePercent);
  guiResize->UseControlAndClickOnHandleForGUIScaling(true);

  qcairo_base* cairoBase = GetCairoBase();
  if (cairoBase) {
    cairoBase->attach_background(graphics, IColor(255, 20, 20, 20));
    cairoBase->create_global_font_from_memory(102, 256, "resources/Lato.ttf");
  }
  CreateControls(graphics);
  AttachGraphics(graphics);
}

void Quorvel_Loudness_Meter::SetDisplays(MeterDisplays* displays) {
  WDL_MutexLock lock(&GetMutex());
  mDisplays.store(displays, std::memory_order_release);
}

// ---- Parameter reactions -----------------------------------------------------

void Quorvel_Loudness_Meter::OnHostParamChange(int paramIdx) {
  // Hosts set parameters from their rendering threads between two blocks,
  // and one rendering on a pool of threads does so from whichever renders
  // next, so the thread cannot tell: a host's set is always real-time work,
  // whose reset takes ready storage and leaves what it replaced to the
  // housekeeper to free.
  LoudnessMeter::RealtimeScope realtime;
  AsChoiceOf(paramIdx, [&] { OnParamChange(paramIdx); });
}

void Quorvel_Loudness_Meter::SetParameterFromGUI(int paramIdx, double normalizedValue) {
  AsChoiceOf(paramIdx, [&] { IPlugBase::SetParameterFromGUI(paramIdx, normalizedValue); });
}

template <class Change>
void Quorvel_Loudness_Meter::AsChoiceOf(int paramIdx, const Change& change) {
  WDL_MutexLock lock(&GetMutex());
  // A choice may lead to others (a standard pushes its split): each
  // reaction sees its own, and the outer one is back once they are done.
  const int outer = mChosenParam;
  mChosenParam = paramIdx;
  change();
  mChosenParam = outer;
}

void Quorvel_Loudness_Meter::OnParamChange(int paramIdx) {
  WDL_MutexLock lock(&GetMutex());
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);

  switch (paramIdx) {
    case kOffset:
    case kZoom: KeepRangeAboveFloor(); break;
    case kWindowSize:
      if (displays) displays->ShowWindowSizeIndex(param->Int());
      break;
    case kTracking: ApplyTracking(); break;
    case kHistogramMode: ApplyTimeBase(param->Int()); break;
    case kAutoReset:
      mTimeline.mAutoReset.store(param->Bool(), std::memory_order_relaxed);
      mTimeline.mResetRequest.store(false, std::memory_order_relaxed);
      break;
    case kPause: mEngine.SetPause(param->Bool()); break;
    case kChannelConfiguration: ApplyChannelConfiguration(param->Int()); break;
    case kSettings: ShowPanel(kSettings, param->Bool()); break;
    case kViewSelector: ShowPanel(kViewSelector, param->Bool()); break;
    case kShowDistribution:
    case kShowHistogram:
      // Any thread may change them: the window follows on the main thread.
      mViewSwitchesChanged.store(true, std::memory_order_relaxed);
      break;
    case kLoudnessStandard: ApplyStandard(param->Int()); break;
    case kRelativeScale: ApplyUnitText(); break;
    default: break;
  }

  if (displays) displays->RedrawScalesAndHistory();
}

void Quorvel_Loudness_Meter::KeepRangeAboveFloor() {
  const int offset = GetParam(kOffset)->Int();
  const int zoom = GetParam(kZoom)->Int();
  if (zoom - offset > kLargestZoomAboveOffset) PushParameter(kOffset, zoom - kLargestZoomAboveOffset);
}

void Quorvel_Loudness_Meter::ApplyTracking() {
  if (!IsStarted()) return;
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays) displays->ScrollHistoryToNewest(mTimeline.mTimeCode.load(std::memory_order_relaxed));
}

void Quorvel_Loudness_Meter::ApplyTimeBase(int mode) {
  if (mode >= kElapsed && mode <= kContinuous) {
    mEngine.SetTimeBase(mode == kElapsed, mode == kTimeCode, mode == kSystemTime);
    mTimeline.mElapsed.store(mode == kElapsed, std::memory_order_relaxed);
    mTimeline.mTimeCode.store(mode == kTimeCode, std::memory_order_relaxed);
    mTimeline.mSystemTime.store(mode == kSystemTime, std::memory_order_relaxed);
    mTimeline.mContinuous.store(mode == kContinuous, std::memory_order_relaxed);
  }
  if (IsStarted() && mode != mStoredTimeBase) {
    ResetMeasurement(false, true);
    mStoredTimeBase = mode;
  }
}

void Quorvel_Loudness_Meter::ApplyChannelConfiguration(int configuration) {
  const int channels = ChannelCountFor(configuration);
  mEngine.SetChannelConfiguration(channels, configuration);
  if (IsStarted()) ResetMeasurement(false, true);
  mConfiguredChannels.store(channels, std::memory_order_relaxed);
}

void Quorvel_Loudness_Meter::ApplyStandard(int standard) {
  const LoudnessStandard row = LoudnessStandardFor(standard);
  // A standard that a person or a host chooses, before the start or after
  // it, brings its split and threshold. Once set they are the user's: a
  // re-initialisation, a restore or choosing the standard in force again
  // leaves them.
  const bool pushDefaults = mChosenParam == kLoudnessStandard && standard != mAppliedStandard;
  mAppliedStandard = standard;

  if (pushDefaults) PushParameter(kTruePeakThreshold, row.truePeakThreshold);
  mTargetLevel.store(row.targetLevel, std::memory_order_relaxed);
  if (pushDefaults) PushParameter(kSplitUp, row.targetLevel);
  mEngine.SetGateFactor(GateFactorFor(row.relativeGateLU));
  mLKNaming.store(row.lkNaming, std::memory_order_relaxed);
  ApplyUnitText();
  if (IsStarted()) ResetMeasurement(false, true);
}

void Quorvel_Loudness_Meter::ApplyUnitText() {
  const bool relative = GetParam(kRelativeScale)->Bool();
  mUnitText.store(UnitTextFor(mLKNaming.load(std::memory_order_relaxed), relative), std::memory_order_relaxed);
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays) displays->MarkUnitLabelDirty();
}

void Quorvel_Loudness_Meter::ShowPanel(int paramIdx, bool show) {
  // The settings and view panels share the space: opening one closes the other.
  const int otherPanel = paramIdx == kSettings ? kViewSelector : kSettings;
  if (show) HandToControls(otherPanel, 0.0);
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (!displays) return;
  if (paramIdx == kSettings)
    displays->ShowSettingsPanel(show);
  else
    displays->ShowViewPanel(show);
}

void Quorvel_Loudness_Meter::OnGUIOpen() {
  mViewSwitchesChanged.store(false, std::memory_order_relaxed);
  // The view open that follows sizes and lays out the window.
  FollowViewSwitches(false);
}

void Quorvel_Loudness_Meter::OnIdle() {
  if (mViewSwitchesChanged.exchange(false, std::memory_order_relaxed)) FollowViewSwitches(true);
}

void Quorvel_Loudness_Meter::FollowViewSwitches(bool resizeNow) {
  WDL_MutexLock lock(&GetMutex());
  const bool showDistribution = GetParam(kShowDistribution)->Bool();
  const bool showHistogram = GetParam(kShowHistogram)->Bool();
  if (showDistribution == mShowDistribution && showHistogram == mShowHistogram) return;
  mShowDistribution = showDistribution;
  mShowHistogram = showHistogram;
  SizeWindowForView(this, showDistribution, showHistogram, resizeNow);
}

void Quorvel_Loudness_Meter::PushParameter(int paramIdx, double value) {
  IParam* param = GetParam(paramIdx);
  const double before = param->GetNormalized();
  param->Set(value);
  const double normalized = param->GetNormalized();
  if (mDisplays.load(std::memory_order_acquire)) {
    HandToControls(paramIdx, normalized);
  } else if (normalized != before) {
    // No controls yet: act as a bound control would when its value changes.
    IPlugBase::SetParameterFromGUI(paramIdx, normalized);
  }
}

void Quorvel_Loudness_Meter::HandToControls(int paramIdx, double normalizedValue) {
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (displays) {
    displays->HandToControls(paramIdx, normalizedValue);
    return;
  }
  // No controls yet: the parameter stands in for its control's value.
  if (GetParam(paramIdx)->GetNormalized() != normalizedValue) IPlugBase::SetParameterFromGUI(paramIdx, normalizedValue);
}

// ---- The measurement reset ---------------------------------------------------

void Quorvel_Loudness_Meter::ResetMeasurement(bool resetMaxima, bool restartTracking) {
  WDL_MutexLock lock(&GetMutex());
  // The timeline moves in the engine's hand-over: no sample falls between.
  mEngine.ResetAllBuffers(&mTimeline);
  ResetMeasurementDisplays(resetMaxima);
  if (restartTracking) PushParameter(kTracking, 1.0);
}

void Quorvel_Loudness_Meter::ResetMeasurementOnAudioThread() {
  mEngine.ResetOnAudioThread(&mTimeline);
  ResetMeasurementDisplays(true);
  mTrackingRestartPending.store(true, std::memory_order_relaxed);
  RestartTrackingIfPending();
}

void Quorvel_Loudness_Meter::ResetMeasurementDisplays(bool resetMaxima) {
  MeterDisplays* displays = mDisplays.load(std::memory_order_acquire);
  if (!displays) return;
  displays->ClearDistribution();
  if (resetMaxima) displays->ResetHeldMaxima();
  // A host with its transport stopped may render nothing for a long time:
  // the window shows the reset now rather than at the next block.
  displays->ShowResetMeasurement(ReadingsNow());
}

void Quorvel_Loudness_Meter::RestartTrackingIfPending() {
  if (!mTrackingRestartPending.load(std::memory_order_relaxed)) return;
  // The push reaches the controls and the host under the instance lock, which
  // another thread may hold for long: try once, and again at the next block.
  if (!GetMutex().TryEnter()) return;
  mTrackingRestartPending.store(false, std::memory_order_relaxed);
  PushParameter(kTracking, 1.0);
  GetMutex().Leave();
}

