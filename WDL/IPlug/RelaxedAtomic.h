#pragma once
// RelaxedDouble: a double that one thread writes while other threads read it
// without a lock (a parameter value set by the host and read by the render
// thread, a loudness reading written by the audio road and read by the
// drawing code, or reset from the interface). Every load and store is one
// relaxed atomic access, so a reader sees the old or the new value, never a
// torn one, and the access is not a data race. It reads and assigns like a
// plain double, so arithmetic code keeps its shape.

#include <atomic>
#include <cstdint>
#include <cstring>

class RelaxedDouble {
 public:
  RelaxedDouble(double value = 0.0) : mBits(BitsOf(value)) {}  // NOLINT: converts like a double
  RelaxedDouble(const RelaxedDouble& other) : mBits(BitsOf(other.Load())) {}
  RelaxedDouble& operator=(double value) {
    mBits.store(BitsOf(value), std::memory_order_relaxed);
    return *this;
  }
  RelaxedDouble& operator=(const RelaxedDouble& other) { return *this = other.Load(); }
  operator double() const { return Load(); }  // NOLINT: reads like a double
  double Load() const {
    const uint64_t bits = mBits.load(std::memory_order_relaxed);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  // Kept as the double's bits: the integer atomic compiles to plain loads and
  // stores and avoids a false overflow warning that the compiler gives for
  // inlined floating-point atomic loads.
  static uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "read on the audio thread");
  std::atomic<uint64_t> mBits;
};
