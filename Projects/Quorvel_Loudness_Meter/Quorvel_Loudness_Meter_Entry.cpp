// The meter's two exported entries: the component entry a host opens the
// unit through, and the view entry.

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlug_include_in_plug_src.h"
