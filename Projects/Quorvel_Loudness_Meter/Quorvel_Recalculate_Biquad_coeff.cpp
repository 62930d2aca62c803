/*
 * Moves a second-order section to a new sample rate. The coefficients are solved back to their
 * bilinear prototype (K, Q and three gains), K is rewarped for the new rate, and the section is
 * rebuilt. Equal rates copy the five coefficients unchanged.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Recalculate_Biquad_coeff.h"

#include <cmath>

namespace transpose_coeff {

namespace {

struct Prototype {
  double k = 0.0;         // tan of half the normalised corner
  double q = 0.0;
  double bandGain = 0.0;  // Vb
  double lowGain = 0.0;   // Vl
  double highGain = 0.0;  // Vh
};

Prototype RecoverPrototype(const biquad& s) {
  // Solves a1 = 2(K²−1)/a0 and a2 = (1−K/Q+K²)/a0 for K² and K/Q. The gains then follow from
  // b0−b2, b0+b1+b2 and b0−b1+b2.
  const double d = (s.a1 - 2.0) * (s.a2 + 1.0) - s.a1 * (s.a2 - 1.0);
  const double kSquared = ((s.a2 + 1.0) * (-2.0 - s.a1) - s.a1 * (1.0 - s.a2)) / d;
  const double kOverQ = ((1.0 - s.a2) * (s.a1 - 2.0) - (s.a2 - 1.0) * (-2.0 - s.a1)) / d;
  const double a0 = kOverQ + 1.0 + kSquared;
  Prototype p;
  p.k = std::sqrt(kSquared);
  p.q = p.k / kOverQ;
  p.bandGain = (s.b0 - s.b2) * (a0 / 2.0) / kOverQ;
  p.lowGain = (s.b0 + s.b1 + s.b2) * (a0 / 4.0) / kSquared;
  p.highGain = (s.b0 - s.b1 + s.b2) * (a0 / 4.0);
  return p;
}

}  // namespace

void biquad_requantize(const biquad* source, biquad* destination) {
  if (source->fs == destination->fs) {
    destination->a1 = source->a1;
    destination->a2 = source->a2;
    destination->b0 = source->b0;
    destination->b1 = source->b1;
    destination->b2 = source->b2;
    return;
  }
  const Prototype p = RecoverPrototype(*source);
  // atan(K) scales with corner over rate, so scaling it keeps the corner in hertz: K = 1 at 48 kHz
  // becomes tan(π/8) ≈ 0.414 at 96 kHz.
  const double k = std::tan(std::atan(p.k) * source->fs / destination->fs);
  const double kSquared = k * k;
  const double kOverQ = k / p.q;
  const double a0 = kOverQ + 1.0 + kSquared;
  destination->a1 = 2.0 * (kSquared - 1.0) / a0;
  destination->a2 = (1.0 - kOverQ + kSquared) / a0;
  destination->b0 = (p.highGain + kOverQ * p.bandGain + kSquared * p.lowGain) / a0;
  destination->b1 = 2.0 * (kSquared * p.lowGain - p.highGain) / a0;
  destination->b2 = (p.highGain - kOverQ * p.bandGain + kSquared * p.lowGain) / a0;
}

}  // namespace transpose_coeff
