#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"

namespace housekeeper {

namespace {

// A pool's standing stock lasts some 20 s of steady growth, but the first
// seconds of a measurement take the first pages of every history at once,
// and blocks asked for ahead are stocked only at a sweep. Ten sweeps a
// second keep up with that at any speed a host renders in real time, and
// cost next to nothing.
constexpr auto kSweepPeriod = std::chrono::milliseconds(100);

struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<const LoudnessMeter*> engines;
  std::thread worker;
  std::shared_ptr<bool> stop;  // the running worker's own flag
};

// Never destroyed: nothing may join a thread during the program's exit.
Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

void Sweep(Shared& shared, std::shared_ptr<bool> stop) {
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!*stop) {
    for (const LoudnessMeter* engine : shared.engines) engine->ReleaseRetired();
    shared.wake.wait_for(lock, kSweepPeriod, [&stop] { return *stop; });
  }
}

}  // namespace

void Join(const LoudnessMeter& engine) {
  Shared& shared = TheShared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.engines.push_back(&engine);
  if (shared.worker.joinable()) return;
  auto stop = std::make_shared<bool>(false);
  try {
    shared.worker = std::thread(Sweep, std::ref(shared), stop);
    shared.stop = stop;
  } catch (const std::exception&) {
    // No thread to be had: the windows' timers and the hosts' calls sweep.
  }
}

void Leave(const LoudnessMeter& engine) {
  Shared& shared = TheShared();
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.engines.erase(std::remove(shared.engines.begin(), shared.engines.end(), &engine), shared.engines.end());
    if (!shared.engines.empty() || !shared.worker.joinable()) return;
    *shared.stop = true;
    finished = std::move(shared.worker);
  }
  shared.wake.notify_all();
  finished.join();
}

}  // namespace housekeeper
