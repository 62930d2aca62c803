#pragma once
// The plug-in bundle a run loads: the one given, else $QLM_BUNDLE, else the
// meter's build bundle.
#include <string>

#include "tools/BundleLoader.h"

namespace qlmhost {

bool Load(const std::string& requested, LoadedBundle& bundle, std::string& error);

}  // namespace qlmhost
