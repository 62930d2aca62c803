// The meter's two exported entries: the component entry a host opens the
// unit through, and the view entry.

#include <dlfcn.h>

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlug_include_in_plug_src.h"

namespace {

// The drawing library keeps caches (of fonts, patterns and its pixel
// library's objects) in its own static data for the life of the process,
// and has nothing that frees them when it is unloaded. Loaded for this
// module alone, it would be unloaded with it and leave those behind at every
// unload of the module; so it stays loaded once it is (its caches are then
// kept once, for the process).
[[maybe_unused]] const bool kDrawingLibraryKept =
    dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

}  // namespace
