// The host program as a user runs it: a separate process, its exit status,
// what it prints and the files it writes.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/TestFiles.h"
#include "tools/HostSession.h"
#include "tools/MeterState.h"
#include "tools/SoundFile.h"
#include "tools/StateFile.h"

namespace {

using namespace qlmhost;

struct ProgramRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A shell command line, its exit status and its output.
ProgramRun RunShell(const std::string& command)
{
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
  const int waited = pclose(pipe);
  run.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  return run;
}

enum class Errors { Shown, Hidden };

ProgramRun RunHost(const std::string& arguments, const std::string& folder = "", Errors errors = Errors::Shown)
{
  const std::string command = (folder.empty() ? "" : "cd " + Quoted(folder) + " && ") + Quoted(QLM_HOST) + " " +
                              arguments + (errors == Errors::Shown ? " 2>&1" : " 2>/dev/null");
  return RunShell(command);
}

std::string TempPath(const std::string& name) { return TestFilePath(name); }

std::string WriteText(const std::string& name, const std::string& text)
{
  const std::string path = TempPath(name);
  std::ofstream(path) << text;
  return path;
}

// A sine whose level steps, written as a 32-bit float file.
std::string WriteSteps(const std::string& name, int channels, double rate,
                       const std::vector<SineSource::Stretch>& stretches, double frequency = 1000.0)
{
  SineSource sine(channels, rate, frequency, stretches);
  const std::string path = TempPath(name);
  SoundFileWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, channels, rate, error)) << error;
  std::vector<std::vector<float>> block(size_t(channels), std::vector<float>(4096));
  std::vector<const float*> pointers;
  for (const auto& channel : block) pointers.push_back(channel.data());
  for (size_t done = 0; done < sine.Frames();) {
    const size_t count = std::min<size_t>(4096, sine.Frames() - done);
    for (int c = 0; c < channels; ++c) sine.Read(c, done, count, block[size_t(c)].data());
    writer.Write(pointers.data(), count);
    done += count;
  }
  EXPECT_TRUE(writer.Close());
  return path;
}

std::string FileBytes(const std::string& path);

// A copy of a WAV file whose format chunk gives another sample rate.
std::string WithHeaderRate(const std::string& wav, const std::string& name, uint32_t rate)
{
  std::string bytes = FileBytes(wav);
  const size_t format = bytes.find("fmt ");
  EXPECT_NE(format, std::string::npos);
  for (int i = 0; i < 4; ++i) bytes[format + 12 + size_t(i)] = char(rate >> (8 * i));
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::map<std::string, double> JsonReadings(const std::string& output)
{
  std::map<std::string, double> readings;
  const std::regex number("\"([a-z_]+)\": (-?[0-9][0-9.e+-]*)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), number); it != std::sregex_iterator(); ++it)
    readings[(*it)[1]] = std::stod((*it)[2]);
  return readings;
}

TEST(HostProgram, EveryBadInputGetsOneLineAndANonZeroExit)
{
  const std::string folder = TempPath("folder");
  mkdir(folder.c_str(), 0700);
  const std::string fifo = TempPath("fifo");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string threeChannels = WriteSteps("three.wav", 3, 48000, {{-23, 0.1}});
  const std::string garbage = WriteText("garbage.bin", "QLMSTATE but not really");
  const std::string gigahertz = WithHeaderRate(threeChannels, "4ghz.wav", 4000000000u);
  const std::string bundle = " --bundle " + Quoted(FAKE_BUNDLE);
  const struct {
    std::string arguments;
    const char* message;
  } rows[] = {
      {Quoted(folder), "a folder"},
      {Quoted(fifo), "a FIFO"},
      {"/dev/zero", "a device"},
      {Quoted(WriteText("empty.wav", "")), "empty.wav: "},
      {Quoted(threeChannels), "3 channels; the meter takes 1, 2 or 6"},
      {Quoted(gigahertz), "4ghz.wav: its format chunk gives a sample rate of 4000000000 Hz; the meter measures 8000 to "
                          "768000 Hz"},
      {"--restore-state " + Quoted(folder), "a folder"},
      {"--restore-state /dev/zero", "a device"},
      {"--restore-state " + Quoted(garbage), "saved state file is damaged"},
      {"--save-state " + Quoted(folder), "cannot write"},
      {"--write-audio " + Quoted(folder), "cannot write"},
      {"--picture " + Quoted(TempPath("no-such-folder/x.png")), "no folder"},
      {"--save-state " + Quoted(TempPath("no-such-folder/x.state")), "no folder"},
      {"--picture " + Quoted(folder), "a folder"},
      {"--save-state " + Quoted(fifo), "not a regular file"},
      {"--picture " + Quoted(TempPath("fake.png")), "the unit names no view class"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost("measure --no-progress " + row.arguments + bundle);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("qlm-host: ", 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  unlink(fifo.c_str());
}

TEST(HostProgram, MeasureHelpIsUsageOnStandardOutput)
{
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = RunHost(std::string("measure ") + help, "", Errors::Hidden);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("usage: qlm-host measure", 0), 0u) << run.output;
  }
}

// A script word that is not what its command takes stops the script at
// that line, before the unit sees anything.
TEST(HostProgram, ScriptsWithBadWordsStopAtTheLine)
{
  const struct {
    const char* line;
    const char* message;
  } rows[] = {
      {"render -1 512", "'-1' is not a frame count"},
      {"render 512 4294967808", "'4294967808' is not a block size"},
      {"render 1e3 512", "'1e3' is not a frame count"},
      {"max-frames 12abc", "'12abc' is not a frame count"},
      {"parameter 0 nan", "'nan' is not a parameter value"},
      {"expect status banana", "'banana' is not a status"},
      {"property 0 global 0 f64 1", "holds a reference"},
      {"locate -5", "'-5' is not a sample"},
      {"loop 100 50", "a loop must end after it starts"},
      {"tempo 0", "a tempo must be above 0"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"negotiate 512 512", "wrong number of words"},
      {"view tick", "'view tick' before 'view open'"},
      {"expect reading loudest -23", "the unit's state holds no meter measurement"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string script = WriteText("bad.txt", std::string("signal sine 2 48000 1\nopen\n") + row.line + "\n");
    const ProgramRun run = RunHost("scenario " + Quoted(script) + " --bundle " + Quoted(FAKE_BUNDLE));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("bad.txt:3: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

// The meter changes the working folder while it loads; what the user named
// relative to where they stood is still where it goes.
// A script's messages name its files as its lines wrote them, not by the
// absolute paths they are opened by.
TEST(HostProgram, ScriptsNameFilesAsTheyWroteThem)
{
  const struct {
    const char* line;
    const char* message;
  } rows[] = {
      {"signal file absent.wav", "names.txt:3: cannot open absent.wav"},
      {"restore ./absent.state", "names.txt:3: cannot open ./absent.state"},
      {"save no-folder/../x.state", "names.txt:3: cannot write no-folder/../x.state: no folder no-folder/.."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    WriteText("names.txt", std::string("signal sine 2 48000 1\nopen\n") + row.line + "\n");
    const ProgramRun run = RunHost("scenario names.txt --bundle " + Quoted(FAKE_BUNDLE), TestFileFolder());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(TestFileFolder()), std::string::npos) << run.output;
  }
}

TEST(HostProgram, RelativePathsAreTakenFromWhereTheProgramStarted)
{
  const std::string folder = TempPath("relative");
  mkdir(folder.c_str(), 0700);
  WriteSteps("relative/in.wav", 2, 48000, {{-23, 1.0}});
  const ProgramRun run = RunHost("measure in.wav --no-progress --save-state state.bin --write-audio out.wav", folder);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(access((folder + "/state.bin").c_str(), R_OK), 0);
  EXPECT_EQ(access((folder + "/out.wav").c_str(), R_OK), 0);
  const std::string script = "signal file in.wav\nopen\nnegotiate 512\nrender 48000 512\nsave scenario.bin\n"
                             "restore scenario.bin\n";
  WriteText("relative/script.txt", script);
  const ProgramRun scenario = RunHost("scenario script.txt", folder);
  ASSERT_EQ(scenario.status, 0) << scenario.output;
  EXPECT_EQ(access((folder + "/scenario.bin").c_str(), R_OK), 0);
}

// A host reopening a saved session: measuring A and saving, then B after
// restoring, reads what A and B measured in one go read.
TEST(HostProgram, ARestoredMeasurementGoesOnAsIfUninterrupted)
{
  // The restarted unit begins with empty 400 ms and 3 s windows, so the
  // level is the same on both sides of the cut, and each stretch is long
  // enough that the few blocks this leaves out move no reading.
  const std::vector<SineSource::Stretch> a = {{-20, 20}, {-32, 20}, {-26, 10}}, b = {{-26, 10}, {-17, 20}};
  std::vector<SineSource::Stretch> both = a;
  both.insert(both.end(), b.begin(), b.end());
  for (double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    const std::string state = TempPath("a.state");
    const ProgramRun first = RunHost("measure --no-progress --json --save-state " + Quoted(state) + " " +
                              Quoted(WriteSteps("a.wav", 2, rate, a)));
    ASSERT_EQ(first.status, 0) << first.output;
    const ProgramRun second = RunHost("measure --no-progress --json --restore-state " + Quoted(state) + " " +
                               Quoted(WriteSteps("b.wav", 2, rate, b)));
    ASSERT_EQ(second.status, 0) << second.output;
    const ProgramRun whole = RunHost("measure --no-progress --json " + Quoted(WriteSteps("ab.wav", 2, rate, both)));
    ASSERT_EQ(whole.status, 0) << whole.output;
    const auto resumed = JsonReadings(second.output), straight = JsonReadings(whole.output);
    for (const char* key : {"integrated", "loudness_range", "momentary_max", "short_term_max", "true_peak_max"}) {
      ASSERT_TRUE(resumed.count(key) && straight.count(key)) << key << "\n" << second.output << whole.output;
      EXPECT_NEAR(resumed.at(key), straight.at(key), 0.05) << key;
    }
    EXPECT_GT(straight.at("loudness_range"), 5.0);  // the stretches differ enough to be told apart
  }
}

std::string JsonText(const std::string& output, const std::string& key);

// A measurement continued from a restored state reads differently from the
// file alone, so the report says it was continued and how much measured time
// the state brought; a state the meter drops (another rate) is said too.
TEST(HostProgram, AContinuedMeasurementIsSaidToBeOne)
{
  const std::string folder = TempPath("continued");
  mkdir(folder.c_str(), 0700);
  WriteSteps("continued/music.wav", 2, 48000, {{-17, 5.0}});
  WriteSteps("continued/speech.wav", 2, 48000, {{-26, 2.0}});
  WriteSteps("continued/speech44.wav", 2, 44100, {{-26, 2.0}});
  ASSERT_EQ(RunHost("measure --no-progress music.wav --save-state music.state", folder).status, 0);
  const struct {
    const char* arguments;
    const char* line;  // in the text report
    const char* json;  // restored_state
  } rows[] = {
      {"speech.wav --restore-state ./music.state",
       "restored state: continued from music.state, which held 5.0 s measured\n",
       "{\"file\": \"./music.state\", \"continued\": true, \"measured_s\": 5}"},
      {"speech44.wav --restore-state music.state",
       "restored state: settings from music.state; its measurement (5.0 s, at another rate) was dropped\n",
       "{\"file\": \"music.state\", \"continued\": false, \"measured_s\": 5}"},
      {"speech.wav", "", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun text = RunHost(std::string("measure --no-progress ") + row.arguments, folder, Errors::Hidden);
    ASSERT_EQ(text.status, 0) << text.output;
    if (*row.line) {
      EXPECT_NE(text.output.find(row.line), std::string::npos) << text.output;
    } else {
      EXPECT_EQ(text.output.find("restored state"), std::string::npos) << text.output;
    }
    const ProgramRun json =
        RunHost(std::string("measure --no-progress --json ") + row.arguments, folder, Errors::Hidden);
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_EQ(JsonText(json.output, "restored_state"), row.json) << json.output;
  }
}

// A copy of a saved state file with one entry of its dictionary replaced.
void WriteStateWithEntry(const std::string& from, const std::string& to, CFStringRef key, CFTypeRef value)
{
  std::string error;
  CFDictionaryRef state = LoadStateFile(from, error);
  ASSERT_TRUE(state) << error;
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, state);
  CFDictionarySetValue(copy, key, value);
  EXPECT_TRUE(SaveStateFile(to, copy, error)) << error;
  CFRelease(copy);
  CFRelease(state);
}

// A copy of a saved state file with one value of the meter's chunk replaced.
template <class T>
void WriteSpoiledState(const std::string& from, const std::string& to, size_t offset, T value)
{
  std::string error;
  CFDictionaryRef state = LoadStateFile(from, error);
  ASSERT_TRUE(state) << error;
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
  ASSERT_TRUE(data && size_t(CFDataGetLength(data)) >= offset + sizeof(T));
  std::vector<uint8_t> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
  CFRelease(state);
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
  CFDataRef spoiled = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
  WriteStateWithEntry(from, to, CFSTR("data"), spoiled);
  CFRelease(spoiled);
}

// A copy of a saved state file whose dictionary's version is `version`.
void WriteStateWithOuterVersion(const std::string& from, const std::string& to, int64_t version)
{
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &version);
  WriteStateWithEntry(from, to, CFSTR("version"), number);
  CFRelease(number);
}

// A state holding values no measurement produces is restored as one of
// another rate is: its settings are taken, its measurement is dropped with a
// warning, and the run succeeds; the report reads the file alone and every
// number in it keeps to its column.
TEST(HostProgram, ADamagedStateIsDroppedWithAWarning)
{
  const std::string folder = TempPath("damaged");
  mkdir(folder.c_str(), 0700);
  WriteSteps("damaged/music.wav", 2, 48000, {{-17, 5.0}});
  WriteSteps("damaged/speech.wav", 2, 48000, {{-26, 2.0}});
  ASSERT_EQ(RunHost("measure --no-progress music.wav --standard ATSC --save-state music.state", folder).status, 0);
  const std::string state = folder + "/music.state", spoiled = folder + "/spoiled.state";
  const ProgramRun alone = RunHost("measure --no-progress --json speech.wav", folder);
  ASSERT_EQ(alone.status, 0) << alone.output;
  constexpr size_t kVersion = 0, kMomentaryMax = 4, kIntegrated = 28, kScroll = 84, kBinCount = 88,
                   kFirstMomentaryLevel = 92 + 8 * 300 + 4;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::function<void()> write;
  } rows[] = {
      {"momentary max 1e300", [&] { WriteSpoiledState(state, spoiled, kMomentaryMax, 1e300); }},
      {"integrated NaN", [&] { WriteSpoiledState(state, spoiled, kIntegrated, nan); }},
      {"a momentary level of 1e30", [&] { WriteSpoiledState(state, spoiled, kFirstMomentaryLevel, 1e30f); }},
      // Parts that no longer lie where the version and the counts say.
      {"version 0", [&] { WriteSpoiledState(state, spoiled, kVersion, int32_t(0)); }},
      {"version 10003", [&] { WriteSpoiledState(state, spoiled, kVersion, int32_t(10003)); }},
      {"version 0xFFFFFFFF", [&] { WriteSpoiledState(state, spoiled, kVersion, uint32_t(0xFFFFFFFF)); }},
      {"NaN over the scroll and the bin count", [&] { WriteSpoiledState(state, spoiled, kScroll, nan); }},
      {"1e300 over the scroll and the bin count", [&] { WriteSpoiledState(state, spoiled, kScroll, 1e300); }},
      {"infinity over the scroll and the bin count",
       [&] { WriteSpoiledState(state, spoiled, kScroll, std::numeric_limits<double>::infinity()); }},
      {"bin count INT_MAX", [&] { WriteSpoiledState(state, spoiled, kBinCount, int32_t(INT32_MAX)); }},
      {"bin count -1", [&] { WriteSpoiledState(state, spoiled, kBinCount, int32_t(-1)); }},
      // The dictionary around the chunk: a version no unit writes.
      {"outer version 2^40", [&] { WriteStateWithOuterVersion(state, spoiled, int64_t(1) << 40); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.write();
    const ProgramRun text = RunHost("measure --no-progress speech.wav --restore-state spoiled.state", folder);
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("qlm-host: warning: the state in spoiled.state holds values no measurement produces"),
              std::string::npos)
        << text.output;
    // The measured time is said where the reader still finds it.
    const std::regex droppedLine("restored state: settings from spoiled\\.state; its measurement \\((5\\.0 s, )?damaged\\) "
                             "was dropped\n");
    EXPECT_TRUE(std::regex_search(text.output, droppedLine)) << text.output;
    EXPECT_NE(text.output.find("standard:       ATSC"), std::string::npos) << text.output;  // the settings stay
    // Each of the five readings is "-" or a number of at most six characters with its unit.
    const std::regex reading("\n(integrated|range|momentary max|short-term max|true peak max): +"
                             "(-|-?[0-9]{1,3}\\.[0-9] (LKFS|LK|dBTP))(?=\n)");
    const auto first = std::sregex_iterator(text.output.begin(), text.output.end(), reading);
    EXPECT_EQ(std::distance(first, std::sregex_iterator()), 5) << text.output;

    const ProgramRun json = RunHost("measure --no-progress --json speech.wav --restore-state spoiled.state", folder);
    EXPECT_EQ(json.status, 0) << json.output;
    EXPECT_NE(json.output.find("\"restored_state\": {\"file\": \"spoiled.state\", \"continued\": false"),
              std::string::npos)
        << json.output;
    const auto dropped = JsonReadings(json.output), fresh = JsonReadings(alone.output);
    for (const char* key : {"integrated", "momentary_max", "short_term_max", "true_peak_max"}) {
      ASSERT_TRUE(dropped.count(key) && fresh.count(key)) << key << "\n" << json.output;
      EXPECT_NEAR(dropped.at(key), fresh.at(key), 0.05) << key;
    }
  }
}

struct Picture {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t Rgb(png_uint_32 x, png_uint_32 y) const
  {
    const uint8_t* p = &rgba[4 * (size_t(y) * width + x)];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

bool ReadPicture(const std::string& path, Picture& picture)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

// The window as a host shows it after measuring, from the measure command
// and from a script: its size follows the screen's scale; the title bar,
// the background and the integrated readout are where they belong.
TEST(HostProgram, TheWindowsPictureShowsTheMeter)
{
  const std::string script = WriteText(
      "view.txt", "signal sine 2 48000 5\nopen\nnegotiate 512\nrender 240000 512\nview open 2\nview tick 2\n"
                  "view picture " + TempPath("scenario.png") + "\nview close\n");
  const struct {
    std::string arguments;
    std::string picture;
    png_uint_32 scale;
    bool settled;  // ticked until nothing is left to draw
  } rows[] = {
      {"measure --no-progress --picture " + TempPath("measure.png"), TempPath("measure.png"), 1, true},
      {"measure --no-progress --scale 2 --picture " + TempPath("measure2.png"), TempPath("measure2.png"), 2, true},
      {"scenario " + script, TempPath("scenario.png"), 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(row.arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(row.picture, picture));
    ASSERT_EQ(picture.width, 1050 * row.scale);
    ASSERT_EQ(picture.height, 600 * row.scale);
    const png_uint_32 s = row.scale;
    const uint32_t titleBar = picture.Rgb(100 * s, 40 * s), background = picture.Rgb(5 * s, 590 * s);
    EXPECT_GT(titleBar >> 16, (titleBar >> 8 & 0xFF) + 40) << std::hex << titleBar;  // red above green
    EXPECT_LT(background >> 16, 0x40u) << std::hex << background;                    // dark
    const uint32_t integratedReadout = picture.Rgb(160 * s, 170 * s);
    EXPECT_GT(integratedReadout >> 8 & 0xFF, integratedReadout >> 16) << std::hex << integratedReadout;  // green
    if (!row.settled) continue;
    const uint32_t resetButton = picture.Rgb(268 * s, 505 * s);  // brown at rest, light grey while it flashes
    EXPECT_GT(resetButton >> 16, (resetButton & 0xFF) + 60) << std::hex << resetButton;
  }
}

// A picture shows the whole programme by default, as the smallest window
// that holds it; --zoom, --set and --time-base set what a host's user would.
// The file is quiet, loud for its middle minute, quiet again: above the
// quiet level the graph is filled only where the loud minute lies, and
// below it across the whole width.
TEST(HostProgram, APictureShowsWhatItsSettingsAskFor)
{
  const std::string input = WriteSteps("middle.wav", 2, 48000, {{-40, 30}, {-14, 60}, {-40, 30}});
  constexpr png_uint_32 kGraphLeft = 440, kGraphWidth = 595;
  constexpr png_uint_32 kAboveQuiet = 300, kBelowQuiet = 400;  // rows between -27 and -36 dB, and below -40
  const struct {
    const char* arguments;
    std::vector<double> loud, quiet;  // where across the graph, 0 at its left edge and 1 at its right
  } rows[] = {
      {"", {0.3, 0.5, 0.7}, {0.05, 0.2, 0.85, 0.95}},
      {"--zoom fit --time-base 'Time Code'", {0.3, 0.5, 0.7}, {0.05, 0.2, 0.85, 0.95}},
      {"--set 'window size=5' --time-base elapsed", {0.3, 0.5, 0.7}, {0.05, 0.2, 0.85, 0.95}},
      {"--zoom '1 min'", {0.05, 0.25, 0.45}, {0.6, 0.8, 0.95}},
      {"--zoom 30sec --zoom 2min", {0.3, 0.5, 0.7}, {0.05, 0.2, 0.85, 0.95}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const std::string picturePath = TempPath("middle.png");
    const ProgramRun run = RunHost("measure --no-progress " + Quoted(input) + " --picture " + Quoted(picturePath) +
                                   " " + row.arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(picturePath, picture));
    auto filled = [&](double across, png_uint_32 y) {
      const uint32_t pixel = picture.Rgb(kGraphLeft + png_uint_32(across * kGraphWidth), y);
      return (pixel & 0xFF) > 0x40;  // the curve's blue fill; the background is dark grey
    };
    for (double across : row.loud) EXPECT_TRUE(filled(across, kAboveQuiet)) << "loud at " << across;
    for (double across : row.quiet) EXPECT_FALSE(filled(across, kAboveQuiet)) << "quiet at " << across;
    for (double across : {0.02, 0.5, 0.97}) EXPECT_TRUE(filled(across, kBelowQuiet)) << "measured at " << across;
  }
}

// Settings go to the unit by the names and value texts it gives its
// parameters, whatever the case, and the saved state holds them.
TEST(HostProgram, SettingsReachTheUnitsParameters)
{
  const std::string input = WriteSteps("settings.wav", 2, 48000, {{-20, 1.0}});
  const std::string statePath = TempPath("settings.state");
  const ProgramRun run = RunHost("measure --no-progress " + Quoted(input) + " --save-state " + Quoted(statePath) +
                                 " --set Zoom=40 --set 'true peak threshold=-2.5' --set 'Relative Scale=On'"
                                 " --time-base 'system' --zoom '5 MIN'");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string error;
  CFDictionaryRef state = LoadStateFile(statePath, error);
  ASSERT_NE(state, nullptr) << error;
  MeterReadings readings;
  const bool decoded = DecodeMeterClassInfo(state, readings);
  CFRelease(state);
  ASSERT_TRUE(decoded);
  const struct {
    size_t index;
    double value;
  } expected[] = {{2, 40}, {3, 8}, {7, -2.5}, {10, 3}, {16, 1}};
  for (const auto& parameter : expected)
    EXPECT_NEAR(readings.parameters.at(parameter.index), parameter.value, 1e-6) << "parameter " << parameter.index;
}

// The zoom's words are taken in any case, "fit" as the knob's texts; fit
// picks the smallest window that holds the second measured.
TEST(HostProgram, ZoomWordsAreTakenInAnyCase)
{
  const std::string input = WriteSteps("zoom-case.wav", 2, 48000, {{-20, 1.0}});
  const std::string statePath = TempPath("zoom-case.state");
  const struct {
    const char* zoom;
    double windowSize;
  } rows[] = {{"FIT", 1}, {"Fit", 1}, {"fit", 1}, {"'5 MIN'", 8}, {"2Min", 5}, {"'20 HRS'", 42}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoom);
    const ProgramRun run = RunHost("measure --no-progress " + Quoted(input) + " --save-state " + Quoted(statePath) +
                                   " --set 'Window Size=30' --zoom " + row.zoom);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string error;
    CFDictionaryRef state = LoadStateFile(statePath, error);
    ASSERT_NE(state, nullptr) << error;
    MeterReadings readings;
    const bool decoded = DecodeMeterClassInfo(state, readings);
    CFRelease(state);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(readings.parameters.at(3), row.windowSize);
  }
}

// A setting the unit would not take is a usage error that says what the
// parameter takes, before anything is measured.
TEST(HostProgram, SettingsTheUnitDoesNotHaveAreRefused)
{
  const std::string input = WriteSteps("unknown-setting.wav", 2, 48000, {{-20, 0.5}});
  const std::string audio = TempPath("unknown-setting-out.wav");
  const struct {
    const char* arguments;
    const char* message;
  } rows[] = {
      {"--set Brightness=3", "--set Brightness=3: the unit has no parameter \"Brightness\"; it has Offset, Split Up"},
      {"--set Zoom=5", "--set Zoom=5: \"Zoom\" takes a whole number from 10 to 70, not \"5\""},
      {"--set Zoom=40.5", "\"Zoom\" takes a whole number from 10 to 70"},
      {"--set 'Pause - Transport=yes'", "\"Pause - Transport\" takes off or on, not \"yes\""},
      {"--set 'True Peak Threshold=-21'", "\"True Peak Threshold\" takes a number from -20 to 0"},
      {"--set 'Channel Configuration=3'", "--set Channel Configuration=3 measures 6 channels; the input has 2"},
      {"--set Zoom", "--set takes NAME=VALUE, not \"Zoom\""},
      {"--set =40", "--set takes NAME=VALUE, not \"=40\""},
      {"--set Zoom=", "--set Zoom= has an empty value"},
      {"--zoom 7h", "unknown zoom \"7h\": the window-size knob shows 10 sec, 20 sec, 30 sec, 1 min to 9 min"},
      {"--zoom '45 sec'", "unknown zoom \"45 sec\""},
      {"--time-base Sunrise", "unknown time base \"Sunrise\": Elapsed, Time Code, System Time or Continuous"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    unlink(audio.c_str());
    const ProgramRun run =
        RunHost("measure --no-progress " + Quoted(input) + " --write-audio " + Quoted(audio) + " " + row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("integrated"), std::string::npos) << run.output;
    EXPECT_NE(access(audio.c_str(), F_OK), 0);
  }
}

// The picture takes the window's size whenever the view resizes itself: the
// meter alone is 440 wide, and back with its history 1050 again.
TEST(HostProgram, TheWindowsPictureFollowsTheViewsSize)
{
  const std::string folder = TempPath("resized");
  mkdir(folder.c_str(), 0700);
  WriteText("resized/script.txt",
            "signal sine 2 48000 1\nopen\nview open\nview tick\nview click 45 42\nview click 132 203\n"
            "view tick\nview picture narrow.png\nview click 132 203\nview tick\nview picture wide.png\n");
  const ProgramRun run = RunHost("scenario script.txt", folder);
  ASSERT_EQ(run.status, 0) << run.output;
  Picture narrow, wide;
  ASSERT_TRUE(ReadPicture(folder + "/narrow.png", narrow));
  ASSERT_TRUE(ReadPicture(folder + "/wide.png", wide));
  EXPECT_EQ(narrow.width, 440u);
  EXPECT_EQ(narrow.height, 600u);
  EXPECT_EQ(wide.width, 1050u);
  const uint32_t titleBarEnd = narrow.Rgb(420, 40);  // the title bar reaches the narrow window's edge
  EXPECT_GT(titleBarEnd >> 16, (titleBarEnd >> 8 & 0xFF) + 40) << std::hex << titleBarEnd;
}

// Resting the pointer on the history graph shows the read-out box in the
// graph's top right corner and a line under the pointer, and nothing changes
// beyond the graph. The window reports no exit, so the box stays when the
// pointer leaves.
TEST(HostProgram, ThePointerRestingOnTheHistoryShowsTheReadOutBox)
{
  const std::string folder = TempPath("readout");
  mkdir(folder.c_str(), 0700);
  const ProgramRun run = RunHost("scenario " + Quoted(std::string(SCENARIO_DIR) + "/meter_view_readout.txt"), folder);
  ASSERT_EQ(run.status, 0) << run.output;
  Picture before, hover, left;
  ASSERT_TRUE(ReadPicture(folder + "/readout_before.png", before));
  ASSERT_TRUE(ReadPicture(folder + "/readout_hover.png", hover));
  ASSERT_TRUE(ReadPicture(folder + "/readout_left.png", left));
  ASSERT_EQ(before.width, 1050u);
  ASSERT_EQ(hover.width, before.width);
  ASSERT_EQ(hover.height, before.height);
  struct Area {
    png_uint_32 left, top, right, bottom;
    bool Holds(png_uint_32 x, png_uint_32 y) const { return x >= left && x < right && y >= top && y < bottom; }
  };
  const Area graph{440, 85, 1035, 480}, box{910, 90, 1030, 175};
  size_t inBox = 0, elsewhereInGraph = 0, outsideGraph = 0;
  for (png_uint_32 y = 0; y < before.height; ++y)
    for (png_uint_32 x = 0; x < before.width; ++x) {
      if (before.Rgb(x, y) == hover.Rgb(x, y)) continue;
      if (box.Holds(x, y)) ++inBox;
      else if (graph.Holds(x, y)) ++elsewhereInGraph;
      else ++outsideGraph;
    }
  EXPECT_GT(inBox, 1000u);             // the box and its four rows of text
  EXPECT_GT(elsewhereInGraph, 300u);   // the line under the pointer, down the graph
  EXPECT_EQ(outsideGraph, 0u);
  EXPECT_TRUE(hover.rgba == left.rgba);
}

// A gesture or menu answer the script cannot carry out stops it at its line;
// a menu is answered only while one is open.
TEST(HostProgram, ScriptsThatMisuseTheWindowStopAtTheLine)
{
  const struct {
    const char* lines;
    int line;
    const char* message;
  } rows[] = {
      {"view menu Mono", 4, "'view menu' with no menu open"},
      {"expect menu-open Mono", 4, "no menu is open"},
      {"view click 80 572\nview menu Quad", 5, "no item 'Quad' in the open menu"},
      {"view click 80 572\nexpect menu-open Mono | Stereo", 5,
       "the open menu shows: Mono | Stereo | 5.1 DTS | 5.1 ITU | 5.1 Film"},
      {"view click 80 572\nview tick", 5, "a menu is open"},
      {"view click 80 572", 4, "the script ends with a menu open"},
      {"view click 80 572 middle", 4, "'middle' is not a key held"},
      {"view click 10", 4, "wrong number of words"},
      {"view drag 0 0 10 10 0", 4, "a drag takes at least one step"},
      {"view wheel 700 300 5000", 4, "'5000' is not a wheel step (-1000 to 1000)"},
      {"view hover 1e300 0", 4, "'1e300' is not a position (-100000 to 100000)"},
      {"expect view-size 1050 601", 4, "the view is 1050 by 600, expected 1050 by 601"},
      {"view close\nview click 1 1", 5, "'view click' before 'view open'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    const std::string script =
        WriteText("window.txt", std::string("signal sine 2 48000 1\nopen\nview open\n") + row.lines + "\n");
    const ProgramRun run = RunHost("scenario " + Quoted(script));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("window.txt:" + std::to_string(row.line) + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

std::string FileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An output that is the input, or another output, is refused before anything
// is read or written: the input stays as it was and no output appears.
TEST(HostProgram, OutputsThatNameTheInputOrEachOtherAreRefused)
{
  const std::string folder = TempPath("same");
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/sub").c_str(), 0700);
  const std::string input = WriteSteps("same/in.wav", 2, 48000, {{-20, 0.5}});
  unlink((folder + "/link.wav").c_str());
  ASSERT_EQ(symlink("in.wav", (folder + "/link.wav").c_str()), 0);
  const std::string original = FileBytes(input);
  const struct {
    std::string outputs;
    std::string message;
  } rows[] = {
      {"--write-audio in.wav", "qlm-host: --write-audio in.wav is the input file"},
      {"--picture in.wav", "qlm-host: --picture in.wav is the input file"},
      {"--save-state in.wav", "qlm-host: --save-state in.wav is the input file"},
      {"--write-audio link.wav", "qlm-host: --write-audio link.wav is the input file"},
      {"--write-audio sub/../in.wav", "qlm-host: --write-audio in.wav is the input file"},
      {"--write-audio out.wav --save-state ./out.wav", "qlm-host: --write-audio and --save-state both name out.wav\n"},
      {"--picture out.png --save-state sub/../out.png", "qlm-host: --picture and --save-state both name out.png\n"},
      {"--picture sub/./../missing/x.png", "qlm-host: cannot write missing/x.png: no folder missing\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outputs);
    const ProgramRun run = RunHost("measure ./in.wav --no-progress " + row.outputs, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(FileBytes(input), original);
    EXPECT_NE(access((folder + "/out.wav").c_str(), F_OK), 0);
    EXPECT_NE(access((folder + "/out.png").c_str(), F_OK), 0);
  }
}

// Messages name a file as the user typed it, as the text report does,
// without the steps that change nothing.
TEST(HostProgram, MessagesAndTheReportNameFilesAsTyped)
{
  const std::string folder = TempPath("typed");
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/sub").c_str(), 0700);
  WriteSteps("typed/in.wav", 2, 48000, {{-20, 0.5}});
  WriteText("typed/bad.wav", "not a sound file");
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } rows[] = {
      {"./sub/../missing.wav", 2, "qlm-host: cannot open missing.wav: No such file"},
      {"sub/../bad.wav", 2, "qlm-host: bad.wav: "},
      {"./sub/../in.wav --restore-state ./sub", 2, "qlm-host: cannot read sub: a folder"},
      {"./in.wav --picture ./sub/../meter.jpg --scale 1", 0, "warning: --picture meter.jpg is written as PNG"},
      {"./sub/../in.wav", 0, "input:          in.wav, 48000 Hz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(std::string("measure --no-progress ") + row.arguments, folder);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(folder), std::string::npos) << run.output;
  }
}

// A name that holds a newline or another control character is shown with
// it escaped, so that each message, and the report's line naming the
// input, stays one line.
TEST(HostProgram, ControlCharactersInNamesAreShownEscaped)
{
  const std::string folder = TempPath("controls");
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/two\nlines.wav", std::ios::binary)
      << FileBytes(WriteSteps("controls/source.wav", 2, 48000, {{-20, 0.5}}));
  const struct {
    const char* arguments;
    int status;
    const char* shown;
  } rows[] = {
      {"'two\nlines.wav'", 0, "input:          two\\nlines.wav, 48000 Hz, 2 channels, 24000 frames\n"},
      {"'missing\t\x1b.wav'", 2, "qlm-host: cannot open missing\\t\\x1b.wav: "},
      {"'two\nlines.wav' --picture 'meter\r\n.jpg'", 0,
       "qlm-host: warning: --picture meter\\r\\n.jpg is written as PNG whatever its name\n"},
      {"--standard 'a\nb'", 2, "qlm-host: unknown standard \"a\\nb\": ITU-R BS.1770-4"},
      {"--restore-state 'no\nstate'", 2, "qlm-host: cannot open no\\nstate: "},
  };
  // Each line the program writes is a message, a hint or a report line.
  const std::regex line("qlm-host: .*|try '.*|[a-z -]+: .*");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(std::string("measure --no-progress ") + row.arguments, folder);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.shown), std::string::npos) << run.output;
    std::istringstream lines(run.output);
    for (std::string text; std::getline(lines, text);) EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
}

// A shell's "> out.wav" sends the report into the file the program is told
// to write, and the two overwrite each other: an output that is standard
// output or error is refused before anything is written.
TEST(HostProgram, OutputsThatAreTheProgramsOwnStreamsAreRefused)
{
  const std::string folder = TempPath("streams");
  mkdir(folder.c_str(), 0700);
  WriteSteps("streams/in.wav", 2, 48000, {{-20, 0.5}});
  const struct {
    const char* arguments;
    const char* redirection;
    int status;
    const char* stream;  // the file the refusal is in
    const char* message;
  } rows[] = {
      {"--write-audio /dev/stdout", "> out.wav 2> err.txt", 2, "err.txt",
       "--write-audio /dev/stdout is the program's standard output"},
      {"--write-audio out.wav", "> report.txt 2> out.wav", 2, "out.wav",
       "--write-audio out.wav is the program's standard error"},
      {"--save-state report.txt", "> report.txt 2> err.txt", 2, "err.txt",
       "--save-state report.txt is the program's standard output"},
      {"--picture /dev/stderr", "> report.txt 2> out.png", 2, "out.png", "--picture /dev/stderr is the program's"},
      {"--write-audio out.wav", "> report.txt 2> err.txt", 0, "report.txt", "integrated:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.arguments) + " " + row.redirection);
    for (const char* name : {"out.wav", "out.png", "report.txt", "err.txt"}) unlink((folder + "/" + name).c_str());
    const std::string command = "cd " + Quoted(folder) + " && " + Quoted(QLM_HOST) + " measure in.wav --no-progress " +
                                row.arguments + " " + row.redirection;
    const int waited = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(waited) ? WEXITSTATUS(waited) : -1, row.status);
    const std::string stream = FileBytes(folder + "/" + row.stream);
    EXPECT_NE(stream.find(row.message), std::string::npos) << stream;
    if (row.status != 0) {
      EXPECT_EQ(std::count(stream.begin(), stream.end(), '\n'), 1) << stream;
    }
  }
}

// A bad picture or state path is found before the file is measured: nothing
// is rendered, so the processed audio is never written.
TEST(HostProgram, BadOutputPathsStopTheRunBeforeItMeasures)
{
  const std::string input = WriteSteps("early.wav", 2, 48000, {{-20, 0.5}});
  const std::string audio = TempPath("early-out.wav");
  for (const std::string& output : {"--picture " + Quoted(TempPath("missing/x.png")),
                                    "--save-state " + Quoted(TempPath("missing/x.state"))}) {
    SCOPED_TRACE(output);
    const ProgramRun run =
        RunHost("measure --no-progress " + Quoted(input) + " --write-audio " + Quoted(audio) + " " + output);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output.find("integrated"), std::string::npos) << run.output;
    EXPECT_NE(access(audio.c_str(), F_OK), 0);
  }
}

size_t FramesDecoded(const std::string& path);

// The names in a folder, dot files included: what a run left there.
std::vector<std::string> FolderNames(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a file in the folder, other than `input`, holds more than `bytes`:
// the processed audio is being written.
bool AnOutputHasGrown(const std::string& folder, const std::string& input, uintmax_t bytes)
{
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    if (entry.path().filename() != input && entry.file_size(failed) > bytes) return true;
  return false;
}

// The host program in the background, started as a shell starts a command
// (no signal ignored), its output thrown away or written to `output`.
pid_t StartHost(const std::string& folder, const std::vector<std::string>& arguments,
                const std::string& output = "/dev/null")
{
  std::vector<char*> argv{const_cast<char*>(QLM_HOST)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signalNumber, SIG_DFL);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  if (chdir(folder.c_str()) != 0) _exit(127);
  execv(QLM_HOST, argv.data());
  _exit(127);
}

// A run stopped by a signal while it writes: the file it was to replace is
// as it was, and none of its outputs, nor anything else, is left behind.
TEST(HostProgram, AnInterruptedRunLeavesTheOldFileWholeAndNothingBehind)
{
  const std::string folder = TempPath("interrupted");
  mkdir(folder.c_str(), 0700);
  // One frame a call makes the run slow enough to be caught writing.
  WriteSteps("interrupted/long.wav", 2, 48000, {{-20, 20.0}});
  const std::string precious = folder + "/precious.wav", original = "precious take\n";
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signalNumber));
    WriteText("interrupted/precious.wav", original);
    const std::vector<std::string> before = FolderNames(folder);
    const pid_t host = StartHost(folder, {"measure", "long.wav", "--no-progress", "--block", "1", "--write-audio",
                                          "precious.wav", "--save-state", "new.state", "--picture", "new.png"});
    ASSERT_GT(host, 0);
    bool writing = false;
    for (int waited = 0; waited < 20000 && !writing; waited += 2) {
      usleep(2000);
      writing = AnOutputHasGrown(folder, "long.wav", 64 << 10);
    }
    kill(host, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(writing) << "the run wrote no audio within 20 s";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << std::hex << status;
    EXPECT_TRUE(FileBytes(precious) == original);
    EXPECT_EQ(FolderNames(folder), before);
  }
}

// A run that fails part way (here the file size limit stops the audio)
// leaves an existing output as it was and makes none of the others.
TEST(HostProgram, AFailedRunLeavesNothingBehind)
{
  const std::string folder = TempPath("failed");
  mkdir(folder.c_str(), 0700);
  WriteSteps("failed/in.wav", 2, 48000, {{-20, 3.0}});  // 1.1 MB of processed audio
  const std::string original = "precious take\n";
  const struct {
    const char* outputs;
    const char* message;
  } rows[] = {
      {"--write-audio precious.wav --save-state new.state", "qlm-host: cannot write precious.wav: File too large\n"},
      {"--write-audio new.wav --picture new.png --save-state precious.wav",
       "qlm-host: cannot write new.wav: File too large\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outputs);
    WriteText("failed/precious.wav", original);
    const std::vector<std::string> before = FolderNames(folder);
    // Writes past 256 KiB fail (the limit's signal ignored), as on a full disk.
    const std::string limited = "trap '' XFSZ; ulimit -f 256; " + Quoted(QLM_HOST) + " measure in.wav --no-progress " +
                                row.outputs + " 2>&1";
    const ProgramRun failed = RunShell("cd " + Quoted(folder) + " && " + limited);
    EXPECT_EQ(failed.status, 2) << failed.output;
    EXPECT_NE(failed.output.find(row.message), std::string::npos) << failed.output;
    EXPECT_TRUE(FileBytes(folder + "/precious.wav") == original);
    EXPECT_EQ(FolderNames(folder), before);
  }
}

// A script's `save` and `view picture` write as measure does: cut short by
// the file size limit, they leave an existing file as it was and nothing
// beside it, whether the limit's signal ends the program or is ignored and
// the write fails.
TEST(HostProgram, AScriptsWriteCutShortLeavesTheOldFileWhole)
{
  const std::string folder = TempPath("script-limit");
  mkdir(folder.c_str(), 0700);
  const std::string original = "precious take\n";
  const struct {
    const char* write;
    const char* limitSignal;  // trap's action for SIGXFSZ
    int status;
    const char* message;
  } rows[] = {
      {"save precious", "''", 1, "limited.txt:5: cannot write precious: File too large\n"},
      {"view open\nview tick\nview picture precious", "''", 1, "limited.txt:7: cannot write precious: File too large\n"},
      {"save precious", "-", 128 + SIGXFSZ, ""},
      {"view open\nview tick\nview picture precious", "-", 128 + SIGXFSZ, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.write) + ", trap " + row.limitSignal);
    WriteText("script-limit/precious", original);
    WriteText("script-limit/limited.txt",
              std::string("signal sine 2 48000 30\nopen\nnegotiate 512\nrender 1440000 512\n") + row.write + "\n");
    const std::vector<std::string> before = FolderNames(folder);
    // Writes past 16 blocks of the shell's ulimit fail: the state of 30 s measured, or the window's picture, is larger.
    const std::string limited = "trap " + std::string(row.limitSignal) + " XFSZ; ulimit -f 16; " + Quoted(QLM_HOST) +
                                " scenario limited.txt 2>&1";
    const ProgramRun failed = RunShell("cd " + Quoted(folder) + " && " + limited);
    EXPECT_EQ(failed.status, row.status) << failed.output;
    EXPECT_NE(failed.output.find(row.message), std::string::npos) << failed.output;
    EXPECT_TRUE(FileBytes(folder + "/precious") == original);
    EXPECT_EQ(FolderNames(folder), before);
  }
}

// The outputs of a run take their new contents together or not at all:
// when the last one cannot be renamed into place (a folder was made where
// the state was to go while the file was measured), the outputs already
// renamed are put back as they were, and no new one is left.
TEST(HostProgram, OutputsAreReplacedAllOrNone)
{
  const std::string folder = TempPath("all-or-none");
  mkdir(folder.c_str(), 0700);
  // One frame a call makes the run slow enough for the folder to be made during it.
  WriteSteps("all-or-none/long.wav", 2, 48000, {{-20, 20.0}});
  const std::string original = "precious take\n";
  WriteText("all-or-none/precious.wav", original);
  WriteText("all-or-none/new.state", original);
  const std::string state = folder + "/new.state", messages = TempPath("all-or-none-messages.txt");
  const pid_t host = StartHost(folder,
                               {"measure", "long.wav", "--no-progress", "--block", "1", "--write-audio", "precious.wav",
                                "--picture", "new.png", "--save-state", "new.state"},
                               messages);
  ASSERT_GT(host, 0);
  bool writing = false;
  for (int waited = 0; waited < 20000 && !writing; waited += 2) {
    usleep(2000);
    writing = AnOutputHasGrown(folder, "long.wav", 64 << 10);
  }
  ASSERT_EQ(unlink(state.c_str()), 0);
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  ASSERT_TRUE(writing) << "the run wrote no audio within 20 s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << std::hex << status;
  EXPECT_NE(FileBytes(messages).find("qlm-host: cannot write new.state: a folder"), std::string::npos)
      << FileBytes(messages);
  EXPECT_TRUE(FileBytes(folder + "/precious.wav") == original);
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"long.wav", "new.state", "precious.wav"}));
  std::filesystem::remove_all(state);
}

// A symbolic link whose file does not exist yet has that file written, as
// a link to an existing file has: the link stays, whether its file is
// named from the link's folder or from elsewhere.
TEST(HostProgram, ADanglingLinkHasTheFileItNamesWritten)
{
  const std::string folder = TempPath("dangling");
  std::filesystem::remove_all(folder);
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/sub").c_str(), 0700);
  WriteSteps("dangling/in.wav", 2, 48000, {{-20, 0.5}});
  const struct {
    const char* option;
    std::string target;  // where the link leads
    std::string written;  // the file that must appear
  } rows[] = {
      {"--write-audio", "made.wav", folder + "/made.wav"},
      {"--save-state", "sub/made.state", folder + "/sub/made.state"},
      {"--picture", folder + "/sub/made.png", folder + "/sub/made.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    const std::string link = folder + "/link";
    unlink(link.c_str());
    ASSERT_EQ(symlink(row.target.c_str(), link.c_str()), 0);
    const ProgramRun run = RunHost("measure in.wav --no-progress " + std::string(row.option) + " link", folder);
    ASSERT_EQ(run.status, 0) << run.output;
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(lstat(row.written.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_GT(status.st_size, 0);
  }
}

// A successful run replaces an existing output whole: the new contents
// under the old name and mode, and no staged file left beside it.
TEST(HostProgram, ASuccessfulRunReplacesAnOutputWhole)
{
  const std::string folder = TempPath("replaced");
  mkdir(folder.c_str(), 0700);
  WriteSteps("replaced/in.wav", 2, 48000, {{-20, 0.5}});
  const std::string output = WriteText("replaced/out.wav", "an older take\n");
  ASSERT_EQ(chmod(output.c_str(), 0640), 0);
  const std::vector<std::string> before = FolderNames(folder);
  const ProgramRun run = RunHost("measure in.wav --no-progress --write-audio out.wav", folder);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FramesDecoded(output), 24000u);
  struct stat status;
  ASSERT_EQ(stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(folder), before);
}

// A file written over by a user who may give it away (root) stays its
// owner's, in its group, with its mode: setting the owner after the mode
// would clear a set-user-ID bit.
TEST(HostProgram, AReplacedOutputKeepsItsOwnerAndGroup)
{
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string folder = TempPath("owned");
  mkdir(folder.c_str(), 0700);
  WriteSteps("owned/in.wav", 2, 48000, {{-20, 0.5}});
  const struct {
    uid_t owner;
    gid_t group;
    mode_t mode;
  } rows[] = {{12345, 12345, 0600}, {12345, 23456, 0640}, {0, 12345, 02750}, {12345, 0, 04755}};
  for (const auto& row : rows) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "%u:%u %04o", unsigned(row.owner), unsigned(row.group), unsigned(row.mode));
    SCOPED_TRACE(trace);
    const std::string output = WriteText("owned/out.wav", "someone else's take\n");
    ASSERT_EQ(chown(output.c_str(), row.owner, row.group), 0);
    ASSERT_EQ(chmod(output.c_str(), row.mode), 0);
    const ProgramRun run = RunHost("measure in.wav --no-progress --write-audio out.wav", folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FramesDecoded(output), 24000u);
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, row.owner);
    EXPECT_EQ(status.st_gid, row.group);
    EXPECT_EQ(status.st_mode & 07777, row.mode);
  }
}

size_t FramesDecoded(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return 0;
  std::vector<float> block(4096 * size_t(info.channels));
  size_t frames = 0;
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) frames += size_t(got);
  sf_close(file);
  return frames;
}

// An MP3 whose header counts more frames than its data holds (cut short, as
// a download that stopped): the library's count is an estimate, so the
// program reads until the decoder ends and reports and writes what it read.
TEST(HostProgram, ACompressedFileIsMeasuredAsFarAsItDecodes)
{
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  if (!sf_format_check(&info)) GTEST_SKIP() << "this libsndfile writes no MP3";
  const std::string mp3 = TempPath("cut.mp3");
  SNDFILE* file = sf_open(mp3.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  SineSource sine(2, 48000, 3.0, 1000.0, -20.0);
  std::vector<float> left(sine.Frames()), interleaved(2 * sine.Frames());
  sine.Read(0, 0, left.size(), left.data());
  for (size_t i = 0; i < left.size(); ++i) interleaved[2 * i] = interleaved[2 * i + 1] = left[i];
  sf_writef_float(file, interleaved.data(), sf_count_t(left.size()));
  sf_close(file);
  struct stat status;
  ASSERT_EQ(stat(mp3.c_str(), &status), 0);
  ASSERT_EQ(truncate(mp3.c_str(), status.st_size / 2), 0);

  SF_INFO header{};
  SNDFILE* reopened = sf_open(mp3.c_str(), SFM_READ, &header);
  ASSERT_NE(reopened, nullptr);
  sf_close(reopened);
  const size_t decoded = FramesDecoded(mp3);
  ASSERT_GT(size_t(header.frames), decoded + 4800) << "the cut should leave the header's count well above the data";

  const std::string audio = TempPath("cut-out.wav");
  const ProgramRun run =
      RunHost("measure --no-progress --json " + Quoted(mp3) + " --write-audio " + Quoted(audio), "", Errors::Hidden);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(JsonReadings(run.output)["frames"], double(decoded)) << run.output;
  EXPECT_EQ(FramesDecoded(audio), decoded);
}

// libebur128's readings of a signal: integrated loudness, and the largest
// momentary and short-term loudness read after every 10 ms of input, as a
// meter's display reads them.
struct ReferenceReadings {
  double integrated = 0, momentaryMax = -HUGE_VAL, shortTermMax = -HUGE_VAL, truePeakMax = -HUGE_VAL;
};

ReferenceReadings Ebur128Readings(SineSource& signal)
{
  const size_t channels = size_t(signal.Channels()), step = size_t(signal.SampleRate()) / 100;
  ebur128_state* state = ebur128_init(unsigned(channels), static_cast<unsigned long>(signal.SampleRate()),
                                      EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  std::vector<float> channel(step), frames(step * channels);
  ReferenceReadings readings;
  for (size_t first = 0; first < signal.Frames(); first += step) {
    const size_t count = std::min(step, signal.Frames() - first);
    for (size_t c = 0; c < channels; ++c) {
      signal.Read(int(c), first, count, channel.data());
      for (size_t i = 0; i < count; ++i) frames[i * channels + c] = channel[i];
    }
    ebur128_add_frames_float(state, frames.data(), count);
    double value = 0;
    if (ebur128_loudness_momentary(state, &value) == EBUR128_SUCCESS)
      readings.momentaryMax = std::max(readings.momentaryMax, value);
    if (ebur128_loudness_shortterm(state, &value) == EBUR128_SUCCESS)
      readings.shortTermMax = std::max(readings.shortTermMax, value);
  }
  ebur128_loudness_global(state, &readings.integrated);
  for (unsigned c = 0; c < channels; ++c) {
    double peak = 0;
    if (ebur128_true_peak(state, c, &peak) == EBUR128_SUCCESS && peak > 0)
      readings.truePeakMax = std::max(readings.truePeakMax, 20 * std::log10(peak));
  }
  ebur128_destroy(&state);
  return readings;
}

// The meter measures each period on the first sample of the next, so the
// program has it measure the file's last period after the last sample:
// every reading of a file that ends on a period's end, or right after the
// period that decides it, agrees with libebur128. Each signal is loudest at
// its end, where a period left out shows most. The frame that closes the
// last period is neither counted nor written.
TEST(HostProgram, TheLastPeriodOfAFileIsMeasured)
{
  const struct {
    const char* name;
    double rate;
    std::vector<SineSource::Stretch> stretches;
  } rows[] = {
      {"one gating block (400 ms)", 48000, {{-26, 0.4}}},
      {"one short-term window (3 s)", 48000, {{-30, 2.5}, {-18, 0.5}}},
      {"17 x 100 ms", 48000, {{-30, 1.2}, {-15, 0.5}}},
      {"43 x 100 ms at 44.1 kHz", 44100, {{-24, 4.0}, {-12, 0.3}}},
      {"a 35.000 s programme", 48000, {{-25, 20}, {-14, 10}, {-8, 5}}},
      {"cut at 30.05 s, loudest in its last 50 ms", 48000, {{-30, 30}, {-10, 0.05}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SineSource signal(2, row.rate, 1000.0, row.stretches);
    const ReferenceReadings expected = Ebur128Readings(signal);
    const std::string input = WriteSteps("tail.wav", 2, row.rate, row.stretches);
    const std::string audio = TempPath("tail-out.wav");
    for (const char* run : {"--block 512", "--block 4096 --fast"}) {
      SCOPED_TRACE(run);
      const ProgramRun measured = RunHost("measure --no-progress --json " + std::string(run) + " " + Quoted(input) +
                                          " --write-audio " + Quoted(audio));
      ASSERT_EQ(measured.status, 0) << measured.output;
      const auto readings = JsonReadings(measured.output);
      auto reading = [&](const char* key) { return readings.count(key) ? readings.at(key) : std::nan(""); };
      EXPECT_NEAR(reading("integrated"), expected.integrated, 0.01) << measured.output;
      EXPECT_NEAR(reading("momentary_max"), expected.momentaryMax, 0.01);
      if (expected.shortTermMax > -70) {
        EXPECT_NEAR(reading("short_term_max"), expected.shortTermMax, 0.01);
      }
      EXPECT_EQ(reading("frames"), double(signal.Frames()));
      EXPECT_EQ(FramesDecoded(audio), signal.Frames());
    }
  }
}

// A file of any length: k whole 10 ms periods and r frames more, loud only
// in its last r frames (in its whole last period when r is 0), quiet before.
// The loud end reaches the true peak and the momentary maximum. libebur128
// is given what the meter hears: the file, then the silence a host that
// plays on gives it up to the sample on which the meter reads the file's
// last period (where a file cut after a loud burst rings on through the
// filters). A 997 Hz sine, so that no loud frame falls on a zero.
TEST(HostProgram, EveryFrameOfAFileReachesTheReadings)
{
  for (const double rate : {44100.0, 48000.0}) {
    const size_t period = size_t(rate) / 100;
    for (const size_t extra : {size_t(0), size_t(1), size_t(2), size_t(15), size_t(97), period / 2, period - 2,
                               period - 1}) {
      const size_t frames = 100 * period + extra, loud = extra == 0 ? period : extra;
      SCOPED_TRACE(std::to_string(frames) + " frames at " + std::to_string(int(rate)) + " Hz");
      const std::vector<SineSource::Stretch> stretches = {{-60, double(frames - loud) / rate},
                                                          {-0.9, double(loud) / rate}};
      const size_t heard = (frames + period - 2) / period * period + 1;
      std::vector<SineSource::Stretch> heardStretches = stretches;
      heardStretches.push_back({-HUGE_VAL, double(heard - frames) / rate});
      SineSource signal(2, rate, 997.0, heardStretches);
      ASSERT_EQ(signal.Frames(), heard);
      const ReferenceReadings expected = Ebur128Readings(signal);
      const std::string input = WriteSteps("last-frames.wav", 2, rate, stretches, 997.0);
      const ProgramRun measured = RunHost("measure --no-progress --json " + Quoted(input));
      ASSERT_EQ(measured.status, 0) << measured.output;
      const auto readings = JsonReadings(measured.output);
      auto reading = [&](const char* key) { return readings.count(key) ? readings.at(key) : std::nan(""); };
      EXPECT_NEAR(reading("true_peak_max"), expected.truePeakMax, 0.1) << measured.output;
      EXPECT_NEAR(reading("momentary_max"), expected.momentaryMax, 0.01) << measured.output;
      EXPECT_EQ(reading("frames"), double(frames));
    }
  }
}

// Scripts that once crashed the program end at the faulty line with a message.
TEST(HostProgram, ScriptsThatOnceCrashedStopWithAMessage)
{
  const struct {
    const char* lines;
    int line;
    const char* message;
  } rows[] = {
      {"render 1 4294967295\n", 3, "'4294967295' is not a block size (1 to 65536)"},
      {"render 1 65537\n", 3, "'65537' is not a block size (1 to 65536)"},
      {"render 1 0\n", 3, "'0' is not a block size (1 to 65536)"},
      {"view open\nopen\nview tick\n", 5, "'view tick' before 'view open'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    const std::string script =
        WriteText("crash.txt", std::string("signal sine 2 48000 1\nopen\n") + row.lines);
    const ProgramRun run = RunHost("scenario " + Quoted(script));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("crash.txt:" + std::to_string(row.line) + ": " + row.message), std::string::npos)
        << run.output;
  }
}

// A view closed and opened again on a screen of another scale draws a
// picture of the new size only.
TEST(HostProgram, AReopenedViewDrawsAPictureOfItsOwnScale)
{
  for (const auto& scales : std::vector<std::pair<int, int>>{{2, 1}, {1, 2}}) {
    SCOPED_TRACE(std::to_string(scales.first) + " then " + std::to_string(scales.second));
    const std::string picture = TempPath("reopened.png");
    const std::string script = WriteText(
        "reopen.txt", "signal sine 2 48000 1\nopen\nnegotiate 512\nrender 48000 512\nview open " +
                          std::to_string(scales.first) + "\nview tick 2\nview close\nview open " +
                          std::to_string(scales.second) + "\nview tick 2\nview picture " + picture + "\n");
    const ProgramRun run = RunHost("scenario " + Quoted(script));
    ASSERT_EQ(run.status, 0) << run.output;
    Picture image;
    ASSERT_TRUE(ReadPicture(picture, image));
    EXPECT_EQ(image.width, png_uint_32(1050 * scales.second));
    EXPECT_EQ(image.height, png_uint_32(600 * scales.second));
    const png_uint_32 s = png_uint_32(scales.second);
    const uint32_t background = image.Rgb(5 * s, 590 * s);
    EXPECT_LT(background >> 16, 0x40u) << std::hex << background;  // the new window's own corner, not a blank
  }
}

std::string JsonText(const std::string& output, const std::string& key)
{
  const std::regex field("\"" + key + "\": (\"[^\"]*\"|null|[-0-9.e+]+|\\{[^}]*\\})");
  std::smatch match;
  return std::regex_search(output, match, field) ? match[1].str() : "(missing)";
}

// Readings the meter holds no value for print as the window shows them, and
// as null in JSON; the units follow the standard's naming.
TEST(HostProgram, ReadingsSayNoValueAndUseTheMetersUnits)
{
  const std::string brief = WriteSteps("brief.wav", 2, 48000, {{-20, 0.2}});
  const std::string empty = WriteSteps("nothing.wav", 2, 48000, {});
  const std::string tone = WriteSteps("tone.wav", 2, 48000, {{-20, 4.0}});
  const std::string quiet = WriteSteps("quiet.wav", 2, 48000, {{-71.5, 4.0}});
  const struct {
    std::string arguments;
    std::vector<std::string> lines;          // in the text output
    std::map<std::string, std::string> json;  // in the JSON output
  } rows[] = {
      {Quoted(brief), {"integrated:     -\n"}, {{"integrated", "null"}}},
      {Quoted(empty), {"true peak max:  -\n", "momentary max:  -\n", "range:          -\n"},
       {{"true_peak_max", "null"}, {"loudness_range", "null"}, {"frames", "0"}}},
      {Quoted(quiet),
       {"true peak max:  -\n", "momentary max:  -\n", "short-term max: -\n", "integrated:     -\n",
        "range:          -\n"},
       {{"true_peak_max", "null"}, {"momentary_max", "null"}, {"short_term_max", "null"}, {"integrated", "null"},
        {"loudness_range", "null"}}},
      {Quoted(tone) + " --standard ATSC", {" LKFS\n", "range:          0.0 LK\n"}, {{"loudness_unit", "\"LKFS\""}}},
      {Quoted(tone) + " --standard 'EBU R128'", {" LUFS\n", " LU\n"}, {{"loudness_unit", "\"LUFS\""}}},
      {Quoted(tone) + " --standard agcom", {" LUFS\n"}, {{"loudness_unit", "\"LUFS\""}}},
      {Quoted(tone) + " --standard bs.1770", {" LKFS\n"}, {{"loudness_unit", "\"LKFS\""}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun text = RunHost("measure --no-progress " + row.arguments);
    ASSERT_EQ(text.status, 0) << text.output;
    for (const std::string& line : row.lines) EXPECT_NE(text.output.find(line), std::string::npos) << line << text.output;
    // A reading, not the temporary folder's name (which holds a process id).
    EXPECT_FALSE(std::regex_search(text.output, std::regex(":[ ]+-100[. ]"))) << text.output;
    const ProgramRun json = RunHost("measure --no-progress --json " + row.arguments);
    ASSERT_EQ(json.status, 0) << json.output;
    for (const auto& field : row.json) EXPECT_EQ(JsonText(json.output, field.first), field.second) << json.output;
  }
}

// Options that would do nothing, or measure what the user did not mean, are
// said on stderr, or refused where the result would be wrong.
TEST(HostProgram, SurprisesAreWarnedOfOrRefused)
{
  const std::string mono = WriteSteps("mono.wav", 1, 48000, {{-20, 1.0}});
  const std::string stereo = WriteSteps("stereo.wav", 2, 48000, {{-20, 1.0}});
  const std::string oneFrame = WriteSteps("one-frame.wav", 1, 48000, {{-20, 1.0 / 48000}});
  const std::string slow = WriteSteps("4khz.wav", 1, 4000, {{-20, 1.0}});
  const std::string state = TempPath("at44100.state");
  ASSERT_EQ(RunHost("measure --no-progress --save-state " + Quoted(state) + " " +
                    Quoted(WriteSteps("at44100.wav", 2, 44100, {{-20, 1.0}})))
                .status,
            0);
  const std::string script = WriteText("plain.txt", "signal sine 2 48000 1\nopen\n");
  const struct {
    std::string arguments;
    int status;
    const char* message;
  } rows[] = {
      {"measure --no-progress --scale 2 " + Quoted(stereo), 0, "warning: --scale has no effect without --picture"},
      {"measure --no-progress --picture " + Quoted(TempPath("meter.jpg")) + " " + Quoted(stereo), 0,
       "meter.jpg is written as PNG whatever its name"},
      {"measure --no-progress --channels Stereo " + Quoted(mono), 2,
       "--channels Stereo measures 2 channels; the input has 1"},
      {"measure --no-progress --channels 5.1 " + Quoted(stereo), 2, "--channels 5.1 ITU measures 6 channels"},
      {"measure --no-progress --channels mono " + Quoted(stereo), 0,
       "warning: --channels Mono measures 1 of the input's 2 channels"},
      {"measure --no-progress --restore-state " + Quoted(state) + " " + Quoted(stereo), 0,
       "was measured at 44100 Hz and the input is 48000 Hz"},
      {"measure --no-progress " + Quoted(mono), 0, "48000 Hz, 1 channel, 48000 frames\n"},
      {"measure --no-progress " + Quoted(oneFrame), 0, "48000 Hz, 1 channel, 1 frame\n"},
      {"measure --no-progress " + Quoted(slow), 1,
       "4khz.wav: the unit refuses its sample rate of 4000 Hz; the meter measures 8000 to 768000 Hz"},
      {"measure --no-progress --scale 2.0 --picture " + Quoted(TempPath("scale2.png")) + " " + Quoted(mono), 0,
       "1 channel"},
      {"scenario " + Quoted(script) + " --json", 2, "--json is an option of measure; scenario takes only --bundle"},
      {"scenario " + Quoted(script) + " --standard ATSC", 2, "--standard is an option of measure"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(row.arguments);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

// A wrong command line gets its error and where to look, not the whole usage;
// a word an option does not take gets the words it takes.
// A rate of round thousands is the one a person wrote, not "1e+05".
TEST(HostProgram, SampleRatesPrintAsWholeNumbers)
{
  const std::string fast = WriteSteps("100khz.wav", 2, 100000, {{-20, 0.5}});
  const std::string state = TempPath("at100khz.state");
  ASSERT_EQ(RunHost("measure --no-progress --save-state " + Quoted(state) + " " + Quoted(fast)).status, 0);
  const struct {
    std::string arguments;
    int status;
    const char* message;
  } rows[] = {
      {"measure --no-progress --json " + Quoted(fast), 0, "\"sample_rate\": 100000, "},
      {"measure --no-progress " + Quoted(WriteSteps("800khz.wav", 1, 800000, {{-20, 0.05}})), 1,
       "800khz.wav: the unit refuses its sample rate of 800000 Hz; the meter measures 8000 to 768000 Hz"},
      {"measure --no-progress --restore-state " + Quoted(state) + " " +
           Quoted(WriteSteps("48khz.wav", 2, 48000, {{-20, 0.5}})),
       0, "was measured at 100000 Hz and the input is 48000 Hz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(row.arguments);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

TEST(HostProgram, UsageErrorsAreOneLineAndAHint)
{
  const std::string standards =
      "ITU-R BS.1770-4 (BS.1770), EBU R128, EBU R128 S1 (EBU S1), ATSC A/85 (ATSC), OP-59, ARIB TR-B32 (ARIB), "
      "AGCOM 219/09/CSP (AGCOM), or 0 to 6";
  const std::string zooms =
      "10 sec, 20 sec, 30 sec, 1 min to 9 min, 10 min to 55 min by 5, 1 hrs to 19 hrs, 20 hrs, 22 hrs, 24 hrs; or fit";
  const struct {
    const char* arguments;
    std::string message;
    const char* hint;
  } rows[] = {
      {"measure --frobnicate", "unknown option --frobnicate", "try 'qlm-host measure --help'"},
      {"measure --block 0", "block size must be 1 to 65536", "try 'qlm-host measure --help'"},
      {"measure --standard 'EBU R129'", "unknown standard \"EBU R129\": " + standards, "try 'qlm-host measure --help'"},
      {"measure --standard 7", "unknown standard \"7\": " + standards, "try 'qlm-host measure --help'"},
      {"measure --channels 5",
       "unknown channel configuration \"5\": Mono, Stereo, 5.1 DTS, 5.1 ITU (5.1), 5.1 Film, or 0 to 4",
       "try 'qlm-host measure --help'"},
      {"measure --zoom '12 min'", "unknown zoom \"12 min\": the window-size knob shows " + zooms,
       "try 'qlm-host measure --help'"},
      {"measure --picture", "--picture needs a value", "try 'qlm-host measure --help'"},
      {"measure --scale 1.5", "scale must be 1 or 2: the window draws its picture at 1x or 2x only",
       "try 'qlm-host measure --help'"},
      {"measure --scale 3", "scale must be 1 or 2: the window draws its picture at 1x or 2x only",
       "try 'qlm-host measure --help'"},
      {"measure a.wav b.wav", "more than one file given", "try 'qlm-host measure --help'"},
      {"frobnicate", "unknown command frobnicate", "try 'qlm-host --help'"},
      {"", "no command (measure or scenario)", "try 'qlm-host --help'"},
      {"scenario", "scenario needs a script", "try 'qlm-host --help'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "qlm-host: " + row.message + "\n" + row.hint + "\n");
  }
}

// An empty argument is a name nobody meant (an unset variable in a script):
// refused, naming what it was given for, and nothing is measured or written.
// The built-in signal is measured only when no file is given at all.
TEST(HostProgram, EmptyArgumentsAreRefused)
{
  const std::string folder = TempPath("empty");
  mkdir(folder.c_str(), 0700);
  const struct {
    const char* arguments;
    const char* message;
  } rows[] = {
      {"''", "the input file name is empty"},
      {"-- ''", "the input file name is empty"},
      {"--restore-state ''", "--restore-state has an empty value"},
      {"--picture ''", "--picture has an empty value"},
      {"--write-audio ''", "--write-audio has an empty value"},
      {"--save-state ''", "--save-state has an empty value"},
      {"--bundle ''", "--bundle has an empty value"},
      {"--standard ''", "--standard has an empty value"},
      {"--zoom ''", "--zoom has an empty value"},
      {"--set ''", "--set has an empty value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = RunHost(std::string("measure --json --no-progress --write-audio out.wav ") + row.arguments,
                                   folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, std::string("qlm-host: ") + row.message + "\ntry 'qlm-host measure --help'\n");
    EXPECT_NE(access((folder + "/out.wav").c_str(), F_OK), 0);
  }
  const ProgramRun script = RunHost("scenario ''");
  EXPECT_EQ(script.status, 2);
  EXPECT_EQ(script.output, "qlm-host: the script name is empty\ntry 'qlm-host --help'\n");
}

// After "--" every argument is a file, so a name that begins with '-' can
// be measured.
TEST(HostProgram, ADoubleDashEndsTheOptions)
{
  const std::string folder = TempPath("dash");
  mkdir(folder.c_str(), 0700);
  WriteSteps("dash/-x.wav", 2, 48000, {{-20, 0.5}});
  const ProgramRun measured = RunHost("measure --no-progress -- -x.wav", folder);
  EXPECT_EQ(measured.status, 0) << measured.output;
  EXPECT_NE(measured.output.find("input:          -x.wav, 48000 Hz"), std::string::npos) << measured.output;
  const ProgramRun option = RunHost("measure --no-progress -x.wav", folder);
  EXPECT_EQ(option.status, 2);
  EXPECT_NE(option.output.find("unknown option -x.wav"), std::string::npos) << option.output;
  const ProgramRun fileAfterDash = RunHost("measure --no-progress -- --json", folder);
  EXPECT_EQ(fileAfterDash.status, 2);
  EXPECT_NE(fileAfterDash.output.find("cannot open --json"), std::string::npos) << fileAfterDash.output;
}

TEST(HostProgram, VersionNamesTheHostProgramAndTheMeter)
{
  for (const char* arguments : {"--version", "measure --version"}) {
    SCOPED_TRACE(arguments);
    const ProgramRun run = RunHost(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::regex_match(run.output, std::regex("qlm-host [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                        "Quorvel Loudness Meter[^\n]* [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << run.output;
  }
}

// The JSON keeps the path as given, puts how the run was made under "run",
// and says how long the input was.
TEST(HostProgram, JsonDescribesTheInputAsGiven)
{
  const std::string folder = TempPath("given");
  mkdir(folder.c_str(), 0700);
  WriteSteps("given/in.wav", 2, 44100, {{-20, 1.5}});
  const ProgramRun run = RunHost("measure --no-progress --json --block 256 --fast in.wav", folder);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(JsonText(run.output, "file"), "\"in.wav\"");
  EXPECT_EQ(JsonText(run.output, "run"), "{\"block_size\": 256, \"dispatch\": \"fast\"}");
  EXPECT_EQ(JsonText(run.output, "duration_s"), "1.5");
  EXPECT_EQ(run.output.find("\"block_size\"") , run.output.find("\"run\"") + 8) << run.output;
}

// A 1 kHz stereo sine at 48 kHz in a format the library writes.
void WriteFormat(const std::string& path, int format, size_t frames)
{
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  SineSource sine(2, 48000, double(frames) / 48000, 1000.0, -20.0);
  std::vector<float> left(frames), interleaved(2 * frames);
  sine.Read(0, 0, frames, left.data());
  for (size_t i = 0; i < frames; ++i) interleaved[2 * i] = interleaved[2 * i + 1] = left[i];
  sf_writef_float(file, interleaved.data(), sf_count_t(frames));
  sf_close(file);
}

// A file cut short of the length its header gives (a copy that stopped) is
// measured as far as it goes, and said to be short, with what was read and
// what the header promises.
TEST(HostProgram, AFileCutShortIsMeasuredWithAWarning)
{
  const std::string folder = TempPath("cut");
  mkdir(folder.c_str(), 0700);
  // The library refuses a cut CAF: its frames are the whole 4-byte frames
  // after the data chunk's header and edit count.
  auto cafFrames = [](const std::string& bytes) { return (bytes.size() - (bytes.find("data") + 16)) / 4; };
  const struct {
    const char* name;
    int format;
    bool libraryReadsItCut;
  } rows[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},  {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true}, {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, true},
      {"au", SF_FORMAT_AU | SF_FORMAT_FLOAT, true},      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = "whole." + std::string(row.name), cut = "cut." + std::string(row.name);
    WriteFormat(folder + "/" + whole, row.format, 168000);
    const std::string cutBytes = FileBytes(folder + "/" + whole).substr(0, 30000);
    std::ofstream(folder + "/" + cut, std::ios::binary) << cutBytes;
    const size_t frames = row.libraryReadsItCut ? FramesDecoded(folder + "/" + cut) : cafFrames(cutBytes);
    ASSERT_GT(frames, 0u);
    ASSERT_LT(frames, 168000u);
    const ProgramRun intact = RunHost("measure --no-progress --json " + whole, folder);
    ASSERT_EQ(intact.status, 0) << intact.output;
    EXPECT_EQ(JsonReadings(intact.output)["frames"], 168000) << intact.output;
    EXPECT_EQ(intact.output.find("warning"), std::string::npos) << intact.output;
    const ProgramRun shortened = RunHost("measure --no-progress --json " + cut, folder);
    ASSERT_EQ(shortened.status, 0) << shortened.output;
    EXPECT_EQ(JsonReadings(shortened.output)["frames"], double(frames)) << shortened.output;
    const std::string warning = "qlm-host: warning: " + cut + " holds " + std::to_string(frames) +
                                " frames where its header promises 168000: ";
    EXPECT_EQ(shortened.output.rfind(warning, 0), 0u) << shortened.output;
  }
}

// A FLAC overwritten in its middle is as long as it was: it is said to be
// unreadable past the frame its decoder stopped at, not cut short.
TEST(HostProgram, AFileDamagedInItsMiddleIsSaidToBe)
{
  const std::string folder = TempPath("damaged");
  mkdir(folder.c_str(), 0700);
  WriteFormat(folder + "/whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 480000);
  std::string bytes = FileBytes(folder + "/whole.flac");
  ASSERT_GT(bytes.size(), 60000u);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 20480; ++i) bytes[i] = char(i * 31);
  std::ofstream(folder + "/damaged.flac", std::ios::binary) << bytes;
  const ProgramRun run = RunHost("measure --no-progress --json damaged.flac", folder);
  ASSERT_EQ(run.status, 0) << run.output;
  const double frames = JsonReadings(run.output)["frames"];
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 480000 * 0.6);
  const std::string warning = "qlm-host: warning: damaged.flac could not be read past frame " +
                              std::to_string(size_t(frames)) + " of the 480000 its header promises: its data is "
                              "damaged there, and only the frames before it were measured\n";
  EXPECT_EQ(run.output.rfind(warning, 0), 0u) << run.output;
  EXPECT_EQ(run.output.find("cut short"), std::string::npos) << run.output;
}

// A second of a stereo sine as 32-bit float, with the samples at some
// interleaved positions replaced.
struct Replaced {
  size_t at;
  float value;
};

std::string WriteFloatWav(const std::string& name, const std::vector<Replaced>& replaced)
{
  SineSource sine(1, 48000, 1.0, 1000.0, -20.0);
  std::vector<float> channel(sine.Frames()), interleaved(2 * sine.Frames());
  sine.Read(0, 0, channel.size(), channel.data());
  for (size_t i = 0; i < channel.size(); ++i) interleaved[2 * i] = interleaved[2 * i + 1] = channel[i];
  for (const Replaced& sample : replaced) interleaved.at(sample.at) = sample.value;
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const std::string path = TempPath(name);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file) sf_writef_float(file, interleaved.data(), sf_count_t(channel.size()));
  sf_close(file);
  return path;
}

// The meter measures a NaN or infinite sample as silence: the readings are
// those of the file with 0 in their place, and the run says how many there
// were.
TEST(HostProgram, SamplesThatAreNotNumbersAreWarnedOf)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = HUGE_VALF;
  const struct {
    const char* name;
    std::vector<Replaced> samples;
    const char* warning;
  } rows[] = {
      {"one-nan.wav", {{4801, nan}}, "one-nan.wav holds 1 NaN sample: the meter measures it as silence\n"},
      {"infinite.wav", {{24000, infinity}, {24003, -infinity}},
       "infinite.wav holds 2 infinite samples: the meter measures them as silence\n"},
      {"both.wav", {{10, nan}, {11, nan}, {95999, nan}, {500, infinity}, {501, -infinity}},
       "both.wav holds 3 NaN samples and 2 infinite samples: the meter measures them as silence\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Replaced> zeros = row.samples;
    for (Replaced& sample : zeros) sample.value = 0.0f;
    WriteFloatWav(row.name, row.samples);
    WriteFloatWav("zeros.wav", zeros);
    const ProgramRun odd = RunHost(std::string("measure --no-progress --json ") + row.name, TestFileFolder());
    const ProgramRun plain = RunHost("measure --no-progress --json zeros.wav", TestFileFolder());
    ASSERT_EQ(odd.status, 0) << odd.output;
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(odd.output.find("qlm-host: warning: " + std::string(row.warning)), std::string::npos) << odd.output;
    EXPECT_EQ(plain.output.find("warning"), std::string::npos) << plain.output;
    auto readings = JsonReadings(odd.output), plainReadings = JsonReadings(plain.output);
    for (const char* key : {"integrated", "momentary_max", "short_term_max", "true_peak_max"})
      EXPECT_EQ(readings[key], plainReadings[key]) << key;
  }
}

// The JSON is valid whatever bytes the file name holds: well-formed UTF-8
// as it is, control characters escaped, and each byte that is not part of
// well-formed UTF-8 as the replacement character.
TEST(HostProgram, JsonNamesAFileWithAnyBytesInValidText)
{
  const std::string folder = TempPath("bytes");
  mkdir(folder.c_str(), 0700);
  const std::string wav = FileBytes(WriteSteps("bytes/source.wav", 2, 48000, {{-20, 0.5}}));
  const struct {
    const char* name;
    const char* json;
  } rows[] = {
      {"\xff\xfe.wav", "\"\\ufffd\\ufffd.wav\""},
      {"caf\xc3\xa9 \xe2\x82\xac.wav", "\"caf\xc3\xa9 \xe2\x82\xac.wav\""},
      {"\xed\xa0\x80.wav", "\"\\ufffd\\ufffd\\ufffd.wav\""},  // a surrogate's code point
      {"\xc0\xaf.wav", "\"\\ufffd\\ufffd.wav\""},             // an overlong '/'
      {"tab\t\xc3.wav", "\"tab\\u0009\\ufffd.wav\""},          // a sequence cut short
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    std::ofstream(folder + "/" + row.name, std::ios::binary) << wav;
    const ProgramRun run = RunHost(std::string("measure --no-progress --json ") + Quoted(row.name), folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(JsonText(run.output, "file"), row.json);
    // No byte above ASCII but those of the name's well-formed characters.
    const std::string expected = row.json;
    auto high = [](const std::string& text) {
      return std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    EXPECT_EQ(high(run.output), high(expected));
  }
}

// Started with standard output or error closed, the program must not let a
// file it writes take the stream's place: nothing it prints lands in an
// output, and a report that cannot be written fails the run.
TEST(HostProgram, AClosedStandardStreamSendsNothingIntoAnOutput)
{
  const std::string folder = TempPath("closed");
  mkdir(folder.c_str(), 0700);
  WriteFloatWav("closed/in.wav", {{10, std::numeric_limits<float>::quiet_NaN()}});
  const struct {
    const char* redirection;
    int status;
    const char* stream;  // where what the run printed went
    const char* printed;
  } streams[] = {
      {">&- 2> err.txt", 2, "err.txt", "cannot write the report"},
      {"> report.txt 2>&-", 0, "report.txt", "integrated:"},
  };
  const struct {
    const char* option;
    const char* name;
    std::function<bool(const std::string&)> readsBack;
  } outputs[] = {
      {"--save-state", "out.state",
       [](const std::string& path) {
         std::string error;
         CFDictionaryRef state = LoadStateFile(path, error);
         if (state) CFRelease(state);
         return state != nullptr;
       }},
      {"--write-audio", "out.wav",
       [](const std::string& path) {
         SoundFileReader reader;
         std::string error;
         return reader.Open(path, error) && reader.Frames() == 48000;
       }},
      {"--picture", "out.png",
       [](const std::string& path) {
         Picture picture;
         return ReadPicture(path, picture);
       }},
  };
  for (const auto& stream : streams) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(output.option) + " " + stream.redirection);
      const std::string path = folder + "/" + output.name;
      for (const char* name : {output.name, "report.txt", "err.txt"}) unlink((folder + "/" + name).c_str());
      // The sample that is not a number is warned of once the audio is written.
      const std::string command = "cd " + Quoted(folder) + " && " + Quoted(QLM_HOST) +
                                  " measure in.wav --no-progress " + output.option + " " +
                                  output.name + " " + stream.redirection;
      const int waited = std::system(command.c_str());
      EXPECT_EQ(WIFEXITED(waited) ? WEXITSTATUS(waited) : -1, stream.status);
      EXPECT_NE(FileBytes(folder + "/" + stream.stream).find(stream.printed), std::string::npos);
      const std::string written = FileBytes(path);
      EXPECT_EQ(written.find("qlm-host"), std::string::npos);
      EXPECT_EQ(written.find("input:"), std::string::npos);
      if (stream.status == 0) EXPECT_TRUE(output.readsBack(path));
      else EXPECT_NE(access(path.c_str(), F_OK), 0);  // a failed run writes no output
    }
  }
  const ProgramRun help = RunShell(Quoted(QLM_HOST) + " --help 2>&1 >&-");
  EXPECT_EQ(help.status, 2);
  EXPECT_NE(help.output.find("cannot write to standard output"), std::string::npos) << help.output;
}

}  // namespace
