#pragma once
// A saved state put into the unit, and what the meter made of it.
#include <string>

#include "tools/HostSession.h"
#include "tools/MeasureReport.h"

namespace qlmhost {

// Parameters a unit declares, from the size of its parameter list.
UInt32 ParameterCount(AudioUnit unit);

// Restores the state in `path` and examines it into `restored`; 0, or the
// exit status with the message said.
int RestoreState(HostSession& session, const std::string& path, const SignalSource& source, RestoredState& restored);

}  // namespace qlmhost
