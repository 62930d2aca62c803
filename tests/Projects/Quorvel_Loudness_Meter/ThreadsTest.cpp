// The audio road measuring while another thread changes parameters and
// resets the measurement, and a third reads the histories as drawing does.

#include <atomic>
#include <chrono>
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

// A reset request carried out by the audio road must not wait for the
// instance lock, which a host or interface thread may hold for long; the
// push of tracking waits for the first block in which the lock is free.
TEST_F(MeterTest, AudioRoadResetDoesNotWaitForTheInstanceLock) {
  Open();
  Start();
  Play(1.0, 0, false, [](Signal& s, long f) { s.Sine(0, -20.0, 1000.0, 48000.0, f); });
  SetValue(kTracking, 0);
  meter->GetTimeline().mResetRequest = true;

  std::future<void> block;
  {
    WDL_MutexLock heldElsewhere(&meter->GetMutex());
    block = std::async(std::launch::async, [&] {
      Signal in(kBlock);
      Block(in, kBlock, 0, true);
    });
    const bool done = block.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the audio road waited for the instance lock";
    EXPECT_LE(meter->GetEngine().HistoryLength10(), 2);
  }
  block.wait();
  EXPECT_EQ(Param(kTracking), 0);  // not pushed while the lock was taken
  Signal in(kBlock);
  Block(in, kBlock, kBlock, true);
  EXPECT_EQ(Param(kTracking), 1);
}
