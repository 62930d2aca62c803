// Drives the meter unit through its component entry as a host whose saved
// projects and property records are arbitrary: class-info dictionaries built
// from the input or spoiled from the unit's own state, property records of
// every settable kind, the parameter-text records, parameter values and the
// unit's life-cycle calls. Pointers inside records are never input bytes: a
// host hands valid procedures or none, so each is null or one of ours.
//
// After every step: every parameter reads back finite and inside its range;
// a refused class-info state left the saved state byte for byte as it was;
// an accepted one saves a state the unit accepts again.
//
// The meter is built without its window (the graphics factory below makes
// none), so the run measures the binding and the state reader, not drawing.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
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
OSStatus BeatAndTempo(void*, Float64* beat, Float64* tempo) {
  if (beat) *beat = 1.0;
  if (tempo) *tempo = 120.0;
  return noErr;
}
OSStatus MusicalTime(void*, UInt32* delta, Float32* numerator, UInt32* denominator, Float64* downBeat) {
  if (delta) *delta = 0;
  if (numerator) *numerator = 4.0f;
  if (denominator) *denominator = 4;
  if (downBeat) *downBeat = 0.0;
  return noErr;
}
OSStatus TransportState(void*, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                        Float64* cycleStart, Float64* cycleEnd) {
  if (playing) *playing = true;
  if (changed) *changed = false;
  if (sample) *sample = 0.0;
  if (cycling) *cycling = false;
  if (cycleStart) *cycleStart = 0.0;
  if (cycleEnd) *cycleEnd = 0.0;
  return noErr;
}
OSStatus MidiOut(void*, const AudioTimeStamp*, UInt32, const MIDIPacketList*) { return noErr; }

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
  }

  void Step(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: RestoreSpoiledState(in); break;
      case 1: RestoreBuiltState(in); break;
      case 2: SetPropertyRecord(in); break;
      case 3: AskParameterText(in); break;
      case 4: SetParameter(in); break;
      default: LifeCycle(in); break;
    }
    CheckParameters();
  }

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider in(data, size);
  AudioUnit unit = nullptr;
  if (OpenAComponent(MeterComponent(), &unit) != noErr) __builtin_trap();
  {
    Host host(unit);
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) host.Step(in);
  }
  CloseComponent(unit);
  return 0;
}
