#pragma once
// The Cocoa view factory: the class a host makes by the name the Cocoa UI
// property gives, and asks for the unit's view. A plug-in derives its own
// named class from it and registers that name with the class registry
// (NSClassRegistration); the factory keeps only the plug-in pointer.
//
// [main thread]

#include <string>

#include "standins/Cocoa/AUCocoaUIView.h"
#include "standins/Cocoa/Cocoa.h"

class IPlugBase;

class IPlugAUViewFactory : public NSObject, public AUCocoaUIBase {
public:
  // description: what the factory answers as its description.
  explicit IPlugAUViewFactory(const char* description);

  unsigned interfaceVersion() override { return 0; }
  // The unit's Cocoa view, opened with the plug-in's stored scale, size and
  // layout applied; null for a unit without a plug-in or without a Cocoa
  // interface surface. The size is not used: the plug-in keeps its own.
  NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) override;
  const char* description() const { return mDescription.c_str(); }
  IPlugBase* plug() const { return mPlug; }

private:
  IPlugBase* mPlug = nullptr;
  std::string mDescription;
};
