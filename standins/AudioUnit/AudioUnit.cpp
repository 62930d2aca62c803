// Host-side client calls: each packs its arguments in call order and sends
// the selector to the instance through the component registry.

#include "standins/AudioUnit/AudioUnit.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Each argument becomes one ComponentWord in the order the caller passed it, and the braced list
// goes with the selector to QlmCallComponent. The unit reads its arguments by position, so every
// wrapper below must pass them in the order of its selector's row in the table at the top of
// AudioUnit.h. A wrapper that swaps two arguments still compiles but makes the unit read the wrong
// slot. The status from the registry is returned unchanged.
template <typename... Args>
OSStatus Send(AudioUnit unit, SInt16 selector, Args... arguments)
{
  return QlmCallComponent(unit, selector, {ComponentWord(arguments)...});
}

}  // namespace

// Initialize and Uninitialize carry no arguments, so Send expands an empty pack and the list holds
// only what QlmCallComponent adds for the instance.
OSStatus AudioUnitInitialize(AudioUnit unit) { return Send(unit, kAudioUnitInitializeSelect); }
OSStatus AudioUnitUninitialize(AudioUnit unit) { return Send(unit, kAudioUnitUninitializeSelect); }

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable)
{
  // The two out-pointers are sent as words like the integer arguments; only the unit writes
  // through them, so the host sees whatever the unit stored there.
  return Send(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize)
{
  return Send(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize)
{
  return Send(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue)
{
  return Send(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffsetInFrames)
{
  // This is the only wrapper here that sends a Float32 by value; it goes before
  // bufferOffsetInFrames, as in the SetParameter row.
  return Send(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffsetInFrames);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
  // Reset names no property or parameter, so scope and element are its whole argument list.
  return Send(unit, kAudioUnitResetSelect, scope, element);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData)
{
  return Send(unit, kAudioUnitAddPropertyListenerSelect, id, proc, userData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
  return Send(unit, kAudioUnitRemovePropertyListenerSelect, id, proc);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData)
{
  return Send(unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, userData);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBus, UInt32 frames, AudioBufferList* ioData)
{
  // All five render arguments pass straight through in the host's order; no id or scope comes
  // first, unlike the property and parameter calls.
  return Send(unit, kAudioUnitRenderSelect, ioActionFlags, timeStamp, outputBus, frames, ioData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon)
{
  return Send(unit, kAudioUnitAddRenderNotifySelect, proc, refCon);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* refCon)
{
  return Send(unit, kAudioUnitRemoveRenderNotifySelect, proc, refCon);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 count)
{
  return Send(unit, kAudioUnitScheduleParametersSelect, events, count);
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
  // The MIDI status and data bytes each travel as a full UInt32 word rather than packed together.
  return Send(unit, kMusicDeviceMIDIEventSelect, status, data1, data2, offsetSampleFrame);
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length)
{
  return Send(unit, kMusicDeviceSysExSelect, data, length);
}

// Finding, opening and closing send no selector: they call the registry directly, because there is
// no open instance to dispatch to until AudioComponentInstanceNew succeeds.
AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* lookingFor)
{
  return FindNextComponent(after, lookingFor);
}

OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance)
{
  return OpenAComponent(component, outInstance);
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) { return CloseComponent(instance); }

// ---- parameter and gesture events ----
// Listeners are few and added by the host on its main thread; notifications
// may come from the audio thread. The lock is held only while the list is
// walked, and listener procedures are required not to block.

struct QlmAUEventListener {
  // Called with userData first and the event second, once for each event AUEventListenerNotify
  // delivers.
  QlmAUEventProc procedure;
  void* userData;
};

namespace {

struct EventListeners {
  // Guards listeners for adding, removing and walking, which may come from different threads.
  std::mutex lock;
  // Each entry is held by unique_ptr so the address handed out as a handle stays fixed when the
  // vector reallocates or other entries are erased.
  std::vector<std::unique_ptr<QlmAUEventListener>> listeners;
  // Never destroyed: a unit may still notify while the process exits.
  static EventListeners& Instance()
  {
    // A function-local static is initialised once even when several threads reach it first
    // together, so there is always exactly one list.
    static auto* all = new EventListeners();
    return *all;
  }
};

// Made as the module loads, not at the first event: that may be a
// parameter set on a host's render thread, which must not allocate.
[[maybe_unused]] const EventListeners& gEventListenersMadeAtLoad = EventListeners::Instance();

}  // namespace

OSStatus AUEventListenerNotify(AUEventListenerRef, void*, const AudioUnitEvent* event)
{
  // A null event returns noErr before the lock is taken, so no listener is called with null.
  if (!event) return noErr;
  EventListeners& all = EventListeners::Instance();
  std::lock_guard<std::mutex> guard(all.lock);
  // Listeners run in the order they were added, since Add appends with push_back. The guard is
  // held across every call, so while a procedure runs, Add and Remove on any thread wait for it.
  for (auto& listener : all.listeners) listener->procedure(listener->userData, event);
  return noErr;
}

AUEventListenerRef QlmAUEventListenerAdd(QlmAUEventProc procedure, void* userData)
{
  // A null procedure is refused before the lock is taken, and no entry is made.
  if (!procedure) return nullptr;
  EventListeners& all = EventListeners::Instance();
  std::lock_guard<std::mutex> guard(all.lock);
  all.listeners.push_back(std::unique_ptr<QlmAUEventListener>(new QlmAUEventListener{procedure, userData}));
  // The handle is the raw address of the entry the vector owns; it stays valid until
  // QlmAUEventListenerRemove erases that entry.
  return all.listeners.back().get();
}

void QlmAUEventListenerRemove(AUEventListenerRef listener)
{
  EventListeners& all = EventListeners::Instance();
  std::lock_guard<std::mutex> guard(all.lock);
  // Entries are matched by address only. A handle not in the list, including null, removes
  // nothing. Since each Add allocates a new entry, at most one entry matches.
  all.listeners.erase(std::remove_if(all.listeners.begin(), all.listeners.end(),
                                     [&](auto& l) { return l.get() == listener; }),
                      all.listeners.end());
}
