#pragma once
// Memory for what a restore builds off the audio thread, in large pages
// where the system has them.
//
// A day of history is some 300 MB of storage built in one go. Taken from the
// allocator a block at a time, it is first touched 4 KB at a time, and on a
// virtual machine each first touch costs several microseconds: most of what
// a restore cost. A mapping advised for 2 MB pages faults in some 120 times
// per day of history instead of 60,000. Where the system has no large pages
// the same mappings fault in as before, 4 KB at a time.
//
// - LargePageAllocator: a standard allocator whose large requests get a
//   mapping of their own, for the temporary arrays of a restore or a save.
// - PageSlab: one block reserved for the most a build may take, handed out
//   in order; a mapping when that is large, and then the large pages its
//   blocks left unused go back to the system when the build ends (Seal).
//   A small one is a single allocation, so a short store's many little
//   blocks cost one call to the allocator and one to free. Its blocks are
//   not freed one by one: the slab goes whole, with the store that owns it,
//   on a thread that frees retired storage.
// Neither is for the audio thread: mapping, first touch and unmapping are
// system calls and faults.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace large_pages {

// Requests of at least this many bytes get a mapping of their own.
constexpr size_t kMappedBytes = size_t(2) << 20;

// A mapping of `bytes` (rounded up to whole system pages), advised for large
// pages; null when the system refuses it.
void* Map(size_t bytes);
// `bytes` rounded up to whole system pages, and to whole large pages: the
// length of a mapping of `bytes`.
size_t WholePages(size_t bytes);
size_t MappedLength(size_t bytes);
// Gives back a mapping of `bytes` that Map returned.
void Unmap(void* at, size_t bytes);
// Advises the whole large pages inside [at, at + bytes), memory of the
// allocator's not yet written, for large pages; a no-op for a short range.
void AdviseLargePages(void* at, size_t bytes);

// Room for `n` items that the allocator maps on its own, in a mapping of
// whole large pages (a system that places such a mapping on a large page's
// boundary then backs every item with large pages). The allocator serves a
// block below some tens of megabytes from its heap, where the head and tail
// of the block would fault in 4 KB at a time; the room past `n` items is
// never written and takes no memory.
size_t ItemsForWholeLargePages(size_t n, size_t itemBytes);

// A vector of `n` value-initialised items, written into memory advised for
// large pages: a save's copy of a day of history is some 190 MB of fresh
// memory, and faulting it in 4 KB at a time slows every other thread of the
// process, the audio thread included, for as long as the copy runs.
template <class T>
std::vector<T> FreshVector(size_t n) {
  std::vector<T> v;
  if (n * sizeof(T) >= kMappedBytes) {
    v.reserve(ItemsForWholeLargePages(n, sizeof(T)));
    AdviseLargePages(v.data(), v.capacity() * sizeof(T));
  }
  v.resize(n);
  return v;
}

}  // namespace large_pages

template <class T>
class LargePageAllocator {
 public:
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < large_pages::kMappedBytes) return static_cast<T*>(::operator new(bytes));
    void* mapped = large_pages::Map(bytes);
    if (!mapped) throw std::bad_alloc();
    return static_cast<T*>(mapped);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < large_pages::kMappedBytes)
      ::operator delete(p);
    else
      large_pages::Unmap(p, bytes);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const LargePageAllocator<U>&) const {
    return false;
  }
};

// A temporary array of a build.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

class PageSlab {
 public:
  // Blocks start on this boundary.
  static constexpr size_t kAlignment = 64;

  // Reserves `capacity` bytes (mapped from large_pages::kMappedBytes on,
  // else from the allocator); touches none of them.
  explicit PageSlab(size_t capacity);
  ~PageSlab();
  PageSlab(const PageSlab&) = delete;
  PageSlab& operator=(const PageSlab&) = delete;

  // A block of `bytes`, after the one taken before; null when it does not fit
  // what is left, or the slab is sealed (the caller then allocates).
  void* Take(size_t bytes);
  // True when `block` was taken from this slab.
  bool Holds(const void* block) const {
    const auto at = reinterpret_cast<uintptr_t>(block);
    return at >= mBase && at < mBase + mUsed;
  }
  // The build is over: the whole large pages after the last block go back,
  // and Take refuses.
  void Seal();
  size_t Used() const { return mUsed; }
  // [no block in [at, at + bytes) is used any more] The whole large pages
  // inside the range go back to the system (only those: a large page split
  // by giving part of it back stalls the next writes into the rest).
  void GiveBack(const void* at, size_t bytes);

 private:
  uintptr_t mBase = 0;
  size_t mCapacity = 0;  // bytes mapped from mBase
  size_t mUsed = 0;
  bool mSealed = false;
  bool mMapped = false;  // else from the allocator
};
