// The loudness standards and channel configurations the meter offers, as
// plain rules: they settle every integer a host or a restored state can put
// into the two enumerations, not only the listed ones.

#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"

namespace qlm {

LoudnessStandard LoudnessStandardFor(int standard) {
  LoudnessStandard row;
  const bool europeanTarget = standard == kStandardEBUR128 || standard == kStandardEBUR128S1;
  row.targetLevel = europeanTarget ? -23 : -24;

  // Thresholds of the standards 1 to 5 in menu order; everything else -2.
  static const double kTruePeakThresholds[] = {-1.0, -1.0, -2.0, -2.0, -1.0};
  row.truePeakThreshold = (standard >= 1 && standard <= 5) ? kTruePeakThresholds[standard - 1] : -2.0;

  row.relativeGateLU = standard == kStandardAGCOM ? -8.0 : -10.0;
  row.lkNaming = !(europeanTarget || standard == kStandardAGCOM);
  return row;
}

double GateFactorFor(double relativeGateLU) { return std::pow(10.0, relativeGateLU / 10.0); }

int ChannelCountFor(int configuration) {
  switch (configuration) {
    case kConfigurationMono: return 1;
    case kConfigurationStereo: return 2;
    default: return 6;
  }
}

const char* UnitTextFor(bool lkNaming, bool relativeScale) {
  if (lkNaming) return relativeScale ? "LK" : "LKFS";
  return relativeScale ? "LU" : "LUFS";
}

}  // namespace qlm
