// The audio road writes a meter's value and marks it dirty while the view's
// timer ticks and the window draws on the main thread. Under
// ThreadSanitizer this shows the window layer adds no shared state of its
// own to the controls' atomic hand-over.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/WDL/IPlug/window/WindowFixture.h"

namespace {

// Puts its value on screen as a pixel, so drawing reads what the audio
// thread wrote.
class ValuePixel : public IControl {
public:
  ValuePixel(IPlugBase* plug, IRECT r) : IControl(plug, r) {}
  bool Draw(IGraphics* graphics) override {
    const auto level = static_cast<LICE_pixel>(GetValue() * 255.0);
    graphics->GetBits()[0] = 0xFF000000u | level;
    return true;
  }
};

TEST(WindowThreads, TheAudioThreadMarksWhileTheViewTicksAndDraws) {
  OpenCocoaWindow w(64, 32);
  auto* meter = new ValuePixel(&w.plug, IRECT(0, 0, 8, 8));
  w.gui->AttachControl(meter);
  meter->SetValueFromPlug(0.0);  // before the audio thread starts
  w.Tick();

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
    w.Tick();
    ++frames;
  } while (!stop);
  audio.join();

  meter->SetValue(1.0);
  meter->SetDirty(false);
  w.Tick();
  ASSERT_EQ(w.view->lastDrawnImages().size(), 1u);
  EXPECT_EQ(w.view->lastDrawnImages().front().Pixel(0, 0), 0xFF0000FFu);
  EXPECT_GT(frames, 0);
}

}  // namespace
