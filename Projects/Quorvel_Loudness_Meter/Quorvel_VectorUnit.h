#pragma once
// Which vector unit the engine's block paths use. They run on the widest the
// processor has; the portable kernels (baseline instructions only) stay
// available so that tests can hold both to the same results and benchmarks
// can measure what a processor without the wider units gets. The choice is
// process-wide and read at the start of each block.

namespace vector_unit {

// Wider units come later; kAvx512Vnni is kAvx512 with the integer dot
// products (and 16-bit lanes) that the true-peak screen uses.
enum class Unit { kPortable, kAvx2, kAvx512, kAvx512Vnni };

// Whether `unit` has the 512-bit instructions (kAvx512 or wider).
inline bool Has512(Unit unit) { return static_cast<int>(unit) >= static_cast<int>(Unit::kAvx512); }

// The widest unit this processor has (and the engine supports).
Unit Best();
// The unit the block paths use now: Best() unless Use() chose a narrower one.
Unit Active();
// [any thread; tests and benchmarks] Uses `unit`, or Best() when the
// processor lacks it. Takes effect at the next block.
void Use(Unit unit);

}  // namespace vector_unit
