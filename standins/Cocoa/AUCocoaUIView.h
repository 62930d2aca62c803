#pragma once
// What a host asks of the view-factory class named by a unit's Cocoa UI
// property: make the unit's view at a size.
//
// [main thread]

#include "standins/AudioUnit/AudioUnit.h"
#include "standins/Cocoa/Cocoa.h"

class AUCocoaUIBase {
public:
  virtual unsigned interfaceVersion() = 0;
  // The view (owned by the unit's window layer), or null.
  virtual NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;

protected:
  ~AUCocoaUIBase() = default;
};
