// The audio road measuring while another thread changes parameters and
// resets the measurement, and a third reads the histories as drawing does;
// the host changing parameters while the main thread lays the window out.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "MeterFixture.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"

using namespace qlm;

TEST_F(MeterTest, ResetsAndParameterChangesFromAnotherThreadWhileMeasuring) {
  Open();
  Start();
  std::atomic<bool> audioDone{false};

  std::thread audio([&] {
    Play(3.0, 0, false, [](Signal& s, long f) {
      s.Sine(0, -20.0, 1000.0, 48000.0, f);
      s.Sine(1, -20.0, 1000.0, 48000.0, f);
    });
    audioDone = true;
  });
  std::thread drawing([&] {
    while (!audioDone) {
      HistoryReader reader(meter->GetEngine());
      for (int64_t slot = 0; slot < reader.Length10(); slot += 7) (void)reader.Level(LevelHistory::kShortTerm, slot);
    }
  });

  int changes = 0;
  while (!audioDone) {
    SetValue(kLoudnessStandard, changes % 2 ? kStandardEBUR128 : kStandardATSC);
    meter->ResetMeasurement(true, false);
    ++changes;
  }
  audio.join();
  drawing.join();
  ASSERT_GT(changes, 0);

  // Whatever the interleaving, the engine measures on from a clean state.
  meter->ResetMeasurement(true, true);
  Play(1.0, 0, false, [](Signal& s, long f) {
    s.Sine(0, -23.0, 1000.0, 48000.0, f);
    s.Sine(1, -23.0, 1000.0, 48000.0, f);
  });
  EXPECT_NEAR(meter->GetEngine().Momentary(), -23.0, 0.1);
  EXPECT_NEAR(static_cast<double>(meter->GetEngine().HistoryLength10()), 100.0, 1.0);
}

namespace {

// Runs one block on another thread while this one holds the instance lock;
// true when the block finished without waiting for the lock.
bool BlockFinishesWhileLockIsHeld(ScriptedMeter& meter, const std::function<void()>& block) {
  std::future<void> done;
  bool finished = false;
  {
    WDL_MutexLock heldElsewhere(&meter.GetMutex());
    done = std::async(std::launch::async, block);
    finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  done.wait();
  return finished;
}

}  // namespace

// The audio road never waits for the instance lock, which a host or
// interface thread may hold for long: what needs it (the first block's
// parameter pass, the push of tracking after a reset request) waits for the
// first block in which the lock is free.
TEST_F(MeterTest, AudioRoadDoesNotWaitForTheInstanceLock) {
  Open();
  Signal in(kBlock);
  const auto blockAt = [this, &in](long position) { return [this, &in, position] { Block(in, kBlock, position, true); }; };

  ASSERT_TRUE(BlockFinishesWhileLockIsHeld(*meter, blockAt(0))) << "first block waited";
  EXPECT_FALSE(meter->IsStarted());
  Block(in, kBlock, kBlock, true);
  EXPECT_TRUE(meter->IsStarted());

  Play(1.0, 2 * kBlock, true, [](Signal& s, long f) { s.Sine(0, -20.0, 1000.0, 48000.0, f); });
  SetValue(kTracking, 0);
  meter->GetTimeline().mResetRequest = true;
  const long position = 2 * kBlock + 48000;
  ASSERT_TRUE(BlockFinishesWhileLockIsHeld(*meter, blockAt(position))) << "reset request waited";
  EXPECT_LE(meter->GetEngine().HistoryLength10(), 2);
  EXPECT_EQ(Param(kTracking), 0);  // not pushed while the lock was taken
  Block(in, kBlock, position + kBlock, true);
  EXPECT_EQ(Param(kTracking), 1);
}

// Every relayout rewrites the control list, the controls' hidden flags and
// the panels from their parameters, while the host's parameter calls walk
// the list and show or hide the panels. Each panel ends up shown exactly
// when its parameter is on, on screen and in the layout.
TEST_F(MeterTest, PanelsFollowTheHostsParametersWhileTheWindowIsLaidOut) {
  IGraphics* graphics = meter->GetGUI();
  IPlugGUIResize* resize = meter->GetGUIResize();
  ASSERT_NE(graphics, nullptr);
  const struct {
    int param;
    int backgroundLayer;
  } panels[] = {{kSettings, 44}, {kViewSelector, 59}};

  std::atomic<bool> hostDone{false};
  std::thread host([&] {
    for (int i = 0; i < 300; ++i) {
      const int param = panels[i % 3 == 0 ? 1 : 0].param;
      IPlugAU::SetParamProc(meter.get(), param, kAudioUnitScope_Global, 0, static_cast<float>((i / 2) % 2), 0);
    }
    hostDone = true;
  });
  for (int relayouts = 0; !hostDone; ++relayouts) {
    resize->SetWindowSize(1050.0 + 50.0 * (relayouts % 4), 600.0);
    resize->ResizeGraphics();
  }
  host.join();

  for (const auto& panel : panels) {
    const bool on = meter->GetParam(panel.param)->Bool();
    IControl* background = graphics->GetControl(panel.backgroundLayer);
    EXPECT_EQ(background->IsHidden(), !on) << "parameter " << panel.param;
    const int* hidden = resize->GetLayoutContainerIsHidden(resize->GetViewMode(), background);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(*hidden != 0, !on) << "parameter " << panel.param;
  }
}
