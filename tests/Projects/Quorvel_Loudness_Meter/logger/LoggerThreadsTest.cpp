// The audio road measures and updates the history view while the main thread
// ticks the view, draws the graph, labels and strip, resets the measurement
// and moves the view. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "LoggerFixture.h"

namespace {

using namespace logger_test;

TEST(LoggerThreads, DrawingWhileTheAudioRoadMeasures) {
  LoggerUI ui;
  ui.plug->engine.Prepare(44100, 2);
  ui.plug->engine.SetChannelConfiguration(2, 1);
  ui.plug->engine.SetTimeBase(true, false, false);
  std::atomic<bool> stop{false};

  std::vector<double> left(441), right(441);
  double* channels[2] = {left.data(), right.data()};
  int64_t n = 0;
  // 10 ms of a tone through the engine and the view, as the audio road runs it.
  auto measure10ms = [&] {
    for (size_t i = 0; i < left.size(); ++i, ++n) left[i] = right[i] = 0.5 * std::sin(0.05 * double(n));
    for (int i = 0; i < 441; ++i) {
      ui.plug->engine.SetInput(channels, i);
      ui.view->CalculateProperties();
    }
    ui.graph->SetWarmUp(n % 88200 < 44100);
    ui.strip->SetWarmUp(n % 88200 < 44100);
  };
  std::thread audio([&] {
    while (!stop.load()) measure10ms();
  });

  IMouseMod mouse(true);
  for (int round = 0; round < 120; ++round) {
    ui.TimeBase(round % 40 < 20, round % 40 >= 20);
    ui.view->IsDirty();
    ui.view->RequestRedraw();
    ui.view->IsDirty();
    ui.DrawAll();
    if (round % 15 == 0) ui.plug->engine.ResetAllBuffers();
    // Mouse input that moves the view without writing parameters (the
    // view state reads parameters on the audio thread without the lock).
    if (round % 10 == 5) {
      ui.graph->OnMouseOver(600 + round, 200, &mouse);
      ui.view->mScroll.store(round % 20 == 5 ? 300 : 0);
      ui.strip->OnMouseDrag(510, 505, 10, 0, &mouse);
    }
  }
  stop = true;
  audio.join();

  // Once the audio road is quiet, the view catches up with the engine and
  // the graph shows the measured curve: nothing was lost or left half-made.
  ui.TimeBase(true, false);  // the curve then ends at the right edge, not at the timeline's position
  for (int step = 0; step < 200; ++step) measure10ms();
  ui.view->mCounter = 1;
  ui.view->CalculateProperties();
  ui.view->IsDirty();
  const int64_t measured = ui.plug->engine.HistoryLength10();
  EXPECT_GE(measured, 200);
  EXPECT_EQ(ui.view->mHistorySize.load(), measured);
  ui.DrawAll();
  int curvePixels = 0;
  for (int x = 440; x < 915; x += 5) {
    for (int y = 85; y < 455; ++y) {
      const LICE_pixel p = ui.Pixel(x, y);
      curvePixels += (p == Rgb(kAbove) || p == Rgb(kBelow)) ? 1 : 0;
    }
  }
  EXPECT_GT(curvePixels, 0);
}

// The audio road shifts an untracked view's scroll by the slots that arrive
// while the user drags the graph sideways: every shift and every drag step
// counts.
TEST(LoggerThreads, ScrollKeepsBothTheArrivingSlotsAndTheDrag) {
  LoggerUI ui;
  ui.plug->engine.Prepare(44100, 2);
  ui.plug->engine.SetChannelConfiguration(2, 1);
  ui.plug->GetParam(kTracking)->Set(0.0);
  ui.view->IsDirty();
  const int entriesBefore = ui.view->mEntriesNow.load();
  const int scrollBefore = ui.view->mScroll.load();
  std::atomic<bool> stop{false};

  std::thread audio([&] {
    std::vector<double> left(441, 0.25), right(441, 0.25);
    double* channels[2] = {left.data(), right.data()};
    while (!stop.load()) {
      for (int i = 0; i < 441; ++i) {
        ui.plug->engine.SetInput(channels, i);
        ui.view->CalculateProperties();
      }
    }
  });

  while (ui.view->mEntriesNow.load() == entriesBefore) std::this_thread::yield();  // slots are arriving
  IMouseMod mouse(true);
  const IRECT& r = *ui.graph->GetTargetRECT();
  const int x = static_cast<int>(r.MW()), y = static_cast<int>(r.MH());
  ui.graph->OnMouseDown(x, y, &mouse);
  ui.graph->OnMouseDrag(x - 20, y, -20, 0, &mouse);  // decides a sideways drag: one slot back
  const int dX = 3;
  const int stepSlots = qlm::HorizontalDragScroll(0, dX, ui.view->mWindow.load(), r.W());
  ASSERT_NE(stepSlots, 0);
  const int steps = 100000;
  for (int i = 0; i < steps; ++i) ui.graph->OnMouseDrag(x, y, dX, 0, &mouse);
  ui.graph->OnMouseUp(x, y, &mouse);
  const int arrivedWhileDragging = ui.view->mEntriesNow.load();
  while (ui.view->mEntriesNow.load() == arrivedWhileDragging) std::this_thread::yield();
  stop = true;
  audio.join();

  const int arrived = ui.view->mEntriesNow.load() - entriesBefore;
  const int firstDragStep = qlm::HorizontalDragScroll(0, -20, ui.view->mWindow.load(), r.W());
  EXPECT_EQ(ui.view->mScroll.load(), scrollBefore + arrived - 1 + firstDragStep + steps * stepSlots);
}

}  // namespace
