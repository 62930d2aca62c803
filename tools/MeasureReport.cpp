/*
 * Decodes the unit's saved state into a report and decides which readings count as values. A
 * reading holds one only when the state decoded and the value itself qualifies.
 */
#include "tools/MeasureReport.h"

#include "tools/HostSession.h"

namespace qlmhost {

ShownReading Shown(const MeasureReport& report, double value)
{
  return {report.haveReadings && HoldsValue(value), value};
}

ShownReading ShownRange(const MeasureReport& report)
{
  return {report.haveReadings && RangeHoldsValue(report.readings), report.readings.loudnessRange};
}

void DecodeState(CFPropertyListRef state, MeasureReport& report)
{
  report.haveReadings = DecodeMeterClassInfo(state, report.readings);
  const auto& parameters = report.readings.parameters;
  // The index is checked before reading. When decoding fails or too few parameters are stored,
  // standard and configuration keep -1.
  if (report.haveReadings && int(parameters.size()) > kLoudnessStandardParam) {
    report.standard = int(parameters[kLoudnessStandardParam]);
    report.configuration = int(parameters[kChannelConfigurationParam]);
  }
}

}  // namespace qlmhost
