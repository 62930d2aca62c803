#pragma once
// Parameter sets that the render thread could not apply at once because
// another thread held the instance lock. The render thread must not wait for
// that lock, so it leaves the set here and returns; whoever next holds the
// lock applies what is left (the render thread at its next block, or the
// entry call that held the lock, as it ends).
//
// One slot per parameter holds the latest value and the order in which it
// arrived, so a later set of the same parameter replaces an earlier one and
// sets of different parameters are applied in the order the host made them
// (a standard's reaction writes other parameters, which a later set of those
// must still override). Posting is lock-free and allocates nothing; taking
// happens under the instance lock, so one thread at a time takes.
//
// A slot is written value first, then order; the taker clears the order
// first, then reads the value. A post that races a take is then either taken
// now with its value, or left for the next take (at worst its value is
// applied twice), never lost.

#include <atomic>
#include <cstdint>
#include <memory>

class DeferredParamSets {
  static_assert(std::atomic<double>::is_always_lock_free, "a post from the audio thread must not lock");
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "a post from the audio thread must not lock");

public:
  explicit DeferredParamSets(int nParams)
      : mSlots(new Slot[static_cast<size_t>(nParams > 0 ? nParams : 0)]),
        mTaken(new Taken[static_cast<size_t>(nParams > 0 ? nParams : 0)]),
        mNParams(nParams > 0 ? nParams : 0) {}
  DeferredParamSets(const DeferredParamSets&) = delete;
  DeferredParamSets& operator=(const DeferredParamSets&) = delete;

  // [any thread] Leaves a set of parameter paramIdx (in range) for later.
  void Post(int paramIdx, double value) {
    Slot& slot = mSlots[static_cast<size_t>(paramIdx)];
    slot.value.store(value, std::memory_order_relaxed);
    slot.order.store(mNextOrder.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
    mAny.store(true, std::memory_order_release);
  }

  // [any thread] Whether a set may be waiting (cheap; checked every block).
  bool Any() const { return mAny.load(std::memory_order_acquire); }

  // [under the instance lock] Calls apply(paramIdx, value) for every waiting
  // set, oldest first, and forgets them. Allocates nothing.
  template <class Apply>
  void TakeAll(Apply&& apply) {
    if (!mAny.exchange(false, std::memory_order_acq_rel)) return;
    int nTaken = 0;
    for (int idx = 0; idx < mNParams; ++idx) {
      Slot& slot = mSlots[static_cast<size_t>(idx)];
      const uint64_t order = slot.order.exchange(0, std::memory_order_acq_rel);
      if (order == 0) continue;
      InsertByOrder(Taken{order, idx, slot.value.load(std::memory_order_relaxed)}, nTaken++);
    }
    for (int i = 0; i < nTaken; ++i) apply(mTaken[static_cast<size_t>(i)].paramIdx, mTaken[static_cast<size_t>(i)].value);
  }

private:
  struct Slot {
    std::atomic<uint64_t> order{0};  // 0: nothing waiting
    std::atomic<double> value{0.0};
  };
  struct Taken {
    uint64_t order;
    int paramIdx;
    double value;
  };

  // Insertion into mTaken[0, count), kept ascending by order.
  void InsertByOrder(const Taken& taken, int count) {
    int at = count;
    while (at > 0 && mTaken[static_cast<size_t>(at - 1)].order > taken.order) {
      mTaken[static_cast<size_t>(at)] = mTaken[static_cast<size_t>(at - 1)];
      --at;
    }
    mTaken[static_cast<size_t>(at)] = taken;
  }

  std::unique_ptr<Slot[]> mSlots;
  std::unique_ptr<Taken[]> mTaken;  // scratch of TakeAll, sized once
  int mNParams;
  std::atomic<uint64_t> mNextOrder{1};
  std::atomic<bool> mAny{false};
};
