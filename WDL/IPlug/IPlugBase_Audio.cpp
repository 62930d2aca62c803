#include "WDL/IPlug/IPlugBase.h"
