#pragma once
// Loads a plug-in bundle by path, as a host would.
//
// A bundle is a folder:
//   Manifest.txt        "key = value" lines; '#' starts a comment line
//     identifier        reverse-domain bundle identifier
//     type, subtype, manufacturer
//                       four-character codes ("aufx") or numbers ("0x61756678")
//     name              display name
//     module            file name of the loadable module inside the folder
//     entry             exported component entry (C linkage)
//     view_entry        exported view entry (optional)
//   <module>            the module itself
//   Resources/          fonts and other resources
// Loading opens the module, registers the bundle with the bundle registry
// (so the plug-in finds its resources by identifier) and registers the entry
// with the component registry under the manifest's codes. The module stays
// loaded until the process ends: units may still hold code addresses.

#include <string>

#include "standins/AudioUnit/AudioUnit.h"

namespace qlmhost {

struct BundleManifest {
  std::string identifier;
  OSType type = 0;
  OSType subtype = 0;
  OSType manufacturer = 0;
  std::string name;
  std::string module;
  std::string entry;
  std::string viewEntry;
};

// Parses manifest text; false with a message naming the line or key at fault.
bool ParseManifest(const std::string& text, BundleManifest& manifest, std::string& error);

struct LoadedBundle {
  BundleManifest manifest;
  std::string folder;
  Component component = nullptr;
};

bool LoadBundle(const std::string& folder, LoadedBundle& bundle, std::string& error);

}  // namespace qlmhost
