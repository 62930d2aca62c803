// The plug-in factory and the graphics factory of the meter.

#include <mutex>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"

IPlugAU* MakePlug() {
  // Construction reads and writes interface state shared by all instances
  // (scale, default layout, current directory), so instances are made one
  // at a time. Function-local: made on first use, destroyed at exit.
  static std::recursive_mutex factoryLock;
  std::lock_guard<std::recursive_mutex> lock(factoryLock);
  IPlugInstanceInfo info;
  info.mBundleID.Set(BUNDLE_ID);
  info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
  return new Quorvel_Loudness_Meter(info);
}

IGraphics* MakeGraphics(IPlugBase*, int, int, int) {
  // No graphics object exists to make yet.
  return nullptr;
}
