// Rendering: input pulling, buffer mapping and the fast-dispatch functions.
//
// Nothing here allocates: the float scratch buffers are sized by
// SetBlockSize and the pull buffer list lives on the stack. A render call
// for more frames than the block size is refused before anything is touched.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "WDL/IPlug/IPlugAU.h"

namespace {

// Room for the pull buffer list of the widest bus.
struct PullBufferList {
  alignas(AudioBufferList) unsigned char mStorage[QlmAudioBufferListSize(IPlugAU::kMaxBusChannels)];
  AudioBufferList* Get() { return reinterpret_cast<AudioBufferList*>(mStorage); }
};

UInt32 BytesForFrames(UInt32 nFrames)
{
  return nFrames * static_cast<UInt32>(sizeof(float));
}

void ZeroHostBuffers(AudioBufferList* bufferList, UInt32 nFrames)
{
  for (UInt32 k = 0; k < bufferList->mNumberBuffers; ++k)
    if (bufferList->mBuffers[k].mData) std::memset(bufferList->mBuffers[k].mData, 0, BytesForFrames(nFrames));
}

// The units whose render is running on this thread, innermost first: a
// render that finds its own unit here is being pulled by its own output.
struct RenderFrame {
  const IPlugAU* unit;
  const RenderFrame* outer;
};
QLM_REALTIME_THREAD_LOCAL const RenderFrame* tRenderChain = nullptr;

bool RenderingOnThisThread(const IPlugAU* unit)
{
  for (const RenderFrame* frame = tRenderChain; frame; frame = frame->outer)
    if (frame->unit == unit) return true;
  return false;
}

// One render of a unit: holds the unit's claim and is on this thread's chain
// for as long as it runs. Claimed() is false when another render held the
// unit; then nothing else is done.
class RenderScope {
public:
  RenderScope(const IPlugAU* unit, RenderClaim& claim)
      : mFrame{unit, tRenderChain}, mClaim(claim), mClaimed(claim.TryClaim()) {  // before any record is read
    tRenderChain = &mFrame;
  }
  ~RenderScope() {
    tRenderChain = mFrame.outer;
    if (mClaimed) mClaim.Release();
  }
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
  bool Claimed() const { return mClaimed; }

private:
  RenderFrame mFrame;
  RenderClaim& mClaim;
  bool mClaimed;
};

// A render's pass through the unit's gate.
class GatePass {
public:
  explicit GatePass(RenderGate& gate) : mGate(gate), mEntered(gate.TryEnter()) {}
  ~GatePass() {
    if (mEntered) mGate.Leave();
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  bool Entered() const { return mEntered; }

private:
  RenderGate& mGate;
  bool mEntered;
};

}  // namespace

IPlugAU::RenderExclusion::RenderExclusion(IPlugAU& unit) : mUnit(unit), mHeld(!RenderingOnThisThread(&unit))
{
  if (mHeld) mUnit.mRenderGate.Close();
}

IPlugAU::RenderExclusion::~RenderExclusion()
{
  if (mHeld) mUnit.mRenderGate.Open();
}

void IPlugAU::WaitForRendersInFlight() const
{
  // A render on this very thread (a host closing a unit from inside a
  // render) holds the claim and cannot be waited for; no other can be
  // running beside it.
  if (RenderingOnThisThread(this)) return;
  mRenderClaim.WaitForRelease();
}

void IPlugAU::KeepRendersOutForGood()
{
  {
    WDL_MutexLock lock(&GetMutex());  // the gate's changes come one at a time
    mRenderGate.Close();               // never opened again: the unit is going
  }
  // A render leaves the gate before it releases its claim; the unit is
  // freed only once the claim is released too.
  mRenderClaim.WaitForRelease();
}

void IPlugAU::SetBlockSize(int blockSize)
{
  if (blockSize < 0 || blockSize > kMaxBlockSize) return;
  if (!mInScratchBuf.ResizeOK(NInChannels() * blockSize) || !mOutScratchBuf.ResizeOK(NOutChannels() * blockSize))
    return;
  IPlugBase::SetBlockSize(blockSize);
  // The base keeps its old size when it cannot grow; the float scratch must
  // then match that size again, since render calls are bounded by it.
  if (GetBlockSize() != blockSize) {
    mInScratchBuf.ResizeOK(NInChannels() * GetBlockSize());
    mOutScratchBuf.ResizeOK(NOutChannels() * GetBlockSize());
  }
  if (mInScratchBuf.Get())
    std::memset(mInScratchBuf.Get(), 0, sizeof(float) * static_cast<size_t>(mInScratchBuf.GetSize()));
  if (mOutScratchBuf.Get())
    std::memset(mOutScratchBuf.Get(), 0, sizeof(float) * static_cast<size_t>(mOutScratchBuf.GetSize()));
}

void IPlugAU::AssessInputConnections()
{
  WDL_MutexLock lock(&GetMutex());
  std::lock_guard<std::mutex> records(ConnectionLock());
  SetInputChannelConnections(0, NInChannels(), false);
  for (size_t i = 0; i < mInBuses.size(); ++i) {
    BusChannels& bus = mInBuses[i];
    InputBusConnection& connection = mInBusConnections[i];
    if (connection.mUpstreamRenderProc && connection.mUpstreamObj) connection.mInputType = eDirectFastProc;
    else if (connection.mUpstreamUnit) connection.mInputType = eDirectNoFastProc;
    else if (connection.mUpstreamRenderCallback.inputProc) connection.mInputType = eRenderCallback;
    else connection.mInputType = eNotConnected;

    if (connection.mInputType == eNotConnected) {
      bus.mConnected = false;
      continue;
    }
    bus.mConnected = true;
    if (bus.mNHostChannels < 0) bus.mNHostChannels = bus.mNPlugChannels;
    const int nConnected = std::min(bus.mNHostChannels, bus.mNPlugChannels);
    SetInputChannelConnections(bus.mPlugChannelStartIdx, nConnected, true);
    SetInputChannelConnections(bus.mPlugChannelStartIdx + nConnected, bus.mNPlugChannels - nConnected, false);
  }
}

// ---- Render --------------------------------------------------------------------------

OSStatus IPlugAU::RenderProc(void* plug, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                             UInt32 outputBus, UInt32 nFrames, AudioBufferList* bufferList)
{
  if (!plug) return kAudioUnitErr_InvalidPropertyValue;
  IPlugAU* unit = static_cast<IPlugAU*>(plug);
  CallScope call(unit);  // a close from one of its notifications ends as this returns
  return unit->Render(actionFlags, timestamp, outputBus, nFrames, bufferList);
}

OSStatus IPlugAU::Render(AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, UInt32 outputBus,
                         UInt32 nFrames, AudioBufferList* bufferList)
{
  if (!timestamp || !(timestamp->mFlags & kAudioTimeStampSampleTimeValid) ||
      outputBus >= static_cast<UInt32>(NOutBuses()) || !bufferList)
    return kAudioUnitErr_InvalidPropertyValue;
  // Every host buffer we may write must hold the whole block.
  for (UInt32 k = 0; k < bufferList->mNumberBuffers; ++k) {
    const AudioBuffer& buffer = bufferList->mBuffers[k];
    if (buffer.mData && buffer.mDataByteSize < BytesForFrames(nFrames)) return kAudioUnitErr_InvalidPropertyValue;
  }

  // A unit connected back to itself through something the connection check
  // cannot see (a render call-back, a foreign unit) would recurse for ever.
  if (RenderingOnThisThread(this)) {
    ZeroHostBuffers(bufferList, nFrames);
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  // Two renders of one unit at once would share its scratch, its last pull
  // time and the plug-in's state: the later one is refused.
  RenderScope scope(this, mRenderClaim);
  if (!scope.Claimed()) {
    ZeroHostBuffers(bufferList, nFrames);
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  // Everything below reads what a host's change writes: not while one is made.
  GatePass pass(mRenderGate);
  if (!pass.Entered()) {
    ZeroHostBuffers(bufferList, nFrames);
    return kAudioUnitErr_CannotDoInCurrentContext;
  }
  if (!mActive) return kAudioUnitErr_Uninitialized;
  if (nFrames > static_cast<UInt32>(GetBlockSize())) return kAudioUnitErr_InvalidPropertyValue;
  TryApplyDeferredParamSets();

  CallRenderNotifications(kAudioUnitRenderAction_PreRender, timestamp, outputBus, nFrames, bufferList);

  if (timestamp->mSampleTime != mRenderTimestamp) {
    const OSStatus status = PullInputs(timestamp, nFrames);
    if (status != noErr) {
      ZeroHostBuffers(bufferList, nFrames);
      return status;
    }
    mRenderTimestamp = timestamp->mSampleTime;
  }

  BusChannels& bus = mOutBuses[outputBus];
  AttachOutputBus(bus, nFrames, bufferList);

  if (static_cast<int>(outputBus) == LastConnectedOutputBus()) {
    for (size_t later = outputBus + 1; later < mOutBuses.size(); ++later)
      SetOutputChannelConnections(mOutBuses[later].mPlugChannelStartIdx, mOutBuses[later].mNPlugChannels, false);
    if (IsBypassed()) {
      PassThroughBuffers(0.0f, static_cast<int>(nFrames));
    } else {
      ProcessBuffers(0.0f, static_cast<int>(nFrames));
      mMidiCallback.FireAtTimeStamp(*timestamp);
    }
  }

  CallRenderNotifications(kAudioUnitRenderAction_PostRender, timestamp, outputBus, nFrames, bufferList);
  return noErr;
}

OSStatus IPlugAU::PullInputs(const AudioTimeStamp* timestamp, UInt32 nFrames)
{
  for (size_t i = 0; i < mInBuses.size(); ++i) {
    if (!mInBuses[i].mConnected) continue;
    const OSStatus status = PullInputBus(static_cast<int>(i), timestamp, nFrames);
    if (status != noErr) return status;
  }
  return noErr;
}

OSStatus IPlugAU::PullInputBus(int busIdx, const AudioTimeStamp* timestamp, UInt32 nFrames)
{
  const BusChannels& bus = mInBuses[static_cast<size_t>(busIdx)];
  const InputBusConnection& connection = mInBusConnections[static_cast<size_t>(busIdx)];
  const int nChannels = std::max(0, std::min({bus.mNHostChannels, bus.mNPlugChannels, kMaxBusChannels}));

  PullBufferList pull;
  AudioBufferList* list = pull.Get();
  list->mNumberBuffers = static_cast<UInt32>(nChannels);
  for (int k = 0; k < nChannels; ++k) list->mBuffers[k] = AudioBuffer{1, BytesForFrames(nFrames), nullptr};
  float* scratch = mInScratchBuf.Get();
  auto scratchOf = [&](int k) { return scratch + static_cast<size_t>(bus.mPlugChannelStartIdx + k) * nFrames; };

  AudioUnitRenderActionFlags flags = 0;
  OSStatus status = noErr;
  switch (connection.mInputType) {
    case eDirectFastProc:
      status = connection.mUpstreamRenderProc(connection.mUpstreamObj, &flags, timestamp, connection.mUpstreamBusIdx,
                                              nFrames, list);
      break;
    case eDirectNoFastProc:
      status = AudioUnitRender(connection.mUpstreamUnit, &flags, timestamp, connection.mUpstreamBusIdx, nFrames, list);
      break;
    case eRenderCallback:
      for (int k = 0; k < nChannels; ++k) list->mBuffers[k].mData = scratchOf(k);
      status = connection.mUpstreamRenderCallback.inputProc(connection.mUpstreamRenderCallback.inputProcRefCon,
                                                            &flags, timestamp, static_cast<UInt32>(busIdx), nFrames,
                                                            list);
      break;
    case eNotConnected:
      // Its upstream unit closed: nothing comes back, and the bus hears
      // silence until it is connected again.
      list->mNumberBuffers = 0;
      break;
  }
  if (status != noErr) return status;
  // An upstream unit closed from inside the render it just made for us (a
  // host's notification) ended this connection as it closed; the buffers it
  // handed back may have been its own, and are freed now.
  if (connection.mInputType == eNotConnected) list->mNumberBuffers = 0;

  // What came back is the upstream's word: a buffer that is missing or too
  // short is read as silence rather than trusted.
  const int nReturned = std::min(nChannels, static_cast<int>(std::min<UInt32>(list->mNumberBuffers, INT32_MAX)));
  for (int k = 0; k < nChannels; ++k) {
    float* data = k < nReturned ? static_cast<float*>(list->mBuffers[k].mData) : nullptr;
    if (!data || list->mBuffers[k].mDataByteSize < BytesForFrames(nFrames)) {
      data = scratchOf(k);
      std::memset(data, 0, BytesForFrames(nFrames));
    }
    AttachInputBuffers(bus.mPlugChannelStartIdx + k, 1, &data, static_cast<int>(nFrames));
  }
  return noErr;
}

void IPlugAU::AttachOutputBus(BusChannels& bus, UInt32 nFrames, AudioBufferList* bufferList)
{
  const int nBuffers = static_cast<int>(std::min<UInt32>(bufferList->mNumberBuffers, INT32_MAX));
  const int nUsable = std::min(nBuffers, bus.mNPlugChannels);
  const int nConnected = bus.mNHostChannels < 0 ? nUsable : std::min(bus.mNHostChannels, nUsable);
  if (!bus.mConnected || bus.mNHostChannels != nBuffers) {
    SetOutputChannelConnections(bus.mPlugChannelStartIdx, nConnected, true);
    SetOutputChannelConnections(bus.mPlugChannelStartIdx + nConnected, bus.mNPlugChannels - nConnected, false);
    bus.mConnected = true;
  }

  float* scratch = mOutScratchBuf.Get();
  for (int k = 0; k < nBuffers; ++k) {
    AudioBuffer& buffer = bufferList->mBuffers[k];
    const int channel = bus.mPlugChannelStartIdx + k;
    if (k >= bus.mNPlugChannels) {
      // No channel of the plug-in behind it: the host still hears silence.
      if (buffer.mData) std::memset(buffer.mData, 0, BytesForFrames(nFrames));
      continue;
    }
    if (!buffer.mData) buffer.mData = scratch + static_cast<size_t>(channel) * nFrames;
    if (!IsOutChannelConnected(channel)) {
      std::memset(buffer.mData, 0, BytesForFrames(nFrames));
      continue;
    }
    float* data = static_cast<float*>(buffer.mData);
    AttachOutputBuffers(channel, 1, &data);
  }
}

int IPlugAU::LastConnectedOutputBus() const
{
  int last = -1;
  for (size_t i = 0; i < mOutBuses.size() && mOutBuses[i].mConnected; ++i) last = static_cast<int>(i);
  return last;
}

void IPlugAU::CallRenderNotifications(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timestamp,
                                      UInt32 outputBus, UInt32 nFrames, AudioBufferList* bufferList)
{
  for (const AURenderCallbackStruct& notify : mRenderNotify) {
    if (!notify.inputProc) continue;
    AudioUnitRenderActionFlags actionFlags = flags;
    notify.inputProc(notify.inputProcRefCon, &actionFlags, timestamp, outputBus, nFrames, bufferList);
  }
}

// ---- Parameters --------------------------------------------------------------------

OSStatus IPlugAU::GetParamProc(void* plug, AudioUnitParameterID paramID, AudioUnitScope scope, AudioUnitElement,
                               AudioUnitParameterValue* value)
{
  if (!plug) return kAudioUnitErr_InvalidPropertyValue;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
  IPlugAU* self = static_cast<IPlugAU*>(plug);
  // The count of parameters is fixed at construction.
  if (paramID >= static_cast<UInt32>(self->NParams())) return kAudioUnitErr_InvalidParameter;
  if (!value) return kAudioUnitErr_InvalidPropertyValue;
  // A listener that hears a parked set applied here may close the unit: it
  // is freed as this returns.
  CallScope call(self);
  // A rendering thread reads automation here too, so the read never waits:
  // the value is an atomic. Sets parked for the lock are applied first when
  // it is free; while it is held, the latest parked set is what the host
  // reads back.
  self->TryApplyDeferredParamSets();
  const int idx = static_cast<int>(paramID);
  const IParam* param = self->GetParam(idx);
  double parked = 0.0;
  const double latest = self->mDeferredParamSets.Waiting(idx, &parked) ? param->OnStep(parked) : param->Value();
  *value = static_cast<AudioUnitParameterValue>(latest);
  return noErr;
}

OSStatus IPlugAU::SetParamProc(void* plug, AudioUnitParameterID paramID, AudioUnitScope scope, AudioUnitElement,
                               AudioUnitParameterValue value, UInt32)
{
  if (!plug) return kAudioUnitErr_InvalidPropertyValue;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
  IPlugAU* self = static_cast<IPlugAU*>(plug);
  // The count of parameters is fixed at construction.
  if (paramID >= static_cast<UInt32>(self->NParams())) return kAudioUnitErr_InvalidParameter;
  if (!std::isfinite(value)) return kAudioUnitErr_InvalidPropertyValue;
  const int idx = static_cast<int>(paramID);
  // A listener that hears this set may close the unit: it is freed as this
  // returns, after the lock below has been left.
  CallScope call(self);
  WDL_Mutex& mutex = self->GetMutex();
  // Any thread of a host's rendering pool may set here, between its blocks:
  // whoever calls, another thread may hold the lock for a while, so the set
  // waits for the next holder instead of its caller waiting for the lock.
  if (!mutex.TryEnter()) {
    self->mDeferredParamSets.Post(idx, value);
    // The holder may have left between the two: then nobody else would
    // apply it before the next block.
    if (!mutex.TryEnter()) return noErr;
    self->ApplyDeferredParamSets();
    mutex.Leave();
    return noErr;
  }
  struct Held {
    WDL_Mutex& mutex;
    ~Held() { mutex.Leave(); }
  } held{mutex};
  if (self->RestoreInProgress()) {
    // Made during a restore: it lands as the restore ends, over what it restored.
    self->mDeferredParamSets.Post(idx, value);
    return noErr;
  }
  self->ApplyDeferredParamSets();  // earlier sets first
  self->ApplyParamSet(idx, value);
  return noErr;
}

void IPlugAU::ApplyParamSet(int paramIdx, double value)
{
  IParam* param = GetParam(paramIdx);
  // Rounded to the step, or a host's 0.7 for a switch would read as on and
  // show "off" in the host.
  param->SetOnStep(value);
  if (GetGUI() && GetGUILink()) GetGUILink()->SetParameterFromPlug(GetGUI(), paramIdx, param->Value(), false);
  OnHostParamChange(paramIdx);
}

void IPlugAU::ApplyDeferredParamSets()
{
  // A restore running on any thread applies them as it ends.
  if (RestoreInProgress()) return;
  mDeferredParamSets.TakeAll([this](int paramIdx, double value) { ApplyParamSet(paramIdx, value); });
}

void IPlugAU::ApplyParkedParamSets()
{
  if (!RenderingOnThisThread(this)) ApplyDeferredParamSets();
}

void IPlugAU::TryApplyDeferredParamSets()
{
  if (!mDeferredParamSets.Any() || !GetMutex().TryEnter()) return;
  ApplyDeferredParamSets();
  GetMutex().Leave();
}

ComponentResult IPlugAU::GetParameterValue(AudioUnitParameterID paramID, AudioUnitScope scope, Float32* value)
{
  return GetParamProc(this, paramID, scope, 0, value);
}

ComponentResult IPlugAU::SetParameterValue(AudioUnitParameterID paramID, AudioUnitScope scope, Float32 value)
{
  return SetParamProc(this, paramID, scope, 0, value, 0);
}

ComponentResult IPlugAU::ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 nEvents)
{
  if (!events && nEvents > 0) return kAudioUnitErr_InvalidPropertyValue;
  for (UInt32 i = 0; i < nEvents; ++i) {
    const AudioUnitParameterEvent& event = events[i];
    if (event.eventType != kParameterEvent_Immediate) continue;
    const OSStatus status = SetParamProc(this, event.parameter, event.scope, event.element,
                                         event.eventValues.immediate.value, event.eventValues.immediate.bufferOffset);
    if (status != noErr) return status;
  }
  return noErr;
}
