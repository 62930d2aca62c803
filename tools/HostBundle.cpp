/*
 * Picks the bundle folder for a run, makes it absolute, sets the host's own identifier and loads
 * the bundle.
 */
#include "tools/HostBundle.h"

#include <cstdlib>

#include "tools/Numbers.h"

#ifndef QLM_DEFAULT_BUNDLE
// Without a build default this fallback is empty, so a run with neither a path nor QLM_BUNDLE
// fails.
#define QLM_DEFAULT_BUNDLE ""
#endif

namespace qlmhost {
namespace {

constexpr const char* kHostIdentifier = "com.quorvel.qlm-host";

}  // namespace

bool Load(const std::string& requested, LoadedBundle& bundle, std::string& error)
{
  std::string folder = requested;
  if (folder.empty()) {
    const char* fromEnvironment = std::getenv("QLM_BUNDLE");
    folder = fromEnvironment && *fromEnvironment ? fromEnvironment : QLM_DEFAULT_BUNDLE;
  }
  if (folder.empty()) {
    error = "no bundle given (--bundle DIR)";
    return false;
  }
  folder = AbsolutePath(folder, WorkingFolder());  // also a folder named by the environment
  QlmCFBundleSetMainIdentifier(kHostIdentifier);
  return LoadBundle(folder, bundle, error);
}

}  // namespace qlmhost
