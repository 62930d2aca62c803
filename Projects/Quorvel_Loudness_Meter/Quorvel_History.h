#pragma once
// Storage of one loudness history, shared between one writer and readers.
//
// - A history lives in a HistoryStore: sparse pages of cells, allocated on the
//   first write that stores a value other than the gap fill, so a jump far
//   ahead costs one page, and every cell a reader can reach (stored, never
//   stored, beyond the pages) reads as a defined value.
// - Slot k of the history is cell k + shift. A pre-roll lowers the shift: no
//   cell moves, and a reader that kept the old shift still reads its old view.
// - Beside the cells, the writer keeps per-power-of-two summaries (sum and
//   maximum of aligned runs of 64, 128, ... cells), so a range of any length
//   is summarised in time that grows with its log. A run is summarised when
//   the end of the history passes it (O(1) amortised for a write at the end);
//   a rewrite before the end updates every run above its cell.
// - Cells are relaxed atomics: a reader sees an old or a new value of a cell
//   being rewritten, never a torn one. Pages, the leaves that point to them
//   and the directory of leaves are published with release stores after
//   they are filled.
// - Pages, leaves and directories come from the engine's BlockPool once a
//   store is installed (Quorvel_BlockPool.h), so that growth does not call
//   the allocator on the audio thread. A store being built elsewhere takes
//   them from one slab that goes with the store (Quorvel_LargePages.h),
//   sized when it is made for the directories of its reach and what its
//   build stores: one allocation for a short store (a restore of a few
//   seconds takes hundreds of small blocks otherwise), large pages for a
//   long one. What does not fit comes from the allocator.
// - A store made for the engine covers, in its page directories, every cell
//   its history can reach, before and after its start (Reserve): a jump far
//   ahead or a pre-roll then adds pages and leaves, which the pool keeps in
//   stock, and never a grown directory of a size nobody could foresee.
// - Only the runs that lie wholly inside the history (from its first cell to
//   its end) are summarised; a reader uses no other. So a pre-roll's new
//   front takes summary pages level by level as its rewrites reach them,
//   not every level's at its first write.
// - A reset or a restore replaces the whole store (O(1) for the writer); a
//   reset with no replacement at hand restarts the history in place
//   (Restart, O(1) too): every page carries the epoch it was filled in, a
//   restart moves the store to a new epoch, and a page of an earlier one
//   reads as never stored until a write takes it up again and fills it
//   afresh. While a capture copies, the restart also moves past the old
//   end, so that the new history's writes leave the pages it copies alone.
//   The pages not taken up again are unlinked by a thread that frees
//   (TrimEarlierEpochs), claiming each through its stamp, so neither side
//   waits for the other; never those of an epoch a capture may copy. What
//   leaves the history (stores, outgrown page directories) goes to a RetireList,
//   is handed through a RetiredStack to the threads that free, and is freed
//   only when no reader is inside a ReaderGate, and never on the audio
//   thread (see LoudnessMeter for who frees it).
// - Only the thread holding the engine's turn (see Quorvel_Handover.h)
//   calls the writing operations.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_BlockPool.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LargePages.h"

// Counts the readers inside the histories right now.
class ReaderGate {
 public:
  void Enter() const { mActive.fetch_add(1, std::memory_order_seq_cst); }
  void Leave() const { mActive.fetch_sub(1, std::memory_order_seq_cst); }
  bool Idle() const { return mActive.load(std::memory_order_seq_cst) == 0; }

 private:
  mutable std::atomic<int> mActive{0};
};

// Something freed later, on another thread. Linked into a RetireList
// without allocating, so retiring is O(1) on the audio thread.
class Retirable {
 public:
  virtual ~Retirable() = default;

 private:
  friend class RetireList;
  friend class RetiredStack;
  Retirable* mNextRetired = nullptr;
};

class RetireList {
 public:
  RetireList() = default;
  ~RetireList() { FreeAll(); }
  RetireList(const RetireList&) = delete;
  RetireList& operator=(const RetireList&) = delete;

  void Retire(Retirable* item) {
    if (!item) return;
    item->mNextRetired = mHead;
    mHead = item;
  }
  void Swap(RetireList& other) { std::swap(mHead, other.mHead); }
  void FreeAll() {
    while (mHead) {
      Retirable* next = mHead->mNextRetired;
      delete mHead;
      mHead = next;
    }
  }
  bool Empty() const { return mHead == nullptr; }

 private:
  friend class RetiredStack;
  Retirable* mHead = nullptr;
};

// Retired storage handed from the engine's turn holder to the threads that
// free it, without either side waiting for the other: a lock-free stack of
// chains. The holder pushes what it retired as it leaves its turn; a freeing
// thread takes everything at once.
class RetiredStack {
 public:
  ~RetiredStack() {
    RetireList rest;
    TakeAll(rest);
  }
  // Moves every entry of `list` onto the stack.
  void PushAll(RetireList& list) {
    Retirable* first = list.mHead;
    if (!first) return;
    Retirable* last = first;
    while (last->mNextRetired) last = last->mNextRetired;
    list.mHead = nullptr;
    Retirable* head = mHead.load(std::memory_order_relaxed);
    do {
      last->mNextRetired = head;
    } while (!mHead.compare_exchange_weak(head, first, std::memory_order_seq_cst, std::memory_order_relaxed));
  }
  // Moves every entry of the stack onto `list`.
  void TakeAll(RetireList& list) {
    Retirable* chain = mHead.exchange(nullptr, std::memory_order_seq_cst);
    while (chain) {
      Retirable* next = chain->mNextRetired;
      list.Retire(chain);
      chain = next;
    }
  }

 private:
  std::atomic<Retirable*> mHead{nullptr};
};

// Sum and maximum of a run of slots.
template <class T>
struct RangeSummary {
  double sum = 0.0;
  T max = std::numeric_limits<T>::lowest();

  void Add(const RangeSummary& other) {
    sum += other.sum;
    max = std::max(max, other.max);
  }
  bool operator==(const RangeSummary& other) const { return sum == other.sum && max == other.max; }
  bool operator!=(const RangeSummary& other) const { return !(*this == other); }
  // `count` slots holding v.
  static RangeSummary Uniform(T v, int64_t count) {
    RangeSummary s;
    if (count > 0) {
      s.sum = static_cast<double>(v) * static_cast<double>(count);
      s.max = v;
    }
    return s;
  }
};

// Sum and maximum of values taken in order, kept in four lanes by each
// value's place (0, 4, 8, ... in the first): four chains of additions
// overlap where one would wait on the one before. The lanes are added up in
// one fixed order, so every reduction of the same values in the same order
// gives the same bits.
template <class T>
class LanedSummary {
 public:
  // Takes load(0) .. load(n - 1) after the values taken so far.
  template <class Load>
  void Add(int64_t n, Load&& load) {
    int64_t i = 0;
    for (; i < n && (mPlace & 3) != 0; ++i) AddOne(load(i));
    double s0 = mSum[0], s1 = mSum[1], s2 = mSum[2], s3 = mSum[3];
    T m0 = mMax[0], m1 = mMax[1], m2 = mMax[2], m3 = mMax[3];
    const int64_t whole = i + (n - i) / 4 * 4;
    for (; i < whole; i += 4) {
      const T v0 = load(i), v1 = load(i + 1), v2 = load(i + 2), v3 = load(i + 3);
      s0 += static_cast<double>(v0);
      s1 += static_cast<double>(v1);
      s2 += static_cast<double>(v2);
      s3 += static_cast<double>(v3);
      m0 = std::max(m0, v0);
      m1 = std::max(m1, v1);
      m2 = std::max(m2, v2);
      m3 = std::max(m3, v3);
    }
    mSum[0] = s0, mSum[1] = s1, mSum[2] = s2, mSum[3] = s3;
    mMax[0] = m0, mMax[1] = m1, mMax[2] = m2, mMax[3] = m3;
    for (; i < n; ++i) AddOne(load(i));
  }
  RangeSummary<T> Total() const {
    RangeSummary<T> s;
    s.sum = (mSum[0] + mSum[1]) + (mSum[2] + mSum[3]);
    s.max = std::max(std::max(mMax[0], mMax[1]), std::max(mMax[2], mMax[3]));
    return s;
  }

 private:
  void AddOne(T v) {
    const size_t lane = static_cast<size_t>(mPlace & 3);
    mSum[lane] += static_cast<double>(v);
    mMax[lane] = std::max(mMax[lane], v);
    ++mPlace;
  }

  double mSum[4] = {0.0, 0.0, 0.0, 0.0};
  T mMax[4] = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::lowest(), std::numeric_limits<T>::lowest(),
               std::numeric_limits<T>::lowest()};
  int64_t mPlace = 0;
};

// A cell holding one value of a history.
template <class T>
struct ValueCell {
  using Type = T;
  ValueCell() = default;
  explicit ValueCell(T v) : value(v) {}
  std::atomic<T> value;
  T Load() const { return value.load(std::memory_order_relaxed); }
  void Store(T v) { value.store(v, std::memory_order_relaxed); }
};

// A cell holding the summary of one run of a history; the two parts are
// each atomic, so a reader may see them from two moments of a rewrite.
template <class T>
struct SummaryCell {
  using Type = RangeSummary<T>;
  std::atomic<double> sum;
  std::atomic<T> max;
  Type Load() const {
    Type s;
    s.sum = sum.load(std::memory_order_relaxed);
    s.max = max.load(std::memory_order_relaxed);
    return s;
  }
  void Store(const Type& s) {
    sum.store(s.sum, std::memory_order_relaxed);
    max.store(s.max, std::memory_order_relaxed);
  }
};

// Cells indexed by any int64, stored in pages of 2^pageBits that exist only
// where a value other than the fill was stored. One writer; readers load.
template <class Cell>
class SparseCells {
 public:
  using T = typename Cell::Type;

  SparseCells() = default;
  SparseCells(int pageBits, T fill) : mPageBits(pageBits), mFill(fill) {}
  // [before any use] For arrays of cells built before their fill is known.
  void Init(int pageBits, T fill) {
    mPageBits = pageBits;
    mFill = fill;
  }
  ~SparseCells() {
    static_assert(std::is_trivially_destructible<Cell>::value, "pages are freed as raw blocks");
    Directory* directory = mDirectory.load(std::memory_order_relaxed);
    if (!directory) return;
    for (int64_t l = 0; l < directory->count; ++l) {
      Leaf* leaf = directory->Leaves()[l].load(std::memory_order_relaxed);
      if (!leaf) continue;
      for (auto& page : leaf->pages) FreeBlock(page.load(std::memory_order_relaxed));
      FreeBlock(leaf);
    }
    if (!InSlab(directory)) delete directory;
  }
  SparseCells(const SparseCells&) = delete;
  SparseCells& operator=(const SparseCells&) = delete;

  T Fill() const { return mFill; }

  // [writer, once the cells are the writer's alone] Takes new pages, leaves
  // and directories from `pool` from now on.
  void UsePool(BlockPool* pool) { mPool = pool; }
  // [a store nobody else sees yet] New pages, leaves and directories come
  // from `slab` while it has room; the blocks it holds go with it, not with
  // these cells (the owner keeps it alive longer).
  void BuildIn(PageSlab* slab) { mSlab = slab; }
  // The sizes of the blocks growth takes, for the pool's standing stocks.
  static size_t PageBytes(int pageBits) { return sizeof(Cell) << pageBits; }
  static size_t LeafBytes() { return sizeof(Leaf); }
  // The first directory of cells that had none (its size is fixed).
  static size_t FirstDirectoryBytes() { return Directory::BytesFor(kFirstLeaves); }
  // What Reserve(first, end) takes on cells that have no directory yet.
  static size_t ReservedDirectoryBytes(int pageBits, int64_t first, int64_t end) {
    if (end <= first) return 0;
    return Directory::BytesFor(((end - 1) >> pageBits >> kLeafBits) - (first >> pageBits >> kLeafBits) + 1);
  }
  // The leaves that hold `pages` pages numbered from 0.
  static int64_t LeavesFor(int64_t pages) { return (pages + (int64_t(1) << kLeafBits) - 1) >> kLeafBits; }

  // [any thread] Cell i; the fill where nothing was stored. A reader that
  // took its view at an earlier epoch passes that epoch: what the writer
  // stored since reads as the fill to it.
  T Get(int64_t i) const { return Get(i, Epoch()); }
  T Get(int64_t i, uint32_t epoch) const {
    const Cell* page = PageOf(i >> mPageBits, epoch);
    return page ? page[i & PageMask()].Load() : mFill;
  }

  // [any thread] The epoch the writer stores in now.
  uint32_t Epoch() const { return mEpoch.load(std::memory_order_acquire); }

  // [writer] Every cell reads as the fill from now on, in O(1): the pages
  // stay where they are, each taken up again, filled afresh, by the first
  // write that reaches it (nothing is taken from the pool for it), or given
  // up by Trim. A reader that kept the earlier epoch still reads what was
  // stored then, in the pages not taken up again.
  void Restart() {
    mEpoch.store(mEpoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    mWriterPage = nullptr;
    mExpectedPage = std::numeric_limits<int64_t>::min();
  }

  // [any thread but the writer's, while the cells cannot be freed] Unlinks
  // every page of an epoch before `before` that the writer has not taken up
  // again, and hands each to keep(page, inSlab): the caller frees it once no
  // reader can hold it. The writer goes on meanwhile: a page is claimed by
  // one side only, through its stamp. Pages of `before` and later stay,
  // whatever the writer's epoch is by now: a reader may still copy them.
  template <class Keep>
  void Trim(uint32_t before, Keep&& keep) const {
    const Directory* directory = mDirectory.load(std::memory_order_acquire);
    if (!directory) return;
    for (int64_t l = 0; l < directory->count; ++l) {
      Leaf* leaf = directory->Leaves()[l].load(std::memory_order_acquire);
      if (!leaf) continue;
      for (size_t slot = 0; slot < kPagesPerLeaf; ++slot) {
        uint32_t stamp = leaf->stamps[slot].load(std::memory_order_acquire);
        if (stamp == kNoPage || stamp >= before) continue;  // kClaiming is past every epoch
        Cell* page = leaf->pages[slot].load(std::memory_order_acquire);
        if (!page || !leaf->stamps[slot].compare_exchange_strong(stamp, kNoPage, std::memory_order_acq_rel)) continue;
        leaf->pages[slot].compare_exchange_strong(page, nullptr, std::memory_order_acq_rel);
        keep(static_cast<void*>(page), PageBytes(mPageBits), InSlab(page));
      }
    }
  }

  // [a store nobody else sees yet] The page directory covers cells
  // [first, end) from now on, so writes there never grow it.
  void Reserve(int64_t first, int64_t end) {
    if (end <= first) return;
    const int64_t firstLeaf = (first >> mPageBits) >> kLeafBits;
    const int64_t lastLeaf = ((end - 1) >> mPageBits) >> kLeafBits;
    if (!mDirectory.load(std::memory_order_relaxed)) {
      const int64_t count = lastLeaf - firstLeaf + 1;
      mDirectory.store(Directory::Make(firstLeaf, count, NewBlock(Directory::BytesFor(count))), std::memory_order_release);
      return;
    }
    RetireList outgrown;  // nobody reads these cells yet
    CoverLeaf(firstLeaf, outgrown);
    CoverLeaf(lastLeaf, outgrown);
  }

  // [writer] Cell i will be written soon, maybe for the first time: when its
  // page is missing, the pool's next refill stocks one, and a leaf when that
  // is missing too. Asked once per page.
  void ExpectWriteAt(int64_t i) {
    const int64_t pageIndex = i >> mPageBits;
    if (!mPool || pageIndex == mExpectedPage) return;
    mExpectedPage = pageIndex;
    if (AnyPageOf(pageIndex)) return;  // one of an earlier epoch is taken up again
    mPool->Expect(PageBytes(mPageBits));
    const Directory* directory = mDirectory.load(std::memory_order_relaxed);
    const int64_t l = directory ? (i >> mPageBits >> kLeafBits) - directory->firstLeaf : -1;
    if (l < 0 || l >= directory->count || !directory->Leaves()[l].load(std::memory_order_relaxed))
      mPool->Expect(sizeof(Leaf));
  }

  // [writer] Stores v in cell i; outgrown directories go to `retired`.
  void Set(int64_t i, T v, RetireList& retired) {
    const int64_t pageIndex = i >> mPageBits;
    Cell* page = WriterPageOf(pageIndex);
    if (!page) {
      if (v == mFill) return;
      page = TakePage(pageIndex, retired);
    }
    page[i & PageMask()].Store(v);
  }

  // [writer] Cell i, as Get reads it.
  T WriterGet(int64_t i) {
    const Cell* page = WriterPageOf(i >> mPageBits);
    return page ? page[i & PageMask()].Load() : mFill;
  }

  // [writer] Cells first .. first + count - 1 := the values that
  // spans(firstCell, n, out) writes to out, a page's part at a time; pages
  // left all fill are not allocated, and a new page is made from its values
  // directly. Each page's part is also handed to afterPage(firstCell,
  // values, n) while it is hot in the cache; `values` runs on with the fill
  // to the page's end.
  template <class Spans, class AfterPage>
  void Generate(int64_t first, int64_t count, const Spans& spans, RetireList& retired, AfterPage&& afterPage) {
    static_assert(std::is_constructible<Cell, T>::value, "pages are made from values");
    static_assert(std::is_trivially_default_constructible<T>::value, "a page's values are gathered uninitialised");
    const int64_t pageSize = int64_t(1) << mPageBits;
    // A page's values gather on the stack up to 16 KB: a short build then
    // makes no allocation for them.
    constexpr size_t kStackValues = 16384 / sizeof(T);
    T onStack[kStackValues];
    std::unique_ptr<T[]> onHeap;
    T* values = onStack;
    if (static_cast<size_t>(pageSize) > kStackValues) {
      onHeap.reset(new T[static_cast<size_t>(pageSize)]);
      values = onHeap.get();
    }
    for (int64_t i = first; i < first + count;) {
      const int64_t offset = i & PageMask();
      const int64_t inPage = std::min(first + count - i, pageSize - offset);
      spans(i, inPage, values);
      std::fill(values + inPage, values + pageSize - offset, mFill);
      const bool allFill = std::all_of(values, values + inPage, [this](T v) { return v == mFill; });
      Cell* page = WriterPageOf(i >> mPageBits);
      if (!page && !allFill && offset == 0 && !AnyPageOf(i >> mPageBits)) {
        AddPage(i >> mPageBits, retired, values);
      } else if (page || !allFill) {
        if (!page) page = TakePage(i >> mPageBits, retired);
        Cell* cells = page + offset;
        for (int64_t c = 0; c < inPage; ++c) cells[c].Store(values[c]);
      }
      afterPage(i, values, inPage);
      i += inPage;
    }
  }
  template <class Spans>
  void Generate(int64_t first, int64_t count, const Spans& spans, RetireList& retired) {
    Generate(first, count, spans, retired, [](int64_t, const T*, int64_t) {});
  }

  // [any thread] Cells first .. first + count - 1 in order, a page's part at
  // a time, looking each page up once: stored(cells, n) where the page
  // exists, unstored(n) where it does not (those cells read as the fill).
  template <class Stored, class Unstored>
  void ForEachSpan(int64_t first, int64_t count, Stored&& stored, Unstored&& unstored) const {
    ForEachSpan(first, count, Epoch(), stored, unstored);
  }
  template <class Stored, class Unstored>
  void ForEachSpan(int64_t first, int64_t count, uint32_t epoch, Stored&& stored, Unstored&& unstored) const {
    const int64_t pageSize = int64_t(1) << mPageBits;
    for (int64_t i = first; i < first + count;) {
      const int64_t inPage = std::min(first + count - i, pageSize - (i & PageMask()));
      if (const Cell* page = PageOf(i >> mPageBits, epoch))
        stored(page + (i & PageMask()), inPage);
      else
        unstored(inPage);
      i += inPage;
    }
  }

  // [any thread] Calls visit(value) for cells first .. first + count - 1 in
  // order, as a reader of `epoch` sees them.
  template <class Visit>
  void ForEach(int64_t first, int64_t count, uint32_t epoch, Visit&& visit) const {
    ForEachSpan(
        first, count, epoch, [&visit](const Cell* cells, int64_t n) {
          for (int64_t c = 0; c < n; ++c) visit(cells[c].Load());
        },
        [&visit, this](int64_t n) {
          for (int64_t c = 0; c < n; ++c) visit(mFill);
        });
  }

  // [any thread] Cells [first, first + count) into out.
  void Copy(int64_t first, int64_t count, T* out) const { Copy(first, count, Epoch(), out); }
  void Copy(int64_t first, int64_t count, uint32_t epoch, T* out) const {
    ForEach(first, count, epoch, [&out](T v) { *out++ = v; });
  }

  size_t BytesAllocated() const {
    const Directory* directory = mDirectory.load(std::memory_order_relaxed);
    if (!directory) return 0;
    size_t pages = 0, leaves = 0;
    for (int64_t l = 0; l < directory->count; ++l) {
      const Leaf* leaf = directory->Leaves()[l].load(std::memory_order_relaxed);
      if (!leaf) continue;
      ++leaves;
      for (const auto& page : leaf->pages) pages += page.load(std::memory_order_relaxed) ? 1 : 0;
    }
    return pages * (size_t(1) << mPageBits) * sizeof(Cell) + leaves * sizeof(Leaf) +
           static_cast<size_t>(directory->count) * sizeof(Leaf*) + sizeof(Directory);
  }

 private:
  // Page pointers in two levels: a directory of leaves, each leaf a fixed
  // run of page pointers. A write far from everything stored (a jump ahead,
  // a pre-roll) adds one leaf and grows the directory by a pointer per leaf
  // skipped, not by a pointer per page skipped.
  static constexpr int kLeafBits = 6;
  static constexpr size_t kPagesPerLeaf = size_t(1) << kLeafBits;
  static constexpr int64_t kFirstLeaves = 4;
  // Each page carries the epoch it was filled in (its stamp): a page of an
  // earlier epoch reads as the fill. kNoPage: none, or one given up;
  // kClaiming: being filled afresh by the writer.
  static constexpr uint32_t kNoPage = 0;
  static constexpr uint32_t kClaiming = std::numeric_limits<uint32_t>::max();
  struct Leaf {
    std::atomic<Cell*> pages[kPagesPerLeaf] = {};
    std::atomic<uint32_t> stamps[kPagesPerLeaf] = {};
  };
  static_assert(std::is_trivially_destructible<Leaf>::value, "leaves are freed as raw blocks");
  // One block: this header, then `count` leaf pointers.
  struct Directory : Retirable {
    static size_t BytesFor(int64_t n) { return sizeof(Directory) + static_cast<size_t>(n) * sizeof(std::atomic<Leaf*>); }
    // In `block`, of BytesFor(n) bytes.
    static Directory* Make(int64_t first, int64_t n, void* block) {
      Directory* directory = new (block) Directory(first, n);
      for (int64_t l = 0; l < n; ++l) new (&directory->Leaves()[l]) std::atomic<Leaf*>(nullptr);
      return directory;
    }
    static void operator delete(void* block) { BlockPool::Free(block); }
    std::atomic<Leaf*>* Leaves() { return reinterpret_cast<std::atomic<Leaf*>*>(this + 1); }
    const std::atomic<Leaf*>* Leaves() const { return reinterpret_cast<const std::atomic<Leaf*>*>(this + 1); }
    int64_t firstLeaf;
    int64_t count;

   private:
    Directory(int64_t first, int64_t n) : firstLeaf(first), count(n) {}
  };
  static_assert(sizeof(Directory) % alignof(std::atomic<Leaf*>) == 0, "the leaf pointers follow the header");

  int64_t PageMask() const { return (int64_t(1) << mPageBits) - 1; }
  static int64_t LeafSlot(int64_t pageIndex) { return pageIndex & ((int64_t(1) << kLeafBits) - 1); }

  // [writer] The page, through the one the writer used last when it is the
  // same: the writes at the end of a history and the summaries above them
  // stay on a few pages, and so skip the directory and the leaf, lines
  // another thread's work may have pushed out of the cache.
  Cell* WriterPageOf(int64_t pageIndex) {
    if (mWriterPage && pageIndex == mWriterPageIndex) return mWriterPage;
    Cell* page = PageOf(pageIndex, mEpoch.load(std::memory_order_relaxed));
    if (page) {
      mWriterPageIndex = pageIndex;
      mWriterPage = page;
    }
    return page;
  }

  Leaf* LeafAt(int64_t pageIndex) const {
    const Directory* directory = mDirectory.load(std::memory_order_acquire);
    if (!directory) return nullptr;
    const int64_t l = (pageIndex >> kLeafBits) - directory->firstLeaf;
    if (l < 0 || l >= directory->count) return nullptr;
    return directory->Leaves()[l].load(std::memory_order_acquire);
  }

  // The page as a reader of `epoch` sees it: none unless stored in that
  // epoch. The stamp is read before the page: a page is published before
  // its stamp, and filled before it (TakePage), so a stamp of `epoch` shows
  // that page filled.
  Cell* PageOf(int64_t pageIndex, uint32_t epoch) const {
    const Leaf* leaf = LeafAt(pageIndex);
    if (!leaf || leaf->stamps[LeafSlot(pageIndex)].load(std::memory_order_acquire) != epoch) return nullptr;
    return leaf->pages[LeafSlot(pageIndex)].load(std::memory_order_acquire);
  }

  // [writer] Whether a page is there, of this epoch or an earlier one.
  bool AnyPageOf(int64_t pageIndex) const {
    const Leaf* leaf = LeafAt(pageIndex);
    return leaf && leaf->stamps[LeafSlot(pageIndex)].load(std::memory_order_acquire) != kNoPage;
  }

  // [writer] A page for pageIndex, every cell the fill: one of an earlier
  // epoch taken up again when Trim has not given it up, else a new one.
  Cell* TakePage(int64_t pageIndex, RetireList& retired) {
    if (Leaf* leaf = LeafAt(pageIndex)) {
      const size_t slot = static_cast<size_t>(LeafSlot(pageIndex));
      uint32_t stamp = leaf->stamps[slot].load(std::memory_order_acquire);
      Cell* page = leaf->pages[slot].load(std::memory_order_acquire);
      if (page && stamp != kNoPage &&
          leaf->stamps[slot].compare_exchange_strong(stamp, kClaiming, std::memory_order_acq_rel)) {
        for (size_t c = 0; c < (size_t(1) << mPageBits); ++c) page[c].Store(mFill);
        leaf->stamps[slot].store(mEpoch.load(std::memory_order_relaxed), std::memory_order_release);
        mWriterPageIndex = pageIndex;
        mWriterPage = page;
        return page;
      }
    }
    return AddPage(pageIndex, retired);
  }

  // A new page, every cell the fill, or the page's values when given.
  Cell* AddPage(int64_t pageIndex, RetireList& retired, const T* values = nullptr) {
    Leaf* leaf = LeafOf(pageIndex >> kLeafBits, retired);
    const size_t size = size_t(1) << mPageBits;
    Cell* page = static_cast<Cell*>(NewPage());
    if constexpr (std::is_constructible<Cell, T>::value) {
      if (values)
        for (size_t c = 0; c < size; ++c) new (&page[c]) Cell(values[c]);
    }
    if (!values) {
      for (size_t c = 0; c < size; ++c) new (&page[c]) Cell;
      for (size_t c = 0; c < size; ++c) page[c].Store(mFill);
    }
    // The page before its stamp: a reader that finds the stamp finds the page.
    leaf->pages[LeafSlot(pageIndex)].store(page, std::memory_order_release);
    leaf->stamps[LeafSlot(pageIndex)].store(mEpoch.load(std::memory_order_relaxed), std::memory_order_release);
    mWriterPageIndex = pageIndex;
    mWriterPage = page;
    return page;
  }

  // The leaf holding leafIndex, added when missing.
  Leaf* LeafOf(int64_t leafIndex, RetireList& retired) {
    Directory* directory = CoverLeaf(leafIndex, retired);
    const int64_t place = leafIndex - directory->firstLeaf;
    std::atomic<Leaf*>& slot = directory->Leaves()[place];
    Leaf* leaf = slot.load(std::memory_order_relaxed);
    if (!leaf) {
      leaf = new (NewBlock(sizeof(Leaf))) Leaf;
      slot.store(leaf, std::memory_order_release);
      // Growth at the end reaches the last quarter long before it outgrows
      // the directory: ask for the grown one now, while there is time.
      if (mPool && place >= directory->count - std::max<int64_t>(directory->count / 4, 1))
        mPool->Expect(Directory::BytesFor(directory->count * 2));
    }
    return leaf;
  }

  // From the slab of a build while it has room, else from the pool once
  // installed, else from the allocator.
  void* NewBlock(size_t bytes) {
    void* block = mSlab ? mSlab->Take(bytes) : nullptr;
    if (block) return block;
    return mPool ? mPool->Take(bytes) : BlockPool::Allocate(bytes);
  }
  void* NewPage() { return NewBlock(PageBytes(mPageBits)); }
  bool InSlab(const void* block) const { return mSlab && mSlab->Holds(block); }
  void FreeBlock(void* block) const {
    if (block && !InSlab(block)) BlockPool::Free(block);
  }

  // The directory, grown (doubling, to either side) until it covers leafIndex.
  Directory* CoverLeaf(int64_t leafIndex, RetireList& retired) {
    Directory* directory = mDirectory.load(std::memory_order_relaxed);
    if (directory && leafIndex >= directory->firstLeaf && leafIndex < directory->firstLeaf + directory->count)
      return directory;
    int64_t first = directory ? directory->firstLeaf : leafIndex;
    int64_t end = directory ? directory->firstLeaf + directory->count : leafIndex + 1;
    const int64_t grown = std::max<int64_t>(directory ? directory->count * 2 : kFirstLeaves, kFirstLeaves);
    if (leafIndex < first) {
      first = std::min(leafIndex, end - grown);
    } else {
      end = std::max(leafIndex + 1, first + grown);
    }
    Directory* fresh = Directory::Make(first, end - first, NewBlock(Directory::BytesFor(end - first)));
    if (directory) {
      for (int64_t l = 0; l < directory->count; ++l)
        fresh->Leaves()[directory->firstLeaf - first + l].store(directory->Leaves()[l].load(std::memory_order_relaxed),
                                                                std::memory_order_relaxed);
    }
    mDirectory.store(fresh, std::memory_order_release);
    // The leaves now belong to the fresh directory. One in the slab stays
    // there, unread once its readers are gone, and goes with the slab.
    if (!InSlab(directory)) retired.Retire(directory);
    return fresh;
  }

  int mPageBits = 12;
  T mFill{};
  std::atomic<Directory*> mDirectory{nullptr};
  int64_t mWriterPageIndex = 0;  // [writer] a page never moves or goes while its cells live
  Cell* mWriterPage = nullptr;
  int64_t mExpectedPage = std::numeric_limits<int64_t>::min();  // [writer] the page ExpectWriteAt saw last
  std::atomic<uint32_t> mEpoch{1};  // [writer writes] bumped by Restart
  BlockPool* mPool = nullptr;  // [writer] null: the allocator
  PageSlab* mSlab = nullptr;   // where a build's pages came from; null: none
};

// One layout of a history: its cells, their summaries, its length and shift.
template <class T>
class HistoryStore : public Retirable {
 public:
  static constexpr int kCellPageBits = 10;
  static constexpr int kSummaryPageBits = 6;
  static constexpr int kFirstRunBits = 6;   // the smallest summarised run: 64 cells
  static constexpr int kSummaryLevels = 22;  // runs up to 2^27 cells, more than any history holds

  // A store whose history may reach `reach` slots on either side of its
  // first one (0: no bound foreseen; directories grow as needed), to be
  // built with `assigned` slots by an Assign (0: with at most a first slot
  // by Set). The directories of its reach and what its build stores come
  // from one slab, until EndBuild: a short store is then one allocation,
  // not one per directory, leaf and page of each of its levels.
  explicit HistoryStore(T gapFill, int64_t reach = 0, int64_t assigned = 0) : mCells(kCellPageBits, gapFill) {
    for (int level = 0; level < kSummaryLevels; ++level)
      mRuns[level].Init(kSummaryPageBits, RangeSummary<T>::Uniform(gapFill, int64_t(1) << (kFirstRunBits + level)));
    if (reach <= 0 && assigned <= 0) return;
    BuildIn(std::make_shared<PageSlab>(BuildBytes(std::max<int64_t>(reach, 0), std::max<int64_t>(assigned, 0))));
    if (reach <= 0) return;
    mCells.Reserve(-reach, reach);
    for (int level = 0; level < kSummaryLevels; ++level) {
      const int64_t runs = (reach >> (kFirstRunBits + level)) + 1;
      mRuns[level].Reserve(-runs, runs);
    }
  }

  T GapFill() const { return mCells.Fill(); }

  // [writer, once installed] Growth takes its blocks from `pool`.
  void UsePool(BlockPool* pool) {
    mCells.UsePool(pool);
    for (auto& runs : mRuns) runs.UsePool(pool);
  }
  // What a pool keeps in stock for the growth of `histories` stores that
  // grow together.
  static void Stock(BlockPool& pool, int histories) {
    // A page of cells lasts 1024 steps, one of the smallest summaries 4096.
    // The pages a write takes later are asked for ahead (ExpectAhead); a
    // write far from everything stored (a jump, a pre-roll) takes at once a
    // page and a leaf of cells and, when it falls just before the end of a
    // run, a page and a leaf of a level or two, for every history: what it
    // cannot ask for ahead comes from these. A jump of hours from a short
    // history crosses the ends of runs on many levels at once, and each
    // takes a summary page and leaf there.
    pool.Keep(SparseCells<ValueCell<T>>::PageBytes(kCellPageBits), 2 * histories);
    pool.Keep(SparseCells<SummaryCell<T>>::PageBytes(kSummaryPageBits), 12 * histories);
    // The cells and every level of summaries get their first directory and
    // leaf as the history first grows past them, in the first seconds of
    // a measurement, for every history at once; they are small.
    pool.Keep(SparseCells<ValueCell<T>>::LeafBytes(), 8 * histories);
    pool.Keep(SparseCells<SummaryCell<T>>::LeafBytes(), 16 * histories);
    pool.Keep(SparseCells<ValueCell<T>>::FirstDirectoryBytes(), 4 * histories);
    pool.Keep(SparseCells<SummaryCell<T>>::FirstDirectoryBytes(), 4 * histories);
  }

  int64_t Size() const { return mSize.load(std::memory_order_acquire); }
  int64_t Shift() const { return mShift.load(std::memory_order_acquire); }

  // [any thread] The epoch of the history now: a restart in place moves it
  // on (see Restart). A reader keeps it with the shift.
  uint32_t Epoch() const { return mCells.Epoch(); }

  // [any thread] Cell of slot k under the given shift (and epoch).
  T Get(int64_t k, int64_t shift) const { return Get(k, shift, Epoch()); }
  T Get(int64_t k, int64_t shift, uint32_t epoch) const { return mCells.Get(k + shift, epoch); }

  // [any thread] Summary of slots [first, first + count) under `shift` (and
  // epoch), all of them inside what was stored or never stored (no length
  // clamp).
  RangeSummary<T> Summarise(int64_t first, int64_t count, int64_t shift) const {
    return Summarise(first, count, shift, Epoch());
  }
  RangeSummary<T> Summarise(int64_t first, int64_t count, int64_t shift, uint32_t epoch) const {
    RangeSummary<T> total;
    int64_t lo = first + shift;
    int64_t hi = lo + count;
    const int64_t runMask = (int64_t(1) << kFirstRunBits) - 1;
    // Cells up to the first run boundary and back from the last one.
    const int64_t head = std::min(hi, (lo + runMask) & ~runMask);
    total.Add(CellsSummary(lo, head - lo, epoch));
    lo = head;
    const int64_t tail = std::max(lo, hi & ~runMask);
    total.Add(CellsSummary(tail, hi - tail, epoch));
    hi = tail;
    lo >>= kFirstRunBits;
    hi >>= kFirstRunBits;
    for (int level = 0; lo < hi; ++level) {
      if (level == kSummaryLevels) {  // cannot happen for a range inside a history; stay correct anyway
        const int64_t run = int64_t(1) << (kFirstRunBits + level);
        total.Add(CellsSummary(lo * run, (hi - lo) * run, epoch));
        break;
      }
      if (lo & 1) total.Add(Run(level, lo++, epoch));
      if (hi & 1) total.Add(Run(level, --hi, epoch));
      lo >>= 1;
      hi >>= 1;
    }
    return total;
  }

  // [writer] Slot k := v; the size grows to k + 1 when k is past it.
  void Set(int64_t k, T v, RetireList& retired) {
    const int64_t shift = mShift.load(std::memory_order_relaxed);
    const int64_t cell = k + shift;
    const int64_t end = mSize.load(std::memory_order_relaxed) + shift;
    ExpectAhead(cell, cell >= end);
    if (v != GapFill()) NoteStored(cell, cell + 1);
    if (cell < end) {
      if (mCells.WriterGet(cell) != v) {
        mCells.Set(cell, v, retired);
        UpdateSummaries(cell, end, retired);
      }
      return;
    }
    mCells.Set(cell, v, retired);
    SummariseWholeRuns(end, cell + 1, shift, retired);
    mSize.store(k + 1, std::memory_order_release);  // after the summaries it makes readable
  }

  // [a store nobody else sees yet] Slots 0 .. n-1 := valueOf(slot).
  template <class Source>
  void Assign(int64_t n, const Source& valueOf) {
    AssignSpans(n, [&valueOf](int64_t first, int64_t count, T* out) {
      for (int64_t c = 0; c < count; ++c) out[c] = valueOf(first + c);
    });
  }

  // [a store nobody else sees yet] Slots 0 .. n-1 := the values that
  // spans(firstSlot, count, out) writes to out, then every summary built
  // bottom-up: O(n) for a restore. The smallest runs are summarised from
  // each page's values as they are generated, so the cells are not read
  // back.
  template <class Spans>
  void AssignSpans(int64_t n, const Spans& spans) {
    RetireList none;  // a store being built retires its outgrown directories at once
    if (!mSlab) BuildInSlab(n);
    NoteStored(0, n);
    constexpr int64_t kRun = int64_t(1) << kFirstRunBits;
    mCells.Generate(0, n, spans, none, [&](int64_t first, const T* values, int64_t count) {
      SummariseRuns(values, (count + kRun - 1) >> kFirstRunBits, [&](int64_t r, const RangeSummary<T>& summary) {
        mRuns[0].Set((first >> kFirstRunBits) + r, summary, none);
      });
    });
    // Every level gets the run that holds the end, whole or not: a far write
    // after a short restore then finds each level's first page in place
    // instead of taking one from the pool for every level at once.
    int64_t runs = (n + kRun - 1) >> kFirstRunBits;
    for (int level = 1; level < kSummaryLevels; ++level) {
      runs = (runs + 1) / 2;
      for (int64_t r = 0; r < runs; ++r) {
        RangeSummary<T> run = WriterRun(level - 1, 2 * r);
        run.Add(WriterRun(level - 1, 2 * r + 1));
        mRuns[level].Set(r, run, none);
      }
    }
    EndBuild();
    mSize.store(n, std::memory_order_release);
    mShift.store(0, std::memory_order_release);
  }

  // [a store nobody else sees yet] n slots that all read as the gap fill:
  // nothing to store.
  void AssignGapFill(int64_t n) {
    EndBuild();
    mSize.store(n, std::memory_order_release);
    mShift.store(0, std::memory_order_release);
  }

  // [a store nobody else sees yet] The build is over: the slab keeps what
  // it gave, and gives no more (growth takes its blocks from the pool once
  // installed). A large slab gives back its unused tail here, which the
  // audio thread must not do: call it before installing.
  void EndBuild() {
    if (mSlab) mSlab->Seal();
  }

  // [any thread] Slots [first, first + count) under `shift` (and epoch) into out.
  void Copy(int64_t first, int64_t count, int64_t shift, T* out) const { Copy(first, count, shift, Epoch(), out); }
  void Copy(int64_t first, int64_t count, int64_t shift, uint32_t epoch, T* out) const {
    mCells.Copy(first + shift, count, epoch, out);
  }

  // [writer] Puts count never-stored slots in front: nothing moves; at most
  // one run per level, the one across the old first cell, is summarised.
  // What a history before a restart stored in front reads as the gap fill
  // already (its pages are of an earlier epoch): nothing is cleared.
  void Prepend(int64_t count, RetireList& retired) {
    if (count <= 0) return;
    const int64_t oldStart = mShift.load(std::memory_order_relaxed);
    const int64_t size = mSize.load(std::memory_order_relaxed);
    SummariseRunsAcross(oldStart, oldStart - count, oldStart + size, retired);
    // Published after the runs it makes readable.
    mShift.store(oldStart - count, std::memory_order_release);
    mSize.store(size + count, std::memory_order_release);
  }

  // [writer] Starts the history again, empty but for slot 0 := first.
  // - Where the history stored few cells (RestartsWhereItBegan) and the
  //   caller lets it clear them (no capture is copying them), at its own
  //   first cell: those cells and the summaries above them are cleared, in
  //   bounded time, and the next writes land on the pages they took. A burst
  //   of resets a block apart then takes no page at all, however far into
  //   the history each one's first write falls (a reset in Time Code at
  //   hour 24 writes its first slot 8.6 million cells in); after the cell
  //   past the end, each would take a page and a leaf there for every
  //   history, and directories grown past the store's reach.
  // - Else, in O(1), in a new epoch: the cells and every level of summaries
  //   move to it, and every page of an earlier one reads as never stored.
  //   Each page is taken up again, filled afresh, by the first write that
  //   reaches it, so the history after the restart takes no page that the
  //   one before it had, and no work that grows with either history is left
  //   to anybody: a pre-roll's front reads as gap fill at once, and a far
  //   jump lands on pages already there. Pages not taken up again are given
  //   up by TrimEarlierEpochs, on a thread that frees.
  //   - Where the caller lets it clear, at cell 0, where the store began:
  //     however many restarts come, the history stays inside the reach its
  //     directories cover.
  //   - Else (a capture is copying the old cells), at the first cell of the
  //     first cell page past the old end: the new history's writes at and
  //     after its first cell take up no page the capture reads, and the
  //     capture's epoch keeps its pages from the trim (see TrimEarlierEpochs).
  //   A reader that kept the old epoch reads its old view in the pages not
  //   taken up, and the gap fill in those taken up.
  void Restart(T first, RetireList& retired, bool mayClearWhereItLies = true) {
    const int64_t shift = mShift.load(std::memory_order_relaxed);
    const int64_t end = shift + mSize.load(std::memory_order_relaxed);
    mSize.store(0, std::memory_order_release);  // before the cells it held are cleared
    if (mayClearWhereItLies && RestartsWhereItBegan()) {
      ClearStoredCells(shift, retired);
    } else {
      mCells.Restart();
      for (auto& runsOfLevel : mRuns) runsOfLevel.Restart();
      mEarlierEpochs.store(true, std::memory_order_release);
      constexpr int64_t kCellPage = int64_t(1) << kCellPageBits;
      const int64_t firstCell = mayClearWhereItLies ? 0 : (end + kCellPage - 1) & ~(kCellPage - 1);
      mShift.store(firstCell, std::memory_order_release);
    }
    mStoredFirst = kNoneStored;
    mStoredEnd = -kNoneStored;
    Set(0, first, retired);
  }
  // [writer] Whether Restart finds the history's stored cells few enough to
  // clear (none at all counts), and starts again at its own first cell.
  static constexpr int64_t kClearedByRestart = 256;
  bool RestartsWhereItBegan() const {
    return mStoredEnd <= mStoredFirst || mStoredEnd - mStoredFirst <= kClearedByRestart;
  }
  // [any thread] Whether a restart left pages of an earlier epoch, which
  // TrimEarlierEpochs gives up.
  bool HoldsEarlierEpochs() const { return mEarlierEpochs.load(std::memory_order_acquire); }
  // [any thread but the writer's, one at a time, while the store cannot be
  // freed] Gives up the pages of epochs before `before` not taken up again
  // (see SparseCells::Trim): keep(page, bytes, slab) for each, with the slab
  // that holds it, if any. `before`: the epoch when no capture was copying
  // (read in the engine's turn), so no capture can view an earlier one.
  template <class Keep>
  void TrimEarlierEpochs(uint32_t before, Keep&& keep) const {
    mEarlierEpochs.store(false, std::memory_order_seq_cst);  // a restart from here on sets it again
    const auto inSlabOrNot = [this, &keep](void* page, size_t bytes, bool inSlab) {
      keep(page, bytes, inSlab ? mSlab : std::shared_ptr<PageSlab>());
    };
    mCells.Trim(before, inSlabOrNot);
    for (const auto& runsOfLevel : mRuns) runsOfLevel.Trim(before, inSlabOrNot);
  }

  size_t BytesAllocated() const {
    size_t bytes = mCells.BytesAllocated();
    for (int level = 0; level < kSummaryLevels; ++level)
      bytes += mRuns[level].BytesAllocated();
    return bytes;
  }

 private:
  // The pages of a long Assign into a store made without a plan come from
  // one slab in large pages (see Quorvel_LargePages.h), reserved for all
  // the pages it may take.
  void BuildInSlab(int64_t n) {
    const size_t bytes = BuildBytes(0, n);
    if (bytes < large_pages::kMappedBytes) return;
    BuildIn(std::make_shared<PageSlab>(bytes));
  }

  void BuildIn(std::shared_ptr<PageSlab> slab) {
    mSlab = std::move(slab);
    mCells.BuildIn(mSlab.get());
    for (auto& runsOfLevel : mRuns) runsOfLevel.BuildIn(mSlab.get());
  }

  // The most a build takes: the directories covering `reach`, the pages and
  // leaves of `assigned` slots with every level's summaries (at least the
  // first slot's page of cells), each block on the slab's alignment.
  static size_t BuildBytes(int64_t reach, int64_t assigned) {
    using Cells = SparseCells<ValueCell<T>>;
    using Runs = SparseCells<SummaryCell<T>>;
    const auto block = [](size_t bytes) { return (bytes + PageSlab::kAlignment - 1) / PageSlab::kAlignment * PageSlab::kAlignment; };
    const auto pages = [](int64_t cells, int bits) { return (cells + (int64_t(1) << bits) - 1) >> bits; };
    // Without a reach, the first directory a write makes.
    const auto directory = [&block, reach](size_t reserved, size_t first) { return block(reach > 0 ? reserved : first); };
    size_t bytes = directory(Cells::ReservedDirectoryBytes(kCellPageBits, -reach, reach), Cells::FirstDirectoryBytes());
    const int64_t cellPages = std::max<int64_t>(pages(assigned, kCellPageBits), 1);
    bytes += static_cast<size_t>(cellPages) * block(Cells::PageBytes(kCellPageBits)) +
             static_cast<size_t>(Cells::LeavesFor(cellPages)) * block(Cells::LeafBytes());
    int64_t runs = pages(assigned, kFirstRunBits);
    for (int level = 0; level < kSummaryLevels; ++level, runs = (runs + 1) / 2) {
      const int64_t reachedRuns = (reach >> (kFirstRunBits + level)) + 1;
      bytes += directory(Runs::ReservedDirectoryBytes(kSummaryPageBits, -reachedRuns, reachedRuns), Runs::FirstDirectoryBytes());
      const int64_t runPages = pages(runs, kSummaryPageBits);
      bytes += static_cast<size_t>(runPages) * block(Runs::PageBytes(kSummaryPageBits)) +
               static_cast<size_t>(Runs::LeavesFor(runPages)) * block(Runs::LeafBytes());
    }
    return bytes;
  }

  RangeSummary<T> Run(int level, int64_t index, uint32_t epoch) const { return mRuns[level].Get(index, epoch); }
  RangeSummary<T> WriterRun(int level, int64_t index) { return mRuns[level].WriterGet(index); }

  RangeSummary<T> CellsSummary(int64_t first, int64_t count) const { return CellsSummary(first, count, Epoch()); }
  RangeSummary<T> CellsSummary(int64_t first, int64_t count, uint32_t epoch) const {
    LanedSummary<T> s;
    const T fill = GapFill();
    mCells.ForEachSpan(
        first, count, epoch, [&s](const ValueCell<T>* cells, int64_t n) { s.Add(n, [cells](int64_t i) { return cells[i].Load(); }); },
        [&s, fill](int64_t n) { s.Add(n, [fill](int64_t) { return fill; }); });
    return s.Total();
  }

  // Summaries of `runs` whole runs of `values`, reduced as CellsSummary
  // reduces a run, so both give the same bits.
  template <class Out>
  static void SummariseRuns(const T* values, int64_t runs, Out&& out) {
    constexpr int64_t kRun = int64_t(1) << kFirstRunBits;
    for (int64_t r = 0; r < runs; ++r) {
      const T* run = values + r * kRun;
      LanedSummary<T> s;
      s.Add(kRun, [run](int64_t i) { return run[i]; });
      out(r, s.Total());
    }
  }

  // The summary of run `index` of `level`, from the cells or the two runs below.
  RangeSummary<T> SummaryOfRun(int level, int64_t index) {
    if (level == 0) return CellsSummary(index * (int64_t(1) << kFirstRunBits), int64_t(1) << kFirstRunBits);
    RangeSummary<T> run = WriterRun(level - 1, 2 * index);
    run.Add(WriterRun(level - 1, 2 * index + 1));
    return run;
  }

  // The end of the history moves from cell oldEnd to newEnd. A reader only
  // uses the runs that lie wholly inside the history, so the runs the end
  // passes over are summarised now, and a run still open is left alone until
  // then: a write at the end costs O(1) amortised and touches few cache
  // lines. Of the runs now whole, the one holding oldEnd and the one ending
  // at newEnd hold stored cells; any other lies in a stretch a jump skipped,
  // was never stored and already reads as gap fill. A run that starts before
  // the first cell (`start`) is never read.
  void SummariseWholeRuns(int64_t oldEnd, int64_t newEnd, int64_t start, RetireList& retired) {
    for (int level = 0; level < kSummaryLevels; ++level) {
      const int bits = kFirstRunBits + level;
      const int64_t length = int64_t(1) << bits;
      const int64_t holdingOldEnd = oldEnd >> bits;
      const bool oldEndRunWhole = (holdingOldEnd + 1) * length <= newEnd;
      const bool runEndsAtNewEnd = (newEnd & (length - 1)) == 0;
      if (!oldEndRunWhole && !runEndsAtNewEnd) return;  // no longer run can be whole either
      if (oldEndRunWhole && holdingOldEnd * length >= start)
        mRuns[level].Set(holdingOldEnd, SummaryOfRun(level, holdingOldEnd), retired);
      const int64_t endingAtNewEnd = (newEnd >> bits) - 1;
      if (runEndsAtNewEnd && endingAtNewEnd != holdingOldEnd && endingAtNewEnd * length >= start)
        mRuns[level].Set(endingAtNewEnd, SummaryOfRun(level, endingAtNewEnd), retired);
    }
  }

  // The first cell moves from oldStart down to newStart (a pre-roll). The
  // runs that now lie wholly inside the history and did not before: those
  // below oldStart hold only never-stored cells and read as gap fill
  // already; the one across oldStart, at most one per level, is summarised
  // from below.
  void SummariseRunsAcross(int64_t oldStart, int64_t newStart, int64_t end, RetireList& retired) {
    for (int level = 0; level < kSummaryLevels; ++level) {
      const int bits = kFirstRunBits + level;
      const int64_t length = int64_t(1) << bits;
      const int64_t index = oldStart >> bits;
      if (index * length == oldStart) continue;  // starts at the old first cell: inside already
      if (index * length < newStart || (index + 1) * length > end) return;  // and so is every run above
      mRuns[level].Set(index, SummaryOfRun(level, index), retired);
    }
  }

  // [writer] Cells [first, end) may hold a value other than the gap fill.
  void NoteStored(int64_t first, int64_t end) {
    mStoredFirst = std::min(mStoredFirst, first);
    mStoredEnd = std::max(mStoredEnd, end);
  }

  // Every cell the history may have stored := the gap fill, and every run
  // above them from the history's first cell on := the summary of gap fill,
  // as a run never stored reads: the history's own first cell is the
  // first of an empty history again. A run the history stored holds one of
  // these cells (the others read as gap fill, and make no other summary),
  // so no summary of the history stays. Only pages already there are
  // written: nothing is taken from the pool.
  void ClearStoredCells(int64_t start, RetireList& retired) {
    if (mStoredEnd <= mStoredFirst) return;
    const T fill = GapFill();
    for (int64_t cell = mStoredFirst; cell < mStoredEnd; ++cell)
      if (mCells.WriterGet(cell) != fill) mCells.Set(cell, fill, retired);
    for (int level = 0; level < kSummaryLevels; ++level) {
      const int bits = kFirstRunBits + level;
      const RangeSummary<T> never = mRuns[level].Fill();
      for (int64_t index = std::max(mStoredFirst, start) >> bits; index <= (mStoredEnd - 1) >> bits; ++index) {
        if (index * (int64_t(1) << bits) < start) continue;  // starts before the history: never stored by it
        if (mRuns[level].WriterGet(index) != never) mRuns[level].Set(index, never, retired);
      }
    }
  }

  // Writes move on cell by cell, at the end and in a rewrite alike (a pre-
  // roll's front, a far jump's new stretch): the pages they take next, of
  // cells and of every level of runs, are asked of the pool while they are
  // still kLookAhead cells away, a few refills ahead. Several levels' runs
  // end at one cell, whose pages would otherwise all be taken from the
  // standing stock at once. At the end, the run holding the cell is
  // summarised when the end passes it; in a rewrite, the next run is
  // rewritten after this one.
  // Every run's end is the end of a run on each level below, so the cell is
  // no nearer the end of its run on a level than on the one below: the first
  // level whose end is still far ends the search.
  static constexpr int64_t kLookAhead = 64;
  void ExpectAhead(int64_t cell, bool atEnd) {
    mCells.ExpectWriteAt(cell + kLookAhead);
    for (int level = 0; level < kSummaryLevels; ++level) {
      const int bits = kFirstRunBits + level;
      const int64_t run = cell >> bits;
      if ((run + 1) * (int64_t(1) << bits) - cell > kLookAhead) break;
      mRuns[level].ExpectWriteAt(atEnd ? run : run + 1);
    }
  }

  // A rewrite of a cell before the end: the runs above it that lie wholly
  // inside the history take the new value. The first run the end has not
  // passed yet, and every one above it, is summarised when the end passes
  // it, as a reader uses none of them before: a rewrite just after a reset
  // stores one level, not all of them. After a pre-roll, the runs that start
  // before the first cell are never read either, and are left alone.
  void UpdateSummaries(int64_t cell, int64_t end, RetireList& retired) {
    const int64_t start = mShift.load(std::memory_order_relaxed);
    int64_t index = cell >> kFirstRunBits;
    const int64_t runLength = int64_t(1) << kFirstRunBits;
    RangeSummary<T> run = CellsSummary(index * runLength, runLength);  // index may be negative after a pre-roll
    for (int level = 0;; ++level) {
      const int64_t length = runLength << level;
      if ((index + 1) * length > end || index * length < start) break;
      mRuns[level].Set(index, run, retired);
      if (level + 1 == kSummaryLevels) break;
      const int64_t sibling = index ^ 1;
      run.Add(WriterRun(level, sibling));
      index >>= 1;
    }
  }

  std::shared_ptr<PageSlab> mSlab;  // before the cells: they go first; pages given up keep it too
  SparseCells<ValueCell<T>> mCells;
  SparseCells<SummaryCell<T>> mRuns[kSummaryLevels];
  std::atomic<int64_t> mSize{0};
  std::atomic<int64_t> mShift{0};
  // Set by a restart that moved to a new epoch, cleared by the trim.
  mutable std::atomic<bool> mEarlierEpochs{false};
  // [writer] Cells [mStoredFirst, mStoredEnd) hold every value other than
  // the gap fill the history since its start (or restart) stored: the cells
  // a restart where it began clears. Empty at first.
  static constexpr int64_t kNoneStored = std::numeric_limits<int64_t>::max();
  int64_t mStoredFirst = kNoneStored;
  int64_t mStoredEnd = -kNoneStored;
};

// A history: the current store, replaced whole by a reset or a restore.
template <class T>
class PagedHistory {
 public:
  using Store = HistoryStore<T>;

  // `reach`: how far from its first slot the history may grow, either way
  // (a pre-roll grows it to the front); the stores it makes cover that much.
  explicit PagedHistory(T gapFill, int64_t reach = 0) : mGapFill(gapFill), mReach(reach), mStore(new Store(gapFill)) {}
  ~PagedHistory() { delete mStore.load(std::memory_order_relaxed); }
  PagedHistory(const PagedHistory&) = delete;
  PagedHistory& operator=(const PagedHistory&) = delete;

  T GapFill() const { return mGapFill; }
  // [any thread] The store readers see now.
  const Store* Current() const { return mStore.load(std::memory_order_seq_cst); }

  // [turn holder] Number of slots.
  size_t Size() const { return static_cast<size_t>(Writable().Size()); }
  // [turn holder] Slot i (the gap fill past the size).
  T At(size_t i) const { return Writable().Get(static_cast<int64_t>(i), Writable().Shift()); }
  // [turn holder] Sets slot k; slots skipped over read as the gap fill without being stored.
  void Set(size_t k, T value, RetireList& retired) { Writable().Set(static_cast<int64_t>(k), value, retired); }
  // [turn holder] Empties the history in place, in O(1), with slot 0 :=
  // first (see HistoryStore::Restart).
  void Restart(T first, RetireList& retired, bool mayClearWhereItLies = true) {
    Writable().Restart(first, retired, mayClearWhereItLies);
  }
  // [turn holder] Whether Restart clears the few cells stored and starts
  // where the history began (see HistoryStore::Restart).
  bool RestartsWhereItBegan() const { return Writable().RestartsWhereItBegan(); }
  // [turn holder] Puts count slots of gap fill in front.
  void Prepend(size_t count, RetireList& retired) { Writable().Prepend(static_cast<int64_t>(count), retired); }
  // [turn holder] Installs a store built elsewhere, whose growth takes its
  // blocks from `pool` from now on; the old one goes to `retired`.
  void Install(std::unique_ptr<Store> store, RetireList& retired, BlockPool* pool) {
    store->UsePool(pool);
    retired.Retire(mStore.exchange(store.release(), std::memory_order_seq_cst));
  }
  // [any thread] A store holding one slot of `value`, to install as a reset.
  std::unique_ptr<Store> FreshStore(T value) const {
    auto store = std::make_unique<Store>(mGapFill, mReach);
    RetireList none;  // a fresh store outgrows no table
    store->Set(0, value, none);
    store->EndBuild();
    return store;
  }

  size_t BytesAllocated() const { return Current()->BytesAllocated(); }
  int64_t Reach() const { return mReach; }

 private:
  Store& Writable() const { return *mStore.load(std::memory_order_relaxed); }

  T mGapFill;
  int64_t mReach;
  std::atomic<Store*> mStore;
};
