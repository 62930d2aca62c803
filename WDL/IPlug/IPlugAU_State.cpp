// Class-info state, parameter and gesture notifications, transport queries
// and host identity.

#include <algorithm>
#include <climits>
#include <cstring>

#include "WDL/IPlug/IPlugAU.h"

namespace {

constexpr int kPresetNameSize = 64;  // UTF-8 bytes of a state's preset name, terminator included
constexpr int kHostIdentifierSize = 256;

// Keys of the class-info dictionary.
CFStringRef KeyVersion() { return CFSTR("version"); }
CFStringRef KeyType() { return CFSTR("type"); }
CFStringRef KeySubtype() { return CFSTR("subtype"); }
CFStringRef KeyManufacturer() { return CFSTR("manufacturer"); }
CFStringRef KeyName() { return CFSTR("name"); }
CFStringRef KeyData() { return CFSTR("data"); }

void SetNumber(CFMutableDictionaryRef dict, CFStringRef key, SInt32 value)
{
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
  CFDictionarySetValue(dict, key, number);
  CFRelease(number);
}

// The dictionary's number under key, of any kind and size, or null.
CFNumberRef NumberUnder(CFDictionaryRef dict, CFStringRef key)
{
  CFTypeRef object = CFDictionaryGetValue(dict, key);
  if (!object || CFGetTypeID(object) != CFNumberGetTypeID()) return nullptr;
  return static_cast<CFNumberRef>(object);
}

// The dictionary's number under key, when it is one and fits an SInt32.
bool GetNumber(CFDictionaryRef dict, CFStringRef key, SInt32* value)
{
  CFNumberRef number = NumberUnder(dict, key);
  return number && CFNumberGetValue(number, kCFNumberSInt32Type, value);
}

// The name as UTF-8, cut to the buffer at a character boundary when longer.
bool GetName(CFDictionaryRef dict, char* name, int nameSize)
{
  CFTypeRef object = CFDictionaryGetValue(dict, KeyName());
  if (!object || CFGetTypeID(object) != CFStringGetTypeID()) return false;
  CFStringRef text = static_cast<CFStringRef>(object);
  if (CFStringGetCString(text, name, nameSize, kCFStringEncodingUTF8)) return true;
  const char* whole = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
  if (!whole) return false;
  int length = nameSize - 1;
  // Do not end inside a multi-byte character.
  while (length > 0 && (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80) --length;
  std::memcpy(name, whole, static_cast<size_t>(length));
  name[length] = '\0';
  return true;
}

CFDataRef GetData(CFDictionaryRef dict)
{
  CFTypeRef object = CFDictionaryGetValue(dict, KeyData());
  if (!object || CFGetTypeID(object) != CFDataGetTypeID()) return nullptr;
  return static_cast<CFDataRef>(object);
}

}  // namespace

// ---- Class-info state ------------------------------------------------------------

ComponentResult IPlugAU::GetState(CFPropertyListRef* out)
{
  if (!out) return kAudioUnitErr_InvalidPropertyValue;
  ComponentDescription description;
  const OSErr infoStatus = GetComponentInfo(reinterpret_cast<Component>(mCI), &description, nullptr, nullptr, nullptr);
  if (infoStatus != noErr) return infoStatus;

  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  SetNumber(dict, KeyVersion(), GetEffectVersion(false));
  SetNumber(dict, KeyType(), static_cast<SInt32>(description.componentType));
  SetNumber(dict, KeySubtype(), static_cast<SInt32>(description.componentSubType));
  SetNumber(dict, KeyManufacturer(), static_cast<SInt32>(description.componentManufacturer));
  {
    WDL_MutexLock lock(&GetMutex());
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, GetPresetName(GetCurrentPresetIdx()),
                                                 kCFStringEncodingUTF8);
    CFDictionarySetValue(dict, KeyName(), name);
    CFRelease(name);
  }

  ByteChunk chunk;
  if (SerializeState(&chunk)) {
    // The data takes the chunk's bytes as they are: a long measurement's
    // state runs to hundreds of megabytes, and a copy would write as much
    // fresh memory again.
    const int size = chunk.Size();
    uint8_t* bytes = chunk.Detach();
    CFDataRef data = bytes ? CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, bytes, size, kCFAllocatorMalloc)
                           : CFDataCreate(kCFAllocatorDefault, nullptr, 0);
    CFDictionarySetValue(dict, KeyData(), data);
    CFRelease(data);
  }
  *out = dict;
  return noErr;
}

ComponentResult IPlugAU::SetState(CFPropertyListRef in)
{
  if (!in || CFGetTypeID(in) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
  CFDictionaryRef dict = static_cast<CFDictionaryRef>(in);
  ComponentDescription description;
  const OSErr infoStatus = GetComponentInfo(reinterpret_cast<Component>(mCI), &description, nullptr, nullptr, nullptr);
  if (infoStatus != noErr) return infoStatus;

  // Everything is checked before anything is applied. The version is only
  // required to be a number; one that does not fit an SInt32 (or has a
  // fraction) was written by no unit, so the state is damaged: its settings
  // are taken and its measurement is dropped, as for a chunk holding values
  // no measurement produces.
  SInt32 version = 0, type = 0, subtype = 0, manufacturer = 0;
  char name[kPresetNameSize] = "";
  const bool versionIntact = GetNumber(dict, KeyVersion(), &version);
  if (!NumberUnder(dict, KeyVersion()) || !GetNumber(dict, KeyType(), &type) ||
      !GetNumber(dict, KeySubtype(), &subtype) || !GetNumber(dict, KeyManufacturer(), &manufacturer) ||
      !GetName(dict, name, sizeof name))
    return kAudioUnitErr_InvalidPropertyValue;
  if (static_cast<OSType>(type) != description.componentType ||
      static_cast<OSType>(subtype) != description.componentSubType ||
      static_cast<OSType>(manufacturer) != description.componentManufacturer)
    return kAudioUnitErr_InvalidPropertyValue;
  CFDataRef data = GetData(dict);
  if (!data) return kAudioUnitErr_InvalidPropertyValue;
  const CFIndex length = CFDataGetLength(data);
  if (length < 0 || length > INT_MAX) return kAudioUnitErr_InvalidPropertyValue;
  // Read where the dictionary holds the bytes: a long measurement's state
  // runs to hundreds of megabytes.
  ByteChunk chunk;
  chunk.Borrow(CFDataGetBytePtr(data), static_cast<int>(length));

  // A chunk that does not read whole is refused before anything is applied:
  // a restore read in part and then undone would still run the parameter
  // reactions twice, and those may empty the measurement.
  if (StateEnd(chunk, 0) <= 0) return kAudioUnitErr_InvalidPropertyValue;
  // The chunk is read partly without the lock: a host's set made meanwhile
  // is applied after the restored parameters.
  const RestoreScope restore(this);
  {
    WDL_MutexLock lock(&GetMutex());
    RestorePreset(name);
  }
  const int end = versionIntact ? UnserializeState(&chunk, 0) : UnserializeStateWithoutMeasurement(&chunk, 0);
  if (end <= 0) return kAudioUnitErr_InvalidPropertyValue;
  WDL_MutexLock lock(&GetMutex());
  RedrawParamControls();
  return noErr;
}

// ---- Notifications --------------------------------------------------------------

void IPlugAU::SendAUEvent(AudioUnitEventType kind, int paramIdx)
{
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  AudioUnitEvent event;
  std::memset(&event, 0, sizeof event);
  event.mEventType = kind;
  event.mArgument.mParameter = AudioUnitParameter{mCI, static_cast<AudioUnitParameterID>(paramIdx),
                                                  kAudioUnitScope_Global, 0};
  AUEventListenerNotify(nullptr, nullptr, &event);
}

void IPlugAU::BeginInformHostOfParamChange(int paramIdx)
{
  SendAUEvent(kAudioUnitEvent_BeginParameterChangeGesture, paramIdx);
}

void IPlugAU::InformHostOfParamChange(int paramIdx, double)
{
  SendAUEvent(kAudioUnitEvent_ParameterValueChange, paramIdx);
}

void IPlugAU::EndInformHostOfParamChange(int paramIdx)
{
  SendAUEvent(kAudioUnitEvent_EndParameterChangeGesture, paramIdx);
}

void IPlugAU::InformHostOfProgramChange()
{
  InformListeners(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global);
}

void IPlugAU::SetLatency(int samples)
{
  InformListeners(kAudioUnitProperty_Latency, kAudioUnitScope_Global);
  IPlugBase::SetLatency(samples);
}

bool IPlugAU::SendMidiMsg(IMidiMsg* msg)
{
  if (!msg) return false;
  const uint32_t offset = msg->mOffset > 0 ? static_cast<uint32_t>(msg->mOffset) : 0;
  mMidiCallback.AddMIDIEvent(msg->mStatus, static_cast<uint8_t>(msg->mStatus & 0x0F), msg->mData1, msg->mData2, offset);
  return true;
}

void IPlugAU::ResizeGraphics(int, int)
{
  if (!GetGUI()) return;
  OnWindowResize();
  ResizeCairoSurface();
}

// ---- Transport ----------------------------------------------------------------------

int IPlugAU::GetSamplePos()
{
  if (!mHostCallbacks.transportStateProc) return 0;
  Boolean playing = false, changed = false, cycling = false;
  Float64 samplePos = 0.0, cycleStart = 0.0, cycleEnd = 0.0;
  mHostCallbacks.transportStateProc(mHostCallbacks.hostUserData, &playing, &changed, &samplePos, &cycling,
                                    &cycleStart, &cycleEnd);
  const double rounded = samplePos + 0.5;
  if (!(rounded >= static_cast<double>(INT_MIN) && rounded <= static_cast<double>(INT_MAX))) return 0;
  return static_cast<int>(rounded);
}

double IPlugAU::GetTempo()
{
  if (mHostCallbacks.beatAndTempoProc) {
    Float64 beat = 0.0, tempo = 0.0;
    mHostCallbacks.beatAndTempoProc(mHostCallbacks.hostUserData, &beat, &tempo);
    if (tempo > 0.0 && tempo < 1e9) mTempo = tempo;
  }
  return mTempo;
}

void IPlugAU::GetTimeSig(int* numerator, int* denominator)
{
  if (!mHostCallbacks.musicalTimeLocationProc || !numerator || !denominator) return;
  UInt32 deltaToNextBeat = 0, denom = 0;
  Float32 num = 0.0f;
  Float64 downBeat = 0.0;
  mHostCallbacks.musicalTimeLocationProc(mHostCallbacks.hostUserData, &deltaToNextBeat, &num, &denom, &downBeat);
  *numerator = (num > -1e9f && num < 1e9f) ? static_cast<int>(num) : 0;
  *denominator = static_cast<int>(std::min<UInt32>(denom, INT_MAX));
}

void IPlugAU::GetTime(ITimeInfo* t)
{
  if (!t) return;
  // A host value replaces a field only when it is positive (and finite).
  auto take = [](double value, double* field) {
    if (value > 0.0 && value < 1e300) *field = value;
  };
  // A position of 0 is the top of the timeline, where a playback of the
  // whole project starts: keeping the previous position there would make the
  // next block look like a jump, and a transport reset after the first block.
  auto takePosition = [](double value, double* field) {
    if (value >= 0.0 && value < 1e300) *field = value;
  };
  if (mHostCallbacks.beatAndTempoProc) {
    Float64 beat = 0.0, tempo = 0.0;
    mHostCallbacks.beatAndTempoProc(mHostCallbacks.hostUserData, &beat, &tempo);
    take(tempo, &t->mTempo);
    takePosition(beat, &t->mPPQPos);
  }
  if (mHostCallbacks.transportStateProc) {
    Boolean playing = false, changed = false, cycling = false;
    Float64 samplePos = 0.0, cycleStart = 0.0, cycleEnd = 0.0;
    mHostCallbacks.transportStateProc(mHostCallbacks.hostUserData, &playing, &changed, &samplePos, &cycling,
                                      &cycleStart, &cycleEnd);
    takePosition(samplePos, &t->mSamplePos);
    take(cycleStart, &t->mCycleStart);
    take(cycleEnd, &t->mCycleEnd);
    t->mTransportIsRunning = playing != 0;
    t->mTransportLoopEnabled = cycling != 0;
  }
  if (mHostCallbacks.musicalTimeLocationProc) {
    UInt32 deltaToNextBeat = 0, denom = 0;
    Float32 num = 0.0f;
    Float64 downBeat = 0.0;
    mHostCallbacks.musicalTimeLocationProc(mHostCallbacks.hostUserData, &deltaToNextBeat, &num, &denom, &downBeat);
    t->mNumerator = (num > -1e9f && num < 1e9f) ? static_cast<int>(num) : 0;
    t->mDenominator = static_cast<int>(std::min<UInt32>(denom, INT_MAX));
    take(downBeat, &t->mLastBar);
  }
}

// ---- Host identity ----------------------------------------------------------------

EHost IPlugAU::GetHost()
{
  if (IPlugBase::GetHost() != kHostUninit) return IPlugBase::GetHost();
  CFBundleRef mainBundle = CFBundleGetMainBundle();
  CFStringRef identifier = mainBundle ? CFBundleGetIdentifier(mainBundle) : nullptr;
  char text[kHostIdentifierSize];
  if (identifier && CFStringGetCString(identifier, text, sizeof text, kCFStringEncodingUTF8)) SetHost(text, 0);
  if (IPlugBase::GetHost() == kHostUninit) SetHost("", 0);
  return IPlugBase::GetHost();
}

void IPlugAU::HostSpecificInit()
{
  GetHost();
  OnHostIdentified();
}
