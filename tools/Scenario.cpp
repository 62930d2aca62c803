#include "tools/Scenario.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/HostSession.h"
#include "tools/StateFile.h"
#include "tools/WavFile.h"

namespace qlmhost {

namespace {

// Compares each rendered block with the signal that fed it.
struct OutputCheck {
  std::vector<bool> equalsInput;
  std::vector<bool> silent;
  std::vector<float> expected;
};

class Runner {
 public:
  explicit Runner(const LoadedBundle& loaded) : bundle(loaded) {}

  ScenarioResult Run(std::istream& script)
  {
    std::string text;
    int number = 0;
    while (std::getline(script, text)) {
      ++number;
      std::istringstream line(text);
      std::vector<std::string> words;
      for (std::string word; line >> word;) {
        if (word[0] == '#') break;
        words.push_back(word);
      }
      if (words.empty()) continue;
      if (pendingStatus != noErr && words[0] != "expect")
        return Fail(number - 1, pendingMessage);
      if (words[0] != "expect") pendingStatus = noErr;
      std::string problem;
      if (!Execute(words, problem)) return Fail(number, problem);
    }
    if (pendingStatus != noErr) return Fail(number, pendingMessage);
    return ScenarioResult{true, 0, ""};
  }

 private:
  static ScenarioResult Fail(int line, const std::string& message) { return ScenarioResult{false, line, message}; }

  bool Execute(const std::vector<std::string>& w, std::string& problem)
  {
    const std::string& command = w[0];
    if (command == "open") return Status(session.Open(bundle.component));
    if (command == "expect") return Expect(w, problem);
    if (command == "signal") return Signal(w, problem);
    if (!session.IsOpen()) return Problem(problem, "'" + command + "' before 'open'");
    if (command == "close") {
      session.Close();
      return true;
    }
    if (command == "sample-rate" && w.size() == 2) return Status(session.SetSampleRate(Real(w[1])));
    if (command == "stream-format" && (w.size() == 5 || w.size() == 6)) return StreamFormat(w, problem);
    if (command == "max-frames" && w.size() == 2) return Status(session.SetMaximumFrames(UInt32(Integer(w[1]))));
    if (command == "property" && w.size() == 6) return Property(w, problem);
    if (command == "render-callback") return Status(session.InstallRenderCallback());
    if (command == "host-callbacks") return Status(session.InstallHostCallbacks());
    if (command == "negotiate" && w.size() == 2) return NeedSignal(problem) && Status(session.Negotiate(UInt32(Integer(w[1]))));
    if (command == "initialize") return Status(session.Initialize());
    if (command == "uninitialize") return Status(session.Uninitialize());
    if (command == "reset") return Status(session.Reset());
    if (command == "parameter" && w.size() == 3) return Status(session.SetParameter(UInt32(Integer(w[1])), float(Real(w[2]))));
    if (command == "render" && w.size() >= 3) return Render(w, problem);
    if (command == "save" && w.size() == 2) return Save(w[1], problem);
    if (command == "restore" && w.size() == 2) return Restore(w[1], problem);
    return Problem(problem, "unknown command or wrong number of words: '" + command + "'");
  }

  static bool Problem(std::string& problem, const std::string& text)
  {
    problem = text;
    return false;
  }

  bool Status(OSStatus status)
  {
    lastStatus = status;
    pendingStatus = status;
    pendingMessage = session.LastError();
    return true;
  }

  bool NeedSignal(std::string& problem) { return signal || Problem(problem, "no signal: use 'signal' first"); }

  static long long Integer(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }
  static double Real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

  static bool Scope(const std::string& text, AudioUnitScope& scope)
  {
    if (text == "global" || text == "0") scope = kAudioUnitScope_Global;
    else if (text == "input" || text == "1") scope = kAudioUnitScope_Input;
    else if (text == "output" || text == "2") scope = kAudioUnitScope_Output;
    else return false;
    return true;
  }

  bool Signal(const std::vector<std::string>& w, std::string& problem)
  {
    if (w.size() >= 5 && w[1] == "sine") {
      const double hz = w.size() > 5 ? Real(w[5]) : 1000.0;
      const double dbfs = w.size() > 6 ? Real(w[6]) : -23.0;
      signal = std::make_unique<SineSource>(int(Integer(w[2])), Real(w[3]), Real(w[4]), hz, dbfs);
    } else if (w.size() == 3 && w[1] == "file") {
      auto reader = std::make_unique<WavReader>();
      std::string error;
      if (!reader->Open(w[2], error)) return Problem(problem, error);
      signal = std::make_unique<WavSource>(std::move(reader));
    } else {
      return Problem(problem, "signal: expected 'sine CHANNELS RATE SECONDS [HZ] [DBFS]' or 'file PATH'");
    }
    session.SetSource(signal.get());
    return true;
  }

  bool StreamFormat(const std::vector<std::string>& w, std::string& problem)
  {
    AudioUnitScope scope;
    if (!Scope(w[1], scope)) return Problem(problem, "unknown scope '" + w[1] + "'");
    UInt32 flags = kAudioFormatFlagsCanonicalNonInterleaved;
    UInt32 bits = 32;
    const std::string kind = w.size() == 6 ? w[5] : "float";
    if (kind == "int16") flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved, bits = 16;
    else if (kind == "int32") flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    else if (kind == "interleaved") flags = kAudioFormatFlagsNativeFloatPacked;
    else if (kind != "float") return Problem(problem, "unknown sample format '" + kind + "'");
    return Status(session.SetStreamFormat(scope, UInt32(Integer(w[2])), Real(w[3]), UInt32(Integer(w[4])), flags, bits));
  }

  bool Property(const std::vector<std::string>& w, std::string& problem)
  {
    AudioUnitScope scope;
    if (!Scope(w[2], scope)) return Problem(problem, "unknown scope '" + w[2] + "'");
    const auto id = UInt32(Integer(w[1]));
    const auto element = UInt32(Integer(w[3]));
    if (w[4] == "u32") return Status(session.SetPropertyU32(id, scope, element, UInt32(Integer(w[5]))));
    if (w[4] == "f64") return Status(session.SetPropertyF64(id, scope, element, Real(w[5])));
    return Problem(problem, "property value type must be u32 or f64");
  }

  bool Render(const std::vector<std::string>& w, std::string& problem)
  {
    if (!NeedSignal(problem)) return false;
    bool fast = false;
    int outputs = signal->Channels();
    for (size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "fast") fast = true;
      else if (w[i] == "outputs" && i + 1 < w.size()) outputs = int(Integer(w[++i]));
      else return Problem(problem, "render: unknown option '" + w[i] + "'");
    }
    check = OutputCheck{std::vector<bool>(size_t(std::max(outputs, 0)), true),
                        std::vector<bool>(size_t(std::max(outputs, 0)), true), {}};
    const size_t start = session.Position();
    size_t position = start;
    auto compare = [&](const float* const* buffers, int channels, size_t frames) {
      check.expected.resize(frames);
      for (int c = 0; c < channels; ++c) {
        if (c < signal->Channels()) signal->Read(c, position, frames, check.expected.data());
        else std::fill(check.expected.begin(), check.expected.end(), 0.0f);
        for (size_t i = 0; i < frames; ++i) {
          if (!(buffers[c][i] == check.expected[i])) check.equalsInput[size_t(c)] = false;
          if (!(buffers[c][i] == 0.0f)) check.silent[size_t(c)] = false;
        }
      }
      position += frames;
    };
    return Status(session.Render(size_t(Integer(w[1])), UInt32(Integer(w[2])), fast, outputs, compare));
  }

  bool Save(const std::string& path, std::string& problem)
  {
    CFPropertyListRef state = nullptr;
    if (Status(session.GetState(state)), lastStatus != noErr) return true;
    std::string error;
    const bool saved = SaveStateFile(path, static_cast<CFDictionaryRef>(state), error);
    CFRelease(state);
    return saved || Problem(problem, error);
  }

  bool Restore(const std::string& path, std::string& problem)
  {
    std::string error;
    CFDictionaryRef state = LoadStateFile(path, error);
    if (!state) return Problem(problem, error);
    Status(session.SetState(state));
    CFRelease(state);
    return true;
  }

  bool Expect(const std::vector<std::string>& w, std::string& problem)
  {
    if (w.size() == 3 && w[1] == "status") {
      pendingStatus = noErr;
      const long long wanted = Integer(w[2]);
      if (lastStatus != wanted)
        return Problem(problem, "expected status " + w[2] + ", got " + std::to_string(lastStatus) + " (" +
                                    StatusName(lastStatus) + ")" +
                                    (lastStatus ? ": " + pendingMessage : std::string()));
      return true;
    }
    if ((w.size() == 4 || w.size() == 5) && w[1] == "parameter") {
      float value = 0;
      if (session.GetParameter(UInt32(Integer(w[2])), value) != noErr) return Problem(problem, session.LastError());
      const double tolerance = w.size() == 5 ? Real(w[4]) : 1e-6;
      if (!(std::fabs(double(value) - Real(w[3])) <= tolerance))
        return Problem(problem, "parameter " + w[2] + " is " + std::to_string(value) + ", expected " + w[3]);
      return true;
    }
    if (w.size() == 3 && w[1] == "output") {
      const size_t equal = size_t(Integer(w[2]));
      for (size_t c = 0; c < check.equalsInput.size(); ++c) {
        if (c < equal && !check.equalsInput[c])
          return Problem(problem, "output " + std::to_string(c) + " differs from its input");
        if (c >= equal && !check.silent[c]) return Problem(problem, "output " + std::to_string(c) + " is not silent");
      }
      return true;
    }
    return Problem(problem, "expect: use 'status CODE', 'parameter ID VALUE [TOLERANCE]' or 'output CHANNELS'");
  }

  const LoadedBundle& bundle;
  std::unique_ptr<SignalSource> signal;  // outlives the session that reads it
  HostSession session;
  OutputCheck check;
  OSStatus lastStatus = noErr;
  OSStatus pendingStatus = noErr;
  std::string pendingMessage;
};

}  // namespace

ScenarioResult RunScenario(std::istream& script, const LoadedBundle& bundle)
{
  Runner runner(bundle);
  return runner.Run(script);
}

}  // namespace qlmhost
