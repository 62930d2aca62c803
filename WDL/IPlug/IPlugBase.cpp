// IPlugBase: construction and destruction, identity, channel configurations
// and connections, block size, and the hooks into the interface objects.

#include "WDL/IPlug/IPlugBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "WDL/IPlug/Hosts.h"

// ---- Calls into the plug-in ----------------------------------------------------------

QLM_REALTIME_THREAD_LOCAL IPlugBase::CallScope* IPlugBase::CallScope::tInnermost = nullptr;

// A null plug makes the scope inert. Otherwise it becomes this thread's innermost scope, and
// mOuter keeps the one it hides, so scopes form a per-thread stack.
IPlugBase::CallScope::CallScope(IPlugBase* plug) : mPlug(plug), mOuter(tInnermost) {
  if (mPlug) tInnermost = this;
}

// Pops by restoring the hidden scope, which holds only when scopes end in reverse order of
// creation. mFinish then runs after the pop, so a scope it opens nests under the outer one.
IPlugBase::CallScope::~CallScope() {
  if (!mPlug) return;
  tInnermost = mOuter;
  if (mFinish) mFinish(mPlug);
}

// Walks from innermost outward and keeps overwriting the match, so the last match is the outermost
// scope for plug on this thread. The result is null when none is open.
IPlugBase::CallScope* IPlugBase::CallScope::OutermostOnThisThread(const IPlugBase* plug) {
  CallScope* outermost = nullptr;
  for (CallScope* call = tInnermost; call; call = call->mOuter)
    if (call->mPlug == plug) outermost = call;
  return outermost;
}

// ---- Construction ---------------------------------------------------------------------

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
                     int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst, EAPI plugAPI)
    : mUniqueID(uniqueID),
      mMfrID(mfrID),
      mVersion(vendorVersion),
      mAPI(plugAPI),
      mStateChunks(plugDoesChunks),
      mIsInst(plugIsInst),
      mDoesMIDI(plugDoesMidi),
      mLatency(latency) {
  // A zero or negative count creates no parameters or presets.
  for (int i = 0; i < nParams; ++i) mParams.push_back(std::make_unique<IParam>());
  for (int i = 0; i < nPresets; ++i) mPresets.push_back(std::make_unique<IPreset>());
  // Each name is copied truncated to its fixed buffer and always terminated. A null name gives an
  // empty string.
  std::snprintf(mEffectName, sizeof(mEffectName), "%s", effectName ? effectName : "");
  std::snprintf(mProductName, sizeof(mProductName), "%s", productName ? productName : "");
  std::snprintf(mMfrName, sizeof(mMfrName), "%s", mfrName ? mfrName : "");
  int maxIn = 0, maxOut = 0;
  // The maxima start at 0, so the channels created are the largest counts any record names, or
  // none for a null string.
  ParseChannelIO(channelIOStr, &maxIn, &maxOut);
  CreateChannels(maxIn, maxOut);
}

// Splits on single spaces and scans each token as in-out. For example, "1-1 2-2" gives two records
// and maxima 2 and 2. A trailing or doubled space adds one more token that does not scan.
void IPlugBase::ParseChannelIO(const char* channelIOStr, int* maxIn, int* maxOut) {
  if (!channelIOStr) return;
  const char* cursor = channelIOStr;
  for (;;) {
    auto record = std::make_unique<ChannelIO>();
    // A token that does not scan leaves its counts at 0.
    std::sscanf(cursor, "%d-%d", &record->mIn, &record->mOut);
    *maxIn = std::max(*maxIn, record->mIn);
    *maxOut = std::max(*maxOut, record->mOut);
    mChannelIO.push_back(std::move(record));
    const char* space = std::strchr(cursor, ' ');
    if (!space) break;
    cursor = space + 1;
  }
}

// Each channel keeps a pointer into the slot arrays, so these arrays must not be resized
// afterwards. Every slot starts null until it is connected or pointed at scratch.
void IPlugBase::CreateChannels(int nIn, int nOut) {
  mInData.Resize(nIn);
  mOutData.Resize(nOut);
  for (int i = 0; i < nIn; ++i) {
    mInData.Get()[i] = nullptr;
    auto channel = std::make_unique<InChannel>();
    channel->mSrc = mInData.Get() + i;
    mInChannels.push_back(std::move(channel));
  }
  for (int i = 0; i < nOut; ++i) {
    mOutData.Get()[i] = nullptr;
    auto channel = std::make_unique<OutChannel>();
    channel->mDest = mOutData.Get() + i;
    mOutChannels.push_back(std::move(channel));
  }
}

namespace {
template <class T>
void DeleteFromLast(std::vector<std::unique_ptr<T>>& list) {
  while (!list.empty()) list.pop_back();
}
}  // namespace

// The graphics go first through the link that prepared them, then the owned lists from their last
// element. The Cairo base goes last.
IPlugBase::~IPlugBase() {
  if (mGraphics && mGUILink) mGUILink->DeleteGraphics(mGraphics);
  mGraphics = nullptr;
  mGUIResize = nullptr;  // it went with the graphics
  DeleteFromLast(mParams);
  DeleteFromLast(mPresets);
  DeleteFromLast(mInChannels);
  DeleteFromLast(mOutChannels);
  DeleteFromLast(mChannelIO);
  DeleteFromLast(mInputBusLabels);
  DeleteFromLast(mOutputBusLabels);
  if (mCairoBase && mGUILink) mGUILink->DeleteCairoBase(mCairoBase);
  mCairoBase = nullptr;
}

// ---- Default hooks ------------------------------------------------------------

void IPlugBase::Reset() { WDL_MutexLock lock(&mMutex); }
// The default hooks only take and release the mutex, which waits out a holder of it.
void IPlugBase::OnParamChange(int) { WDL_MutexLock lock(&mMutex); }
void IPlugBase::OnActivate(bool) { WDL_MutexLock lock(&mMutex); }
void IPlugBase::ProcessMidiMsg(IMidiMsg* msg) { SendMidiMsg(msg); }
void IPlugBase::SetGUILayout(int, double, double) {}

// Leaves an empty name when given a usable buffer. false says there is no name for the note.
bool IPlugBase::MidiNoteName(int, char* name, int outSize) {
  if (name && outSize > 0) name[0] = '\0';
  return false;
}

// ---- Identity -----------------------------------------------------------------

int IPlugBase::GetEffectVersion(bool decimal) const { return decimal ? GetDecimalVersion(mVersion) : mVersion; }

void IPlugBase::GetEffectVersionStr(char* out, int outSize) const { GetVersionStr(mVersion, out, outSize); }

// The name is mapped to a host kind by LookUpHost; the version is stored as given.
void IPlugBase::SetHost(const char* name, int version) {
  mHost = LookUpHost(name);
  mHostVersion = version;
}

int IPlugBase::GetHostVersion(bool decimal) {
  GetHost();  // the API layer identifies the host on its first call
  return decimal ? GetDecimalVersion(mHostVersion) : mHostVersion;
}

void IPlugBase::GetHostVersionStr(char* out, int outSize) {
  GetHost();
  GetVersionStr(mHostVersion, out, outSize);
}

// An API value outside the switch yields an empty string.
const char* IPlugBase::GetAPIString() {
  switch (GetAPI()) {
    case kAPIVST2: return "VST2";
    case kAPIVST3: return "VST3";
    case kAPIAU: return "AU";
    case kAPIRTAS: return "RTAS";
    case kAPIAAX: return "AAX";
    case kAPISA: return "Standalone";
  }
  return "";
}

// For example, 48000 Hz at 120 BPM gives 48000 * 60 / 120 = 24000 samples per beat. A tempo of
// zero or less gives 0 instead of dividing by it.
double IPlugBase::GetSamplesPerBeat() {
  const double tempo = GetTempo();
  return tempo > 0.0 ? GetSampleRate() * 60.0 / tempo : 0.0;
}

// ---- Channels -------------------------------------------------------------------

IPlugBase::InChannel* IPlugBase::GetInChannel(int idx) const {
  return (idx >= 0 && idx < NInChannels()) ? mInChannels[static_cast<size_t>(idx)].get() : nullptr;
}

IPlugBase::OutChannel* IPlugBase::GetOutChannel(int idx) const {
  return (idx >= 0 && idx < NOutChannels()) ? mOutChannels[static_cast<size_t>(idx)].get() : nullptr;
}

bool IPlugBase::GetChannelIO(int idx, int* nIn, int* nOut) const {
  if (idx < 0 || idx >= NChannelIO()) return false;
  const ChannelIO& record = *mChannelIO[static_cast<size_t>(idx)];
  if (nIn) *nIn = record.mIn;
  if (nOut) *nOut = record.mOut;
  return true;
}

// A negative count matches anything. LegalIO(-1, 2) is true when any record has two outputs. With
// no records, every query is false.
bool IPlugBase::LegalIO(int nIn, int nOut) const {
  for (const auto& record : mChannelIO) {
    const bool inMatches = nIn < 0 || nIn == record->mIn;
    const bool outMatches = nOut < 0 || nOut == record->mOut;
    if (inMatches && outMatches) return true;
  }
  return false;
}

// Acts only on channels from index 2 up, so with two or fewer in a direction nothing changes
// there.
void IPlugBase::LimitToStereoIO() {
  if (NInChannels() > 2) SetInputChannelConnections(2, NInChannels() - 2, false);
  if (NOutChannels() > 2) SetOutputChannelConnections(2, NOutChannels() - 2, true);
}

// A negative first is raised to 0. The end comes from ChannelRangeEnd, capped by the channel
// count.
void IPlugBase::SetInputChannelConnections(int first, int n, bool connected) {
  const int end = ChannelRangeEnd(first, n, NInChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    InChannel& channel = *mInChannels[static_cast<size_t>(i)];
    // A channel that stops being connected would otherwise replay the last
    // block converted into its scratch buffer.
    if (channel.mConnected && !connected && channel.mScratchBuf.GetSize() > 0)
      std::memset(channel.mScratchBuf.Get(), 0, sizeof(double) * static_cast<size_t>(channel.mScratchBuf.GetSize()));
    channel.mConnected = connected;
    // A disconnected input's slot is pointed at its own scratch buffer, so reads still find
    // block-sized storage.
    if (!connected) *channel.mSrc = channel.mScratchBuf.Get();
  }
}

void IPlugBase::SetOutputChannelConnections(int first, int n, bool connected) {
  const int end = ChannelRangeEnd(first, n, NOutChannels());
  for (int i = std::max(first, 0); i < end; ++i) {
    OutChannel& channel = *mOutChannels[static_cast<size_t>(i)];
    channel.mConnected = connected;
    // A disconnected output's slot likewise goes to its scratch buffer, which absorbs the writes.
    if (!connected) *channel.mDest = channel.mScratchBuf.Get();
  }
}

// An index out of range counts as not connected.
bool IPlugBase::IsInChannelConnected(int chIdx) const {
  const InChannel* channel = GetInChannel(chIdx);
  return channel && channel->mConnected;
}

bool IPlugBase::IsOutChannelConnected(int chIdx) const {
  const OutChannel* channel = GetOutChannel(chIdx);
  return channel && channel->mConnected;
}

// ---- Block size -----------------------------------------------------------------

namespace {
// Resizes one scratch buffer and re-points the slot that referred to its old
// storage (realloc may move it). false when the allocation failed; the
// buffer is then unchanged.
bool ResizeScratch(WDL_TypedBuf<double>& scratch, double** slot, int blockSize) {
  // The old address is taken before resizing. Only a slot still pointing at it is moved, so a slot
  // holding a host buffer stays as it is.
  double* old = scratch.Get();
  if (!scratch.ResizeOK(blockSize)) return false;
  if (*slot == old) *slot = scratch.Get();
  return true;
}

void ZeroScratch(WDL_TypedBuf<double>& scratch) {
  if (scratch.GetSize() > 0) std::memset(scratch.Get(), 0, sizeof(double) * static_cast<size_t>(scratch.GetSize()));
}
}  // namespace

void IPlugBase::SetBlockSize(int blockSize) {
  // An unchanged size, a negative size or one above kMaxBlockSize is ignored.
  if (blockSize == mBlockSize || blockSize < 0 || blockSize > kMaxBlockSize) return;
  // Grow every buffer first without giving storage back, so a failure can be
  // undone by shrinking to the old size, which never allocates.
  const int grownSize = std::max(blockSize, mBlockSize);
  // Going from 256 to 1024, all buffers grow to 1024. If one fails, && skips the remaining growth,
  // finalSize falls back to 256, and every buffer shrinks back. Going from 512 to 256 grows
  // nothing and only shrinks.
  bool ok = true;
  for (auto& channel : mInChannels) ok = ok && ResizeScratch(channel->mScratchBuf, channel->mSrc, grownSize);
  for (auto& channel : mOutChannels) ok = ok && ResizeScratch(channel->mScratchBuf, channel->mDest, grownSize);
  const int finalSize = ok ? blockSize : mBlockSize;
  for (auto& channel : mInChannels) ResizeScratch(channel->mScratchBuf, channel->mSrc, finalSize);
  for (auto& channel : mOutChannels) ResizeScratch(channel->mScratchBuf, channel->mDest, finalSize);
  if (!ok) return;
  // Zeroing runs only after success, so no channel reads stale samples from resized storage.
  for (auto& channel : mInChannels) ZeroScratch(channel->mScratchBuf);
  for (auto& channel : mOutChannels) ZeroScratch(channel->mScratchBuf);
  mBlockSize = blockSize;
}

// ---- Interface ------------------------------------------------------------------

void IPlugBase::AttachGraphics(IGraphics* graphics) {
  // Without a link the core could neither prepare nor ever delete the
  // graphics: it is not taken, and stays its creator's.
  if (!graphics || !mGUILink) return;
  // The mutex is held so each parameter's normalized value is pushed to the new graphics
  // consistently.
  WDL_MutexLock lock(&mMutex);
  mGUILink->PrepDraw(graphics);
  if (mGUIResize) mGUILink->AttachGUIResize(graphics, mGUIResize);
  for (int i = 0; i < NParams(); ++i) mGUILink->SetParameterFromPlug(graphics, i, GetParam(i)->GetNormalized(), true);
  // From here the core owns the graphics and deletes them through the link in its destructor.
  mGraphics = graphics;
  if (mCairoBase) mGUILink->BindToLice(mCairoBase, graphics);
}

// Does nothing unless graphics, Cairo base and link are all present.
void IPlugBase::ResizeCairoSurface() {
  if (mGraphics && mCairoBase && mGUILink) mGUILink->ResizeCairoSurface(mCairoBase, mGraphics);
}

// Does nothing without both a resize object and a link; the graphics argument is not used.
void IPlugBase::ResizeAtGUIOpen(IGraphics*) {
  if (mGUIResize && mGUILink) mGUILink->ResizeAtGUIOpen(mGUIResize);
}
