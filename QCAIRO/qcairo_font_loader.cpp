/*
 * Opens the interface font from a bundle's resources folder. The bundle identifier becomes a
 * CoreFoundation string, and the bundle's resources directory URL becomes a file-system path in a
 * fixed buffer. That path, joined with the file-name part of the name, goes to
 * qcairo_ft_font::open.
 */
#include "QCAIRO/qcairo_font_loader.h"

#include "standins/CoreFoundation/CoreFoundation.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const CFIndex kResourcesPathSize = 1024;

bool CopyResourcesFolder(const char* bundleId, char* folder) {
  CFStringRef identifier = CFStringCreateWithCString(nullptr, bundleId, kCFStringEncodingUTF8);
  if (!identifier) return false;
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
  CFRelease(identifier);
  if (!bundle) return false;
  CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
  if (!resources) return false;
  const bool ok = CFURLGetFileSystemRepresentation(resources, true, reinterpret_cast<UInt8*>(folder),
                                                   kResourcesPathSize);
  CFRelease(resources);
  return ok && folder[0] != '\0';
}

// The part keeps its leading slash so it can be appended to the folder as is: "fonts/Lato.ttf" and
// "Lato.ttf" both give "/Lato.ttf".
std::string FileNamePart(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash ? std::string(slash) : std::string("/") + name;
}

}  // namespace

qcairo_ft_font_ref qcairo_open_bundle_font(const char* bundleId, const char* name) {
  if (!bundleId || !name || !*name) return nullptr;
  char folder[kResourcesPathSize] = {};
  if (!CopyResourcesFolder(bundleId, folder)) return nullptr;
  // A failed chdir answers null before any font is opened.
  if (chdir(folder) != 0) return nullptr;
  const std::string path = std::string(folder) + FileNamePart(name);
  return qcairo_ft_font::open(path.c_str());
}
