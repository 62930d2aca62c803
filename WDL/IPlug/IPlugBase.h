#pragma once
// IPlugBase: the abstract plug-in. The API layer creates, drives and
// destroys it; the plug-in class derives from it (through the API layer).
// It holds identity, the legal channel configurations and per-channel audio
// records, sample rate and block size, the parameters and presets, the
// instance lock, and the interface objects of the graphics layer, which it
// reaches only through an IPlugGUILink.
//
// Threads. Host calls (properties, parameters, state) arrive on any thread
// and are serialised by the instance lock, a recursive WDL_Mutex: the API
// layer holds it around its entry points and the operations marked "under
// the instance lock" take it themselves, re-entering freely on one thread.
// The render path (ProcessBuffers and the other buffer operations) takes no
// lock and allocates nothing; it relies on the host not changing the block
// size or channel connections while a block is processed. Interface calls
// (AttachGraphics, RedrawParamControls, SetParameterFromGUI) come from the
// main thread, SetParameterFromGUI also from the render thread during the
// plug-in's own resets.

#include <atomic>
#include <memory>
#include <vector>

#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPlugGUILink.h"
#include "WDL/IPlug/IPlugStructs.h"
#include "WDL/IPlug/RealtimeThreadLocal.h"
#include "standins/WDL/heapbuf.h"
#include "standins/WDL/mutex.h"
#include "standins/WDL/ptrlist.h"
#include "standins/WDL/wdlstring.h"

class IGraphics;
class IPlugGUIResize;
class qcairo_base;

class IPlugBase {
public:
  static constexpr int kNameSize = 128;  // effect, product and maker names, terminator included
  // Largest block size accepted; beyond it SetBlockSize refuses.
  static constexpr int kMaxBlockSize = 1 << 20;

  struct ChannelIO {
    int mIn = 0;
    int mOut = 0;
  };
  struct InChannel {
    bool mConnected = false;
    double** mSrc = nullptr;  // this channel's slot in the input data
    WDL_TypedBuf<double> mScratchBuf;
    WDL_String mLabel;
  };
  struct OutChannel {
    bool mConnected = false;
    double** mDest = nullptr;  // this channel's slot in the output data
    float* mFDest = nullptr;   // host float buffer, null until one is attached
    WDL_TypedBuf<double> mScratchBuf;
    WDL_String mLabel;
  };

  // channelIOStr: tokens "in-out" separated by single spaces, e.g. "1-1 2-2 6-6";
  // null gives no configurations and no channels. Names longer than 127
  // characters are cut.
  IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName, const char* productName,
            const char* mfrName, int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesMidi,
            bool plugDoesChunks, bool plugIsInst, EAPI plugAPI);
  // Deletes, in order: the graphics (through the link, its controls and the
  // resize object with it), parameters, presets, channel records, channel
  // configurations, bus labels, and the drawing context (through the link).
  virtual ~IPlugBase();
  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // One call into the plug-in on this thread, by any way in: the API
  // layer's entries, the window's events and timer, and the operations below
  // that take the instance lock and tell the host. Such a call may reach a
  // host listener that destroys the plug-in there and then (a host closing
  // the unit when it hears a parameter change). Code below the listener on
  // this thread's stack still runs in the plug-in, so the API layer hands
  // the destruction to the outermost call into the plug-in on the thread
  // (FinishAsItLeaves), which does it as it ends, after every lock it took
  // has been left. Declare the scope before any lock of the call. A null
  // plug-in makes a scope that does nothing.
  class CallScope {
  public:
    using Finisher = void (*)(IPlugBase* plug);
    explicit CallScope(IPlugBase* plug);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    // The outermost call into `plug` running on this thread, or null.
    static CallScope* OutermostOnThisThread(const IPlugBase* plug);
    // finish(plug) runs as this scope ends; nothing of the plug-in may be
    // touched by its caller after that.
    void FinishAsItLeaves(Finisher finish) { mFinish = finish; }

  private:
    static QLM_REALTIME_THREAD_LOCAL CallScope* tInnermost;  // this thread's calls, innermost first
    IPlugBase* mPlug;
    CallScope* mOuter;
    Finisher mFinish = nullptr;
  };

  // ---- Hooks the plug-in class overrides -------------------------------
  virtual void Reset();                         // [any thread, under the instance lock]
  virtual void OnParamChange(int paramIdx);     // [any thread, under the instance lock]
  // Base form: copies inputs to outputs of the same index, zeroes further outputs.
  virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);  // [audio thread]
  virtual void OnGUIOpen() {}                   // [main thread]
  virtual void OnGUIClose() {}                  // [main thread]
  virtual void OnIdle() {}                      // [main thread]
  virtual void OnActivate(bool active);         // [any thread, under the instance lock]
  // The stream's rate was set without Reset: build ahead what the next
  // render needs for it.
  virtual void PrepareForStreamRate() {}        // [any thread but the audio thread, takes the instance lock]
  virtual void ProcessMidiMsg(IMidiMsg* msg);   // [audio thread] passes the message to SendMidiMsg
  virtual void ProcessSysEx(ISysEx*) {}         // [audio thread]
  // Empties name (outSize bytes) and returns false.
  virtual bool MidiNoteName(int note, char* name, int outSize);  // [any thread]
  virtual bool SerializeState(ByteChunk* chunk);                 // [any thread, under the instance lock]
  virtual int UnserializeState(ByteChunk* chunk, int startPos);  // [any thread, under the instance lock]
  // As UnserializeState, for a state whose wrapper is damaged: the settings
  // (and what else does not depend on the measurement) are restored, a
  // measurement held in it is dropped. Base form: UnserializeState, since
  // the base state holds only the settings.
  virtual int UnserializeStateWithoutMeasurement(ByteChunk* chunk, int startPos);  // [any thread, under the instance lock]
  // The position after the state that UnserializeState would read from
  // startPos, or -1 when it would not read whole. Reads without applying
  // anything, so a restore can be refused before it changes the plug-in. A
  // plug-in that reads more than the parameter block overrides both.
  virtual int StateEnd(const ByteChunk& chunk, int startPos);  // [any thread, under the instance lock]
  // True when every parameter equals (as float, within 1e-5) the double
  // stored for it; data holds one double per parameter starting startPos
  // doubles in, and the caller guarantees that many (it carries no size).
  virtual bool CompareState(const unsigned char* data, int startPos);  // [any thread]
  virtual void OnWindowResize() {}                                     // [main thread]
  virtual void SetGUILayout(int viewMode, double width, double height);  // [main thread]
  virtual bool HostRequestingAboutBox() { return false; }              // [main thread]
  virtual void OnHostIdentified() {}                                   // [any thread]
  virtual void PopupHostContextMenuForParam(int, int, int) {}          // [main thread]
  // Stores the value, informs the host, runs OnParamChange. The host's sets
  // parked for the lock before it are applied first, so this later one wins,
  // and those parked while it ran are applied as it ends.
  virtual void SetParameterFromGUI(int paramIdx, double normalizedValue);  // [main or audio thread, takes the instance lock]
  // Applies the host's sets that the API layer parked while another thread
  // held the instance lock, in the order the host made them. While a
  // restore runs they stay parked (see RestoreScope).
  virtual void ApplyParkedParamSets() {}  // [any thread, under the instance lock]
  // One restore of the parameters from a saved state (the host's state, a
  // preset, a program or bank), from its first step to its last. A restore
  // may read its state without the instance lock, so a host's set can come
  // in the middle of it: such a set is parked, whether or not the lock is
  // free, and applied as the outermost restore ends, so it wins over the
  // restored value as it would had it come after the restore. Sets parked
  // before the restore began are applied as it begins, and the restore
  // overrides them. Takes the instance lock briefly at both ends; nests.
  class RestoreScope {
  public:
    explicit RestoreScope(IPlugBase* plug);
    ~RestoreScope();
    RestoreScope(const RestoreScope&) = delete;
    RestoreScope& operator=(const RestoreScope&) = delete;

  private:
    IPlugBase* mPlug;
  };
  // Whether a restore is running; a host's set must then be parked.
  bool RestoreInProgress() const { return mRestoreDepth > 0; }  // [any thread, under the instance lock]
  // The same when the lock is free; otherwise its holder applies them.
  void TryApplyParkedParamSets();  // [main thread: the window's timer]

  // ---- Host side, implemented by the API layer ---------------------------
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;                     // [main thread]
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;  // [any thread]
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;                       // [main thread]
  virtual void InformHostOfProgramChange() = 0;                                    // [any thread]
  virtual void PushNotesToFL(int, int, void*) {}
  virtual bool IsRenderingOffline() { return false; }  // [any thread]
  virtual int GetSamplePos() = 0;                      // [audio thread]
  virtual double GetTempo() = 0;                       // [audio thread]
  virtual void GetTimeSig(int* numerator, int* denominator) = 0;  // [audio thread]
  virtual void GetTime(ITimeInfo* timeInfo) = 0;                  // [audio thread]
  virtual EHost GetHost() { return mHost; }                       // [any thread]
  virtual EAPI GetAPI() { return mAPI; }                          // [any thread]
  virtual void ResizeGraphics(int width, int height) = 0;         // [main thread]
  virtual void HostSpecificInit() {}                              // [any thread, under the instance lock]
  // Nothing for null. Otherwise, under the instance lock and through the
  // link: back buffer, resize object attached as a control, every
  // parameter's normalised value pushed into its controls; then the graphics
  // is stored and the cairo surface bound over the back buffer.
  virtual void AttachGraphics(IGraphics* graphics);  // [main thread, takes the instance lock]
  virtual void SetLatency(int samples) { mLatency = samples; }  // [any thread, under the instance lock]
  virtual bool SendMidiMsg(IMidiMsg* msg) = 0;                  // [audio thread]
  virtual bool SendSysEx(ISysEx*) { return false; }             // [audio thread]
  // Pushes every parameter's plain value into its controls, when graphics exist.
  virtual void RedrawParamControls();  // [any thread, under the instance lock]
  virtual void DirtyPTCompareState() {}
  virtual void PresetsChangedByHost() {}  // [any thread, under the instance lock]
  // Resizes every scratch buffer to n doubles and zeroes them, unless n is
  // the current size. Refuses n < 0 or n > kMaxBlockSize, and keeps the
  // previous buffers and size when an allocation fails: GetBlockSize() then
  // still reads the old value, which is how a caller sees the refusal.
  virtual void SetBlockSize(int blockSize);  // [any thread, under the instance lock]

  // ---- Identity ------------------------------------------------------------
  const char* GetEffectName() const { return mEffectName; }
  const char* GetProductName() const { return mProductName; }
  const char* GetMfrName() const { return mMfrName; }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  // Packed 0xMMMMmmbb, or M * 10000 + m * 100 + b when decimal.
  int GetEffectVersion(bool decimal) const;
  // "v%d.%d.%d" into out (outSize bytes, terminator included).
  void GetEffectVersionStr(char* out, int outSize) const;
  // host := LookUpHost(name), host version := version.  [any thread, under the instance lock]
  void SetHost(const char* name, int version);
  int GetHostVersion(bool decimal);
  void GetHostVersionStr(char* out, int outSize);
  // "VST2", "VST3", "AU", "RTAS", "AAX", "Standalone", "" for other values.
  const char* GetAPIString();
  const char* GetArchString() const { return "x64"; }
  double GetSamplesPerBeat();
  bool IsInst() const { return mIsInst; }
  bool DoesStateChunks() const { return mStateChunks; }
  bool DoesMIDI() const { return mDoesMIDI; }

  // ---- Channels and stream -------------------------------------------------
  int NInChannels() const { return static_cast<int>(mInChannels.size()); }
  int NOutChannels() const { return static_cast<int>(mOutChannels.size()); }
  // Null out of range (also below 0).
  InChannel* GetInChannel(int idx) const;
  OutChannel* GetOutChannel(int idx) const;
  // The legal channel configurations, in the order of the channel-I/O string.
  int NChannelIO() const { return static_cast<int>(mChannelIO.size()); }
  // false (outputs untouched) for an index outside the list.
  bool GetChannelIO(int idx, int* nIn, int* nOut) const;
  // First matching configuration; a negative count matches any.
  bool LegalIO(int nIn, int nOut) const;
  void LimitToStereoIO();
  // Channels first .. min(first + n, count) - 1; negative indices are skipped.
  // A channel set to not connected reads its scratch buffer; an input that
  // stops being connected has it zeroed, so it reads silence.  [any thread, under the instance lock]
  void SetInputChannelConnections(int first, int n, bool connected);
  void SetOutputChannelConnections(int first, int n, bool connected);  // [audio thread or under the instance lock]
  // false outside the channel list (also below 0).
  bool IsInChannelConnected(int chIdx) const;
  bool IsOutChannelConnected(int chIdx) const;

  // The render thread reads the rate without the lock (fast-dispatch rendering),
  // so it is an atomic.
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }  // [any thread, under the instance lock]
  int GetBlockSize() const { return mBlockSize; }
  int GetLatency() const { return mLatency; }
  unsigned GetTailSize() const { return mTailSize; }
  // The bypass property is set on a host thread while the render reads it
  // without the lock, so it is an atomic.
  bool IsBypassed() const { return mIsBypassed.load(std::memory_order_relaxed); }
  void SetBypassed(bool bypassed) { mIsBypassed.store(bypassed, std::memory_order_relaxed); }  // [any thread, under the instance lock]

  // ---- Audio buffer bridging [audio thread, no lock, no allocation] ------
  // Each acts on channels first .. min(first + count, channel count) - 1; the
  // host arrays hold one buffer per connected channel of that range, in
  // order. nFrames beyond the block size is cut to the block size, since the
  // scratch buffers hold one block.
  void AttachInputBuffers(int first, int count, double** buffers, int nFrames);
  void AttachInputBuffers(int first, int count, float** buffers, int nFrames);
  void AttachOutputBuffers(int first, int count, double** buffers);
  void AttachOutputBuffers(int first, int count, float** buffers);
  // The argument's type selects the sample type of the host buffers.
  void ProcessBuffers(double, int nFrames);
  void ProcessBuffers(float, int nFrames);
  void ProcessBuffersAccumulating(float, int nFrames);
  void PassThroughBuffers(double, int nFrames);
  void PassThroughBuffers(float, int nFrames);
  void ZeroScratchBuffers();

  // ---- Parameters ------------------------------------------------------------
  int NParams() const { return static_cast<int>(mParams.size()); }
  // Null outside the list.
  IParam* GetParam(int idx) const;
  WDL_PtrList<const char>& GetParamGroups() { return mParamGroups; }
  void OnParamReset();         // [any thread, caller holds the instance lock]
  void DirtyParameters();      // [any thread, takes the instance lock]

  // Parameter block: int32 N, one double per hidden parameter of the
  // interface-resize object (when it and a link exist), then N plain values.
  bool SerializeParams(ByteChunk* chunk);  // [any thread, takes the instance lock]
  // Reads min(N, stored count) values, each clamped into its range. A value
  // that does not fit fails the read (-1): that parameter, every later one
  // and any hidden value not yet read keep their values. Non-finite values
  // are skipped. OnParamChange runs for every parameter in any case.
  // Returns the position after the last value read, or -1.
  int UnserializeParams(ByteChunk* chunk, int startPos);  // [any thread, takes the instance lock]
  // The position after the parameter block at startPos, or -1 when a value
  // of it would not fit; nothing is read into the parameters.
  int ParamsEnd(const ByteChunk& chunk, int startPos);  // [any thread, takes the instance lock]

  // ---- Presets [any thread, under the instance lock] ----------------------
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  bool RestorePreset(int idx);
  bool RestorePreset(const char* name);
  // "" outside the list.
  const char* GetPresetName(int idx) const;
  void PruneUninitializedPresets();
  void ModifyCurrentPreset(const char* name = nullptr);
  bool SerializePresets(ByteChunk* chunk);
  int UnserializePresets(ByteChunk* chunk, int startPos);
  // Makers: each fills the first preset not yet initialised, or does nothing.
  void MakeDefaultPreset(const char* name = nullptr, int nPresets = 1);
  void EnsureDefaultPreset();
  // One value per parameter: int for bool, int and enum parameters, double otherwise.
  void MakePreset(const char* name, ...);
  // nParamsNamed pairs (int index, value as for MakePreset); the rest keep their values.
  void MakePresetFromNamedParams(const char* name, int nParamsNamed, ...);
  void MakePresetFromChunk(const char* name, ByteChunk* chunk);
  // base64 text decoded into sizeOfChunk bytes (zero where the text ends early).
  void MakePresetFromBlob(const char* name, const char* blob, int sizeOfChunk);
  // "user preset N", N = 1 + presets whose name contains "user preset".
  void MakeDefaultUserPresetName(char* out, int outSize) const;

  // ---- Program and bank files, preset dumps [any thread, takes the instance lock]
  // Files in the byte layout of the common program (.fxp) and bank (.fxb)
  // files: big-endian header fields, the state chunk in native order. The
  // savers write the chunk form when the plug-in keeps state chunks, else
  // the parameter form; false only for an empty path or an unopenable file.
  bool SaveProgramAsFXP(WDL_String* file);
  bool SaveBankAsFXB(WDL_String* file);
  // A file that is short, names another plug-in, has a wrong magic, claims
  // more than its bytes, or whose state the reader refuses, gives false and
  // leaves parameters, presets and the current preset as they were.
  bool LoadProgramFromFXP(WDL_String* file);
  bool LoadBankFromFXB(WDL_String* file);
  // The same on bytes in memory (the file forms read or write whole files).
  void SaveProgramToChunk(ByteChunk* out);
  void SaveBankToChunk(ByteChunk* out);
  bool LoadProgramFromChunk(const ByteChunk& file);
  bool LoadBankFromChunk(const ByteChunk& file);
  // Clears the chunk and writes the framework chunk header.
  static void InitChunkWithIPlugVer(ByteChunk* chunk);
  // At a framework chunk header: its version, *pos advanced past it (or -1
  // and 0 when the version does not fit). Otherwise 0, *pos unchanged.
  static int GetIPlugVerFromChunk(const ByteChunk* chunk, int* pos);
  // Source text that recreates the current preset, or every preset; nothing
  // is written when the file cannot be opened.  [main thread]
  void DumpPresetSrcCode(const char* file, const char** paramEnumNames);
  void DumpPresetBlob(const char* file);
  void DumpBankBlob(const char* file);

  // ---- Channel labels and MIDI ----------------------------------------------
  // Channels outside the list are ignored.
  void SetInputLabel(int channel, const char* label);
  void SetOutputLabel(int channel, const char* label);
  // SendMidiMsg for each message in order; true when every one was sent.
  bool SendMidiMsgs(WDL_TypedBuf<IMidiMsg>* msgs);  // [audio thread]

  // ---- Bus labels (the API layer names its buses) ---------------------------
  // Input buses 0 and 1 only; output buses from 0 on. Replaces an existing label.
  void SetInputBusLabel(int busIdx, const char* label);
  void SetOutputBusLabel(int busIdx, const char* label);
  // Null when the bus has no label.
  const char* GetInputBusLabel(int busIdx) const;
  const char* GetOutputBusLabel(int busIdx) const;

  // ---- Interface -------------------------------------------------------------
  // The instance lock. Recursive.
  WDL_Mutex& GetMutex() { return mMutex; }
  IGraphics* GetGUI() const { return mGraphics; }
  // Not owned here: the graphics owns it as a control.
  IPlugGUIResize* GetGUIResize() const { return mGUIResize; }
  void SetGUIResize(IPlugGUIResize* guiResize) { mGUIResize = guiResize; }
  // Owned: deleted through the link at destruction. Set it only together with a link.
  qcairo_base* GetCairoBase() const { return mCairoBase; }
  void SetCairoBase(qcairo_base* cairoBase) { mCairoBase = cairoBase; }
  // Not owned: the link is a process-wide object of the graphics layer that
  // outlives every plug-in.
  void SetGUILink(IPlugGUILink* link) { mGUILink = link; }
  IPlugGUILink* GetGUILink() const { return mGUILink; }
  // New cairo surface over the resized back buffer, when graphics exist.  [main thread]
  void ResizeCairoSurface();
  // Applies the stored scale and window size; the argument is not used.  [main thread]
  void ResizeAtGUIOpen(IGraphics* graphics);

private:
  void ParseChannelIO(const char* channelIOStr, int* maxIn, int* maxOut);
  void CreateChannels(int nIn, int nOut);
  int ClampedFrames(int nFrames) const;
  // min(first + count, nChannels), computed without overflow.
  static int ChannelRangeEnd(int first, int count, int nChannels);
  void ConvertOutputsToFloat(int nFrames, bool accumulate);
  IPreset* GetNextUninitializedPreset();
  void StartPreset(IPreset* preset, const char* name);
  int NHiddenParams();
  IParam* GetHiddenParam(int idx);
  int ReadParamValue(const ByteChunk& chunk, int pos, IParam* param);
  // Program and bank file helpers.
  void TakeSnapshot(ByteChunk* state, std::vector<std::unique_ptr<IPreset>>* presets);
  void RestoreSnapshot(ByteChunk* state, std::vector<std::unique_ptr<IPreset>>* presets, int currentPresetIdx);
  void FinishProgramLoad(const char* programName);
  bool LoadStateProgram(const ByteChunk& file);
  bool LoadStateBank(const ByteChunk& file);
  bool LoadParamBank(const ByteChunk& file);
  void WriteParamProgram(ByteChunk* out, const char* name, const double* plainValues, int nValues);
  void PresetValues(const ByteChunk& chunk, std::vector<double>* values);

  std::vector<std::unique_ptr<ChannelIO>> mChannelIO;
  WDL_Mutex mMutex;
  char mEffectName[kNameSize] = "";
  char mProductName[kNameSize] = "";
  char mMfrName[kNameSize] = "";
  int mUniqueID;
  int mMfrID;
  int mVersion;
  EAPI mAPI;
  EHost mHost = kHostUninit;
  int mHostVersion = 0;
  bool mStateChunks;
  bool mIsInst;
  bool mDoesMIDI;
  std::atomic<bool> mIsBypassed{false};
  int mCurrentPresetIdx = 0;
  int mRestoreDepth = 0;  // [under the instance lock] restores running (RestoreScope)
  std::atomic<double> mSampleRate{44100.0};
  static_assert(std::atomic<double>::is_always_lock_free, "the sample rate is read on the audio thread");
  int mBlockSize = 0;
  int mLatency;
  unsigned mTailSize = 0;
  WDL_PtrList<const char> mParamGroups;  // borrowed texts
  qcairo_base* mCairoBase = nullptr;     // owned, deleted through the link
  IGraphics* mGraphics = nullptr;        // owned, deleted through the link
  IPlugGUIResize* mGUIResize = nullptr;  // owned by the graphics
  IPlugGUILink* mGUILink = nullptr;      // not owned
  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<std::unique_ptr<IPreset>> mPresets;
  // One slot per channel, sized once at construction so the channels'
  // mSrc / mDest pointers into them stay valid.
  WDL_TypedBuf<double*> mInData;
  WDL_TypedBuf<double*> mOutData;
  std::vector<std::unique_ptr<InChannel>> mInChannels;
  std::vector<std::unique_ptr<OutChannel>> mOutChannels;
  std::vector<std::unique_ptr<WDL_String>> mInputBusLabels;
  std::vector<std::unique_ptr<WDL_String>> mOutputBusLabels;
};
