#pragma once
// Parameter sets that a host's thread could not apply at once because
// another thread held the instance lock. Such a thread (a rendering one, as
// far as anyone can tell) must not wait for that lock, so it leaves the set
// here and returns; whoever next holds the lock applies what is left (the
// render thread at its next block, an entry call or a window's set as it
// ends, the window's timer at its next tick), and a window's set or a
// restore applies it first, so that a later set made under the lock wins.
//
// The sets wait in a queue in the order the host made them: a reaction to
// one parameter writes others (a standard writes its target), so "A, B, A"
// must not be replayed as "B, A". The queue is a fixed ring that any number
// of threads post into without a lock (each post claims a cell by its
// position, writes it, then publishes it through the cell's sequence);
// taking happens under the instance lock, so one thread at a time takes.
// When the ring is full, a post falls back to one slot per parameter that
// holds that parameter's latest value (a later set of the parameter replaces
// an earlier one there). Every post is numbered; a take applies what it
// found in that order, and never a set older than one already applied to
// the same parameter. So the latest set of each parameter always wins. Only
// the sets that met a full ring (or one still being posted as a take ran)
// may leave the host's order: a parameter set again and again past the
// ring's capacity loses intermediate values, and one of them may be applied
// ahead of sets made before it.
//
// For each parameter the value and number of its latest post are kept too,
// until that post is applied, so that a host reading the parameter back
// while the lock is held gets what it set last.
//
// Posting and taking allocate nothing; the ring, the slots and the take's
// scratch are sized at construction.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class DeferredParamSets {
  static_assert(std::atomic<double>::is_always_lock_free, "a post from the audio thread must not lock");
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "a post from the audio thread must not lock");

public:
  static constexpr size_t kQueueCapacity = 256;  // a power of two

  explicit DeferredParamSets(int nParams)
      : mNParams(nParams > 0 ? nParams : 0),
        mCells(new Cell[kQueueCapacity]),
        mOverflow(new Latest[static_cast<size_t>(mNParams)]),
        mLatest(new Latest[static_cast<size_t>(mNParams)]),
        mTaken(new Set[kQueueCapacity + static_cast<size_t>(mNParams)]),
        mAppliedOrder(new uint64_t[static_cast<size_t>(mNParams)]()) {
    for (size_t i = 0; i < kQueueCapacity; ++i) mCells[i].sequence.store(i, std::memory_order_relaxed);
  }
  DeferredParamSets(const DeferredParamSets&) = delete;
  DeferredParamSets& operator=(const DeferredParamSets&) = delete;

  // [any thread] Leaves a set of parameter paramIdx (in range) for later.
  void Post(int paramIdx, double value) {
    const uint64_t order = mNextOrder.fetch_add(1, std::memory_order_relaxed);
    const Set set{order, paramIdx, value};
    RaiseLatest(set);
    if (!TryEnqueue(set)) RaiseSlot(mOverflow[Index(paramIdx)], set);
    mAny.store(true, std::memory_order_seq_cst);
  }

  // [any thread] Whether a set may be waiting (cheap; checked every block).
  bool Any() const { return mAny.load(std::memory_order_seq_cst); }

  // [any thread] The value of the latest set of paramIdx still waiting, if one is.
  bool Waiting(int paramIdx, double* value) const {
    const Latest& latest = mLatest[Index(paramIdx)];
    if (latest.order.load(std::memory_order_acquire) == 0) return false;
    *value = latest.value.load(std::memory_order_relaxed);
    return true;
  }

  // [under the instance lock] Calls apply(paramIdx, value) for every waiting
  // set, in the order they were made, and forgets them. Allocates nothing.
  // A take called from inside apply (a reaction that sets a parameter the
  // way a window does) does nothing: what is left waits for the next one.
  template <class Apply>
  void TakeAll(Apply&& apply) {
    if (mTaking || !mAny.exchange(false, std::memory_order_acq_rel)) return;
    mTaking = true;
    size_t nTaken = 0;
    Set set{};
    // At most one ring's worth: posts that refill it meanwhile wait for the next take.
    while (nTaken < kQueueCapacity && TryDequeue(&set)) InsertByOrder(set, nTaken++);
    if (nTaken == kQueueCapacity) mAny.store(true, std::memory_order_seq_cst);
    for (int idx = 0; idx < mNParams; ++idx) {
      Latest& slot = mOverflow[Index(idx)];
      const uint64_t order = slot.order.exchange(0, std::memory_order_acq_rel);
      if (order != 0) InsertByOrder(Set{order, idx, slot.value.load(std::memory_order_relaxed)}, nTaken++);
    }
    for (size_t i = 0; i < nTaken; ++i) {
      const Set& taken = mTaken[i];
      uint64_t& applied = mAppliedOrder[Index(taken.paramIdx)];
      if (taken.order < applied) continue;  // a later set of it is in already
      applied = taken.order;
      apply(taken.paramIdx, taken.value);
      // Forgotten once it is in the parameter, and only if no later set came.
      uint64_t expected = taken.order;
      mLatest[Index(taken.paramIdx)].order.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
    mTaking = false;
  }

private:
  struct Set {
    uint64_t order;  // 1 for the first post, and so on
    int paramIdx;
    double value;
  };
  struct Cell {
    std::atomic<uint64_t> sequence{0};  // position it may be written at; position + 1 once written
    Set set{};
  };
  struct Latest {
    std::atomic<uint64_t> order{0};  // 0: none
    std::atomic<double> value{0.0};
  };

  static size_t Index(int paramIdx) { return static_cast<size_t>(paramIdx); }

  bool TryEnqueue(const Set& set) {
    uint64_t position = mEnqueuePosition.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = mCells[position & (kQueueCapacity - 1)];
      const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
      const int64_t lag = static_cast<int64_t>(sequence - position);
      if (lag == 0) {
        if (mEnqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.set = set;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lag < 0) {
        return false;  // full: the cell still holds a set from a lap ago
      } else {
        position = mEnqueuePosition.load(std::memory_order_relaxed);
      }
    }
  }

  // A cell claimed but not yet written ends this take; it and what follows
  // it wait for the next one (its poster raises mAny once it is written).
  bool TryDequeue(Set* set) {
    Cell& cell = mCells[mDequeuePosition & (kQueueCapacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != mDequeuePosition + 1) return false;
    *set = cell.set;
    cell.sequence.store(mDequeuePosition + kQueueCapacity, std::memory_order_release);
    ++mDequeuePosition;
    return true;
  }

  // Writes the value, then raises the order unless a later set is there.
  // Of two sets of one parameter posted at once on two threads (an order
  // no host can mean), either value may be the one kept.
  static void RaiseSlot(Latest& slot, const Set& set) {
    uint64_t current = slot.order.load(std::memory_order_relaxed);
    slot.value.store(set.value, std::memory_order_relaxed);
    while (current < set.order &&
           !slot.order.compare_exchange_weak(current, set.order, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
  void RaiseLatest(const Set& set) { RaiseSlot(mLatest[Index(set.paramIdx)], set); }

  // Insertion into mTaken[0, count), kept ascending by order. What a take
  // finds is nearly in order already.
  void InsertByOrder(const Set& set, size_t count) {
    size_t at = count;
    while (at > 0 && mTaken[at - 1].order > set.order) {
      mTaken[at] = mTaken[at - 1];
      --at;
    }
    mTaken[at] = set;
  }

  int mNParams;
  std::unique_ptr<Cell[]> mCells;
  std::unique_ptr<Latest[]> mOverflow;  // one per parameter, for a full ring
  std::unique_ptr<Latest[]> mLatest;    // one per parameter: its latest set not yet applied
  std::unique_ptr<Set[]> mTaken;        // scratch of TakeAll, sized once
  std::unique_ptr<uint64_t[]> mAppliedOrder;  // [under the instance lock] per parameter
  std::atomic<uint64_t> mEnqueuePosition{0};
  uint64_t mDequeuePosition = 0;  // [under the instance lock]
  bool mTaking = false;           // [under the instance lock]
  std::atomic<uint64_t> mNextOrder{1};
  std::atomic<bool> mAny{false};
};
