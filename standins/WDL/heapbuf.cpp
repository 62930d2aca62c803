#include "standins/WDL/heapbuf.h"

#include <cstdlib>

#include <sys/mman.h>

namespace {
// Remaining allocations before the failure hook bites; -1 means never.
std::atomic<int> gAllocationsLeft{-1};

constexpr long long kLargePage = 2LL << 20;
constexpr long long kLargeBlock = 4 * kLargePage;

// A fresh block of many megabytes (a long measurement's saved state) is
// written once, right away: it starts and ends on a large page's boundary
// and is advised for large pages, so it faults in 2 MB at a time, with no
// run of small pages at either end. `bytes` grows to what was taken.
void* FreshBlock(long long& bytes) {
  if (bytes < kLargeBlock) return std::malloc(static_cast<size_t>(bytes));
  long long whole = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  if (whole > INT_MAX) whole = bytes;  // capacities are ints
  void* block = nullptr;
  if (posix_memalign(&block, static_cast<size_t>(kLargePage), static_cast<size_t>(whole)) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(block, static_cast<size_t>(whole / kLargePage * kLargePage), MADV_HUGEPAGE);  // advice only
#endif
  bytes = whole;
  return block;
}
}  // namespace

void WDL_HeapBuf::FailAllocationsAfter(int allowed) { gAllocationsLeft.store(allowed < 0 ? -1 : allowed); }

bool WDL_HeapBuf::AllocationAllowed() {
  int left = gAllocationsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (gAllocationsLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

WDL_HeapBuf::~WDL_HeapBuf() { std::free(mData); }

bool WDL_HeapBuf::Reserve(int bytes, bool allowShrink) {
  // Round the capacity up to the granularity without overflowing int.
  const long long steps = (static_cast<long long>(bytes) + mGranularity - 1) / mGranularity;
  long long wanted = steps * mGranularity;
  if (wanted > INT_MAX) wanted = bytes;
  const bool mustGrow = bytes > mCapacity;
  const bool shouldShrink = allowShrink && wanted < mCapacity / 2;
  if (!mustGrow && !shouldShrink) return true;
  if (wanted == 0) {
    std::free(mData);
    mData = nullptr;
    mCapacity = 0;
    return true;
  }
  if (!AllocationAllowed()) return !mustGrow;
  void* grown = mData ? std::realloc(mData, static_cast<size_t>(wanted)) : FreshBlock(wanted);
  if (!grown) return !mustGrow;  // a failed shrink keeps the larger block
  mData = static_cast<char*>(grown);
  mCapacity = static_cast<int>(wanted);
  return true;
}

void* WDL_HeapBuf::Resize(int newSize, bool resizeDown) {
  if (!ResizeOK(newSize, resizeDown)) return nullptr;
  return newSize > 0 ? mData : nullptr;
}

bool WDL_HeapBuf::ResizeOK(int newSize, bool resizeDown) {
  if (newSize < 0) return false;
  if (!Reserve(newSize, resizeDown)) return false;
  mSize = newSize;
  return true;
}

bool WDL_HeapBuf::CopyFrom(const WDL_HeapBuf& other) {
  if (&other == this) return true;
  if (!ResizeOK(other.mSize)) return false;
  if (other.mSize > 0) std::memcpy(mData, other.mData, static_cast<size_t>(other.mSize));
  return true;
}
