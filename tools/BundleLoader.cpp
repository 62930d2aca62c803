/*
 * Reads a bundle's manifest and loads the bundle. ParseManifest turns the key = value text into a
 * BundleManifest. LoadBundle reads Manifest.txt from the folder, opens the named module, looks up
 * its entry, then registers the bundle and the component. Each step stops at its first problem and
 * reports it through error, and bundle is written only after all of them succeed.
 */
#include "tools/BundleLoader.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qlmhost {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF manifests parse; an all-blank
// line becomes empty.
std::string Trim(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ParseCode(const std::string& text, OSType& code)
{
  // Four characters not starting with 0x are a four-character code, so "1234" is a code and not a
  // number. Anything else goes to strtoul with base 0, which takes decimal, 0x hex or leading-0
  // octal.
  if (text.size() == 4 && text.compare(0, 2, "0x") != 0) {
    code = QlmFourCC({text[0], text[1], text[2], text[3], '\0'});
    return true;
  }
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // Rejects overflow, trailing text such as "12ab", and values wider than 32 bits.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return false;
  code = OSType(value);
  return true;
}

}  // namespace

bool ParseManifest(const std::string& text, BundleManifest& manifest, std::string& error)
{
  std::istringstream lines(text);
  std::string line;
  // Counts every line, blank and comment lines too, so messages match the file's line numbers.
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = "manifest line " + std::to_string(number) + " has no '='";
      return false;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    // Picks the code field a code key fills; a repeated key overwrites the earlier value.
    OSType* code = key == "type" ? &manifest.type
                 : key == "subtype" ? &manifest.subtype
                 : key == "manufacturer" ? &manifest.manufacturer : nullptr;
    if (code) {
      if (!ParseCode(value, *code)) {
        error = "manifest line " + std::to_string(number) + ": bad code \"" + value + "\"";
        return false;
      }
    } else if (key == "identifier") manifest.identifier = value;
    else if (key == "name") manifest.name = value;
    else if (key == "module") manifest.module = value;
    else if (key == "entry") manifest.entry = value;
    else if (key == "view_entry") manifest.viewEntry = value;
    // Unknown keys are left for later versions of the layout.
  }
  // Reports the first missing field in this order; subtype and manufacturer may stay 0.
  const char* missing = manifest.identifier.empty() ? "identifier"
                      : manifest.module.empty() ? "module"
                      : manifest.entry.empty() ? "entry"
                      : manifest.type == 0 ? "type" : nullptr;
  if (missing) {
    error = std::string("manifest has no ") + missing;
    return false;
  }
  // modulePath is built as folder/module, so a slash is refused to keep module a plain file name.
  if (manifest.module.find('/') != std::string::npos) {
    error = "manifest module must be a file inside the bundle";
    return false;
  }
  return true;
}

bool LoadBundle(const std::string& folderPath, LoadedBundle& bundle, std::string& error)
{
  // Drops trailing slashes but keeps a lone "/", so joined paths get one separator.
  std::string folder = folderPath;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::ifstream file(folder + "/Manifest.txt");
  if (!file) {
    error = "no bundle at " + folder + " (Manifest.txt missing)";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  BundleManifest manifest;
  if (!ParseManifest(text.str(), manifest, error)) {
    error = folder + ": " + error;
    return false;
  }

  const std::string modulePath = folder + "/" + manifest.module;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not at first
  // call; RTLD_LOCAL keeps the module's symbols out of lookups made for later modules.
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = "cannot load " + modulePath + ": " + (why ? why : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<ComponentRoutineProcPtr>(dlsym(module, manifest.entry.c_str()));
  if (!entry) {
    error = modulePath + " does not export " + manifest.entry;
    return false;
  }
  QlmCFBundleRegister(manifest.identifier.c_str(), folder.c_str(), modulePath.c_str());
  // Flags and flags mask are 0; only the three manifest codes describe the component.
  const ComponentDescription description{manifest.type, manifest.subtype, manifest.manufacturer, 0, 0};
  bundle.component = RegisterComponentEntry(&description, entry, manifest.name.c_str());
  bundle.manifest = manifest;
  bundle.folder = folder;
  return true;
}

}  // namespace qlmhost
