/*
 * Tests the knob text helpers and the knob controls. Pure functions turn parameter values into
 * shown strings. The window-size table maps an index to a number and a unit, or refuses the index
 * and leaves the label as it was. A fixture places five knobs on one test interface and checks
 * several behaviours: their texts change only when drawn, a press and release of the window-size
 * knob hands its value twice, drag gearing sweeps the zoom range, and each box is drawn rounded.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Knobs.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

TEST(KnobTexts, ParameterValuesAsShown) {
  // In relative mode the text is the value minus the target: -20 against a target of -24 gives
  // 4dB, and -23 against -23 gives 0dB.
  EXPECT_EQ(qlm::SplitKnobText(-23.0, true, -23), "0dB");
  EXPECT_EQ(qlm::SplitKnobText(-23.0, false, -23), "-23dB");
  EXPECT_EQ(qlm::SplitKnobText(-20.0, true, -24), "4dB");
  // Zero offset reads as a word; every other offset gets a dB suffix and no plus sign.
  EXPECT_EQ(qlm::OffsetKnobText(0.0), "None");
  EXPECT_EQ(qlm::OffsetKnobText(-1.0), "-1dB");
  EXPECT_EQ(qlm::OffsetKnobText(30.0), "30dB");
  EXPECT_EQ(qlm::RangeKnobText(60.0), "60dB");
  // True peak keeps one decimal place, so whole values still show ".0".
  EXPECT_EQ(qlm::TruePeakKnobText(-1.0), "-1.0dB");
  EXPECT_EQ(qlm::TruePeakKnobText(-0.5), "-0.5dB");
  EXPECT_EQ(qlm::TruePeakKnobText(-20.0), "-20.0dB");
}

// Indices sit where the unit or step changes: 3 is 30 sec and 4 is 1 min, 22 is 55 min and 23 is 1
// hrs, 44 is the last entry.
TEST(KnobTexts, WindowSizeIndexBoundaries) {
  struct Case {
    int index;
    int number;
    const char* unit;
  } cases[] = {
      {0, 5, " sec"},   {1, 10, " sec"},  {3, 30, " sec"},  {4, 1, " min"},   {12, 9, " min"},  {13, 10, " min"},
      {22, 55, " min"}, {23, 1, " hrs"},  {41, 19, " hrs"}, {42, 20, " hrs"}, {43, 22, " hrs"}, {44, 24, " hrs"},
  };
  for (const Case& c : cases) {
    qlm::WindowSizeLabel label;
    ASSERT_TRUE(qlm::WindowSizeLabelFor(c.index, label)) << c.index;
    EXPECT_EQ(label.number, c.number) << c.index;
    EXPECT_STREQ(label.unit, c.unit) << c.index;
  }
  // The label is preset so the test can show that a refused index writes nothing into it.
  for (int outside : {-1, 45, 1000}) {
    qlm::WindowSizeLabel label{7, " min"};
    EXPECT_FALSE(qlm::WindowSizeLabelFor(outside, label));
    EXPECT_EQ(label.number, 7);
    EXPECT_STREQ(label.unit, " min");
  }
}

class Knobs : public ::testing::Test {
 protected:
  Knobs() {
    const IColor white(255, 255, 255, 255), grey(255, 60, 60, 60);
    windowSize = ui.Add(new WindowSizeKnob(ui.plug.get(), ui.base, IRECT(10, 10, 110, 40), qlm::kWindowSize, grey,
                                           IKnobControl::kVertical, 4.0, 8.0));
    split = ui.Add(new SplitKnob(ui.plug.get(), ui.base, IRECT(10, 50, 110, 80), white, grey, 16.0, qlm::kSplitUp,
                                 IKnobControl::kVertical, 4.0, &target));
    range = ui.Add(new RangeKnob(ui.plug.get(), ui.base, IRECT(10, 90, 110, 120), white, grey, 16.0, qlm::kZoom,
                                 IKnobControl::kVertical, 2.0));
    offset = ui.Add(new OffsetKnob(ui.plug.get(), ui.base, IRECT(10, 130, 110, 160), white, grey, 16.0,
                                   qlm::kOffset, IKnobControl::kVertical, 4.0));
    truePeak = ui.Add(new TruePeakKnob(ui.plug.get(), ui.base, IRECT(10, 170, 110, 200), white, grey, 16.0,
                                       qlm::kTruePeakThreshold, IKnobControl::kVertical, 4.0));
    ui.Attach();
  }
  ~Knobs() override { KeepPictureOnFailure(ui); }

  // SplitKnob reads this target through a pointer to build its relative text.
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  WindowSizeKnob* windowSize = nullptr;
  SplitKnob* split = nullptr;
  RangeKnob* range = nullptr;
  OffsetKnob* offset = nullptr;
  TruePeakKnob* truePeak = nullptr;
};

TEST_F(Knobs, TextsFollowParametersAtDraw) {
  ui.DrawAll();
  EXPECT_STREQ(windowSize->Text(), "10 sec");
  EXPECT_STREQ(split->Text(), "-23dB");
  EXPECT_STREQ(range->Text(), "60dB");
  EXPECT_STREQ(offset->Text(), "None");
  EXPECT_STREQ(truePeak->Text(), "-1.0dB");

  // Parameters change first, and the texts are checked only after the next DrawAll.
  ui.SetParam(qlm::kRelativeScale, 1.0);
  ui.SetParam(qlm::kOffset, -1.0);
  windowSize->SetShownIndex(44);
  ui.DrawAll();
  EXPECT_STREQ(split->Text(), "0dB");
  EXPECT_STREQ(offset->Text(), "-1dB");
  EXPECT_STREQ(windowSize->Text(), "24 hrs");

  windowSize->SetShownIndex(45);  // outside the table: the text stays
  ui.DrawAll();
  EXPECT_STREQ(windowSize->Text(), "24 hrs");
}

TEST_F(Knobs, WindowSizePressAndReleaseHandTheValueAgain) {
  windowSize->OnMouseDown(20, 20, nullptr);
  windowSize->OnMouseUp(20, 20, nullptr);
  EXPECT_EQ(ui.ChangesOf(qlm::kWindowSize), 2);
}

TEST_F(Knobs, DragGearingSpansTheRange) {
  // Zoom 10..70 at 60; gearing 2 on a 30-pixel box: 60 pixels sweep the range.
  IMouseMod none;
  // Fifteen of the 60 sweep pixels move 15 dB, so 60 would reach 75; the value clamps at the top
  // of 70.
  range->OnMouseDrag(20, 100, 0, -15, &none);  // a quarter of the range up
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kZoom)->Value(), 70.0);
  // Thirty pixels down move half the 60 dB range, so 70 becomes 40.
  range->OnMouseDrag(20, 100, 0, 30, &none);  // half down
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kZoom)->Value(), 40.0);
  EXPECT_GE(ui.ChangesOf(qlm::kZoom), 2);
}

TEST_F(Knobs, BoxDrawnRoundedInBackground) {
  ui.DrawAll();
  EXPECT_EQ(ui.Pixel(10, 90), Rgb(IColor(255, 20, 20, 20)));  // corner outside the radius
  // This point lies inside the rounding, so it shows the box grey rather than the background.
  EXPECT_EQ(ui.Pixel(14, 117), Rgb(IColor(255, 60, 60, 60)));
}

}  // namespace
