#include "Projects/Quorvel_Loudness_Meter/Quorvel_Housekeeper.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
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
  bool stop = false;
  std::thread worker;  // not joinable when the system refused a thread
};

// Guards gRecord and everything in it; a sweep holds it throughout. Constant
// initialised with nothing to destroy, so it is usable at any time, during
// the program's exit and the module's unload included.
std::mutex gLock;
Record* gRecord = nullptr;

// What the thread waits on between sweeps: posted to stop it, and by Wake.
// A post is an atomic increment and, with the thread waiting, one futex
// wake: the audio thread may give it. gWakePosted keeps the count at one
// post a sweep however often the audio thread wakes. Made once per load of
// the module (under gLock), before any engine can wake it.
sem_t gWake;
std::atomic<bool> gWakeMade{false};
std::atomic<bool> gWakePosted{false};

// HoldBack objects alive: sweeps pass over every engine meanwhile.
std::atomic<int> gHeldBack{0};

void MakeWake() {
  if (gWakeMade.load(std::memory_order_relaxed)) return;
  if (sem_init(&gWake, 0, 0) == 0) gWakeMade.store(true, std::memory_order_release);
}

// [under gLock, which it lets go while it waits] Returns after the sweep
// period, or at once when posted.
void WaitForWake(std::unique_lock<std::mutex>& lock) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(kSweepPeriod).count();
  until.tv_nsec += static_cast<long>(period);
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  lock.unlock();
  if (gWakeMade.load(std::memory_order_acquire)) {
    while (sem_timedwait(&gWake, &until) != 0 && errno == EINTR) {
    }
  } else {
    std::this_thread::sleep_for(kSweepPeriod);
  }
  lock.lock();
}

// A sweep that runs short of memory leaves the stocks short (the engines
// measure on without them) and tries again at the next one: nothing thrown
// here may end the thread, and with it the process.
void SweepEngine(const LoudnessMeter& engine) {
  try {
    engine.ReleaseRetired();
  } catch (const std::exception&) {
  }
}

void Sweep(Record* record) {
  std::unique_lock<std::mutex> lock(gLock);
  while (!record->stop) {
    gWakePosted.store(false, std::memory_order_relaxed);  // wakes from here on sweep again
    if (gHeldBack.load(std::memory_order_acquire) == 0)
      for (const LoudnessMeter* engine : record->engines) SweepEngine(*engine);
    WaitForWake(lock);
  }
}

void PostWake() {
  if (gWakeMade.load(std::memory_order_acquire)) sem_post(&gWake);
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
  if (gRecord && gRecord->worker.joinable()) new (&gRecord->worker) std::thread();
  if (gWakeMade.load(std::memory_order_relaxed) && sem_init(&gWake, 0, 0) != 0) gWakeMade.store(false);
  gWakePosted.store(false, std::memory_order_relaxed);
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
  MakeWake();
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
  PostWake();
  if (finished->worker.joinable()) finished->worker.join();
  delete finished;
}

void Wake() {
  if (!gWakePosted.exchange(true, std::memory_order_acq_rel)) PostWake();
}

HoldBack::HoldBack() {
  gHeldBack.fetch_add(1, std::memory_order_acq_rel);
  // A sweep under way ends before this returns.
  std::lock_guard<std::mutex> waitForSweep(gLock);
}

HoldBack::~HoldBack() {
  gHeldBack.fetch_sub(1, std::memory_order_acq_rel);
  Wake();
}

}  // namespace housekeeper
