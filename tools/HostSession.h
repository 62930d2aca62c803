#pragma once
// One unit driven as a host drives it: opened through its component entry,
// given sample rate, stream formats, maximum frames, a render call-back that
// feeds a signal and host call-backs that report the transport, then
// rendered block by block through the entry or the fast-dispatch function.
// Everything runs on the calling thread.
//
// The transport starts playing at sample 0 at 120 beats a minute, 4/4. It
// can be paused (it keeps its place), stopped (it goes back to 0), located
// to a sample or a beat, looped over a range and given a tempo. While it
// plays it moves with every rendered frame; a loop wraps at a block
// boundary, as a host splits its blocks at the loop end. The signal is fed
// either live (by rendered frame, whatever the transport does, like an input
// being monitored) or from the timeline (the signal at the transport's
// place while it plays, silence while it stands, like a track played back).

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standins/AudioUnit/AudioUnit.h"
#include "tools/SoundFile.h"

namespace qlmhost {

// What the render call-back feeds: planar float frames.
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  virtual int Channels() const = 0;
  virtual double SampleRate() const = 0;
  // The length; a source that learns its end while it is read may change it.
  virtual size_t Frames() const = 0;
  // Writes frames [first, first + count) of a channel; frames past the end are 0.
  virtual void Read(int channel, size_t first, size_t count, float* out) = 0;
  // How many of the frames [first, first + wanted) the source holds.
  virtual size_t FramesFrom(size_t first, size_t wanted)
  {
    return first < Frames() ? std::min(wanted, Frames() - first) : 0;
  }
};

// A sine of the same phase on every channel, at one level or at a level
// that steps from one stretch to the next.
class SineSource : public SignalSource {
 public:
  struct Stretch {
    double levelDbfs;
    double seconds;
  };
  SineSource(int channels, double sampleRate, double seconds, double frequency, double levelDbfs);
  SineSource(int channels, double sampleRate, double frequency, const std::vector<Stretch>& stretches);
  int Channels() const override { return channelCount; }
  double SampleRate() const override { return rate; }
  size_t Frames() const override { return stretchEnds.empty() ? 0 : stretchEnds.back(); }
  void Read(int channel, size_t first, size_t count, float* out) override;

 private:
  double AmplitudeAt(size_t frame) const;

  int channelCount;
  double rate;
  double frequency;
  std::vector<size_t> stretchEnds;  // first frame after each stretch
  std::vector<double> amplitudes;
};

// The frames of a sound file, read a block at a time: the channels of one
// block are taken from one interleaved read.
class FileSource : public SignalSource {
 public:
  explicit FileSource(std::unique_ptr<SoundFileReader> file) : reader(std::move(file)) {}
  int Channels() const override { return reader->Channels(); }
  double SampleRate() const override { return reader->SampleRate(); }
  size_t Frames() const override { return reader->Frames(); }
  void Read(int channel, size_t first, size_t count, float* out) override;
  // Reads ahead, so the end of a compressed file is known before its last
  // block is rendered.
  size_t FramesFrom(size_t first, size_t wanted) override;

 private:
  static constexpr size_t kMinimumBlock = 4096;
  void Load(size_t first, size_t count);

  std::unique_ptr<SoundFileReader> reader;
  std::vector<float> block;  // interleaved frames [blockFirst, blockFirst + blockFrames)
  size_t blockFirst = 0;
  size_t blockFrames = 0;
  size_t blockFramesRead = 0;  // of blockFrames, those the file gave
};

enum class Feed { Live, Timeline };

// What the host call-backs report. Positions in samples.
struct Transport {
  bool playing = true;
  bool changed = true;  // reported once after each change
  double position = 0.0;
  bool cycling = false;
  double cycleStart = 0.0, cycleEnd = 0.0;
  double tempo = 120.0;
};

// The largest block the host renders in one call: the output buffers are
// this many frames per channel.
constexpr UInt32 kMaxBlockSize = 65536;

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
  // The same until the signal has no more frames where it is fed from.
  OSStatus RenderToEnd(UInt32 blockSize, bool fastDispatch, int outputChannels, const BlockSink& sink,
                       const std::function<void(size_t)>& progress = {});
  // Renders `frames` frames of digital silence, whatever the signal holds
  // there, with no sink and no progress.
  OSStatus RenderSilence(size_t frames, UInt32 blockSize, bool fastDispatch, int outputChannels);
  size_t Position() const { return renderPosition; }
  // Where the last rendered block was fed from in the signal; kSilence when it was fed silence.
  static constexpr size_t kSilence = size_t(-1);
  size_t LastFeed() const { return lastFeed; }

  // The transport (see the top of the file); locating to where it stands is no change.
  void Play();
  void Pause();
  void Stop();
  void Locate(double sample);
  void LocateToBeat(double beat);
  // A range of the timeline, in samples, with start below end; false otherwise.
  bool Loop(double start, double end);
  void EndLoop();
  bool SetTempo(double beatsPerMinute);
  void SetFeed(Feed feed) { feedMode = feed; }
  const Transport& TransportState() const { return transport; }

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
  static OSStatus ReportTransport(void* user, Boolean* playing, Boolean* changed, Float64* sample,
                                 Boolean* cycling, Float64* cycleStart, Float64* cycleEnd);

  OSStatus RenderBlocks(size_t frames, bool toSignalEnd, UInt32 blockSize, bool fastDispatch, int outputChannels,
                        const BlockSink& sink, const std::function<void(size_t)>& progress);
  double Rate() const;
  size_t NextBlockLength(size_t wanted) const;
  void AdvanceTransport(size_t frames);

  AudioUnit unit = nullptr;
  SignalSource* signal = nullptr;
  size_t renderPosition = 0;
  size_t lastFeed = 0;
  Transport transport;
  Feed feedMode = Feed::Live;
  bool feedingSilence = false;  // while RenderSilence runs
  std::string lastError;
  std::vector<float> outputStorage;
  std::vector<unsigned char> bufferListStorage;
};

const char* StatusName(OSStatus status);

}  // namespace qlmhost
