/*
 * Runs a line-based test script against an audio unit and reports the first failing line. Each
 * line is split into words, and its first word picks a command that drives a HostSession: opening
 * and negotiating with the unit, moving the transport, rendering blocks while comparing output
 * with the signal fed in, saving and restoring state, and using the unit's window through gestures
 * and picture checks. A session call's OSStatus stays pending after its line, and a nonzero one
 * fails the script unless an 'expect status' line takes it up. Script errors are thrown as
 * ScriptFault and become a failed ScenarioResult. A menu opened by a gesture is answered by
 * reading further lines from the same stream while the gesture is still under way.
 */
#include "tools/Scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/HostSession.h"
#include "tools/MeterState.h"
#include "tools/Numbers.h"
#include "tools/OutputPaths.h"
#include "tools/ShownPaths.h"
#include "tools/SoundFile.h"
#include "tools/StagedFile.h"
#include "tools/StateFile.h"
#include "tools/UnitWindow.h"
#include "tools/ViewInput.h"

namespace qlmhost {

namespace {

// The upper bound passed to Count for values that must fit a 32-bit field, so U32's narrowing cast
// cannot truncate.
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
// Caps both a signal's channel count and a render's output count.
constexpr int kMaxChannels = 64;
// Used by 'expect reading' when the line gives no tolerance of its own.
constexpr double kDefaultReadingTolerance = 0.05;
// The meter's window in design units before anything resized it.
constexpr double kBaseDesignWidth = 1050;
// Pointer positions and wheel steps stay far inside what the view's integer
// mouse positions can hold.
constexpr double kFarthestPoint = 100000;
// Largest wheel step accepted, in either direction.
constexpr double kLargestWheelStep = 1000;
// Steps a drag takes when the line names no step count; a line may ask for at most kMostDragSteps.
constexpr int kDefaultDragSteps = 10;
constexpr uint64_t kMostDragSteps = 10000;

using Words = std::vector<std::string>;

// Compares each rendered block with the signal that fed it.
struct OutputCheck {
  // One flag per output channel of the last render, true until some sample differs from the signal
  // that was fed to it.
  std::vector<bool> equalsInput;
  // One flag per output channel, true until some sample is not exactly zero.
  std::vector<bool> silent;
  // Scratch buffer refilled for each block with the samples the signal fed, or with zeros.
  std::vector<float> expected;
};

// A refusal of the script itself (not of the unit): carries the message up
// to the line that caused it.
struct ScriptFault {
  // Text reported for the failing line after the paths in it are mapped back to the ones the line
  // wrote.
  std::string message;
};

// Declared to return bool so a bool function can write 'return Fault(...)'; it always throws and
// never returns.
bool Fault(const std::string& message) { throw ScriptFault{message}; }

// Parses an unsigned count in 0..max or faults with the range. For example, "70" checked against
// 64 as "a channel count" gives "'70' is not a channel count (0 to 64)".
uint64_t Count(const std::string& word, uint64_t max, const char* what)
{
  uint64_t value = 0;
  if (!ParseCount(word, max, value))
    Fault("'" + word + "' is not " + what + " (0 to " + std::to_string(max) + ")");
  return value;
}

// Capped at kMaxU32, so the cast keeps the whole value.
uint32_t U32(const std::string& word, const char* what) { return uint32_t(Count(word, kMaxU32, what)); }

// Any text that ParseReal rejects faults, naming what the word should have been.
double Real(const std::string& word, const char* what)
{
  double value = 0;
  if (!ParseReal(word, value)) Fault("'" + word + "' is not " + what);
  return value;
}

// Accepts either the scope's name or its number. The trailing return is never reached because
// Fault throws.
AudioUnitScope Scope(const std::string& text)
{
  if (text == "global" || text == "0") return kAudioUnitScope_Global;
  if (text == "input" || text == "1") return kAudioUnitScope_Input;
  if (text == "output" || text == "2") return kAudioUnitScope_Output;
  Fault("unknown scope '" + text + "'");
  return 0;
}

// Properties whose value is one reference: a number in its place would be
// taken for an address by the unit.
bool HoldsAReference(AudioUnitPropertyID id)
{
  return id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_ElementName;
}

// Maps a script name to one field of the decoded readings; an unknown name faults with the list of
// valid names.
double Reading(const MeterReadings& readings, const std::string& name)
{
  if (name == "integrated") return readings.integrated;
  if (name == "range") return readings.loudnessRange;
  if (name == "momentary-max") return readings.momentaryMax;
  if (name == "short-term-max") return readings.shortTermMax;
  if (name == "true-peak-max") return readings.truePeakMax;
  Fault("unknown reading '" + name + "': integrated, range, momentary-max, short-term-max or true-peak-max");
  return 0;
}

// Holds all the state of one script run. Member order matters for destruction: view is destroyed
// before session, and session before signal, which matches the ownership notes on those fields.
class Runner {
 public:
  // The bundle is kept by reference and must outlive the Runner; the start folder is copied and
  // used to resolve relative paths.
  Runner(const LoadedBundle& loaded, std::string startFolder) : bundle(loaded), folder(std::move(startFolder)) {}

  // Reads lines until the stream ends. The first fault, or an unchecked nonzero status, ends the
  // run with the line and message.
  ScenarioResult Run(std::istream& lines)
  {
    // Kept so that ChooseFromScript can read further lines while a menu is open.
    script = &lines;
    Words words;
    while (NextWords(words)) {
      // A nonzero status left by the previous command may be followed only by expect lines. Any
      // other command fails the script with the message that was captured when the status was set.
      if (pendingStatus != noErr && words[0] != "expect") return Fail(lineNumber - 1, pendingMessage);
      if (words[0] != "expect") pendingStatus = noErr;
      try {
        // Reset for each line, so a message maps back only the paths this line named.
        linePaths = ShownPaths();
        Execute(words);
      } catch (const ScriptFault& fault) {
        // The message goes through linePaths so that it names files the way the script wrote them,
        // not by their absolute paths.
        return Fail(lineNumber, linePaths.In(fault.message));
      }
    }
    // A failing status on the last command, with no 'expect status' after it, still fails the
    // script.
    if (pendingStatus != noErr) return Fail(lineNumber, pendingMessage);
    return ScenarioResult{true, 0, ""};
  }

 private:
  static ScenarioResult Fail(int line, const std::string& message) { return ScenarioResult{false, line, message}; }

  // The next line that holds words; false at the end of the script.
  bool NextWords(Words& words)
  {
    // Blank and comment-only lines are counted, so lineNumber stays the real line of the stream,
    // but they are skipped.
    for (std::string text; std::getline(*script, text);) {
      ++lineNumber;
      words = Split(text);
      if (!words.empty()) return true;
    }
    return false;
  }

  // Splits on whitespace. A word that starts with '#' ends the line: "render 100 10 # note" gives
  // three words, while "a#b" stays one word.
  static Words Split(const std::string& text)
  {
    std::istringstream line(text);
    Words words;
    for (std::string word; line >> word;) {
      if (word[0] == '#') break;
      words.push_back(word);
    }
    return words;
  }

  // Both bounds are inclusive counts of words, including the command word itself.
  static void NeedWords(const Words& w, size_t least, size_t most)
  {
    if (w.size() < least || w.size() > most) Fault("wrong number of words for '" + w[0] + "'");
  }

  // open, expect, signal and feed may run before 'open'. Every later command needs an open session
  // and faults otherwise.
  void Execute(const Words& w)
  {
    const std::string& command = w[0];
    if (command == "open") {
      view.Close();  // the window must not outlive the unit it shows
      return Status(session.Open(bundle.component));
    }
    if (command == "expect") return Expect(w);
    if (command == "signal") return SignalCommand(w);
    if (command == "feed") return FeedCommand(w);
    // The command checks below run in order, and each of the grouped handlers returns false for a
    // word it does not own.
    if (!session.IsOpen()) Fault("'" + command + "' before 'open'");
    if (command == "close") {
      view.Close();
      return session.Close();
    }
    if (command == "view") return View(w);
    if (TransportCommand(w)) return;
    if (Negotiation(w)) return;
    if (command == "parameter") {
      NeedWords(w, 3, 3);
      return Status(session.SetParameter(U32(w[1], "a parameter id"), float(Real(w[2], "a parameter value"))));
    }
    if (command == "render") return Render(w);
    // The comma operator checks the word count before resolving the path and saving.
    if (command == "save") return NeedWords(w, 2, 2), Save(Path(w[1]));
    if (command == "restore") return NeedWords(w, 2, 2), Restore(Path(w[1]));
    Fault("unknown command '" + command + "'");
  }

  // Each branch checks its word count first, so a malformed line faults before any session call.
  // Every branch routes the call's result through Status.
  bool Negotiation(const Words& w)
  {
    const std::string& command = w[0];
    if (command == "sample-rate") NeedWords(w, 2, 2), Status(session.SetSampleRate(Real(w[1], "a sample rate")));
    else if (command == "stream-format") StreamFormat(w);
    else if (command == "max-frames") NeedWords(w, 2, 2), Status(session.SetMaximumFrames(U32(w[1], "a frame count")));
    else if (command == "property") Property(w);
    else if (command == "render-callback") NeedWords(w, 1, 1), Status(session.InstallRenderCallback());
    else if (command == "host-callbacks") NeedWords(w, 1, 1), Status(session.InstallHostCallbacks());
    else if (command == "negotiate") NeedWords(w, 2, 2), NeedSignal(), Status(session.Negotiate(U32(w[1], "a block size")));
    else if (command == "initialize") NeedWords(w, 1, 1), Status(session.Initialize());
    else if (command == "uninitialize") NeedWords(w, 1, 1), Status(session.Uninitialize());
    else if (command == "reset") NeedWords(w, 1, 1), Status(session.Reset());
    else return false;
    return true;
  }

  // These calls return no OSStatus and never pass through Status, so an 'expect status' after them
  // still sees the previous command's status.
  bool TransportCommand(const Words& w)
  {
    const std::string& command = w[0];
    if (command == "play") NeedWords(w, 1, 1), session.Play();
    else if (command == "pause") NeedWords(w, 1, 1), session.Pause();
    else if (command == "stop") NeedWords(w, 1, 1), session.Stop();
    else if (command == "locate") NeedWords(w, 2, 2), session.Locate(double(Count(w[1], 1ull << 53, "a sample")));
    else if (command == "locate-beat") {
      NeedWords(w, 2, 2);
      const double beat = Real(w[1], "a beat");
      if (beat < 0) Fault("'" + w[1] + "' is not a beat at or after 0");
      session.LocateToBeat(beat);
    } else if (command == "loop" && w.size() == 2 && w[1] == "off") session.EndLoop();
    else if (command == "loop") {
      NeedWords(w, 3, 3);
      const double start = double(Count(w[1], 1ull << 53, "a sample")), end = double(Count(w[2], 1ull << 53, "a sample"));
      // The session refuses a loop whose end is not after its start, and that refusal becomes a
      // script fault, not a status.
      if (!session.Loop(start, end)) Fault("a loop must end after it starts");
    } else if (command == "tempo") {
      NeedWords(w, 2, 2);
      if (!session.SetTempo(Real(w[1], "a tempo"))) Fault("a tempo must be above 0");
    } else
      return false;
    return true;
  }

  // Files are opened by absolute path; a message names each as the line
  // wrote it, and its folder too, for the message that the folder is missing.
  std::string Path(const std::string& path)
  {
    // A relative path is resolved against the script's folder. The folder part is recorded only
    // when the line wrote one: "out/a.wav" also maps the absolute folder back to "out".
    const std::string absolute = AbsolutePath(path, folder);
    linePaths.Add(absolute, path);
    const std::string written = std::filesystem::path(path).parent_path().string();
    if (!written.empty()) linePaths.Add(std::filesystem::path(absolute).parent_path().string(), written);
    return absolute;
  }

  // As measure writes its outputs: an existing file keeps its contents
  // until the new ones are whole, and a device or a folder is refused.
  static bool WriteWhole(const std::string& path, std::string& error, const StagedWriter& write)
  {
    // Short-circuits: nothing is staged when the target cannot be written.
    return CheckWritable(path, error) && WriteStagedFile(path, write, error);
  }

  // lastStatus is what 'expect status' compares against. pendingStatus must be taken up by the
  // next line. The message is captured now because later session calls may replace LastError.
  void Status(OSStatus status)
  {
    lastStatus = status;
    pendingStatus = status;
    pendingMessage = session.LastError();
  }

  void NeedSignal() const
  {
    if (!signal) Fault("no signal: use 'signal' first");
  }

  // There are three forms. 'sine' takes 5 to 7 words and defaults to 1000 Hz at -23 dBFS. 'steps'
  // needs at least one DBFS:SECONDS stretch. 'file' reads a sound file. A fault leaves the
  // previous signal in place.
  void SignalCommand(const Words& w)
  {
    if (w.size() >= 5 && w.size() <= 7 && w[1] == "sine") {
      const double hz = w.size() > 5 ? Real(w[5], "a frequency") : 1000.0;
      const double dbfs = w.size() > 6 ? Real(w[6], "a level") : -23.0;
      signal = std::make_unique<SineSource>(Channels(w[2]), SignalRate(w[3]), Real(w[4], "a duration"), hz, dbfs);
    } else if (w.size() >= 6 && w[1] == "steps") {
      std::vector<SineSource::Stretch> stretches;
      for (size_t i = 5; i < w.size(); ++i) stretches.push_back(Stretch(w[i]));
      signal = std::make_unique<SineSource>(Channels(w[2]), SignalRate(w[3]), Real(w[4], "a frequency"), stretches);
    } else if (w.size() == 3 && w[1] == "file") {
      auto reader = std::make_unique<SoundFileReader>();
      std::string error;
      if (!reader->Open(Path(w[2]), error)) Fault(error);
      signal = std::make_unique<FileSource>(std::move(reader));
    } else {
      Fault("signal: expected 'sine CHANNELS RATE SECONDS [HZ] [DBFS]', 'steps CHANNELS RATE HZ DBFS:SECONDS...' "
            "or 'file PATH'");
    }
    session.SetSource(signal.get());
  }

  // Returns 1 to 64 channels; zero faults.
  static int Channels(const std::string& word)
  {
    const uint64_t channels = Count(word, kMaxChannels, "a channel count");
    if (channels == 0) Fault("a signal needs at least one channel");
    return int(channels);
  }

  // Anything at or below zero faults, including negative rates.
  static double SignalRate(const std::string& word)
  {
    const double rate = Real(word, "a sample rate");
    if (rate <= 0) Fault("'" + word + "' is not a sample rate above 0");
    return rate;
  }

  // Takes 1 to kMaxBlockSize frames, so a block of zero frames is refused here.
  static UInt32 BlockSize(const std::string& word)
  {
    uint64_t frames = 0;
    if (!ParseCount(word, kMaxBlockSize, frames) || frames < 1)
      Fault("'" + word + "' is not a block size (1 to " + std::to_string(kMaxBlockSize) + ")");
    return UInt32(frames);
  }

  // Splits at the first colon: "-20:1.5" gives a level of -20 and 1.5 seconds. The duration is
  // checked before the level is parsed.
  static SineSource::Stretch Stretch(const std::string& word)
  {
    const size_t colon = word.find(':');
    if (colon == std::string::npos) Fault("'" + word + "' is not DBFS:SECONDS");
    const double seconds = Real(word.substr(colon + 1), "a duration");
    if (seconds < 0) Fault("'" + word + "' has a negative duration");
    return {Real(word.substr(0, colon), "a level"), seconds};
  }

  // Chooses how the session feeds the signal; the word must be 'live' or 'timeline'.
  void FeedCommand(const Words& w)
  {
    NeedWords(w, 2, 2);
    if (w[1] == "live") session.SetFeed(Feed::Live);
    else if (w[1] == "timeline") session.SetFeed(Feed::Timeline);
    else Fault("feed: 'live' or 'timeline'");
  }

  // The words are scope, element, rate, channels and an optional kind. The default is canonical
  // non-interleaved 32-bit float. int16 changes the bit depth to 16, int32 keeps 32, and
  // 'interleaved' uses packed native float.
  void StreamFormat(const Words& w)
  {
    NeedWords(w, 5, 6);
    const AudioUnitScope scope = Scope(w[1]);
    UInt32 flags = kAudioFormatFlagsCanonicalNonInterleaved;
    UInt32 bits = 32;
    const std::string kind = w.size() == 6 ? w[5] : "float";
    if (kind == "int16") flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved, bits = 16;
    else if (kind == "int32") flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    else if (kind == "interleaved") flags = kAudioFormatFlagsNativeFloatPacked;
    else if (kind != "float") Fault("unknown sample format '" + kind + "'");
    Status(session.SetStreamFormat(scope, U32(w[2], "an element"), Real(w[3], "a sample rate"),
                                   U32(w[4], "a channel count"), flags, bits));
  }

  // The words are id, scope, element, type (u32 or f64) and value. Reference-valued properties are
  // refused before any value is parsed.
  void Property(const Words& w)
  {
    NeedWords(w, 6, 6);
    const AudioUnitPropertyID id = U32(w[1], "a property id");
    const AudioUnitScope scope = Scope(w[2]);
    const AudioUnitElement element = U32(w[3], "an element");
    if (HoldsAReference(id)) Fault("property " + w[1] + " holds a reference; a number cannot stand for it");
    if (w[4] == "u32") return Status(session.SetPropertyU32(id, scope, element, U32(w[5], "a u32 value")));
    if (w[4] == "f64") return Status(session.SetPropertyF64(id, scope, element, Real(w[5], "an f64 value")));
    Fault("property value type must be u32 or f64");
  }

  // The words are frames, block and, in any order, 'fast' and 'outputs N'. Output count defaults
  // to the signal's channel count. 'outputs' with no count after it faults as an unknown option.
  void Render(const Words& w)
  {
    NeedWords(w, 3, 6);
    NeedSignal();
    const uint64_t frames = Count(w[1], kMaxU32, "a frame count");
    const UInt32 block = BlockSize(w[2]);
    bool fast = false;
    int outputs = signal->Channels();
    for (size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "fast") fast = true;
      else if (w[i] == "outputs" && i + 1 < w.size()) outputs = int(Count(w[++i], kMaxChannels, "an output count"));
      else Fault("render: unknown option '" + w[i] + "'");
    }
    // Reset before each render, so 'expect output' judges only the latest render.
    check = OutputCheck{std::vector<bool>(size_t(outputs), true), std::vector<bool>(size_t(outputs), true), {}};
    // Called by the session for each rendered block. It rebuilds the block's input from the signal
    // at LastFeed's position; channels the signal lacks, and blocks fed silence, expect zeros.
    // Tests written as !(a == b) count a NaN sample as both differing and not silent.
    auto compare = [&](const float* const* buffers, int channels, size_t count) {
      check.expected.resize(count);
      const size_t fed = session.LastFeed();
      for (int c = 0; c < channels; ++c) {
        if (c < signal->Channels() && fed != HostSession::kSilence) signal->Read(c, fed, count, check.expected.data());
        else std::fill(check.expected.begin(), check.expected.end(), 0.0f);
        for (size_t i = 0; i < count; ++i) {
          if (!(buffers[c][i] == check.expected[i])) check.equalsInput[size_t(c)] = false;
          if (!(buffers[c][i] == 0.0f)) check.silent[size_t(c)] = false;
        }
      }
    };
    Status(session.Render(size_t(frames), block, fast, outputs, compare));
  }

  // A failing GetState stays as the pending status and writes nothing. The state is released
  // before any write fault is thrown.
  void Save(const std::string& path)
  {
    CFPropertyListRef state = nullptr;
    Status(session.GetState(state));
    if (lastStatus != noErr) return;
    std::string error;
    const bool saved = WriteWhole(path, error, [&](const std::string& staged, std::string& failed) {
      return SaveStateFile(staged, static_cast<CFDictionaryRef>(state), failed);
    });
    CFRelease(state);
    if (!saved) Fault(error);
  }

  // A file that cannot be loaded is a script fault, not a status. The loaded dictionary is
  // released after the unit has taken it.
  void Restore(const std::string& path)
  {
    std::string error;
    CFDictionaryRef state = LoadStateFile(path, error);
    if (!state) Fault(error);
    Status(session.SetState(state));
    CFRelease(state);
  }

  // Gestures are tried first. The remaining forms are open with a backing scale in (0, 4], tick
  // (default 1, at most 100000), picture and close.
  void View(const Words& w)
  {
    if (w.size() >= 2 && Gesture(w)) return;
    NeedWords(w, 2, 3);
    std::string error;
    if (w[1] == "open") {
      const double scale = w.size() == 3 ? Real(w[2], "a backing scale") : 1.0;
      if (scale <= 0 || scale > 4) Fault("a backing scale must be above 0 and at most 4");
      if (!view.Open(session.Unit(), scale, error)) Fault(error);
      return;
    }
    if (w[1] == "close") return NeedWords(w, 2, 2), view.Close();
    if (!view.IsOpen()) Fault("'view " + w[1] + "' before 'view open'");
    if (w[1] == "tick") return view.Tick(w.size() == 3 ? int(Count(w[2], 100000, "a tick count")) : 1);
    if (w[1] == "picture" && w.size() == 3) {
      const bool saved = WriteWhole(Path(w[2]), error, [&](const std::string& staged, std::string& failed) {
        return view.SavePicture(staged, failed);
      });
      if (!saved) Fault(error);
      return;
    }
    Fault("view: 'open [SCALE]', 'tick [N]', 'picture FILE' or 'close'");
  }

  // 'expect status' clears the pending status before comparing, so one check settles it whether or
  // not the value matches. The message is added only for a nonzero status. Every other expectation
  // needs an open session.
  void Expect(const Words& w)
  {
    if (w.size() == 3 && w[1] == "status") {
      pendingStatus = noErr;
      int64_t wanted = 0;
      // The wanted status must fit in an OSStatus; negative codes are allowed.
      if (!ParseInteger(w[2], std::numeric_limits<OSStatus>::min(), std::numeric_limits<OSStatus>::max(), wanted))
        Fault("'" + w[2] + "' is not a status");
      if (lastStatus != wanted)
        Fault("expected status " + w[2] + ", got " + std::to_string(lastStatus) + " (" + StatusName(lastStatus) +
              ")" + (lastStatus ? ": " + pendingMessage : std::string()));
      return;
    }
    if (!session.IsOpen()) Fault("'expect " + (w.size() > 1 ? w[1] : std::string()) + "' before 'open'");
    if ((w.size() == 4 || w.size() == 5) && w[1] == "parameter") return ExpectParameter(w);
    if ((w.size() == 4 || w.size() == 5) && w[1] == "reading") return ExpectReading(w);
    if (w.size() == 3 && w[1] == "output") return ExpectOutput(w);
    if (w.size() == 4 && w[1] == "view-size") return ExpectViewSize(w);
    if (w.size() >= 2 && w[1] == "menu-open") return ExpectMenuOpen(w);
    if ((w.size() == 3 || w.size() == 7) && w[1] == "view-like") return ExpectViewLike(w, true);
    if (w.size() == 7 && w[1] == "view-unlike") return ExpectViewLike(w, false);
    if (w.size() == 9 && w[1] == "view-colour") return ExpectViewColour(w);
    Fault("expect: 'status CODE', 'parameter ID VALUE [TOLERANCE]', 'output CHANNELS', "
          "'reading NAME VALUE [TOLERANCE]', 'view-size W H', 'menu-open TEXT [| TEXT]...', "
          "'view-like FILE [X1 Y1 X2 Y2]', 'view-unlike FILE X1 Y1 X2 Y2' or 'view-colour X1 Y1 X2 Y2 R G B'");
  }

  // The default tolerance is 1e-6. The negated comparison also fails a NaN value.
  void ExpectParameter(const Words& w)
  {
    float value = 0;
    if (session.GetParameter(U32(w[2], "a parameter id"), value) != noErr) Fault(session.LastError());
    const double wanted = Real(w[3], "a parameter value");
    const double tolerance = w.size() == 5 ? Real(w[4], "a tolerance") : 1e-6;
    if (!(std::fabs(double(value) - wanted) <= tolerance))
      Fault("parameter " + w[2] + " is " + ShortestText(value) + ", expected " + w[3]);
  }

  // What the unit's state holds now; `missing` tells what a state without a
  // meter measurement lacks.
  MeterReadings StateReadings(const std::string& missing)
  {
    CFPropertyListRef state = nullptr;
    if (session.GetState(state) != noErr) Fault(session.LastError());
    MeterReadings readings;
    const bool decoded = DecodeMeterClassInfo(state, readings);
    CFRelease(state);
    if (!decoded) Fault(missing);
    return readings;
  }

  void ExpectReading(const Words& w)
  {
    // Reads from the unit's current state, not from the rendered output, so this works with the
    // unit not rendering.
    const MeterReadings readings = StateReadings("the unit's state holds no meter measurement");
    const double value = Reading(readings, w[2]);
    const double wanted = Real(w[3], "a reading");
    const double tolerance = w.size() == 5 ? Real(w[4], "a tolerance") : kDefaultReadingTolerance;
    if (!(std::fabs(value - wanted) <= tolerance))
      Fault(w[2] + " is " + ShortestText(value) + ", expected " + w[3] + " within " + ShortestText(tolerance));
  }

  // Channels below N must equal their input and the rest must be silent. For example, 'expect
  // output 2' after a 4-output render requires 0 and 1 to be equal and 2 and 3 to be silent.
  void ExpectOutput(const Words& w)
  {
    const uint64_t equal = Count(w[2], kMaxChannels, "a channel count");
    for (size_t c = 0; c < check.equalsInput.size(); ++c) {
      if (c < equal && !check.equalsInput[c]) Fault("output " + std::to_string(c) + " differs from its input");
      if (c >= equal && !check.silent[c]) Fault("output " + std::to_string(c) + " is not silent");
    }
  }

  // ---- the pointer over the window ----

  // The view commands a person's hand gives; false for the others.
  bool Gesture(const Words& w)
  {
    // 'view menu' is handled by ChooseFromScript while a menu is open, so reaching it here means
    // no menu is open. Non-gesture words return false so View can handle them.
    const std::string& gesture = w[1];
    if (gesture == "menu") return Fault("'view menu' with no menu open");
    if (gesture != "click" && gesture != "double-click" && gesture != "drag" && gesture != "wheel" &&
        gesture != "hover" && gesture != "leave")
      return false;
    if (!view.IsOpen()) Fault("'view " + gesture + "' before 'view open'");
    // Each gesture gets its own ViewInput, and any menu the gesture opens is answered through
    // AnswerMenu.
    ViewInput input(view, [this](NSMenu& menu) { return AnswerMenu(menu); });
    if (gesture == "click") Click(input, w);
    else if (gesture == "double-click") NeedWords(w, 4, 4), input.DoubleClick(Point(w[2], w[3]));
    else if (gesture == "drag") Drag(input, w);
    else if (gesture == "wheel") {
      NeedWords(w, 5, 5);
      input.Wheel(Point(w[2], w[3]), Bounded(w[4], kLargestWheelStep, "a wheel step"));
    } else if (gesture == "hover") NeedWords(w, 4, 4), input.Hover(Point(w[2], w[3]));
    else NeedWords(w, 2, 2), input.Leave();
    // A fault raised while answering a menu is thrown only now, after the gesture has returned and
    // the menu has closed.
    if (menuFault) {
      const std::string message = *menuFault;
      menuFault.reset();
      Fault(message);
    }
    return true;
  }

  void Click(ViewInput& input, const Words& w)
  {
    // The words are x, y, an optional 'right', then up to four held keys.
    NeedWords(w, 4, 9);
    Button button = Button::Left;
    size_t first = 4;
    if (w.size() > 4 && w[4] == "right") button = Button::Right, first = 5;
    input.Click(Point(w[2], w[3]), button, Modifiers(w, first));
  }

  void Drag(ViewInput& input, const Words& w)
  {
    // The words are x1, y1, x2, y2, an optional step count, then held keys. A key word in the
    // sixth slot means no count was given: "view drag 10 10 200 10 shift" drags in 10 steps with
    // shift held.
    NeedWords(w, 6, 11);
    size_t first = 6;
    int steps = kDefaultDragSteps;
    if (w.size() > 6 && ModifierFlag(w[6]) == 0) {
      steps = int(Count(w[6], kMostDragSteps, "a step count"));
      if (steps == 0) Fault("a drag takes at least one step");
      first = 7;
    }
    input.Drag(Point(w[2], w[3]), Point(w[4], w[5]), steps, Modifiers(w, first));
  }

  static NSUInteger ModifierFlag(const std::string& word)
  {
    if (word == "shift") return NSShiftKeyMask;
    if (word == "ctrl") return NSControlKeyMask;
    if (word == "alt") return NSAlternateKeyMask;
    if (word == "cmd") return NSCommandKeyMask;
    return 0;
  }

  // ORs every key named from `first` on; a repeated key changes nothing.
  static NSUInteger Modifiers(const Words& w, size_t first)
  {
    NSUInteger flags = 0;
    for (size_t i = first; i < w.size(); ++i) {
      const NSUInteger flag = ModifierFlag(w[i]);
      if (flag == 0) Fault("'" + w[i] + "' is not a key held: shift, ctrl, alt or cmd");
      flags |= flag;
    }
    return flags;
  }

  // Faults when the magnitude exceeds the bound. The message gives the range as whole numbers.
  static double Bounded(const std::string& word, double farthest, const char* what)
  {
    const double value = Real(word, what);
    if (std::fabs(value) > farthest) {
      const std::string bound = std::to_string(long(farthest));
      Fault("'" + word + "' is not " + what + " (-" + bound + " to " + bound + ")");
    }
    return value;
  }

  // A point given in the window's design units, in the window's own units
  // at the interface scale it has now.
  NSPoint Point(const std::string& x, const std::string& y)
  {
    // For example, with the state's design width at 1050 and a view 2100 wide, the scale is 2, so
    // (100, 50) becomes (200, 100).
    const double scale = InterfaceScale();
    return NSMakePoint(Bounded(x, kFarthestPoint, "a position") * scale,
                       Bounded(y, kFarthestPoint, "a position") * scale);
  }

  // The view's width over the design width the unit's state holds; until the
  // window was first resized the state holds none and the design is the base.
  double InterfaceScale()
  {
    // Fetches and decodes the unit's state on every call, so each point a line gives queries the
    // unit again.
    const MeterReadings readings = StateReadings("the unit's state does not say the window's design size");
    const double designWidth = readings.windowWidth > 0 ? readings.windowWidth : kBaseDesignWidth;
    return view.ViewSize().width / designWidth;
  }

  // A menu opened by a gesture runs modally: the lines that follow answer it
  // before the gesture goes on. Checks may come first; the answer is
  // 'view menu ITEM', or 'view menu' alone to close it without a choice. A
  // fault here closes the menu and stops the script once the gesture returns.
  NSMenuItem* AnswerMenu(NSMenu& menu)
  {
    // Set while answering, so that 'expect menu-open' can inspect this menu.
    openMenu = &menu;
    NSMenuItem* chosen = nullptr;
    try {
      chosen = ChooseFromScript(menu);
    } catch (const ScriptFault& fault) {
      // The fault is kept, not rethrown, so the gesture can finish and the menu can close;
      // returning no item means no choice. Gesture throws the fault afterward.
      menuFault = fault.message;
    }
    openMenu = nullptr;
    return chosen;
  }

  // Reads lines from the same stream, so lineNumber keeps advancing and the line after the answer
  // resumes the script. Expect lines run here, including 'expect status'. The item text is the
  // joined words: "view menu Reset all" gives "Reset all".
  NSMenuItem* ChooseFromScript(NSMenu& menu)
  {
    Words w;
    while (NextWords(w)) {
      if (w[0] == "expect") {
        Expect(w);
        continue;
      }
      if (w[0] != "view" || w.size() < 2 || w[1] != "menu") Fault("a menu is open: answer it with 'view menu [ITEM]'");
      if (w.size() == 2) return nullptr;
      const std::string text = Joined(w, 2);
      NSMenuItem* item = FindMenuItem(menu, text);
      if (!item) Fault("no item '" + text + "' in the open menu");
      if (!item->isEnabled()) Fault("the item '" + text + "' is disabled");
      return item;
    }
    Fault("the script ends with a menu open");
    return nullptr;
  }

  static std::string Joined(const Words& w, size_t first)
  {
    std::string text;
    // Joins words with single spaces, so runs of spaces in an item's text cannot be written.
    for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
    return text;
  }

  void ExpectViewSize(const Words& w)
  {
    if (!view.IsOpen()) Fault("'expect view-size' before 'view open'");
    const NSSize size = view.ViewSize();
    const uint64_t width = Count(w[2], kMaxU32, "a width"), height = Count(w[3], kMaxU32, "a height");
    // Sizes are rounded to whole units before comparing.
    if (std::lround(size.width) != long(width) || std::lround(size.height) != long(height))
      Fault("the view is " + ShortestText(size.width) + " by " + ShortestText(size.height) + ", expected " + w[2] +
            " by " + w[3]);
  }

  // Pixels of the window's picture, as `view picture` would write it now.
  struct PictureArea {
    // Half-open ranges in picture pixels.
    size_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
  };

  // The whole picture, or the area words X1 Y1 X2 Y2 from `first` give in
  // the window's design units (as the gestures take them), in its pixels.
  PictureArea Area(const Words& w, size_t first)
  {
    if (!view.IsOpen()) Fault("'expect " + w[1] + "' before 'view open'");
    if (view.PictureWidth() == 0) Fault("the window has drawn nothing yet");
    PictureArea area{0, 0, view.PictureWidth(), view.PictureHeight()};
    if (w.size() <= first) return area;
    // Pixels per design unit is the interface scale times picture pixels per view unit. For
    // example, a 1050-wide view at base design with a 2100-pixel picture gives 2, so "10 20 110
    // 70" becomes left 20, top 40, right 220, bottom 140. Each edge is clamped to the picture.
    const double pixelsPerUnit = InterfaceScale() * double(view.PictureWidth()) / view.ViewSize().width;
    auto pixel = [&](const std::string& word, size_t size) {
      const double at = std::round(Bounded(word, kFarthestPoint, "a position") * pixelsPerUnit);
      return size_t(std::clamp(at, 0.0, double(size)));
    };
    area = {pixel(w[first], view.PictureWidth()), pixel(w[first + 1], view.PictureHeight()),
            pixel(w[first + 2], view.PictureWidth()), pixel(w[first + 3], view.PictureHeight())};
    // An area that is empty, reversed or clamped away entirely faults.
    if (area.left >= area.right || area.top >= area.bottom) Fault("the area holds no pixel of the window");
    return area;
  }

  static std::string PixelText(size_t x, size_t y, uint32_t rgba)
  {
    char text[64];
    std::snprintf(text, sizeof text, "(%zu, %zu) is #%08X", x, y, unsigned(rgba));
    return text;
  }

  // The area (or the whole window) looks as in a picture the script wrote
  // before, pixel for pixel; or, unlike, differs from it somewhere.
  void ExpectViewLike(const Words& w, bool like)
  {
    // The saved picture must match the window's picture size. Every differing pixel in the area is
    // counted, but only the first is shown.
    const PictureArea area = Area(w, 3);
    PictureFile before;
    std::string error;
    if (!ReadPictureFile(Path(w[2]), before, error)) Fault(error);
    if (before.width != view.PictureWidth() || before.height != view.PictureHeight())
      Fault(w[2] + " is " + std::to_string(before.width) + " by " + std::to_string(before.height) +
            ", the window's picture " + std::to_string(view.PictureWidth()) + " by " +
            std::to_string(view.PictureHeight()));
    size_t differing = 0;
    std::string first;
    for (size_t y = area.top; y < area.bottom; ++y)
      for (size_t x = area.left; x < area.right; ++x) {
        if (view.WrittenPixel(x, y) == before.Pixel(x, y)) continue;
        if (differing++ == 0)
          first = PixelText(x, y, view.WrittenPixel(x, y)) + " (#" + HexText(before.Pixel(x, y)) + " in the file)";
      }
    if (like && differing)
      Fault(std::to_string(differing) + " pixels differ from " + w[2] + "; the first: " + first);
    if (!like && !differing) Fault("the window looks as in " + w[2]);
  }

  static std::string HexText(uint32_t rgba)
  {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(rgba));
    return text;
  }

  // Every pixel of the area has this colour, opaque.
  void ExpectViewColour(const Words& w)
  {
    // Passes only the first six words, so Area reads X1 to Y2 at positions 2 to 5 and ignores the
    // colour. Red, green and blue are packed high to low with alpha 0xFF: "255 0 0" gives
    // 0xFF0000FF. The first pixel that differs faults.
    const PictureArea area = Area(Words(w.begin(), w.begin() + 6), 2);
    uint32_t wanted = 0xFF;
    for (size_t c = 0; c < 3; ++c) wanted |= uint32_t(Count(w[6 + c], 255, "a colour value")) << (24 - 8 * c);
    for (size_t y = area.top; y < area.bottom; ++y)
      for (size_t x = area.left; x < area.right; ++x)
        if (view.WrittenPixel(x, y) != wanted)
          Fault(PixelText(x, y, view.WrittenPixel(x, y)) + ", expected #" + HexText(wanted));
  }

  // The items' texts, separated by '|'.
  void ExpectMenuOpen(const Words& w)
  {
    if (!openMenu) Fault("no menu is open");
    // Words between '|' separators join into one item: "Reset | Copy value" gives {"Reset", "Copy
    // value"}. With no words at all the list is empty and matches only an empty menu.
    std::vector<std::string> wanted(w.size() > 2 ? 1 : 0);
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "|") wanted.emplace_back();
      else wanted.back() += (wanted.back().empty() ? "" : " ") + w[i];
    }
    const std::vector<std::string> shown = MenuTexts(*openMenu);
    if (shown != wanted) {
      std::string list;
      for (const std::string& text : shown) list += (list.empty() ? "" : " | ") + text;
      Fault("the open menu shows: " + list);
    }
  }

  const LoadedBundle& bundle;
  const std::string folder;
  ShownPaths linePaths;  // the files the line being run names
  std::istream* script = nullptr;
  int lineNumber = 0;
  NSMenu* openMenu = nullptr;  // while a gesture's menu is answered
  // A fault from answering a menu, kept until the gesture that opened it returns.
  std::optional<std::string> menuFault;
  std::unique_ptr<SignalSource> signal;  // outlives the session that reads it
  HostSession session;
  UnitWindow view;  // closed before the session closes its unit
  // The result of the last render, judged by 'expect output'.
  OutputCheck check;
  // The status of the last session call, kept until another call replaces it.
  OSStatus lastStatus = noErr;
  // Nonzero while the last status has not been taken up by 'expect status'; Run fails on it.
  OSStatus pendingStatus = noErr;
  std::string pendingMessage;
};

}  // namespace

// A fresh Runner for each script, so its session, window and signal end when the run returns.
ScenarioResult RunScenario(std::istream& script, const LoadedBundle& bundle, const std::string& folder)
{
  Runner runner(bundle, folder);
  return runner.Run(script);
}

}  // namespace qlmhost
