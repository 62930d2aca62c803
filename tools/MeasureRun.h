#pragma once
// `measure`: the input rendered through the unit, the report printed and the
// outputs written.
#include "tools/HostOptions.h"

namespace qlmhost {

// The exit status, with each failure said.
int Measure(const Options& options);

}  // namespace qlmhost
