// A minimal pass-through unit for testing the host program and the platform
// stand-ins without the real plug-in: one input and one output bus of 1 to 8
// channels, 32-bit float non-interleaved only, one parameter ("Level", 0 to
// 10, not applied to the audio), input from a render call-back, a class-info
// state whose "data" holds the parameter and the frames rendered. The state
// also carries, under "transport", what the host's transport call-backs
// reported at each render call (see TransportReport), so tests can see the
// transport as a unit sees it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "standins/AudioUnit/AudioUnit.h"

namespace {

constexpr OSType kSubtype = 0x46616B65;       // 'Fake'
constexpr OSType kManufacturer = 0x51727674;  // 'Qrvt'
// Bounds the channel count a stream format may set, and sizes the stack buffer list Render builds
// for input.
constexpr UInt32 kMaxChannels = 8;
// The largest slice size that MaximumFramesPerSlice accepts.
constexpr UInt32 kMaxFramesCap = 65536;

// One render call as the unit saw it.
struct TransportReport {
  // Every field is a double, flags as 0 or 1, so the reports vector can go into the state as raw
  // bytes, sizeof(TransportReport) each, and be read back as one array.
  double frames, playing, changed, sample, beat, tempo, cycling, cycleStart, cycleEnd;
};

struct FakeUnit {
  AudioUnit instance = nullptr;
  double sampleRate = 44100.0;
  UInt32 maxFrames = 1024;
  UInt32 inputChannels = 2;
  UInt32 outputChannels = 2;
  // The call-back Render pulls input from. A null inputProc leaves the input silent.
  AURenderCallbackStruct input{};
  // Either transport call-back may be null, and AskTransport then leaves its fields at zero.
  HostCallbackInfo host{};
  // The one parameter, clamped to 0..10 when set. It is stored and reported but never applied to
  // the audio.
  float level = 1.0f;
  // A double, so the state chunk carries it as 8 bytes. Reset zeroes it and a class-info restore
  // overwrites it.
  double framesRendered = 0;
  bool initialized = false;
  // Planar input: channel c occupies frames samples starting at c * frames.
  std::vector<float> scratch;
  // One entry per accepted render call, appended before input is pulled. Neither Reset nor a
  // class-info restore clears it.
  std::vector<TransportReport> reports;
};

TransportReport AskTransport(const HostCallbackInfo& host, UInt32 frames)
{
  // The frame count is filled in; every other field stays zero unless a call-back writes it.
  TransportReport report{double(frames), 0, 0, 0, 0, 0, 0, 0, 0};
  if (host.transportStateProc) {
    // Boolean temporaries, because the call-back writes Boolean while the report stores doubles.
    Boolean playing = 0, changed = 0, cycling = 0;
    host.transportStateProc(host.hostUserData, &playing, &changed, &report.sample, &cycling, &report.cycleStart,
                            &report.cycleEnd);
    report.playing = playing;
    report.changed = changed;
    report.cycling = cycling;
  }
  if (host.beatAndTempoProc) host.beatAndTempoProc(host.hostUserData, &report.beat, &report.tempo);
  return report;
}

OSStatus GetProperty(FakeUnit& unit, UInt32 id, UInt32 scope, UInt32 element, void* data, UInt32* size,
                     Boolean* writable)
{
  // Size and writability go out only through non-null pointers. The same code thus answers
  // GetPropertyInfo, where data is null, and GetProperty, where writable is null.
  auto answer = [&](UInt32 bytes, bool canWrite) {
    if (size) *size = bytes;
    if (writable) *writable = canWrite;
  };
  switch (id) {
    case kAudioUnitProperty_ClassInfo: {
      answer(sizeof(CFPropertyListRef), true);
      // Info requests stop here, before any dictionary is built.
      if (!data) return noErr;
      // A fresh dictionary per call, returned with its creation reference for the caller to
      // release. Each value is released after insertion because the dictionary's value call-backs
      // retain it.
      CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
      const SInt32 codes[] = {1, SInt32(kAudioUnitType_Effect), SInt32(kSubtype), SInt32(kManufacturer)};
      const char* keys[] = {"version", "type", "subtype", "manufacturer"};
      for (int i = 0; i < 4; ++i) {
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &codes[i]);
        CFDictionarySetValue(state, QlmCFStringMakeConstant(keys[i]), number);
        CFRelease(number);
      }
      CFDictionarySetValue(state, CFSTR("name"), CFSTR(""));
      // 12 bytes: the float level at bytes 0..3, then framesRendered at 4..11, the layout
      // SetProperty reads back.
      UInt8 bytes[12];
      std::memcpy(bytes, &unit.level, 4);
      std::memcpy(bytes + 4, &unit.framesRendered, 8);
      CFDataRef chunk = CFDataCreate(nullptr, bytes, sizeof bytes);
      CFDictionarySetValue(state, CFSTR("data"), chunk);
      CFRelease(chunk);
      // Every report recorded so far, sizeof(TransportReport) bytes each, empty before the first
      // render.
      CFDataRef transport = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(unit.reports.data()),
                                         CFIndex(unit.reports.size() * sizeof(TransportReport)));
      CFDictionarySetValue(state, CFSTR("transport"), transport);
      CFRelease(transport);
      *static_cast<CFPropertyListRef*>(data) = state;
      return noErr;
    }
    case kAudioUnitProperty_SampleRate:
      answer(8, true);
      if (data) *static_cast<Float64*>(data) = unit.sampleRate;
      return noErr;
    case kAudioUnitProperty_ParameterList:
      // The global scope lists one parameter ID, 0, which is the only ID the parameter selectors
      // accept. Other scopes list none.
      answer(scope == kAudioUnitScope_Global ? 4 : 0, false);
      if (data && scope == kAudioUnitScope_Global) *static_cast<UInt32*>(data) = 0;
      return noErr;
    case kAudioUnitProperty_StreamFormat: {
      // Only element 0 is answered. Scopes up to output are accepted, and the global scope gets
      // the output format.
      if (element != 0 || scope > kAudioUnitScope_Output) return kAudioUnitErr_InvalidElement;
      answer(sizeof(AudioStreamBasicDescription), true);
      if (!data) return noErr;
      // Bytes per packet and per frame are 4 because each non-interleaved buffer holds one 32-bit
      // float channel.
      AudioStreamBasicDescription format{unit.sampleRate, kAudioFormatLinearPCM,
                                         kAudioFormatFlagsCanonicalNonInterleaved, 4, 1, 4,
                                         scope == kAudioUnitScope_Input ? unit.inputChannels : unit.outputChannels,
                                         32, 0};
      *static_cast<AudioStreamBasicDescription*>(data) = format;
      return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      answer(4, true);
      if (data) *static_cast<UInt32*>(data) = unit.maxFrames;
      return noErr;
    case kAudioUnitProperty_FastDispatch:
      // The size is answered even for a wrong element, since it is written before the element
      // check.
      answer(sizeof(void*), false);
      if (element != kAudioUnitRenderSelect) return kAudioUnitErr_InvalidElement;
      if (data) *static_cast<AudioUnitRenderProc*>(data) = nullptr;  // filled in by the entry below
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus SetProperty(FakeUnit& unit, UInt32 id, UInt32 scope, UInt32 element, const void* data, UInt32 size)
{
  // Every case reads through data, so null is refused up front.
  if (!data) return kAudioUnitErr_InvalidPropertyValue;
  switch (id) {
    case kAudioUnitProperty_SampleRate: {
      if (size < 8) return kAudioUnitErr_InvalidPropertyValue;
      const double rate = *static_cast<const Float64*>(data);
      // A rate that is not finite or lies outside 1000 to 768000 Hz is refused, and the old rate
      // is kept.
      if (!std::isfinite(rate) || rate < 1000.0 || rate > 768000.0) return kAudioUnitErr_InvalidPropertyValue;
      unit.sampleRate = rate;
      return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
      if (size < sizeof(AudioStreamBasicDescription)) return kAudioUnitErr_InvalidPropertyValue;
      // Only element 0 of the input or output scope can be set.
      if (element != 0 || scope == kAudioUnitScope_Global) return kAudioUnitErr_InvalidElement;
      const auto& format = *static_cast<const AudioStreamBasicDescription*>(data);
      const bool floatPlanar = format.mFormatID == kAudioFormatLinearPCM &&
                               (format.mFormatFlags & kAudioFormatFlagIsFloat) &&
                               (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && format.mBitsPerChannel == 32;
      // For example, 2-channel 32-bit float planar linear PCM passes, while 16-bit, interleaved or
      // 9-channel formats give FormatNotSupported.
      if (!floatPlanar || format.mChannelsPerFrame < 1 || format.mChannelsPerFrame > kMaxChannels)
        return kAudioUnitErr_FormatNotSupported;
      (scope == kAudioUnitScope_Input ? unit.inputChannels : unit.outputChannels) = format.mChannelsPerFrame;
      return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      if (size < 4) return kAudioUnitErr_InvalidPropertyValue;
      const UInt32 frames = *static_cast<const UInt32*>(data);
      // A slice of 0 frames or more than 65536 is refused.
      if (frames == 0 || frames > kMaxFramesCap) return kAudioUnitErr_InvalidPropertyValue;
      unit.maxFrames = frames;
      return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
      if (scope != kAudioUnitScope_Input || element != 0) return kAudioUnitErr_InvalidProperty;
      if (size < sizeof(AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
      // The struct is copied, so the caller's storage need not outlive the call.
      unit.input = *static_cast<const AURenderCallbackStruct*>(data);
      return noErr;
    case kAudioUnitProperty_HostCallbacks:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
      if (size < sizeof(HostCallbackInfo)) return kAudioUnitErr_InvalidPropertyValue;
      unit.host = *static_cast<const HostCallbackInfo*>(data);
      return noErr;
    case kAudioUnitProperty_ClassInfo: {
      // data holds a pointer to the dictionary, not the dictionary itself.
      auto state = *static_cast<const CFDictionaryRef*>(data);
      if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
      SInt32 subtype = 0;
      auto subtypeNumber = static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("subtype")));
      auto chunk = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
      // The state is taken only when its subtype is this unit's and its chunk is exactly 12 bytes.
      // "transport" is not read back.
      if (CFGetTypeID(subtypeNumber) != CFNumberGetTypeID() || !CFNumberGetValue(subtypeNumber, kCFNumberSInt32Type, &subtype) ||
          OSType(subtype) != kSubtype || CFGetTypeID(chunk) != CFDataGetTypeID() || CFDataGetLength(chunk) != 12)
        return kAudioUnitErr_InvalidPropertyValue;
      // The same offsets GetProperty writes.
      std::memcpy(&unit.level, CFDataGetBytePtr(chunk), 4);
      std::memcpy(&unit.framesRendered, CFDataGetBytePtr(chunk) + 4, 8);
      return noErr;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus Render(void* storage, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32 bus, UInt32 frames,
                AudioBufferList* out)
{
  auto& unit = *static_cast<FakeUnit*>(storage);
  // A render needs a timestamp with a valid sample time, bus 0, no more frames than the maximum
  // slice, and an output list. Otherwise nothing is recorded.
  if (!stamp || !(stamp->mFlags & kAudioTimeStampSampleTimeValid) || bus != 0 || frames > unit.maxFrames || !out)
    return kAudioUnitErr_InvalidPropertyValue;
  // The report is recorded before input is pulled, so a failing input call still leaves one.
  unit.reports.push_back(AskTransport(unit.host, frames));
  // Zero-filled, so the channels read as silence when no input call-back is set.
  unit.scratch.assign(size_t(unit.inputChannels) * frames, 0.0f);
  if (unit.input.inputProc) {
    // Sized for the maximum of eight channels, whatever the current count.
    alignas(AudioBufferList) unsigned char listBytes[QlmAudioBufferListSize(kMaxChannels)];
    auto* in = reinterpret_cast<AudioBufferList*>(listBytes);
    in->mNumberBuffers = unit.inputChannels;
    for (UInt32 c = 0; c < unit.inputChannels; ++c)
      in->mBuffers[c] = AudioBuffer{1, frames * 4, unit.scratch.data() + size_t(c) * frames};
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = unit.input.inputProc(unit.input.inputProcRefCon, &flags, stamp, 0, frames, in);
    // A failing input ends the render with its status, and framesRendered is not advanced.
    if (status != noErr) return status;
  }
  for (UInt32 c = 0; c < out->mNumberBuffers; ++c) {
    auto* data = static_cast<float*>(out->mBuffers[c].mData);
    if (!data) continue;
    // Output channels past the input count are zero-filled. For example, 2 inputs into 4 outputs
    // copy channels 0 and 1 and clear 2 and 3. Buffers with null data are skipped.
    if (c < unit.inputChannels) std::copy_n(unit.scratch.data() + size_t(c) * frames, frames, data);
    else std::fill_n(data, frames, 0.0f);
  }
  // Only renders that reach this point are counted.
  unit.framesRendered += frames;
  return noErr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult Fake_Pass_Through_Entry(ComponentParameters* p,
                                                                                          void* storage)
{
  auto* unit = static_cast<FakeUnit*>(storage);
  switch (p->what) {
    case kComponentOpenSelect: {
      // Ownership passes to the instance storage through release(), and kComponentCloseSelect
      // deletes it.
      auto made = std::make_unique<FakeUnit>();
      made->instance = ComponentArg<AudioUnit>(p, 0);
      SetComponentInstanceStorage(made->instance, made.get());
      made.release();
      return noErr;
    }
    case kComponentCloseSelect: delete unit; return noErr;
    case kComponentVersionSelect: return 0x10000;
    case kAudioUnitInitializeSelect: unit->initialized = true; return noErr;
    case kAudioUnitUninitializeSelect: unit->initialized = false; return noErr;
    // Only the frame count is cleared; the reports and the level stay.
    case kAudioUnitResetSelect: unit->framesRendered = 0; return noErr;
    case kAudioUnitGetPropertyInfoSelect:
      // Passing null data makes GetProperty answer only the size and writability.
      return GetProperty(*unit, ComponentArg<UInt32>(p, 0), ComponentArg<UInt32>(p, 1), ComponentArg<UInt32>(p, 2),
                         nullptr, ComponentArg<UInt32*>(p, 3), ComponentArg<Boolean*>(p, 4));
    case kAudioUnitGetPropertySelect: {
      const UInt32 id = ComponentArg<UInt32>(p, 0);
      void* data = ComponentArg<void*>(p, 3);
      const OSStatus status = GetProperty(*unit, id, ComponentArg<UInt32>(p, 1), ComponentArg<UInt32>(p, 2), data,
                                          ComponentArg<UInt32*>(p, 4), nullptr);
      // GetProperty leaves the fast-dispatch slot null, and the render function is written into it
      // here.
      if (status == noErr && id == kAudioUnitProperty_FastDispatch && data)
        *static_cast<AudioUnitRenderProc*>(data) = Render;
      return status;
    }
    case kAudioUnitSetPropertySelect:
      return SetProperty(*unit, ComponentArg<UInt32>(p, 0), ComponentArg<UInt32>(p, 1), ComponentArg<UInt32>(p, 2),
                         ComponentArg<const void*>(p, 3), ComponentArg<UInt32>(p, 4));
    case kAudioUnitGetParameterSelect: {
      // Scope is checked before the ID, so a wrong scope reports InvalidScope even for an unknown
      // ID.
      if (ComponentArg<UInt32>(p, 1) != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      if (ComponentArg<UInt32>(p, 0) != 0) return kAudioUnitErr_InvalidParameter;
      auto* value = ComponentArg<AudioUnitParameterValue*>(p, 3);
      if (!value) return kAudioUnitErr_InvalidPropertyValue;
      *value = unit->level;
      return noErr;
    }
    case kAudioUnitSetParameterSelect: {
      if (ComponentArg<UInt32>(p, 1) != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      if (ComponentArg<UInt32>(p, 0) != 0) return kAudioUnitErr_InvalidParameter;
      // For example, 12.5 is stored as 10 and -1 as 0.
      unit->level = std::clamp(ComponentArg<Float32>(p, 3), 0.0f, 10.0f);
      return noErr;
    }
    case kAudioUnitRenderSelect:
      return Render(unit, ComponentArg<AudioUnitRenderActionFlags*>(p, 0), ComponentArg<const AudioTimeStamp*>(p, 1),
                    ComponentArg<UInt32>(p, 2), ComponentArg<UInt32>(p, 3), ComponentArg<AudioBufferList*>(p, 4));
    default: return badComponentSelector;
  }
}
