#pragma once
// The meter's interface: every object of its window, built once in the
// plug-in constructor, and the plug-in's way to them (MeterDisplays).
//
// The graphics object owns the controls and the groups; this object only
// keeps their addresses and layer-index handles, and lives as long as the
// plug-in, which outlives its graphics object's use of them.
//
// Threads. What each seam operation does with a control is safe from the
// thread that MeterDisplays names for it because the controls themselves
// take values that way: levels, readings, held maxima, bins, warm-up flags,
// scroll and the window-size index are atomics inside the controls; dirty
// flags are plain and a late read only shifts a redraw by one tick. The
// unit label reads the plug-in's atomic unit text when it draws, so the
// parameter reactions never write a string the main thread is reading.
// Positions and visibility change only under the instance lock: the layout
// on the main thread (a relayout holds it throughout, reading the panels'
// parameters) and the panels' reactions on whatever thread sets them.

#include <array>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "WDL/IPlug/IPlugStructs.h"
#include "standins/WDL/wdlstring.h"

class DisplayProperties;
class DistributionDisplay;
class IControl;
class IControlGroup;
class IGraphics;
class LoggerDisplay;
class LoggerDisplayControl;
class LoggerText;
class MainMeter;
class MeterLines;
class MeterTextScale;
class MeterTriangle;
class TextReadout;
class WindowSizeKnob;
class qcairo_base;

namespace qlm {

// The window as SetGUILayout receives it, with the flags and panels it obeys.
struct LayoutInputs {
  double width = 1050.0;   // design units
  double height = 600.0;   // design units
  bool showDistribution = true;
  bool showHistogram = true;
  bool settingsOn = false;  // "Settings"
  bool viewSelectorOn = false;  // "View Selector"
};

class MeterInterface final : public MeterDisplays {
 public:
  static constexpr int kColumnControls = 16;

  explicit MeterInterface(Quorvel_Loudness_Meter* plug) : mPlug(plug) {}
  MeterInterface(const MeterInterface&) = delete;
  MeterInterface& operator=(const MeterInterface&) = delete;

  // [main thread, plug-in constructor] Creates and attaches every object of
  // the window after the background, in drawing order. versionLine must
  // outlive the graphics object.
  void Build(IGraphics* graphics, const char* versionLine);

  // [main thread] Positions and visibility for a window size.
  void Layout(const LayoutInputs& in);

  // ---- MeterDisplays --------------------------------------------------------
  void ShowReadings(const MeterReadings& readings) override;
  void UpdateHistoryView(int samples) override;
  void FeedDistribution(const LoudnessMeter& engine, int samples) override;
  void SetWarmingUp(bool warmingUp) override;
  void RequestHistoryViewReset() override;
  void ClearDistribution() override;
  void ResetHeldMaxima() override;
  void SetDistributionRedrawDivider(int samplesPer10ms) override;
  void HandToControls(int paramIdx, double normalizedValue) override;
  void ShowWindowSizeIndex(int index) override;
  void ScrollHistoryToNewest(bool timeCode) override;
  void ShowSettingsPanel(bool show) override;
  void ShowViewPanel(bool show) override;
  void MarkUnitLabelDirty() override;
  void RedrawScalesAndHistory() override;
  HeldMaxima GetHeldMaxima() const override;
  void RestoreHeldMaxima(const HeldMaxima& maxima) override;
  int GetHistoryScroll() const override;
  void SetHistoryScroll(int slots) override;
  void GetDistributionBins(DistributionBins& bins) const override;
  void RestoreDistributionBins(const DistributionBins& bins) override;
  void ShowRestoredMeasurement(const MeterReadings& readings) override;
  void ShowResetMeasurement(const MeterReadings& readings) override;

  // ---- what the layout and the tests reach ----------------------------------
  IControlGroup* GraphGroup() const { return mGraphGroup; }
  IControlGroup* HistoryGroup() const { return mHistoryGroup; }
  IControlGroup* SettingsGroup() const { return mSettingsGroup; }
  IControlGroup* ViewGroup() const { return mViewGroup; }
  DisplayProperties* HistoryView() const { return mHistoryView; }
  MainMeter* Meter() const { return mMeter; }
  MeterTriangle* ShortTermMarker() const { return mMarker; }
  DistributionDisplay* Distribution() const { return mDistribution; }
  LoggerDisplay* HistoryGraph() const { return mGraph; }
  LoggerDisplayControl* OverviewStrip() const { return mStrip; }
  WindowSizeKnob* WindowSizeControl() const { return mWindowSizeKnob; }
  TextReadout* ShortTermReadout() const { return mShortTerm; }
  TextReadout* IntegratedReadout() const { return mIntegrated; }
  TextReadout* RangeReadout() const { return mRange; }
  TextReadout* MomentaryMaxReadout() const { return mMomentaryMax; }
  TextReadout* ShortTermMaxReadout() const { return mShortTermMax; }
  TextReadout* TruePeakMaxReadout() const { return mTruePeakMax; }

 private:
  // Attaches and returns the control's layer-index handle.
  int* Attach(IControl* control);
  // Attaches a member of a group (recorded where it stands).
  int* AttachTo(IControlGroup* group, IControl* control);
  void BuildMeterColumn();
  void BuildReadoutColumn();
  void BuildHistory();
  void BuildBottomRow();
  void BuildSettingsPanel(const char* versionLine);
  void BuildViewPanel();
  void LayoutHistory(const LayoutInputs& in);
  // Meter bar, marker and the three readouts without max hold.
  void ShowCurrentReadings(const MeterReadings& readings);
  IControl* ControlAt(const int* handle) const;

  Quorvel_Loudness_Meter* mPlug;
  IGraphics* mGraphics = nullptr;
  qcairo_base* mBase = nullptr;

  DisplayProperties* mHistoryView = nullptr;
  MainMeter* mMeter = nullptr;
  MeterTextScale* mMeterScale = nullptr;
  MeterLines* mLeftLines = nullptr;
  MeterTextScale* mGraphScale = nullptr;
  MeterLines* mGraphLines = nullptr;
  MeterLines* mRightLines = nullptr;
  MeterTriangle* mMarker = nullptr;
  IControl* mUnitLabel = nullptr;
  WDL_String mUnitText;  // [main thread] what the unit label draws
  TextReadout* mShortTerm = nullptr;
  TextReadout* mIntegrated = nullptr;
  TextReadout* mRange = nullptr;
  TextReadout* mMomentaryMax = nullptr;
  TextReadout* mShortTermMax = nullptr;
  TextReadout* mTruePeakMax = nullptr;
  DistributionDisplay* mDistribution = nullptr;
  LoggerDisplay* mGraph = nullptr;
  LoggerText* mTimeLabels = nullptr;
  LoggerDisplayControl* mStrip = nullptr;
  WindowSizeKnob* mWindowSizeKnob = nullptr;
  IControlGroup* mGraphGroup = nullptr;
  IControlGroup* mHistoryGroup = nullptr;
  IControlGroup* mSettingsGroup = nullptr;
  IControlGroup* mViewGroup = nullptr;

  // Layer-index handles of what the layout moves.
  struct Handles {
    int* titleBar = nullptr;
    int* titleLabel = nullptr;
    int* meter = nullptr;
    int* meterScale = nullptr;
    int* leftLines = nullptr;
    int* rightLines = nullptr;
    int* marker = nullptr;
    int* unitLabel = nullptr;
    int* distribution = nullptr;
    int* graph = nullptr;
    int* graphLines = nullptr;
    int* graphScale = nullptr;
    int* channelMenu = nullptr;
    int* standardMenu = nullptr;
    int* autoReset = nullptr;
    int* playPause = nullptr;
    int* reset = nullptr;
    int* timeLabels = nullptr;
    int* strip = nullptr;
    int* tracking = nullptr;
    int* settingsSwitch = nullptr;
  } mHandles;
  std::array<int*, kColumnControls> mColumn{};
  int mColumnCount = 0;
};

}  // namespace qlm
