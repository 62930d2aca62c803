#pragma once
// IPlugAU: the AudioUnit (version 2) face of a plug-in. The host reaches it
// only through the component entry (IPlugAUEntry) and the fast-dispatch
// functions it hands out (RenderProc, GetParamProc, SetParamProc); the
// plug-in class derives from it and reaches the host through the virtual
// operations of IPlugBase that are implemented here.
//
// Threads.
// - Every selector of the entry but open, close and the calls a host makes
//   from its rendering threads (render, parameter set, scheduled
//   parameters) runs with the instance lock (IPlugBase's recursive mutex)
//   held, so property, state and listener calls are serialised with each
//   other and with parameter sets. The class-info state is the exception: its size grows
//   with the plug-in's history, so getting and setting it takes the lock
//   only for the short parts (the plug-in's SerializeState and
//   UnserializeState say which), and nobody waits seconds behind a save.
// - A host's parameter set (fast dispatch, the entry's set, scheduled
//   parameters) may come from any thread of a rendering pool, and which one
//   cannot be told: every such set is taken as real-time work. It never
//   waits for the instance lock: when another thread holds it, the set is
//   left in DeferredParamSets, in the order the host made it, and applied
//   by the holder as it ends (an entry call, a window's set) or by the next
//   one (the next block's render, a fast get, the window's timer); a
//   window's set or a restore applies the older sets first, so the later
//   set wins whoever made it, and a host's get meanwhile reads the latest
//   set, applied or not. A set made while a restore of the parameters runs
//   (IPlugBase::RestoreScope) is parked even when the lock is free, and
//   applied as the restore ends, so it wins over the restored value. The
//   plug-in hears it through OnHostParamChange.
// - Rendering through the fast-dispatch pointer takes no lock. It reads the
//   bus records, connection records, render notifications and scratch
//   buffers that property calls write. A host should not change formats,
//   connections, the rate or the block size while it renders (as on the
//   platform); when one does, the change waits for the running render to
//   end and a render that begins meanwhile fails with silence
//   (RenderGate.h), so nothing is freed or rewritten under a render.
//   The render path allocates nothing: scratch buffers are sized when the
//   block size is set and the pull buffer list lives on the stack.
// - Connections between units. Every input connection record of every unit
//   is written with one process-wide lock held (the one that guards the list
//   of live units), so a new connection can walk the units upstream of it
//   and refuse one that would feed a unit its own output. A unit that closes
//   first leaves that list, then ends every connection that names it as the
//   source (the record's input type goes to not connected), and waits for
//   the render of each of those units that was already running to finish;
//   then it keeps its own renders out (the gate) and waits for the one
//   running, if any, before it is freed. A unit renders on one thread at a
//   time: a render claims the unit (RenderClaim.h) and a second render
//   begun on another thread meanwhile fails with silence, so the render a
//   close waits for is known by its claim and no other render's ending can
//   be taken for it. The render never waits. A render that meets its own
//   unit again on its thread (a cycle through something the walk cannot
//   see) fails with silence.
// - A unit closed from inside a call into it on the same thread (a render
//   notification or an input call-back of one of its renders, a listener of
//   one of its entry calls or fast-dispatch parameter calls, or of a call
//   the window makes: a control's set, a gesture, a menu, the timer's tick)
//   cannot be waited for: the calls below the close on that thread's stack
//   still run in the unit. The close leaves the process and ends the
//   connections that name the unit at once, and the outermost of those
//   calls finishes it as it leaves (IPlugBase::CallScope), so the unit is
//   freed exactly once, after the last code that uses it.
// - The transport queries (GetTime and friends) run on the audio thread
//   without the lock and only read the host call-back record, which the host
//   sets before it renders.
// - Parameter and gesture notifications go out on whichever thread changes a
//   parameter (main thread for gestures, also the audio thread on resets).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "WDL/IPlug/DeferredParamSets.h"
#include "WDL/IPlug/IPlugAU_MIDIOutput.h"
#include "WDL/IPlug/IPlugBase.h"
#include "WDL/IPlug/RealtimeThreadLocal.h"
#include "WDL/IPlug/RenderClaim.h"
#include "WDL/IPlug/RenderGate.h"
#include "standins/AudioUnit/AudioUnit.h"
#include "standins/CoreFoundation/CoreFoundation.h"
#include "standins/WDL/heapbuf.h"
#include "standins/WDL/wdlstring.h"

class IPlugAU : public IPlugBase {
public:
  // Makes the plug-in object for a component instance being opened.
  using PlugFactory = IPlugAU* (*)();

  // The limits of what the engine can measure and what a host may ask for;
  // values outside them are refused before anything is allocated. Below
  // 8 kHz the loudness weighting's high shelf (about 1.7 kHz) comes too near
  // the Nyquist frequency for its filter to be built.
  static constexpr double kMinSampleRate = 8000.0;
  static constexpr double kMaxSampleRate = 768000.0;
  static constexpr int kMaxFramesPerSlice = 65536;
  static constexpr int kDefaultBlockSize = 1024;
  // Buffers in the pull buffer list (one per host channel of an input bus).
  static constexpr int kMaxBusChannels = 128;

  enum EAUInputType { eNotConnected = 0, eDirectFastProc = 1, eDirectNoFastProc = 2, eRenderCallback = 3 };

  struct BusChannels {
    bool mConnected = false;
    int mNHostChannels = -1;  // -1: not yet known
    int mNPlugChannels = 0;
    int mPlugChannelStartIdx = 0;
  };

  // The kind of feed of an input bus. The render reads it without the lock
  // while an upstream unit that closes ends the connection from its own
  // thread, so it is an atomic; it copies and compares like the enum.
  class InputType {
  public:
    InputType(EAUInputType type = eNotConnected) : mType(type) {}  // NOLINT: converts like the enum
    InputType(const InputType& other) : mType(other.Load()) {}
    InputType& operator=(const InputType& other) { Store(other.Load()); return *this; }
    InputType& operator=(EAUInputType type) { Store(type); return *this; }
    operator EAUInputType() const { return Load(); }  // NOLINT: reads like the enum
    // Sequentially consistent: a closing upstream stores, then reads the
    // render counters; a render counts itself, then loads.
    EAUInputType Load() const { return mType.load(); }
    void Store(EAUInputType type) { mType.store(type); }

  private:
    std::atomic<EAUInputType> mType;
  };

  // What feeds one input bus. All fields zero when cleared. Written only
  // with the process-wide connection lock held (see IPlugAU.cpp).
  struct InputBusConnection {
    void* mUpstreamObj = nullptr;  // instance storage of the upstream unit
    AudioUnit mUpstreamUnit = nullptr;
    UInt32 mUpstreamBusIdx = 0;
    AudioUnitRenderProc mUpstreamRenderProc = nullptr;
    AURenderCallbackStruct mUpstreamRenderCallback = {nullptr, nullptr};
    InputType mInputType = eNotConnected;
  };

  struct PropertyListener {
    AudioUnitPropertyID mPropID;
    AudioUnitPropertyListenerProc mListenerProc;
    void* mProcArgs;
  };

  IPlugAU(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
          const char* effectName, const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
          int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst, int plugScChans);
  ~IPlugAU() override;

  // ---- The component entries ------------------------------------------------
  // [any host thread] Dispatches one selector; `makePlug` is called at open.
  static ComponentResult IPlugAUEntry(ComponentParameters* params, void* storage, PlugFactory makePlug);
  // [main thread] The view component: answers, but makes no view of its own.
  static ComponentResult IPlugAUCarbonViewEntry(ComponentParameters* params, void* storage);

  // ---- Fast dispatch [audio thread for RenderProc; any thread otherwise] -----
  static OSStatus RenderProc(void* plug, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                             UInt32 outputBus, UInt32 nFrames, AudioBufferList* bufferList);
  static OSStatus GetParamProc(void* plug, AudioUnitParameterID paramID, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value);
  static OSStatus SetParamProc(void* plug, AudioUnitParameterID paramID, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);

  // ---- Properties [any thread, under the instance lock] ----------------------
  // Without data: the size and writable flag only. With data, *dataSize is
  // the room the caller offers; less than the property needs is refused.
  ComponentResult GetProperty(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement element,
                              UInt32* dataSize, Boolean* writable, void* data);
  ComponentResult SetProperty(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement element,
                              UInt32 dataSize, const void* data);
  // Only the MIDI output properties; the entry answers property info itself.
  ComponentResult GetPropertyInfo(AudioUnitPropertyID propID, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32* size, Boolean* writable);

  // ---- Class-info state [any thread, takes the instance lock for its short parts] ----
  ComponentResult GetState(CFPropertyListRef* out);
  ComponentResult SetState(CFPropertyListRef in);

  // ---- IPlugBase: host side ----------------------------------------------------
  void BeginInformHostOfParamChange(int paramIdx) override;                     // [main thread]
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;  // [any thread]
  void EndInformHostOfParamChange(int paramIdx) override;                       // [main thread]
  void InformHostOfProgramChange() override;                                    // [any thread, under the instance lock]
  bool IsRenderingOffline() override { return mIsOffline; }                     // [any thread]
  int GetSamplePos() override;                                                  // [audio thread]
  double GetTempo() override;                                                   // [audio thread]
  void GetTimeSig(int* numerator, int* denominator) override;                   // [audio thread]
  void GetTime(ITimeInfo* timeInfo) override;                                   // [audio thread]
  EHost GetHost() override;                                                     // [any thread, under the instance lock]
  void ResizeGraphics(int width, int height) override;                        // [main thread]
  void HostSpecificInit() override;                                             // [any thread, under the instance lock]
  void SetLatency(int samples) override;                                        // [any thread, under the instance lock]
  bool SendMidiMsg(IMidiMsg* msg) override;                                     // [audio thread]
  // Sizes the float scratch buffers before the base's double ones.
  void SetBlockSize(int blockSize) override;  // [any thread, under the instance lock, renders kept out]

  // ---- Bus model and connections --------------------------------------------
  // Sum of the known host channel counts of the buses other than excludedBus;
  // -1 when no bus has a known count. excludedBus -1 leaves none out.
  static int NHostChannelsConnected(const std::vector<BusChannels>& buses, int excludedBus = -1);
  void AssessInputConnections();  // [any thread, takes the instance lock]
  void ClearConnections();        // [any thread, under the instance lock]
  bool CheckLegalIO() const;
  bool CheckLegalIO(AudioUnitScope scope, int element, int nChannels) const;
  int NInBuses() const { return static_cast<int>(mInBuses.size()); }
  int NOutBuses() const { return static_cast<int>(mOutBuses.size()); }
  const BusChannels* GetInBus(int idx) const;
  const BusChannels* GetOutBus(int idx) const;
  const InputBusConnection* GetInputConnection(int idx) const;
  bool IsActive() const { return mActive; }
  // MIDI messages the relay refused because its queue was full.
  uint64_t NMidiDropped() const { return mMidiCallback.NDropped(); }
  AudioUnit GetComponentInstance() const { return mCI; }
  const char* GetBundleID() const { return mBundleID.Get(); }
  const char* GetCocoaViewFactoryClassName() const { return mCocoaViewFactoryClassName.Get(); }

  // The plug-in behind an instance storage pointer, or null when it is not a
  // live IPlugAU of this process (a foreign unit's storage, a closed one).
  static IPlugAU* FromStorage(void* storage);  // [any thread]
  // The live plug-in of that serial number, or null once it has closed.
  static IPlugAU* FromSerial(uint64_t serial);  // [any thread]
  // Given at construction; never given to another unit of the process.
  uint64_t Serial() const { return mSerial; }

  // [any thread, under the instance lock] A host's parameter set, which may
  // come from one of its rendering threads: real-time work, whatever the
  // thread. Runs OnParamChange unless the plug-in says otherwise.
  virtual void OnHostParamChange(int paramIdx) { OnParamChange(paramIdx); }

  // Fills a stream format record for float PCM at the given layout.
  static void MakeDefaultASBD(AudioStreamBasicDescription* format, double sampleRate, int nChannels,
                              bool interleaved);

  // Keeps fast-dispatch renders out while it lives (RenderGate.h). Not held
  // when the caller is inside a render of this unit on its own thread (a
  // render notification or an input call-back that changes the unit): that
  // render could neither be waited for nor changed under, so the change is
  // refused with kAudioUnitErr_CannotDoInCurrentContext.
  class RenderExclusion {
  public:
    explicit RenderExclusion(IPlugAU& unit);
    ~RenderExclusion();
    RenderExclusion(const RenderExclusion&) = delete;
    RenderExclusion& operator=(const RenderExclusion&) = delete;
    bool Held() const { return mHeld; }

  private:
    IPlugAU& mUnit;
    bool mHeld;
  };

  // One get or property-info call as the property handlers see it.
  struct PropertyQuery {
    AudioUnitPropertyID mID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
    UInt32* mDataSize;  // out: the property's size
    Boolean* mWritable;
    void* mData;        // null for a property-info query
    UInt32 mOffered;    // room the caller offered at mData

    // Reports size and writable flag; calls write(data) only when there is
    // data and room for the whole record.
    template <class Writer>
    ComponentResult Answer(UInt32 size, bool writable, Writer write) {
      *mDataSize = size;
      *mWritable = writable;
      if (!mData) return 0;
      if (mOffered < size) return kAudioUnitErr_InvalidPropertyValue;
      return write(mData);
    }
  };

private:
  // [close selector] Leaves the process, then frees the unit now, or hands
  // that to the outermost call into it running on this thread (CallScope).
  static void Close(IPlugAU* plug);
  // Keeps renders out for good, waits for the one running and frees the unit.
  static void FinishClose(IPlugBase* plug);

  // Entry selectors.
  ComponentResult DispatchSelector(ComponentParameters* params);
  // Whether the entry call gets or sets the class-info state.
  static bool IsClassInfoCall(const ComponentParameters* params);
  // Whether the entry call is one a host makes from its rendering threads.
  static bool IsRenderingCall(const ComponentParameters* params);
  ComponentResult Initialize();
  ComponentResult ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 nEvents);
  ComponentResult AddPropertyListener(const PropertyListener& listener);
  ComponentResult RemovePropertyListener(AudioUnitPropertyID propID, AudioUnitPropertyListenerProc proc,
                                         const void* userData, bool compareUserData);
  ComponentResult AddRenderNotify(AURenderCallback proc, void* refCon);
  ComponentResult RemoveRenderNotify(AURenderCallback proc);
  ComponentResult GetParameterValue(AudioUnitParameterID paramID, AudioUnitScope scope, Float32* value);
  ComponentResult SetParameterValue(AudioUnitParameterID paramID, AudioUnitScope scope, Float32 value);
  // [under the instance lock] Stores the value (clamped, on its step), shows it in the
  // interface and runs OnParamChange.
  void ApplyParamSet(int paramIdx, double value);
  // [under the instance lock] The sets the render thread left for later.
  void ApplyDeferredParamSets();
  // [under the instance lock] The same for a holder that is not this unit's
  // render (a window's set, a restore): that one applies them between blocks.
  void ApplyParkedParamSets() override;
  // [audio thread] Applies them when the lock is free, else leaves them.
  void TryApplyDeferredParamSets();

  // Properties.
  ComponentResult AnswerProperty(PropertyQuery& query);
  ComponentResult AnswerParameterInfo(PropertyQuery& query);
  ComponentResult AnswerStreamFormat(PropertyQuery& query);
  ComponentResult AnswerParameterValueStrings(PropertyQuery& query);
  ComponentResult AnswerParameterText(PropertyQuery& query);
  ComponentResult AnswerElementName(PropertyQuery& query);
  ComponentResult AnswerCocoaUI(PropertyQuery& query);
  ComponentResult AnswerChannelLayoutTags(PropertyQuery& query);
  ComponentResult SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                  const AudioStreamBasicDescription& format);
  ComponentResult SetConnection(AudioUnitScope scope, const AudioUnitConnection& connection);
  ComponentResult SetRenderCallback(AudioUnitScope scope, AudioUnitElement element,
                                    const AURenderCallbackStruct& callback);
  ComponentResult SetHostIdentifier(const AUHostIdentifier& identifier);
  void InformListeners(AudioUnitPropertyID propID, AudioUnitScope scope);
  // A host-owned array of plain pointers to the preset records below.
  CFArrayRef MakeFactoryPresetArray();
  BusChannels* GetBus(AudioUnitScope scope, AudioUnitElement element);
  int GetTagForNumChannels(int nChannels) const;
  int ParamGroupClumpID(const char* group);

  // Rendering.
  OSStatus Render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, UInt32 outputBus,
                  UInt32 nFrames, AudioBufferList* bufferList);
  OSStatus PullInputs(const AudioTimeStamp* timestamp, UInt32 nFrames);
  OSStatus PullInputBus(int busIdx, const AudioTimeStamp* timestamp, UInt32 nFrames);
  void AttachOutputBus(BusChannels& bus, UInt32 nFrames, AudioBufferList* bufferList);
  int LastConnectedOutputBus() const;
  void CallRenderNotifications(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timestamp,
                               UInt32 outputBus, UInt32 nFrames, AudioBufferList* bufferList);
  void SendAUEvent(AudioUnitEventType kind, int paramIdx);

  // Connections (IPlugAU.cpp).
  // [at close] Leaves the list of live units and ends the connections of
  // other units that name this one as their source, once their renders that
  // may be pulling it have finished.
  void RetireFromProcess();
  // The process-wide lock every connection record is written under.
  static std::mutex& ConnectionLock();
  // Whether a connection from source into this unit would close a loop.
  bool ConnectionWouldFormCycle(AudioUnit source) const;
  // Stores a connection record under the connection lock; false (and the
  // record left cleared) when it would now close a loop.
  bool StoreConnection(UInt32 bus, const InputBusConnection& record);
  void ClearConnectionRecord(UInt32 bus);
  static bool NamesAsSource(const InputBusConnection& connection, const IPlugAU* source);
  // Turns off this unit's connections that name `source`; true when any did.
  bool EndConnectionsFrom(const IPlugAU* source);
  // Clears the records of those connections once no render reads them.
  void ForgetConnectionsFrom(const IPlugAU* source);
  // Waits until the render of this unit running when it was called, if any,
  // is done (IPlugAU_Render.cpp).
  void WaitForRendersInFlight() const;
  // [at close, from outside every call into the unit on this thread]
  // Refuses every later render and waits for the one holding the claim.
  void KeepRendersOutForGood();

  WDL_String mBundleID;
  WDL_String mCocoaViewFactoryClassName;
  char mParamValueString[32] = {};
  AudioUnit mCI = nullptr;         // [written at open]
  uint64_t mSerial = 0;            // [written at construction]
  bool mActive = false;            // [under the instance lock]
  bool mIsOffline = false;         // [under the instance lock]
  double mRenderTimestamp = -1.0;  // [audio thread] sample time of the last input pull
  double mTempo = 120.0;           // [audio thread]
  HostCallbackInfo mHostCallbacks = {};
  WDL_TypedBuf<float> mInScratchBuf;   // inputs x block size
  WDL_TypedBuf<float> mOutScratchBuf;  // outputs x block size
  std::vector<AURenderCallbackStruct> mRenderNotify;
  MIDIOutputCallbackHelper mMidiCallback;
  std::vector<BusChannels> mInBuses;
  std::vector<BusChannels> mOutBuses;
  std::vector<InputBusConnection> mInBusConnections;
  std::vector<PropertyListener> mPropertyListeners;
  std::vector<AUPreset> mFactoryPresets;  // names owned here; filled on the first query
  // Held by the one render running, so a closing upstream can wait it out.
  RenderClaim mRenderClaim;
  RenderGate mRenderGate;
  DeferredParamSets mDeferredParamSets;
};
