// The plug-in factory and the graphics factory of the meter.

#include <mutex>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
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

IGraphics* MakeGraphics(IPlugBase* plug, int width, int height, int fps) {
  if (!plug) return nullptr;
  // The surface without a window; the window layer replaces it where one exists.
  IGraphics* graphics = new IGraphicsHeadless(plug, width, height, fps);
  // The plug-in deletes graphics and drawing context through the link, so
  // both are handed over together with it.
  plug->SetGUILink(GetGraphicsPlugLink());
  qcairo_base* cairoBase = new qcairo_base(plug);
  cairoBase->set_BUNDLE_ID(BUNDLE_ID);
  plug->SetCairoBase(cairoBase);
  return graphics;
}
