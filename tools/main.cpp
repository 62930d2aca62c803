// qlm-host: loads a plug-in bundle as a host would and drives it only through
// its component entry.
//
//   qlm-host measure [FILE] [options]   measure a WAV file (or a built-in signal)
//   qlm-host scenario SCRIPT [--bundle DIR]
//
// Exit status: 0 success, 1 a refused step or failed expectation, 2 bad usage
// or unreadable input.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/BundleLoader.h"
#include "tools/HostSession.h"
#include "tools/MeterState.h"
#include "tools/Names.h"
#include "tools/Scenario.h"
#include "tools/StateFile.h"
#include "tools/WavFile.h"

#ifndef QLM_DEFAULT_BUNDLE
#define QLM_DEFAULT_BUNDLE ""
#endif

namespace {

using namespace qlmhost;

constexpr const char* kHostIdentifier = "com.quorvel.qlm-host";
constexpr double kProgressAfterSeconds = 60.0;

const char* kUsage =
    "usage: qlm-host measure [FILE] [options]\n"
    "       qlm-host scenario SCRIPT [--bundle DIR]\n"
    "options:\n"
    "  --bundle DIR          plug-in bundle folder (default: the meter's build bundle, or $QLM_BUNDLE)\n"
    "  --standard NAME|N     loudness standard (ITU-R BS.1770-4, EBU R128, EBU R128 S1, ATSC A/85,\n"
    "                        OP-59, ARIB TR-B32, AGCOM 219/09/CSP, or 0-6)\n"
    "  --channels NAME|N     channel configuration (Mono, Stereo, 5.1 DTS, 5.1 ITU, 5.1 Film, or 0-4);\n"
    "                        default from the file's channel count\n"
    "  --block N             frames per render call (1-65536, default 512)\n"
    "  --fast                render through the fast-dispatch function instead of the entry\n"
    "  --json                print one JSON object\n"
    "  --write-audio FILE    write the processed audio (32-bit float WAV)\n"
    "  --save-state FILE     save the unit's state after measuring\n"
    "  --restore-state FILE  restore a saved state before measuring\n"
    "  --no-progress         no progress line, even on a terminal\n"
    "Without FILE: a stereo 1 kHz sine at -23 dBFS, 20 seconds at 48 kHz.\n";

struct Options {
  std::string file;
  std::string bundle;
  int standard = -1;
  int configuration = -1;
  long block = 512;
  bool fast = false;
  bool json = false;
  bool progress = true;
  std::string writeAudio;
  std::string saveState;
  std::string restoreState;
};

int UsageError(const std::string& message)
{
  std::fprintf(stderr, "qlm-host: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message, int code = 1)
{
  std::fprintf(stderr, "qlm-host: %s\n", message.c_str());
  return code;
}

bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error)
{
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--bundle") { if (!value(options.bundle)) return false; }
    else if (arg == "--standard") {
      if (!value(text)) return false;
      if ((options.standard = LookUpStandard(text)) < 0) return error = "unknown standard \"" + text + "\"", false;
    } else if (arg == "--channels") {
      if (!value(text)) return false;
      if ((options.configuration = LookUpConfiguration(text)) < 0)
        return error = "unknown channel configuration \"" + text + "\"", false;
    } else if (arg == "--block") {
      if (!value(text)) return false;
      char* end = nullptr;
      options.block = std::strtol(text.c_str(), &end, 10);
      if (*end || options.block < 1 || options.block > 65536) return error = "block size must be 1 to 65536", false;
    } else if (arg == "--fast") options.fast = true;
    else if (arg == "--json") options.json = true;
    else if (arg == "--no-progress") options.progress = false;
    else if (arg == "--write-audio") { if (!value(options.writeAudio)) return false; }
    else if (arg == "--save-state") { if (!value(options.saveState)) return false; }
    else if (arg == "--restore-state") { if (!value(options.restoreState)) return false; }
    else if (arg.size() > 1 && arg[0] == '-') return error = "unknown option " + arg, false;
    else if (options.file.empty()) options.file = arg;
    else return error = "more than one file given", false;
  }
  return true;
}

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
  QlmCFBundleSetMainIdentifier(kHostIdentifier);
  return LoadBundle(folder, bundle, error);
}

// Parameters a unit declares, from the size of its parameter list.
UInt32 ParameterCount(AudioUnit unit)
{
  UInt32 size = 0;
  Boolean writable = 0;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                               &writable) != noErr)
    return 0;
  return size / sizeof(AudioUnitParameterID);
}

std::string JsonNumber(bool known, double value, int decimals = 2)
{
  if (!known || !std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string JsonString(const char* text)
{
  if (!text) return "null";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

class Progress {
 public:
  Progress(bool wanted, size_t total, double rate)
      : shown(wanted && isatty(STDERR_FILENO) && double(total) / rate > kProgressAfterSeconds), frames(total) {}
  void Update(size_t done)
  {
    if (!shown) return;
    const int percent = int(100.0 * double(done) / double(frames));
    if (percent == lastPercent) return;
    lastPercent = percent;
    std::fprintf(stderr, "\rmeasuring: %3d%%", percent);
    std::fflush(stderr);
  }
  void Finish()
  {
    if (shown) std::fprintf(stderr, "\r               \r");
  }

 private:
  bool shown;
  size_t frames;
  int lastPercent = -1;
};

struct MeasureReport {
  bool haveReadings = false;
  MeterReadings readings;
  const char* standard = nullptr;
  const char* configuration = nullptr;
};

void DecodeState(CFPropertyListRef state, MeasureReport& report)
{
  if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return;
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("data")));
  if (CFGetTypeID(data) != CFDataGetTypeID()) return;
  report.haveReadings =
      DecodeMeterState(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), report.readings);
  const auto& parameters = report.readings.parameters;
  if (report.haveReadings && int(parameters.size()) > kLoudnessStandardParam) {
    report.standard = StandardName(int(parameters[kLoudnessStandardParam]));
    report.configuration = ConfigurationName(int(parameters[kChannelConfigurationParam]));
  }
}

void PrintReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  const MeterReadings& r = report.readings;
  const bool known = report.haveReadings;
  if (options.json) {
    std::printf(
        "{\"file\": %s, \"integrated\": %s, \"loudness_range\": %s, \"momentary_max\": %s, "
        "\"short_term_max\": %s, \"true_peak_max\": %s, \"sample_rate\": %s, \"channels\": %d, "
        "\"frames\": %zu, \"standard\": %s, \"configuration\": %s, \"block_size\": %ld, \"dispatch\": \"%s\"}\n",
        options.file.empty() ? "null" : JsonString(options.file.c_str()).c_str(),
        JsonNumber(known, r.integrated).c_str(), JsonNumber(known, r.loudnessRange).c_str(),
        JsonNumber(known, r.momentaryMax).c_str(), JsonNumber(known, r.shortTermMax).c_str(),
        JsonNumber(known, r.truePeakMax).c_str(), JsonNumber(true, source.SampleRate(), 0).c_str(),
        source.Channels(), source.Frames(), JsonString(report.standard).c_str(),
        JsonString(report.configuration).c_str(), options.block, options.fast ? "fast" : "entry");
    return;
  }
  std::printf("input:          %s, %.0f Hz, %d channels, %zu frames\n",
              options.file.empty() ? "built-in 1 kHz sine at -23 dBFS" : options.file.c_str(), source.SampleRate(),
              source.Channels(), source.Frames());
  if (!known) {
    std::printf("measurement:    not available (the unit's state holds no meter measurement)\n");
    return;
  }
  std::printf("standard:       %s\nconfiguration:  %s\n", report.standard ? report.standard : "?",
              report.configuration ? report.configuration : "?");
  std::printf("integrated:     %s LUFS\nrange:          %s LU\nmomentary max:  %s LUFS\nshort-term max: %s LUFS\n"
              "true peak max:  %s dBTP\n",
              JsonNumber(true, r.integrated, 1).c_str(), JsonNumber(true, r.loudnessRange, 1).c_str(),
              JsonNumber(true, r.momentaryMax, 1).c_str(), JsonNumber(true, r.shortTermMax, 1).c_str(),
              JsonNumber(true, r.truePeakMax, 1).c_str());
}

int RestoreState(HostSession& session, const std::string& path)
{
  std::string error;
  CFDictionaryRef state = LoadStateFile(path, error);
  if (!state) return Failure(error, 2);
  const OSStatus status = session.SetState(state);
  CFRelease(state);
  return status == noErr ? 0 : Failure(session.LastError());
}

int Measure(const Options& options)
{
  std::unique_ptr<SignalSource> source;
  if (options.file.empty()) {
    source = std::make_unique<SineSource>(2, 48000.0, 20.0, 1000.0, -23.0);
  } else {
    auto reader = std::make_unique<WavReader>();
    std::string error;
    if (!reader->Open(options.file, error)) return Failure(error, 2);
    const int channels = reader->Image().format.channels;
    if (channels != 1 && channels != 2 && channels != 6)
      return Failure(options.file + ": " + std::to_string(channels) + " channels; the meter takes 1, 2 or 6", 2);
    source = std::make_unique<WavSource>(std::move(reader));
  }

  LoadedBundle bundle;
  std::string error;
  if (!Load(options.bundle, bundle, error)) return Failure(error, 2);

  HostSession session;
  session.SetSource(source.get());
  if (session.Open(bundle.component) != noErr) return Failure(session.LastError());
  if (!options.restoreState.empty())
    if (const int failed = RestoreState(session, options.restoreState)) return failed;
  if (session.Negotiate(UInt32(options.block)) != noErr) return Failure(session.LastError());

  const bool meterParameters = ParameterCount(session.Unit()) > UInt32(kLoudnessStandardParam);
  const int configuration =
      options.configuration >= 0 ? options.configuration : DefaultConfiguration(source->Channels());
  if (meterParameters) {
    if (options.standard >= 0 && session.SetParameter(kLoudnessStandardParam, float(options.standard)) != noErr)
      return Failure(session.LastError());
    if (session.SetParameter(kChannelConfigurationParam, float(configuration)) != noErr)
      return Failure(session.LastError());
  } else if (options.standard >= 0 || options.configuration >= 0) {
    return Failure("the unit has no loudness standard or channel configuration parameter");
  }

  WavWriter writer;
  if (!options.writeAudio.empty() && !writer.Open(options.writeAudio, source->Channels(), source->SampleRate(), error))
    return Failure(error, 2);
  bool writeFailed = false;
  BlockSink sink;
  if (!options.writeAudio.empty())
    sink = [&](const float* const* buffers, int, size_t frames) { writeFailed |= !writer.Write(buffers, frames); };

  Progress progress(options.progress, source->Frames(), source->SampleRate());
  const OSStatus rendered = session.Render(source->Frames(), UInt32(options.block), options.fast,
                                           source->Channels(), sink, [&](size_t done) { progress.Update(done); });
  progress.Finish();
  if (rendered != noErr) return Failure(session.LastError());
  if (!options.writeAudio.empty() && (!writer.Close() || writeFailed))
    return Failure("cannot write " + options.writeAudio, 2);

  MeasureReport report;
  CFPropertyListRef state = nullptr;
  if (session.GetState(state) != noErr) return Failure(session.LastError());
  DecodeState(state, report);
  if (!options.saveState.empty() && !SaveStateFile(options.saveState, static_cast<CFDictionaryRef>(state), error)) {
    CFRelease(state);
    return Failure(error, 2);
  }
  CFRelease(state);
  if (!report.haveReadings && meterParameters) {
    float value = 0;
    if (session.GetParameter(kLoudnessStandardParam, value) == noErr) report.standard = StandardName(int(value));
    if (session.GetParameter(kChannelConfigurationParam, value) == noErr)
      report.configuration = ConfigurationName(int(value));
  }
  PrintReport(options, *source, report);
  return 0;
}

int Scenario(int argc, char** argv)
{
  if (argc < 3) return UsageError("scenario needs a script");
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, 3, options, error)) return UsageError(error);
  std::ifstream script(argv[2]);
  if (!script) return Failure(std::string("cannot open ") + argv[2], 2);
  LoadedBundle bundle;
  if (!Load(options.bundle, bundle, error)) return Failure(error, 2);
  const ScenarioResult result = RunScenario(script, bundle);
  if (!result.passed) return Failure(std::string(argv[2]) + ":" + std::to_string(result.line) + ": " + result.message);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) return UsageError("no command");
  const std::string command = argv[1];
  if (command == "measure") {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, 2, options, error)) return UsageError(error);
    return Measure(options);
  }
  if (command == "scenario") return Scenario(argc, argv);
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return UsageError("unknown command " + command);
}
