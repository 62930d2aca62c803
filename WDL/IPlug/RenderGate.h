#pragma once
// RenderGate: keeps a host's changes to what a render reads (the block size
// and its scratch buffers, stream formats, connections, the rate, the
// initialised state) apart from renders through the fast-dispatch function,
// which take no lock.
//
// The render never waits: it counts itself in and goes ahead unless a change
// is being made, and otherwise counts itself out and fails at once. A change
// closes the gate, waits for the renders inside to leave (one block at most)
// and opens it when it is done, so nothing a render uses is freed or
// rewritten under it. Both sides use sequentially consistent operations: a
// render counts itself in before it looks at the gate, and a change closes
// the gate before it looks at the count, so one of the two always sees the
// other. Changes come one at a time (under the instance lock) and may nest:
// only the outermost closes and opens.

#include <atomic>
#include <thread>

class RenderGate {
public:
  // [audio thread] True when the render may go ahead; then Leave() follows.
  bool TryEnter() {
    mInside.fetch_add(1);
    if (!mClosed.load()) return true;
    mInside.fetch_sub(1, std::memory_order_release);
    return false;
  }
  void Leave() { mInside.fetch_sub(1, std::memory_order_release); }

  // [changing thread, under the instance lock] Must not be called from inside
  // a render of the same unit: that render would never leave.
  void Close() {
    if (mDepth++ > 0) return;
    mClosed.store(true);
    while (mInside.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  void Open() {
    if (--mDepth == 0) mClosed.store(false, std::memory_order_release);
  }

private:
  std::atomic<int> mInside{0};
  std::atomic<bool> mClosed{false};
  int mDepth = 0;  // [under the instance lock]
};
