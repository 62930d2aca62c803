// Drives the meter unit through its component entry as a host whose saved
// projects and property records are arbitrary: class-info dictionaries built
// from the input or spoiled from the unit's own state, property records of
// every settable kind, the parameter-text records, parameter values and the
// unit's life-cycle calls. Pointers inside records are never input bytes: a
// host hands valid procedures or none, so each is null or one of ours.
//
// It also renders, as hosts do: after a stream format it chose, on two
// render threads in turn (the fuzzer's own and one worker that takes a
// block while the fuzzer waits, so the two never render at once), through
// the fast-dispatch function or the entry, each block preceded by a
// parameter set by fast dispatch, as a scheduled event or through the
// entry; a preset recall (time base, channel configuration and standard
// between two blocks); bursts of resets; transport restarts with auto-reset;
// and a close from inside a render notification, after which the unit must
// be gone.
//
// After every step: every parameter reads back finite and inside its range;
// a refused class-info state left the saved state byte for byte as it was;
// an accepted one saves a state the unit accepts again; a rendered block is
// finite.
//
// The seeds in seeds/fuzz_binding/ are written by binding_seeds.py, which
// spells the input the way FuzzedDataProvider reads it.
//
// The meter is built without its window (the graphics factory below makes
// none), so the run measures the binding and the state reader, not drawing.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"
#include "standins/AudioUnit/AudioUnit.h"
#include "standins/AudioUnit/Components.h"
#include "standins/CoreFoundation/CoreFoundation.h"

IGraphics* MakeGraphics(IPlugBase*, int, int, int) { return nullptr; }

namespace {

IPlugAU* MakeMeter() {
  IPlugInstanceInfo info;
  info.mBundleID.Set(BUNDLE_ID);
  info.mCocoaViewFactoryClassName.Set(VIEW_FACTORY_CLASS);
  return new Quorvel_Loudness_Meter(info);
}

ComponentResult MeterEntry(ComponentParameters* params, void* storage) {
  return IPlugAU::IPlugAUEntry(params, storage, &MakeMeter);
}

constexpr ComponentDescription kMeterDescription{PLUG_TYPE_CODE, PLUG_UNIQUE_ID, PLUG_MFR_ID, 0, 0};

Component MeterComponent() {
  static const Component component = RegisterComponentEntry(&kMeterDescription, &MeterEntry, PLUG_NAME);
  return component;
}

// ---- procedures a host may hand over ------------------------------------------

OSStatus Silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* data) {
  if (!data) return noErr;
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    if (data->mBuffers[b].mData) std::memset(data->mBuffers[b].mData, 0, frames * sizeof(float));
  }
  return noErr;
}
// What the host's transport says; the call-backs read it through their user
// data, or a playing transport at the start when they have none.
struct Transport {
  bool playing = true;
  bool changed = false;
  double sample = 0.0;
};
constexpr double kTempo = 120.0;
constexpr double kSamplesPerBeat = 22050.0;  // at 44.1 kHz

OSStatus BeatAndTempo(void* user, Float64* beat, Float64* tempo) {
  const auto* transport = static_cast<const Transport*>(user);
  if (beat) *beat = transport ? transport->sample / kSamplesPerBeat : 1.0;
  if (tempo) *tempo = kTempo;
  return noErr;
}
OSStatus MusicalTime(void*, UInt32* delta, Float32* numerator, UInt32* denominator, Float64* downBeat) {
  if (delta) *delta = 0;
  if (numerator) *numerator = 4.0f;
  if (denominator) *denominator = 4;
  if (downBeat) *downBeat = 0.0;
  return noErr;
}
OSStatus TransportState(void* user, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                        Float64* cycleStart, Float64* cycleEnd) {
  const Transport transport = user ? *static_cast<const Transport*>(user) : Transport{};
  if (playing) *playing = transport.playing;
  if (changed) *changed = transport.changed;
  if (sample) *sample = transport.sample;
  if (cycling) *cycling = false;
  if (cycleStart) *cycleStart = 0.0;
  if (cycleEnd) *cycleEnd = 0.0;
  return noErr;
}
OSStatus MidiOut(void*, const AudioTimeStamp*, UInt32, const MIDIPacketList*) { return noErr; }

// A tone at -20 dBFS on every channel (1 kHz at 48 kHz), so the meter has
// loudness to gate.
constexpr double kRadiansPerSample = 2.0 * 3.14159265358979323846 * 1000.0 / 48000.0;
OSStatus Tone(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, UInt32, UInt32 frames,
              AudioBufferList* data) {
  if (!data || !timestamp) return noErr;
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(data->mBuffers[b].mData);
    if (!samples) continue;
    for (UInt32 i = 0; i < frames; ++i)
      samples[i] = 0.1f * static_cast<float>(std::sin(kRadiansPerSample * (timestamp->mSampleTime + i)));
  }
  return noErr;
}

// ---- a second render thread ----------------------------------------------------

// Many hosts render each block on whichever worker thread is free. This one
// runs a job while the caller waits for it, so the unit sees its blocks come
// from two threads in turn but never from both at once. It lives for the
// whole process.
class RenderWorker {
public:
  static RenderWorker& Get() {
    static RenderWorker* worker = new RenderWorker;  // never destroyed: its thread runs to the end
    return *worker;
  }
  void Run(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mMutex);
    mJob = &job;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mJob == nullptr; });
  }

private:
  RenderWorker() { std::thread([this] { Serve(); }).detach(); }
  void Serve() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mChanged.wait(lock, [this] { return mJob != nullptr; });
      (*mJob)();
      mJob = nullptr;
      mChanged.notify_all();
    }
  }
  std::mutex mMutex;
  std::condition_variable mChanged;
  const std::function<void()>* mJob = nullptr;
};

// ---- outside values ------------------------------------------------------------

CFStringRef TextFrom(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(80);
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// Sets key to an input-chosen value: none, a number, a text or bytes.
void SetValueFrom(FuzzedDataProvider& in, CFMutableDictionaryRef dict, CFStringRef key, SInt32 likely) {
  CFTypeRef value = nullptr;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: CFDictionaryRemoveValue(dict, key); return;
    case 1: value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &likely); break;
    case 2: {
      const SInt32 number = in.ConsumeIntegral<SInt32>();
      value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &number);
      break;
    }
    case 3: value = TextFrom(in); break;
    default: {
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
      value = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
      break;
    }
  }
  if (!value) return;
  CFDictionarySetValue(dict, key, value);
  CFRelease(value);
}

// ---- the unit --------------------------------------------------------------------

class Host {
public:
  explicit Host(AudioUnit unit) : mUnit(unit) {
    for (AudioUnitParameterID id = 0;; ++id) {
      AudioUnitParameterInfo info{};
      UInt32 size = sizeof info;
      if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size))
        break;
      if (info.cfNameString) CFRelease(info.cfNameString);
      if (info.unitName) CFRelease(info.unitName);
      mRanges.push_back({info.minValue, info.maxValue});
    }
    mStorage = GetComponentInstanceStorage(mUnit);
    UInt32 size = sizeof mRender;
    AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitRenderSelect,
                         &mRender, &size);
    size = sizeof mSetParam;
    AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global, kAudioUnitSetParameterSelect,
                         &mSetParam, &size);
    if (!mRender || !mSetParam) __builtin_trap();
    mSamples.resize(static_cast<size_t>(kMaxChannels) * kBufferFrames);
    mBufferList.resize(QlmAudioBufferListSize(kMaxChannels));
  }

  void Step(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: RestoreSpoiledState(in); break;
      case 1: RestoreBuiltState(in); break;
      case 2: SetPropertyRecord(in); break;
      case 3: AskParameterText(in); break;
      case 4: SetParameter(in); break;
      case 5: LifeCycle(in); break;
      case 6: Negotiate(in); break;
      case 7: RenderBlocks(in); break;
      case 8: RecallPreset(in); break;
      case 9: ResetBurst(in); break;
      case 10: RestartTransport(in); break;
      default: CloseFromRender(in); break;
    }
    if (!mClosed) CheckParameters();
  }

  // The unit was closed from one of its render notifications.
  bool Closed() const { return mClosed; }

private:
  CFDictionaryRef SavedState() {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr ||
        !state)
      __builtin_trap();
    return static_cast<CFDictionaryRef>(state);
  }
  static std::vector<uint8_t> DataOf(CFDictionaryRef state) {
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    if (!data) return {};
    return std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
  }
  OSStatus Restore(CFPropertyListRef state) {
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
  }

  // A restore either takes the state whole or leaves the saved state as it was.
  void RestoreAndCheck(CFDictionaryRef state) {
    CFDictionaryRef before = SavedState();
    const OSStatus status = Restore(state);
    CFDictionaryRef after = SavedState();
    if (status != noErr && DataOf(before) != DataOf(after)) __builtin_trap();
    if (status == noErr && Restore(after) != noErr) __builtin_trap();
    CFRelease(before);
    CFRelease(after);
  }

  void RestoreSpoiledState(FuzzedDataProvider& in) {
    CFDictionaryRef own = SavedState();
    CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, own);
    std::vector<uint8_t> bytes = DataOf(own);
    CFRelease(own);
    const int edits = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
      const size_t at = in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
      // Whole values as well as single bytes: counts and doubles.
      const size_t width = in.PickValueInArray({1, 4, 8});
      for (size_t b = 0; b < width && at + b < bytes.size(); ++b) bytes[at + b] = in.ConsumeIntegral<uint8_t>();
    }
    if (in.ConsumeBool()) bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() + 16));
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(state, CFSTR("data"), data);
    CFRelease(data);
    if (in.ConsumeBool()) SetKeyFrom(in, state);
    RestoreAndCheck(state);
    CFRelease(state);
  }

  void RestoreBuiltState(FuzzedDataProvider& in) {
    CFMutableDictionaryRef state =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (int key = 0; key < 6; ++key) SetKeyFrom(in, state, key);
    RestoreAndCheck(state);
    CFRelease(state);
  }

  void SetKeyFrom(FuzzedDataProvider& in, CFMutableDictionaryRef state, int key = -1) {
    const SInt32 likely[] = {0x10500, static_cast<SInt32>(kMeterDescription.componentType),
                             static_cast<SInt32>(kMeterDescription.componentSubType),
                             static_cast<SInt32>(kMeterDescription.componentManufacturer), 0, 0};
    const CFStringRef keys[] = {CFSTR("version"), CFSTR("type"), CFSTR("subtype"),
                                CFSTR("manufacturer"), CFSTR("name"), CFSTR("data")};
    if (key < 0) key = in.ConsumeIntegralInRange(0, 5);
    SetValueFrom(in, state, keys[key], likely[key]);
  }

  void SetPropertyRecord(FuzzedDataProvider& in) {
    const AudioUnitScope scope = in.ConsumeIntegralInRange<AudioUnitScope>(0, 4);
    const AudioUnitElement element = in.ConsumeIntegralInRange<AudioUnitElement>(0, 3);
    alignas(8) uint8_t record[64] = {};
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof record);
    if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size());
    const AudioUnitPropertyID id = in.PickValueInArray<AudioUnitPropertyID>(
        {kAudioUnitProperty_MakeConnection, kAudioUnitProperty_SampleRate, kAudioUnitProperty_StreamFormat,
         kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitProperty_BypassEffect,
         kAudioUnitProperty_SetRenderCallback, kAudioUnitProperty_HostCallbacks, kAudioUnitProperty_CurrentPreset,
         kAudioUnitProperty_PresentPreset, kAudioUnitProperty_OfflineRender, kAudioUnitProperty_AUHostIdentifier,
         kAudioUnitProperty_MIDIOutputCallback, kAudioUnitProperty_ParameterList, kAudioUnitProperty_Latency,
         kAudioUnitProperty_ElementName, 999});
    CFStringRef text = nullptr;
    const bool withProcedures = in.ConsumeBool();
    switch (id) {
      case kAudioUnitProperty_MakeConnection:
        reinterpret_cast<AudioUnitConnection*>(record)->sourceAudioUnit = nullptr;
        break;
      case kAudioUnitProperty_SetRenderCallback:
        *reinterpret_cast<AURenderCallbackStruct*>(record) = {withProcedures ? &Silence : nullptr, nullptr};
        break;
      case kAudioUnitProperty_HostCallbacks:
        *reinterpret_cast<HostCallbackInfo*>(record) =
            withProcedures ? HostCallbackInfo{nullptr, &BeatAndTempo, &MusicalTime, &TransportState, nullptr}
                           : HostCallbackInfo{};
        break;
      case kAudioUnitProperty_MIDIOutputCallback:
        *reinterpret_cast<AUMIDIOutputCallbackStruct*>(record) = {withProcedures ? &MidiOut : nullptr, nullptr};
        break;
      case kAudioUnitProperty_CurrentPreset:
      case kAudioUnitProperty_PresentPreset:
        text = withProcedures ? TextFrom(in) : nullptr;
        reinterpret_cast<AUPreset*>(record)->presetName = text;
        break;
      case kAudioUnitProperty_AUHostIdentifier:
        text = withProcedures ? TextFrom(in) : nullptr;
        reinterpret_cast<AUHostIdentifier*>(record)->hostName = text;
        break;
      default:
        break;
    }
    AudioUnitSetProperty(mUnit, id, scope, element, record, sizeof record);
    if (text) CFRelease(text);
  }

  void AskParameterText(FuzzedDataProvider& in) {
    const AudioUnitParameterID param = in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 40);
    UInt32 size = 0;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const AudioUnitParameterValue value = in.ConsumeFloatingPoint<float>();
        AudioUnitParameterStringFromValue record{param, in.ConsumeBool() ? &value : nullptr, nullptr};
        size = sizeof record;
        AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &record,
                             &size);
        if (record.outString) CFRelease(record.outString);
        break;
      }
      case 1: {
        CFStringRef text = in.ConsumeBool() ? TextFrom(in) : nullptr;
        AudioUnitParameterValueFromString record{param, text, 0.0f};
        size = sizeof record;
        AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &record,
                             &size);
        if (text) CFRelease(text);
        break;
      }
      default: {
        AudioUnitParameterNameInfo record{param, in.ConsumeIntegral<SInt32>(), nullptr};
        size = sizeof record;
        const AudioUnitPropertyID id =
            in.ConsumeBool() ? kAudioUnitProperty_ParameterIDName : kAudioUnitProperty_ParameterClumpName;
        AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &record, &size);
        if (record.outName) CFRelease(record.outName);
        break;
      }
    }
  }

  void SetParameter(FuzzedDataProvider& in) {
    const AudioUnitParameterID id = in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 40);
    AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, in.ConsumeFloatingPoint<float>(), 0);
  }

  void LifeCycle(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: AudioUnitInitialize(mUnit); break;
      case 1: AudioUnitUninitialize(mUnit); break;
      default: AudioUnitReset(mUnit, kAudioUnitScope_Global, 0); break;
    }
  }

  // ---- rendering ---------------------------------------------------------------

  // A stream format on both sides, the block size, the tone as input and the
  // transport call-backs, then initialise. Any of it may be refused.
  void Negotiate(FuzzedDataProvider& in) {
    mChannels = in.PickValueInArray<UInt32>({2, 1, 6, 8});
    // The unit's own rate first: a change of rate prepares the engine anew,
    // which costs an input more than all its renders.
    const double rate = in.PickValueInArray({44100.0, 48000.0, 96000.0, 8000.0, 192000.0});
    mMaxFrames = in.PickValueInArray<UInt32>({512, 64, 1024, 4096, 1});
    AudioUnitUninitialize(mUnit);
    AudioStreamBasicDescription format;
    IPlugAU::MakeDefaultASBD(&format, rate, static_cast<int>(mChannels), false);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
      AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
    AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &mMaxFrames,
                         sizeof mMaxFrames);
    const AURenderCallbackStruct input{&Tone, nullptr};
    AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input, sizeof input);
    const HostCallbackInfo callbacks{&mTransport, &BeatAndTempo, &MusicalTime, &TransportState, nullptr};
    AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                         sizeof callbacks);
    AudioUnitInitialize(mUnit);
  }

  void RenderBlocks(FuzzedDataProvider& in) {
    const int blocks = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < blocks && !mClosed; ++i) RenderBlock(ChooseBlock(in));
  }

  // The time base, the channel configuration and the standard set between
  // two blocks, as a preset recall or an undo does.
  void RecallPreset(FuzzedDataProvider& in) {
    RenderBlock(ChooseBlock(in));
    for (int param : {qlm::kHistogramMode, qlm::kChannelConfiguration, qlm::kLoudnessStandard}) {
      const int how = in.ConsumeIntegralInRange(0, 2);
      const float value = ChooseValue(in, param);
      SetParam(how, static_cast<AudioUnitParameterID>(param), value);
    }
    RenderBlock(ChooseBlock(in));
  }

  // A reset before each of a run of blocks: the reset call, or a change of
  // time base set in one of the ways, with the blocks on either thread.
  void ResetBurst(FuzzedDataProvider& in) {
    const int blocks = in.ConsumeIntegralInRange(2, 10);
    const int how = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < blocks && !mClosed; ++i) {
      Block block;
      block.onWorker = i % 2 == 1;
      block.setHow = how == 3 ? kNoSet : how;
      block.param = qlm::kHistogramMode;
      block.value = static_cast<float>(1 + i % 4);
      if (how == 3) AudioUnitReset(mUnit, kAudioUnitScope_Global, 0);
      RenderBlock(block);
    }
  }

  // Transport restarts with auto-reset: stopped for a block, back to the
  // start, then playing for a few blocks, again and again.
  void RestartTransport(FuzzedDataProvider& in) {
    SetParam(in.ConsumeIntegralInRange(0, 2), qlm::kAutoReset, 1.0f);
    const int restarts = in.ConsumeIntegralInRange(1, 10);
    const int blocksBetween = in.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < restarts && !mClosed; ++i) {
      mTransport = Transport{false, true, mTransport.sample};
      RenderBlock(Block{});
      mTransport = Transport{true, true, 0.0};
      for (int b = 0; b < blocksBetween && !mClosed; ++b) {
        RenderBlock(Block{b % 2 == 1});
        mTransport.changed = false;
      }
    }
  }

  // A host that closes the unit from its own render notification; the
  // render that was running must finish without the unit, which is gone
  // once the render returns.
  void CloseFromRender(FuzzedDataProvider& in) {
    mCloseAt = in.ConsumeBool() ? kAudioUnitRenderAction_PreRender : kAudioUnitRenderAction_PostRender;
    if (AudioUnitAddRenderNotify(mUnit, &CloseInNotification, this) != noErr) __builtin_trap();
    RenderBlock(ChooseBlock(in));
    if (mClosed) return;
    // The render was refused before its notifications: the unit stays.
    AudioUnitRemoveRenderNotify(mUnit, &CloseInNotification, this);
  }

  static OSStatus CloseInNotification(void* host, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                      UInt32, AudioBufferList*) {
    auto* self = static_cast<Host*>(host);
    if (self->mClosed || !(*flags & self->mCloseAt)) return noErr;
    if (CloseComponent(self->mUnit) != noErr) __builtin_trap();
    self->mClosed = true;
    return noErr;
  }

  static constexpr int kNoSet = -1;
  // How many frames a block has.
  enum { kBlockSizeFrames, kOneFrame, kHalfBlock, kOneAboveBlockSize };
  static constexpr UInt32 kMaxChannels = 8;
  static constexpr UInt32 kMaxFrames = 4096;  // the largest block size Negotiate sets
  // A block of one frame more than the block size must fit the host's buffers too.
  static constexpr UInt32 kBufferFrames = kMaxFrames + 1;

  // One block as a host's render thread makes it.
  struct Block {
    bool onWorker = false;
    bool fast = true;
    int setHow = kNoSet;  // a parameter set just before the render, on its thread
    AudioUnitParameterID param = 0;
    float value = 0.0f;
    int frames = kBlockSizeFrames;
  };

  Block ChooseBlock(FuzzedDataProvider& in) {
    Block block;
    block.onWorker = in.ConsumeBool();
    block.fast = in.ConsumeBool();
    block.setHow = in.ConsumeIntegralInRange(kNoSet, 2);
    if (block.setHow != kNoSet) {
      // One past the last parameter: an id the unit refuses.
      block.param = in.ConsumeIntegralInRange<AudioUnitParameterID>(0, static_cast<AudioUnitParameterID>(mRanges.size()));
      block.value = ChooseValue(in, static_cast<int>(block.param));
    }
    block.frames = in.PickValueInArray({kBlockSizeFrames, kOneFrame, kHalfBlock, kOneAboveBlockSize});
    return block;
  }

  // A value on the tenths of the parameter's range, from a tenth below it to
  // a tenth above.
  float ChooseValue(FuzzedDataProvider& in, int param) {
    const int step = in.ConsumeIntegralInRange(-1, 11);
    if (param < 0 || param >= static_cast<int>(mRanges.size())) return static_cast<float>(step);
    const Range range = mRanges[static_cast<size_t>(param)];
    return range.min + (range.max - range.min) * static_cast<float>(step) / 10.0f;
  }

  // By fast dispatch, as a scheduled event or through the entry.
  void SetParam(int how, AudioUnitParameterID param, float value) {
    switch (how) {
      case 0: mSetParam(mStorage, param, kAudioUnitScope_Global, 0, value, 0); break;
      case 1: {
        AudioUnitParameterEvent event{};
        event.scope = kAudioUnitScope_Global;
        event.parameter = param;
        event.eventType = kParameterEvent_Immediate;
        event.eventValues.immediate.value = value;
        AudioUnitScheduleParameters(mUnit, &event, 1);
        break;
      }
      default: AudioUnitSetParameter(mUnit, param, kAudioUnitScope_Global, 0, value, 0); break;
    }
  }

  // The maximum the host set, even when the unit refused it, so the unit's
  // own check of the frame count is reached too.
  UInt32 FramesOf(const Block& block) const {
    switch (block.frames) {
      case kOneFrame: return 1;
      case kHalfBlock: return std::max<UInt32>(1, mMaxFrames / 2);
      case kOneAboveBlockSize: return mMaxFrames + 1;
      default: return mMaxFrames;
    }
  }

  void RenderBlock(const Block& block) {
    if (mClosed) return;
    const UInt32 frames = FramesOf(block);
    AudioBufferList* list = reinterpret_cast<AudioBufferList*>(mBufferList.data());
    list->mNumberBuffers = mChannels;
    for (UInt32 c = 0; c < mChannels; ++c)
      list->mBuffers[c] = AudioBuffer{1, frames * static_cast<UInt32>(sizeof(float)), &mSamples[c * kBufferFrames]};
    AudioTimeStamp timestamp{};
    timestamp.mSampleTime = mSampleTime;
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    const std::function<void()> job = [&] {
      if (block.setHow != kNoSet) SetParam(block.setHow, block.param, block.value);
      AudioUnitRenderActionFlags flags = 0;
      if (block.fast)
        mRender(mStorage, &flags, &timestamp, 0, frames, list);
      else
        AudioUnitRender(mUnit, &flags, &timestamp, 0, frames, list);
    };
    if (block.onWorker)
      RenderWorker::Get().Run(job);
    else
      job();
    if (mClosed && GetComponentInstanceStorage(mUnit)) __builtin_trap();
    for (UInt32 c = 0; c < mChannels; ++c)
      for (UInt32 i = 0; i < frames; ++i)
        if (!std::isfinite(mSamples[c * kBufferFrames + i])) __builtin_trap();
    mSampleTime += frames;
    if (mTransport.playing) mTransport.sample += frames;
  }

  void CheckParameters() {
    for (size_t id = 0; id < mRanges.size(); ++id) {
      AudioUnitParameterValue value = 0.0f;
      if (AudioUnitGetParameter(mUnit, static_cast<AudioUnitParameterID>(id), kAudioUnitScope_Global, 0, &value))
        __builtin_trap();
      if (!std::isfinite(value) || value < mRanges[id].min || value > mRanges[id].max) __builtin_trap();
    }
  }

  struct Range {
    float min;
    float max;
  };
  AudioUnit mUnit;
  std::vector<Range> mRanges;
  void* mStorage = nullptr;
  AudioUnitRenderProc mRender = nullptr;
  AudioUnitSetParameterProc mSetParam = nullptr;
  UInt32 mChannels = 2;
  UInt32 mMaxFrames = IPlugAU::kDefaultBlockSize;
  std::vector<float> mSamples;
  std::vector<unsigned char> mBufferList;
  double mSampleTime = 0.0;
  Transport mTransport;
  AudioUnitRenderActionFlags mCloseAt = 0;
  bool mClosed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider in(data, size);
  AudioUnit unit = nullptr;
  if (OpenAComponent(MeterComponent(), &unit) != noErr) __builtin_trap();
  bool closed = false;
  {
    Host host(unit);
    for (int step = 0; step < 16 && in.remaining_bytes() > 0 && !host.Closed(); ++step) host.Step(in);
    closed = host.Closed();
  }
  if (!closed) CloseComponent(unit);
  return 0;
}
