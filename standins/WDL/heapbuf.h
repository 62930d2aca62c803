#pragma once
// WDL_HeapBuf: a growable byte buffer; WDL_TypedBuf<T>: the same, counted in
// elements of a trivially copyable T.
//
// Growth never throws: storage comes from malloc/realloc, and a resize that
// cannot be satisfied (allocation failure, negative size, a byte count that
// would overflow int) leaves contents and size as they were and reports the
// failure (Resize returns null, ResizeOK false). Capacity is reserved in
// steps of the granularity so that repeated small appends stay amortised.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

class WDL_HeapBuf {
public:
  explicit WDL_HeapBuf(int granularity = 4096) : mGranularity(granularity > 0 ? granularity : 1) {}
  ~WDL_HeapBuf();
  WDL_HeapBuf(const WDL_HeapBuf&) = delete;
  WDL_HeapBuf& operator=(const WDL_HeapBuf&) = delete;

  // Null while the buffer has never held bytes.
  void* Get() const { return mData; }
  int GetSize() const { return mSize; }
  int GetCapacity() const { return mCapacity; }
  int GetGranularity() const { return mGranularity; }

  // Sets the size in bytes, keeping the first min(old, new) bytes (new bytes
  // are not initialised). With resizeDown, storage shrinks when the new size
  // needs much less. Returns the data, or null on failure (nothing changed)
  // and for a size of 0.
  void* Resize(int newSize, bool resizeDown = true);
  bool ResizeOK(int newSize, bool resizeDown = true);
  // Makes this buffer a byte copy of other; false (unchanged) on failure.
  bool CopyFrom(const WDL_HeapBuf& other);
  // Hands the storage over to the caller, who frees it with free(); the
  // buffer is left empty. Null when it held nothing.
  void* Detach() {
    void* data = mData;
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
    return data;
  }

  // Test hook: after `allowed` more successful allocations every further
  // allocation fails, until called again with -1 (never fail). Process-wide.
  static void FailAllocationsAfter(int allowed);

private:
  bool Reserve(int bytes, bool allowShrink);
  static bool AllocationAllowed();

  char* mData = nullptr;
  int mSize = 0;
  int mCapacity = 0;
  int mGranularity;
};

template <class T>
class WDL_TypedBuf {
  static_assert(std::is_trivially_copyable<T>::value, "WDL_TypedBuf holds plain records only");

public:
  explicit WDL_TypedBuf(int granularityBytes = 4096) : mBuf(granularityBytes) {}
  WDL_TypedBuf(const WDL_TypedBuf&) = delete;
  WDL_TypedBuf& operator=(const WDL_TypedBuf&) = delete;

  T* Get() const { return static_cast<T*>(mBuf.Get()); }
  int GetSize() const { return mBuf.GetSize() / static_cast<int>(sizeof(T)); }

  // Sets the number of elements, keeping the first min(old, new); null on
  // failure (nothing changed) and for 0 elements.
  T* Resize(int count, bool resizeDown = true) {
    if (count < 0 || static_cast<size_t>(count) > INT_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(mBuf.Resize(count * static_cast<int>(sizeof(T)), resizeDown));
  }
  bool ResizeOK(int count, bool resizeDown = true) {
    if (count < 0 || static_cast<size_t>(count) > INT_MAX / sizeof(T)) return false;
    return mBuf.ResizeOK(count * static_cast<int>(sizeof(T)), resizeDown);
  }
  // Appends a copy of item; the new element, or null when growth failed.
  T* Add(const T& item) {
    const int count = GetSize();
    if (!ResizeOK(count + 1, false)) return nullptr;
    T* slot = Get() + count;
    std::memcpy(static_cast<void*>(slot), &item, sizeof(T));
    return slot;
  }
  // Removes the element at index, keeping the order of the rest.
  void Delete(int index) {
    const int count = GetSize();
    if (index < 0 || index >= count) return;
    T* data = Get();
    std::memmove(static_cast<void*>(data + index), data + index + 1, sizeof(T) * static_cast<size_t>(count - index - 1));
    Resize(count - 1, false);
  }
  bool CopyFrom(const WDL_TypedBuf& other) { return mBuf.CopyFrom(other.mBuf); }

private:
  WDL_HeapBuf mBuf;
};
