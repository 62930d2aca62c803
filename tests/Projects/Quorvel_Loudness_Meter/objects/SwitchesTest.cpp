/*
 * Tests the transport and display switches and the reset button. It first checks the pure helpers:
 * play/pause and tracking icon geometry, and how TimeInfo resets its positions for each time base.
 * A fixture at 100 % then wires the reset button to a distribution display, three max-hold
 * readouts, the timeline and a meter engine. The tests check how many times a toggle hands its
 * value over, what a reset clears and what it leaves alone, the reset flash frames as counted
 * through IsDirty, and icon pixels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Switches.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

TEST(SwitchIcons, PlayPauseOnThirtyUnits) {
  // For a 30-unit square the inset is 6. The triangle runs from x 107 to its point at (125, 215),
  // the vertical centre. The pause strokes at x 110 and 120 span T + 6 = 206 to B - 6 = 224.
  const qlm::PlayPauseIcon icon = qlm::PlayPauseIconFor(IRECT(100, 200, 130, 230));
  EXPECT_EQ(icon.inset, 6);
  EXPECT_DOUBLE_EQ(icon.triangle[0].x, 107.0);
  EXPECT_DOUBLE_EQ(icon.triangle[1].x, 107.0);
  EXPECT_DOUBLE_EQ(icon.triangle[2].x, 125.0);
  EXPECT_DOUBLE_EQ(icon.triangle[2].y, 215.0);
  EXPECT_DOUBLE_EQ(icon.pauseLeftX, 110.0);
  EXPECT_DOUBLE_EQ(icon.pauseRightX, 120.0);
  EXPECT_DOUBLE_EQ(icon.pauseTop, 206.0);
  EXPECT_DOUBLE_EQ(icon.pauseBottom, 224.0);
}

TEST(SwitchIcons, TrackingOnTwentyUnits) {
  // For a 20-unit square the inset is 2. The bar sits at R - 3 = 27, and the triangle runs from L
  // + 2 = 12 to R - 2 = 28, with its point at the centre height 20.
  const qlm::TrackingIcon icon = qlm::TrackingIconFor(IRECT(10, 10, 30, 30));
  EXPECT_EQ(icon.inset, 2);
  EXPECT_DOUBLE_EQ(icon.barX, 27.0);
  EXPECT_DOUBLE_EQ(icon.triangle[0].x, 12.0);
  EXPECT_DOUBLE_EQ(icon.triangle[2].x, 28.0);
  EXPECT_DOUBLE_EQ(icon.triangle[2].y, 20.0);
}

TEST(TimelineReset, ByTimeBase) {
  // Picks which one of the four time-base flags is set; kNone sets none of them.
  enum Base { kNone, kElapsedBase, kTimeCodeBase, kSystemBase, kContinuousBase };
  struct Case {
    const char* name;
    Base base;
    bool autoReset;
    int64_t position, maximum, origin;
  } cases[] = {
      {"elapsed", kElapsedBase, true, 0, 5000, 77},
      {"system time", kSystemBase, false, 0, 5000, 77},
      {"continuous", kContinuousBase, true, 0, 5000, 77},
      {"time code, auto reset: history starts here", kTimeCodeBase, true, 0, 0, 48000},
      {"time code, absolute: host timeline", kTimeCodeBase, false, 48000, 0, 0},
      {"no time base: untouched", kNone, true, 1000, 5000, 77},
  };
  for (const Case& c : cases) {
    TimeInfo timeline(nullptr);
    timeline.mElapsed = c.base == kElapsedBase;
    timeline.mTimeCode = c.base == kTimeCodeBase;
    timeline.mSystemTime = c.base == kSystemBase;
    timeline.mContinuous = c.base == kContinuousBase;
    timeline.mAutoReset = c.autoReset;
    // Every case starts from the same state, so the expected numbers show only what the reset
    // changed.
    timeline.mPosition = 1000;
    timeline.mMaximumPosition = 5000;
    timeline.mTimelineOrigin = 77;
    timeline.mBlockHostPosition = 48000;
    // Elapsed, system time and continuous zero the position only. Time code with auto reset also
    // zeros the maximum and moves the origin to the block's host position, 48000. Time code
    // without auto reset takes 48000 as the position and zeros the maximum and origin. With no
    // base set, nothing changes.
    timeline.ResetPositionForNewMeasurement();
    EXPECT_EQ(timeline.mPosition.load(), c.position) << c.name;
    EXPECT_EQ(timeline.mMaximumPosition.load(), c.maximum) << c.name;
    EXPECT_EQ(timeline.mTimelineOrigin.load(), c.origin) << c.name;
  }
}

const IColor kOn(255, 0, 160, 0), kOff(255, 80, 80, 80), kFlash(255, 230, 40, 40), kIdle(255, 70, 70, 70);

// 12:34:56 as seconds since midnight: 43200 + 2040 + 56 = 45296.
int FixedDayClock() { return 12 * 3600 + 34 * 60 + 56; }

class Switches : public ::testing::Test {
 protected:
  // ui is declared before engine and timeline, so the plug exists when they take its pointer.
  Switches() : engine(ui.plug.get()), timeline(ui.plug.get()) {
    // A fixed clock makes the time of day recorded at a reset predictable.
    timeline.SetDayClock(&FixedDayClock);
    playPause = ui.Add(new PlayPauseSwitch(ui.plug.get(), ui.base, IRECT(0, 0, 30, 30), qlm::kPause, kOn, kOff, 4.0));
    tracking = ui.Add(new TrackingSwitch(ui.plug.get(), ui.base, IRECT(40, 0, 60, 20), qlm::kTracking, kOn, kOff));
    shortTermCurve = ui.Add(new DisplaySwitch(ui.plug.get(), ui.base, IRECT(70, 0, 100, 30),
                                              qlm::kShortTermHistogram, IColor(255, 255, 255, 255), kOn, kOff, "S",
                                              16, 4.0));
    autoReset = ui.Add(new AutoResetSwitch(ui.plug.get(), ui.base, IRECT(110, 0, 140, 30), qlm::kAutoReset, kOn,
                                           kOff, 4.0));
    distribution = ui.Add(new DistributionDisplay(ui.plug.get(), ui.base, IRECT(0, 100, 100, 400), kOn, kOff,
                                                  &target));
    for (int k = 0; k < 3; ++k)
      maxima[k] = ui.Add(new TextReadout(ui.plug.get(), ui.base, IRECT(200, 100 + 50 * k, 350, 140 + 50 * k),
                                         IColor(255, 255, 255, 255), 20.0, k < 2, &lk, &target, true, false));
    reset = ui.Add(new ResetSwitch(distribution, maxima[0], maxima[1], maxima[2], &timeline, &engine,
                                   ui.plug.get(), ui.base, IRECT(150, 0, 180, 30), kFlash, kIdle, 4.0));
    ui.Attach();
  }
  ~Switches() override { KeepPictureOnFailure(ui); }

  // Feeds a 1 kHz sine of amplitude 0.25 at 48 kHz into both channels, one sample at a time. The
  // engine must have been prepared first.
  void Measure(int samples) {
    std::vector<double> left(static_cast<size_t>(samples)), right(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
        0.25 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
    double* inputs[2] = {left.data(), right.data()};
    for (int i = 0; i < samples; ++i) engine.SetInput(inputs, i);
  }

  std::atomic<bool> lk{false};
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  LoudnessMeter engine;
  TimeInfo timeline;
  PlayPauseSwitch* playPause = nullptr;
  TrackingSwitch* tracking = nullptr;
  DisplaySwitch* shortTermCurve = nullptr;
  AutoResetSwitch* autoReset = nullptr;
  DistributionDisplay* distribution = nullptr;
  TextReadout* maxima[3] = {};
  ResetSwitch* reset = nullptr;
};

TEST_F(Switches, ToggleHandsTheNewValueTwiceAndDoubleClickRestores) {
  IMouseMod left(true);
  // (80, 10) lies inside the short-term display switch (70..100 by 0..30). At 100 %, pixels equal
  // design units.
  ui.graphics->OnMouseDown(80, 10, &left);
  ui.graphics->OnMouseUp(80, 10, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kShortTermHistogram)->Value(), 0.0);
  // A single toggle hands the new value over exactly twice.
  EXPECT_EQ(ui.ChangesOf(qlm::kShortTermHistogram), 2);

  ui.graphics->OnMouseDown(10, 10, &left);  // play/pause: off -> on
  ui.graphics->OnMouseUp(10, 10, &left);
  // The double click toggles the pause back to 0.
  ui.graphics->OnMouseDblClick(10, 10, &left);
  ui.graphics->OnMouseUp(10, 10, &left);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kPause)->Value(), 0.0);
  EXPECT_DOUBLE_EQ(playPause->GetValue(), 0.0);
}

TEST_F(Switches, ResetClearsTheMeasurementButNotTrackingOrNumbers) {
  // Prepare must come before Measure.
  engine.Prepare(48000.0, 2);
  Measure(48000);
  // One second of audio should leave more than 50 history entries.
  ASSERT_GT(engine.HistoryLength10(), 50);
  // Puts a count in bin 141 and a held reading in each readout, so the reset has something to
  // clear.
  distribution->SetBin(141, 12.0);
  for (TextReadout* readout : maxima) readout->ShowReading(-12.5);
  timeline.mContinuous = true;
  timeline.mPosition = 48000;
  // Tracking is switched off and the records cleared, so any hand-over or tracking change caused
  // by the reset would show.
  ui.SetParam(qlm::kTracking, 0.0);
  ui.plug->mParamChanges.clear();

  reset->OnMouseDown(160, 10, nullptr);

  EXPECT_LE(engine.HistoryLength10(), 1);  // a reset keeps one empty slot
  EXPECT_EQ(timeline.mPosition.load(), 0);
  // The reset records the fixed clock's time of day.
  EXPECT_EQ(timeline.mTimeOfDayAtReset.load(), FixedDayClock());
  EXPECT_DOUBLE_EQ(distribution->Bin(141), 0.0);
  for (TextReadout* readout : maxima) {
    EXPECT_DOUBLE_EQ(readout->HeldMaximum(), -100.0);
    EXPECT_DOUBLE_EQ(readout->ShownValue(), -12.5);  // until the next reading
  }
  // Tracking stays off; nothing is handed to the plug-in.
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kTracking)->Value(), 0.0);
  EXPECT_TRUE(ui.plug->mParamChanges.empty());
}

TEST_F(Switches, ResetFlashesFiveFramesThenIdlesTwice) {
  // Each IsDirty call steps the button's frame count, so this spins until the start-up frames are
  // used up.
  while (reset->IsDirty()) {
  }
  reset->OnMouseDown(160, 10, nullptr);
  std::vector<bool> flashing;
  while (reset->IsDirty() && flashing.size() < 20) flashing.push_back(reset->Flashing());
  EXPECT_EQ(flashing, (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_FALSE(reset->IsDirty());
}

TEST_F(Switches, IconsAtProbePoints) {
  ui.DrawAll();
  // Playing: the triangle's middle is white; the pause strokes' place is not.
  EXPECT_EQ(ui.Pixel(14, 15), 0xFFFFFFu);
  ui.SetParam(qlm::kPause, 1.0);
  ui.DrawAll();
  // The left pause stroke lies at x 10. x 15, between the strokes at 10 and 20, shows the off
  // fill.
  EXPECT_EQ(ui.Pixel(10, 15), 0xFFFFFFu);
  EXPECT_EQ(ui.Pixel(15, 15), Rgb(kOff));
  // Tracking on: the bar at R - 3 in the on colour.
  EXPECT_EQ(ui.Pixel(57, 10), Rgb(kOn));
  // The reset button's cross crosses the centre.
  EXPECT_EQ(ui.Pixel(165, 15), 0xFFFFFFu);
}

}  // namespace
