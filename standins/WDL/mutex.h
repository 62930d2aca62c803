#pragma once
// WDL_Mutex: a recursive mutex (the same thread may enter it again);
// WDL_MutexLock: holds one for the lifetime of a scope, and does nothing
// when given null.

#include <atomic>
#include <mutex>

class WDL_Mutex {
public:
  WDL_Mutex() = default;
  WDL_Mutex(const WDL_Mutex&) = delete;
  WDL_Mutex& operator=(const WDL_Mutex&) = delete;

  void Enter() {
    if (mMutex.try_lock()) return;
    mWaiting.fetch_add(1);
    mMutex.lock();
    mWaiting.fetch_sub(1);
  }
  void Leave() { mMutex.unlock(); }
  // Enters only when free (or already held by this thread).
  bool TryEnter() { return mMutex.try_lock(); }
  // Threads blocked in Enter right now: lets a test know that another thread
  // has reached the lock it holds, without guessing how long that takes.
  int Waiting() const { return mWaiting.load(); }

private:
  std::recursive_mutex mMutex;
  std::atomic<int> mWaiting{0};
};

class WDL_MutexLock {
public:
  explicit WDL_MutexLock(WDL_Mutex* mutex) : mMutex(mutex) {
    if (mMutex) mMutex->Enter();
  }
  ~WDL_MutexLock() {
    if (mMutex) mMutex->Leave();
  }
  WDL_MutexLock(const WDL_MutexLock&) = delete;
  WDL_MutexLock& operator=(const WDL_MutexLock&) = delete;

private:
  WDL_Mutex* mMutex;
};
