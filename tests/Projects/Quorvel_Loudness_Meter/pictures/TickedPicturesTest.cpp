// A window that has been ticking while audio comes in, against a window
// given the same audio and the same changes whose picture is drawn afresh:
// every control draws whole, nothing kept from an earlier draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HistoryWindow.h"
#include "PictureCompare.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "standins/LICE/lice_picture.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundleSuite.h"

using namespace qlm::pictures;

namespace {

DisplayProperties& ViewOf(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  for (int i = 0; i < graphics.GetNControls(); ++i)
    if (auto* view = dynamic_cast<DisplayProperties*>(graphics.GetControl(i))) return *view;
  std::abort();
}

// The whole window but the resize handle. The handle is drawn with the
// bitmap library, which the pass's update clip does not reach: a pass that
// repaints only part of the handle's square draws it again over the rest,
// brighter, until the next full draw. That is a fault of the handle's own.
LICE_MemBitmap* WindowPicture(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  LICE_MemBitmap* picture = CopyRegion(graphics.GetDrawBitmap(), IRECT(0, 0, graphics.Width(), graphics.Height()));
  const IRECT handle = *window.Meter().GetGUIResize()->GetRECT();
  LICE_FillRect(picture, handle.L, handle.T, handle.W(), handle.H(), 0);
  return picture;
}

struct TickedChange {
  const char* name;
  void (*apply)(HistoryWindow&);
  // The audio after it writes over recorded slots: the strip keeps its
  // curves until the writes have moved on by a whole strip column, where a
  // repaint reads the slots again.
  bool writesOverHistory = false;
};

void ScrollBack(HistoryWindow& w) {
  w.SetParameter(qlm::kTracking, 0.0);
  DisplayProperties& view = ViewOf(w);
  view.mScroll.store(kSlotsPerMinute / 7);
  view.UpdateVisibleRange();
  view.RequestRedraw();
}

const TickedChange kTickedChanges[] = {
    {"offset", [](HistoryWindow& w) { w.SetParameter(qlm::kOffset, -5.0); }},
    {"zoom", [](HistoryWindow& w) { w.SetParameter(qlm::kZoom, 30.0); }},
    {"split", [](HistoryWindow& w) { w.SetParameter(qlm::kSplitUp, -30.0); }},
    {"one_minute_window", [](HistoryWindow& w) { w.ChooseWindow(4); }},
    {"day_window", [](HistoryWindow& w) { w.ChooseWindow(kDayWindow); }},
    {"scroll_back", ScrollBack},
    {"tracking_again", [](HistoryWindow& w) {
       ScrollBack(w);
       w.Tick();
       w.Play(2);
       w.Tick();
       w.SetParameter(qlm::kTracking, 1.0);
     }},
    {"time_base", [](HistoryWindow& w) { w.SetParameter(qlm::kHistogramMode, 2.0); }},
    {"jump_back", [](HistoryWindow& w) {
       w.RunTransportFrom(kSlotsPerMinute - 300);
       w.Play(3);
     },
     true},
};

struct Scaled {
  TickedChange change;
  double scale;
};

std::string CaseName(const Scaled& c) {
  return std::string(c.change.name) + (c.scale > 1.5 ? "_at_200" : "_at_100");
}

class MappingChangeTest : public WithMeterBundle<::testing::TestWithParam<Scaled>> {};

// Where the graph's scale labels begin, above the graph (design units).
constexpr int kGraphScaleTop = 76;

// A change made while the acknowledge of the last redraw is still up shows
// at the very next tick, as a repaint of the whole window with nothing kept
// shows it (the graph's scale labels reach above the graph). The meter and
// the distribution follow with the next audio, and from then on the whole
// window is what a repaint shows, at each tick that draws the history.
TEST_P(MappingChangeTest, TheNextTickShowsWhatAForcedRepaintShows) {
  const Scaled& c = GetParam();
  HistoryWindow window(kSlotsPerMinute, c.scale);
  window.ChooseWindow(kTenSecondWindow);
  window.ChooseSignal(HistoryWindow::Signal::kProgramme);
  window.DrawAll();
  window.RunTransport();
  for (int tick = 0; tick < 6; ++tick) {
    window.Play(2);
    window.Tick();
  }
  ASSERT_TRUE(ViewOf(window).RedrawNow()) << "the change should come while the acknowledge is up";
  c.change.apply(window);
  window.Tick();
  IRECT history = window.HistoryRegion();
  history.T = int(kGraphScaleTop * c.scale);
  std::unique_ptr<LICE_MemBitmap> shown(CopyRegion(window.Graphics().GetDrawBitmap(), history));
  window.DrawAllAfresh();
  std::unique_ptr<LICE_MemBitmap> expected(CopyRegion(window.Graphics().GetDrawBitmap(), history));
  EXPECT_TRUE(Within(*shown, *expected, 2)) << "the history at the next tick";
  if (c.change.writesOverHistory) return;
  // A few ticks with audio, ending on one that draws the history displays:
  // between two of them they show the view as it was at the last.
  for (int tick = 0; tick < 3 || !ViewOf(window).RedrawNow(); ++tick) {
    window.Play(2);
    window.Tick();
  }
  std::unique_ptr<LICE_MemBitmap> shownAfter(WindowPicture(window));
  window.DrawAllAfresh();
  std::unique_ptr<LICE_MemBitmap> expectedAfter(WindowPicture(window));
  EXPECT_TRUE(Within(*shownAfter, *expectedAfter, 2)) << "the window with audio after the change";
  if (HasFailure()) {
    LICE_KeepPicture(shownAfter.get(), ("changed_" + CaseName(c)).c_str());
    LICE_KeepPicture(expectedAfter.get(), ("repainted_" + CaseName(c)).c_str());
  }
}

std::vector<Scaled> AllScaled() {
  std::vector<Scaled> all;
  for (double scale : {1.0, 2.0})
    for (const TickedChange& change : kTickedChanges) all.push_back({change, scale});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Changes, MappingChangeTest, ::testing::ValuesIn(AllScaled()),
                         [](const auto& info) { return CaseName(info.param); });

// ---- ticking while audio comes in -------------------------------------

struct Audio {
  const char* name;
  HistoryWindow::Signal signal;
  bool timeCode;  // the Time Code time base, measuring from a jump with its warm-up
};

const Audio kAudio[] = {
    {"tone", HistoryWindow::Signal::kTone, false},
    {"noise", HistoryWindow::Signal::kNoise, false},
    {"programme", HistoryWindow::Signal::kProgramme, false},
    {"time_code_programme", HistoryWindow::Signal::kProgramme, true},
};

struct TickCase {
  Audio audio;
  double scale;
  int window;  // a Window Size index
};

std::string CaseName(const TickCase& c) {
  return std::string(c.audio.name) + (c.window == kTenSecondWindow ? "_10s" : "_1min") +
         (c.scale > 1.5 ? "_at_200" : "_at_100");
}

class TickingTest : public WithMeterBundle<::testing::TestWithParam<TickCase>> {};

// What the history displays show after a run of ticks is what they show
// when the same window is repainted whole with nothing kept.
TEST_P(TickingTest, ShowsWhatAForcedRepaintShows) {
  const TickCase& c = GetParam();
  HistoryWindow window(kSlotsPerMinute, c.scale);
  window.ChooseWindow(c.window);
  window.ChooseSignal(c.audio.signal);
  if (c.audio.timeCode) window.SetParameter(qlm::kHistogramMode, 2.0);
  window.DrawAll();
  if (c.audio.timeCode)
    window.RunTransportFrom(kSlotsPerMinute / 2);
  else
    window.RunTransport();
  int ticks = 0;
  for (int checkpoint : {1, 5, 40, 120, 250}) {
    for (; ticks < checkpoint; ++ticks) {
      window.Play(2);
      window.Tick();
    }
    std::unique_ptr<LICE_MemBitmap> shown(WindowPicture(window));
    window.DrawAllAfresh();
    std::unique_ptr<LICE_MemBitmap> expected(WindowPicture(window));
    EXPECT_TRUE(Within(*shown, *expected, 2)) << "after " << ticks << " ticks";
    if (HasFailure()) {
      LICE_KeepPicture(shown.get(), ("ticked_" + CaseName(c)).c_str());
      LICE_KeepPicture(expected.get(), ("repainted_" + CaseName(c)).c_str());
      return;
    }
  }
}

std::vector<TickCase> AllTickCases() {
  std::vector<TickCase> all;
  for (double scale : {1.0, 2.0})
    for (int window : {kTenSecondWindow, 4})
      for (const Audio& audio : kAudio) all.push_back({audio, scale, window});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Audio, TickingTest, ::testing::ValuesIn(AllTickCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
