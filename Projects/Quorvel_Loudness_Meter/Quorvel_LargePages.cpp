#include "Projects/Quorvel_Loudness_Meter/Quorvel_LargePages.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace large_pages {

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

#if defined(MADV_HUGEPAGE) && defined(MADV_COLLAPSE)
constexpr int kCollapse = MADV_COLLAPSE;
#elif defined(MADV_HUGEPAGE)
constexpr int kCollapse = 25;  // Linux's value (6.1 on); an older system refuses it
#endif

size_t SystemPage() {
  static const size_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t(4096);
  }();
  return page;
}

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

size_t WholePages(size_t bytes) { return RoundUp(bytes, SystemPage()); }

// A mapping ends on a large page's boundary too: a part of a large page at
// its end would fault in a small page at a time.
size_t MappedLength(size_t bytes) { return RoundUp(bytes, kLargePage); }

void* Map(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
  const size_t length = MappedLength(bytes);
  // Reserved with a large page of room, so the mapping can start on a large
  // page's boundary; the rest is given back at once.
  const size_t reserved = length + kLargePage;
  void* whole = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (whole == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(whole);
  const uintptr_t aligned = (first + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned > first) munmap(whole, aligned - first);
  const uintptr_t end = first + reserved;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // advice: nothing is lost when refused
#endif
  return reinterpret_cast<void*>(aligned);
}

void Unmap(void* at, size_t bytes) {
  if (at && bytes > 0) munmap(at, MappedLength(bytes));
}

// Over the system pages that hold the block: a block the allocator mapped
// on its own starts a little after its mapping's start and ends in the
// mapping's last page, so that the whole mapping takes the advice. The
// allocator wrote its header into the first page before the advice came, so
// that page stands alone; the large page around it is merged (collapsed)
// now, or the block's first 2 MB would fault in 4 KB at a time.
void AdviseLargePages(void* at, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const auto start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t page = SystemPage();
  if (!at || bytes < kLargePage || bytes > UINTPTR_MAX - start - page) return;
  const uintptr_t first = start & ~(page - 1);
  const uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) != 0) return;
  if ((first & (kLargePage - 1)) == 0) madvise(reinterpret_cast<void*>(first), kLargePage, kCollapse);
#else
  (void)at;
  (void)bytes;
#endif
}

// The allocator puts a small header in front of a block it maps on its
// own; blocks from 32 MB on are always mapped (the most its heap takes).
size_t ItemsForWholeLargePages(size_t n, size_t itemBytes) {
  constexpr size_t kHeaderRoom = 64;
  constexpr size_t kAlwaysMapped = (size_t(32) << 20) + kLargePage;
  if (itemBytes == 0 || n > (SIZE_MAX - kAlwaysMapped - 2 * kLargePage) / itemBytes) return n;
  const size_t whole = MappedLength(std::max(n * itemBytes, kAlwaysMapped) + kHeaderRoom) - kHeaderRoom;
  return std::max(n, whole / itemBytes);
}

}  // namespace large_pages

PageSlab::PageSlab(size_t capacity) {
  if (capacity == 0) return;
  // Without a block every Take fails, and the caller allocates.
  if (capacity < large_pages::kMappedBytes) {
    void* block = ::operator new(capacity, std::align_val_t(kAlignment), std::nothrow);
    if (!block) return;
    mBase = reinterpret_cast<uintptr_t>(block);
    mCapacity = capacity;
    return;
  }
  void* mapped = large_pages::Map(capacity);
  if (!mapped) return;
  mBase = reinterpret_cast<uintptr_t>(mapped);
  mCapacity = large_pages::MappedLength(capacity);
  mMapped = true;
}

PageSlab::~PageSlab() {
  if (!mBase) return;
  if (mMapped)
    munmap(reinterpret_cast<void*>(mBase), mCapacity);
  else
    ::operator delete(reinterpret_cast<void*>(mBase), std::align_val_t(kAlignment));
}

void* PageSlab::Take(size_t bytes) {
  if (mSealed || !mBase) return nullptr;
  const size_t start = (mUsed + kAlignment - 1) & ~(kAlignment - 1);
  if (start > mCapacity || bytes > mCapacity - start) return nullptr;
  mUsed = start + bytes;
  return reinterpret_cast<void*>(mBase + start);
}

// Only whole large pages past the last block go back. Unmapping the part of
// a large page after it would split that page, and on some virtual machines
// the first write into each small page of a split one then stalls for
// hundreds of microseconds: the last page holds the end of the history,
// which the audio thread writes next.
void PageSlab::Seal() {
  mSealed = true;
  if (!mMapped) return;  // an allocation is given back whole, with the slab
  const size_t kept = std::min(mCapacity, large_pages::MappedLength(mUsed));
  if (kept < mCapacity) {
    munmap(reinterpret_cast<void*>(mBase + kept), mCapacity - kept);
    mCapacity = kept;
  }
  if (mCapacity == 0) mBase = 0;
}

void PageSlab::GiveBack(const void* at, size_t bytes) {
  if (!mMapped) return;  // an allocation is given back whole, with the slab
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t first = (start + large_pages::kLargePage - 1) & ~(large_pages::kLargePage - 1);
  const uintptr_t end = (start + bytes) & ~(large_pages::kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}
