// The component entry: selectors, lifecycle, listeners, parameters.

#include "tests/WDL/IPlug/au/AUTestUnit.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "WDL/IPlug/IGraphicsHeadless.h"
#include "WDL/IPlug/IGraphicsPlugLink.h"

namespace autest {
namespace {

// After open, the host is already identified, the unit reports the AU API and its own component
// instance, and the empty preset slot is gone, leaving zero presets.
TEST_F(AUTest, OpenIdentifiesTheHostAndPrunesTheEmptyPresetSlot)
{
  EXPECT_EQ(Plug()->mHostIdentified, 1);
  EXPECT_NE(Plug()->GetHost(), kHostUninit);
  EXPECT_EQ(Plug()->NPresets(), 0);
  EXPECT_EQ(Plug()->GetAPI(), kAPIAU);
  EXPECT_EQ(Plug()->GetComponentInstance(), mUnit);
}

// CanDo answers 1 only for the selectors marked 1 here; every other selector in the table,
// including negative and zero, answers 0.
TEST_F(AUTest, CanDoAnnouncesOnlyTheListedSelectors)
{
  const struct {
    SInt16 selector;
    ComponentResult answer;
  } cases[] = {{1, 1},  {7, 1},  {8, 0},   {9, 1},   {11, 1},  {12, 0},  {14, 1}, {17, 1},
               {18, 0}, {19, 0}, {257, 0}, {262, 0}, {-1, 0},  {0, 0}};
  // The streamed selector names the failing row, since the table is checked in a loop.
  for (const auto& c : cases)
    EXPECT_EQ(CallComponentCanDo(mUnit, c.selector), c.answer) << "selector " << c.selector;
}

TEST_F(AUTest, VersionAndUnknownSelector)
{
  // Selector 12, which CanDo denies, is also refused as an unknown selector when called directly.
  EXPECT_EQ(GetComponentVersion(mUnit), 0x10500);
  EXPECT_EQ(QlmCallComponent(mUnit, 99, {}), badComponentSelector);
  EXPECT_EQ(QlmCallComponent(mUnit, 12, {}), badComponentSelector);
}

TEST_F(AUTest, InitializeChecksTheConnectedChannelCounts)
{
  struct Case {
    int in, out;  // 0: leave the bus unset
    ComponentResult status;
  };
  // Before initialise each side is checked alone, so 2 in and 6 out are both
  // accepted as formats; the pair does not exist.
  const Case cases[] = {{0, 0, noErr}, {2, 2, noErr}, {6, 6, noErr}, {1, 0, noErr},
                        {0, 6, noErr}, {2, 6, badComponentSelector}, {1, 2, badComponentSelector}};
  // Tearing down and setting up gives each case a fresh, uninitialised unit, so formats from one
  // case do not leak into the next.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.in) {
      ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 0, c.in), noErr);
    }
    if (c.out) {
      ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 0, c.out), noErr);
    }
    // A refused initialise neither resets nor activates the plug-in, while a successful one does
    // each exactly once.
    const int resetsBefore = Plug()->mResets;
    EXPECT_EQ(AudioUnitInitialize(mUnit), c.status) << c.in << "-" << c.out;
    const bool ok = c.status == noErr;
    EXPECT_EQ(Plug()->IsActive(), ok);
    EXPECT_EQ(Plug()->mActivations.size(), ok ? 1u : 0u);
    EXPECT_EQ(Plug()->mResets, resetsBefore + (ok ? 1 : 0));
  }
}

// Initialise resets first, then reports a change for each parameter in index order, then
// activates.
TEST_F(AUTest, InitializeResetsThenRunsEveryParameterThenActivates)
{
  Plug()->mParamChanges.clear();
  const int resetsBefore = Plug()->mResets;
  ASSERT_EQ(AudioUnitInitialize(mUnit), noErr);
  EXPECT_EQ(Plug()->mResets, resetsBefore + 1);
  EXPECT_EQ(Plug()->mParamChanges, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Plug()->mActivations, std::vector<bool>{true});

  // Uninitialise deactivates, and the unit can be initialised again afterwards.
  ASSERT_EQ(AudioUnitUninitialize(mUnit), noErr);
  EXPECT_FALSE(Plug()->IsActive());
  EXPECT_EQ(Plug()->mActivations, (std::vector<bool>{true, false}));
  EXPECT_EQ(AudioUnitInitialize(mUnit), noErr);
}

TEST_F(AUTest, WhileActiveAFormatMustPairWithTheOtherSide)
{
  // Once the unit is set up stereo, a 6-channel input with no matching output is refused, while a
  // matching 2-channel input is accepted.
  NegotiateStereo();
  EXPECT_EQ(SetFormat(kAudioUnitScope_Input, 0, 6), kAudioUnitErr_InvalidProperty);
  EXPECT_EQ(SetFormat(kAudioUnitScope_Input, 0, 2), noErr);
}

TEST_F(AUTest, ResetSelectorCallsThePlugInsReset)
{
  const int before = Plug()->mResets;
  EXPECT_EQ(AudioUnitReset(mUnit, kAudioUnitScope_Global, 0), noErr);
  EXPECT_EQ(Plug()->mResets, before + 1);
}

// ---- listeners ----

struct ListenerLog {
  // Records the user data and property of each listener call, in call order.
  std::vector<std::pair<void*, AudioUnitPropertyID>> calls;
};
// Global because listener procedures are plain function pointers with no captured state.
ListenerLog gListenerLog;

void ListenerA(void* userData, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
{
  gListenerLog.calls.emplace_back(userData, id);
}
// A second, distinct procedure pointer with the same behaviour, so registration can be keyed on
// the procedure.
void ListenerB(void* userData, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement e)
{
  ListenerA(userData, unit, id, scope, e);
}

// A second registration of ListenerA for the same property is dropped even with new user data, so
// only the first user data is heard; ListenerB counts as a separate entry.
TEST_F(AUTest, ListenersAreKeptOncePerPropertyAndProcedure)
{
  gListenerLog.calls.clear();
  int first = 1, second = 2;
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerA, &first), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerA, &second), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerB, &second), noErr);
  // This listener is on another property, so the sample-rate set below must not call it.
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_BypassEffect, &ListenerA, &first), noErr);

  Float64 rate = 48000.0;
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, 0, 0, &rate, sizeof rate), noErr);
  ASSERT_EQ(gListenerLog.calls.size(), 2u);  // A (with the first user data) then B
  EXPECT_EQ(gListenerLog.calls[0].first, &first);
  EXPECT_EQ(gListenerLog.calls[1].first, &second);

  // Removing with other user data leaves it; without user data removes it.
  EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(mUnit, kAudioUnitProperty_SampleRate, &ListenerA, &second),
            noErr);
  // Removing without user data takes out ListenerB, and removing it again when it is absent still
  // returns noErr.
  EXPECT_EQ(AudioUnitRemovePropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerB), noErr);
  EXPECT_EQ(AudioUnitRemovePropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerB), noErr);
  gListenerLog.calls.clear();
  ASSERT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, 0, 0, &rate, sizeof rate), noErr);
  ASSERT_EQ(gListenerLog.calls.size(), 1u);
  EXPECT_EQ(gListenerLog.calls[0].first, &first);
}

// A sample rate of zero is refused, yet the listener has already been called once; the refusal
// leaves the rate at 44100 and triggers no reset.
TEST_F(AUTest, ListenersHearARefusedSettingBeforeItIsRefused)
{
  gListenerLog.calls.clear();
  ASSERT_EQ(AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_SampleRate, &ListenerA, nullptr), noErr);
  const int resetsBefore = Plug()->mResets;
  Float64 rate = 0.0;
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, 0, 0, &rate, sizeof rate),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(gListenerLog.calls.size(), 1u);
  EXPECT_EQ(Plug()->mResets, resetsBefore);
  EXPECT_DOUBLE_EQ(Plug()->GetSampleRate(), 44100.0);
}

// ---- parameters ----

TEST_F(AUTest, ParameterSelectorsCheckScopeIdAndPointer)
{
  // A parameter outside the global scope is refused as an invalid property, while an id one past
  // the last parameter, or the largest id, is refused as an invalid parameter.
  const struct {
    AudioUnitParameterID id;
    AudioUnitScope scope;
    OSStatus status;
  } cases[] = {
      {kGain, kAudioUnitScope_Global, noErr},
      {kGain, kAudioUnitScope_Input, kAudioUnitErr_InvalidProperty},
      {kNumTestParams, kAudioUnitScope_Global, kAudioUnitErr_InvalidParameter},
      {0xFFFFFFFFu, kAudioUnitScope_Global, kAudioUnitErr_InvalidParameter},
  };
  for (const auto& c : cases) {
    AudioUnitParameterValue value = -99.0f;
    EXPECT_EQ(AudioUnitGetParameter(mUnit, c.id, c.scope, 0, &value), c.status) << c.id;
    EXPECT_EQ(AudioUnitSetParameter(mUnit, c.id, c.scope, 0, 3.0f, 0), c.status) << c.id;
  }
  // A null output pointer is refused even for a valid parameter.
  EXPECT_EQ(AudioUnitGetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, nullptr), kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(AUTest, SetParameterClampsWithoutRoundingAndRefusesNonFiniteValues)
{
  // Gain clamps to ±12, and an in-range value such as 3.05 is stored unrounded.
  const struct {
    float given;
    float stored;
  } cases[] = {{3.05f, 3.05f}, {50.0f, 12.0f}, {-50.0f, -12.0f}};
  for (const auto& c : cases) {
    Plug()->mParamChanges.clear();
    ASSERT_EQ(AudioUnitSetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, c.given, 0), noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ(value, c.stored);
    // Each accepted set reports exactly one change, for that parameter alone.
    EXPECT_EQ(Plug()->mParamChanges, std::vector<int>{kGain});
  }
  // NaN and infinity are refused, leaving the -12 from the last case in place.
  EXPECT_EQ(AudioUnitSetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, std::numeric_limits<float>::quiet_NaN(), 0),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitSetParameter(mUnit, kGain, kAudioUnitScope_Global, 0, std::numeric_limits<float>::infinity(), 0),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_DOUBLE_EQ(Plug()->GetParam(kGain)->Value(), -12.0);
}

// A host may set a switch, a choice or a count between its steps. Whatever
// way the set arrives, the unit keeps the nearest step, so that the value the
// host reads back, what the plug-in acts on and the text the host shows for
// the value it set all name the same step.
TEST_F(AUTest, ASetBetweenStepsLandsOnTheNearestStepByEveryRoute)
{
  // Boolean 0.5 rounds up to on; the count's lowest step is 1, so 0.2 becomes 1; gain stores 0.73
  // but displays it as "0.7".
  const struct {
    AudioUnitParameterID param;
    float given;
    double stored;
    const char* text;
  } cases[] = {
      {kActive, 0.7f, 1.0, "on"},  {kActive, 0.3f, 0.0, "off"},     {kActive, 0.5f, 1.0, "on"},
      {kMode, 1.4f, 1.0, "Medium"}, {kMode, 1.6f, 2.0, "Hard"},     {kMode, -0.4f, 0.0, "Soft"},
      {kCount, 2.5f, 3.0, "3"},     {kCount, 9.7f, 10.0, "10"},     {kCount, 0.2f, 1.0, "1"},
      {kGain, 0.73f, 0.73, "0.7"},  // a continuous parameter keeps what it is given
  };
  // The fast-dispatch setter comes from the FastDispatch property and is called with the instance
  // storage rather than the unit handle.
  AudioUnitSetParameterProc fastSet = nullptr;
  UInt32 size = sizeof fastSet;
  ASSERT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                 kAudioUnitSetParameterSelect, &fastSet, &size),
            noErr);
  // The scheduled route sends a single immediate, global event.
  const auto scheduled = [this](AudioUnitParameterID param, float value) {
    AudioUnitParameterEvent event;
    std::memset(&event, 0, sizeof event);
    event.scope = kAudioUnitScope_Global;
    event.parameter = param;
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate.value = value;
    return AudioUnitScheduleParameters(mUnit, &event, 1);
  };
  const std::pair<const char*, std::function<OSStatus(AudioUnitParameterID, float)>> routes[] = {
      {"selector",
       [this](AudioUnitParameterID p, float v) { return AudioUnitSetParameter(mUnit, p, kAudioUnitScope_Global, 0, v, 0); }},
      {"fast dispatch",
       [&](AudioUnitParameterID p, float v) {
         return fastSet(GetComponentInstanceStorage(mUnit), p, kAudioUnitScope_Global, 0, v, 0);
       }},
      {"scheduled", scheduled},
  };
  // With a null value the text describes the stored value; given the raw set value, it must format
  // it to the same step's text.
  const auto textOf = [this](AudioUnitParameterID param, const float* value) {
    AudioUnitParameterStringFromValue record{param, value, nullptr};
    UInt32 recordSize = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
                                   &record, &recordSize),
              noErr);
    const char* text = record.outString ? CFStringGetCStringPtr(record.outString, kCFStringEncodingUTF8) : nullptr;
    const std::string result = text ? text : "<none>";
    // The returned string is released here; the caller owns it.
    if (record.outString) CFRelease(record.outString);
    return result;
  };
  // Cases run in sequence on one unit, so each set starts from whatever the previous case left.
  for (const auto& [route, set] : routes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << route << ": parameter " << c.param << " set to " << c.given);
      ASSERT_EQ(set(c.param, c.given), noErr);
      AudioUnitParameterValue readBack = -99.0f;
      ASSERT_EQ(AudioUnitGetParameter(mUnit, c.param, kAudioUnitScope_Global, 0, &readBack), noErr);
      EXPECT_FLOAT_EQ(readBack, static_cast<float>(c.stored));
      const IParam* param = Plug()->GetParam(static_cast<int>(c.param));
      if (param->Type() == IParam::kTypeBool) {
        EXPECT_EQ(param->Bool(), c.stored == 1.0);
      }
      // Only non-continuous parameters are checked through Int, since a double such as 0.73 has no
      // integer step.
      if (param->Type() != IParam::kTypeDouble) {
        EXPECT_EQ(param->Int(), static_cast<int>(c.stored));
      }
      EXPECT_EQ(textOf(c.param, nullptr), c.text);
      EXPECT_EQ(textOf(c.param, &c.given), c.text);
    }
  }
}

// Events apply in order: the first sets 2.0, the ramped event is skipped, and the output-scope
// event is refused, so the final 5.0 is never reached.
TEST_F(AUTest, ScheduledParametersApplyImmediateEventsInOrderAndStopAtARefusal)
{
  AudioUnitParameterEvent events[4];
  std::memset(events, 0, sizeof events);
  const auto immediate = [](AudioUnitParameterEvent& e, AudioUnitParameterID id, AudioUnitScope scope, float v) {
    e.scope = scope;
    e.parameter = id;
    e.eventType = kParameterEvent_Immediate;
    e.eventValues.immediate.value = v;
  };
  immediate(events[0], kGain, kAudioUnitScope_Global, 2.0f);
  events[1].parameter = kGain;  // ramped: ignored
  events[1].eventType = kParameterEvent_Ramped;
  events[1].eventValues.ramp.startValue = 9.0f;
  immediate(events[2], kGain, kAudioUnitScope_Output, 4.0f);
  immediate(events[3], kGain, kAudioUnitScope_Global, 5.0f);

  EXPECT_EQ(AudioUnitScheduleParameters(mUnit, events, 4), kAudioUnitErr_InvalidProperty);
  EXPECT_DOUBLE_EQ(Plug()->GetParam(kGain)->Value(), 2.0);
  // A null event list is refused when the count is non-zero but accepted when it is zero.
  EXPECT_EQ(AudioUnitScheduleParameters(mUnit, nullptr, 1), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitScheduleParameters(mUnit, nullptr, 0), noErr);
}

TEST_F(AUTest, CloseDeletesThePlugIn)
{
  // The storage pointer is kept past the close to show that FromStorage no longer finds a plug-in
  // there.
  void* storage = GetComponentInstanceStorage(mUnit);
  ASSERT_NE(IPlugAU::FromStorage(storage), nullptr);
  CloseComponent(mUnit);
  mUnit = nullptr;
  EXPECT_EQ(IPlugAU::FromStorage(storage), nullptr);
}

TEST_F(AUTest, TheViewEntryMakesNoViewWithoutAnInterface)
{
  ComponentDescription description{kAudioUnitCarbonViewComponentType, QlmFourCC("Vw01"), kTestManufacturer, 0, 0};
  static Component view = RegisterComponentEntry(&description, &IPlugAU::IPlugAUCarbonViewEntry, "Test View");
  ComponentInstance instance = nullptr;
  ASSERT_EQ(OpenAComponent(view, &instance), noErr);
  constexpr SInt16 kCreateView = 769;
  // A non-null sentinel, so the test can see that a refused create leaves the control untouched.
  void* control = reinterpret_cast<void*>(0x1);
  const auto create = [&](void* unit) {
    return QlmCallComponent(instance, kCreateView, {ComponentWord(unit), 0, 0, 0, 0, ComponentWord(&control)});
  };
  // The test unit has no interface; a unit that is not ours has no plug-in.
  EXPECT_EQ(create(mUnit), badComponentSelector);
  // A pointer that is not one of our units has no plug-in, and it is refused the same way.
  EXPECT_EQ(create(reinterpret_cast<void*>(0x4321)), badComponentSelector);
  EXPECT_EQ(control, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(QlmCallComponent(instance, 770, {}), badComponentSelector);
  EXPECT_EQ(CloseComponent(instance), noErr);
}

// The test unit with a window, made at the same address every time, as an
// allocator may place a new unit where a closed one was.
alignas(std::max_align_t) unsigned char gOneAddress[1 << 16];

// Every instance is placed in gOneAddress and delete frees nothing, so each new unit gets the same
// address as the one closed before it.
class OneAddressWindowPlug : public TestPlug {
public:
  OneAddressWindowPlug()
  {
    // A headless graphics object gives the unit a window that can be opened without a display.
    SetGUILink(GetGraphicsPlugLink());
    AttachGraphics(new IGraphicsHeadless(this, 64, 64));
  }
  static void* operator new(size_t size)
  {
    // A plug-in larger than the fixed buffer cannot be placed there, so construction fails.
    if (size > sizeof gOneAddress) throw std::bad_alloc();
    return gOneAddress;
  }
  static void operator delete(void*) {}
};

TEST(AUViewEntry, ClosingAViewLeavesTheWindowOfANewUnitAtTheSameAddress)
{
  // A captureless lambda, so it converts to the entry function pointer; the static components
  // register only once per process.
  static auto unitEntry = [](ComponentParameters* params, void* storage) -> ComponentResult {
    return IPlugAU::IPlugAUEntry(params, storage, [] { return static_cast<IPlugAU*>(new OneAddressWindowPlug); });
  };
  ComponentDescription unitDescription{kAudioUnitType_Effect, QlmFourCC("Adr1"), kTestManufacturer, 0, 0};
  static Component unitComponent = RegisterComponentEntry(&unitDescription, unitEntry, "One Address");
  ComponentDescription viewDescription{kAudioUnitCarbonViewComponentType, QlmFourCC("Vw02"), kTestManufacturer, 0, 0};
  static Component viewComponent = RegisterComponentEntry(&viewDescription, &IPlugAU::IPlugAUCarbonViewEntry, "View");

  AudioUnit first = nullptr;
  ASSERT_EQ(OpenAComponent(unitComponent, &first), noErr);
  void* const address = GetComponentInstanceStorage(first);
  ComponentInstance view = nullptr;
  ASSERT_EQ(OpenAComponent(viewComponent, &view), noErr);
  void* control = nullptr;
  // The view is created for the first unit, which then closes while the view is still open.
  ASSERT_EQ(QlmCallComponent(view, 769, {ComponentWord(first), 0, 0, 0, 0, ComponentWord(&control)}), noErr);
  EXPECT_EQ(CloseComponent(first), noErr);

  AudioUnit second = nullptr;
  ASSERT_EQ(OpenAComponent(unitComponent, &second), noErr);
  // The test relies on the second unit reusing the first unit's storage.
  ASSERT_EQ(GetComponentInstanceStorage(second), address);
  IGraphics* window = IPlugAU::FromStorage(address)->GetGUI();
  window->OpenWindow(nullptr);
  // The view component showed the first unit, which is gone: its close
  // must not reach the second.
  EXPECT_EQ(CloseComponent(view), noErr);
  // The second unit's window must stay open after the view that showed the first unit closes.
  EXPECT_TRUE(window->WindowIsOpen());
  EXPECT_EQ(CloseComponent(second), noErr);
}

// An entry whose factory returns null must fail the open and leave the handle null.
TEST(AUEntry, AFailedConstructionFailsTheOpen)
{
  static auto failingEntry = [](ComponentParameters* params, void* storage) -> ComponentResult {
    return IPlugAU::IPlugAUEntry(params, storage, [] { return static_cast<IPlugAU*>(nullptr); });
  };
  ComponentDescription description{kAudioUnitType_Effect, QlmFourCC("Nul1"), kTestManufacturer, 0, 0};
  Component component = RegisterComponentEntry(&description, failingEntry, "Failing");
  AudioUnit unit = nullptr;
  EXPECT_NE(OpenAComponent(component, &unit), noErr);
  EXPECT_EQ(unit, nullptr);
}

}  // namespace
}  // namespace autest
