/*
 * Implements the signal sources and the session that drives one unit. SineSource computes each
 * sample from its frame number, and FileSource keeps one interleaved block of the file cached.
 * Each HostSession call goes through Check, which returns the status unchanged and records a
 * message on failure. Negotiate configures the unit in a fixed order and initialises it.
 * RenderBlocks then loops: for each block it picks where the signal is fed from and stores it in
 * lastFeed before rendering, because FeedInput, called by the unit during the render, reads from
 * there. After each block the render position and transport advance, and the host call-backs
 * report the transport to the unit.
 */
#include "tools/HostSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/Numbers.h"

namespace qlmhost {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSecondsPerMinute = 60.0;
// The rate used for beat and sample conversions before any source is set.
constexpr double kRateBeforeASignal = 48000.0;
}  // namespace

// One stretch holding the whole length at one level.
SineSource::SineSource(int channels, double sampleRate, double seconds, double frequencyHz, double levelDbfs)
    : SineSource(channels, sampleRate, frequencyHz, {{levelDbfs, seconds}})
{
}

// Stretch ends are rounded from the running total of seconds, so rounding errors do not add up.
// For example, stretches {-23 dB, 10 s} and {-33 dB, 5 s} at 48 kHz end at frames 480000 and
// 720000. The first amplitude is 10^(-23/20) ≈ 0.0708.
SineSource::SineSource(int channels, double sampleRate, double frequencyHz, const std::vector<Stretch>& stretches)
    : channelCount(channels), rate(sampleRate), frequency(frequencyHz)
{
  double seconds = 0.0;
  for (const Stretch& stretch : stretches) {
    seconds += stretch.seconds;
    stretchEnds.push_back(size_t(std::llround(seconds * sampleRate)));
    amplitudes.push_back(std::pow(10.0, stretch.levelDbfs / 20.0));
  }
}

double SineSource::AmplitudeAt(size_t frame) const
{
  // upper_bound finds the first end strictly above frame: 479999 falls in the first stretch and
  // 480000 in the second. Frames past the last end get 0, so they read as silence.
  const auto stretch = std::upper_bound(stretchEnds.begin(), stretchEnds.end(), frame);
  return stretch == stretchEnds.end() ? 0.0 : amplitudes[size_t(stretch - stretchEnds.begin())];
}

// The channel is ignored because every channel carries the same sine. Phase comes from the
// absolute frame number, so blocks join without a jump.
void SineSource::Read(int, size_t first, size_t count, float* out)
{
  for (size_t i = 0; i < count; ++i) {
    const size_t frame = first + i;
    // At 1 kHz and 48 kHz, frame 12 gives 2π·0.25, the peak.
    out[i] = float(AmplitudeAt(frame) * std::sin(kTwoPi * frequency * double(frame) / rate));
  }
}

// Reuses the cached block when it already covers the range. Otherwise it reads at least
// kMinimumBlock frames from `first`, so eight 512-frame reads share one 4096-frame read. Near the
// end of the file, blockFramesRead may be less than blockFrames.
void FileSource::Load(size_t first, size_t count)
{
  if (first >= blockFirst && first + count <= blockFirst + blockFrames) return;
  blockFrames = std::max(count, kMinimumBlock);
  blockFirst = first;
  block.resize(blockFrames * size_t(Channels()));
  blockFramesRead = reader->Read(blockFirst, blockFrames, block.data());
}

void FileSource::Read(int channel, size_t first, size_t count, float* out)
{
  const size_t channels = size_t(Channels());
  Load(first, count);
  // Interleaved index: (frame − blockFirst) × channels + channel, stepping one frame (`channels`
  // floats) per sample. The channel must be below Channels(), which FeedInput checks.
  const float* in = block.data() + (first - blockFirst) * channels + size_t(channel);
  for (size_t i = 0; i < count; ++i, in += channels) out[i] = *in;
}

size_t FileSource::FramesFrom(size_t first, size_t wanted)
{
  Load(first, wanted);
  const size_t offset = first - blockFirst;
  // Counts only the frames the file actually gave after `first`. If 1000 frames were read from 0,
  // asking for 512 at 800 gives 200. A place beyond what was read gives 0, which ends RenderToEnd.
  return blockFramesRead > offset ? std::min(wanted, blockFramesRead - offset) : 0;
}

// Text for Check's messages; the numeric status is printed beside it, so unlisted codes just read
// "error".
const char* StatusName(OSStatus status)
{
  switch (status) {
    case noErr: return "no error";
    case kAudioUnitErr_InvalidProperty: return "invalid property";
    case kAudioUnitErr_InvalidParameter: return "invalid parameter";
    case kAudioUnitErr_InvalidElement: return "invalid element";
    case kAudioUnitErr_InvalidScope: return "invalid scope";
    case kAudioUnitErr_InvalidPropertyValue: return "invalid property value";
    case kAudioUnitErr_PropertyNotInUse: return "property not in use";
    case kAudioUnitErr_FormatNotSupported: return "format not supported";
    case kAudioUnitErr_TooManyFramesToProcess: return "too many frames to process";
    case badComponentSelector: return "selector not handled, or channel configuration refused";
    case badComponentInstance: return "no such instance";
    case invalidComponentID: return "no such component";
    default: return "error";
  }
}

HostSession::~HostSession() { Close(); }

// lastError is only overwritten on failure, so it keeps the last failure's message through later
// successes.
OSStatus HostSession::Check(OSStatus status, const std::string& what)
{
  if (status != noErr) lastError = what + " refused: " + std::to_string(status) + " (" + StatusName(status) + ")";
  return status;
}

// Closes any earlier unit first, and resets the render position and transport to their defaults
// (playing at 0, 120 bpm). The source, feed mode and lastFeed stay as they were.
OSStatus HostSession::Open(Component component)
{
  Close();
  renderPosition = 0;
  transport = Transport{};
  return Check(OpenAComponent(component, &unit), "opening the component");
}

void HostSession::Close()
{
  if (unit) CloseComponent(unit);
  unit = nullptr;
}

OSStatus HostSession::SetPropertyU32(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32 value)
{
  return Check(AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value),
               "property " + std::to_string(id));
}

OSStatus HostSession::SetPropertyF64(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     Float64 value)
{
  return Check(AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value),
               "property " + std::to_string(id));
}

OSStatus HostSession::SetSampleRate(double rate)
{
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate,
                                    sizeof rate),
               "sample rate " + PlainText(rate));
}

// Bytes per frame are one sample per channel when interleaved, but one sample when each channel
// has its own buffer. So 32-bit stereo gives 8 bytes interleaved and 4 bytes non-interleaved.
OSStatus HostSession::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element, double rate, UInt32 channels,
                                      UInt32 formatFlags, UInt32 bitsPerChannel)
{
  AudioStreamBasicDescription format{};
  const bool interleaved = (formatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
  const UInt32 bytes = bitsPerChannel / 8 * (interleaved ? channels : 1);
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = formatFlags;
  format.mBytesPerPacket = bytes;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = bytes;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bitsPerChannel;
  const char* side = scope == kAudioUnitScope_Input ? "input" : scope == kAudioUnitScope_Output ? "output" : "global";
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, element, &format, sizeof format),
               std::string(side) + " stream format of " + std::to_string(channels) + " channels");
}

OSStatus HostSession::SetMaximumFrames(UInt32 frames)
{
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, sizeof frames),
               "maximum frames " + std::to_string(frames));
}

OSStatus HostSession::InstallRenderCallback()
{
  // `this` is the reference FeedInput casts back, so the session must stay in place while the unit
  // can call it; copying is deleted.
  AURenderCallbackStruct callback{FeedInput, this};
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                    sizeof callback),
               "render call-back");
}

OSStatus HostSession::InstallHostCallbacks()
{
  // The same `this` is passed for BeatAndTempo, MusicalTime and ReportTransport; the last
  // call-back slot is left null.
  HostCallbackInfo callbacks{this, BeatAndTempo, MusicalTime, ReportTransport, nullptr};
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                    sizeof callbacks),
               "host call-backs");
}

OSStatus HostSession::Initialize() { return Check(AudioUnitInitialize(unit), "initialise"); }
OSStatus HostSession::Uninitialize() { return Check(AudioUnitUninitialize(unit), "uninitialise"); }
OSStatus HostSession::Reset() { return Check(AudioUnitReset(unit, kAudioUnitScope_Global, 0), "reset"); }

OSStatus HostSession::SetParameter(AudioUnitParameterID id, float value)
{
  return Check(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0),
               "parameter " + std::to_string(id));
}

OSStatus HostSession::GetParameter(AudioUnitParameterID id, float& value)
{
  return Check(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value),
               "reading parameter " + std::to_string(id));
}

// Sets the rate, input format, output format, maximum frames, host call-backs and render
// call-back, then initialises. The first failing step stops it, returning its status with
// lastError already set. Both sides get the source's channel count.
OSStatus HostSession::Negotiate(UInt32 blockSize)
{
  if (!signal) return Check(kAudioUnitErr_NoConnection, "negotiation without a signal");
  const double rate = signal->SampleRate();
  const UInt32 channels = UInt32(signal->Channels());
  OSStatus status;
  if ((status = SetSampleRate(rate)) != noErr) return status;
  if ((status = SetStreamFormat(kAudioUnitScope_Input, 0, rate, channels)) != noErr) return status;
  if ((status = SetStreamFormat(kAudioUnitScope_Output, 0, rate, channels)) != noErr) return status;
  if ((status = SetMaximumFrames(blockSize)) != noErr) return status;
  if ((status = InstallHostCallbacks()) != noErr) return status;
  if ((status = InstallRenderCallback()) != noErr) return status;
  return Initialize();
}

// Renders exactly `frames`, whether or not the signal ends first; past its end a source reads as
// zeros.
OSStatus HostSession::Render(size_t frames, UInt32 blockSize, bool fastDispatch, int outputChannels,
                             const BlockSink& sink, const std::function<void(size_t)>& progress)
{
  return RenderBlocks(frames, false, blockSize, fastDispatch, outputChannels, sink, progress);
}

OSStatus HostSession::RenderToEnd(UInt32 blockSize, bool fastDispatch, int outputChannels, const BlockSink& sink,
                                  const std::function<void(size_t)>& progress)
{
  if (!signal) return Check(kAudioUnitErr_NoConnection, "rendering without a signal");
  // size_t(-1) leaves no practical frame limit; the loop stops when the fed place holds no frames.
  return RenderBlocks(size_t(-1), true, blockSize, fastDispatch, outputChannels, sink, progress);
}

OSStatus HostSession::RenderSilence(size_t frames, UInt32 blockSize, bool fastDispatch, int outputChannels)
{
  // The flag is cleared after the call returns, on failure as well, because the status is stored
  // first.
  feedingSilence = true;
  const OSStatus status = RenderBlocks(frames, false, blockSize, fastDispatch, outputChannels, {}, {});
  feedingSilence = false;
  return status;
}

OSStatus HostSession::RenderBlocks(size_t frames, bool toSignalEnd, UInt32 blockSize, bool fastDispatch,
                                   int outputChannels, const BlockSink& sink,
                                   const std::function<void(size_t)>& progress)
{
  if (blockSize == 0 || blockSize > kMaxBlockSize)
    return Check(kAudioUnitErr_InvalidPropertyValue, "rendering blocks of " + std::to_string(blockSize) +
                                                         " frames (1 to " + std::to_string(kMaxBlockSize) + ")");
  if (outputChannels < 1) return Check(kAudioUnitErr_InvalidPropertyValue, "rendering to no output channel");
  AudioUnitRenderProc renderProc = nullptr;
  void* storage = nullptr;
  // Direct rendering needs both the function pointer, fetched under kAudioUnitRenderSelect, and
  // the instance storage it is called with. A missing one fails before any block is rendered.
  if (fastDispatch) {
    UInt32 size = sizeof renderProc;
    const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                                 kAudioUnitRenderSelect, &renderProc, &size);
    storage = GetComponentInstanceStorage(unit);
    if (status != noErr || !renderProc || !storage)
      return Check(status != noErr ? status : kAudioUnitErr_InvalidProperty, "fast-dispatch render function");
  }

  const size_t channels = size_t(outputChannels);
  // Planar: channel c owns the run starting at c × blockSize, which is why blockSize must not
  // exceed kMaxBlockSize.
  outputStorage.assign(channels * blockSize, 0.0f);
  bufferListStorage.assign(QlmAudioBufferListSize(UInt32(channels)), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(bufferListStorage.data());
  std::vector<const float*> blockPointers(channels);

  size_t done = 0;
  while (done < frames) {
    // Silence during RenderSilence. Live feeds from renderPosition whatever the transport does.
    // Timeline feeds from the transport position (clamped to 0 or more) while playing, and silence
    // when paused, which FeedInput turns into zeros.
    const size_t feed = feedingSilence             ? kSilence
                        : feedMode == Feed::Live ? renderPosition
                        : transport.playing      ? size_t(std::max(transport.position, 0.0))
                                                 : kSilence;
    // NextBlockLength may shorten the block so it ends at the loop end.
    size_t length = NextBlockLength(std::min<size_t>(blockSize, frames - done));
    // A silence feed gives length 0, so RenderToEnd on a paused timeline renders nothing.
    // Otherwise the block is cut to what the source holds at the fed place.
    if (toSignalEnd) length = feed == kSilence ? 0 : signal->FramesFrom(feed, length);
    if (length == 0) break;
    const UInt32 block = UInt32(length);
    list->mNumberBuffers = UInt32(channels);
    for (size_t c = 0; c < channels; ++c) {
      float* data = outputStorage.data() + c * blockSize;
      // Poison the buffer: a unit that leaves it untouched shows up as NaN.
      std::fill(data, data + block, std::nanf(""));
      // One channel per buffer, with a byte size of block × 4.
      list->mBuffers[c] = AudioBuffer{1, block * UInt32(sizeof(float)), data};
      blockPointers[c] = data;
    }
    AudioTimeStamp stamp{};
    // The time stamp counts every rendered frame, not the transport position, so it keeps rising
    // across loops and pauses.
    stamp.mSampleTime = double(renderPosition);
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    // Set before rendering because FeedInput reads it while the unit renders this block.
    lastFeed = feed;
    const OSStatus status = fastDispatch ? renderProc(storage, &flags, &stamp, 0, block, list)
                                         : AudioUnitRender(unit, &flags, &stamp, 0, block, list);
    // Returns before advancing, so a failed block leaves the position where it was.
    if (status != noErr) return Check(status, "render at frame " + std::to_string(renderPosition));
    // The unit may have pointed a buffer at its own memory.
    for (size_t c = 0; c < channels; ++c) blockPointers[c] = static_cast<const float*>(list->mBuffers[c].mData);
    if (sink) sink(blockPointers.data(), outputChannels, block);
    renderPosition += block;
    // Also clears `changed`, so the unit sees a change only during the first block after it.
    AdvanceTransport(block);
    done += block;
    // Progress receives the running total of frames done, not the block size.
    if (progress) progress(done);
  }
  return noErr;
}

size_t HostSession::NextBlockLength(size_t wanted) const
{
  const Transport& t = transport;
  if (!t.playing || !t.cycling || t.position >= t.cycleEnd) return wanted;
  const double toLoopEnd = std::ceil(t.cycleEnd - t.position);
  return toLoopEnd >= 1.0 && toLoopEnd < double(wanted) ? size_t(toLoopEnd) : wanted;
}

// Wraps only when this block crossed the loop end from before it; a position already past the end
// keeps running. Continuing the example, 1000 + 301 = 1301 ≥ 1300.5, so the position jumps to
// cycleStart and the fraction beyond the end is dropped.
void HostSession::AdvanceTransport(size_t frames)
{
  transport.changed = false;
  if (!transport.playing) return;
  const bool beforeLoopEnd = transport.position < transport.cycleEnd;
  transport.position += double(frames);
  if (transport.cycling && beforeLoopEnd && transport.position >= transport.cycleEnd)
    transport.position = transport.cycleStart;
}

void HostSession::Play()
{
  // Marks a change only when the state actually flips; |= keeps a change not yet reported.
  transport.changed |= !transport.playing;
  transport.playing = true;
}

void HostSession::Pause()
{
  transport.changed |= transport.playing;
  transport.playing = false;
}

void HostSession::Stop()
{
  Pause();
  // Stop is Pause followed by Locate(0).
  Locate(0.0);
}

void HostSession::Locate(double sample)
{
  transport.changed |= sample != transport.position;
  transport.position = sample;
}

// Samples = beat × 60 / tempo × rate; beat 8 at 120 bpm and 48 kHz gives 192000.
void HostSession::LocateToBeat(double beat) { Locate(beat * kSecondsPerMinute / transport.tempo * Rate()); }

bool HostSession::Loop(double start, double end)
{
  // The negated test also refuses NaN and a negative start. Loop always marks a change, even when
  // the range is unchanged.
  if (!(start >= 0.0 && start < end)) return false;
  transport.cycling = true;
  transport.cycleStart = start;
  transport.cycleEnd = end;
  transport.changed = true;
  return true;
}

void HostSession::EndLoop()
{
  transport.changed |= transport.cycling;
  transport.cycling = false;
}

bool HostSession::SetTempo(double beatsPerMinute)
{
  // Refuses 0, negatives and NaN; a new tempo does not mark the transport as changed.
  if (!(beatsPerMinute > 0.0)) return false;
  transport.tempo = beatsPerMinute;
  return true;
}

double HostSession::Rate() const { return signal ? signal->SampleRate() : kRateBeforeASignal; }

OSStatus HostSession::GetState(CFPropertyListRef& state)
{
  state = nullptr;
  // The class-info property hands back a property-list reference, so the size is that of one
  // pointer.
  UInt32 size = sizeof state;
  return Check(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
               "reading the state");
}

OSStatus HostSession::SetState(CFPropertyListRef state)
{
  // The address of the reference is passed, matching the pointer-sized value GetState reads.
  return Check(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                    sizeof state),
               "restoring the state");
}

// Called by the unit during AudioUnitRender or the fast-dispatch call. It reads from lastFeed, not
// from the stamp's time. Buffers beyond the signal's channels, and every buffer under a silence
// feed, get zeros. A buffer too small for `frames` floats is refused.
OSStatus HostSession::FeedInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
                                UInt32 frames, AudioBufferList* data)
{
  auto* session = static_cast<HostSession*>(refCon);
  if (!session->signal || !data || !stamp) return kAudioUnitErr_NoConnection;
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    AudioBuffer& buffer = data->mBuffers[b];
    if (!buffer.mData || buffer.mDataByteSize < frames * sizeof(float)) return kAudioUnitErr_InvalidPropertyValue;
    auto* out = static_cast<float*>(buffer.mData);
    if (int(b) < session->signal->Channels() && session->lastFeed != kSilence)
      session->signal->Read(int(b), session->lastFeed, frames, out);
    else
      std::fill(out, out + frames, 0.0f);
  }
  return noErr;
}

OSStatus HostSession::BeatAndTempo(void* user, Float64* beat, Float64* tempo)
{
  auto* session = static_cast<HostSession*>(user);
  const Transport& t = session->transport;
  if (tempo) *tempo = t.tempo;
  // Beats = position / rate × tempo / 60; 96000 samples at 48 kHz and 120 bpm gives 4 beats.
  if (beat) *beat = t.position / session->Rate() * t.tempo / kSecondsPerMinute;
  return noErr;
}

OSStatus HostSession::MusicalTime(void*, UInt32* offsetToNextBeat, Float32* numerator, UInt32* denominator,
                                  Float64* downBeat)
{
  // Always 4/4, with the next beat and the downbeat reported at 0.
  if (offsetToNextBeat) *offsetToNextBeat = 0;
  if (numerator) *numerator = 4.0f;
  if (denominator) *denominator = 4;
  if (downBeat) *downBeat = 0.0;
  return noErr;
}

OSStatus HostSession::ReportTransport(void* user, Boolean* playing, Boolean* changed, Float64* sample,
                                      Boolean* cycling, Float64* cycleStart, Float64* cycleEnd)
{
  auto* session = static_cast<HostSession*>(user);
  const Transport& t = session->transport;
  // The position is reported in samples, but the loop bounds are converted to beats. A cycleEnd of
  // 96000 at 48 kHz and 120 bpm reports 4.
  const double beatsPerSample = t.tempo / kSecondsPerMinute / session->Rate();
  if (playing) *playing = t.playing;
  if (changed) *changed = t.changed;
  if (sample) *sample = t.position;
  if (cycling) *cycling = t.cycling;
  if (cycleStart) *cycleStart = t.cycleStart * beatsPerSample;
  if (cycleEnd) *cycleEnd = t.cycleEnd * beatsPerSample;
  return noErr;
}

}  // namespace qlmhost
