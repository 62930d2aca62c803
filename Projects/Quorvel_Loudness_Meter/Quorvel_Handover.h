#pragma once
// Who may change the loudness engine, and how other threads get a change in.
//
// The engine has one "turn": the right to change its state. The audio thread
// takes it for each engine call (one sample of SetInput, one ProcessBlock
// run) and never holds it while waiting on anything, so holding it is always
// short. Another thread (reset button, state restore, sample-rate change)
// never changes the engine directly: it builds a Change (allocating whatever
// it needs on its own thread), posts it in a one-slot mailbox and waits until
// it is applied, either by itself when the turn is free (the host is not
// rendering) or by the audio thread at the start of its next engine call. A
// change made in real-time work (a block, or a host's parameter set, which
// may come from any of its rendering threads) does not queue behind a
// poster: it waits for the turn as the audio thread does and is applied
// there at once. Every
// change is built so that applying it is O(1) (pointer swaps; what it
// replaces is retired and freed later on another thread), and nobody else
// takes the turn for anything longer, so the audio thread never waits for
// more than the O(1) application of a change.

#include <atomic>
#include <thread>

class EngineTurn {
 public:
  // Enters when free or already held by this thread (nesting counts).
  bool TryEnter() {
    const std::thread::id me = std::this_thread::get_id();
    if (mHolder.load(std::memory_order_acquire) == me) {
      ++mDepth;
      return true;
    }
    std::thread::id nobody;
    if (!mHolder.compare_exchange_strong(nobody, me, std::memory_order_seq_cst)) return false;
    mDepth = 1;
    return true;
  }
  void Leave() {
    if (--mDepth == 0) mHolder.store(std::thread::id(), std::memory_order_seq_cst);
  }
  bool HeldByThisThread() const {
    return mHolder.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

 private:
  std::atomic<std::thread::id> mHolder{};
  int mDepth = 0;  // touched only by the holder
};

class LoudnessMeter;

// A change posted by a thread other than the one holding the turn.
class EngineChange {
 public:
  virtual ~EngineChange() = default;
  virtual void Apply(LoudnessMeter& meter) = 0;  // [turn holder]
  std::atomic<bool> applied{false};
};
