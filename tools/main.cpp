// qlm-host: loads a plug-in bundle as a host would and drives it only through
// its component entry.
//
//   qlm-host measure [FILE] [options]   measure a sound file (or a built-in signal)
//   qlm-host scenario SCRIPT [--bundle DIR]
//
// Every path given is made absolute before the plug-in loads: the plug-in
// moves the working folder while it loads its resources. Messages and the
// text report still name each file as it was typed.
//
// Exit status: 0 success, 1 a refused step or failed expectation, 2 bad usage
// or unreadable input.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/BundleLoader.h"
#include "tools/HostBundle.h"
#include "tools/HostMessages.h"
#include "tools/HostOptions.h"
#include "tools/HostSession.h"
#include "tools/MeasureRun.h"
#include "tools/Numbers.h"
#include "tools/RegularFile.h"
#include "tools/Scenario.h"
#include "tools/StandardStreams.h"

#ifndef QLM_HOST_VERSION
#define QLM_HOST_VERSION "0"
#endif

namespace {

using namespace qlmhost;

constexpr uint64_t kMaxScriptBytes = 16u << 20;

// "1.5.0" from a component version, 0xMMMMmmbb.
std::string VersionText(ComponentResult version)
{
  const auto value = uint32_t(version);
  return std::to_string(value >> 16) + "." + std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

// The host program's version, then the meter's as its bundle answers it.
int PrintVersions(const std::string& bundleFolder)
{
  std::printf("qlm-host %s\n", QLM_HOST_VERSION);
  LoadedBundle bundle;
  std::string error;
  if (!Load(bundleFolder, bundle, error)) return Failure(error, 2);
  ComponentInstance unit = nullptr;
  if (OpenAComponent(bundle.component, &unit) != noErr || !unit)
    return Failure("cannot open the component in " + bundle.folder);
  const ComponentResult version = GetComponentVersion(unit);
  CloseComponent(unit);
  std::printf("%s %s\n", bundle.manifest.name.c_str(), VersionText(version).c_str());
  return 0;
}

int Scenario(int argc, char** argv)
{
  constexpr const char* kHelp = "qlm-host --help";
  if (argc < 3) return UsageError("scenario needs a script", kHelp);
  if (!*argv[2]) return UsageError("the script name is empty", kHelp);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, 3, options, error)) return UsageError(error, kHelp);
  if (options.help) return std::fputs(kUsage, stdout), 0;
  if (!options.measureOption.empty())
    return UsageError(options.measureOption + " is an option of measure; scenario takes only --bundle", kHelp);
  if (!options.file.empty()) return UsageError("scenario takes one script", kHelp);
  const std::string folder = WorkingFolder();
  const std::string path = AbsolutePath(argv[2], folder);
  options.bundle = AbsolutePath(options.bundle, folder);
  std::vector<uint8_t> text;
  if (!ReadRegularFile(path, kMaxScriptBytes, text, error)) return Failure(error, 2);
  std::istringstream script(std::string(text.begin(), text.end()));
  LoadedBundle bundle;
  if (!Load(options.bundle, bundle, error)) return Failure(error, 2);
  const ScenarioResult result = RunScenario(script, bundle, folder);
  if (!result.passed) return Failure(std::string(argv[2]) + ":" + std::to_string(result.line) + ": " + result.message);
  return 0;
}

int RunCommand(int argc, char** argv)
{
  constexpr const char* kHelp = "qlm-host --help";
  if (argc < 2) return UsageError("no command (measure or scenario)", kHelp);
  const std::string command = argv[1];
  if (command == "measure") {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, 2, options, error)) return UsageError(error);
    if (options.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options.version) return PrintVersions(options.bundle);
    MakePathsAbsolute(options);
    return Measure(options);
  }
  if (command == "scenario") return Scenario(argc, argv);
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    if (argc > 2) return UsageError("--version takes nothing after it", kHelp);
    return PrintVersions("");
  }
  return UsageError("unknown command " + command, kHelp);
}

}  // namespace

int main(int argc, char** argv)
{
  if (!OccupyStandardDescriptors()) return Failure("cannot open /dev/null in place of a closed standard stream", 2);
  const int status = RunCommand(argc, argv);
  if (status == 0 && !StandardOutputWritten()) return Failure("cannot write to standard output", 2);
  return status;
}
