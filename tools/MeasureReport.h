#pragma once
// What a measurement reports: the meter's readings from the unit's state,
// and what became of a restored state.
#include "tools/MeterState.h"

namespace qlmhost {

// The state a measurement was continued from, as the report tells of it.
struct RestoredState {
  bool restored = false;
  bool isMeasurement = false;  // the state holds the meter's measurement
  bool continued = false;      // the meter kept it
  const char* dropped = "";    // why it did not: "at another rate" or "damaged"
  double measuredSeconds = 0;  // the time the state's measurement wrote
};

struct MeasureReport {
  bool haveReadings = false;
  MeterReadings readings;
  int standard = -1;
  int configuration = -1;
  RestoredState restoredState;
};

// Each reading, and whether it holds a value: the report shows "-" for a
// level the window shows as "-", and for a range with no gated blocks
// (which the window shows as 0.0).
struct ShownReading {
  bool holdsValue;
  double value;
};

ShownReading Shown(const MeasureReport& report, double value);
ShownReading ShownRange(const MeasureReport& report);

// The readings, standard and configuration the unit's state holds.
void DecodeState(CFPropertyListRef state, MeasureReport& report);

}  // namespace qlmhost
