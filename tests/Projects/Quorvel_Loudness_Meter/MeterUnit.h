#pragma once
// The meter as a host reaches it: registered as a component and opened
// through its component entry, with its bundle known by identifier and a
// private home folder for its settings file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlugAU.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"
#include "standins/AudioUnit/AudioUnit.h"
#include "standins/CoreFoundation/CoreFoundation.h"

inline ComponentResult MeterEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage, &MakePlug);
}

inline Component MeterComponent() {
  static const Component meter = [] {
    const ComponentDescription description{PLUG_TYPE_CODE, PLUG_UNIQUE_ID, PLUG_MFR_ID, 0, 0};
    return RegisterComponentEntry(&description, &MeterEntry, PLUG_NAME);
  }();
  return meter;
}

// HOME points at a fresh folder holding the meter's bundle while it lives;
// the old HOME and the folder's absence come back after.
class PrivateMeterHome {
 public:
  explicit PrivateMeterHome(const std::string& name)
      : mHome(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    if (const char* home = std::getenv("HOME")) mSavedHome = home;
    std::filesystem::create_directories(mHome / "bundle" / QLM_BUNDLE_RESOURCES_FOLDER);
    setenv("HOME", mHome.c_str(), 1);
    QlmCFBundleRegister(BUNDLE_ID, (mHome / "bundle").c_str(), "");
  }
  ~PrivateMeterHome() {
    QlmCFBundleRegister(BUNDLE_ID, "", "");
    if (mSavedHome)
      setenv("HOME", mSavedHome->c_str(), 1);
    else
      unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(mHome, ignored);
  }
  PrivateMeterHome(const PrivateMeterHome&) = delete;
  PrivateMeterHome& operator=(const PrivateMeterHome&) = delete;

 private:
  std::filesystem::path mHome;
  std::optional<std::string> mSavedHome;
};
