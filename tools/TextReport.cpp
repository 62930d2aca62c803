/*
 * Prints one measurement as aligned plain-text lines on standard output. It shows the input, any
 * restored state, then the standard, the configuration and five readings. Readings go through
 * Shown or ShownRange and TextReading, which prints "-" where no value is shown. File names are
 * passed through shownPaths and ControlsEscaped before printing.
 */
#include "tools/TextReport.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/HostMessages.h"
#include "tools/HostSession.h"
#include "tools/Names.h"
#include "tools/Numbers.h"
#include "tools/ShownPaths.h"

namespace qlmhost {
namespace {

// One decimal and the unit, for people; "-" where the window shows it.
std::string TextReading(bool holdsValue, double value, const char* unit)
{
  // An infinite or NaN value prints as "-", just like a reading that holds none.
  if (!holdsValue || !std::isfinite(value)) return "-";
  return ReadingText(value, unit);
}

// A line that says the measurement did not start from nothing, or why it did.
std::string TextRestoredState(const Options& options, const RestoredState& restored)
{
  const std::string file = ControlsEscaped(shownPaths.In(options.restoreState));
  // dropped is a C string; any text in it is the reason the measurement was dropped.
  const bool dropped = *restored.dropped != '\0';
  // Three outcomes: no measurement and nothing dropped; a measurement dropped, with its seconds
  // only if it was one; or a measurement continued.
  if (!restored.isMeasurement && !dropped) return "settings from " + file + ", which holds no meter measurement";
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f s", restored.measuredSeconds);
  if (!restored.continued)
    return "settings from " + file + "; its measurement (" +
           (restored.isMeasurement ? std::string(seconds) + ", " : std::string()) + restored.dropped + ") was dropped";
  return "continued from " + file + ", which held " + seconds + " measured";
}

}  // namespace

void PrintTextReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  // With no file given, the built-in sine is described instead of a path.
  const std::string input =
      options.file.empty() ? "built-in 1 kHz sine at -23 dBFS" : ControlsEscaped(shownPaths.In(options.file));
  std::printf("input:          %s, %.0f Hz, %s, %s\n", input.c_str(), source.SampleRate(),
              ChannelCountText(source.Channels()).c_str(), FrameCountText(source.Frames()).c_str());
  if (report.restoredState.restored)
    std::printf("restored state: %s\n", TextRestoredState(options, report.restoredState).c_str());
  // Without readings, the report ends after the input and restored-state lines.
  if (!report.haveReadings) {
    std::printf("measurement:    not available (the unit's state holds no meter measurement)\n");
    return;
  }
  const MeterReadings& r = report.readings;
  const LoudnessUnits units = LoudnessUnitsOf(report.standard);
  const char* standard = StandardName(report.standard);
  const char* configuration = ConfigurationName(report.configuration);
  // Prints "?" where a name lookup returns null.
  std::printf("standard:       %s\nconfiguration:  %s\n", standard ? standard : "?", configuration ? configuration : "?");
  auto text = [](ShownReading reading, const char* unit) {
    return TextReading(reading.holdsValue, reading.value, unit);
  };
  std::printf("integrated:     %s\nrange:          %s\nmomentary max:  %s\nshort-term max: %s\n"
              "true peak max:  %s\n",
              text(Shown(report, r.integrated), units.absolute).c_str(),
              text(ShownRange(report), units.relative).c_str(),
              text(Shown(report, r.momentaryMax), units.absolute).c_str(),
              text(Shown(report, r.shortTermMax), units.absolute).c_str(),
              text(Shown(report, r.truePeakMax), "dBTP").c_str());
}

}  // namespace qlmhost
