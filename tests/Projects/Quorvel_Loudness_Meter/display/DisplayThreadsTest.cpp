// The history view state and the meter levels under their real threads: the
// render thread recomputes the view and writes levels while the main thread
// ticks the handshake, scrolls and reads. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "tests/Projects/Quorvel_Loudness_Meter/display/DisplayFixture.h"

TEST(DisplayThreads, ViewRecomputesWhileTheMainThreadTicksAndScrolls) {
  DisplayPlug plug;
  plug.SetSampleRate(48000.0);
  plug.GetParam(8)->Set(0.0);  // untracked: the render thread moves the scroll too
  LoudnessMeter engine(&plug);
  engine.Prepare(48000.0, 2);
  TimeInfo timeline(&plug);
  DisplayProperties view(&plug, &engine, &timeline);

  constexpr int kBlock = 480;
  std::vector<double> silence(kBlock, 0.0);
  double* inputs[2] = {silence.data(), silence.data()};
  std::atomic<bool> done{false};

  std::thread render([&] {
    for (int block = 0; block < 2000; ++block) {
      engine.ProcessBlock(inputs, 0, kBlock);
      view.CalculateProperties(kBlock);
      if (block % 500 == 0) view.mResetRequest = true;
    }
    done = true;
  });

  while (!done) {
    view.IsDirty();
    (void)view.RedrawNow();
    view.mScroll = view.mScroll.load() - 1;  // as a drag would
    const int first = view.mFirstVisible, count = view.mVisibleCount;
    EXPECT_GE(first, 0);
    EXPECT_GE(count, 0);
    std::this_thread::yield();
  }
  render.join();
  view.mCounter = 1;  // one last recomputation sees every slot
  view.CalculateProperties();
  view.IsDirty();
  const int size = view.mHistorySize;
  EXPECT_EQ(size, 2000);
  EXPECT_LE(view.mFirstVisible + view.mVisibleCount, size);
}

TEST(DisplayThreads, MeterLevelsCrossWhole) {
  DisplayPlug plug;
  auto* meter = new MainMeter(&plug, nullptr, IRECT(0, 0, 10, 100), kWhite, kWhite);
  auto* marker = new MeterTriangle(&plug, nullptr, IRECT(0, 0, 10, 100), kWhite, 14);
  std::thread render([&] {
    for (int i = 0; i < 100000; ++i) {
      meter->SetLevel(i % 2 ? -23.0 : -70.0);
      marker->SetLevel(i % 2 ? -23.0 : -70.0);
    }
  });
  for (int i = 0; i < 100000; ++i) {
    const double level = meter->GetLevel();
    EXPECT_TRUE(level == -23.0 || level == -70.0 || level == 1e-11);
    const double mark = marker->GetLevel();
    EXPECT_TRUE(mark == -23.0 || mark == -70.0 || mark == 0.0);
  }
  render.join();
  delete meter;
  delete marker;
}

// A tick after a reset recomputes the view on the main thread while the
// render thread may recompute it too: every slot that arrives shifts an
// untracked view's scroll once, whichever thread takes it in.
TEST(DisplayThreads, TickRecomputesBesideTheRenderThreadShiftEachSlotOnce) {
  DisplayPlug plug;
  plug.SetSampleRate(48000.0);
  plug.GetParam(8)->Set(0.0);
  LoudnessMeter engine(&plug);
  engine.Prepare(48000.0, 2);
  TimeInfo timeline(&plug);
  DisplayProperties view(&plug, &engine, &timeline);

  constexpr int kBlock = 480;
  std::vector<double> silence(kBlock, 0.0);
  double* inputs[2] = {silence.data(), silence.data()};
  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int block = 0; block < 2000; ++block) {
      engine.ProcessBlock(inputs, 0, kBlock);
      view.mCounter = 1;  // a recomputation at every block
      view.CalculateProperties(kBlock);
    }
    done = true;
  });
  while (!done) {
    view.RequestRecompute();
    view.IsDirty();
  }
  render.join();
  view.RequestRecompute();
  view.IsDirty();
  EXPECT_EQ(view.mEntriesNow, 2000);
  EXPECT_EQ(view.mScroll, 2000);
}
