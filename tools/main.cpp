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

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/BundleLoader.h"
#include "tools/HostSession.h"
#include "tools/MeterState.h"
#include "tools/Names.h"
#include "tools/Numbers.h"
#include "tools/OutputPaths.h"
#include "tools/RegularFile.h"
#include "tools/Scenario.h"
#include "tools/ShownPaths.h"
#include "tools/SoundFile.h"
#include "tools/StagedFile.h"
#include "tools/StateFile.h"
#include "tools/UnitParameters.h"
#include "tools/UnitWindow.h"

#ifndef QLM_HOST_VERSION
#define QLM_HOST_VERSION "0"
#endif

#ifndef QLM_DEFAULT_BUNDLE
#define QLM_DEFAULT_BUNDLE ""
#endif

namespace {

using namespace qlmhost;

constexpr const char* kHostIdentifier = "com.quorvel.qlm-host";
constexpr double kProgressAfterSeconds = 60.0;
// The first tick draws everything, the next ones what the timer marks, until
// nothing is left to draw: a control that flashes after the view opens (the
// reset button's five frames) is pictured as it rests.
constexpr int kMaxPictureTicks = 100;
// The window puts its picture on screen at 1x, or doubled on a screen of
// more than 1.9 pixels a point: only these two scales draw differently.
constexpr double kBackingScales[] = {1.0, 2.0};
constexpr uint64_t kMaxScriptBytes = 16u << 20;
constexpr double kSameRateTolerance = 1e-5;  // as the meter compares a restored rate

const char* kUsage =
    "usage: qlm-host measure [FILE] [options]\n"
    "       qlm-host scenario SCRIPT [--bundle DIR]\n"
    "       qlm-host --version\n"
    "options:\n"
    "  --bundle DIR          plug-in bundle folder (default: the meter's build bundle, or $QLM_BUNDLE)\n"
    "  --standard NAME|N     loudness standard, by the window's menu name or its short form, any case:\n"
    "                        ITU-R BS.1770-4 (BS.1770), EBU R128, EBU R128 S1 (EBU S1), ATSC A/85 (ATSC),\n"
    "                        OP-59, ARIB TR-B32 (ARIB), AGCOM 219/09/CSP (AGCOM), or 0-6\n"
    "  --channels NAME|N     channel configuration: Mono, Stereo, 5.1 DTS, 5.1 ITU (5.1), 5.1 Film,\n"
    "                        or 0-4; default from the file's channel count\n"
    "  --block N             frames per render call (1-65536, default 512)\n"
    "  --fast                render through the fast-dispatch function instead of the entry\n"
    "  --json                print one JSON object\n"
    "  --write-audio FILE    write the processed audio (32-bit float WAV, RF64 beyond 4 GiB)\n"
    "  --save-state FILE     save the unit's state after measuring\n"
    "  --restore-state FILE  restore a saved state before measuring (after the stream format is set)\n"
    "  --picture FILE.png    after measuring, open the unit's window and write its screen image\n"
    "  --scale 1|2           backing scale of the window's screen for --picture (default 1)\n"
    "  --zoom TEXT|fit       the history's window length as its knob shows it: 10 sec, 20 sec, 30 sec,\n"
    "                        1 min to 9 min, 10 min to 55 min by 5, 1 hrs to 19 hrs, 20 hrs, 22 hrs, 24 hrs;\n"
    "                        fit: the smallest that holds the whole measurement (the default for --picture)\n"
    "  --time-base NAME      the history's time base: Elapsed, Time Code, System Time, Continuous\n"
    "  --set NAME=VALUE      any parameter, by the name and value text a host shows (\"Zoom=40\",\n"
    "                        \"Pause - Transport=on\"); set in the order given, before measuring\n"
    "  --no-progress         no progress line, even on a terminal\n"
    "  --help                this text\n"
    "  --version             the host program's version and the meter's\n"
    "FILE: any sound file libsndfile reads (WAV, RF64, AIFF, FLAC, Ogg, MP3, ...) with 1, 2 or 6 channels.\n"
    "Without FILE: a stereo 1 kHz sine at -23 dBFS, 20 seconds at 48 kHz. An empty FILE or option value\n"
    "is refused; '--' ends the options, so that a FILE may begin with '-'.\n"
    "A reading the meter holds no value for prints as \"-\" (null in JSON).\n";

// A parameter set from the command line, in the terms a host shows its user.
struct ParameterSetting {
  std::string option;  // as typed, for messages
  std::string name;
  std::string value;
};

// The parameters --zoom and --time-base set, by the names the meter gives them.
constexpr const char* kWindowSizeName = "Window Size";
constexpr const char* kTimeBaseName = "Histogram Mode";

struct Options {
  std::string file;
  std::string fileAsGiven;
  std::string restoreStateAsGiven;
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
  std::string picture;
  double scale = 1.0;
  bool help = false;
  bool version = false;
  bool scaleGiven = false;
  std::vector<ParameterSetting> settings;  // --set, --zoom and --time-base, in the order given
  bool zoomGiven = false;
  bool fitZoom = false;  // the last --zoom was fit
  std::string measureOption;  // the first option only measure takes, for scenario's refusal
};

// How messages name the files of this run: as typed, tidied. Filled once,
// before anything that may fail names a file.
ShownPaths shownPaths;

// One line that says what is wrong, and where the full usage is.
int UsageError(const std::string& message, const char* helpCommand = "qlm-host measure --help")
{
  std::fprintf(stderr, "qlm-host: %s\ntry '%s'\n", ControlsEscaped(message).c_str(), helpCommand);
  return 2;
}

void Warn(const std::string& message)
{
  std::fprintf(stderr, "qlm-host: warning: %s\n", ControlsEscaped(shownPaths.In(message)).c_str());
}

int Failure(const std::string& message, int code = 1)
{
  std::fprintf(stderr, "qlm-host: %s\n", ControlsEscaped(shownPaths.In(message)).c_str());
  return code;
}

bool IsBackingScale(double scale)
{
  return std::find(std::begin(kBackingScales), std::end(kBackingScales), scale) != std::end(kBackingScales);
}

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The input file, once: an empty name is a name nobody meant (an unset
// variable in a script), not the built-in signal.
bool TakeFile(const std::string& arg, Options& options, std::string& error)
{
  if (arg.empty()) return error = "the input file name is empty", false;
  if (!options.file.empty()) return error = "more than one file given", false;
  options.file = arg;
  return true;
}

bool ParseZoom(const std::string& text, Options& options, std::string& error)
{
  options.zoomGiven = true;
  options.fitZoom = IsFitZoom(text);
  if (options.fitZoom) return true;
  const int index = LookUpWindowSize(text);
  if (index < 0)
    return error = "unknown zoom \"" + text + "\": the window-size knob shows " + WindowSizeSteps() + "; or fit",
           false;
  options.settings.push_back({"--zoom " + text, kWindowSizeName, std::to_string(index)});
  return true;
}

bool ParseSetting(const std::string& text, Options& options, std::string& error)
{
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return error = "--set takes NAME=VALUE, not \"" + text + "\"", false;
  if (equals + 1 == text.size()) return error = "--set " + text + " has an empty value", false;
  options.settings.push_back({"--set " + text, text.substr(0, equals), text.substr(equals + 1)});
  return true;
}

bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error)
{
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOption(arg)) {
      if (!TakeFile(arg, options, error)) return false;
      continue;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return error = arg + " needs a value", false;
      out = argv[++i];
      if (out.empty()) return error = arg + " has an empty value", false;
      return true;
    };
    std::string text;
    const bool measureOnly = arg.size() > 2 && arg != "--bundle" && arg != "--help" && arg != "--version";
    if (measureOnly && options.measureOption.empty()) options.measureOption = arg;
    if (arg == "--bundle") { if (!value(options.bundle)) return false; }
    else if (arg == "--standard") {
      if (!value(text)) return false;
      if ((options.standard = LookUpStandard(text)) < 0)
        return error = "unknown standard \"" + text + "\": " + StandardChoices(), false;
    } else if (arg == "--channels") {
      if (!value(text)) return false;
      if ((options.configuration = LookUpConfiguration(text)) < 0)
        return error = "unknown channel configuration \"" + text + "\": " + ConfigurationChoices(), false;
    } else if (arg == "--block") {
      if (!value(text)) return false;
      uint64_t block = 0;
      if (!ParseCount(text, kMaxBlockSize, block) || block < 1)
        return error = "block size must be 1 to " + std::to_string(kMaxBlockSize), false;
      options.block = long(block);
    } else if (arg == "--fast") options.fast = true;
    else if (arg == "--json") options.json = true;
    else if (arg == "--no-progress") options.progress = false;
    else if (arg == "--write-audio") { if (!value(options.writeAudio)) return false; }
    else if (arg == "--save-state") { if (!value(options.saveState)) return false; }
    else if (arg == "--restore-state") { if (!value(options.restoreState)) return false; }
    else if (arg == "--picture") { if (!value(options.picture)) return false; }
    else if (arg == "--scale") {
      if (!value(text)) return false;
      if (!ParseReal(text, options.scale) || !IsBackingScale(options.scale))
        return error = "scale must be 1 or 2: the window draws its picture at 1x or 2x only", false;
      options.scaleGiven = true;
    } else if (arg == "--zoom") {
      if (!value(text) || !ParseZoom(text, options, error)) return false;
    } else if (arg == "--time-base") {
      if (!value(text)) return false;
      const int timeBase = LookUpTimeBase(text);
      if (timeBase < 0)
        return error = "unknown time base \"" + text + "\": Elapsed, Time Code, System Time or Continuous", false;
      options.settings.push_back({"--time-base " + text, kTimeBaseName, std::to_string(timeBase)});
    } else if (arg == "--set") {
      if (!value(text) || !ParseSetting(text, options, error)) return false;
    } else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else return error = "unknown option " + arg, false;
  }
  return true;
}

std::string ParentFolder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Paths as the user meant them, from the folder the program started in;
// messages name them as typed. An output's folder is named too, for the
// message that it is missing.
void MakePathsAbsolute(Options& options)
{
  options.fileAsGiven = options.file;
  options.restoreStateAsGiven = options.restoreState;
  const std::string folder = WorkingFolder();
  for (std::string* path : {&options.file, &options.bundle, &options.writeAudio, &options.saveState,
                            &options.restoreState, &options.picture}) {
    const std::string shown = TidyPath(*path, folder);
    *path = AbsolutePath(*path, folder);
    shownPaths.Add(*path, shown);
    if (!ParentFolder(shown).empty()) shownPaths.Add(ParentFolder(*path), ParentFolder(shown));
  }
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
  folder = AbsolutePath(folder, WorkingFolder());  // also a folder named by the environment
  QlmCFBundleSetMainIdentifier(kHostIdentifier);
  return LoadBundle(folder, bundle, error);
}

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

// Full precision: the shortest text that reads back to the same double.
std::string JsonNumber(bool known, double value)
{
  return known && std::isfinite(value) ? ShortestText(value) : "null";
}

// A reading for JSON: null where the window shows "-".
std::string JsonReading(bool holdsValue, double value) { return JsonNumber(holdsValue, value); }

// One decimal and the unit, for people; "-" where the window shows it.
std::string TextReading(bool holdsValue, double value, const char* unit)
{
  if (!holdsValue || !std::isfinite(value)) return "-";
  return ReadingText(value, unit);
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The bytes of the well-formed UTF-8 sequence that starts at `p`, or 0 where
// none does: a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, or a sequence cut short (the terminating 0 is no
// continuation byte, so nothing past it is read).
size_t Utf8SequenceBytes(const unsigned char* p)
{
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return IsContinuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// Always valid JSON, whatever bytes a file name holds: control characters
// as \u00XX, and each byte that is not part of well-formed UTF-8 as \ufffd,
// the replacement character.
std::string JsonString(const char* text)
{
  if (!text) return "null";
  std::string out = "\"";
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const unsigned char c = *p;
    if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++p;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    const size_t bytes = Utf8SequenceBytes(p);
    if (bytes == 0) {
      out += "\\ufffd";
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), bytes);
    p += bytes;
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
    const int percent = std::min(100, int(100.0 * double(done) / double(frames)));  // the length may be an estimate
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

// The state a measurement was continued from, as the report tells of it.
struct RestoredState {
  bool restored = false;
  bool isMeasurement = false;  // the state holds the meter's measurement
  bool continued = false;      // the meter kept it
  const char* dropped = "";    // why it did not: "at another rate" or "damaged"
  double measuredSeconds = 0;  // the time the state's measurement wrote
};

struct MeasureReport {
  bool haveReadings = false;
  MeterReadings readings;
  int standard = -1;
  int configuration = -1;
  RestoredState restoredState;
};

// Each reading, and whether it holds a value: the report shows "-" for a
// level the window shows as "-", and for a range with no gated blocks
// (which the window shows as 0.0).
struct ShownReading {
  bool holdsValue;
  double value;
};

ShownReading Shown(const MeasureReport& report, double value)
{
  return {report.haveReadings && HoldsValue(value), value};
}

ShownReading ShownRange(const MeasureReport& report)
{
  return {report.haveReadings && RangeHoldsValue(report.readings), report.readings.loudnessRange};
}

void DecodeState(CFPropertyListRef state, MeasureReport& report)
{
  report.haveReadings = DecodeMeterClassInfo(state, report.readings);
  const auto& parameters = report.readings.parameters;
  if (report.haveReadings && int(parameters.size()) > kLoudnessStandardParam) {
    report.standard = int(parameters[kLoudnessStandardParam]);
    report.configuration = int(parameters[kChannelConfigurationParam]);
  }
}

std::string ChannelCountText(int channels)
{
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::string FrameCountText(size_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

std::string JsonRestoredState(const Options& options, const RestoredState& restored)
{
  if (!restored.restored) return "null";
  return "{\"file\": " + JsonString(options.restoreStateAsGiven.c_str()) +
         ", \"continued\": " + (restored.continued ? "true" : "false") +
         ", \"measured_s\": " + JsonNumber(restored.isMeasurement, restored.measuredSeconds) + "}";
}

// A line that says the measurement did not start from nothing, or why it did.
std::string TextRestoredState(const Options& options, const RestoredState& restored)
{
  const std::string file = ControlsEscaped(shownPaths.In(options.restoreState));
  const bool dropped = *restored.dropped != '\0';
  if (!restored.isMeasurement && !dropped) return "settings from " + file + ", which holds no meter measurement";
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f s", restored.measuredSeconds);
  if (!restored.continued)
    return "settings from " + file + "; its measurement (" +
           (restored.isMeasurement ? std::string(seconds) + ", " : std::string()) + restored.dropped + ") was dropped";
  return "continued from " + file + ", which held " + seconds + " measured";
}

void PrintJsonReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  const MeterReadings& r = report.readings;
  const LoudnessUnits units = LoudnessUnitsOf(report.standard);
  auto json = [](ShownReading reading) { return JsonReading(reading.holdsValue, reading.value); };
  std::printf(
      "{\"file\": %s, \"integrated\": %s, \"loudness_range\": %s, \"momentary_max\": %s, "
      "\"short_term_max\": %s, \"true_peak_max\": %s, \"sample_rate\": %s, \"channels\": %d, \"frames\": %zu, "
      "\"duration_s\": %s, \"standard\": %s, \"loudness_unit\": %s, \"configuration\": %s, "
      "\"restored_state\": %s, \"run\": {\"block_size\": %ld, \"dispatch\": \"%s\"}}\n",
      options.fileAsGiven.empty() ? "null" : JsonString(options.fileAsGiven.c_str()).c_str(),
      json(Shown(report, r.integrated)).c_str(), json(ShownRange(report)).c_str(),
      json(Shown(report, r.momentaryMax)).c_str(), json(Shown(report, r.shortTermMax)).c_str(),
      json(Shown(report, r.truePeakMax)).c_str(), JsonNumber(true, source.SampleRate()).c_str(), source.Channels(),
      source.Frames(), JsonNumber(true, double(source.Frames()) / source.SampleRate()).c_str(),
      JsonString(StandardName(report.standard)).c_str(), JsonString(units.absolute).c_str(),
      JsonString(ConfigurationName(report.configuration)).c_str(),
      JsonRestoredState(options, report.restoredState).c_str(), options.block, options.fast ? "fast" : "entry");
}

void PrintReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  if (options.json) return PrintJsonReport(options, source, report);
  const std::string input =
      options.file.empty() ? "built-in 1 kHz sine at -23 dBFS" : ControlsEscaped(shownPaths.In(options.file));
  std::printf("input:          %s, %.0f Hz, %s, %s\n", input.c_str(), source.SampleRate(),
              ChannelCountText(source.Channels()).c_str(), FrameCountText(source.Frames()).c_str());
  if (report.restoredState.restored)
    std::printf("restored state: %s\n", TextRestoredState(options, report.restoredState).c_str());
  if (!report.haveReadings) {
    std::printf("measurement:    not available (the unit's state holds no meter measurement)\n");
    return;
  }
  const MeterReadings& r = report.readings;
  const LoudnessUnits units = LoudnessUnitsOf(report.standard);
  const char* standard = StandardName(report.standard);
  const char* configuration = ConfigurationName(report.configuration);
  std::printf("standard:       %s\nconfiguration:  %s\n", standard ? standard : "?", configuration ? configuration : "?");
  auto text = [](ShownReading reading, const char* unit) {
    return TextReading(reading.holdsValue, reading.value, unit);
  };
  std::printf("integrated:     %s\nrange:          %s\nmomentary max:  %s\nshort-term max: %s\n"
              "true peak max:  %s\n",
              text(Shown(report, r.integrated), units.absolute).c_str(),
              text(ShownRange(report), units.relative).c_str(),
              text(Shown(report, r.momentaryMax), units.absolute).c_str(),
              text(Shown(report, r.shortTermMax), units.absolute).c_str(),
              text(Shown(report, r.truePeakMax), "dBTP").c_str());
}

// Whether the unit now holds the measurement `stored` was read from.
bool UnitHolds(HostSession& session, const MeterReadings& stored)
{
  CFPropertyListRef state = nullptr;
  if (session.GetState(state) != noErr) return false;
  MeterReadings now;
  const bool decoded = DecodeMeterClassInfo(state, now);
  CFRelease(state);
  return decoded && SameMeasurement(stored, now);
}

void WarnDamaged(const std::string& path)
{
  Warn("the state in " + path +
       " holds values no measurement produces (it is damaged): the meter drops its measurement and keeps its "
       "settings");
}

// What the meter made of a restored state, asked of the unit: it went on
// from the measurement in it, or dropped one taken at another rate or one
// holding values no measurement produces (its settings stay), which is
// warned of, since the report then starts from nothing.
RestoredState ExamineRestoredState(HostSession& session, CFDictionaryRef state, const std::string& path,
                                   const SignalSource& source)
{
  RestoredState restored;
  restored.restored = true;
  MeterReadings readings;
  restored.isMeasurement = DecodeMeterClassInfo(state, readings);
  // The meter's state always holds a measurement: one whose parts do not lie
  // where the reader looks (an edited version, a spoiled count) is damaged,
  // and the meter kept only the settings.
  const bool meter = ParameterCount(session.Unit()) > UInt32(kLoudnessStandardParam);
  if (!restored.isMeasurement && meter) {
    restored.dropped = "damaged";
    WarnDamaged(path);
  }
  if (!restored.isMeasurement) return restored;
  restored.measuredSeconds = MeasuredSeconds(readings);
  const bool otherRate =
      readings.hasSampleRate && !(std::fabs(readings.sampleRate - source.SampleRate()) <= kSameRateTolerance);
  restored.continued = !otherRate && UnitHolds(session, readings);
  if (restored.continued) return restored;
  restored.dropped = otherRate ? "at another rate" : "damaged";
  if (otherRate)
    Warn("the state in " + path + " was measured at " + ShortestText(readings.sampleRate) + " Hz and the input is " +
         ShortestText(source.SampleRate()) + " Hz: the meter drops its measurement and keeps its settings");
  else
    WarnDamaged(path);
  return restored;
}

int RestoreState(HostSession& session, const std::string& path, const SignalSource& source, RestoredState& restored)
{
  std::string error;
  CFDictionaryRef state = LoadStateFile(path, error);
  if (!state) return Failure(error, 2);
  const OSStatus status = session.SetState(state);
  if (status == noErr) restored = ExamineRestoredState(session, state, path, source);
  CFRelease(state);
  return status == noErr ? 0 : Failure(session.LastError());
}

// The input, and its reader when it is a file (null for the built-in signal).
std::unique_ptr<SignalSource> OpenSource(const std::string& file, const SoundFileReader*& fileReader,
                                         std::string& error)
{
  fileReader = nullptr;
  if (file.empty()) return std::make_unique<SineSource>(2, 48000.0, 20.0, 1000.0, -23.0);
  auto reader = std::make_unique<SoundFileReader>();
  if (!reader->Open(file, error)) return nullptr;
  fileReader = reader.get();
  const int channels = reader->Channels();
  if (channels != 1 && channels != 2 && channels != 6) {
    error = file + ": " + std::to_string(channels) + " channels; the meter takes 1, 2 or 6";
    return nullptr;
  }
  return std::make_unique<FileSource>(std::move(reader));
}

OSStatus SetMeterParameters(HostSession& session, const Options& options, int channels, bool& meterParameters)
{
  meterParameters = ParameterCount(session.Unit()) > UInt32(kLoudnessStandardParam);
  if (!meterParameters)
    return options.standard >= 0 || options.configuration >= 0 ? OSStatus(kAudioUnitErr_InvalidParameter) : OSStatus(noErr);
  const int configuration = options.configuration >= 0 ? options.configuration : DefaultConfiguration(channels);
  OSStatus status = noErr;
  if (options.standard >= 0) status = session.SetParameter(kLoudnessStandardParam, float(options.standard));
  if (status == noErr) status = session.SetParameter(kChannelConfigurationParam, float(configuration));
  return status;
}

// The meter measures each 10 ms period on the sample that starts the next
// one (the 100 ms periods fall on the same samples), counting whole samples
// from the first it measured: a tenth of the whole samples in 100 ms. A host
// that plays on gives it that sample; at the input's end the program renders
// digital silence up to and including it, so the input's last frames reach
// every reading. Without input, the one sample that opens the measurement.
// These frames are neither written nor counted.
size_t FramesClosingLastPeriod(size_t frames, double sampleRate)
{
  const auto period = size_t(size_t(sampleRate / 10.0) / 10);
  if (frames == 0 || period == 0) return 1;
  const size_t intoPeriod = (frames - 1) % period;  // of the last frame, after the sample that started its period
  return intoPeriod == 0 ? 0 : period - intoPeriod;
}

// Renders the whole source, writing the processed audio to `audioFile` when asked.
int RenderSource(HostSession& session, SignalSource& source, const Options& options, const StagedFile& audioFile)
{
  SoundFileWriter writer;
  std::string error;
  const bool writing = audioFile.Created();
  if (writing && !writer.Open(audioFile.Path(), source.Channels(), source.SampleRate(), error))
    return Failure(error, 2);
  bool writeFailed = false;
  BlockSink sink;
  if (writing)
    sink = [&](const float* const* buffers, int, size_t frames) { writeFailed |= !writer.Write(buffers, frames); };
  Progress progress(options.progress, source.Frames(), source.SampleRate());
  OSStatus rendered = session.RenderToEnd(UInt32(options.block), options.fast, source.Channels(), sink,
                                          [&](size_t done) { progress.Update(done); });
  progress.Finish();
  if (rendered == noErr)
    rendered = session.RenderSilence(FramesClosingLastPeriod(source.Frames(), source.SampleRate()),
                                     UInt32(options.block), options.fast, source.Channels());
  if (rendered != noErr) return Failure(session.LastError());
  if (writing && (!writer.Close() || writeFailed))
    return Failure("cannot write " + options.writeAudio + ": " + writer.FailureReason(), 2);
  return 0;
}

// The unit's window as a host shows it, after the measurement.
// 0, or the exit status with a message in `error`.
int SavePicture(HostSession& session, const Options& options, const StagedFile& pictureFile, std::string& error)
{
  UnitWindow window;
  if (!window.Open(session.Unit(), options.scale, error)) return 1;
  window.TickUntilSettled(kMaxPictureTicks);
  return window.SavePicture(pictureFile.Path(), error) ? 0 : 2;
}

// The measurement from the unit's state, which is saved when asked; a
// state that cannot be saved leaves its message in saveError.
int ReadReport(HostSession& session, const StagedFile& stateFile, bool meterParameters, MeasureReport& report,
               std::string& saveError)
{
  CFPropertyListRef state = nullptr;
  if (session.GetState(state) != noErr) return Failure(session.LastError());
  DecodeState(state, report);
  if (stateFile.Created()) SaveStateFile(stateFile.Path(), static_cast<CFDictionaryRef>(state), saveError);
  CFRelease(state);
  if (!report.haveReadings && meterParameters) {
    float value = 0;
    if (session.GetParameter(kLoudnessStandardParam, value) == noErr) report.standard = int(value);
    if (session.GetParameter(kChannelConfigurationParam, value) == noErr) report.configuration = int(value);
  }
  return 0;
}

// Nothing is read before every file the run will write is known to be
// writable and none of them is the input.
int CheckOutputFiles(const Options& options)
{
  std::string error;
  const std::vector<NamedPath> outputs = {
      {"--write-audio", options.writeAudio}, {"--picture", options.picture}, {"--save-state", options.saveState}};
  if (!CheckOutputs({{"input file", options.file}}, outputs, error)) return Failure(error, 2);
  return 0;
}

// A configuration that measures more channels than the input has would
// read channels that are not there. `option` names it as given.
int CheckConfiguration(const std::string& option, int configuration, int channels)
{
  if (!ConfigurationName(configuration)) return 0;
  const int measured = ConfigurationChannels(configuration);
  if (measured > channels)
    return Failure(option + " measures " + ChannelCountText(measured) + "; the input has " + std::to_string(channels),
                   2);
  if (measured < channels)
    Warn(option + " measures " + std::to_string(measured) + " of the input's " + ChannelCountText(channels));
  return 0;
}

// A setting checked against the unit's own parameters.
struct UnitSetting {
  std::string option;
  AudioUnitParameterID id;
  float value;
};

struct ResolvedSettings {
  std::vector<UnitSetting> beforeMeasuring;  // in the order given
  bool fitZoom = false;                      // the window size is fitted to the measurement after it
  AudioUnitParameterID windowSize = 0;
};

// Every setting is looked up in the parameters the unit lists before
// anything is measured: an unknown name or value is a usage error. A
// picture's zoom is fitted unless the zoom was given.
int ResolveSettings(AudioUnit unit, const Options& options, int channels, ResolvedSettings& resolved)
{
  const std::vector<UnitParameter> parameters = ListParameters(unit);
  const UnitParameter* windowSize = FindParameter(parameters, kWindowSizeName);
  bool windowSizeSet = false;
  for (const ParameterSetting& setting : options.settings) {
    const UnitParameter* parameter = FindParameter(parameters, setting.name);
    if (!parameter)
      return UsageError(setting.option + ": the unit has no parameter \"" + setting.name + "\"" +
                        (parameters.empty() ? "" : "; it has " + ParameterNames(parameters)));
    float value = 0;
    std::string error;
    if (!ParameterValue(*parameter, setting.value, value, error)) return UsageError(setting.option + ": " + error);
    if (parameter->id == UInt32(kChannelConfigurationParam))
      if (const int refused = CheckConfiguration(setting.option, int(value), channels)) return refused;
    windowSizeSet |= parameter == windowSize;
    resolved.beforeMeasuring.push_back({setting.option, parameter->id, value});
  }
  if (options.fitZoom && !windowSize)
    return UsageError(std::string("--zoom fit: the unit has no parameter \"") + kWindowSizeName + "\"");
  const bool pictureByDefault = !options.zoomGiven && !windowSizeSet && !options.picture.empty();
  resolved.fitZoom = windowSize && (options.fitZoom || pictureByDefault);
  if (windowSize) resolved.windowSize = windowSize->id;
  return 0;
}

int ApplySettings(HostSession& session, const std::vector<UnitSetting>& settings)
{
  for (const UnitSetting& setting : settings)
    if (session.SetParameter(setting.id, setting.value) != noErr)
      return Failure(setting.option + ": " + session.LastError());
  return 0;
}

// The smallest window that holds the whole measurement, as the state tells
// the history's length. The meter writes a slot on the first sample of each
// 10 ms period, from the first sample on: the first slot holds the instant
// measuring began, and the measured periods fill the slots after it.
int FitZoom(HostSession& session, AudioUnitParameterID windowSize)
{
  CFPropertyListRef state = nullptr;
  if (session.GetState(state) != noErr) return Failure(session.LastError());
  MeterReadings readings;
  const uint64_t slots = DecodeMeterClassInfo(state, readings) ? readings.historySlots : 0;
  CFRelease(state);
  const int fitting = FittingWindowSize(slots > 0 ? slots - 1 : 0);
  if (session.SetParameter(windowSize, float(fitting)) != noErr) return Failure(session.LastError());
  return 0;
}

bool EndsWithPng(const std::string& path)
{
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

// Where this run's outputs are written until it has succeeded.
struct StagedOutputs {
  StagedFile audio, picture, state;
};

// Each output's new file, made before anything is read. Messages that name
// a new file name its destination.
int StageOutputs(const Options& options, StagedOutputs& staged)
{
  const std::pair<const std::string&, StagedFile&> outputs[] = {
      {options.writeAudio, staged.audio}, {options.picture, staged.picture}, {options.saveState, staged.state}};
  for (const auto& output : outputs) {
    if (output.first.empty()) continue;
    std::string error;
    if (!output.second.Create(output.first, error)) return Failure(error, 2);
    shownPaths.Add(output.second.Path(), shownPaths.In(output.first));
  }
  return 0;
}

// The outputs take their names only when the whole run has succeeded, the
// report included: a report that cannot be written (a closed pipe) fails the
// run before any output appears.
int CommitOutputs(StagedOutputs& staged)
{
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Failure("cannot write the report", 2);
  std::string error;
  if (!CommitStagedFiles({&staged.audio, &staged.picture, &staged.state}, error)) return Failure(error, 2);
  return 0;
}

// A file that ends before its header says it does, or whose data cannot be
// decoded past a point, is measured as far as it goes, which is said.
void WarnOfShortFile(const Options& options, const SoundFileReader& file)
{
  const size_t frames = file.Frames(), promised = file.PromisedFrames();
  if (file.StoppedAtDamage()) {
    Warn(options.file + " could not be read past frame " + std::to_string(frames) +
         (promised ? " of the " + std::to_string(promised) + " its header promises" : std::string()) +
         ": its data is damaged there, and only the frames before it were measured");
    return;
  }
  if (promised == 0 || frames >= promised) return;
  Warn(options.file + " holds " + FrameCountText(frames) + " where its header promises " + std::to_string(promised) +
       ": it was cut short, and only what is there was measured");
}

std::string SampleCountText(uint64_t samples, const char* kind)
{
  return std::to_string(samples) + " " + kind + (samples == 1 ? " sample" : " samples");
}

// The meter measures a sample that is NaN or infinite as silence: a file
// that holds some is not what it seems, which is said.
void WarnOfNonFiniteSamples(const Options& options, const SoundFileReader& file)
{
  const uint64_t nan = file.NanSamples(), infinite = file.InfiniteSamples();
  if (nan == 0 && infinite == 0) return;
  std::string counts = nan ? SampleCountText(nan, "NaN") : "";
  if (infinite) counts += (counts.empty() ? "" : " and ") + SampleCountText(infinite, "infinite");
  Warn(options.file + " holds " + counts + ": the meter measures " + (nan + infinite == 1 ? "it" : "them") +
       " as silence");
}

// The meter refuses a rate outside its range with a bare status: the
// message says which rate and what the meter takes.
std::string NegotiationError(const HostSession& session, const Options& options, const SignalSource& source)
{
  if (session.LastError().rfind("sample rate ", 0) != 0) return session.LastError();
  return (options.file.empty() ? std::string("the input") : options.file) + ": the unit refuses its sample rate of " +
         ShortestText(source.SampleRate()) + " Hz; the meter measures " + MeterSampleRateRange();
}

// Options that parse but would surprise: said before the run.
void WarnOfIdleOptions(const Options& options)
{
  if (options.scaleGiven && options.picture.empty()) Warn("--scale has no effect without --picture");
  if (options.zoomGiven && options.picture.empty() && options.saveState.empty())
    Warn("--zoom has no effect without --picture or --save-state");
  if (!options.picture.empty() && !EndsWithPng(options.picture))
    Warn("--picture " + options.picture + " is written as PNG whatever its name");
}

int Measure(const Options& options)
{
  if (const int refused = CheckOutputFiles(options)) return refused;
  WarnOfIdleOptions(options);
  StagedOutputs staged;
  if (const int refused = StageOutputs(options, staged)) return refused;
  std::string error;
  const SoundFileReader* file = nullptr;
  std::unique_ptr<SignalSource> source = OpenSource(options.file, file, error);
  if (!source) return Failure(error, 2);
  if (options.configuration >= 0)
    if (const int refused = CheckConfiguration(std::string("--channels ") + ConfigurationName(options.configuration),
                                               options.configuration, source->Channels()))
      return refused;

  LoadedBundle bundle;
  if (!Load(options.bundle, bundle, error)) return Failure(error, 2);

  HostSession session;
  session.SetSource(source.get());
  if (session.Open(bundle.component) != noErr) return Failure(session.LastError());
  if (!options.picture.empty() && !UnitWindow::HasView(session.Unit(), error)) return Failure(error);
  ResolvedSettings settings;
  if (const int refused = ResolveSettings(session.Unit(), options, source->Channels(), settings)) return refused;
  if (session.Negotiate(UInt32(options.block)) != noErr) return Failure(NegotiationError(session, options, *source));
  // As a host reopening a session: the saved state goes in once the unit
  // knows the stream it will measure, so it is checked against that rate.
  RestoredState restored;
  if (!options.restoreState.empty())
    if (const int failed = RestoreState(session, options.restoreState, *source, restored)) return failed;
  bool meterParameters = false;
  if (SetMeterParameters(session, options, source->Channels(), meterParameters) != noErr)
    return Failure(meterParameters ? session.LastError()
                                   : "the unit has no loudness standard or channel configuration parameter");
  if (const int failed = ApplySettings(session, settings.beforeMeasuring)) return failed;
  if (const int failed = RenderSource(session, *source, options, staged.audio)) return failed;
  if (file) {
    WarnOfShortFile(options, *file);
    WarnOfNonFiniteSamples(options, *file);
  }
  if (settings.fitZoom)
    if (const int failed = FitZoom(session, settings.windowSize)) return failed;
  // Outputs that still fail at the end come after the report, which the
  // measurement has earned.
  MeasureReport report;
  report.restoredState = restored;
  std::string saveError, pictureError;
  if (const int failed = ReadReport(session, staged.state, meterParameters, report, saveError)) return failed;
  const int pictureFailed = staged.picture.Created() ? SavePicture(session, options, staged.picture, pictureError) : 0;
  PrintReport(options, *source, report);
  if (!saveError.empty()) return Failure(saveError, 2);
  if (pictureFailed) return Failure(pictureError, pictureFailed);
  return CommitOutputs(staged);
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

}  // namespace

int main(int argc, char** argv)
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
