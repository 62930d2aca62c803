#pragma once
// Counts the allocations (and the frees) a thread makes while it has asked
// to be counted, by replacing the program's operator new and delete. Include it in one
// source file of a program only.
//
// It also makes allocations fail, as they do when the system is short of
// memory: on a thread while its tFailing is set, and on every thread that
// has not set its tSpared while gFailOthers is set (threads a test cannot
// reach, a housekeeping thread among them). A failing operator new throws
// std::bad_alloc; its no-throw form returns null.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocation_counter {

inline thread_local bool tCounting = false;
inline std::atomic<int64_t> gCounted{0};
inline std::atomic<int64_t> gFreed{0};  // frees made while counting
inline thread_local bool tFailing = false;
inline thread_local bool tSpared = false;
inline std::atomic<bool> gFailOthers{false};

inline bool Fails() { return tFailing || (!tSpared && gFailOthers.load(std::memory_order_relaxed)); }

inline void* Allocate(std::size_t size) {
  if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
  if (Fails()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

inline void Free(void* p) noexcept {
  if (p && tCounting) gFreed.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

// Allocations made by this thread while `action` runs.
template <class Action>
int64_t AllocationsDuring(Action&& action) {
  const int64_t before = gCounted.load();
  tCounting = true;
  action();
  tCounting = false;
  return gCounted.load() - before;
}

}  // namespace allocation_counter

void* operator new(std::size_t size) { return allocation_counter::Allocate(size); }
void* operator new[](std::size_t size) { return allocation_counter::Allocate(size); }
// The library's temporary buffers (a stable sort's) take the no-throw form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (allocation_counter::tCounting) allocation_counter::gCounted.fetch_add(1, std::memory_order_relaxed);
  if (allocation_counter::Fails()) return nullptr;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocation_counter::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocation_counter::Free(p); }
void operator delete(void* p) noexcept { allocation_counter::Free(p); }
void operator delete[](void* p) noexcept { allocation_counter::Free(p); }
void operator delete(void* p, std::size_t) noexcept { allocation_counter::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation_counter::Free(p); }
