// The window's timer applies a host's set that waited for the instance lock,
// then does the plug-in's idle work. A host that closes the unit when it
// hears of that set (through the set's reaction) has it freed only after the
// tick, once (checked under AddressSanitizer and ThreadSanitizer).

#include <atomic>
#include <thread>

#include "tests/WDL/IPlug/au/AUWindowFixture.h"

namespace autest {
namespace {

class WindowTimerClose : public AUWindowTest {
protected:
  void SetUp() override {
    AUWindowTest::SetUp();
    UInt32 size = sizeof mFastSet;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                   kAudioUnitSetParameterSelect, &mFastSet, &size),
              noErr);
    mStorage = GetComponentInstanceStorage(mUnit);
  }

  // The host's automation thread sets the mode while the window (this
  // thread) holds the lock, as it does while it draws: the set is parked.
  void ParkAModeSetFromTheAutomationThread() {
    std::atomic<bool> asked{false}, set{false};
    std::thread automation([&] {
      while (!asked.load()) std::this_thread::yield();
      EXPECT_EQ(mFastSet(mStorage, kMode, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);
      set.store(true);
    });
    WDL_Mutex& lock = Plug()->GetMutex();
    lock.Enter();
    asked.store(true);
    while (!set.load()) std::this_thread::yield();
    lock.Leave();
    automation.join();
  }

  AudioUnitSetParameterProc mFastSet = nullptr;
  void* mStorage = nullptr;
};

TEST_F(WindowTimerClose, AHostClosingTheUnitInsideTheTickFreesItOnceTheTickIsDone)
{
  // The mode's reaction writes the gain as a window's control would.
  Plug()->mReaction = [](TestPlug& plug, int paramIdx) {
    if (paramIdx == kMode) plug.SetParameterFromGUI(kGain, 0.75);
  };
  CloseOn(kAudioUnitEvent_ParameterValueChange);
  ParkAModeSetFromTheAutomationThread();
  ASSERT_FALSE(mClosed);
  ASSERT_EQ(Plug()->GetParam(kMode)->Int(), 0);  // still waiting

  const int destroyedBefore = TestPlug::sDestroyed;
  const size_t timersBefore = NSRunLoop::currentRunLoop()->timerCount();
  Tick();
  EXPECT_TRUE(ClosedAndFreedOnce(destroyedBefore));
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), timersBefore - 1);  // the view's went with the unit
}

}  // namespace
}  // namespace autest
