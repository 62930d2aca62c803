#include "WDL/IPlug/Hosts.h"
