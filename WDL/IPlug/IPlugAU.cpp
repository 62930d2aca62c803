// The component entry, the bus model and the instance lifecycle.

#include "WDL/IPlug/IPlugAU.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "WDL/IPlug/IGraphics.h"

namespace {

// Selectors a host may ask about with can-do; 18 and 257 to 262 are
// dispatched all the same, but are not announced.
bool SelectorIsAnnounced(SInt16 selector)
{
  return (selector >= 1 && selector <= 7) || (selector >= 9 && selector <= 11) ||
         (selector >= 14 && selector <= 17);
}

// Every live plug-in object of the process, so that storage pointers handed
// in by a host (the unit of a view, an upstream unit) are used only when
// they are ours. The same lock guards every unit's input connection records
// (see IPlugAU.h). It is never held across a call into a host or a unit;
// only a closing unit holds it while it waits out the renders that may still
// be pulling it, which take no lock.
// A unit is also known by its serial number, which no later unit takes:
// what keeps a unit's identity beyond its close (a view component) holds
// that, since a new unit may be given the closed one's address.
struct LiveInstances {
  std::mutex mMutex;
  std::set<const void*> mPlugs;
  std::map<uint64_t, IPlugAU*> mBySerial;
  uint64_t mLastSerial = 0;

  // Caller holds mMutex.
  IPlugAU* Find(void* storage) const {
    return storage && mPlugs.count(storage) ? static_cast<IPlugAU*>(storage) : nullptr;
  }
  IPlugAU* FindSerial(uint64_t serial) const {
    const auto found = mBySerial.find(serial);
    return found == mBySerial.end() ? nullptr : found->second;
  }
  void Add(IPlugAU* plug, uint64_t serial) {
    mPlugs.insert(plug);
    mBySerial[serial] = plug;
  }
  void Remove(IPlugAU* plug, uint64_t serial) {
    mPlugs.erase(plug);
    mBySerial.erase(serial);
  }
};

LiveInstances& GetLiveInstances()
{
  static LiveInstances instances;
  return instances;
}

}  // namespace

std::mutex& IPlugAU::ConnectionLock()
{
  return GetLiveInstances().mMutex;
}

IPlugAU* IPlugAU::FromStorage(void* storage)
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  return live.Find(storage);
}

IPlugAU* IPlugAU::FromSerial(uint64_t serial)
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  return live.FindSerial(serial);
}

IPlugAU::IPlugAU(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
                 const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
                 int uniqueID, int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst,
                 int plugScChans)
    : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion, uniqueID, mfrID,
                latency, plugDoesMidi, plugDoesChunks, plugIsInst, kAPIAU),
      mDeferredParamSets(nParams)
{
  mBundleID.Set(instanceInfo.mBundleID.Get());
  mCocoaViewFactoryClassName.Set(instanceInfo.mCocoaViewFactoryClassName.Get());

  const int nIn = NInChannels();
  const int nOut = NOutChannels();
  if (plugScChans != 0 && nIn > 0) {
    mInBuses.push_back(BusChannels{false, -1, nIn - plugScChans, 0});
    mInBuses.push_back(BusChannels{false, -1, plugScChans, nIn - plugScChans});
    SetInputBusLabel(0, "main input");
    SetInputBusLabel(1, "aux input");
  } else if (nIn > 0) {
    mInBuses.push_back(BusChannels{false, -1, nIn, 0});
    SetInputBusLabel(0, "input");
  }
  mInBusConnections.resize(mInBuses.size());

  if (plugIsInst) {
    const int nOutBuses = static_cast<int>(std::ceil(nOut * 0.5));
    for (int i = 0; i < nOutBuses; ++i) {
      mOutBuses.push_back(BusChannels{false, -1, std::min(nOut - 2 * i, 2), 2 * i});
      WDL_String label;
      label.SetFormatted(32, "output %i", i + 1);
      SetOutputBusLabel(i, label.Get());
    }
  } else {
    mOutBuses.push_back(BusChannels{false, -1, nOut, 0});
    SetOutputBusLabel(0, "output");
  }

  AssessInputConnections();
  SetBlockSize(kDefaultBlockSize);

  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  mSerial = ++live.mLastSerial;
  live.Add(this, mSerial);
}

IPlugAU::~IPlugAU()
{
  for (AUPreset& preset : mFactoryPresets) CFRelease(preset.presetName);
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  live.Remove(this, mSerial);
}

// ---- Bus model -----------------------------------------------------------------

int IPlugAU::NHostChannelsConnected(const std::vector<BusChannels>& buses, int excludedBus)
{
  bool anyKnown = false;
  int sum = 0;
  for (int i = 0; i < static_cast<int>(buses.size()); ++i) {
    if (i == excludedBus || buses[static_cast<size_t>(i)].mNHostChannels < 0) continue;
    anyKnown = true;
    sum += buses[static_cast<size_t>(i)].mNHostChannels;
  }
  return anyKnown ? sum : -1;
}

const IPlugAU::BusChannels* IPlugAU::GetInBus(int idx) const
{
  return (idx >= 0 && idx < NInBuses()) ? &mInBuses[static_cast<size_t>(idx)] : nullptr;
}

const IPlugAU::BusChannels* IPlugAU::GetOutBus(int idx) const
{
  return (idx >= 0 && idx < NOutBuses()) ? &mOutBuses[static_cast<size_t>(idx)] : nullptr;
}

const IPlugAU::InputBusConnection* IPlugAU::GetInputConnection(int idx) const
{
  return (idx >= 0 && idx < static_cast<int>(mInBusConnections.size())) ? &mInBusConnections[static_cast<size_t>(idx)]
                                                                         : nullptr;
}

void IPlugAU::ClearConnections()
{
  for (size_t i = 0; i < mInBuses.size(); ++i) {
    mInBuses[i].mConnected = false;
    mInBuses[i].mNHostChannels = -1;
    ClearConnectionRecord(static_cast<UInt32>(i));
  }
  for (BusChannels& bus : mOutBuses) {
    bus.mConnected = false;
    bus.mNHostChannels = -1;
  }
}

// ---- Connections between units -------------------------------------------------

namespace {

// Whether `target` is `from` or lies upstream of it, following the
// connections of our own units (a foreign unit's inputs cannot be seen).
// Caller holds the live-instance lock.
bool FeedsFrom(const LiveInstances& live, AudioUnit from, const IPlugAU* target, std::set<const IPlugAU*>& seen)
{
  const IPlugAU* unit = live.Find(GetComponentInstanceStorage(from));
  if (!unit) return false;
  if (unit == target) return true;
  if (!seen.insert(unit).second) return false;
  for (int i = 0;; ++i) {
    const IPlugAU::InputBusConnection* connection = unit->GetInputConnection(i);
    if (!connection) return false;
    if (connection->mUpstreamUnit && FeedsFrom(live, connection->mUpstreamUnit, target, seen)) return true;
  }
}

}  // namespace

bool IPlugAU::ConnectionWouldFormCycle(AudioUnit source) const
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  std::set<const IPlugAU*> seen;
  return FeedsFrom(live, source, this, seen);
}

bool IPlugAU::StoreConnection(UInt32 bus, const InputBusConnection& record)
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  InputBusConnection& stored = mInBusConnections[bus];
  stored = InputBusConnection{};
  std::set<const IPlugAU*> seen;
  if (record.mUpstreamUnit && FeedsFrom(live, record.mUpstreamUnit, this, seen)) return false;
  stored = record;
  return true;
}

void IPlugAU::ClearConnectionRecord(UInt32 bus)
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  mInBusConnections[bus] = InputBusConnection{};
}

bool IPlugAU::NamesAsSource(const InputBusConnection& connection, const IPlugAU* source)
{
  return connection.mUpstreamObj == source || (connection.mUpstreamUnit && connection.mUpstreamUnit == source->mCI);
}

bool IPlugAU::EndConnectionsFrom(const IPlugAU* source)
{
  bool ended = false;
  for (InputBusConnection& connection : mInBusConnections) {
    if (!NamesAsSource(connection, source)) continue;
    connection.mInputType = eNotConnected;
    ended = true;
  }
  return ended;
}

void IPlugAU::ForgetConnectionsFrom(const IPlugAU* source)
{
  for (InputBusConnection& connection : mInBusConnections)
    if (NamesAsSource(connection, source)) connection = InputBusConnection{};
}

void IPlugAU::RetireFromProcess()
{
  LiveInstances& live = GetLiveInstances();
  std::lock_guard<std::mutex> lock(live.mMutex);
  live.Remove(this, mSerial);
  // The lock keeps the downstream units alive meanwhile: a unit leaves the
  // list only with it held. Ending a connection first turns its type off, so
  // a render that has not reached the bus skips it; the renders already past
  // that point are waited out before the record is cleared, so that no later
  // assessment of the unit's inputs finds this unit in it again.
  for (const void* storage : live.mPlugs) {
    IPlugAU* downstream = static_cast<IPlugAU*>(const_cast<void*>(storage));
    if (!downstream->EndConnectionsFrom(this)) continue;
    downstream->WaitForRendersInFlight();
    downstream->ForgetConnectionsFrom(this);
  }
  for (InputBusConnection& connection : mInBusConnections) connection = InputBusConnection{};
}

bool IPlugAU::CheckLegalIO() const
{
  const int nIn = NHostChannelsConnected(mInBuses);
  const int nOut = NHostChannelsConnected(mOutBuses);
  if (nIn == 0 && nOut == 0) return true;
  return LegalIO(nIn, nOut);
}

bool IPlugAU::CheckLegalIO(AudioUnitScope scope, int element, int nChannels) const
{
  if (scope == kAudioUnitScope_Input) {
    const int nIn = std::max(NHostChannelsConnected(mInBuses, element), 0) + nChannels;
    return LegalIO(nIn, mActive ? NHostChannelsConnected(mOutBuses) : -1);
  }
  const int nOut = std::max(NHostChannelsConnected(mOutBuses, element), 0) + nChannels;
  return LegalIO(mActive ? NHostChannelsConnected(mInBuses) : -1, nOut);
}

// ---- The component entry ------------------------------------------------------

ComponentResult IPlugAU::IPlugAUEntry(ComponentParameters* params, void* storage, PlugFactory makePlug)
{
  if (!params) return badComponentSelector;
  const SInt16 select = params->what;

  if (select == kComponentOpenSelect) {
    AudioUnit instance = ComponentArg<AudioUnit>(params, 0);
    // A plug-in that cannot be made leaves the instance without storage;
    // the open fails and the Component Manager discards the instance.
    std::unique_ptr<IPlugAU> plug(makePlug ? makePlug() : nullptr);
    if (!plug) return couldNotOpenComponent;
    {
      WDL_MutexLock lock(&plug->GetMutex());
      plug->HostSpecificInit();
      plug->PruneUninitializedPresets();
      plug->mCI = instance;
    }
    SetComponentInstanceStorage(instance, plug.release());
    return noErr;
  }

  IPlugAU* plug = static_cast<IPlugAU*>(storage);
  if (select == kComponentCloseSelect) {
    if (plug) Close(plug);
    return noErr;
  }
  if (!plug) return badComponentInstance;

  // Outside the lock: a close from inside this call frees the unit as the
  // scope ends, after any lock below has been left.
  CallScope call(plug);
  // Render and parameter sets take the lock only when it is free (the sets
  // park themselves otherwise) or not at all: a rendering thread never waits.
  if (IsRenderingCall(params)) return plug->DispatchSelector(params);
  if (IsClassInfoCall(params)) {
    // Takes the lock itself, for the short parts only.
    const ComponentResult result = plug->DispatchSelector(params);
    WDL_MutexLock lock(&plug->GetMutex());
    plug->ApplyDeferredParamSets();
    return result;
  }
  WDL_MutexLock lock(&plug->GetMutex());
  const ComponentResult result = plug->DispatchSelector(params);
  // Sets the render thread left while this call held the lock.
  plug->ApplyDeferredParamSets();
  return result;
}

// ---- Closing ------------------------------------------------------------------------

void IPlugAU::Close(IPlugAU* plug)
{
  // Done at once, wherever the close comes from: no later connection
  // reaches the unit, and no render of another unit pulls it any more.
  plug->RetireFromProcess();
  if (CallScope* outermost = CallScope::OutermostOnThisThread(plug)) {
    outermost->FinishAsItLeaves(&FinishClose);
    return;
  }
  FinishClose(plug);
}

void IPlugAU::FinishClose(IPlugBase* base)
{
  // Only ever handed a unit by Close.
  IPlugAU* plug = static_cast<IPlugAU*>(base);
  plug->KeepRendersOutForGood();
  plug->ClearConnections();
  delete plug;
}

bool IPlugAU::IsClassInfoCall(const ComponentParameters* params)
{
  const bool property = params->what == kAudioUnitGetPropertySelect || params->what == kAudioUnitSetPropertySelect;
  return property && ComponentArg<AudioUnitPropertyID>(params, 0) == kAudioUnitProperty_ClassInfo;
}

bool IPlugAU::IsRenderingCall(const ComponentParameters* params)
{
  return params->what == kAudioUnitRenderSelect || params->what == kAudioUnitSetParameterSelect ||
         params->what == kAudioUnitGetParameterSelect || params->what == kAudioUnitScheduleParametersSelect;
}

ComponentResult IPlugAU::DispatchSelector(ComponentParameters* params)
{
  const SInt16 select = params->what;
  switch (select) {
    case kComponentCanDoSelect:
      return SelectorIsAnnounced(ComponentArg<SInt16>(params, 0)) ? 1 : 0;
    case kComponentVersionSelect:
      return GetEffectVersion(false);
    case kAudioUnitInitializeSelect: {
      RenderExclusion exclusion(*this);
      return exclusion.Held() ? Initialize() : kAudioUnitErr_CannotDoInCurrentContext;
    }
    case kAudioUnitUninitializeSelect: {
      RenderExclusion exclusion(*this);
      if (!exclusion.Held()) return kAudioUnitErr_CannotDoInCurrentContext;
      mActive = false;
      OnActivate(false);
      return noErr;
    }
    case kAudioUnitGetPropertyInfoSelect: {
      UInt32 localSize = 0;
      Boolean localWritable = false;
      UInt32* size = ComponentArg<UInt32*>(params, 3);
      Boolean* writable = ComponentArg<Boolean*>(params, 4);
      if (!size) size = &localSize;
      if (!writable) writable = &localWritable;
      *writable = false;
      return GetProperty(ComponentArg<AudioUnitPropertyID>(params, 0), ComponentArg<AudioUnitScope>(params, 1),
                         ComponentArg<AudioUnitElement>(params, 2), size, writable, nullptr);
    }
    case kAudioUnitGetPropertySelect: {
      void* data = ComponentArg<void*>(params, 3);
      UInt32* size = ComponentArg<UInt32*>(params, 4);
      // The offered size says how much room data has; without it nothing can be written safely.
      if (!data || !size) return kAudioUnitErr_InvalidPropertyValue;
      Boolean writable = false;
      return GetProperty(ComponentArg<AudioUnitPropertyID>(params, 0), ComponentArg<AudioUnitScope>(params, 1),
                         ComponentArg<AudioUnitElement>(params, 2), size, &writable, data);
    }
    case kAudioUnitSetPropertySelect:
      return SetProperty(ComponentArg<AudioUnitPropertyID>(params, 0), ComponentArg<AudioUnitScope>(params, 1),
                         ComponentArg<AudioUnitElement>(params, 2), ComponentArg<UInt32>(params, 4),
                         ComponentArg<const void*>(params, 3));
    case kAudioUnitGetParameterSelect:
      return GetParameterValue(ComponentArg<AudioUnitParameterID>(params, 0), ComponentArg<AudioUnitScope>(params, 1),
                               ComponentArg<Float32*>(params, 3));
    case kAudioUnitSetParameterSelect:
      return SetParameterValue(ComponentArg<AudioUnitParameterID>(params, 0), ComponentArg<AudioUnitScope>(params, 1),
                               ComponentArg<Float32>(params, 3));
    case kAudioUnitResetSelect:
      Reset();
      return noErr;
    case kAudioUnitAddPropertyListenerSelect:
      return AddPropertyListener(PropertyListener{ComponentArg<AudioUnitPropertyID>(params, 0),
                                                  ComponentArg<AudioUnitPropertyListenerProc>(params, 1),
                                                  ComponentArg<void*>(params, 2)});
    case kAudioUnitRemovePropertyListenerSelect:
      return RemovePropertyListener(ComponentArg<AudioUnitPropertyID>(params, 0),
                                    ComponentArg<AudioUnitPropertyListenerProc>(params, 1), nullptr, false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
      return RemovePropertyListener(ComponentArg<AudioUnitPropertyID>(params, 0),
                                    ComponentArg<AudioUnitPropertyListenerProc>(params, 1),
                                    ComponentArg<void*>(params, 2), true);
    case kAudioUnitRenderSelect:
      return Render(ComponentArg<AudioUnitRenderActionFlags*>(params, 0),
                    ComponentArg<const AudioTimeStamp*>(params, 1), ComponentArg<UInt32>(params, 2),
                    ComponentArg<UInt32>(params, 3), ComponentArg<AudioBufferList*>(params, 4));
    case kAudioUnitAddRenderNotifySelect:
      return AddRenderNotify(ComponentArg<AURenderCallback>(params, 0), ComponentArg<void*>(params, 1));
    case kAudioUnitRemoveRenderNotifySelect:
      return RemoveRenderNotify(ComponentArg<AURenderCallback>(params, 0));
    case kAudioUnitScheduleParametersSelect:
      return ScheduleParameters(ComponentArg<const AudioUnitParameterEvent*>(params, 0),
                                ComponentArg<UInt32>(params, 1));
    case kMusicDeviceMIDIEventSelect: {
      IMidiMsg msg(ComponentArg<int>(params, 3), static_cast<uint8_t>(ComponentArg<UInt32>(params, 0)),
                   static_cast<uint8_t>(ComponentArg<UInt32>(params, 1)),
                   static_cast<uint8_t>(ComponentArg<UInt32>(params, 2)));
      ProcessMidiMsg(&msg);
      return noErr;
    }
    case kMusicDeviceSysExSelect: {
      const UInt8* bytes = ComponentArg<const UInt8*>(params, 0);
      const UInt32 length = ComponentArg<UInt32>(params, 1);
      if (!bytes && length > 0) return kAudioUnitErr_InvalidPropertyValue;
      ISysEx sysex(0, bytes, static_cast<int>(std::min<UInt32>(length, INT32_MAX)));
      ProcessSysEx(&sysex);
      return noErr;
    }
    case kMusicDevicePrepareInstrumentSelect:
    case kMusicDeviceReleaseInstrumentSelect:
    case kMusicDeviceStopNoteSelect:
      return noErr;
    case kMusicDeviceStartNoteSelect: {
      NoteInstanceID* noteID = ComponentArg<NoteInstanceID*>(params, 2);
      const MusicDeviceNoteParams* note = ComponentArg<const MusicDeviceNoteParams*>(params, 4);
      if (noteID && note && std::isfinite(note->mPitch) && note->mPitch >= 0.0f && note->mPitch < 4294967296.0f)
        *noteID = static_cast<NoteInstanceID>(note->mPitch);
      return noErr;
    }
    default:
      return badComponentSelector;
  }
}

ComponentResult IPlugAU::Initialize()
{
  if (!CheckLegalIO()) return badComponentSelector;
  mActive = true;
  // The engine is adapted to the sample rate here too, so a host that
  // renders without ever setting the rate or the block size still finds it ready.
  Reset();
  OnParamReset();
  OnActivate(true);
  return noErr;
}

// ---- Listeners and notifications -------------------------------------------------

ComponentResult IPlugAU::AddPropertyListener(const PropertyListener& listener)
{
  for (const PropertyListener& existing : mPropertyListeners)
    if (existing.mPropID == listener.mPropID && existing.mListenerProc == listener.mListenerProc) return noErr;
  mPropertyListeners.push_back(listener);
  return noErr;
}

ComponentResult IPlugAU::RemovePropertyListener(AudioUnitPropertyID propID, AudioUnitPropertyListenerProc proc,
                                                const void* userData, bool compareUserData)
{
  for (auto it = mPropertyListeners.begin(); it != mPropertyListeners.end(); ++it) {
    if (it->mPropID != propID || it->mListenerProc != proc) continue;
    if (compareUserData && it->mProcArgs != userData) continue;
    mPropertyListeners.erase(it);
    break;
  }
  return noErr;
}

ComponentResult IPlugAU::AddRenderNotify(AURenderCallback proc, void* refCon)
{
  mRenderNotify.push_back(AURenderCallbackStruct{proc, refCon});
  return noErr;
}

ComponentResult IPlugAU::RemoveRenderNotify(AURenderCallback proc)
{
  for (auto it = mRenderNotify.begin(); it != mRenderNotify.end(); ++it) {
    if (it->inputProc == proc) {
      mRenderNotify.erase(it);
      break;
    }
  }
  return noErr;
}

// ---- The view component -------------------------------------------------------------

namespace {

// One opened view component: the serial number of the plug-in it shows,
// once a view was asked for (0 = none; no unit has it). The unit may have
// closed since, and another may live at its address.
struct CarbonViewRecord {
  ComponentInstance mInstance = nullptr;
  uint64_t mPlugSerial = 0;
};

constexpr SInt16 kAudioUnitCarbonViewCreateSelect = 769;

}  // namespace

ComponentResult IPlugAU::IPlugAUCarbonViewEntry(ComponentParameters* params, void* storage)
{
  if (!params) return badComponentSelector;
  switch (params->what) {
    case kComponentOpenSelect: {
      auto* record = new CarbonViewRecord;
      record->mInstance = ComponentArg<ComponentInstance>(params, 0);
      SetComponentInstanceStorage(record->mInstance, record);
      return noErr;
    }
    case kComponentCloseSelect: {
      std::unique_ptr<CarbonViewRecord> record(static_cast<CarbonViewRecord*>(storage));
      // A host may close the view component after the unit it showed.
      IPlugAU* plug = record ? IPlugAU::FromSerial(record->mPlugSerial) : nullptr;
      if (plug && plug->GetGUI()) plug->GetGUI()->CloseWindow();
      return noErr;
    }
    case kAudioUnitCarbonViewCreateSelect: {
      // Arguments: the edited unit, the window, the parent control, the
      // location, the size and where the new control goes.
      auto* record = static_cast<CarbonViewRecord*>(storage);
      if (!record) return badComponentInstance;
      auto unit = ComponentArg<ComponentInstance>(params, 0);
      IPlugAU* plug = IPlugAU::FromStorage(GetComponentInstanceStorage(unit));
      record->mPlugSerial = plug ? plug->Serial() : 0;
      if (!plug || !plug->GetGUI()) return badComponentSelector;
      void* control = plug->GetGUI()->OpenWindow(ComponentArg<void*>(params, 1), ComponentArg<void*>(params, 2), 0, 0);
      void** outControl = ComponentArg<void**>(params, 5);
      if (outControl) *outControl = control;
      return noErr;
    }
    default:
      return badComponentSelector;
  }
}
