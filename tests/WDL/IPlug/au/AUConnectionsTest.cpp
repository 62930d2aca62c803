// Connections between units and their lifetimes: connections that would feed
// a unit its own output, a unit that closes while another still pulls it, a
// unit closed from inside a render, and a view component that outlives its
// unit.

#include <string>
#include <vector>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

class AUConnections : public AUTest {
protected:
  void SetUp() override {
    AUTest::SetUp();
    NegotiateStereo(4096);
  }

  void TearDown() override {
    for (AudioUnit unit : mOthers)
      if (unit) CloseComponent(unit);
    AUTest::TearDown();
  }

  // Another stereo test unit, closed with the fixture; Unit(0) is mUnit.
  AudioUnit OpenStereoUnit(bool rampInput = false) {
    mOthers.push_back(OpenStereoTestUnit(rampInput));
    return mOthers.back();
  }

  AudioUnit Unit(int i) const { return i == 0 ? mUnit : mOthers[static_cast<size_t>(i - 1)]; }

  static OSStatus Connect(AudioUnit dest, AudioUnit source) {
    AudioUnitConnection connection{source, 0, 0};
    return AudioUnitSetProperty(dest, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                sizeof connection);
  }

  void CloseOther(int i) {
    AudioUnit& unit = mOthers[static_cast<size_t>(i - 1)];
    ASSERT_EQ(CloseComponent(unit), noErr);
    unit = nullptr;
  }

  static bool Silent(HostBuffers& buffers, int nFrames) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        if (buffers.Channel(c)[i] != 0.0f) return false;
    return true;
  }

  std::vector<AudioUnit> mOthers;
};

struct CycleCase {
  const char* name;
  int nUnits;
  std::vector<std::pair<int, int>> accepted;  // (destination, source), made in order
  std::pair<int, int> closing;                // the connection that would close the loop
};

TEST_F(AUConnections, AConnectionThatWouldFeedAUnitItsOwnOutputIsRefused)
{
  const CycleCase cases[] = {
      {"to itself", 1, {}, {0, 0}},
      {"two units", 2, {{0, 1}}, {1, 0}},
      {"three units", 3, {{0, 1}, {1, 2}}, {2, 0}},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (AudioUnit unit : mOthers) CloseComponent(unit);
    mOthers.clear();
    for (int i = 1; i < c.nUnits; ++i) OpenStereoUnit();
    for (const auto& link : c.accepted) ASSERT_EQ(Connect(Unit(link.first), Unit(link.second)), noErr);

    EXPECT_EQ(Connect(Unit(c.closing.first), Unit(c.closing.second)), kAudioUnitErr_InvalidPropertyValue);
    const IPlugAU* refusing = IPlugAU::FromStorage(GetComponentInstanceStorage(Unit(c.closing.first)));
    EXPECT_EQ(refusing->GetInputConnection(0)->mUpstreamUnit, nullptr);

    // The chain still renders, from whatever end the host pulls.
    HostBuffers buffers(2, 256);
    EXPECT_EQ(RenderAt(0, buffers, 256), noErr);
    EXPECT_EQ(RenderAt(256, buffers, 256, true), noErr);
  }
}

// A render call-back that renders the unit it feeds: a loop the connection
// check cannot see.
OSStatus RenderTheUnitItself(void* unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timestamp, UInt32,
                             UInt32 nFrames, AudioBufferList* list)
{
  return AudioUnitRender(static_cast<AudioUnit>(unit), flags, timestamp, 0, nFrames, list);
}

TEST_F(AUConnections, ARenderThatMeetsItsOwnUnitFailsWithSilence)
{
  AURenderCallbackStruct callback{&RenderTheUnitItself, mUnit};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                 sizeof callback),
            noErr);
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast dispatch" : "entry");
    HostBuffers buffers(2, 256);
    EXPECT_EQ(RenderAt(fast ? 256 : 0, buffers, 256, fast), kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_TRUE(Silent(buffers, 256));
  }
}

TEST_F(AUConnections, ClosingAnUpstreamUnitEndsTheConnectionsItFeeds)
{
  AudioUnit upstream = OpenStereoUnit(true);
  ASSERT_EQ(Connect(mUnit, upstream), noErr);
  HostBuffers buffers(2, 256);
  ASSERT_EQ(RenderAt(0, buffers, 256, true), noErr);
  ASSERT_EQ(buffers.Channel(1)[10], RampSample(1, 0, 10));

  CloseOther(1);
  EXPECT_EQ(Plug()->GetInputConnection(0)->mInputType, IPlugAU::eNotConnected);
  EXPECT_EQ(Plug()->GetInputConnection(0)->mUpstreamObj, nullptr);
  for (bool fast : {true, false}) {
    EXPECT_EQ(RenderAt(fast ? 256 : 512, buffers, 256, fast), noErr);
    EXPECT_TRUE(Silent(buffers, 256));
  }
  // The bus takes a new source as usual.
  ASSERT_EQ(InstallRampCallback(), noErr);
  ASSERT_EQ(RenderAt(768, buffers, 256), noErr);
  EXPECT_EQ(buffers.Channel(0)[3], RampSample(0, 768, 3));
}

// A render notification that closes a unit once, at one phase of the render.
struct CloseOnNotify {
  AudioUnit* closing;  // the fixture's handle, cleared once closed
  AudioUnitRenderActionFlags when;

  static OSStatus Notify(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                         AudioBufferList*) {
    auto* self = static_cast<CloseOnNotify*>(refCon);
    if (!(*flags & self->when) || !*self->closing) return noErr;
    EXPECT_EQ(CloseComponent(*self->closing), noErr);
    *self->closing = nullptr;
    return noErr;
  }
};

OSStatus RenderUnitAt(AudioUnit unit, double sampleTime, HostBuffers& buffers, bool fast)
{
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp timestamp = SampleTimeStamp(sampleTime);
  if (!fast) return AudioUnitRender(unit, &flags, &timestamp, 0, 256, buffers.List());
  AudioUnitRenderProc render = nullptr;
  UInt32 size = sizeof render;
  const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                               kAudioUnitRenderSelect, &render, &size);
  if (status != noErr) return status;
  return render(GetComponentInstanceStorage(unit), &flags, &timestamp, 0, 256, buffers.List());
}

enum ChainUnit { kDownstream = 0, kUpstream = 1 };

struct CloseInRenderCase {
  const char* name;
  ChainUnit rendered;  // the unit the host renders
  ChainUnit notified;  // the unit whose notification closes
  ChainUnit closed;
  AudioUnitRenderActionFlags when;
};

// A host may close a unit from a render notification: the rendered unit
// itself, an upstream unit from its own notification while the downstream
// pulls it, or one of a chain from the other's notification. The render
// still running in the closed unit must not reach freed memory; the unit is
// freed exactly once, by the time the host's render call returns, and the
// unit left over renders on.
TEST_F(AUConnections, AUnitClosedFromARenderNotificationIsFreedOnceAsTheRenderLeaves)
{
  constexpr AudioUnitRenderActionFlags kPre = kAudioUnitRenderAction_PreRender;
  constexpr AudioUnitRenderActionFlags kPost = kAudioUnitRenderAction_PostRender;
  const CloseInRenderCase cases[] = {
      {"a unit from its own pre-render notification", kUpstream, kUpstream, kUpstream, kPre},
      {"a unit from its own post-render notification", kUpstream, kUpstream, kUpstream, kPost},
      {"a downstream unit from its own notification", kDownstream, kDownstream, kDownstream, kPre},
      {"an upstream unit from its pre-render notification while pulled", kDownstream, kUpstream, kUpstream, kPre},
      {"an upstream unit from its post-render notification while pulled", kDownstream, kUpstream, kUpstream, kPost},
      {"an upstream unit from the downstream's pre-render notification", kDownstream, kDownstream, kUpstream, kPre},
      {"an upstream unit from the downstream's post-render notification", kDownstream, kDownstream, kUpstream, kPost},
  };
  for (const CloseInRenderCase& c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", fast dispatch" : ", through the entry"));
      // Fresh units for every case: the last case's notification is still installed.
      for (AudioUnit unit : mOthers)
        if (unit) CloseComponent(unit);
      mOthers.clear();
      if (mUnit) CloseComponent(mUnit);
      ASSERT_EQ(OpenAComponent(TestComponent(), &mUnit), noErr);
      NegotiateStereo(4096);
      OpenStereoUnit(true);
      ASSERT_EQ(Connect(mUnit, Unit(kUpstream)), noErr);
      AudioUnit* handles[] = {&mUnit, &mOthers[0]};

      CloseOnNotify closer{handles[c.closed], c.when};
      ASSERT_EQ(AudioUnitAddRenderNotify(*handles[c.notified], &CloseOnNotify::Notify, &closer), noErr);
      const int destroyedBefore = TestPlug::sDestroyed;
      HostBuffers buffers(2, 256);
      EXPECT_EQ(RenderUnitAt(*handles[c.rendered], 0.0, buffers, fast), noErr);
      ASSERT_EQ(*handles[c.closed], nullptr);
      EXPECT_EQ(TestPlug::sDestroyed, destroyedBefore + 1);

      const ChainUnit left = c.closed == kUpstream ? kDownstream : kUpstream;
      ASSERT_EQ(RenderUnitAt(*handles[left], 256.0, buffers, fast), noErr);
      if (left == kDownstream) {
        EXPECT_EQ(Plug()->GetInputConnection(0)->mInputType, IPlugAU::eNotConnected);
        EXPECT_TRUE(Silent(buffers, 256));
      } else {
        EXPECT_EQ(buffers.Channel(1)[10], RampSample(1, 256.0, 10));
      }
    }
  }
}

TEST_F(AUConnections, TheViewComponentClosesAfterItsUnit)
{
  ComponentDescription description{kAudioUnitCarbonViewComponentType, QlmFourCC("Vw02"), kTestManufacturer, 0, 0};
  static Component view = RegisterComponentEntry(&description, &IPlugAU::IPlugAUCarbonViewEntry, "Late View");
  ComponentInstance instance = nullptr;
  ASSERT_EQ(OpenAComponent(view, &instance), noErr);
  void* control = nullptr;
  constexpr SInt16 kCreateView = 769;
  QlmCallComponent(instance, kCreateView, {ComponentWord(mUnit), 0, 0, 0, 0, ComponentWord(&control)});

  ASSERT_EQ(CloseComponent(mUnit), noErr);
  mUnit = nullptr;
  EXPECT_EQ(CloseComponent(instance), noErr);
}

}  // namespace
}  // namespace autest
