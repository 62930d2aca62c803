#pragma once
// Storage of one loudness history, shared between one writer and readers.
//
// - Elements live in fixed pages of 65536 that never move, so growth never
//   copies the history and never invalidates what a reader is looking at;
//   only the small page table is replaced (and retired) when it fills.
// - Elements are relaxed atomics: a reader may see an old or a new value of
//   a slot being rewritten, never a torn one.
// - Storage that leaves the history (old page tables, pages replaced by a
//   pre-roll or a restore) goes to a RetireList and is freed only when no
//   reader is inside a ReaderGate (see LoudnessMeter for who frees it).
// - Only the thread holding the engine's turn (see Quorvel_Handover.h)
//   calls the writing operations.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Counts the readers inside the histories right now.
class ReaderGate {
 public:
  void Enter() const { mActive.fetch_add(1, std::memory_order_seq_cst); }
  void Leave() const { mActive.fetch_sub(1, std::memory_order_seq_cst); }
  bool Idle() const { return mActive.load(std::memory_order_seq_cst) == 0; }

 private:
  mutable std::atomic<int> mActive{0};
};

// Storage waiting until no reader can still hold it.
class RetireList {
 public:
  RetireList() { mEntries.reserve(64); }
  ~RetireList() { FreeAll(); }
  RetireList(const RetireList&) = delete;
  RetireList& operator=(const RetireList&) = delete;

  template <class T>
  void RetireArray(T* array) {
    mEntries.push_back({array, [](void* p) { delete[] static_cast<T*>(p); }});
  }
  template <class T>
  void RetireObject(T* object) {
    mEntries.push_back({object, [](void* p) { delete static_cast<T*>(p); }});
  }
  void TakeAll(RetireList& other) {
    mEntries.insert(mEntries.end(), other.mEntries.begin(), other.mEntries.end());
    other.mEntries.clear();
  }
  void Swap(RetireList& other) { mEntries.swap(other.mEntries); }
  void FreeAll() {
    for (const Entry& e : mEntries) e.free(e.pointer);
    mEntries.clear();
  }
  bool Empty() const { return mEntries.empty(); }

 private:
  struct Entry {
    void* pointer;
    void (*free)(void*);
  };
  std::vector<Entry> mEntries;
};

template <class T>
class PagedHistory {
 public:
  static constexpr int kPageBits = 16;
  static constexpr size_t kPageSize = size_t(1) << kPageBits;
  using Cell = std::atomic<T>;

  explicit PagedHistory(T gapFill) : mGapFill(gapFill) {}
  ~PagedHistory() {
    for (Cell* page : mOwnedPages) delete[] page;
    delete mTable.load(std::memory_order_relaxed);
  }
  PagedHistory(const PagedHistory&) = delete;
  PagedHistory& operator=(const PagedHistory&) = delete;

  // [turn holder] Number of elements written.
  size_t Size() const { return mSize; }
  T GapFill() const { return mGapFill; }

  // [any thread, inside a ReaderGate] Element i < the published length.
  T Get(size_t i) const {
    const Table* table = mTable.load(std::memory_order_seq_cst);
    return table->pages[i >> kPageBits][i & (kPageSize - 1)].load(std::memory_order_relaxed);
  }

  // [turn holder] Element i < Size().
  T At(size_t i) const {
    return mOwnedPages[i >> kPageBits][i & (kPageSize - 1)].load(std::memory_order_relaxed);
  }

  // [turn holder] Sets slot k, appending gap fill up to it when k >= Size().
  void Set(size_t k, T value, RetireList& retired) {
    if (k >= mSize) {
      EnsureCapacity(k + 1, retired);
      for (size_t i = mSize; i < k; ++i) CellAt(i).store(mGapFill, std::memory_order_relaxed);
      mSize = k + 1;
    }
    CellAt(k).store(value, std::memory_order_relaxed);
  }

  // [turn holder] Keeps one element holding value; the pages stay allocated.
  void CutToOne(T value, RetireList& retired) {
    EnsureCapacity(1, retired);
    CellAt(0).store(value, std::memory_order_relaxed);
    mSize = 1;
  }

  // [turn holder] Puts count copies of value in front. The shifted history
  // is built in new pages so a reader of the old layout stays undisturbed.
  void Prepend(size_t count, T value, RetireList& retired) {
    if (count == 0) return;
    PagedHistory fresh(mGapFill);
    fresh.EnsureCapacity(mSize + count, retired);
    for (size_t i = 0; i < count; ++i) fresh.CellAt(i).store(value, std::memory_order_relaxed);
    for (size_t i = 0; i < mSize; ++i) fresh.CellAt(count + i).store(At(i), std::memory_order_relaxed);
    fresh.mSize = mSize + count;
    AdoptFrom(fresh, retired);
  }

  // [any thread, on a history nobody else sees] Replaces the contents.
  void Assign(const std::vector<T>& values, RetireList& retired) {
    EnsureCapacity(values.size(), retired);
    for (size_t i = 0; i < values.size(); ++i) CellAt(i).store(values[i], std::memory_order_relaxed);
    mSize = values.size();
  }

  // [turn holder] Takes over other's storage; this one's goes to `retired`.
  void AdoptFrom(PagedHistory& other, RetireList& retired) {
    for (Cell* page : mOwnedPages) retired.RetireArray(page);
    mOwnedPages.swap(other.mOwnedPages);
    other.mOwnedPages.clear();
    Table* mine = mTable.load(std::memory_order_relaxed);
    mTable.store(other.mTable.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    other.mTable.store(nullptr, std::memory_order_relaxed);
    if (mine) retired.RetireObject(mine);
    mSize = other.mSize;
    other.mSize = 0;
  }

  // Bytes held by pages and the table (for memory reports).
  size_t BytesAllocated() const {
    const Table* table = mTable.load(std::memory_order_relaxed);
    return mOwnedPages.size() * kPageSize * sizeof(Cell) +
           (table ? table->capacity * sizeof(Cell*) : 0) + mOwnedPages.capacity() * sizeof(Cell*);
  }

 private:
  struct Table {
    explicit Table(size_t n) : capacity(n), pages(new Cell*[n]()) {}
    size_t capacity;
    std::unique_ptr<Cell*[]> pages;
  };

  Cell& CellAt(size_t i) { return mOwnedPages[i >> kPageBits][i & (kPageSize - 1)]; }

  void EnsureCapacity(size_t elements, RetireList& retired) {
    const size_t pagesNeeded = (elements + kPageSize - 1) >> kPageBits;
    if (pagesNeeded <= mOwnedPages.size()) return;
    Table* table = mTable.load(std::memory_order_relaxed);
    if (!table || table->capacity < pagesNeeded) {
      size_t capacity = table ? table->capacity : 4;
      while (capacity < pagesNeeded) capacity *= 2;
      Table* grown = new Table(capacity);
      for (size_t p = 0; p < mOwnedPages.size(); ++p) grown->pages[p] = mOwnedPages[p];
      table = grown;
      Table* old = mTable.load(std::memory_order_relaxed);
      AddPages(pagesNeeded, table);
      mTable.store(grown, std::memory_order_seq_cst);
      if (old) retired.RetireObject(old);
      return;
    }
    AddPages(pagesNeeded, table);
  }

  void AddPages(size_t pagesNeeded, Table* table) {
    while (mOwnedPages.size() < pagesNeeded) {
      Cell* page = new Cell[kPageSize];
      table->pages[mOwnedPages.size()] = page;
      mOwnedPages.push_back(page);
    }
  }

  T mGapFill;
  size_t mSize = 0;
  std::vector<Cell*> mOwnedPages;  // [turn holder]
  std::atomic<Table*> mTable{nullptr};
};
