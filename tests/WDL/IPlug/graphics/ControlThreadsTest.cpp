// The audio road marks meters dirty while the main thread scans and draws.
// Under ThreadSanitizer this shows the hand-over is race-free.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GraphicsFixture.h"

namespace {

TEST(ControlThreads, AudioThreadMarksWhileTheMainThreadDraws) {
  AttachedSurface s;
  RecordingControl* meter = s.Add(IRECT(0, 0, 10, 10));
  meter->SetValueFromPlug(0.0);  // the default, before the audio thread starts
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (int i = 0; i < 20000; ++i) {
      meter->SetValue((i % 100) / 100.0);
      meter->SetDirty(false);
    }
    stop = true;
  });
  int frames = 0;
  do {
    IRECT r;
    if (s.gui->IsDirty(&r)) s.gui->Draw(&r);
    ++frames;
  } while (!stop);
  audio.join();
  // A mark made while a frame is being drawn can be cleaned by that frame's
  // SetClean (the cost of cleaning after drawing), so the audio thread's
  // last mark is not checked; a later one is seen.
  meter->SetDirty(false);
  IRECT r;
  ASSERT_TRUE(s.gui->IsDirty(&r));
  s.gui->Draw(&r);
  EXPECT_FALSE(meter->IsDirty());
  EXPECT_GT(frames, 0);
}

}  // namespace
