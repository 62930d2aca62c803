// The control base's value rules, its linked displays and prompts, and the
// knob's drag and wheel arithmetic.

#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "GraphicsFixture.h"
#include "WDL/IPlug/IParam.h"

namespace {

// A text control as the stock ones will be: shows what it is given.
class TextDisplay : public IControl, public ITextDisplay {
public:
  // Records the last text it is given and counts the sets, so a test can tell whether unchanged
  // text was pushed again.
  explicit TextDisplay(IPlugBase* plug) : IControl(plug, IRECT(0, 0, 10, 10)) {}
  bool Draw(IGraphics*) override { return true; }
  const char* GetDisplayedText() const override { return mShown.c_str(); }
  void SetDisplayedText(const char* text) override {
    mShown = text;
    ++mSets;
  }
  std::string mShown;
  int mSets = 0;
};

// The first value from the plug-in becomes both the value and the default without marking the
// control dirty; a later different value marks it dirty and asks for a second redraw, and the
// default stays.
TEST(IControlValues, FirstValueFromThePlugBecomesTheDefault) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(0, 0, 10, 10));
  s.CleanAll();
  c->SetValueFromPlug(0.25);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.25);
  EXPECT_DOUBLE_EQ(c->GetDefaultValue(), 0.25);
  EXPECT_FALSE(c->IsDirty());
  EXPECT_FALSE(c->GetRedrawAgain());

  c->SetValueFromPlug(0.25);
  EXPECT_FALSE(c->IsDirty()) << "an equal value does nothing";

  c->SetValueFromPlug(0.5);
  EXPECT_TRUE(c->IsDirty());
  EXPECT_TRUE(c->GetRedrawAgain());
  EXPECT_DOUBLE_EQ(c->GetDefaultValue(), 0.25);
  EXPECT_TRUE(s.plug.mInformed.empty()) << "values from the plug-in are not pushed back";
}

TEST(IControlValues, DoubleClickRestoresTheDefaultOnceThereIsOne) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  IMouseMod left(true);
  c->SetValue(0.9);
  // The base handler is called directly because the recording control overrides the double-click
  // to log only; with no default yet the value stays 0.9.
  c->IControl::OnMouseDblClick(1, 1, &left);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.9);
  EXPECT_TRUE(s.plug.mInformed.empty());

  // Once the plug-in has given a value, double-clicking restores it and informs the host exactly
  // once.
  c->SetValueFromPlug(0.3);
  c->SetValue(0.9);
  c->IControl::OnMouseDblClick(1, 1, &left);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.3);
  ASSERT_EQ(s.plug.mInformed.size(), 1u);
  EXPECT_DOUBLE_EQ(s.plug.mInformed[0].second, 0.3);
}

// SetDirty(true) clamps the value into the range and pushes the clamped result to the host once; a
// NaN ends up at the top of the range.
TEST(IControlValues, SetDirtyClampsAndPushesTheClampedValue) {
  struct Case {
    const char* name;
    double lo, hi, value;
    double expected;
  };
  const std::vector<Case> cases = {
      {"above the range", 0.0, 1.0, 1.3, 1.0},
      {"below a raised floor", 0.2, 0.8, 0.1, 0.2},
      {"inside", 0.2, 0.8, 0.5, 0.5},
      {"NaN", 0.0, 1.0, std::nan(""), 1.0},
  };
  for (const Case& c : cases) {
    // A fresh surface for each case keeps the informed list empty at the start.
    AttachedSurface s;
    RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
    control->Clamp(c.lo, c.hi);
    control->SetValue(c.value);
    control->SetDirty(true);
    EXPECT_DOUBLE_EQ(control->GetValue(), c.expected) << c.name;
    ASSERT_EQ(s.plug.mInformed.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(s.plug.mInformed[0].second, c.expected) << c.name;
  }
}

// A control without a parameter still clamps 2.0 to 1.0 and is marked dirty; a control without a
// plug-in informs no one.
TEST(IControlValues, WithoutParameterOrPlugNothingIsPushed) {
  AttachedSurface s;
  RecordingControl* unbound = s.Add(IRECT(0, 0, 10, 10));
  unbound->SetValue(2.0);
  unbound->SetDirty(true);
  EXPECT_DOUBLE_EQ(unbound->GetValue(), 1.0);
  EXPECT_TRUE(unbound->IsDirty());

  RecordingControl orphan(nullptr, IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  orphan.SetValue(0.5);
  orphan.SetDirty(true);
  EXPECT_TRUE(s.plug.mInformed.empty());
}

// Greying out sets the blend weight to 0.25 and undoing it sets 1.0, with the value untouched.
TEST(IControlValues, GreyingChangesTheBlendWeightOnly) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(0, 0, 10, 10));
  c->SetValue(0.4);
  c->GrayOut(true);
  EXPECT_FLOAT_EQ(c->GetBlend()->mWeight, 0.25f);
  c->GrayOut(false);
  EXPECT_FLOAT_EQ(c->GetBlend()->mWeight, 1.0f);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.4);
}

// The left and top edges hit and the right and bottom edges do not; an empty rectangle hits
// nothing.
TEST(IControlValues, TargetRectangleHitTest) {
  struct Case {
    int x, y;
    bool hit;
  };
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(10, 20, 30, 40));
  for (const Case& k : {Case{10, 20, true}, Case{29, 39, true}, Case{30, 20, false}, Case{10, 40, false},
                        Case{9, 20, false}}) {
    EXPECT_EQ(c->IsHit(k.x, k.y), k.hit) << k.x << "," << k.y;
  }
  RecordingControl* empty = s.Add(IRECT());
  EXPECT_FALSE(empty->IsHit(0, 0));
}

// AuxParamIdx gives the position in the list of auxiliary parameters or -1, and an index past the
// list gives null or is ignored.
TEST(IControlValues, AuxiliaryParameters) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(0, 0, 10, 10));
  c->AddAuxParam(GraphicsTestPlug::kInt);
  c->AddAuxParam(GraphicsTestPlug::kDouble);
  EXPECT_EQ(c->AuxParamIdx(GraphicsTestPlug::kDouble), 1);
  EXPECT_EQ(c->AuxParamIdx(GraphicsTestPlug::kBool), -1);
  EXPECT_EQ(c->GetAuxParam(2), nullptr);
  c->SetAuxParamValueFromPlug(5, 0.5);  // no such entry: ignored

  c->GetAuxParam(0)->mValue = 1.0;
  c->GetAuxParam(1)->mValue = 0.2;
  // Normalised values are pushed to the plug-in: 1.0 of the 0 to 3 integer gives 3, and 0.2 of the
  // 0 to 10 double gives 2.0.
  c->SetAllAuxParamsFromGUI();
  EXPECT_EQ(s.plug.GetParam(GraphicsTestPlug::kInt)->Int(), 3);
  EXPECT_DOUBLE_EQ(s.plug.GetParam(GraphicsTestPlug::kDouble)->Value(), 2.0);
}

// ---- linked displays -------------------------------------------------------------

TEST(IControlDisplays, PushedValueUpdatesValueAndNameDisplays) {
  // Gain at 0.25 of 0 to 10 shows as 2.5 with its "dB" label, and Steps at 1.0 of 0 to 3 shows as
  // 3.
  AttachedSurface s;
  RecordingControl* gain = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  RecordingControl* steps = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kInt);
  auto* gainText = new TextDisplay(&s.plug);
  auto* stepsText = new TextDisplay(&s.plug);
  auto* nameText = new TextDisplay(&s.plug);
  s.gui->AttachControl(gainText);
  s.gui->AttachControl(stepsText);
  s.gui->AttachControl(nameText);
  gain->SetValDisplayControl(gainText);
  gain->SetNameDisplayControl(nameText);
  steps->SetValDisplayControl(stepsText);

  gain->SetValue(0.25);
  gain->SetDirty(true);
  EXPECT_EQ(gainText->mShown, "2.5 dB");
  EXPECT_EQ(nameText->mShown, "Gain");

  steps->SetValue(1.0);
  steps->SetDirty(true);
  EXPECT_EQ(stepsText->mShown, "3 ") << "an empty label leaves the space";

  s.CleanAll();
  // Texts that have not changed are not set again, so each count stays 1 and the display stays
  // clean.
  gain->SetDirty(true);  // same texts: the displays are left alone
  EXPECT_EQ(gainText->mSets, 1);
  EXPECT_EQ(nameText->mSets, 1);
  EXPECT_FALSE(gainText->IsDirty());
}

// ---- prompts ----------------------------------------------------------------------

TEST(IControlPrompt, RightClickPromptsOnlyWhenEnabled) {
  // The control spans 100 to 161 by 50 to 71, whose integer centre is (130, 60); the text entry is
  // 40 by 16 around it.
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(100, 50, 161, 71), GraphicsTestPlug::kDouble);
  IMouseMod right(false, true);
  c->IControl::OnMouseDown(120, 60, &right);
  EXPECT_TRUE(s.gui->ShownTextEntries().empty()) << "prompting is disabled by default";

  c->DisablePrompt(false);
  c->IControl::OnMouseDown(120, 60, &right);
  ASSERT_EQ(s.gui->ShownTextEntries().size(), 1u);
  // 40 by 16 around the centre (130, 60).
  EXPECT_EQ(s.gui->ShownTextEntries()[0].mRect, IRECT(110, 52, 150, 68));
  EXPECT_TRUE(c->GetRedrawAgain());

  IMouseMod left(true);
  // A left click opens no further prompt.
  c->IControl::OnMouseDown(120, 60, &left);
  EXPECT_EQ(s.gui->ShownTextEntries().size(), 1u);
}

// A parameter with display texts prompts with a menu placed exactly over the control's rectangle.
TEST(IControlPrompt, ParameterWithTextsPromptsOverTheControl) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(100, 50, 160, 70), GraphicsTestPlug::kEnum);
  c->DisablePrompt(false);
  c->PromptUserInput();
  ASSERT_EQ(s.gui->ShownMenus().size(), 1u);
  EXPECT_EQ(s.gui->ShownMenus()[0].mRect, IRECT(100, 50, 160, 70));
}

// kNumParams is one past the last parameter, so neither form of the prompt shows anything.
TEST(IControlPrompt, NoParameterBehindTheIndexPromptsNothing) {
  AttachedSurface s;
  RecordingControl* c = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kNumParams);
  c->DisablePrompt(false);
  c->PromptUserInput();
  IRECT where(0, 0, 5, 5);
  c->PromptUserInput(&where);
  EXPECT_TRUE(s.gui->ShownTextEntries().empty());
  EXPECT_TRUE(s.gui->ShownMenus().empty());
}

// ---- knob -------------------------------------------------------------------------------

class TestKnob : public IKnobControl {
public:
  using IKnobControl::IKnobControl;
  bool Draw(IGraphics*) override { return true; }
};

// With gearing 4, a drag moves the value by distance / (size * 4): 50 of 100 pixels gives 0.125,
// and Shift or Control makes it ten times finer at 0.0125; each wheel step is 0.01, or 0.001 with
// Control, and the result is clamped to 0 to 1.
TEST(IKnobControl, DragAndWheelTable) {
  struct Case {
    const char* name;
    int direction;
    bool drag;  // else wheel
    int dX, dY, wheel;
    IMouseMod mod;
    double expected;  // from 0.5
  };
  const IMouseMod plain(true), shift(true, false, true), control(true, false, false, true);
  const std::vector<Case> cases = {
      {"up 50 of 100 pixels, gearing 4", IKnobControl::kVertical, true, 0, -50, 0, plain, 0.625},
      {"down 50", IKnobControl::kVertical, true, 0, 50, 0, plain, 0.375},
      {"up 50 with Shift", IKnobControl::kVertical, true, 0, -50, 0, shift, 0.5125},
      {"up 50 with Control", IKnobControl::kVertical, true, 0, -50, 0, control, 0.5125},
      {"sideways moves a vertical knob not", IKnobControl::kVertical, true, 40, 0, 0, plain, 0.5},
      {"right 40 of 80 pixels", IKnobControl::kHorizontal, true, 40, 0, 0, plain, 0.625},
      {"far up stops at the top", IKnobControl::kVertical, true, 0, -1000, 0, plain, 1.0},
      {"far down stops at the bottom", IKnobControl::kVertical, true, 0, 1000, 0, plain, 0.0},
      {"wheel step", IKnobControl::kVertical, false, 0, 0, 1, plain, 0.51},
      {"fine wheel step", IKnobControl::kVertical, false, 0, 0, 1, control, 0.501},
      {"wheel down three", IKnobControl::kVertical, false, 0, 0, -3, plain, 0.47},
  };
  // Each case is copied so that a pointer to its mouse flags can be passed where the handlers
  // expect a non-const pointer.
  for (Case c : cases) {
    AttachedSurface s;
    auto* knob = new TestKnob(&s.plug, IRECT(0, 0, 80, 100), GraphicsTestPlug::kDouble, c.direction, 4.0);
    s.gui->AttachControl(knob);
    knob->SetValue(0.5);
    if (c.drag)
      knob->OnMouseDrag(0, 0, c.dX, c.dY, &c.mod);
    else
      knob->OnMouseWheel(0, 0, &c.mod, c.wheel);
    EXPECT_NEAR(knob->GetValue(), c.expected, 1e-12) << c.name;
    // The parameter's normalised value must match as well, so the drag and the wheel both reach
    // the plug-in.
    EXPECT_NEAR(s.plug.GetParam(GraphicsTestPlug::kDouble)->GetNormalized(), c.expected, 1e-12) << c.name;
  }
}

TEST(IKnobControl, KeepsItsClampRange) {
  AttachedSurface s;
  auto* knob = new TestKnob(&s.plug, IRECT(0, 0, 80, 100), GraphicsTestPlug::kDouble);
  s.gui->AttachControl(knob);
  knob->Clamp(0.2, 0.6);
  knob->SetValue(0.5);
  IMouseMod plain(true);
  // Fifty wheel steps from 0.5 would pass 1.0, but the value stops at the clamp's upper bound of
  // 0.6.
  knob->OnMouseWheel(0, 0, &plain, 50);
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.6);
}

TEST(IKnobControl, ZeroSizedTargetDoesNotMove) {
  AttachedSurface s;
  auto* knob = new TestKnob(&s.plug, IRECT(10, 10, 10, 10), GraphicsTestPlug::kDouble);
  s.gui->AttachControl(knob);
  knob->SetValue(0.5);
  IMouseMod plain(true);
  // With a target of zero height, a 20-pixel drag must leave the value at 0.5.
  knob->OnMouseDrag(0, 0, 0, -20, &plain);
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5);
}

}  // namespace
