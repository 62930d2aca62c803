/*
 * Builds a hostless plug-in that declares the meter's history parameters and owns the engine,
 * timeline and two atomics. It attaches the view state, history graph, time labels and overview
 * strip to a headless interface in one layout. Tests build level histories with Histories and pass
 * them through Show, which restores them into the engine and sizes the view from the engine's
 * history length. They then call DrawAll and probe back-buffer pixels with Pixel or Red. The
 * constructor attaches the view before the controls that read it, and hands the graphics to the
 * plug only after every control exists.
 */
#pragma once
// A plug-in with the meter's history parameters, an engine whose histories
// are set through a restored state, and the history view state, graph, time
// labels and strip in the default layout on the headless surface.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplayControl.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerText.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "tests/QCAIRO/InterfaceFixture.h"
#include "tests/support/HeadlessInterface.h"
#include "tests/support/HostlessPlug.h"

namespace logger_test {

// Only the listed indices are initialised below; kParams is the count passed to the base class, so
// the gaps stay declared but uninitialised here.
enum {
  kOffset = 0, kSplit, kZoom, kWindowSize, kShortTerm, kMomentary, kTruePeak, kThreshold, kTracking,
  kHistogramMode = 10, kRelativeScale = 16, kParams = 23
};

// The meter's history parameters, as the plug-in declares them.
class LoggerPlug : public HostlessPlug {
 public:
  LoggerPlug()
      : HostlessPlug(kParams, "2-2", 0, "Quorvel Loudness Meter BETA", "Quorvel Loudness Meter", "Quorvel", 0x10500,
                     0x51726c6d, 0x5172766c, 0, false, true, false, kAPIAU) {
    GetParam(kOffset)->InitInt("Offset", 0, -60, 30);
    GetParam(kSplit)->InitInt("Split Up", -23, -70, 30);
    GetParam(kZoom)->InitInt("Zoom", 60, 10, 70);
    GetParam(kWindowSize)->InitInt("Window Size", 1, 1, 44);
    GetParam(kShortTerm)->InitBool("Short Term - Histogram", true);
    GetParam(kMomentary)->InitBool("Momentary - Histogram", true);
    GetParam(kTruePeak)->InitBool("True Peak - Histogram", true);
    // Default -1 dB, range -20 to 0, in 0.1 steps.
    GetParam(kThreshold)->InitDouble("True Peak Threshold", -1.0, -20.0, 0.0, 0.1, "", "", 1.0);
    GetParam(kTracking)->InitBool("Tracking in Histogram", true);
    GetParam(kHistogramMode)->InitEnum("Histogram Mode", 1, 5);
    GetParam(kRelativeScale)->InitBool("Relative Scale", false);
  }
  void SetGUILayout(int, double, double) override {}

  // Both take this plug, so they must be declared after the base class has finished constructing;
  // the engine is built before the timeline.
  LoudnessMeter engine{this};
  TimeInfo timeline{this};
  // The graph gets pointers to these two atomics, so a test can change them while the graph is
  // attached.
  std::atomic<int> target{-23};
  std::atomic<bool> lkNaming{false};
};

// The strip reuses kAbove, and passes kStripCurve for two of its colours.
inline const IColor kAbove(255, 158, 65, 50);
inline const IColor kBelow(255, 114, 172, 204);
inline const IColor kStripCurve(255, 210, 210, 210);

struct LoggerUI {
  LoggerUI() {
    plug = std::make_unique<LoggerPlug>();
    // freshProcess and documents are declared before plug, so both exist before this body runs and
    // documents.Path() is usable.
    const HeadlessInterface made = MakeHeadlessInterface(plug.get(), documents.Path(), kBackground);
    graphics = made.graphics;
    base = made.base;
    base->create_global_font_from_path(QLM_LOGGER_FONT);
    view = new DisplayProperties(plug.get(), &plug->engine, &plug->timeline);
    graphics->AttachControl(view);
    graph = new LoggerDisplay(&plug->engine, view, &plug->timeline, plug.get(), base, IRECT(440, 85, 915, 455), kAbove,
                              kBelow, IColor(255, 79, 183, 141), IColor(255, 210, 210, 210), COLOR_RED, COLOR_WHITE,
                              IColor(255, 0, 0, 0), &plug->lkNaming, &plug->target);
    graphics->AttachControl(graph);
    labels = new LoggerText(view, &plug->timeline, plug.get(), base, IRECT(440, 465, 915, 480), COLOR_WHITE, 5.0);
    graphics->AttachControl(labels);
    strip = new LoggerDisplayControl(&plug->engine, view, &plug->timeline, plug.get(), base,
                                     IRECT(440, 490, 915, 520), kAbove, kStripCurve, kStripCurve, COLOR_RED,
                                     COLOR_WHITE, IColor(255, 0, 0, 0));
    graphics->AttachControl(strip);
    plug->AttachGraphics(graphics);
    // Elapsed time is the default time base for every test.
    TimeBase(true, false);
  }
  // Runs in the body, while the surface and its controls still exist.
  ~LoggerUI() { KeepPictureOnFailure(graphics); }
  // Copying is deleted because the struct holds a unique_ptr and raw pointers to controls attached
  // to graphics.
  LoggerUI(const LoggerUI&) = delete;
  LoggerUI& operator=(const LoggerUI&) = delete;

  void Set(int idx, double value) { plug->GetParam(idx)->Set(value); }
  double Get(int idx) const { return plug->GetParam(idx)->Value(); }

  void TimeBase(bool elapsed, bool timeCode) {
    plug->timeline.mElapsed = elapsed;
    plug->timeline.mTimeCode = timeCode;
    plug->timeline.mSystemTime = false;
    // Continuous is on only when neither elapsed nor time code is chosen; system time is always
    // cleared.
    plug->timeline.mContinuous = !elapsed && !timeCode;
  }

  // Histories of `slots` slots, each level constant unless changed after.
  struct Histories {
    std::vector<float> shortTerm, momentary, truePeak;
    std::vector<int32_t> pause, written;
    // Defaults: short-term and momentary at -30, true peak at -10, no slot paused, every slot
    // written.
    explicit Histories(size_t slots)
        : shortTerm(slots, -30.0f), momentary(slots, -30.0f), truePeak(slots, -10.0f), pause(slots, 0),
          written(slots, 1) {}
  };
  // Puts the histories in the engine and the view at "now" with the scroll.
  void Show(const Histories& h, int scroll = 0) {
    MeasurementState state;
    state.shortTerm = h.shortTerm;
    state.momentary = h.momentary;
    state.truePeak = h.truePeak;
    state.pauseFlags = h.pause;
    state.writtenFlags = h.written;
    // Sized as slots / 10 + 1, all zero; for example, 5000 slots give 501 entries.
    state.momentaryEnergy.assign(h.shortTerm.size() / 10 + 1, 0.0f);
    state.shortTermEnergy.assign(h.shortTerm.size() / 10 + 1, 0.0f);
    plug->engine.RestoreState(state);
    // The size comes from the engine after the restore, not from h, so the view matches what the
    // engine kept.
    const int size = int(plug->engine.HistoryLength10());
    view->mHistorySize = size;
    // With entries equal to the size, "now" is the newest slot; the scroll then offsets the window
    // from it.
    view->mEntriesNow = size;
    view->mScroll = scroll;
    // Must run after the size, now and scroll are set, because it derives the visible range from
    // them.
    view->UpdateVisibleRange();
  }
  void DrawAll() { DrawWholeWindow(graphics); }
  LICE_pixel Pixel(int x, int y) const { return BackBufferPixel(graphics, x, y); }
  // Takes bits 16 to 23 of the pixel.
  int Red(int x, int y) const { return int(Pixel(x, y) >> 16) & 0xFF; }

  FreshInterfaceProcess freshProcess;
  TempFolder documents;
  std::unique_ptr<LoggerPlug> plug;
  IGraphicsHeadless* graphics = nullptr;
  qcairo_base* base = nullptr;
  DisplayProperties* view = nullptr;
  LoggerDisplay* graph = nullptr;
  LoggerText* labels = nullptr;
  LoggerDisplayControl* strip = nullptr;
};

}  // namespace logger_test
