#include "WDL/IPlug/IPlugStructs.h"
