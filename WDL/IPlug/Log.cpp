#include "WDL/IPlug/Log.h"
