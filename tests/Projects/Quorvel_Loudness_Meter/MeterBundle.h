#pragma once
// The meter as tests and the drawing benchmark build it: its instance
// information, and its bundle registered so that the meter finds the
// interface font while it is constructed (the font loader moves into the
// bundle's folder, so the folder of the registration is returned to after).

#include <unistd.h>

#include <cstdlib>

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlugStructs.h"
#include "standins/CoreFoundation/CoreFoundation.h"

inline IPlugInstanceInfo MeterInstanceInfo() {
  IPlugInstanceInfo info;
  info.mBundleID.Set(BUNDLE_ID);
  info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
  return info;
}

class RegisteredMeterBundle {
 public:
  explicit RegisteredMeterBundle(const char* bundleFolder) : mFolder(getcwd(nullptr, 0)) {
    QlmCFBundleRegister(BUNDLE_ID, bundleFolder, "");
  }
  ~RegisteredMeterBundle() { Release(); }
  RegisteredMeterBundle(const RegisteredMeterBundle&) = delete;
  RegisteredMeterBundle& operator=(const RegisteredMeterBundle&) = delete;

  // Unregisters and returns to the folder; false when it could not return.
  bool Release() {
    if (!mRegistered) return true;
    mRegistered = false;
    QlmCFBundleRegister(BUNDLE_ID, "", "");
    const bool returned = !mFolder || chdir(mFolder) == 0;
    std::free(mFolder);
    mFolder = nullptr;
    return returned;
  }

 private:
  char* mFolder;
  bool mRegistered = true;
};
