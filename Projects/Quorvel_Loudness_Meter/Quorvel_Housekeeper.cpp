#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <new>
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

// What exists while an engine is joined.
struct Record {
  std::vector<const LoudnessMeter*> engines;
  std::condition_variable wake;
  bool stop = false;
  std::thread worker;  // not joinable when the system refused a thread
};

// Guards gRecord and everything in it; a sweep holds it throughout. Constant
// initialised with nothing to destroy, so it is usable at any time, during
// the program's exit and the module's unload included.
std::mutex gLock;
Record* gRecord = nullptr;

void Sweep(Record* record) {
  std::unique_lock<std::mutex> lock(gLock);
  while (!record->stop) {
    for (const LoudnessMeter* engine : record->engines) engine->ReleaseRetired();
    record->wake.wait_for(lock, kSweepPeriod, [record] { return record->stop; });
  }
}

void LockForFork() { gLock.lock(); }
void UnlockInParent() { gLock.unlock(); }

// The child runs only the thread that forked. Its copy of the record names
// a thread it does not have, and the wait state may count that thread as a
// waiter: neither can be joined, detached or destroyed there. Fresh ones are
// made in their place (the old ones end unused, as they hold no memory of
// their own), and the engines stay, for the child's own thread, started
// when an engine next joins. Nothing here allocates.
void ForgetThreadInChild() {
  if (gRecord && gRecord->worker.joinable()) {
    new (&gRecord->worker) std::thread();
    new (&gRecord->wake) std::condition_variable();
  }
  gLock.unlock();
}

// [under gLock] Once per load of the module: the handlers go with the
// module's unload.
void WatchForks() {
  static bool watching = false;
  if (watching) return;
  watching = pthread_atfork(LockForFork, UnlockInParent, ForgetThreadInChild) == 0;
}

void StartThread(Record& record) {
  try {
    record.worker = std::thread(Sweep, &record);
  } catch (const std::exception&) {
    // No thread to be had: the windows' timers and the hosts' calls sweep.
  }
}

}  // namespace

void Join(const LoudnessMeter& engine) {
  std::lock_guard<std::mutex> lock(gLock);
  WatchForks();
  if (!gRecord) gRecord = new Record;
  gRecord->engines.push_back(&engine);
  if (!gRecord->worker.joinable()) StartThread(*gRecord);
}

void Leave(const LoudnessMeter& engine) {
  Record* finished = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gRecord) return;
    std::vector<const LoudnessMeter*>& engines = gRecord->engines;
    engines.erase(std::remove(engines.begin(), engines.end(), &engine), engines.end());
    if (!engines.empty()) return;
    // The last engine: the record goes with the thread, outside the lock
    // that the thread needs to see its stop.
    finished = gRecord;
    gRecord = nullptr;
    finished->stop = true;
  }
  finished->wake.notify_all();
  if (finished->worker.joinable()) finished->worker.join();
  delete finished;
}

}  // namespace housekeeper
