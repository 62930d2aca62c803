#pragma once
// Memory made ready off the audio thread for the writer of the histories and
// the gated sets.
//
// - The writer (the engine's turn holder, one thread at a time) takes every
//   new page, leaf and page directory from a stock of blocks of its size, so
//   while a stock lasts the audio thread never calls the allocator.
// - A thread that frees retired storage (never the audio thread) also tops
//   the stocks up (Refill): a standing stock for the blocks that growth
//   takes steadily (pages, leaves), plus the blocks the writer asked for
//   ahead (Expect) for the rare ones, such as a directory about to outgrow
//   itself.
// - A refill writes every block it stocks whole, so that the system backs
//   all its pages there: the writer's first write into a block would
//   otherwise take the page faults, on the audio thread.
// - Each stock is a stack of free blocks linked through their first bytes.
//   Refillers push; only the writer pops, so a block cannot leave and come
//   back while a pop looks at it. Refillers take turns through a try-lock
//   that the writer never takes: nobody waits for anybody.
// - A stock that ran dry is met by the allocator, as without a pool, and
//   counted (Misses).
// - Every block is plain ::operator new memory of its size and is freed with
//   Free, whether it came from a stock or not.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

class BlockPool {
 public:
  BlockPool() = default;
  ~BlockPool() {
    for (Kind& kind : mKinds) {
      for (FreeBlock* block = kind.top.load(std::memory_order_relaxed); block;) {
        FreeBlock* next = block->next;
        Free(block);
        block = next;
      }
    }
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  static void* Allocate(size_t bytes) { return ::operator new(bytes); }
  static void Free(void* block) { ::operator delete(block); }

  // [before the writer's first Take] Keeps at least `count` blocks of
  // `bytes` in stock (kinds of block that share a size share the stock).
  void Keep(size_t bytes, int count) {
    Kind* kind = KindOf(bytes);
    if (kind && kind->standing.load(std::memory_order_relaxed) < count)
      kind->standing.store(count, std::memory_order_relaxed);
  }

  // [writer] A block of `bytes` (at least a pointer's size).
  void* Take(size_t bytes) {
    Kind* kind = KindOf(bytes);
    FreeBlock* block = kind ? Pop(*kind) : nullptr;
    if (!block) {
      mMisses.fetch_add(1, std::memory_order_relaxed);
      return Allocate(bytes);
    }
    kind->stocked.fetch_sub(1, std::memory_order_relaxed);
    int expected = kind->expected.load(std::memory_order_relaxed);
    while (expected > 0 &&
           !kind->expected.compare_exchange_weak(expected, expected - 1, std::memory_order_relaxed)) {
    }
    return block;
  }

  // [writer] One more block of `bytes` is wanted soon: the next refill
  // stocks it.
  void Expect(size_t bytes) {
    Kind* kind = KindOf(bytes);
    if (!kind) return;
    // Bounded: an expectation whose store was replaced before it grew stays
    // in stock for the next store, and does not pile up.
    int expected = kind->expected.load(std::memory_order_relaxed);
    while (expected < kMaxExpected &&
           !kind->expected.compare_exchange_weak(expected, expected + 1, std::memory_order_relaxed)) {
    }
  }

  // [any thread but the audio thread] Tops every stock up; returns at once
  // when another thread is refilling.
  void Refill() {
    std::unique_lock<std::mutex> refilling(mRefilling, std::try_to_lock);
    if (!refilling.owns_lock()) return;
    for (Kind& kind : mKinds) {
      const size_t bytes = kind.bytes.load(std::memory_order_acquire);
      if (bytes == 0) continue;
      const int wanted = kind.standing.load(std::memory_order_relaxed) + kind.expected.load(std::memory_order_relaxed);
      for (int stocked = kind.stocked.load(std::memory_order_relaxed); stocked < wanted; ++stocked) {
        Push(kind, static_cast<FreeBlock*>(AllocateBacked(bytes)));
        kind.stocked.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  // [any thread] Blocks the writer had to allocate itself.
  int64_t Misses() const { return mMisses.load(std::memory_order_relaxed); }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Kind {
    std::atomic<size_t> bytes{0};  // 0: a free entry
    std::atomic<int> standing{0};
    std::atomic<int> expected{0};
    std::atomic<int> stocked{0};
    std::atomic<FreeBlock*> top{nullptr};
  };
  static constexpr int kKinds = 32;
  static constexpr int kMaxExpected = 64;

  // A block whose pages are all backed by memory already.
  static void* AllocateBacked(size_t bytes) {
    void* block = Allocate(bytes);
    std::memset(block, 0, bytes);
    return block;
  }

  // The entry for blocks of `bytes`, added when missing; null when the
  // table is full (such blocks always come from the allocator).
  Kind* KindOf(size_t bytes) {
    for (Kind& kind : mKinds) {
      size_t held = kind.bytes.load(std::memory_order_acquire);
      if (held == bytes) return &kind;
      if (held == 0 && kind.bytes.compare_exchange_strong(held, bytes, std::memory_order_acq_rel)) return &kind;
      if (held == bytes) return &kind;  // another thread added it just now
    }
    return nullptr;
  }

  static void Push(Kind& kind, FreeBlock* block) {
    block->next = kind.top.load(std::memory_order_relaxed);
    while (!kind.top.compare_exchange_weak(block->next, block, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }

  // Only the writer pops: the top's next cannot change while it is the top.
  static FreeBlock* Pop(Kind& kind) {
    FreeBlock* top = kind.top.load(std::memory_order_acquire);
    while (top && !kind.top.compare_exchange_weak(top, top->next, std::memory_order_acquire, std::memory_order_acquire)) {
    }
    return top;
  }

  Kind mKinds[kKinds];
  std::atomic<int64_t> mMisses{0};
  std::mutex mRefilling;
};
