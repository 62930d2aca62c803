#pragma once
// The report as one JSON object.
#include <string>

#include "tools/HostOptions.h"
#include "tools/MeasureReport.h"

namespace qlmhost {

class SignalSource;

// Full precision: the shortest text that reads back to the same double.
std::string JsonNumber(bool known, double value);

// Always valid JSON, whatever bytes a file name holds: control characters
// as \u00XX, and each byte that is not part of well-formed UTF-8 as \ufffd,
// the replacement character.
std::string JsonString(const char* text);

void PrintJsonReport(const Options& options, const SignalSource& source, const MeasureReport& report);

}  // namespace qlmhost
