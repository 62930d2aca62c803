// Rendering: input pulling from a call-back or an upstream unit, through the
// entry or the fast-dispatch function, at several block sizes.

#include <tuple>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

enum class Source { Callback, UpstreamFast, UpstreamSlow };
const char* SourceName(Source s)
{
  switch (s) {
    case Source::Callback: return "Callback";
    case Source::UpstreamFast: return "UpstreamFast";
    default: return "UpstreamSlow";
  }
}

void PrintTo(Source s, std::ostream* os) { *os << SourceName(s); }

// The four buffers beyond the two stereo channels must come back as zeros, which the checks in the
// parameterised test and the bypass test rely on.
constexpr int kHostBuffers = 6;  // more buffers than the stereo format asks for

// Each case is one block size (four values), one way in (entry or fast dispatch) and one Source,
// giving 4 × 2 × 3 = 24 instantiations.
class AURenderPaths : public AUTest, public ::testing::WithParamInterface<std::tuple<UInt32, bool, Source>> {
protected:
  // The upstream unit is closed after the base teardown, and only when one was opened; the
  // callback case leaves mUpstream null.
  void TearDown() override {
    AUTest::TearDown();
    if (mUpstream) CloseComponent(mUpstream);
  }

  // Must run before AudioUnitInitialize. The callback case installs the ramp and stops there. The
  // two upstream cases open a unit and connect its output bus 0 to input bus 0 through the
  // MakeConnection property.
  void ConnectSource(Source source) {
    if (source == Source::Callback) {
      ASSERT_EQ(InstallRampCallback(), noErr);
      return;
    }
    Component from = SlowSourceComponent();
    if (source == Source::UpstreamFast) {
      // Another instance of the test unit, fed by the ramp, passes it on.
      mUpstream = OpenStereoTestUnit(true);
    } else {
      ASSERT_EQ(OpenAComponent(from, &mUpstream), noErr);
    }
    // The fields are the source unit, its output bus 0 and this unit's input bus 0.
    AudioUnitConnection connection{mUpstream, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                   sizeof connection),
              noErr);
  }

  // Non-null only after ConnectSource opened an upstream unit, which TearDown uses to decide
  // whether to close it.
  AudioUnit mUpstream = nullptr;
};

TEST_P(AURenderPaths, OutputEqualsInputOnConfiguredChannelsAndIsSilentBeyond)
{
  const auto [blockSize, fast, source] = GetParam();
  ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 0, 2), noErr);
  ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 0, 2), noErr);
  // A maximum of 4096 frames admits the largest block size in the parameter list. A block even one
  // frame above the maximum is refused, as the notification test shows with 257.
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, 4096), noErr);
  ConnectSource(source);
  ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);

  const IPlugAU::InputBusConnection* connection = Plug()->GetInputConnection(0);
  // Each Source must leave input bus 0 in its own input type: a render callback, an upstream with
  // a fast proc, or an upstream without one.
  const IPlugAU::EAUInputType expectedType = source == Source::Callback       ? IPlugAU::eRenderCallback
                                             : source == Source::UpstreamFast ? IPlugAU::eDirectFastProc
                                                                              : IPlugAU::eDirectNoFastProc;
  EXPECT_EQ(connection->mInputType, expectedType);

  // A one-frame block runs 300 times so that enough frames are covered; the other sizes run three
  // blocks, for example 3 × 64 = 192 frames.
  const int blocks = blockSize == 1 ? 300 : 3;
  for (int b = 0; b < blocks; ++b) {
    // Blocks start at contiguous sample times (block 2 at size 512 starts at 1024). A new time is
    // what makes the unit pull fresh input, since a repeated time reuses the earlier pull.
    const double sampleTime = static_cast<double>(b) * blockSize;
    // Fresh buffers for every block keep data left from the previous block from passing the check.
    HostBuffers buffers(kHostBuffers, static_cast<int>(blockSize));
    ASSERT_EQ(RenderAt(sampleTime, buffers, blockSize, fast), noErr);
    for (int c = 0; c < kHostBuffers; ++c) {
      ASSERT_TRUE(buffers.GuardIntact(c)) << "channel " << c;
      for (UInt32 i = 0; i < blockSize; ++i) {
        // Only the two configured channels carry the ramp, offset by the block's sample time.
        // Every extra host channel must be exactly zero.
        const float expected = c < 2 ? RampSample(c, sampleTime, static_cast<int>(i)) : 0.0f;
        ASSERT_EQ(buffers.Channel(c)[i], expected) << "block " << b << " channel " << c << " frame " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, AURenderPaths,
    ::testing::Combine(::testing::Values(1u, 64u, 512u, 4096u), ::testing::Bool(),
                       ::testing::Values(Source::Callback, Source::UpstreamFast, Source::UpstreamSlow)),
    [](const ::testing::TestParamInfo<AURenderPaths::ParamType>& info) {
      // Yields names such as "Block64FastUpstreamSlow".
      return "Block" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Fast" : "Entry") +
             SourceName(std::get<2>(info.param));
    });

// ---- refusals and notifications ----

struct NotifyLog {
  // One entry per notification call, in call order, so a pre/post pair appears as two entries.
  std::vector<AudioUnitRenderActionFlags> flags;
};
// Global because CountNotify is registered with a null refCon. The log persists between tests, so
// each test clears it before registering.
NotifyLog gNotifyLog;

// Records only the action flags; returning noErr lets the render go on.
OSStatus CountNotify(void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
  gNotifyLog.flags.push_back(*flags);
  return noErr;
}

TEST_F(AUTest, RenderNotificationsSurroundEachAcceptedRenderOnly)
{
  NegotiateStereo(256);
  gNotifyLog.flags.clear();
  ASSERT_EQ(AudioUnitAddRenderNotify(mUnit, &CountNotify, nullptr), noErr);

  HostBuffers buffers(2, 257);
  // A refused render must not call the notification at all, not even the pre-render one.
  EXPECT_EQ(RenderAt(0, buffers, 257), kAudioUnitErr_InvalidPropertyValue);  // one above the maximum
  EXPECT_TRUE(gNotifyLog.flags.empty());

  ASSERT_EQ(RenderAt(0, buffers, 256), noErr);
  // An accepted render notifies exactly twice, PreRender before PostRender.
  EXPECT_EQ(gNotifyLog.flags, (std::vector<AudioUnitRenderActionFlags>{kAudioUnitRenderAction_PreRender,
                                                                       kAudioUnitRenderAction_PostRender}));
  ASSERT_EQ(AudioUnitRemoveRenderNotify(mUnit, &CountNotify, nullptr), noErr);
  // After removal, a further accepted render adds nothing, so the count stays at two.
  ASSERT_EQ(RenderAt(256, buffers, 256), noErr);
  EXPECT_EQ(gNotifyLog.flags.size(), 2u);
}

// Each malformed call below gets the same InvalidPropertyValue result, and none of them may pull
// input.
TEST_F(AUTest, RenderRefusesBadTimeStampsBusesAndBuffers)
{
  NegotiateStereo(256);
  HostBuffers buffers(2, 256);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp noSampleTime = SampleTimeStamp(0);
  // Only the host-time flag is set, so the stamp carries no valid sample time.
  noSampleTime.mFlags = kAudioTimeStampHostTimeValid;
  const AudioTimeStamp valid = SampleTimeStamp(0);
  EXPECT_EQ(AudioUnitRender(mUnit, &flags, &noSampleTime, 0, 64, buffers.List()), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitRender(mUnit, &flags, nullptr, 0, 64, buffers.List()), kAudioUnitErr_InvalidPropertyValue);
  // Output bus 1 is refused here even though the time stamp and buffers are valid.
  EXPECT_EQ(AudioUnitRender(mUnit, &flags, &valid, 1, 64, buffers.List()), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitRender(mUnit, &flags, &valid, 0, 64, nullptr), kAudioUnitErr_InvalidPropertyValue);
  // A host buffer that cannot hold the block.
  buffers.List()->mBuffers[1].mDataByteSize = 63 * sizeof(float);
  // Sixty-three floats cannot hold the 64-frame block, and one short channel is enough for
  // refusal.
  EXPECT_EQ(AudioUnitRender(mUnit, &flags, &valid, 0, 64, buffers.List()), kAudioUnitErr_InvalidPropertyValue);
  // Proves that every refusal above happened before the input was pulled.
  EXPECT_EQ(sRampCallbackCalls, 0);
  // Calling the fast-dispatch function directly with a null first argument is refused in the same
  // way.
  EXPECT_EQ(IPlugAU::RenderProc(nullptr, &flags, &valid, 0, 64, buffers.List()), kAudioUnitErr_InvalidPropertyValue);
}

// Only an initialised unit renders: before the initialise call and after
// the uninitialise call a render, through either way in, is refused with
// nothing pulled and no notification.
TEST_F(AUTest, OnlyAnInitialisedUnitRenders)
{
  ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 0, 2), noErr);
  ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 0, 2), noErr);
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 256), noErr);
  ASSERT_EQ(InstallRampCallback(), noErr);
  gNotifyLog.flags.clear();
  ASSERT_EQ(AudioUnitAddRenderNotify(mUnit, &CountNotify, nullptr), noErr);
  HostBuffers buffers(2, 256);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast dispatch" : "entry");
    // The fast pass starts at 1024 so that no sample time from the entry pass repeats. A repeated
    // time would reuse the earlier pull and break the count of two pulls checked below.
    const double t = fast ? 1024.0 : 0.0;
    EXPECT_EQ(RenderAt(t, buffers, 256, fast), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);
    EXPECT_EQ(RenderAt(t + 256, buffers, 256, fast), noErr);
    ASSERT_EQ(AudioUnitUninitialize(mUnit), noErr);
    EXPECT_EQ(RenderAt(t + 512, buffers, 256, fast), kAudioUnitErr_Uninitialized);
  }
  // Only the two accepted renders count: one pull each, and a pre plus a post notification each,
  // so 2 × 2 = 4 entries.
  EXPECT_EQ(sRampCallbackCalls, 2);
  EXPECT_EQ(gNotifyLog.flags.size(), 4u);
  ASSERT_EQ(AudioUnitRemoveRenderNotify(mUnit, &CountNotify, nullptr), noErr);
}

// Rendering twice at time 0 pulls once, and a new time of 128 pulls again.
TEST_F(AUTest, InputIsPulledOncePerSampleTime)
{
  NegotiateStereo(256);
  HostBuffers buffers(2, 128);
  ASSERT_EQ(RenderAt(0, buffers, 128), noErr);
  ASSERT_EQ(RenderAt(0, buffers, 128), noErr);
  EXPECT_EQ(sRampCallbackCalls, 1);
  ASSERT_EQ(RenderAt(128, buffers, 128), noErr);
  EXPECT_EQ(sRampCallbackCalls, 2);
}

TEST_F(AUTest, TheSlowUpstreamIsRenderedOncePerSampleTime)
{
  AudioUnit source = nullptr;
  ASSERT_EQ(OpenAComponent(SlowSourceComponent(), &source), noErr);
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, 256), noErr);
  AudioUnitConnection connection{source, 0, 0};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                 sizeof connection),
            noErr);
  ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);
  // The source's render count is snapshotted so that only renders made in this test are compared.
  const int before = SlowSourceRenders();
  HostBuffers buffers(2, 64);
  ASSERT_EQ(RenderAt(64, buffers, 64), noErr);
  ASSERT_EQ(RenderAt(64, buffers, 64), noErr);
  EXPECT_EQ(SlowSourceRenders(), before + 1);

  // Disconnecting leaves the bus unpulled and its channels silent.
  AudioUnitConnection none{nullptr, 0, 0};
  // A connection with a null source unit disconnects the bus.
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &none, sizeof none),
            noErr);
  EXPECT_EQ(Plug()->GetInputConnection(0)->mInputType, IPlugAU::eNotConnected);
  // A new sample time still causes no pull once the bus is unconnected, and channel 0 comes back
  // zeroed.
  ASSERT_EQ(RenderAt(128, buffers, 64), noErr);
  EXPECT_EQ(SlowSourceRenders(), before + 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(buffers.Channel(0)[i], 0.0f);
  CloseComponent(source);
}

TEST_F(AUTest, AConnectionToAUnitWithoutAFormatIsRefused)
{
  // An arbitrary non-null handle that is no unit. The connection is refused with InvalidProperty,
  // and the bus stays unconnected.
  AudioUnit notAUnit = reinterpret_cast<AudioUnit>(0x1234);
  AudioUnitConnection connection{notAUnit, 0, 0};
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                                 sizeof connection),
            kAudioUnitErr_InvalidProperty);
  EXPECT_EQ(Plug()->GetInputConnection(0)->mInputType, IPlugAU::eNotConnected);
  // Connecting to destination input bus 1 is refused too, even with a null source.
  AudioUnitConnection beyond{nullptr, 0, 1};
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &beyond, sizeof beyond),
            kAudioUnitErr_InvalidProperty);
}

OSStatus FailingCallback(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
  return -50;
}

TEST_F(AUTest, AFailedPullIsReturnedWithSilenceAndWithoutThePostNotification)
{
  NegotiateStereo(256);
  AURenderCallbackStruct callback{&FailingCallback, nullptr};
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                 sizeof callback),
            noErr);
  gNotifyLog.flags.clear();
  ASSERT_EQ(AudioUnitAddRenderNotify(mUnit, &CountNotify, nullptr), noErr);
  HostBuffers buffers(2, 64);
  // The callback's status is returned unchanged. Only PreRender is logged, because the post-render
  // notification is skipped, and both channels are left silent.
  EXPECT_EQ(RenderAt(0, buffers, 64), -50);
  EXPECT_EQ(gNotifyLog.flags, std::vector<AudioUnitRenderActionFlags>{kAudioUnitRenderAction_PreRender});
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buffers.Channel(c)[i], 0.0f);
}

TEST_F(AUTest, BuffersWithoutDataReceiveTheOutputInTheUnitsOwnMemory)
{
  NegotiateStereo(256);
  HostBuffers buffers(2, 100);
  // With the data pointers dropped, the render must point mData at memory it supplies itself,
  // filled with the ramp.
  buffers.DropDataPointers();
  ASSERT_EQ(RenderAt(0, buffers, 100), noErr);
  for (int c = 0; c < 2; ++c) {
    const auto* data = static_cast<const float*>(buffers.List()->mBuffers[c].mData);
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(data[i], RampSample(c, 0, i));
  }
}

TEST_F(AUTest, WithoutAnInputTheOutputIsSilent)
{
  // No stereo negotiation and no callback are set up here, so input bus 0 stays unconnected and
  // the render must still succeed with zeros.
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, 256), noErr);
  ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);
  HostBuffers buffers(2, 256);
  ASSERT_EQ(RenderAt(0, buffers, 256), noErr);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffers.Channel(c)[i], 0.0f);
}

TEST_F(AUTest, BypassPassesInputThrough)
{
  NegotiateStereo(256);
  // With bypass on, the fast-dispatch render copies the ramp onto the two configured channels and
  // leaves all four extra host buffers at zero.
  ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, 0, 0, 1), noErr);
  HostBuffers buffers(kHostBuffers, 128);
  ASSERT_EQ(RenderAt(0, buffers, 128, true), noErr);
  for (int c = 0; c < kHostBuffers; ++c)
    for (int i = 0; i < 128; ++i) ASSERT_EQ(buffers.Channel(c)[i], c < 2 ? RampSample(c, 0, i) : 0.0f);
}

}  // namespace
}  // namespace autest
