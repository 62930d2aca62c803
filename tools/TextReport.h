#pragma once
// The report for people: one reading a line, each with its unit.
#include "tools/HostOptions.h"
#include "tools/MeasureReport.h"

namespace qlmhost {

class SignalSource;

void PrintTextReport(const Options& options, const SignalSource& source, const MeasureReport& report);

}  // namespace qlmhost
