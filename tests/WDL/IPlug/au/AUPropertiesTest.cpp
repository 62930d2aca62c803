// Property negotiation: what each id answers in each scope, and what each
// setting accepts and refuses.

#include <cmath>
#include <limits>

#include "tests/WDL/IPlug/au/AUTestUnit.h"

namespace autest {
namespace {

constexpr AudioUnitScope G = kAudioUnitScope_Global;
constexpr AudioUnitScope I = kAudioUnitScope_Input;
constexpr AudioUnitScope O = kAudioUnitScope_Output;
// Used as a scope with no elements: its element count reads 0, and a stream format there is
// refused.
constexpr AudioUnitScope kGroupScope = 4;

// One row per GetPropertyInfo call: the property, scope and element asked about, and the expected
// status, size and writable flag.
struct InfoCase {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
  OSStatus status;
  UInt32 size;  // checked when the status is 0 (and for the rows that set it on refusal)
  bool writable;
};

// The test unit: one stereo-capable input and output bus ("1-1 2-2 6-6"),
// five parameters, no interface, not an instrument.
const InfoCase kInfoCases[] = {
    {kAudioUnitProperty_ClassInfo, G, 0, noErr, 8, true},
    {kAudioUnitProperty_ClassInfo, O, 3, noErr, 8, true},
    {kAudioUnitProperty_MakeConnection, G, 0, noErr, 16, true},
    {kAudioUnitProperty_MakeConnection, I, 0, noErr, 16, true},
    {kAudioUnitProperty_MakeConnection, O, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_SampleRate, O, 0, noErr, 8, true},
    {kAudioUnitProperty_ParameterList, G, 0, noErr, 4 * kNumTestParams, false},
    {kAudioUnitProperty_ParameterList, I, 0, noErr, 0, false},
    {kAudioUnitProperty_ParameterInfo, G, kCount, noErr, 104, false},
    {kAudioUnitProperty_ParameterInfo, G, kNumTestParams, kAudioUnitErr_InvalidElement, 0, false},
    {kAudioUnitProperty_ParameterInfo, I, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_FastDispatch, G, kAudioUnitRenderSelect, noErr, 8, false},
    {kAudioUnitProperty_FastDispatch, I, kAudioUnitSetParameterSelect, noErr, 8, false},
    {kAudioUnitProperty_FastDispatch, G, kAudioUnitGetParameterSelect, noErr, 8, false},
    {kAudioUnitProperty_FastDispatch, G, kAudioUnitResetSelect, kAudioUnitErr_InvalidElement, 0, false},
    {kAudioUnitProperty_StreamFormat, G, 0, noErr, 40, true},
    {kAudioUnitProperty_StreamFormat, I, 0, noErr, 40, true},
    {kAudioUnitProperty_StreamFormat, O, 0, noErr, 40, true},
    {kAudioUnitProperty_StreamFormat, O, 1, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_StreamFormat, I, 1, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_StreamFormat, kGroupScope, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_ElementCount, kGroupScope, 0, noErr, 4, false},
    {kAudioUnitProperty_Latency, G, 0, noErr, 8, false},
    {kAudioUnitProperty_Latency, I, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_SupportedNumChannels, G, 0, noErr, 12, false},
    {kAudioUnitProperty_MaximumFramesPerSlice, G, 0, noErr, 4, true},
    {kAudioUnitProperty_MaximumFramesPerSlice, O, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_ParameterValueStrings, G, kMode, noErr, 8, false},
    {kAudioUnitProperty_ParameterValueStrings, G, kGain, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_ParameterValueStrings, G, kNumTestParams, kAudioUnitErr_InvalidElement, 0, false},
    {kAudioUnitProperty_GetUIComponentList, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_AudioChannelLayout, O, 0, kAudioUnitErr_InvalidPropertyValue, 0, false},
    {kAudioUnitProperty_TailTime, G, 0, noErr, 8, false},
    {kAudioUnitProperty_BypassEffect, G, 0, noErr, 4, true},
    {kAudioUnitProperty_LastRenderError, G, 0, noErr, 4, false},
    {kAudioUnitProperty_SetRenderCallback, G, 0, noErr, 16, true},
    {kAudioUnitProperty_SetRenderCallback, I, 0, noErr, 16, true},
    {kAudioUnitProperty_SetRenderCallback, I, 1, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_SetRenderCallback, O, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_FactoryPresets, O, 0, noErr, 8, false},
    {kAudioUnitProperty_HostCallbacks, G, 0, noErr, 40, true},
    {kAudioUnitProperty_HostCallbacks, I, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_CurrentPreset, I, 0, noErr, 16, true},
    {kAudioUnitProperty_PresentPreset, G, 0, noErr, 16, true},
    {kAudioUnitProperty_ElementName, I, 0, kAudioUnitErr_InvalidProperty, 8, false},
    {kAudioUnitProperty_ElementName, G, 0, kAudioUnitErr_InvalidScope, 0, false},
    {kAudioUnitProperty_CocoaUI, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_SupportedChannelLayoutTags, O, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_ParameterStringFromValue, G, 0, noErr, 24, false},
    {kAudioUnitProperty_ParameterStringFromValue, I, 0, kAudioUnitErr_InvalidScope, 0, false},
    {kAudioUnitProperty_ParameterIDName, G, 0, noErr, 16, false},
    {kAudioUnitProperty_ParameterIDName, O, 0, kAudioUnitErr_InvalidScope, 0, false},
    {kAudioUnitProperty_ParameterClumpName, G, 0, noErr, 16, false},
    {kAudioUnitProperty_ParameterClumpName, I, 0, kAudioUnitErr_InvalidScope, 0, false},
    {kAudioUnitProperty_ParameterValueFromString, G, 0, noErr, 24, false},
    {kAudioUnitProperty_ParameterValueFromString, O, 0, kAudioUnitErr_InvalidScope, 0, false},
    {kAudioUnitProperty_MIDIOutputCallbackInfo, G, 0, noErr, 8, false},
    {kAudioUnitProperty_MIDIOutputCallback, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kMusicDeviceProperty_InstrumentCount, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_OfflineRender, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_AUHostIdentifier, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {kAudioUnitProperty_CPULoad, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {7, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {25, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {29, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {40, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
    {999, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
};

TEST_F(AUTest, PropertyInfoAnswersEachIdInItsScopes)
{
  for (const InfoCase& c : kInfoCases) {
    // Sentinel values show whether the call wrote the size and flag. A row expecting writable
    // false needs the 7 to have been overwritten.
    UInt32 size = 12345;
    Boolean writable = 7;
    const OSStatus status = AudioUnitGetPropertyInfo(mUnit, c.id, c.scope, c.element, &size, &writable);
    SCOPED_TRACE(testing::Message() << "id " << c.id << " scope " << c.scope << " element " << c.element);
    EXPECT_EQ(status, c.status);
    // Size and flag are checked on success. On a refusal they are checked only when the row gives
    // a nonzero size, as for ElementName in the input scope, which is refused yet is expected to
    // report a size of 8.
    if (status == noErr || c.size) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(writable != 0, c.writable);
    }
  }
}

TEST_F(AUTest, PropertyInfoAcceptsMissingSizeAndFlagPointers)
{
  // Null size and writable pointers are accepted for a property that exists.
  EXPECT_EQ(AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_SampleRate, G, 0, nullptr, nullptr), noErr);
}

TEST_F(AUTest, GetRefusesTooLittleRoomOrNoPointers)
{
  Float64 rate = 0.0;
  // One byte short of a Float64, which is refused before anything is written.
  UInt32 size = sizeof rate - 1;
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_SampleRate, G, 0, &rate, &size),
            kAudioUnitErr_InvalidPropertyValue);
  // The refusal leaves the caller's buffer untouched.
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_SampleRate, G, 0, nullptr, &size),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_SampleRate, G, 0, &rate, nullptr),
            kAudioUnitErr_InvalidPropertyValue);

  // The parameter list needs room for every id.
  AudioUnitParameterID ids[kNumTestParams + 1] = {};
  // Room for one id fewer than there are parameters; the list is refused rather than cut short.
  size = sizeof(AudioUnitParameterID) * (kNumTestParams - 1);
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, G, 0, ids, &size),
            kAudioUnitErr_InvalidPropertyValue);
  // The buffer has one spare slot, and the size is rewritten to the bytes actually filled:
  // kNumTestParams times 4.
  size = sizeof ids;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, G, 0, ids, &size), noErr);
  EXPECT_EQ(size, sizeof(AudioUnitParameterID) * kNumTestParams);
  // Parameter ids are the indices 0 to kNumTestParams - 1, in order.
  for (UInt32 i = 0; i < kNumTestParams; ++i) EXPECT_EQ(ids[i], i);
}

TEST_F(AUTest, SupportedChannelsAndElementCounts)
{
  AUChannelInfo pairs[3];
  UInt32 size = sizeof pairs;
  // Three pairs fit exactly into the buffer, one for each channel layout the unit supports.
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_SupportedNumChannels, G, 0, pairs, &size), noErr);
  const SInt16 expected[3] = {1, 2, 6};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pairs[i].inChannels, expected[i]);
    EXPECT_EQ(pairs[i].outChannels, expected[i]);
  }
  const struct {
    AudioUnitScope scope;
    UInt32 count;
  } counts[] = {{G, 1}, {I, 1}, {O, 1}, {kGroupScope, 0}};
  for (const auto& c : counts) {
    UInt32 count = 99;
    size = sizeof count;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ElementCount, c.scope, 0, &count, &size), noErr);
    EXPECT_EQ(count, c.count) << c.scope;
  }
}

TEST_F(AUTest, ParameterInfoDescribesEachKindOfParameter)
{
  const struct {
    int param;
    const char* name;
    AudioUnitParameterOptions flags;
    AudioUnitParameterUnit unit;
    const char* unitName;  // null: none
    float minValue, maxValue;
  } cases[] = {
      {kMode, "Mode", 0xC8000010u, kAudioUnitParameterUnit_Indexed, nullptr, 0.0f, 2.0f},
      {kGain, "Gain", 0xC8000010u, kAudioUnitParameterUnit_CustomUnit, "dB", -12.0f, 12.0f},
      {kActive, "Active", 0xC8000010u, kAudioUnitParameterUnit_Boolean, nullptr, 0.0f, 1.0f},
      {kInverted, "Window Size", 0xC8000010u, kAudioUnitParameterUnit_Generic, nullptr, 0.0f, 10.0f},
      {kCount, "Count", 0x48100010u, kAudioUnitParameterUnit_Indexed, nullptr, 1.0f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each parameter is set to its maximum first, so the info's default field has a known value to
    // compare against.
    ASSERT_EQ(AudioUnitSetParameter(mUnit, static_cast<UInt32>(c.param), G, 0, c.maxValue, 0), noErr);
    AudioUnitParameterInfo info;
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, G, static_cast<UInt32>(c.param), &info, &size),
              noErr);
    EXPECT_STREQ(info.name, c.name);
    ASSERT_NE(info.cfNameString, nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(info.cfNameString, kCFStringEncodingUTF8), c.name);
    // Each name string the info returns is released by the caller here, and the unit name below is
    // released the same way.
    CFRelease(info.cfNameString);
    // The flags are compared as whole values; kCount's value differs from the others.
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.unit, c.unit);
    if (c.unitName) {
      ASSERT_NE(info.unitName, nullptr);
      EXPECT_STREQ(CFStringGetCStringPtr(info.unitName, kCFStringEncodingUTF8), c.unitName);
      CFRelease(info.unitName);
    } else {
      EXPECT_EQ(info.unitName, nullptr);
    }
    EXPECT_FLOAT_EQ(info.minValue, c.minValue);
    EXPECT_FLOAT_EQ(info.maxValue, c.maxValue);
    EXPECT_FLOAT_EQ(info.defaultValue, c.maxValue);  // the current value, not the default
    // The clump id is expected to be 1 when the flags carry HasClump and 0 otherwise.
    EXPECT_EQ(info.clumpID, (c.flags & kAudioUnitParameterFlag_HasClump) ? 1u : 0u);
  }
  // The group is registered once however often it is asked for.
  EXPECT_EQ(Plug()->GetParamGroups().GetSize(), 1);
}

TEST_F(AUTest, StreamFormatGetDescribesFloatNonInterleavedAtTheBusChannelCount)
{
  AudioStreamBasicDescription format;
  // Read on a fresh unit, before any format has been set on the output bus.
  ASSERT_EQ(GetFormat(O, 0, &format), noErr);
  EXPECT_EQ(format.mChannelsPerFrame, 6u);  // not yet known: the plug-in's count
  EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(format.mFormatFlags, 0x29u);
  EXPECT_EQ(format.mBitsPerChannel, 32u);
  EXPECT_EQ(format.mBytesPerFrame, 4u);
  // 44100 Hz is the unit's default rate.
  EXPECT_DOUBLE_EQ(format.mSampleRate, 44100.0);
}

TEST_F(AUTest, StreamFormatSetAcceptsOnlyFloatNonInterleavedAtALegalCount)
{
  struct Case {
    const char* what;
    void (*edit)(AudioStreamBasicDescription&);
    int channels;
    OSStatus status;
  };
  const Case cases[] = {
      {"mono", [](AudioStreamBasicDescription&) {}, 1, noErr},
      {"5.1", [](AudioStreamBasicDescription&) {}, 6, noErr},
      {"three channels", [](AudioStreamBasicDescription&) {}, 3, kAudioUnitErr_InvalidProperty},
      {"no channels", [](AudioStreamBasicDescription&) {}, 0, kAudioUnitErr_InvalidProperty},
      {"16-bit integer",
       [](AudioStreamBasicDescription& f) {
         f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
         f.mBitsPerChannel = 16;
         f.mBytesPerFrame = f.mBytesPerPacket = 2;
       },
       2, kAudioUnitErr_InvalidProperty},
      {"32-bit integer",
       [](AudioStreamBasicDescription& f) {
         f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
       },
       2, kAudioUnitErr_InvalidProperty},
      {"interleaved float",
       [](AudioStreamBasicDescription& f) {
         // Interleaved float at 2 channels packs 2 × 4 = 8 bytes per frame.
         f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
         f.mBytesPerFrame = f.mBytesPerPacket = 8;
       },
       2, kAudioUnitErr_InvalidProperty},
      {"64-bit float",
       [](AudioStreamBasicDescription& f) {
         // 64-bit float is refused even with matching byte counts.
         f.mBitsPerChannel = 64;
         f.mBytesPerFrame = f.mBytesPerPacket = 8;
       },
       2, kAudioUnitErr_InvalidProperty},
      {"not PCM", [](AudioStreamBasicDescription& f) { f.mFormatID = QlmFourCC("aac "); }, 2,
       kAudioUnitErr_InvalidProperty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioStreamBasicDescription format;
    // A fresh default format at 48000 Hz is built for each case, so one case's edits never carry
    // into the next.
    IPlugAU::MakeDefaultASBD(&format, 48000.0, c.channels, false);
    c.edit(format);
    EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, I, 0, &format, sizeof format), c.status);
    AudioStreamBasicDescription now;
    // The input bus is read back after every case, whether it was accepted or refused.
    ASSERT_EQ(GetFormat(I, 0, &now), noErr);
    // A refused format leaves the bus with no channels.
    EXPECT_EQ(now.mChannelsPerFrame, c.status == noErr ? static_cast<UInt32>(c.channels) : 0u);
  }
}

TEST_F(AUTest, SampleRatesOutsideTheMeasurableRangeAreRefusedWithNothingChanged)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double rate;
    OSStatus status;
  } cases[] = {{48000.0, noErr},  {8000.0, noErr},  {768000.0, noErr},  {7999.0, -10851}, {3363.0, -10851},
               {1000.0, -10851},  {768001.0, -10851}, {0.0, -10851},    {-48000.0, -10851}, {nan, -10851},
               {inf, -10851}};
  for (const auto& c : cases) {
    // The fixture is rebuilt for each case, so every rate starts from a fresh unit at 44100 Hz and
    // a fresh reset count.
    TearDown();
    SetUp();
    const int resetsBefore = Plug()->mResets;
    Float64 rate = c.rate;
    // Accepted rates run from 8000 to 768000 inclusive. 7999 and 768001 are refused just outside
    // the range, as are 0, negative rates, NaN and infinity.
    EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, G, 0, &rate, sizeof rate), c.status) << c.rate;
    EXPECT_DOUBLE_EQ(Plug()->GetSampleRate(), c.status == noErr ? c.rate : 44100.0);
    // A reset is counted only for an accepted rate; a refused one changes neither the rate nor the
    // reset count.
    EXPECT_EQ(Plug()->mResets, resetsBefore + (c.status == noErr ? 1 : 0));

    // The same rule in a stream format, where 0 means "keep the rate".
    AudioStreamBasicDescription format;
    IPlugAU::MakeDefaultASBD(&format, c.rate, 2, false);
    // A rate of 0 in a stream format means keep the rate, so it is accepted there even though the
    // SampleRate property refuses it.
    const OSStatus formatStatus = (c.rate == 0.0) ? noErr : c.status;
    EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, I, 0, &format, sizeof format), formatStatus)
        << c.rate;
    AudioStreamBasicDescription now;
    ASSERT_EQ(GetFormat(I, 0, &now), noErr);
    // A refused format leaves this fresh unit reporting its 6 channels; an accepted one reports 2.
    EXPECT_EQ(now.mChannelsPerFrame, formatStatus == noErr ? 2u : 6u) << c.rate;
  }
}

TEST_F(AUTest, SettingsThatCallResetDoSoAlsoForAnUnchangedValue)
{
  const int before = Plug()->mResets;
  Float64 rate = 44100.0;
  // 44100 is already the rate, yet this set is still expected to count a reset.
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, G, 0, &rate, sizeof rate), noErr);
  ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, G, 0, 1024), noErr);
  ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, G, 0, 0), noErr);
  // The sample rate, maximum frames and bypass sets count one reset each: three in total.
  EXPECT_EQ(Plug()->mResets, before + 3);
  // A stream format stores its rate without a reset.
  ASSERT_EQ(SetFormat(I, 0, 2, 96000.0), noErr);
  EXPECT_EQ(Plug()->mResets, before + 3);
  // The format's rate becomes the unit's sample rate without a reset.
  EXPECT_DOUBLE_EQ(Plug()->GetSampleRate(), 96000.0);
}

TEST_F(AUTest, BypassStoresTheFlagAndActivatesTheOpposite)
{
  ASSERT_EQ(SetU32(kAudioUnitProperty_BypassEffect, G, 0, 1), noErr);
  EXPECT_TRUE(Plug()->IsBypassed());
  // Setting bypass to 1 records a single deactivation, the opposite of the flag.
  EXPECT_EQ(Plug()->mActivations, std::vector<bool>{false});
  UInt32 value = 9, size = sizeof value;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_BypassEffect, G, 0, &value, &size), noErr);
  EXPECT_EQ(value, 1u);
}

TEST_F(AUTest, MaximumFramesOutsideOneTo65536AreRefusedBeforeAnyAllocation)
{
  const struct {
    UInt32 frames;
    OSStatus status;
  } cases[] = {{1, noErr}, {65536, noErr}, {0, -10851}, {65537, -10851}, {0xFFFFFFFFu, -10851}};
  for (const auto& c : cases) {
    // Block size is set back to 512 before each case, so a refused value can be seen to leave it
    // at 512.
    ASSERT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, G, 0, 512), noErr);
    EXPECT_EQ(SetU32(kAudioUnitProperty_MaximumFramesPerSlice, G, 0, c.frames), c.status) << c.frames;
    EXPECT_EQ(Plug()->GetBlockSize(), c.status == noErr ? static_cast<int>(c.frames) : 512);
  }
}

TEST_F(AUTest, SettingsCheckScopeSizeAndPointer)
{
  // 64 bytes of ones: data large enough for every record here, so only the given size and scope
  // decide each outcome.
  const UInt32 big[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    UInt32 size;  // 0: the record's own size
    bool nullData;
    OSStatus status;
  } cases[] = {
      {kAudioUnitProperty_SampleRate, G, 4, false, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_SampleRate, G, 0, true, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_StreamFormat, I, 39, false, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_MaximumFramesPerSlice, G, 2, false, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_HostCallbacks, G, 32, false, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_HostCallbacks, I, 40, false, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_MIDIOutputCallback, O, 16, false, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_SetRenderCallback, G, 16, false, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_MakeConnection, O, 16, false, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_ClassInfo, G, 0, true, kAudioUnitErr_InvalidPropertyValue},
      {kAudioUnitProperty_ParameterList, G, 4, false, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_Latency, G, 8, false, kAudioUnitErr_InvalidProperty},
  };
  for (const auto& c : cases) {
    // A 0 in the table becomes 64, the whole buffer.
    const UInt32 size = c.size ? c.size : 64;
    EXPECT_EQ(AudioUnitSetProperty(mUnit, c.id, c.scope, 0, c.nullData ? nullptr : big, size), c.status)
        << "id " << c.id << " scope " << c.scope;
  }
  // None of the refused sets changed the rate or the block size.
  EXPECT_DOUBLE_EQ(Plug()->GetSampleRate(), 44100.0);
  EXPECT_EQ(Plug()->GetBlockSize(), IPlugAU::kDefaultBlockSize);
}

TEST_F(AUTest, ElementNamesAreTheBusLabels)
{
  const struct {
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus status;
    const char* name;
  } cases[] = {{I, 0, noErr, "input"},
               {O, 0, noErr, "output"},
               {I, 1, kAudioUnitErr_InvalidElement, nullptr},
               {O, 7, kAudioUnitErr_InvalidElement, nullptr}};
  for (const auto& c : cases) {
    CFStringRef name = nullptr;
    UInt32 size = sizeof name;
    // An element past the single bus is refused with InvalidElement.
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ElementName, c.scope, c.element, &name, &size), c.status);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), c.name);
      CFRelease(name);
    }
  }
}

std::string Text(CFStringRef s)
{
  // A null string, or one without a direct UTF-8 pointer, reads as "<null>".
  const char* text = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
  return text ? text : "<null>";
}

TEST_F(AUTest, ParameterTextRecordsCheckTheirParameterAndValues)
{
  // Value to text, with and without display texts; no value pointer: the current value.
  const struct {
    AudioUnitParameterID param;
    bool withValue;
    float value;
    OSStatus status;
    const char* text;
  } toText[] = {{kMode, true, 2.0f, noErr, "Hard"},
                {kGain, true, -3.5f, noErr, "-3.5"},
                // Values beyond the range read as its bounds.
                {kGain, true, 3.4e38f, noErr, "12.0"},
                {kGain, true, -3.4e38f, noErr, "-12.0"},
                {kCount, true, 1e9f, noErr, "10"},
                {kActive, false, 0.0f, noErr, "on"},
                {kNumTestParams, true, 0.0f, kAudioUnitErr_InvalidElement, nullptr},
                {kGain, true, std::numeric_limits<float>::quiet_NaN(), kAudioUnitErr_InvalidPropertyValue, nullptr}};
  for (const auto& c : toText) {
    // A null value pointer asks for the parameter's current value as text.
    AudioUnitParameterStringFromValue record{c.param, c.withValue ? &c.value : nullptr, nullptr};
    UInt32 size = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterStringFromValue, G, 0, &record, &size), c.status)
        << c.param;
    if (c.text) {
      // rfind with position 0 tests for a prefix, so "12.0" also matches a longer text such as
      // "12.00".
      EXPECT_EQ(Text(record.outString).rfind(c.text, 0), 0u) << Text(record.outString);
    }
    // The out string is released whenever one was returned, even when the call failed.
    if (record.outString) CFRelease(record.outString);
  }

  // Text to value.
  const struct {
    AudioUnitParameterID param;
    const char* text;
    OSStatus status;
    float value;  // outValue starts at -1
  } toValue[] = {{kMode, "Medium", noErr, 1.0f},
                 {kMode, "Loud", noErr, -1.0f},  // unmatched: left as it was
                 {kGain, "4.25", noErr, 4.25f},
                 {kInverted, "-3", noErr, 3.0f},  // negated display
                 {kGain, "nan", kAudioUnitErr_InvalidPropertyValue, -1.0f},
                 {kNumTestParams, "1", kAudioUnitErr_InvalidElement, -1.0f}};
  for (const auto& c : toValue) {
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, c.text, kCFStringEncodingUTF8);
    // outValue starts at -1, so an unmatched text can be seen to leave it as it was.
    AudioUnitParameterValueFromString record{c.param, text, -1.0f};
    UInt32 size = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueFromString, G, 0, &record, &size), c.status)
        << c.text;
    EXPECT_FLOAT_EQ(record.outValue, c.value) << c.text;
    CFRelease(text);
  }
  // A null text is refused with InvalidPropertyValue.
  AudioUnitParameterValueFromString noText{kGain, nullptr, -1.0f};
  UInt32 size = sizeof noText;
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueFromString, G, 0, &noText, &size),
            kAudioUnitErr_InvalidPropertyValue);

  // Names, cut to the desired length.
  const struct {
    AudioUnitParameterID param;
    SInt32 length;
    OSStatus status;
    const char* name;
  } names[] = {{kInverted, 5, noErr, "Windo"},
               {kInverted, -1, noErr, "Window Size"},
               {kInverted, 40, noErr, "Window Size"},
               {kInverted, 0, noErr, ""},
               {kInverted, -2, kAudioUnitErr_InvalidPropertyValue, nullptr},
               {kNumTestParams, -1, kAudioUnitErr_InvalidElement, nullptr}};
  for (const auto& c : names) {
    // The desired length is cut from the name: 5 gives "Windo", while -1 or any length past the
    // end gives the whole name, and 0 gives an empty name. -2 is refused.
    AudioUnitParameterNameInfo record{c.param, c.length, nullptr};
    size = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterIDName, G, 0, &record, &size), c.status);
    if (c.name) {
      EXPECT_EQ(Text(record.outName), c.name);
    }
    if (record.outName) CFRelease(record.outName);
  }
}

TEST_F(AUTest, ClumpNamesComeFromTheRegisteredGroups)
{
  AudioUnitParameterInfo info;
  UInt32 size = sizeof info;
  // Asking for kCount's parameter info first registers its group, which the clump-name lookups
  // depend on.
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, G, kCount, &info, &size), noErr);
  CFRelease(info.cfNameString);
  const struct {
    UInt32 clump;
    OSStatus status;
  } cases[] = {{1, noErr}, {0, kAudioUnitErr_PropertyNotInUse}, {2, kAudioUnitErr_PropertyNotInUse}};
  for (const auto& c : cases) {
    AudioUnitParameterNameInfo record{c.clump, -1, nullptr};
    size = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterClumpName, G, 0, &record, &size), c.status);
    if (c.status == noErr) {
      EXPECT_EQ(Text(record.outName), "Counters");
    }
    if (record.outName) CFRelease(record.outName);
  }
}

TEST_F(AUTest, ValueStringsListTheDisplayTextsInOrder)
{
  CFArrayRef texts = nullptr;
  UInt32 size = sizeof texts;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, G, kMode, &texts, &size), noErr);
  // The three display texts are expected in order, checked at the first and last.
  ASSERT_EQ(CFArrayGetCount(texts), 3);
  EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(texts, 0))), "Soft");
  EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(texts, 2))), "Hard");
  CFRelease(texts);
}

TEST_F(AUTest, TheFactoryPresetListIsEmptyOnceTheUnfilledSlotIsPruned)
{
  CFArrayRef presets = nullptr;
  UInt32 size = sizeof presets;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FactoryPresets, G, 0, &presets, &size), noErr);
  // Even with no presets, the call returns an array object (not null) that the caller must
  // release.
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(CFArrayGetCount(presets), 0);
  CFRelease(presets);

  // presetNumber starts at -1 so it can be seen that the call set it to 0.
  AUPreset current{-1, nullptr};
  size = sizeof current;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_PresentPreset, G, 0, &current, &size), noErr);
  EXPECT_EQ(current.presetNumber, 0);
  EXPECT_EQ(Text(current.presetName), "");
  // The returned name is released by the caller, even though it is empty.
  CFRelease(current.presetName);
}

TEST_F(AUTest, HostIdentifierSetsTheHostAndItsVersion)
{
  AUHostIdentifier identifier;
  std::memset(&identifier, 0, sizeof identifier);
  identifier.hostName = CFSTR("Logic Pro X");
  identifier.hostVersion.majorRev = 10;
  // The high nibble of minorAndBugRev is the minor version and the low nibble the bug-fix number.
  // 0x42 gives 4 and 2, so the version is 10 × 65536 + 4 × 256 + 2 = 656386.
  identifier.hostVersion.minorAndBugRev = 0x42;
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_AUHostIdentifier, G, 0, &identifier, sizeof identifier),
            noErr);
  EXPECT_EQ(Plug()->GetHost(), kHostLogic);
  EXPECT_EQ(Plug()->GetHostVersion(false), 10 * 65536 + 4 * 256 + 2);
  EXPECT_EQ(Plug()->mHostIdentified, 2);

  // A host name that is not a string is refused.
  SInt32 one = 1;
  CFNumberRef notAString = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &one);
  // A CFNumber passed where a string belongs is caught by the unit's type check and refused.
  identifier.hostName = reinterpret_cast<CFStringRef>(notAString);
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_AUHostIdentifier, G, 0, &identifier, sizeof identifier),
            kAudioUnitErr_InvalidPropertyValue);
  CFRelease(notAString);
}

TEST_F(AUTest, FastDispatchParameterFunctionsMatchTheSelectors)
{
  AudioUnitSetParameterProc setProc = nullptr;
  AudioUnitGetParameterProc getProc = nullptr;
  UInt32 size = sizeof setProc;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, G, kAudioUnitSetParameterSelect, &setProc, &size),
            noErr);
  size = sizeof getProc;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, G, kAudioUnitGetParameterSelect, &getProc, &size),
            noErr);
  // The fast-dispatch functions take the instance storage pointer, not the AudioUnit handle.
  void* storage = GetComponentInstanceStorage(mUnit);
  EXPECT_EQ(setProc(storage, kGain, G, 0, 6.0f, 0), noErr);
  AudioUnitParameterValue value = 0.0f;
  EXPECT_EQ(getProc(storage, kGain, G, 0, &value), noErr);
  EXPECT_FLOAT_EQ(value, 6.0f);
  // A parameter get outside the global scope is refused with InvalidProperty.
  EXPECT_EQ(getProc(storage, kGain, O, 0, &value), kAudioUnitErr_InvalidProperty);
  // Id 77 names no parameter and is refused with InvalidParameter.
  EXPECT_EQ(setProc(storage, 77, G, 0, 1.0f, 0), kAudioUnitErr_InvalidParameter);
  // A null storage pointer is refused with InvalidPropertyValue.
  EXPECT_EQ(getProc(nullptr, kGain, G, 0, &value), kAudioUnitErr_InvalidPropertyValue);
}

}  // namespace
}  // namespace autest
