#include "tools/MeasureRun.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/HostBundle.h"
#include "tools/HostMessages.h"
#include "tools/HostSession.h"
#include "tools/HostWarnings.h"
#include "tools/JsonReport.h"
#include "tools/MeasureReport.h"
#include "tools/MeterState.h"
#include "tools/Names.h"
#include "tools/Numbers.h"
#include "tools/OutputPaths.h"
#include "tools/Progress.h"
#include "tools/RestoredStateCheck.h"
#include "tools/SoundFile.h"
#include "tools/StandardStreams.h"
#include "tools/StagedFile.h"
#include "tools/StateFile.h"
#include "tools/TextReport.h"
#include "tools/UnitParameters.h"
#include "tools/UnitWindow.h"

namespace qlmhost {
namespace {

// The first tick draws everything, the next ones what the timer marks, until
// nothing is left to draw: a control that flashes after the view opens (the
// reset button's five frames) is pictured as it rests.
constexpr int kMaxPictureTicks = 100;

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
  if (!StandardOutputWritten()) return Failure("cannot write the report", 2);
  std::string error;
  if (!CommitStagedFiles({&staged.audio, &staged.picture, &staged.state}, error)) return Failure(error, 2);
  return 0;
}

// The meter refuses a rate outside its range with a bare status: the
// message says which rate and what the meter takes.
std::string NegotiationError(const HostSession& session, const Options& options, const SignalSource& source)
{
  if (session.LastError().rfind("sample rate ", 0) != 0) return session.LastError();
  return (options.file.empty() ? std::string("the input") : options.file) + ": the unit refuses its sample rate of " +
         PlainText(source.SampleRate()) + " Hz; the meter measures " + MeterSampleRateRange();
}

void PrintReport(const Options& options, const SignalSource& source, const MeasureReport& report)
{
  if (options.json) return PrintJsonReport(options, source, report);
  PrintTextReport(options, source, report);
}

}  // namespace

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

}  // namespace qlmhost
