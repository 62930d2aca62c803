// Connections between units and their lifetimes: connections that would feed
// a unit its own output, a unit that closes while another still pulls it,
// and a view component that outlives its unit.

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
