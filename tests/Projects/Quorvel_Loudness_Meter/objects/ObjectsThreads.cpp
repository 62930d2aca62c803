// The controls that the audio road writes while the interface clicks and
// draws: readouts, the distribution display and the reset button, driven
// from two threads at once (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Distribution.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Switches.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

// Builds the controls that both threads touch: one distribution display and three max-hold
// readouts, all wired into a reset button that also shares the meter engine and the timeline.
class ObjectsUnderThreads : public ::testing::Test {
 protected:
  // Members are built in declaration order, so ui, and with it ui.plug, exists before engine and
  // timeline take the plug pointer. lk and target come before ui, so they outlive the controls
  // that keep their addresses.
  ObjectsUnderThreads() : engine(ui.plug.get()), timeline(ui.plug.get()) {
    distribution = ui.Add(new DistributionDisplay(ui.plug.get(), ui.base, IRECT(0, 100, 100, 400),
                                                  IColor(255, 0, 160, 0), IColor(255, 80, 80, 80), &target));
    for (int k = 0; k < 3; ++k)
      maxima[k] = ui.Add(new TextReadout(ui.plug.get(), ui.base, IRECT(200, 100 + 50 * k, 350, 140 + 50 * k),
                                         IColor(255, 255, 255, 255), 20.0, k < 2, &lk, &target, true, false));
    reset = ui.Add(new ResetSwitch(distribution, maxima[0], maxima[1], maxima[2], &timeline, &engine,
                                   ui.plug.get(), ui.base, IRECT(150, 0, 180, 30), IColor(255, 230, 40, 40),
                                   IColor(255, 70, 70, 70), 4.0));
    // Attach runs after all controls are added and clears the change records. Prepare then sets
    // the engine to 48 kHz stereo before the audio thread starts feeding it.
    ui.Attach();
    engine.Prepare(48000.0, 2);
  }

  std::atomic<bool> lk{false};
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  LoudnessMeter engine;
  TimeInfo timeline;
  DistributionDisplay* distribution = nullptr;
  TextReadout* maxima[3] = {};
  ResetSwitch* reset = nullptr;
};

TEST_F(ObjectsUnderThreads, ResetButtonAndDrawingWhileTheAudioRoadMeasures) {
  std::atomic<bool> stop{false};
  // Plays the audio road. It fills 480-sample blocks of a sine wave, then, for each sample, writes
  // the engine, steps the timeline, feeds the distribution and gives every readout a reading.
  std::thread audio([&] {
    std::vector<double> left(480), right(480);
    double* inputs[2] = {left.data(), right.data()};
    int64_t n = 0;
    while (!stop.load()) {
      for (int i = 0; i < 480; ++i, ++n)
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * static_cast<double>(n));
      for (int i = 0; i < 480; ++i) {
        engine.SetInput(inputs, i);
        timeline.AdvanceOneSample();
        distribution->Feed(engine);
        // n % 1000 makes the reading climb from -30.0 to -29.001 and then wrap around, so the held
        // maxima keep being touched.
        for (TextReadout* readout : maxima) readout->ShowReading(-30.0 + 0.001 * static_cast<double>(n % 1000));
      }
    }
  });
  // Forty resets and full draws on the interface thread, with a 1 ms pause between rounds so that
  // they interleave with the audio loop.
  for (int round = 0; round < 40; ++round) {
    reset->OnMouseDown(160, 10, nullptr);
    ui.DrawAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Setting stop before join lets the audio loop's next check end it.
  stop = true;
  audio.join();

  // Once the audio road is quiet, a reset leaves nothing behind.
  reset->OnMouseDown(160, 10, nullptr);
  double total = 0.0;
  for (int i = 0; i < distribution->NumberOfBins(); ++i) total += distribution->Bin(i);
  EXPECT_DOUBLE_EQ(total, 0.0);
  for (TextReadout* readout : maxima) EXPECT_DOUBLE_EQ(readout->HeldMaximum(), -100.0);
  // A reset keeps one empty slot in the history, so the length is 0 or 1.
  EXPECT_LE(engine.HistoryLength10(), 1);
}

// While the audio thread keeps adding at -23, ClearBins races with SetBuffer and a count must
// never read negative. Once the thread is quiet, all ten later additions must stay in the bin.
TEST_F(ObjectsUnderThreads, CountsAfterTheLastClearAreAllKept) {
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    int64_t slot = 1;
    while (!stop.load()) distribution->SetBuffer(slot++, -23.0f, false, -100.0);
  });
  for (int round = 0; round < 200; ++round) {
    distribution->ClearBins();
    // Bin 141 is the bin the test expects a -23 reading to land in.
    const double count = distribution->Bin(141);
    EXPECT_GE(count, 0.0);
  }
  stop = true;
  audio.join();
  distribution->ClearBins();
  // Slots -1 to -10 are ten new slots, apart from the positive ones the thread used.
  for (int64_t slot = -1; slot > -11; --slot) distribution->SetBuffer(slot, -23.0f, false, -100.0);
  EXPECT_DOUBLE_EQ(distribution->Bin(141), 10.0);
}

}  // namespace
