#include "WDL/IPlug/IParam.h"
