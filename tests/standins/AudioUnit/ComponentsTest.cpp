/*
 * Checks the component registry and the way calls are dispatched. A recording entry function
 * stores the selector, argument words and instance storage of every call it receives in the shared
 * gCalls list, and the tests compare that record with what each client function was asked to send.
 * The fixture resets the shared globals and registers the recorder afresh for each test.
 * Afterwards it closes any open unit before unregistering, because the registry refuses to
 * unregister a component while an instance is still open. Further tests read typed values back
 * from argument words and check that event listeners each hear every notification until they are
 * removed.
 */
#include "standins/AudioUnit/AudioUnit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A component that records each call it receives, so tests can see what the
// client calls put in the argument block.
struct Call {
  SInt16 what;
  // Holds paramSize bytes of arguments, split into as many pointer-sized words as fit.
  std::vector<intptr_t> words;
  void* storage;
};
std::vector<Call> gCalls;
// A test sets this to make the next open fail with that result.
ComponentResult gOpenResult = noErr;
// Only its address matters: a successful open stores it as the instance's storage.
int gStorageObject;

// Records every call. On open it attaches gStorageObject to the instance passed as argument 0, but
// only when the open is to succeed. The version call answers a fixed value, and every other
// selector answers noErr.
ComponentResult RecordingEntry(ComponentParameters* block, void* storage)
{
  Call call{block->what, {}, storage};
  for (size_t i = 0; i < block->paramSize / sizeof(intptr_t); ++i) call.words.push_back(block->params[i]);
  gCalls.push_back(call);
  if (block->what == kComponentOpenSelect) {
    if (gOpenResult == noErr)
      SetComponentInstanceStorage(ComponentArg<ComponentInstance>(block, 0), &gStorageObject);
    return gOpenResult;
  }
  if (block->what == kComponentVersionSelect) return 0x10500;
  return noErr;
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Clears state an earlier test may have left behind, before the recorder is registered again.
    gCalls.clear();
    gOpenResult = noErr;
    component = RegisterComponentEntry(&description, RecordingEntry, "Recorder");
  }
  void TearDown() override
  {
    if (unit) CloseComponent(unit);
    // The refused-open test registers again, so there is always a component left here to remove.
    UnregisterComponent(component);
  }
  void Open() { ASSERT_EQ(OpenAComponent(component, &unit), noErr); }

  ComponentDescription description{kAudioUnitType_Effect, QlmFourCC("Rcdr"), QlmFourCC("Test"), 0, 0};
  Component component = nullptr;
  AudioUnit unit = nullptr;
};

TEST_F(ComponentTest, FindMatchesCodesWithZeroAsWildcard)
{
  ComponentDescription any{kAudioUnitType_Effect, 0, QlmFourCC("Test"), 0, 0};
  // A zero subtype matches any subtype. Searching on from the one match finds nothing, and a
  // subtype that differs fails even with a zero manufacturer.
  EXPECT_EQ(FindNextComponent(nullptr, &any), component);
  EXPECT_EQ(FindNextComponent(component, &any), nullptr);
  ComponentDescription other{kAudioUnitType_Effect, QlmFourCC("Othr"), 0, 0, 0};
  EXPECT_EQ(FindNextComponent(nullptr, &other), nullptr);
  EXPECT_STREQ(QlmGetComponentName(component), "Recorder");
}

TEST_F(ComponentTest, OpenPassesTheInstanceAndCloseHandsBackTheStorage)
{
  Open();
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, kComponentOpenSelect);
  // Open passes exactly one word, the new instance, and no storage yet, since storage is set
  // inside this very call.
  EXPECT_EQ(gCalls[0].words, std::vector<intptr_t>{ComponentWord(unit)});
  EXPECT_EQ(gCalls[0].storage, nullptr);
  EXPECT_EQ(GetComponentInstanceStorage(unit), &gStorageObject);

  ComponentDescription info{};
  // An open instance is also accepted where a Component is expected, and reports the registered
  // description.
  ASSERT_EQ(GetComponentInfo(reinterpret_cast<Component>(unit), &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(info.componentSubType, QlmFourCC("Rcdr"));
  // The result is invalidComponentID.
  EXPECT_EQ(UnregisterComponent(component), invalidComponentID);  // still open

  // The handle is kept so it can be shown to be refused after closing.
  AudioUnit closed = unit;
  ASSERT_EQ(CloseComponent(unit), noErr);
  unit = nullptr;
  EXPECT_EQ(gCalls.back().what, kComponentCloseSelect);
  // Close is the last call, and it receives the storage that the open set.
  EXPECT_EQ(gCalls.back().storage, &gStorageObject);
  // A closed instance is refused, not dereferenced.
  EXPECT_EQ(AudioUnitInitialize(closed), badComponentInstance);
  EXPECT_EQ(GetComponentInstanceStorage(closed), nullptr);
  EXPECT_NE(GetComponentInfo(reinterpret_cast<Component>(closed), &info, nullptr, nullptr, nullptr), noErr);
}

TEST_F(ComponentTest, ARefusedOpenLeavesNoInstance)
{
  gOpenResult = -50;
  AudioUnit refused = reinterpret_cast<AudioUnit>(0x1);
  // The entry's -50 comes back unchanged, and the out-pointer, preset to 0x1, is reset to nullptr.
  EXPECT_EQ(OpenAComponent(component, &refused), -50);
  EXPECT_EQ(refused, nullptr);
  // With no instance left open, unregistering succeeds. The component is then registered again for
  // TearDown.
  EXPECT_EQ(UnregisterComponent(component), noErr);
  component = RegisterComponentEntry(&description, RecordingEntry, "Recorder");
}

TEST_F(ComponentTest, ClientCallsPackArgumentsInCallOrder)
{
  Open();
  // The open call's record is dropped, so that index i matches row i.
  gCalls.clear();
  UInt32 size = 0;
  Boolean writable = 0;
  float value = 0.f;
  AudioTimeStamp stamp{};
  AudioUnitRenderActionFlags flags = 0;
  AudioBufferList list{};
  const UInt8 sysex[] = {0xF0, 0xF7};

  struct Row {
    OSStatus result;
    SInt16 what;
    std::vector<intptr_t> words;
  };
  // Each row's call runs as the braced array is built, and braced initialisers run left to right,
  // so gCalls holds the calls in row order. Pointers and floats go in through ComponentWord;
  // integers go in as they are.
  const Row rows[] = {
      {AudioUnitGetPropertyInfo(unit, 8, 1, 0, &size, &writable), kAudioUnitGetPropertyInfoSelect,
       {8, 1, 0, ComponentWord(&size), ComponentWord(&writable)}},
      {AudioUnitGetProperty(unit, 2, 0, 0, &value, &size), kAudioUnitGetPropertySelect,
       {2, 0, 0, ComponentWord(&value), ComponentWord(&size)}},
      {AudioUnitSetProperty(unit, 14, 0, 0, &size, 4), kAudioUnitSetPropertySelect,
       {14, 0, 0, ComponentWord(&size), 4}},
      {AudioUnitSetParameter(unit, 3, 0, 0, 1.5f, 7), kAudioUnitSetParameterSelect,
       {3, 0, 0, ComponentWord(1.5f), 7}},
      {AudioUnitRender(unit, &flags, &stamp, 0, 512, &list), kAudioUnitRenderSelect,
       {ComponentWord(&flags), ComponentWord(&stamp), 0, 512, ComponentWord(&list)}},
      {AudioUnitReset(unit, 0, 0), kAudioUnitResetSelect, {0, 0}},
      {MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 5), kMusicDeviceMIDIEventSelect, {0x90, 60, 100, 5}},
      {MusicDeviceSysEx(unit, sysex, 2), kMusicDeviceSysExSelect, {ComponentWord(sysex), 2}},
  };
  ASSERT_EQ(gCalls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].result, noErr);
    EXPECT_EQ(gCalls[i].what, rows[i].what);
    EXPECT_EQ(gCalls[i].words, rows[i].words);
    // Every call reaches the entry with the storage set at open.
    EXPECT_EQ(gCalls[i].storage, &gStorageObject);
  }
}

TEST(ComponentArguments, FloatAndNegativeWordsReadBackInTheirTypes)
{
  // The two extra words follow the head's first parameter word, so argument indexes 1 and 2 read
  // more[0] and more[1].
  struct {
    ComponentParameters head;
    intptr_t more[2];
  } block{};
  block.head.params[0] = ComponentWord(-0.25f);
  block.more[0] = ComponentWord(SInt16(-3));
  block.more[1] = ComponentWord(UInt32(0xFFFFFFFFu));
  EXPECT_EQ(ComponentArg<Float32>(&block.head, 0), -0.25f);
  EXPECT_EQ(ComponentArg<SInt16>(&block.head, 1), -3);
  // A UInt32 with all bits set reads back unsigned, not as -1.
  EXPECT_EQ(ComponentArg<UInt32>(&block.head, 2), 0xFFFFFFFFu);
}

struct SeenEvents {
  std::vector<AudioUnitEvent> events;
};

void RecordEvent(void* userData, const AudioUnitEvent* event) { static_cast<SeenEvents*>(userData)->events.push_back(*event); }

// a is removed after the first notification and b after the second. So first hears one event,
// second hears two, and the third notification reaches nobody. A null callback is not added, and a
// null event still returns noErr.
TEST(AUEvents, EveryListenerHearsEachEventUntilRemoved)
{
  SeenEvents first, second;
  AUEventListenerRef a = QlmAUEventListenerAdd(RecordEvent, &first);
  AUEventListenerRef b = QlmAUEventListenerAdd(RecordEvent, &second);
  AudioUnitEvent event{};
  event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
  event.mArgument.mParameter.mParameterID = 15;
  EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &event), noErr);
  QlmAUEventListenerRemove(a);
  event.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
  AUEventListenerNotify(nullptr, nullptr, &event);
  QlmAUEventListenerRemove(b);
  AUEventListenerNotify(nullptr, nullptr, &event);

  ASSERT_EQ(first.events.size(), 1u);
  EXPECT_EQ(first.events[0].mArgument.mParameter.mParameterID, 15u);
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_EQ(second.events[1].mEventType, kAudioUnitEvent_EndParameterChangeGesture);
  EXPECT_EQ(QlmAUEventListenerAdd(nullptr, nullptr), nullptr);
  EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, nullptr), noErr);
}

}  // namespace
