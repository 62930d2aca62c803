/*
 * Picks a vector unit once from the processor's features and keeps a process-wide choice that
 * starts at Best(). Best() caches the detection in a function static, and Use() can narrow the
 * active choice to a smaller unit.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_VectorUnit.h"

#include <atomic>

namespace vector_unit {

namespace {

Unit Detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the runtime's own initialisers
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
    const bool vnni = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    return vnni ? Unit::kAvx512Vnni : Unit::kAvx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Unit::kAvx2;
#endif
  return Unit::kPortable;
}

// Function statics: other files' initialisers may ask first.
std::atomic<Unit>& ActiveUnit() {
  static std::atomic<Unit> active{Best()};
  return active;
}

}  // namespace

Unit Best() {
  static const Unit best = Detect();
  return best;
}

Unit Active() { return ActiveUnit().load(std::memory_order_relaxed); }

void Use(Unit unit) {
  // Relies on the enum running from narrowest to widest: on a kAvx2 processor, Use(kAvx512) stores
  // kAvx2.
  const bool available = static_cast<int>(unit) <= static_cast<int>(Best());
  ActiveUnit().store(available ? unit : Best(), std::memory_order_relaxed);
}

}  // namespace vector_unit
