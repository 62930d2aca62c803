#pragma once
// One unit driven as a host drives it: opened through its component entry,
// given sample rate, stream formats, maximum frames, a render call-back that
// feeds a signal and host call-backs that report a playing transport, then
// rendered block by block through the entry or the fast-dispatch function.
// Everything runs on the calling thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standins/AudioUnit/AudioUnit.h"
#include "tools/WavFile.h"

namespace qlmhost {

// What the render call-back feeds: planar float frames.
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  virtual int Channels() const = 0;
  virtual double SampleRate() const = 0;
  virtual size_t Frames() const = 0;
  // Writes frames [first, first + count) of a channel; frames past the end are 0.
  virtual void Read(int channel, size_t first, size_t count, float* out) = 0;
};

// A sine of the same phase on every channel.
class SineSource : public SignalSource {
 public:
  SineSource(int channels, double sampleRate, double seconds, double frequency, double levelDbfs);
  int Channels() const override { return channelCount; }
  double SampleRate() const override { return rate; }
  size_t Frames() const override { return frameCount; }
  void Read(int channel, size_t first, size_t count, float* out) override;

 private:
  int channelCount;
  double rate;
  size_t frameCount;
  double frequency;
  double amplitude;
};

// The frames of a WAV file.
class WavSource : public SignalSource {
 public:
  explicit WavSource(std::unique_ptr<WavReader> file) : reader(std::move(file)) {}
  int Channels() const override { return reader->Image().format.channels; }
  double SampleRate() const override { return reader->Image().format.sampleRate; }
  size_t Frames() const override { return reader->Image().frameCount; }
  void Read(int channel, size_t first, size_t count, float* out) override;

 private:
  std::unique_ptr<WavReader> reader;
};

// Receives each rendered block: buffers[c] holds `frames` samples.
using BlockSink = std::function<void(const float* const* buffers, int channels, size_t frames)>;

class HostSession {
 public:
  HostSession() = default;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession();

  OSStatus Open(Component component);
  void Close();
  AudioUnit Unit() const { return unit; }
  bool IsOpen() const { return unit != nullptr; }

  // The signal the render call-back feeds from now on (not owned).
  void SetSource(SignalSource* source) { signal = source; }

  // Each step returns the unit's status and leaves a message in LastError()
  // when it is not 0.
  OSStatus SetSampleRate(double rate);
  // channels on input and output, 32-bit float non-interleaved unless the
  // flags say otherwise.
  OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement element, double rate, UInt32 channels,
                           UInt32 formatFlags = kAudioFormatFlagsCanonicalNonInterleaved, UInt32 bitsPerChannel = 32);
  OSStatus SetMaximumFrames(UInt32 frames);
  OSStatus InstallRenderCallback();
  OSStatus InstallHostCallbacks();
  OSStatus Initialize();
  OSStatus Uninitialize();
  OSStatus Reset();
  OSStatus SetParameter(AudioUnitParameterID id, float value);
  OSStatus GetParameter(AudioUnitParameterID id, float& value);
  OSStatus SetPropertyU32(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32 value);
  OSStatus SetPropertyF64(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, Float64 value);

  // All of the above for a source: formats on both sides with the source's
  // channels, its rate, maximum frames = block size, call-backs, initialise.
  OSStatus Negotiate(UInt32 blockSize);

  // Renders `frames` frames from the current position in blocks of
  // blockSize, with `outputChannels` output buffers. The sink (optional) sees
  // each block; progress (optional) is told the frames done so far.
  OSStatus Render(size_t frames, UInt32 blockSize, bool fastDispatch, int outputChannels, const BlockSink& sink,
                  const std::function<void(size_t)>& progress = {});
  size_t Position() const { return renderPosition; }

  // The class-info state; the caller releases what GetState returns.
  OSStatus GetState(CFPropertyListRef& state);
  OSStatus SetState(CFPropertyListRef state);

  const std::string& LastError() const { return lastError; }

 private:
  OSStatus Check(OSStatus status, const std::string& what);
  static OSStatus FeedInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                            UInt32 frames, AudioBufferList* data);
  static OSStatus BeatAndTempo(void* user, Float64* beat, Float64* tempo);
  static OSStatus MusicalTime(void* user, UInt32* offsetToNextBeat, Float32* numerator, UInt32* denominator,
                              Float64* downBeat);
  static OSStatus TransportState(void* user, Boolean* playing, Boolean* changed, Float64* sample,
                                 Boolean* cycling, Float64* cycleStart, Float64* cycleEnd);

  AudioUnit unit = nullptr;
  SignalSource* signal = nullptr;
  size_t renderPosition = 0;
  std::string lastError;
  std::vector<float> outputStorage;
  std::vector<unsigned char> bufferListStorage;
};

const char* StatusName(OSStatus status);

}  // namespace qlmhost
