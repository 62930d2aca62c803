// Property negotiation: what the unit answers and what it accepts.
//
// Every answer goes through PropertyQuery::Answer: it reports the size and
// the writable flag, and writes only when the caller offered room for the
// whole record. Every setting checks its scope, the offered size and the
// data pointer, and validates the values, before it changes anything.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "WDL/IPlug/IPlugAU.h"

namespace {

// AnswerCocoaUI offers the Cocoa view only when the Gestalt system version is at least this value;
// a lower version answers InvalidProperty.
constexpr SInt32 kSystemVersionWithCocoaViews = 0x1050;
// GetTagForNumChannels returns the first two tags for one and two channels, and the unknown tag
// for any other count.
constexpr UInt32 kLayoutTagMono = 0x640001;
constexpr UInt32 kLayoutTagStereo = 0x650002;
constexpr UInt32 kLayoutTagUnknown = 0xFFFF0000;
// Each ParameterInfo answer starts from these flags: the name is readable and comes as a CFString
// the receiver releases. The writable, meta and clump flags are added per parameter.
constexpr AudioUnitParameterOptions kParameterInfoBaseFlags = kAudioUnitParameterFlag_CFNameRelease |
                                                              kAudioUnitParameterFlag_IsReadable |
                                                              kAudioUnitParameterFlag_HasCFNameString;
// This is the buffer for the host name in SetHostIdentifier. A name that does not fit fails the
// CFString conversion, so the setting is refused and no name is cut.
constexpr int kHostNameSize = 256;
// This is the buffer for the text in ParameterValueFromString. Text longer than this fails the
// conversion and answers InvalidPropertyValue.
constexpr int kValueTextSize = 128;

// Returns a new CFString that the caller must release. A null pointer becomes an empty string, so
// callers can pass labels and names that may be absent.
CFStringRef MakeString(const char* text)
{
  return CFStringCreateWithCString(kCFAllocatorDefault, text ? text : "", kCFStringEncodingUTF8);
}

// Guards CF objects passed in by the host before any CFString call is made on them; null gives
// false.
bool IsString(CFTypeRef object)
{
  return object && CFGetTypeID(object) == CFStringGetTypeID();
}

// Properties tied to input connections accept global and input scope alike.
bool ScopeIsGlobalOrInput(AudioUnitScope scope)
{
  return scope == kAudioUnitScope_Global || scope == kAudioUnitScope_Input;
}

// Rejects NaN, infinities and rates outside the engine's limits. It checks both SampleRate
// settings and nonzero stream-format rates.
bool SampleRateIsMeasurable(double sampleRate)
{
  return std::isfinite(sampleRate) && sampleRate >= IPlugAU::kMinSampleRate &&
         sampleRate <= IPlugAU::kMaxSampleRate;
}

// Only 32-bit float, native-endian, non-interleaved linear PCM reaches the
// render path, which hands each buffer to the plug-in as one float channel.
bool FormatIsFloatNonInterleaved(const AudioStreamBasicDescription& format)
{
  const UInt32 flags = format.mFormatFlags;
  // Every test must pass. The non-interleaved description MakeDefaultASBD builds qualifies, while
  // its interleaved form fails at least on the missing non-interleaved flag.
  return format.mFormatID == kAudioFormatLinearPCM && (flags & kAudioFormatFlagIsFloat) &&
         (flags & kAudioFormatFlagIsNonInterleaved) && !(flags & kAudioFormatFlagIsBigEndian) &&
         !(flags & kAudioFormatFlagIsSignedInteger) && format.mBitsPerChannel == 32 &&
         format.mBytesPerFrame == 4 && format.mBytesPerPacket == 4 && format.mFramesPerPacket == 1;
}

// The room a setting needs: the record each property carries.
UInt32 SetRecordSize(AudioUnitPropertyID propID)
{
  // Zero marks a property SetProperty never accepts, refused before the data is looked at. For
  // ClassInfo only the size of a reference is needed, because the state lies behind it.
  switch (propID) {
    case kAudioUnitProperty_ClassInfo: return sizeof(CFPropertyListRef);
    case kAudioUnitProperty_MakeConnection: return sizeof(AudioUnitConnection);
    case kAudioUnitProperty_SampleRate: return sizeof(Float64);
    case kAudioUnitProperty_StreamFormat: return sizeof(AudioStreamBasicDescription);
    case kAudioUnitProperty_MaximumFramesPerSlice: return sizeof(UInt32);
    case kAudioUnitProperty_BypassEffect: return sizeof(UInt32);
    case kAudioUnitProperty_SetRenderCallback: return sizeof(AURenderCallbackStruct);
    case kAudioUnitProperty_HostCallbacks: return sizeof(HostCallbackInfo);
    // Both preset ids carry the same AUPreset record, and both are set through RestorePreset.
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: return sizeof(AUPreset);
    case kAudioUnitProperty_OfflineRender: return sizeof(UInt32);
    case kAudioUnitProperty_AUHostIdentifier: return sizeof(AUHostIdentifier);
    case kAudioUnitProperty_MIDIOutputCallback: return sizeof(AUMIDIOutputCallbackStruct);
    default: return 0;
  }
}

// Settings that a render reads without the lock: they are made with renders
// kept out. The state, presets and the rest are left to their own hand-overs
// (a restore must not keep the audio out for its whole length).
bool RenderReadsProperty(AudioUnitPropertyID propID)
{
  switch (propID) {
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_HostCallbacks:
      // Each of these changes what the render path uses (connections, rate, formats, block size or
      // host call-backs), so they are made with renders kept out.
      return true;
    default:
      return false;
  }
}

}  // namespace

// Fills a linear-PCM 32-bit float description. Example: 2 channels interleaved give 8 bytes per
// frame and per packet; non-interleaved give 4, each buffer holding one channel.
void IPlugAU::MakeDefaultASBD(AudioStreamBasicDescription* format, double sampleRate, int nChannels,
                              bool interleaved)
{
  if (!format) return;
  std::memset(format, 0, sizeof *format);
  // A negative count is written as 0 channels; a null format was already ignored above.
  const UInt32 channels = nChannels > 0 ? static_cast<UInt32>(nChannels) : 0;
  format->mSampleRate = sampleRate;
  format->mFormatID = kAudioFormatLinearPCM;
  format->mFormatFlags = interleaved ? kAudioFormatFlagsNativeFloatPacked : kAudioFormatFlagsCanonicalNonInterleaved;
  format->mBytesPerPacket = interleaved ? 4 * channels : 4;
  format->mFramesPerPacket = 1;
  format->mBytesPerFrame = interleaved ? 4 * channels : 4;
  format->mChannelsPerFrame = channels;
  format->mBitsPerChannel = 32;
}

// Any scope other than input, global included, selects the output buses. An element past the end
// yields null, and callers turn that into InvalidProperty.
IPlugAU::BusChannels* IPlugAU::GetBus(AudioUnitScope scope, AudioUnitElement element)
{
  std::vector<BusChannels>& buses = (scope == kAudioUnitScope_Input) ? mInBuses : mOutBuses;
  return element < buses.size() ? &buses[element] : nullptr;
}

// Counts of 0, negatives and anything above 2 all map to the unknown tag.
int IPlugAU::GetTagForNumChannels(int nChannels) const
{
  if (nChannels == 1) return static_cast<int>(kLayoutTagMono);
  if (nChannels == 2) return static_cast<int>(kLayoutTagStereo);
  return static_cast<int>(kLayoutTagUnknown);
}

// Clump ids are 1-based positions in the group list, which leaves 0 free. Example: with groups
// Filter and Env, Env gives 2, and an unseen LFO is appended and gets 3. ParameterClumpName maps
// an id back with id minus 1.
int IPlugAU::ParamGroupClumpID(const char* group)
{
  WDL_PtrList<const char>& groups = GetParamGroups();
  int clumpID = 0;
  for (int i = 0; i < groups.GetSize(); ++i)
    if (std::strcmp(groups.Get(i), group) == 0) clumpID = i + 1;
  if (clumpID == 0) {
    groups.Add(group);
    clumpID = groups.GetSize();
  }
  return clumpID;
}

// The array is created with null call-backs, so it stores the addresses of the records in
// mFactoryPresets and retains nothing. Those records must stay in place while the caller holds the
// array.
CFArrayRef IPlugAU::MakeFactoryPresetArray()
{
  // The records live as long as the plug-in: the presets only change at
  // open (when the never-filled ones are pruned), before a host asks.
  if (mFactoryPresets.empty()) {
    // Each record takes index i and a name string created once and kept for the plug-in's life.
    for (int i = 0; i < NPresets(); ++i) mFactoryPresets.push_back(AUPreset{i, MakeString(GetPresetName(i))});
  }
  CFMutableArrayRef presets = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
  if (!presets) return nullptr;
  // Takes the address inside the vector, not a copy, which is why the vector is filled only once.
  for (const AUPreset& preset : mFactoryPresets) CFArrayAppendValue(presets, &preset);
  return presets;
}

// Listeners registered for this id with a non-null procedure each get the call, with the caller's
// scope and element 0.
void IPlugAU::InformListeners(AudioUnitPropertyID propID, AudioUnitScope scope)
{
  // A listener may add or remove listeners; work from a copy.
  const std::vector<PropertyListener> listeners = mPropertyListeners;
  for (const PropertyListener& listener : listeners)
    if (listener.mPropID == propID && listener.mListenerProc)
      listener.mListenerProc(listener.mProcArgs, mCI, propID, scope, 0);
}

// Only the two MIDI-output properties on global scope are described here. Any other property,
// scope or a missing out-pointer yields InvalidProperty.
ComponentResult IPlugAU::GetPropertyInfo(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement,
                                         UInt32* size, Boolean* writable)
{
  if (scope != kAudioUnitScope_Global || !size || !writable) return kAudioUnitErr_InvalidProperty;
  if (propID == kAudioUnitProperty_MIDIOutputCallbackInfo) {
    *size = sizeof(CFArrayRef);
    *writable = false;
    return noErr;
  }
  if (propID == kAudioUnitProperty_MIDIOutputCallback) {
    *size = sizeof(AUMIDIOutputCallbackStruct);
    *writable = true;
    return noErr;
  }
  return kAudioUnitErr_InvalidProperty;
}

// ---- Get -----------------------------------------------------------------------------

ComponentResult IPlugAU::GetProperty(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* dataSize, Boolean* writable, void* data)
{
  // Both out-pointers are required. With null data the room offered is 0, so the answer carries
  // only the size and the writable flag.
  if (!dataSize || !writable) return kAudioUnitErr_InvalidPropertyValue;
  PropertyQuery query{propID, scope, element, dataSize, writable, data, data ? *dataSize : 0};
  return AnswerProperty(query);
}

ComponentResult IPlugAU::AnswerProperty(PropertyQuery& q)
{
  // The same check serves every case below that answers on global scope only.
  const bool global = q.mScope == kAudioUnitScope_Global;
  switch (q.mID) {
    case kAudioUnitProperty_ClassInfo:
      // The state goes through GetState into the caller's CFPropertyListRef slot. It is writable
      // because SetProperty restores it through SetState.
      return q.Answer(sizeof(CFPropertyListRef), true,
                      [&](void* d) -> OSStatus { return GetState(static_cast<CFPropertyListRef*>(d)); });
    case kAudioUnitProperty_MakeConnection:
      if (!ScopeIsGlobalOrInput(q.mScope)) return kAudioUnitErr_InvalidProperty;
      // Reported as writable, but the writer does nothing: the caller's buffer is left as it was
      // given.
      return q.Answer(sizeof(AudioUnitConnection), true, [](void*) -> OSStatus { return noErr; });
    case kAudioUnitProperty_SampleRate:
      return q.Answer(sizeof(Float64), true, [&](void* d) -> OSStatus {
        *static_cast<Float64*>(d) = GetSampleRate();
        return noErr;
      });
    case kAudioUnitProperty_ParameterList: {
      // Scopes other than global report an empty list.
      if (!global) return q.Answer(0, false, [](void*) -> OSStatus { return noErr; });
      const int n = NParams();
      // The ids are the parameter indices 0 to n-1. Example: 3 parameters give ids 0, 1 and 2 in
      // 12 bytes.
      return q.Answer(static_cast<UInt32>(sizeof(AudioUnitParameterID) * static_cast<size_t>(n)), false,
                      [&](void* d) -> OSStatus {
                        auto* ids = static_cast<AudioUnitParameterID*>(d);
                        for (int i = 0; i < n; ++i) ids[i] = static_cast<AudioUnitParameterID>(i);
                        return noErr;
                      });
    }
    case kAudioUnitProperty_ParameterInfo:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return AnswerParameterInfo(q);
    case kAudioUnitProperty_FastDispatch: {
      void* proc = nullptr;
      // The element selects which entry point is handed out, and any other selector is
      // InvalidElement. The function address is copied as a void* with memcpy.
      if (q.mElement == kAudioUnitRenderSelect) proc = reinterpret_cast<void*>(&IPlugAU::RenderProc);
      else if (q.mElement == kAudioUnitSetParameterSelect) proc = reinterpret_cast<void*>(&IPlugAU::SetParamProc);
      else if (q.mElement == kAudioUnitGetParameterSelect) proc = reinterpret_cast<void*>(&IPlugAU::GetParamProc);
      else return kAudioUnitErr_InvalidElement;
      return q.Answer(sizeof(void*), false, [&](void* d) -> OSStatus {
        std::memcpy(d, &proc, sizeof proc);
        return noErr;
      });
    }
    case kAudioUnitProperty_StreamFormat:
      return AnswerStreamFormat(q);
    case kAudioUnitProperty_ElementCount:
      return q.Answer(sizeof(UInt32), false, [&](void* d) -> OSStatus {
        UInt32 count = 0;
        // Global reports 1, input and output report their bus counts, and any other scope reports
        // 0.
        if (global) count = 1;
        else if (q.mScope == kAudioUnitScope_Input) count = static_cast<UInt32>(NInBuses());
        else if (q.mScope == kAudioUnitScope_Output) count = static_cast<UInt32>(NOutBuses());
        *static_cast<UInt32*>(d) = count;
        return noErr;
      });
    case kAudioUnitProperty_Latency:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(Float64), false, [&](void* d) -> OSStatus {
        *static_cast<Float64*>(d) = GetLatency() / GetSampleRate();
        return noErr;
      });
    case kAudioUnitProperty_SupportedNumChannels: {
      if (!global) return kAudioUnitErr_InvalidProperty;
      // There is one AUChannelInfo per IO configuration, with the input and output counts narrowed
      // to SInt16.
      const int n = NChannelIO();
      return q.Answer(static_cast<UInt32>(sizeof(AUChannelInfo) * static_cast<size_t>(n)), false, [&](void* d) -> OSStatus {
        auto* pairs = static_cast<AUChannelInfo*>(d);
        for (int i = 0; i < n; ++i) {
          int nIn = 0, nOut = 0;
          GetChannelIO(i, &nIn, &nOut);
          pairs[i] = AUChannelInfo{static_cast<SInt16>(nIn), static_cast<SInt16>(nOut)};
        }
        return noErr;
      });
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(UInt32), true, [&](void* d) -> OSStatus {
        *static_cast<UInt32*>(d) = static_cast<UInt32>(GetBlockSize());
        return noErr;
      });
    case kAudioUnitProperty_ParameterValueStrings:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return AnswerParameterValueStrings(q);
    case kAudioUnitProperty_GetUIComponentList:
      // Offered only when a GUI exists: a view description built from the plug-in's unique id and
      // manufacturer id.
      if (!GetGUI()) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(ComponentDescription), false, [&](void* d) -> OSStatus {
        ComponentDescription description{kAudioUnitCarbonViewComponentType, static_cast<OSType>(GetUniqueID()),
                                         static_cast<OSType>(GetMfrID()), 0, 0};
        std::memcpy(d, &description, sizeof description);
        return noErr;
      });
    case kAudioUnitProperty_AudioChannelLayout:
      // Refused on every scope and element, with no size reported.
      return kAudioUnitErr_InvalidPropertyValue;
    case kAudioUnitProperty_TailTime:
      if (!global) return kAudioUnitErr_InvalidProperty;
      // The writable flag is true only when the plug-in declares a tail. The value is tail samples
      // over the rate; for example 4800 samples at 48000 Hz give 0.1 s.
      return q.Answer(sizeof(Float64), GetTailSize() > 0, [&](void* d) -> OSStatus {
        *static_cast<Float64*>(d) = GetTailSize() / GetSampleRate();
        return noErr;
      });
    case kAudioUnitProperty_BypassEffect:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(UInt32), true, [&](void* d) -> OSStatus {
        *static_cast<UInt32*>(d) = IsBypassed() ? 1 : 0;
        return noErr;
      });
    case kAudioUnitProperty_LastRenderError:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(OSStatus), false, [](void* d) -> OSStatus {
        *static_cast<OSStatus*>(d) = noErr;
        return noErr;
      });
    case kAudioUnitProperty_SetRenderCallback:
      // The element must be an existing input bus. The answer gives the size and the writable flag
      // only and writes nothing.
      if (!ScopeIsGlobalOrInput(q.mScope) || q.mElement >= static_cast<UInt32>(NInBuses()))
        return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(AURenderCallbackStruct), true, [](void*) -> OSStatus { return noErr; });
    case kAudioUnitProperty_FactoryPresets:
      return q.Answer(sizeof(CFArrayRef), false, [&](void* d) -> OSStatus {
        // A new array is built on each query. If creation fails, the answer is
        // PresetArrayNotCreated and nothing is written.
        CFArrayRef presets = MakeFactoryPresetArray();
        if (!presets) return kAudioUnitErr_PresetArrayNotCreated;
        std::memcpy(d, &presets, sizeof presets);
        return noErr;
      });
    case kAudioUnitProperty_HostCallbacks:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(HostCallbackInfo), true, [](void*) -> OSStatus { return noErr; });
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset:
      return q.Answer(sizeof(AUPreset), true, [&](void* d) -> OSStatus {
        // Built from the current preset index, with a new name string on every query.
        AUPreset preset{GetCurrentPresetIdx(), MakeString(GetPresetName(GetCurrentPresetIdx()))};
        std::memcpy(d, &preset, sizeof preset);
        return noErr;
      });
    case kAudioUnitProperty_ElementName:
      return AnswerElementName(q);
    case kAudioUnitProperty_CocoaUI:
      return AnswerCocoaUI(q);
    case kAudioUnitProperty_SupportedChannelLayoutTags:
      return AnswerChannelLayoutTags(q);
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterIDName:
    case kAudioUnitProperty_ParameterClumpName:
    case kAudioUnitProperty_ParameterValueFromString:
      return AnswerParameterText(q);
    case kAudioUnitProperty_MIDIOutputCallbackInfo:
      if (!global) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(CFArrayRef), false, [](void* d) -> OSStatus {
        // A single MIDI output named midiOut. The array retains the name, so the local reference
        // is released at once and the array alone is handed out.
        CFStringRef name = MakeString("midiOut");
        const void* names[1] = {name};
        CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, names, 1, &kCFTypeArrayCallBacks);
        CFRelease(name);
        std::memcpy(d, &array, sizeof array);
        return noErr;
      });
    case kMusicDeviceProperty_InstrumentCount:
      // Answered only for instruments, always with a count of 1.
      if (!global || !IsInst()) return kAudioUnitErr_InvalidProperty;
      return q.Answer(sizeof(UInt32), false, [](void* d) -> OSStatus {
        *static_cast<UInt32*>(d) = 1;
        return noErr;
      });
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

ComponentResult IPlugAU::AnswerParameterInfo(PropertyQuery& q)
{
  // The element is the parameter index. An index out of range gives InvalidElement before any size
  // is reported.
  IParam* param = q.mElement < static_cast<UInt32>(NParams()) ? GetParam(static_cast<int>(q.mElement)) : nullptr;
  if (!param) return kAudioUnitErr_InvalidElement;
  return q.Answer(sizeof(AudioUnitParameterInfo), false, [&](void* d) -> OSStatus {
    AudioUnitParameterInfo info;
    std::memset(&info, 0, sizeof info);
    // The name goes both into the fixed char field, cut to fit, and whole into cfNameString.
    std::snprintf(info.name, sizeof info.name, "%s", param->GetNameForHost());
    info.cfNameString = MakeString(param->GetNameForHost());
    info.flags = kParameterInfoBaseFlags;
    if (param->GetCanAutomate()) info.flags |= kAudioUnitParameterFlag_IsWritable;
    if (param->GetIsMeta()) info.flags |= kAudioUnitParameterFlag_IsElementMeta;

    // Int and enum parameters are indexed and bools are boolean. Any other type uses its label as
    // a custom unit, or the generic unit when there is no label.
    switch (param->Type()) {
      case IParam::kTypeInt:
      case IParam::kTypeEnum:
        info.unit = kAudioUnitParameterUnit_Indexed;
        break;
      case IParam::kTypeBool:
        info.unit = kAudioUnitParameterUnit_Boolean;
        break;
      default: {
        const char* label = param->GetLabelForHost();
        if (label && label[0]) {
          info.unit = kAudioUnitParameterUnit_CustomUnit;
          info.unitName = MakeString(label);
        } else {
          info.unit = kAudioUnitParameterUnit_Generic;
        }
        break;
      }
    }
    info.minValue = static_cast<AudioUnitParameterValue>(param->GetMin());
    info.maxValue = static_cast<AudioUnitParameterValue>(param->GetMax());
    // The host's default is the parameter's value at the time of the query.
    info.defaultValue = static_cast<AudioUnitParameterValue>(param->Value());

    const char* group = param->GetParamGroupForHost();
    // Only a non-empty group gets a clump. Its id comes from ParamGroupClumpID, which may add the
    // group to the list.
    if (group && group[0]) {
      info.flags |= kAudioUnitParameterFlag_HasClump;
      info.clumpID = static_cast<UInt32>(ParamGroupClumpID(group));
    }
    std::memcpy(d, &info, sizeof info);
    return noErr;
  });
}

ComponentResult IPlugAU::AnswerStreamFormat(PropertyQuery& q)
{
  if (q.mScope != kAudioUnitScope_Global && q.mScope != kAudioUnitScope_Input && q.mScope != kAudioUnitScope_Output)
    return kAudioUnitErr_InvalidProperty;
  const BusChannels* bus = GetBus(q.mScope, q.mElement);
  if (!bus) return kAudioUnitErr_InvalidProperty;
  return q.Answer(sizeof(AudioStreamBasicDescription), true, [&](void* d) -> OSStatus {
    AudioStreamBasicDescription format;
    // The host's count is used whenever it is 0 or more, else the plug-in's own count. After a
    // refused setting SetStreamFormat leaves 0 here, so the answer then shows 0 channels.
    const int channels = bus->mNHostChannels >= 0 ? bus->mNHostChannels : bus->mNPlugChannels;
    // Always non-interleaved float at the current rate, whatever the host sent.
    MakeDefaultASBD(&format, GetSampleRate(), channels, false);
    std::memcpy(d, &format, sizeof format);
    return noErr;
  });
}

ComponentResult IPlugAU::AnswerParameterValueStrings(PropertyQuery& q)
{
  IParam* param = q.mElement < static_cast<UInt32>(NParams()) ? GetParam(static_cast<int>(q.mElement)) : nullptr;
  if (!param) return kAudioUnitErr_InvalidElement;
  const int n = param->GetNDisplayTexts();
  // A parameter without display texts reports size 0 with InvalidProperty.
  if (n <= 0) {
    *q.mDataSize = 0;
    return kAudioUnitErr_InvalidProperty;
  }
  return q.Answer(sizeof(CFArrayRef), false, [&](void* d) -> OSStatus {
    CFMutableArrayRef texts = CFArrayCreateMutable(kCFAllocatorDefault, n, &kCFTypeArrayCallBacks);
    for (int i = 0; i < n; ++i) {
      CFStringRef text = MakeString(param->GetDisplayText(i));
      // The array retains each string, so each local string is released right after it is
      // appended.
      CFArrayAppendValue(texts, text);
      CFRelease(text);
    }
    CFArrayRef out = texts;
    std::memcpy(d, &out, sizeof out);
    return noErr;
  });
}

ComponentResult IPlugAU::AnswerElementName(PropertyQuery& q)
{
  // The size and flag are set before the data check, so a caller without a buffer still learns
  // them along with the InvalidProperty result.
  if (q.mScope != kAudioUnitScope_Input && q.mScope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
  *q.mDataSize = sizeof(CFStringRef);
  *q.mWritable = false;
  if (!q.mData) return kAudioUnitErr_InvalidProperty;
  const bool input = q.mScope == kAudioUnitScope_Input;
  const int nBuses = input ? NInBuses() : NOutBuses();
  if (q.mElement >= static_cast<UInt32>(nBuses)) return kAudioUnitErr_InvalidElement;
  return q.Answer(sizeof(CFStringRef), false, [&](void* d) -> OSStatus {
    const int bus = static_cast<int>(q.mElement);
    CFStringRef name = MakeString(input ? GetInputBusLabel(bus) : GetOutputBusLabel(bus));
    std::memcpy(d, &name, sizeof name);
    return noErr;
  });
}

ComponentResult IPlugAU::AnswerCocoaUI(PropertyQuery& q)
{
  SInt32 systemVersion = 0;
  Gestalt(gestaltSystemVersion, &systemVersion);
  // The Cocoa view needs a GUI and a system version at or above the threshold. It also needs the
  // bundle found by mBundleID.
  if (!GetGUI() || systemVersion < kSystemVersionWithCocoaViews) return kAudioUnitErr_InvalidProperty;
  CFStringRef bundleID = MakeString(mBundleID.Get());
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(bundleID);
  CFRelease(bundleID);
  if (!bundle) return kAudioUnitErr_InvalidProperty;
  return q.Answer(sizeof(AudioUnitCocoaViewInfo), false, [&](void* d) -> OSStatus {
    AudioUnitCocoaViewInfo info;
    // The bundle URL and the factory class name are both new CF objects created for the caller.
    info.mCocoaAUViewBundleLocation = CFBundleCopyBundleURL(bundle);
    info.mCocoaAUViewClass[0] = MakeString(mCocoaViewFactoryClassName.Get());
    std::memcpy(d, &info, sizeof info);
    return noErr;
  });
}

ComponentResult IPlugAU::AnswerChannelLayoutTags(PropertyQuery& q)
{
  // Answered only on input or output scope, for instruments with more than one output bus.
  if ((q.mScope != kAudioUnitScope_Input && q.mScope != kAudioUnitScope_Output) || !IsInst() || NOutBuses() <= 1)
    return kAudioUnitErr_InvalidProperty;
  // The element picks an output bus even on input scope. Clamping to INT32_MAX keeps a huge
  // element from wrapping into a valid negative or small index.
  const BusChannels* outBus = GetOutBus(static_cast<int>(std::min<UInt32>(q.mElement, INT32_MAX)));
  // Input scope also needs input bus 0 to exist.
  if (!outBus || (q.mScope == kAudioUnitScope_Input && !GetInBus(0))) return kAudioUnitErr_InvalidElement;
  return q.Answer(sizeof(UInt32), true, [&](void* d) -> OSStatus {
    *static_cast<UInt32*>(d) = static_cast<UInt32>(GetTagForNumChannels(outBus->mNPlugChannels));
    return noErr;
  });
}

// Ids 33, 34, 35 and 38: records that carry their own parameter id.
ComponentResult IPlugAU::AnswerParameterText(PropertyQuery& q)
{
  // Each of these records names its parameter or group inside itself. The element is ignored, and
  // the lookups happen inside the writer because they read the caller's record.
  if (q.mScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  const auto paramAt = [&](UInt32 id) { return id < static_cast<UInt32>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr; };

  switch (q.mID) {
    case kAudioUnitProperty_ParameterStringFromValue:
      return q.Answer(sizeof(AudioUnitParameterStringFromValue), false, [&](void* d) -> OSStatus {
        auto* record = static_cast<AudioUnitParameterStringFromValue*>(d);
        IParam* param = paramAt(record->inParamID);
        if (!param) return static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
        // No value given: the parameter's current value.
        const double value = record->inValue ? static_cast<double>(*record->inValue) : param->Value();
        if (!std::isfinite(value)) return static_cast<OSStatus>(kAudioUnitErr_InvalidPropertyValue);
        // The text of the value a set of it would leave: one far outside the
        // range would print more digits than the text buffer takes, and one
        // between the steps of a switch or a choice would show another
        // choice than the parameter would read.
        const double held = param->OnStep(value);
        // mParamValueString is one member buffer shared by all such queries. The text is copied
        // into a new CFString right away.
        param->GetDisplayForHost(held, false, mParamValueString, sizeof mParamValueString, true);
        record->outString = MakeString(mParamValueString);
        return noErr;
      });
    case kAudioUnitProperty_ParameterIDName:
      return q.Answer(sizeof(AudioUnitParameterNameInfo), false, [&](void* d) -> OSStatus {
        auto* record = static_cast<AudioUnitParameterNameInfo*>(d);
        IParam* param = paramAt(record->inID);
        if (!param) return static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
        // Lengths below Full are refused. Full keeps the whole name; any other length cuts the
        // name at that many bytes, capped at kTextSize minus 1. For example, 8 gives the first 8
        // bytes.
        if (record->inDesiredLength < kAudioUnitParameterName_Full)
          return static_cast<OSStatus>(kAudioUnitErr_InvalidPropertyValue);
        char name[IParam::kTextSize];
        std::snprintf(name, sizeof name, "%s", param->GetNameForHost());
        if (record->inDesiredLength != kAudioUnitParameterName_Full) {
          const int cut = std::min(record->inDesiredLength, static_cast<SInt32>(IParam::kTextSize - 1));
          name[cut] = '\0';
        }
        record->outName = MakeString(name);
        return noErr;
      });
    case kAudioUnitProperty_ParameterClumpName:
      return q.Answer(sizeof(AudioUnitParameterNameInfo), false, [&](void* d) -> OSStatus {
        auto* record = static_cast<AudioUnitParameterNameInfo*>(d);
        const WDL_PtrList<const char>& groups = GetParamGroups();
        // Valid ids run from 1 to the group count, the inverse of ParamGroupClumpID. Id 0 and ids
        // past the list give PropertyNotInUse.
        if (record->inID == 0 || record->inID > static_cast<UInt32>(groups.GetSize()))
          return static_cast<OSStatus>(kAudioUnitErr_PropertyNotInUse);
        record->outName = MakeString(groups.Get(static_cast<int>(record->inID) - 1));
        return noErr;
      });
    default:  // kAudioUnitProperty_ParameterValueFromString
      return q.Answer(sizeof(AudioUnitParameterValueFromString), false, [&](void* d) -> OSStatus {
        auto* record = static_cast<AudioUnitParameterValueFromString*>(d);
        IParam* param = paramAt(record->inParamID);
        if (!param) return static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
        char text[kValueTextSize];
        if (!IsString(record->inString) ||
            !CFStringGetCString(record->inString, text, sizeof text, kCFStringEncodingUTF8))
          return static_cast<OSStatus>(kAudioUnitErr_InvalidPropertyValue);
        // With display texts, the text must match one of them. With no match, outValue keeps
        // whatever the caller put there and the result is still noErr.
        if (param->GetNDisplayTexts() > 0) {
          int mapped = 0;
          if (param->MapDisplayText(text, &mapped)) record->outValue = static_cast<AudioUnitParameterValue>(mapped);
          return noErr;
        }
        // atof reads non-numeric text as 0. The sign is then flipped for parameters whose display
        // is negated, so "-6" gives 6.
        double value = std::atof(text);
        if (param->GetNegateDisplay()) value = -value;
        if (!std::isfinite(value)) return static_cast<OSStatus>(kAudioUnitErr_InvalidPropertyValue);
        record->outValue = static_cast<AudioUnitParameterValue>(value);
        return noErr;
      });
  }
}

// ---- Set -----------------------------------------------------------------------------

ComponentResult IPlugAU::SetProperty(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32 dataSize, const void* data)
{
  {
    // The lock is held only for the listener calls. Listeners hear of every attempt, refused ones
    // included, before it is checked or made.
    WDL_MutexLock lock(&GetMutex());  // the class-info state arrives without it
    InformListeners(propID, scope);
  }

  const UInt32 recordSize = SetRecordSize(propID);
  if (recordSize == 0) return kAudioUnitErr_InvalidProperty;
  // Example: a SampleRate setting offering 4 bytes is refused, because a Float64 needs 8.
  if (!data || dataSize < recordSize) return kAudioUnitErr_InvalidPropertyValue;

  // The exclusion lives until SetProperty returns, covering every case below. If it cannot be
  // held, nothing is changed.
  std::optional<RenderExclusion> exclusion;
  if (RenderReadsProperty(propID)) {
    exclusion.emplace(*this);
    if (!exclusion->Held()) return kAudioUnitErr_CannotDoInCurrentContext;
  }
  switch (propID) {
    case kAudioUnitProperty_ClassInfo:
      return SetState(*static_cast<const CFPropertyListRef*>(data));
    case kAudioUnitProperty_MakeConnection: {
      AudioUnitConnection connection;
      // Records are copied with memcpy, so the caller's buffer need not be aligned for them.
      std::memcpy(&connection, data, sizeof connection);
      return SetConnection(scope, connection);
    }
    case kAudioUnitProperty_SampleRate: {
      Float64 sampleRate;
      std::memcpy(&sampleRate, data, sizeof sampleRate);
      if (!SampleRateIsMeasurable(sampleRate)) return kAudioUnitErr_InvalidPropertyValue;
      SetSampleRate(sampleRate);
      // After the rate changes the plug-in is reset so its state matches the new rate.
      Reset();
      return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
      AudioStreamBasicDescription format;
      std::memcpy(&format, data, sizeof format);
      return SetStreamFormat(scope, element, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      UInt32 frames;
      std::memcpy(&frames, data, sizeof frames);
      // Frames must be from 1 to kMaxFramesPerSlice. The block size is read back, and if
      // SetBlockSize did not take the value the setting is refused without a reset.
      if (frames == 0 || frames > static_cast<UInt32>(kMaxFramesPerSlice)) return kAudioUnitErr_InvalidPropertyValue;
      SetBlockSize(static_cast<int>(frames));
      if (GetBlockSize() != static_cast<int>(frames)) return kAudioUnitErr_InvalidPropertyValue;
      Reset();
      return noErr;
    }
    case kAudioUnitProperty_BypassEffect: {
      UInt32 bypass;
      std::memcpy(&bypass, data, sizeof bypass);
      // Any nonzero value bypasses. OnActivate is then given the resulting state, so it is false
      // while bypassed.
      SetBypassed(bypass != 0);
      OnActivate(!IsBypassed());
      Reset();
      return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
      AURenderCallbackStruct callback;
      std::memcpy(&callback, data, sizeof callback);
      return SetRenderCallback(scope, element, callback);
    }
    case kAudioUnitProperty_HostCallbacks:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
      // The host call-backs are copied whole and replace the previous set.
      std::memcpy(&mHostCallbacks, data, sizeof mHostCallbacks);
      return noErr;
    case kAudioUnitProperty_CurrentPreset:
    case kAudioUnitProperty_PresentPreset: {
      AUPreset preset;
      std::memcpy(&preset, data, sizeof preset);
      // The preset number is passed as given; the name in the record is not used.
      RestorePreset(preset.presetNumber);
      return noErr;
    }
    case kAudioUnitProperty_OfflineRender: {
      UInt32 offline;
      std::memcpy(&offline, data, sizeof offline);
      mIsOffline = offline != 0;
      return noErr;
    }
    case kAudioUnitProperty_AUHostIdentifier: {
      AUHostIdentifier identifier;
      std::memcpy(&identifier, data, sizeof identifier);
      return SetHostIdentifier(identifier);
    }
    case kAudioUnitProperty_MIDIOutputCallback: {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
      AUMIDIOutputCallbackStruct callback;
      std::memcpy(&callback, data, sizeof callback);
      // The call-back and its user data are published through the helper's sequence counter,
      // because the render may be flushing MIDI at that moment.
      mMidiCallback.SetCallbackInfo(callback.midiOutputCallback, callback.userData);
      return noErr;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

ComponentResult IPlugAU::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                         const AudioStreamBasicDescription& format)
{
  if (scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
    return kAudioUnitErr_InvalidProperty;
  BusChannels* bus = GetBus(scope, element);
  // The scope and element must name an existing bus; any scope but input means the output buses.
  if (!bus) return kAudioUnitErr_InvalidProperty;
  // A rate of 0 keeps the current one; any other must be one the engine can measure.
  if (format.mSampleRate != 0.0 && !SampleRateIsMeasurable(format.mSampleRate))
    return kAudioUnitErr_InvalidPropertyValue;

  // Cleared first, so a refused format leaves the bus with 0 host channels rather than the old
  // count.
  bus->mNHostChannels = 0;
  // Clamped so a huge count cannot wrap to a negative int. It must still pass the kMaxBusChannels
  // limit.
  const int channels = static_cast<int>(std::min<UInt32>(format.mChannelsPerFrame, INT32_MAX));
  // Example: a 2-channel non-interleaved float format at 44100 Hz that CheckLegalIO allows sets 2
  // host channels and the rate.
  const bool accepted = channels > 0 && channels <= kMaxBusChannels && FormatIsFloatNonInterleaved(format) &&
                        CheckLegalIO(scope, static_cast<int>(element), channels);
  if (accepted) {
    bus->mNHostChannels = channels;
    if (format.mSampleRate > 0.0) SetSampleRate(format.mSampleRate);
  }
  // Connections are reassessed whether the format was accepted or not; only an accepted format
  // prepares for the new rate.
  AssessInputConnections();
  if (accepted) PrepareForStreamRate();
  return accepted ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidProperty);
}

ComponentResult IPlugAU::SetConnection(AudioUnitScope scope, const AudioUnitConnection& connection)
{
  // The destination must be an existing input connection slot, on global or input scope.
  if (!ScopeIsGlobalOrInput(scope) || connection.destInputNumber >= mInBusConnections.size())
    return kAudioUnitErr_InvalidProperty;
  // The old record is cleared before anything else, so a null source simply disconnects the input.
  ClearConnectionRecord(connection.destInputNumber);
  if (!connection.sourceAudioUnit) {
    AssessInputConnections();
    return noErr;
  }
  // A unit fed by its own output would pull itself for ever.
  if (ConnectionWouldFormCycle(connection.sourceAudioUnit)) {
    AssessInputConnections();
    return kAudioUnitErr_InvalidPropertyValue;
  }

  InputBusConnection record;
  AudioStreamBasicDescription format;
  UInt32 size = sizeof format;
  // The source's output format is applied to this input through the nested SetProperty. That also
  // informs StreamFormat listeners and runs all the format checks.
  OSStatus status = AudioUnitGetProperty(connection.sourceAudioUnit, kAudioUnitProperty_StreamFormat,
                                         kAudioUnitScope_Output, connection.sourceOutputNumber, &format, &size);
  if (status == noErr)
    status = SetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, connection.destInputNumber,
                         sizeof format, &format);
  if (status == noErr) {
    record.mUpstreamUnit = connection.sourceAudioUnit;
    record.mUpstreamBusIdx = connection.sourceOutputNumber;
    AudioUnitRenderProc renderProc = nullptr;
    UInt32 procSize = sizeof renderProc;
    // The fast render entry and its instance are filled in only when the source offers that entry.
    if (AudioUnitGetProperty(connection.sourceAudioUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                             kAudioUnitRenderSelect, &renderProc, &procSize) == noErr &&
        renderProc) {
      record.mUpstreamRenderProc = renderProc;
      record.mUpstreamObj = GetComponentInstanceStorage(connection.sourceAudioUnit);
    }
  }
  // Stored with the cycle check repeated: another connection may have been made meanwhile.
  const bool refused = status == noErr && !StoreConnection(connection.destInputNumber, record);
  AssessInputConnections();
  if (refused) return kAudioUnitErr_InvalidPropertyValue;
  // Any failure in fetching or applying the format is reported as InvalidProperty.
  return status == noErr ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidProperty);
}

ComponentResult IPlugAU::SetRenderCallback(AudioUnitScope scope, AudioUnitElement element,
                                           const AURenderCallbackStruct& callback)
{
  // Only input scope is accepted here, even though the answer side also allows global.
  if (scope != kAudioUnitScope_Input || element >= mInBusConnections.size()) return kAudioUnitErr_InvalidProperty;
  InputBusConnection record;
  // A null inputProc stores a default record, which clears what the input had.
  if (callback.inputProc) record.mUpstreamRenderCallback = callback;
  StoreConnection(element, record);
  AssessInputConnections();
  return noErr;
}

ComponentResult IPlugAU::SetHostIdentifier(const AUHostIdentifier& identifier)
{
  char name[kHostNameSize] = "";
  // A null host name is allowed and leaves the name empty. A name that is not a string, or does
  // not fit, is refused.
  if (identifier.hostName &&
      (!IsString(identifier.hostName) ||
       !CFStringGetCString(identifier.hostName, name, sizeof name, kCFStringEncodingUTF8)))
    return kAudioUnitErr_InvalidPropertyValue;
  const NumVersion& v = identifier.hostVersion;
  // Packs the NumVersion fields. Example: major 2 with minorAndBugRev 0x31 gives 2*65536 + 3*256 +
  // 1 = 131841.
  const int version = v.majorRev * 65536 + (v.minorAndBugRev >> 4) * 256 + (v.minorAndBugRev & 15);
  SetHost(name, version);
  // Called only after SetHost, so the hook sees the new name and version.
  OnHostIdentified();
  return noErr;
}
