// The audio road measuring while another thread changes parameters and
// resets the measurement, and a third reads the histories as drawing does.

#include <atomic>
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
