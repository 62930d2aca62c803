// A host may close the unit when it hears of something the window did: every
// way the window reaches into the unit frees it only once that way is done,
// exactly once, and nothing touches it afterwards (checked under
// AddressSanitizer).

#include <string>

#include "WDL/IPlug/IPopupMenu.h"
#include "tests/WDL/IPlug/au/AUWindowFixture.h"

namespace autest {
namespace {

// The mode's reaction writes the gain as a window's control would, so a
// restore (which runs every reaction) tells the host of a gain change.
void ModeWritesGainFromTheWindow(TestPlug& plug, int paramIdx)
{
  if (paramIdx == kMode) plug.SetParameterFromGUI(kGain, 0.75);
}

class WindowWayIn;

struct WayIn {
  const char* name;
  AudioUnitEventType closeOn;  // what of the gain the host hears before it closes the unit
  void (*use)(WindowWayIn& test);
};

class WindowWayIn : public AUWindowTest, public ::testing::WithParamInterface<WayIn> {
public:
  void SetFromTheWindow() { Plug()->SetParameterFromGUI(kGain, 0.75); }
  void Click() {
    Send(NSLeftMouseDown, 30, 30);
    if (!mClosed) Send(NSLeftMouseUp, 30, 30);
  }
  void PressSets(GainControl::Action action) { mControl->mOnPress = std::move(action); }
  void KeyOverTheControl() {
    Send(NSMouseMoved, 30, 30);
    mWindow->sendEvent(NSEvent::keyEvent(0, "a"));
  }
  void MenuChooses(int item) {
    QlmSetMenuResponder([item](NSMenu* menu, const NSEvent&, NSView*) { return menu->itemAtIndex(item); });
  }
  void TypeIntoTheOpenField(const std::string& text) {
    NSTextField* field = mView->textField();
    ASSERT_NE(field, nullptr);
    field->setStringValue("");
    ASSERT_TRUE(field->qlmType(text));
    field->qlmEndEditing();
  }
  // A program of the unit as it is now, with the mode's reaction telling the
  // host of a gain change whenever it runs.
  void SaveProgramWithAReactionThatTellsTheHost() {
    Plug()->SaveProgramToChunk(&mProgram);
    Plug()->mReaction = &ModeWritesGainFromTheWindow;
  }
  bool RestoreProgram() { return Plug()->LoadProgramFromChunk(mProgram); }

  IGraphicsMac* Gui() const { return mGui; }
  GainControl& Control() const { return *mControl; }

private:
  ByteChunk mProgram;
};

const WayIn kWaysIn[] = {
    {"AWindowSet", kAudioUnitEvent_ParameterValueChange, [](WindowWayIn& t) { t.SetFromTheWindow(); }},
    {"AControlMovedByTheMouse", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.PressSets([](GainControl& c) { c.SetGain(0.75); });
       t.Click();
     }},
    {"AGestureBeginning", kAudioUnitEvent_BeginParameterChangeGesture, [](WindowWayIn& t) { t.Click(); }},
    {"AGestureEnding", kAudioUnitEvent_EndParameterChangeGesture, [](WindowWayIn& t) { t.Click(); }},
    {"AKey", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.Control().mOnKey = [](GainControl& c) { c.SetGain(0.25); };
       t.KeyOverTheControl();
     }},
    {"AMenuChoice", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.MenuChooses(1);
       t.PressSets([&t](GainControl& c) {
         IPopupMenu menu;
         menu.AddItem("-6 dB");
         menu.AddItem("+6 dB");
         IPopupMenu* chosen = t.Gui()->CreateIPopupMenu(&menu, c.GetRECT());
         if (chosen) c.SetGain(chosen->GetChosenItemIdx() == 1 ? 0.75 : 0.25);
       });
       t.Click();
     }},
    {"ATypedValue", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.PressSets([&t](GainControl& c) { t.Gui()->CreateTextEntry(&c, c.GetText(), c.GetRECT(), "0.0", c.GetParam()); });
       t.Click();
       t.TypeIntoTheOpenField("3");
     }},
    {"ARestoreMadeFromTheWindow", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.SaveProgramWithAReactionThatTellsTheHost();
       t.PressSets([&t](GainControl&) { t.RestoreProgram(); });
       t.Click();
     }},
    {"ARestoreOutsideAnyEvent", kAudioUnitEvent_ParameterValueChange,
     [](WindowWayIn& t) {
       t.SaveProgramWithAReactionThatTellsTheHost();
       t.RestoreProgram();
     }},
};

TEST_P(WindowWayIn, AHostThatClosesTheUnitOnHearingOfItFreesItOnceAfterwards)
{
  const WayIn& way = GetParam();
  CloseOn(way.closeOn);
  const int destroyedBefore = TestPlug::sDestroyed;
  way.use(*this);
  EXPECT_TRUE(ClosedAndFreedOnce(destroyedBefore));
  // The window is off the view, which the unit's graphics no longer holds.
  EXPECT_TRUE(mWindow->contentView()->subviews().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, WindowWayIn, ::testing::ValuesIn(kWaysIn),
                         [](const ::testing::TestParamInfo<WayIn>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace autest
