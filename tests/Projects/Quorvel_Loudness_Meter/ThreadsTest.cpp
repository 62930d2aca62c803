// The audio road measuring while another thread changes parameters and
// resets the measurement, and a third reads the histories as drawing does.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "MeterFixture.h"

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
