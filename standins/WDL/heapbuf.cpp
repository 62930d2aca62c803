#include "standins/WDL/heapbuf.h"

#include <cstdlib>

namespace {
// Remaining allocations before the failure hook bites; -1 means never.
std::atomic<int> gAllocationsLeft{-1};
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
  void* grown = std::realloc(mData, static_cast<size_t>(wanted));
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
