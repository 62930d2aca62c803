#include "WDL/IPlug/IPlugAU_ViewFactory.h"

#include "WDL/IPlug/IGraphicsMac.h"
#include "WDL/IPlug/IPlugAU.h"

IPlugAUViewFactory::IPlugAUViewFactory(const char* description) : mDescription(description ? description : "") {}

NSView* IPlugAUViewFactory::uiViewForAudioUnit(AudioUnit unit, NSSize) {
  mPlug = IPlugAU::FromStorage(GetComponentInstanceStorage(unit));
  if (!mPlug) return nullptr;
  // Only the Cocoa surface opens a view a host can place; any other surface
  // (the headless one) has none to give.
  auto* graphics = dynamic_cast<IGraphicsMac*>(mPlug->GetGUI());
  if (!graphics) return nullptr;
  auto* view = static_cast<NSView*>(graphics->OpenWindow(nullptr));
  mPlug->OnGUIOpen();
  mPlug->ResizeAtGUIOpen(graphics);
  return view;
}
