/*
 * Reads the `measure` command line into Options, then makes its paths absolute while recording how
 * each was typed. ParseOptions walks argv once from `first`. Plain words, and every word after
 * "--", go to the single input file. Each option takes its value from the next argument. --zoom,
 * --time-base and --set all append to one settings list, so their command-line order is kept.
 * MakePathsAbsolute must run after parsing: it rewrites each path field against the working folder
 * and registers it, and its folder, with shownPaths.
 */
#include "tools/HostOptions.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>

#include "tools/HostMessages.h"
#include "tools/HostSession.h"
#include "tools/Names.h"
#include "tools/Numbers.h"
#include "tools/ShownPaths.h"

namespace qlmhost {

// The option names and ranges here mirror the checks in ParseOptions; --block's 1-65536 is
// kMaxBlockSize, so change both together.
const char* const kUsage =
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


namespace {

// The window puts its picture on screen at 1x, or doubled on a screen of
// more than 1.9 pixels a point: only these two scales draw differently.
constexpr double kBackingScales[] = {1.0, 2.0};

// Compares with ==, so only a value that parses to exactly 1 or 2 passes: "2.0" does, "1.5" does
// not.
bool IsBackingScale(double scale)
{
  return std::find(std::begin(kBackingScales), std::end(kBackingScales), scale) != std::end(kBackingScales);
}

// A lone "-" is one character long, so it is taken as a file name. Any longer word starting with
// '-' is an option, which is why a file beginning with '-' needs "--" before it.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The input file, once: an empty name is a name nobody meant (an unset
// variable in a script), not the built-in signal.
bool TakeFile(const std::string& arg, Options& options, std::string& error)
{
  // The comma expression stores the message and then yields false. The empty check comes first, so
  // an empty second name is reported as empty.
  if (arg.empty()) return error = "the input file name is empty", false;
  // A second plain word is refused rather than replacing the first.
  if (!options.file.empty()) return error = "more than one file given", false;
  options.file = arg;
  return true;
}

bool ParseZoom(const std::string& text, Options& options, std::string& error)
{
  // fitZoom describes only this, the last --zoom. A named zoom given earlier stays in settings.
  options.zoomGiven = true;
  options.fitZoom = IsFitZoom(text);
  if (options.fitZoom) return true;
  const int index = LookUpWindowSize(text);
  if (index < 0)
    return error = "unknown zoom \"" + text + "\": the window-size knob shows " + WindowSizeSteps() + "; or fit",
           false;
  // Stores the knob's step index as text under the Window Size parameter, with the option as typed
  // kept for messages.
  options.settings.push_back({"--zoom " + text, kWindowSizeName, std::to_string(index)});
  return true;
}

bool ParseSetting(const std::string& text, Options& options, std::string& error)
{
  // Splits at the first '=', so the value may hold more: "A=b=c" gives name "A" and value "b=c".
  // "Pause - Transport=on" gives "Pause - Transport" and "on". "=on" (equals at 0) and "Zoom" (no
  // '=') are refused.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return error = "--set takes NAME=VALUE, not \"" + text + "\"", false;
  if (equals + 1 == text.size()) return error = "--set " + text + " has an empty value", false;
  options.settings.push_back({"--set " + text, text.substr(0, equals), text.substr(equals + 1)});
  return true;
}

// "out/a.wav" gives "out"; a bare "a.wav" gives an empty string, which MakePathsAbsolute checks
// for.
std::string ParentFolder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error)
{
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first "--" ends the options; any later "--" is taken as a file name.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOption(arg)) {
      if (!TakeFile(arg, options, error)) return false;
      continue;
    }
    // Takes the next argument by advancing i, so the loop skips it. The value is taken even if it
    // starts with '-': "--bundle --json" sets the bundle to "--json".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return error = arg + " needs a value", false;
      out = argv[++i];
      if (out.empty()) return error = arg + " has an empty value", false;
      return true;
    };
    std::string text;
    // Counts every option longer than two characters except the three that scenario shares. It is
    // checked before the option is recognised, so an unknown option counts too, and "-h" does not.
    // Only the first one is kept.
    const bool measureOnly = arg.size() > 2 && arg != "--bundle" && arg != "--help" && arg != "--version";
    if (measureOnly && options.measureOption.empty()) options.measureOption = arg;
    if (arg == "--bundle") { if (!value(options.bundle)) return false; }
    else if (arg == "--standard") {
      if (!value(text)) return false;
      // A failed lookup leaves standard negative, which is also the "not given" default.
      if ((options.standard = LookUpStandard(text)) < 0)
        return error = "unknown standard \"" + text + "\": " + StandardChoices(), false;
    } else if (arg == "--channels") {
      if (!value(text)) return false;
      if ((options.configuration = LookUpConfiguration(text)) < 0)
        return error = "unknown channel configuration \"" + text + "\": " + ConfigurationChoices(), false;
    } else if (arg == "--block") {
      if (!value(text)) return false;
      uint64_t block = 0;
      // block < 1 turns away 0; kMaxBlockSize is passed as the upper limit.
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
      // Tells an explicit "--scale 1" apart from the default 1.0.
      options.scaleGiven = true;
    } else if (arg == "--zoom") {
      if (!value(text) || !ParseZoom(text, options, error)) return false;
    } else if (arg == "--time-base") {
      if (!value(text)) return false;
      const int timeBase = LookUpTimeBase(text);
      if (timeBase < 0)
        return error = "unknown time base \"" + text + "\": Elapsed, Time Code, System Time or Continuous", false;
      // Like --zoom, stores the lookup's index as text under the meter's parameter name, in the
      // order given.
      options.settings.push_back({"--time-base " + text, kTimeBaseName, std::to_string(timeBase)});
    } else if (arg == "--set") {
      if (!value(text) || !ParseSetting(text, options, error)) return false;
    } else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else return error = "unknown option " + arg, false;
  }
  // With no plain word, file stays empty, which the usage text describes as the built-in sine.
  return true;
}

// Keeps the input and restore-state names as typed before they are overwritten below.
void MakePathsAbsolute(Options& options)
{
  options.fileAsGiven = options.file;
  options.restoreStateAsGiven = options.restoreState;
  const std::string folder = WorkingFolder();
  // Iterates over pointers so each field is rewritten in place; unset (empty) fields go through
  // the same calls.
  for (std::string* path : {&options.file, &options.bundle, &options.writeAudio, &options.saveState,
                            &options.restoreState, &options.picture}) {
    // The tidied form is taken from the typed path before the next line replaces it; swapping the
    // two would show the absolute path.
    const std::string shown = TidyPath(*path, folder);
    *path = AbsolutePath(*path, folder);
    shownPaths.Add(*path, shown);
    // For a typed "out/x.png", the absolute parent is registered as "out", so a message about a
    // missing output folder names it as typed. A bare "x.png" has an empty parent and adds
    // nothing.
    if (!ParentFolder(shown).empty()) shownPaths.Add(ParentFolder(*path), ParentFolder(shown));
  }
}

}  // namespace qlmhost
