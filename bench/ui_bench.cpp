// Drawing the meter's whole window headless, with 1 min, 1 h and 24 h of
// history (a restored synthetic state), the 10 s and the 24 h history
// window, at 100 % and 200 %. For each case it prints
//   redraw_ms full SCALE HISTORY WINDOW VALUE   the median repaint of the whole
//                                               window with every kept
//                                               picture and layer dropped, as
//                                               after a resize
//   redraw_ms tick SCALE HISTORY WINDOW VALUE   the mean timer tick while
//                                               audio comes in with the
//                                               transport running, two
//                                               blocks between ticks
//   ui_load_ms_per_s SCALE HISTORY WINDOW VALUE the main thread's drawing
//                                               work per second of audio at
//                                               the view's own tick rate
// Usage: ui_bench [FULL_REPEATS [TICKS [HISTORY [WINDOW [LOAD_SECONDS [SCALE]]]]]]
// (run only that history length, history window and scale). The steady
// ticks and the load run in functions of their own, so that a profile
// (callgrind --toggle-collect=...Tick...) tells their ticks apart by caller.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundle.h"
#include "tests/Projects/Quorvel_Loudness_Meter/pictures/HistoryWindow.h"

using namespace qlm::pictures;

namespace {

using Clock = std::chrono::steady_clock;

template <class Work>
double Milliseconds(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The steady tick: two 480-sample blocks at 48 kHz between ticks.
constexpr int kBlocksPerTick = 2;
// The view's own timer: 120 ticks a second.
constexpr int kTicksPerSecond = 120;

// Milliseconds of ticking (dirty scan and draw) per second of audio, ticks
// at the view's rate with the audio between them.
[[gnu::noinline]] double LoadPerSecond(HistoryWindow& meter, int seconds) {
  const int frames = int(HistoryWindow::kRate) / kTicksPerSecond;
  double busy = 0.0;
  for (int i = 0; i < seconds * kTicksPerSecond; ++i) {
    meter.PlayFrames(frames);
    busy += Milliseconds([&] { meter.Tick(); });
  }
  return busy / seconds;
}

// Milliseconds of the mean steady tick.
[[gnu::noinline]] double SteadyTick(HistoryWindow& meter, int ticks) {
  double ticking = 0.0;
  for (int i = 0; i < ticks; ++i) {
    meter.Play(kBlocksPerTick);
    ticking += Milliseconds([&] { meter.Tick(); });
  }
  return ticking / ticks;
}

struct History {
  const char* name;
  int64_t slots;
};
struct Window {
  const char* name;
  int index;
};

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int ticks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  const std::string onlyHistory = argc > 3 ? argv[3] : "";
  const std::string onlyWindow = argc > 4 ? argv[4] : "";
  const int loadSeconds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  const int onlyScale = argc > 6 ? std::atoi(argv[6]) : 0;
  RegisteredMeterBundle bundle(QLM_BENCH_BUNDLE);
  const History histories[] = {{"1min", kSlotsPerMinute}, {"1h", kSlotsPerHour}, {"24h", kSlotsPerDay}};
  const Window windows[] = {{"10s", kTenSecondWindow}, {"24h", kDayWindow}};
  for (int scale : {100, 200}) {
    if (onlyScale != 0 && onlyScale != scale) continue;
    for (const History& history : histories) {
      if (!onlyHistory.empty() && onlyHistory != history.name) continue;
      for (const Window& window : windows) {
        if (!onlyWindow.empty() && onlyWindow != window.name) continue;
        HistoryWindow meter(history.slots, scale / 100.0);
        meter.ChooseWindow(window.index);
        meter.DrawAll();
        std::vector<double> full;
        for (int i = 0; i < repeats; ++i) full.push_back(Milliseconds([&] { meter.DrawAllAfresh(); }));
        meter.RunTransport();
        const double tick = SteadyTick(meter, ticks);
        const double load = LoadPerSecond(meter, loadSeconds);
        std::printf("redraw_ms full %d %s %s %.3f\n", scale, history.name, window.name, Median(full));
        std::printf("redraw_ms tick %d %s %s %.3f\n", scale, history.name, window.name, tick);
        std::printf("ui_load_ms_per_s %d %s %s %.3f\n", scale, history.name, window.name, load);
        std::fflush(stdout);
      }
    }
  }
  return bundle.Release() ? 0 : 1;
}
