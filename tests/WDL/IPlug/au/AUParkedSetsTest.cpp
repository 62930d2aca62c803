// A host's parameter set made while another thread holds the instance lock
// is parked: the later set still wins whoever made it, the set lands when
// the holder is done, a host reads back its latest set meanwhile, and a
// listener that closes the unit while one of these calls runs is safe.

#include <atomic>
#include <functional>
#include <thread>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

// Runs f on a thread of its own and waits for it: a thread other than the
// one holding the (recursive) instance lock.
void OnAnotherThread(const std::function<void()>& f)
{
  std::thread thread(f);
  thread.join();
}

class ParkedSetTest : public AUTest {
public:
  // A fast set made by another thread while this one holds the lock: parked.
  void ParkSet(int param, float value) {
    OnAnotherThread([&] { EXPECT_EQ(FastSet(param, value), noErr); });
  }

protected:
  void SetUp() override {
    AUTest::SetUp();
    NegotiateStereo(256);
    UInt32 size = sizeof mSetParam;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitSetParameterSelect, &mSetParam, &size),
              noErr);
    size = sizeof mGetParam;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitGetParameterSelect, &mGetParam, &size),
              noErr);
    mStorage = GetComponentInstanceStorage(mUnit);
  }
  void TearDown() override {
    sGainPushedByMode = 0.0;
    AUTest::TearDown();
  }

  OSStatus FastSet(int param, float value) {
    return mSetParam(mStorage, static_cast<AudioUnitParameterID>(param), kAudioUnitScope_Global, 0, value, 0);
  }
  float FastGet(int param) {
    float value = -99.0f;
    EXPECT_EQ(mGetParam(mStorage, static_cast<AudioUnitParameterID>(param), kAudioUnitScope_Global, 0, &value), noErr);
    return value;
  }
  double Value(int param) const { return Plug()->GetParam(param)->Value(); }
  double Normalized(int param, double value) const { return Plug()->GetParam(param)->GetNormalized(value); }
  void RenderABlock() {
    HostBuffers buffers(2, 256);
    ASSERT_EQ(RenderAt(mNextSampleTime, buffers, 256, true), noErr);
    mNextSampleTime += 256.0;
  }

  // Like a standard writing its target: a change of mode sets the gain.
  static double sGainPushedByMode;
  static void ModeSetsGain(TestPlug& plug, int paramIdx) {
    static int sAppliedMode = -1;
    if (paramIdx != kMode) return;
    const int mode = plug.GetParam(kMode)->Int();
    if (mode != sAppliedMode) plug.GetParam(kGain)->Set(sGainPushedByMode);
    sAppliedMode = mode;
  }

  AudioUnitSetParameterProc mSetParam = nullptr;
  AudioUnitGetParameterProc mGetParam = nullptr;
  void* mStorage = nullptr;
  double mNextSampleTime = 0.0;
};

double ParkedSetTest::sGainPushedByMode = 0.0;

TEST_F(ParkedSetTest, AWindowSetSupersedesAnOlderParkedHostSetOfTheSameParameter)
{
  WDL_Mutex& lock = Plug()->GetMutex();
  lock.Enter();  // the window, drawing or on its timer
  ParkSet(kMode, 2.0f);
  Plug()->SetParameterFromGUI(kMode, Normalized(kMode, 1.0));
  lock.Leave();
  RenderABlock();
  EXPECT_EQ(Value(kMode), 1.0);
}

// The host's order, where one set's reaction writes another parameter: mode
// 2 (which pushes the gain), gain -3, mode 2 again (no change, no push).
TEST_F(ParkedSetTest, ParkedSetsKeepTheHostsOrderAcrossParameters)
{
  sGainPushedByMode = -6.0;
  Plug()->mReaction = &ModeSetsGain;
  WDL_Mutex& lock = Plug()->GetMutex();
  lock.Enter();
  OnAnotherThread([&] {
    EXPECT_EQ(FastSet(kMode, 2.0f), noErr);
    EXPECT_EQ(FastSet(kGain, -3.0f), noErr);
    EXPECT_EQ(FastSet(kMode, 2.0f), noErr);
  });
  lock.Leave();
  RenderABlock();
  EXPECT_EQ(Value(kMode), 2.0);
  EXPECT_EQ(Value(kGain), -3.0);
}

// Without a block, an entry call or a get to come, the set still lands: the
// window's set that held the lock applies it as it ends.
TEST_F(ParkedSetTest, ASetParkedDuringAWindowSetLandsAsThatSetEnds)
{
  static ParkedSetTest* sTest = nullptr;
  sTest = this;
  Plug()->mReaction = [](TestPlug&, int paramIdx) {
    if (paramIdx == kActive) sTest->ParkSet(kGain, 3.0f);
  };
  Plug()->SetParameterFromGUI(kActive, 0.0);
  EXPECT_EQ(Value(kGain), 3.0);
  ASSERT_FALSE(Plug()->mParamChanges.empty());
  EXPECT_EQ(Plug()->mParamChanges.back(), kGain);
  sTest = nullptr;
}

TEST_F(ParkedSetTest, WhileTheLockIsHeldAFastGetReadsTheLatestSet)
{
  WDL_Mutex& lock = Plug()->GetMutex();
  lock.Enter();
  float gain = 0.0f, mode = -1.0f, count = -1.0f;
  OnAnotherThread([&] {
    EXPECT_EQ(FastSet(kGain, 3.04f), noErr);
    EXPECT_EQ(FastSet(kMode, 1.4f), noErr);
    gain = FastGet(kGain);
    mode = FastGet(kMode);
    count = FastGet(kCount);
  });
  EXPECT_EQ(Value(kGain), 0.0);  // not applied yet
  lock.Leave();
  EXPECT_FLOAT_EQ(gain, 3.04f);
  EXPECT_EQ(mode, 1.0f);  // on its step, as the set will store it
  EXPECT_EQ(count, 1.0f);
}

// ---- a set made during a restore of the host's state ----

class SetDuringRestoreTest : public ParkedSetTest {
protected:
  void SetUp() override {
    ParkedSetTest::SetUp();
    sTest = this;
    ASSERT_EQ(FastSet(kGain, 5.0f), noErr);
    UInt32 size = sizeof mSaved;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &mSaved, &size),
              noErr);
  }
  void TearDown() override {
    if (mSaved) CFRelease(mSaved);
    sTest = nullptr;
    ParkedSetTest::TearDown();
  }
  OSStatus Restore() {
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &mSaved,
                                sizeof mSaved);
  }
  // The host's automation thread sets the gain to -3 dB.
  static void HostSetsGain() { sTest->ParkSet(kGain, -3.0f); }

  static SetDuringRestoreTest* sTest;
  CFPropertyListRef mSaved = nullptr;
};

SetDuringRestoreTest* SetDuringRestoreTest::sTest = nullptr;

// Whether the restore holds the lock when the set comes or not, a set made
// while it runs wins over the restored value; one made before it does not.
TEST_F(SetDuringRestoreTest, ASetMadeWhileTheRestoreRunsIsAppliedAfterIt)
{
  struct Case {
    const char* when;
    void (*duringRestore)(TestPlug&);
    double expectedGain;
  };
  const Case cases[] = {
      {"while the restore reads without the lock", [](TestPlug&) { HostSetsGain(); }, -3.0},
      {"while the restore holds the lock",
       [](TestPlug& plug) {
         WDL_MutexLock lock(&plug.GetMutex());
         HostSetsGain();
       },
       -3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    ASSERT_EQ(FastSet(kGain, 0.0f), noErr);
    Plug()->mDuringRestore = c.duringRestore;
    EXPECT_EQ(Restore(), noErr);
    Plug()->mDuringRestore = nullptr;
    EXPECT_EQ(Value(kGain), c.expectedGain);
    EXPECT_FLOAT_EQ(FastGet(kGain), static_cast<float>(c.expectedGain));
    EXPECT_EQ(Plug()->mParamChanges.back(), kGain);  // its reaction ran last
  }
}

TEST_F(SetDuringRestoreTest, ASetParkedBeforeTheRestoreBeganIsOverriddenByIt)
{
  WDL_Mutex& lock = Plug()->GetMutex();
  lock.Enter();  // the window, drawing
  HostSetsGain();
  EXPECT_EQ(Restore(), noErr);
  lock.Leave();
  EXPECT_EQ(Value(kGain), 5.0);
}

// ---- a listener that closes the unit ----

struct ClosingListener {
  AudioUnit unit;
  bool closed;
};
ClosingListener gClosingListener{nullptr, false};

void CloseOnGainChange(void*, const AudioUnitEvent* event)
{
  const AudioUnitParameter& parameter = event->mArgument.mParameter;
  if (gClosingListener.closed || event->mEventType != kAudioUnitEvent_ParameterValueChange ||
      parameter.mAudioUnit != gClosingListener.unit || parameter.mParameterID != static_cast<UInt32>(kGain))
    return;
  gClosingListener.closed = true;
  CloseComponent(gClosingListener.unit);
}

// A pre-render notification that, holding the lock on the render thread,
// has another thread set the mode: the set stays parked past the render.
OSStatus ParkModeSetWhileRendering(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                                   UInt32, AudioBufferList*)
{
  auto* test = static_cast<std::function<void()>*>(refCon);
  if (*flags & kAudioUnitRenderAction_PreRender) (*test)();
  return noErr;
}

class ListenerClosesTest : public ParkedSetTest {
protected:
  void SetUp() override {
    ParkedSetTest::SetUp();
    gClosingListener = ClosingListener{mUnit, false};
    mListener = QlmAUEventListenerAdd(&CloseOnGainChange, nullptr);
    // The mode's reaction writes the gain as a window's control would.
    Plug()->mReaction = [](TestPlug& plug, int paramIdx) {
      if (paramIdx == kMode) plug.SetParameterFromGUI(kGain, 0.75);
    };
  }
  void TearDown() override {
    QlmAUEventListenerRemove(mListener);
    if (gClosingListener.closed) mUnit = nullptr;
    gClosingListener = ClosingListener{nullptr, false};
    ParkedSetTest::TearDown();
  }
  AUEventListenerRef mListener = nullptr;
};

TEST_F(ListenerClosesTest, InsideAFastSet)
{
  const int destroyedBefore = TestPlug::sDestroyed;
  EXPECT_EQ(FastSet(kMode, 1.0f), noErr);
  EXPECT_TRUE(gClosingListener.closed);
  EXPECT_EQ(TestPlug::sDestroyed, destroyedBefore + 1);
}

TEST_F(ListenerClosesTest, InsideAFastGetThatAppliesAParkedSet)
{
  bool parked = false;
  std::function<void()> parkModeSet = [this, &parked] {
    if (parked) return;
    parked = true;
    WDL_MutexLock lock(&Plug()->GetMutex());
    ParkSet(kMode, 1.0f);
  };
  // Left in place: an entry call to remove it would apply the parked set.
  ASSERT_EQ(AudioUnitAddRenderNotify(mUnit, &ParkModeSetWhileRendering, &parkModeSet), noErr);
  RenderABlock();
  ASSERT_TRUE(parked);
  ASSERT_FALSE(gClosingListener.closed);
  const int destroyedBefore = TestPlug::sDestroyed;
  float mode = -1.0f;
  EXPECT_EQ(mGetParam(mStorage, static_cast<AudioUnitParameterID>(kMode), kAudioUnitScope_Global, 0, &mode), noErr);
  EXPECT_EQ(mode, 1.0f);
  EXPECT_TRUE(gClosingListener.closed);
  EXPECT_EQ(TestPlug::sDestroyed, destroyedBefore + 1);
}

}  // namespace
}  // namespace autest
