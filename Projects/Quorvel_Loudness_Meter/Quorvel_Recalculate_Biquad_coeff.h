#pragma once
// Moving a biquad between sample rates: the section's analogue prototype
// (corner, Q and the low, band and high gains) is recovered from its
// coefficients and mapped back with the bilinear transform at the new rate,
// so the K-weighting needs only its 48 kHz reference tables.

namespace transpose_coeff {

// One second-order section, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 = 1).
struct biquad {
  double fs = 0.0;  // rate in Hz for which the coefficients hold
  double a1 = 0.0;
  double a2 = 0.0;
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
};

// Writes into destination the coefficients realising source's prototype at
// destination->fs (set by the caller). The source is not changed.
void biquad_requantize(const biquad* source, biquad* destination);

}  // namespace transpose_coeff
