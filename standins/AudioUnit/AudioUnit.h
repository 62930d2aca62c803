/*
 * Declares the numbers and records that a host and a unit exchange through the component registry,
 * and the host-side calls that carry them. Each client call sends one selector number with its
 * arguments in a fixed order, and the unit decodes them by position. Records that cross through
 * GetProperty and SetProperty are pinned by static_assert to the sizes a 64-bit build lays out, so
 * a byte count passed with the data matches the struct. The event section lets a unit report
 * parameter and property changes to every listener a host registered, through one process-wide
 * list kept in AudioUnit.cpp.
 */
#pragma once
// The AudioUnit (version 2) interface between a host and a unit: selector
// numbers, property ids, scopes, statuses, the records exchanged through
// properties and the host-side client calls that send a selector to an open
// instance (see Components.h for how arguments travel).
//
// Argument order per selector (params[i], after the instance):
//   Initialize 1, Uninitialize 2: none
//   GetPropertyInfo 3: id, scope, element, UInt32* outDataSize, Boolean* outWritable
//   GetProperty 4:     id, scope, element, void* outData, UInt32* ioDataSize
//   SetProperty 5:     id, scope, element, const void* inData, UInt32 inDataSize
//   GetParameter 6:    id, scope, element, AudioUnitParameterValue* outValue
//   SetParameter 7:    id, scope, element, AudioUnitParameterValue value, UInt32 bufferOffset
//   Reset 9:           scope, element
//   AddPropertyListener 10:    id, AudioUnitPropertyListenerProc, void* userData
//   RemovePropertyListener 11: id, AudioUnitPropertyListenerProc
//   RemovePropertyListenerWithUserData 18: id, AudioUnitPropertyListenerProc, void* userData
//   Render 14:         AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
//                      UInt32 frames, AudioBufferList*
//   AddRenderNotify 15, RemoveRenderNotify 16: AURenderCallback, void* refCon
//   ScheduleParameters 17: const AudioUnitParameterEvent*, UInt32 count
//   MIDIEvent 257:     UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetFrames
//   SysEx 258:         const UInt8* data, UInt32 length
//   Prepare 259, Release 260: MusicDeviceInstrumentID
//   StartNote 261:     instrument, group, NoteInstanceID* out, UInt32 offset,
//                      const MusicDeviceNoteParams*
//   StopNote 262:      group, NoteInstanceID, UInt32 offset

#include "standins/AudioUnit/Components.h"
#include "standins/AudioUnit/CoreAudioTypes.h"
#include "standins/CoreFoundation/CoreFoundation.h"

// AudioUnit and AudioComponentInstance are the same ComponentInstance type, so a handle from
// AudioComponentInstanceNew goes directly to every AudioUnit call.
typedef ComponentInstance AudioUnit;
typedef ComponentInstance AudioComponentInstance;
// AudioComponent is a registry Component, so a value from AudioComponentFindNext can be passed
// straight to AudioComponentInstanceNew.
typedef Component AudioComponent;
typedef ComponentDescription AudioComponentDescription;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
// Parameter values cross the interface as single-precision floats, in GetParameter, SetParameter,
// parameter info and scheduled events alike.
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;

// ---- selectors ----
enum : SInt16 {
  // These numbers are the selector that Send passes to QlmCallComponent; a unit dispatches on
  // them, so changing one breaks every unit and host built against the old value.
  kAudioUnitInitializeSelect = 1,
  kAudioUnitUninitializeSelect = 2,
  kAudioUnitGetPropertyInfoSelect = 3,
  kAudioUnitGetPropertySelect = 4,
  kAudioUnitSetPropertySelect = 5,
  kAudioUnitGetParameterSelect = 6,
  kAudioUnitSetParameterSelect = 7,
  kAudioUnitResetSelect = 9,
  kAudioUnitAddPropertyListenerSelect = 10,
  kAudioUnitRemovePropertyListenerSelect = 11,
  kAudioUnitRenderSelect = 14,
  kAudioUnitAddRenderNotifySelect = 15,
  kAudioUnitRemoveRenderNotifySelect = 16,
  kAudioUnitScheduleParametersSelect = 17,
  kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
  kMusicDeviceMIDIEventSelect = 257,
  kMusicDeviceSysExSelect = 258,
  kMusicDevicePrepareInstrumentSelect = 259,
  kMusicDeviceReleaseInstrumentSelect = 260,
  kMusicDeviceStartNoteSelect = 261,
  kMusicDeviceStopNoteSelect = 262,
};

// ---- scopes ----
enum : AudioUnitScope { kAudioUnitScope_Global = 0, kAudioUnitScope_Input = 1, kAudioUnitScope_Output = 2 };

// ---- statuses ----
enum : OSStatus {
  // Every status in this group is negative.
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidParameter = -10878,
  kAudioUnitErr_InvalidElement = -10877,
  kAudioUnitErr_NoConnection = -10876,
  kAudioUnitErr_FailedInitialization = -10875,
  kAudioUnitErr_TooManyFramesToProcess = -10874,
  kAudioUnitErr_InvalidFile = -10871,
  kAudioUnitErr_FormatNotSupported = -10868,
  kAudioUnitErr_Uninitialized = -10867,
  kAudioUnitErr_InvalidScope = -10866,
  kAudioUnitErr_PropertyNotWritable = -10865,
  kAudioUnitErr_InvalidPropertyValue = -10851,
  kAudioUnitErr_PropertyNotInUse = -10850,
  kAudioUnitErr_Initialized = -10849,
  kAudioUnitErr_InvalidOfflineRender = -10848,
  kAudioUnitErr_Unauthorized = -10847,
  kAudioUnitErr_CannotDoInCurrentContext = -10863,
  kAudioUnitErr_PresetArrayNotCreated = -4960,  // our own name for the preset-array failure
};

// ---- component types ----
enum : OSType {
  kAudioUnitType_Effect = 0x61756678,         // 'aufx'
  kAudioUnitType_MusicDevice = 0x61756D75,    // 'aumu'
  kAudioUnitType_MusicEffect = 0x61756D66,    // 'aumf'
  kAudioUnitCarbonViewComponentType = 0x61757677,  // 'auvw'
};

// ---- property ids ----
enum : AudioUnitPropertyID {
  // An id is the first argument of GetPropertyInfo, GetProperty and SetProperty; the data for most
  // ids is one of the records below or a plain value whose byte size the caller passes.
  kAudioUnitProperty_ClassInfo = 0,
  kAudioUnitProperty_MakeConnection = 1,
  kAudioUnitProperty_SampleRate = 2,
  kAudioUnitProperty_ParameterList = 3,
  kAudioUnitProperty_ParameterInfo = 4,
  kAudioUnitProperty_FastDispatch = 5,
  kAudioUnitProperty_CPULoad = 6,
  kAudioUnitProperty_StreamFormat = 8,
  kAudioUnitProperty_ElementCount = 11,
  kAudioUnitProperty_Latency = 12,
  kAudioUnitProperty_SupportedNumChannels = 13,
  kAudioUnitProperty_MaximumFramesPerSlice = 14,
  kAudioUnitProperty_ParameterValueStrings = 16,
  kAudioUnitProperty_GetUIComponentList = 18,
  kAudioUnitProperty_AudioChannelLayout = 19,
  kAudioUnitProperty_TailTime = 20,
  kAudioUnitProperty_BypassEffect = 21,
  kAudioUnitProperty_LastRenderError = 22,
  kAudioUnitProperty_SetRenderCallback = 23,
  kAudioUnitProperty_FactoryPresets = 24,
  kAudioUnitProperty_HostCallbacks = 27,
  kAudioUnitProperty_CurrentPreset = 28,
  kAudioUnitProperty_ElementName = 30,
  kAudioUnitProperty_CocoaUI = 31,
  kAudioUnitProperty_SupportedChannelLayoutTags = 32,
  kAudioUnitProperty_ParameterStringFromValue = 33,
  kAudioUnitProperty_ParameterIDName = 34,
  kAudioUnitProperty_ParameterClumpName = 35,
  kAudioUnitProperty_PresentPreset = 36,
  kAudioUnitProperty_OfflineRender = 37,
  kAudioUnitProperty_ParameterValueFromString = 38,
  kAudioUnitProperty_AUHostIdentifier = 46,
  kAudioUnitProperty_MIDIOutputCallbackInfo = 47,
  kAudioUnitProperty_MIDIOutputCallback = 48,
  kMusicDeviceProperty_InstrumentCount = 1000,
};

// ---- render action flags ----
enum : AudioUnitRenderActionFlags {
  // Single-bit flags, with values 4, 8 and 16, so they can be ORed together in the UInt32 that
  // Render and render notifications pass by pointer.
  kAudioUnitRenderAction_PreRender = 1u << 2,
  kAudioUnitRenderAction_PostRender = 1u << 3,
  kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

// ---- procedures ----
typedef OSStatus (*AURenderCallback)(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 frames,
                                     AudioBufferList* ioData);
// The listener receives the same id, scope and element as the property that changed, and userData
// is the pointer given to AudioUnitAddPropertyListener.
typedef void (*AudioUnitPropertyListenerProc)(void* userData, AudioUnit unit, AudioUnitPropertyID id,
                                              AudioUnitScope scope, AudioUnitElement element);
// Fast-dispatch functions take the instance storage, not the instance.
typedef OSStatus (*AudioUnitRenderProc)(void* storage, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                        AudioBufferList* ioData);
typedef OSStatus (*AudioUnitGetParameterProc)(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue* outValue);
typedef OSStatus (*AudioUnitSetParameterProc)(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue value,
                                              UInt32 bufferOffset);

// Host transport call-backs (HostCallbacks property).
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* hostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
// Every transport call-back writes its results through out-pointers and receives the hostUserData
// field of HostCallbackInfo as its first argument.
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* hostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSigNumerator, UInt32* outTimeSigDenominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* hostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);
typedef OSStatus (*HostCallback_GetTransportState2)(void* hostUserData, Boolean* outIsPlaying,
                                                    Boolean* outIsRecording, Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// ---- records exchanged through properties ----
struct HostCallbackInfo {
  void* hostUserData;
  HostCallback_GetBeatAndTempo beatAndTempoProc;
  HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
  HostCallback_GetTransportState transportStateProc;
  HostCallback_GetTransportState2 transportStateProc2;
};
// Five 8-byte pointers, with no padding between them, make 5 × 8 = 40 bytes.
static_assert(sizeof(HostCallbackInfo) == 40, "host call-back record is 40 bytes");

struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
};
static_assert(sizeof(AURenderCallbackStruct) == 16, "render call-back record is 16 bytes");

// The 16 bytes are an 8-byte instance handle followed by two UInt32 bus numbers, 8 + 4 + 4.
struct AudioUnitConnection {
  AudioUnit sourceAudioUnit;
  UInt32 sourceOutputNumber;
  UInt32 destInputNumber;
};
static_assert(sizeof(AudioUnitConnection) == 16, "connection record is 16 bytes");

struct AUChannelInfo {
  SInt16 inChannels;
  SInt16 outChannels;
};
static_assert(sizeof(AUChannelInfo) == 4, "channel pair is 4 bytes");

// The SInt32 number is followed by 4 bytes of padding so the 8-byte string reference is aligned: 4
// + 4 + 8 = 16.
struct AUPreset {
  SInt32 presetNumber;
  CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 16, "preset record is 16 bytes");

struct AudioUnitCocoaViewInfo {
  CFURLRef mCocoaAUViewBundleLocation;
  CFStringRef mCocoaAUViewClass[1];
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16, "Cocoa view record is 16 bytes");

enum : AudioUnitParameterUnit {
  kAudioUnitParameterUnit_Generic = 0,
  kAudioUnitParameterUnit_Indexed = 1,
  kAudioUnitParameterUnit_Boolean = 2,
  kAudioUnitParameterUnit_CustomUnit = 26,
};

enum : AudioUnitParameterOptions {
  kAudioUnitParameterFlag_HasClump = 1u << 20,
  kAudioUnitParameterFlag_HasCFNameString = 1u << 4,
  kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
  kAudioUnitParameterFlag_IsReadable = 1u << 30,
  kAudioUnitParameterFlag_IsWritable = 1u << 31,
  kAudioUnitParameterFlag_CFNameRelease = 1u << 27,
};

// Worked layout for 104 bytes: name takes 0 to 52, padding to 56 aligns unitName (56 to 64),
// clumpID takes 64 to 68, padding to 72 aligns cfNameString (72 to 80), then five 4-byte fields
// end at 100, and the struct pads to 104, a multiple of its 8-byte alignment.
struct AudioUnitParameterInfo {
  char name[52];
  CFStringRef unitName;
  UInt32 clumpID;
  CFStringRef cfNameString;
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
  AudioUnitParameterOptions flags;
};
static_assert(sizeof(AudioUnitParameterInfo) == 104, "parameter info record is 104 bytes");

// 24 bytes: the 4-byte id, 4 bytes of padding, then two 8-byte pointers.
struct AudioUnitParameterStringFromValue {
  AudioUnitParameterID inParamID;
  const AudioUnitParameterValue* inValue;
  CFStringRef outString;
};
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24, "string-from-value record is 24 bytes");

// 24 bytes: the 4-byte id, 4 bytes of padding, the 8-byte string, the 4-byte outValue, then 4
// bytes of tail padding.
struct AudioUnitParameterValueFromString {
  AudioUnitParameterID inParamID;
  CFStringRef inString;
  AudioUnitParameterValue outValue;
};
static_assert(sizeof(AudioUnitParameterValueFromString) == 24, "value-from-string record is 24 bytes");

// Used by both the parameter-id-name and the clump-name properties.
struct AudioUnitParameterNameInfo {
  // inID and inDesiredLength fill the first 8 bytes, so outName starts aligned at offset 8 with no
  // padding.
  UInt32 inID;
  SInt32 inDesiredLength;
  CFStringRef outName;
};
typedef AudioUnitParameterNameInfo AudioUnitParameterIDName;
static_assert(sizeof(AudioUnitParameterNameInfo) == 16, "name record is 16 bytes");
// Passed as inDesiredLength to ask for the name at full length, without cutting it.
enum : SInt32 { kAudioUnitParameterName_Full = -1 };

struct NumVersion {
  UInt8 nonRelRev;
  UInt8 stage;
  UInt8 minorAndBugRev;
  UInt8 majorRev;  // last in memory, as on a little-endian machine
};

// Without a static_assert, the layout follows from alignment: an 8-byte string reference, a 4-byte
// NumVersion and 4 bytes of padding, 16 bytes in all on a 64-bit build.
struct AUHostIdentifier {
  CFStringRef hostName;
  NumVersion hostVersion;
};

// Declared but never defined here, since the MIDI output call-back only passes a pointer to it.
struct MIDIPacketList;
typedef OSStatus (*AUMIDIOutputCallback)(void* userData, const AudioTimeStamp* timeStamp, UInt32 midiOutNum,
                                         const MIDIPacketList* packets);
struct AUMIDIOutputCallbackStruct {
  AUMIDIOutputCallback midiOutputCallback;
  void* userData;
};
static_assert(sizeof(AUMIDIOutputCallbackStruct) == 16, "MIDI output record is 16 bytes");

enum : UInt32 { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };
// eventType selects the union member: ramp for kParameterEvent_Ramped and immediate for
// kParameterEvent_Immediate. The union is sized by the 16-byte ramp, so 16 bytes of header plus 16
// of union make 32.
struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  UInt32 eventType;
  union {
    struct {
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
};
static_assert(sizeof(AudioUnitParameterEvent) == 32, "parameter event is 32 bytes");

// ---- instrument records ----
typedef UInt32 MusicDeviceInstrumentID;
typedef UInt32 MusicDeviceGroupID;
typedef UInt32 NoteInstanceID;
// argCount is followed by pitch and velocity.
struct MusicDeviceNoteParams {
  UInt32 argCount;
  Float32 mPitch;
  Float32 mVelocity;
};

// ---- host-side client calls: each sends one selector to an instance ----
OSStatus AudioUnitInitialize(AudioUnit);
OSStatus AudioUnitUninitialize(AudioUnit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                  UInt32* outDataSize, Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void* outData,
                              UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void* inData,
                              UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                               AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                               AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);
OSStatus AudioUnitReset(AudioUnit, AudioUnitScope, AudioUnitElement);
OSStatus AudioUnitAddPropertyListener(AudioUnit, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void* userData);
OSStatus AudioUnitRemovePropertyListener(AudioUnit, AudioUnitPropertyID, AudioUnitPropertyListenerProc);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit, AudioUnitPropertyID, AudioUnitPropertyListenerProc,
                                                     void* userData);
OSStatus AudioUnitRender(AudioUnit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* ioData);
OSStatus AudioUnitAddRenderNotify(AudioUnit, AURenderCallback, void* refCon);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit, AURenderCallback, void* refCon);
OSStatus AudioUnitScheduleParameters(AudioUnit, const AudioUnitParameterEvent* events, UInt32 count);
OSStatus MusicDeviceMIDIEvent(AudioUnit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
OSStatus MusicDeviceSysEx(AudioUnit, const UInt8* data, UInt32 length);

// The newer component calls, over the same registry.
AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* lookingFor);
OSStatus AudioComponentInstanceNew(AudioComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance);

// ---- parameter and gesture events ----
enum : UInt32 {
  kAudioUnitEvent_ParameterValueChange = 0,
  kAudioUnitEvent_BeginParameterChangeGesture = 1,
  kAudioUnitEvent_EndParameterChangeGesture = 2,
  kAudioUnitEvent_PropertyChange = 3,
};
typedef UInt32 AudioUnitEventType;

struct AudioUnitParameter {
  AudioUnit mAudioUnit;
  AudioUnitParameterID mParameterID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
};

struct AudioUnitProperty {
  AudioUnit mAudioUnit;
  AudioUnitPropertyID mPropertyID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
};

// mEventType selects the union member: mParameter for the value-change and gesture events,
// mProperty for kAudioUnitEvent_PropertyChange. Both members have the same layout, a handle and
// three UInt32 fields.
struct AudioUnitEvent {
  AudioUnitEventType mEventType;
  union {
    AudioUnitParameter mParameter;
    AudioUnitProperty mProperty;
  } mArgument;
};

// The listener struct is defined only in AudioUnit.cpp, so a host holds the handle without access
// to its fields.
typedef struct QlmAUEventListener* AUEventListenerRef;
// Delivers the event at once, on the caller's thread, to every listener a
// host added; sender and object are not used. Never fails.
OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject, const AudioUnitEvent* event);

// How a host listens (our own calls): the procedure runs on the notifying
// thread (possibly the audio thread) and must not block. Returns a handle for
// removal, null for a null procedure.
typedef void (*QlmAUEventProc)(void* userData, const AudioUnitEvent* event);
// Each call makes a separate entry, even for a procedure and userData pair that is already
// registered, so such a pair is called once for every time it was added.
AUEventListenerRef QlmAUEventListenerAdd(QlmAUEventProc procedure, void* userData);
// Removing a handle that is no longer in the list, or null, changes nothing.
void QlmAUEventListenerRemove(AUEventListenerRef);
