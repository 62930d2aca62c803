// The plug-in factory, the graphics factory and the view-factory class of
// the meter.

#include <mutex>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphicsMac.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"
#include "WDL/IPlug/IPlugAU_ViewFactory.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"

namespace {

// The class the Cocoa UI property names; a host makes it by that name and
// asks it for the view.
class Quorvel_Loudness_Meter_View final : public IPlugAUViewFactory {
public:
  Quorvel_Loudness_Meter_View() : IPlugAUViewFactory(PLUG_NAME " View") {}
};

NSObject* MakeViewFactory() { return new Quorvel_Loudness_Meter_View; }

// Registered while the module is loaded.
const NSClassRegistration kViewFactoryClass(VIEW_FACTORY_CLASS, &MakeViewFactory);

}  // namespace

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
  auto* graphics = new IGraphicsMac(plug, width, height, fps);
  graphics->SetBundleID(BUNDLE_ID);
  // The plug-in deletes graphics and drawing context through the link, so
  // both are handed over together with it.
  plug->SetGUILink(GetGraphicsPlugLink());
  qcairo_base* cairoBase = new qcairo_base(plug);
  cairoBase->set_BUNDLE_ID(BUNDLE_ID);
  plug->SetCairoBase(cairoBase);
  return graphics;
}
