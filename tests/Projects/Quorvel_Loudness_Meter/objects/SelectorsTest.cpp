/*
 * Tests the three popup selectors (channel configuration, loudness standard and time base) and the
 * choice tables behind them. Each table maps a parameter value to a short label and a menu item to
 * a written value, and returns null or -1 outside its range. The selector controls open their menu
 * through the headless graphics, which records each shown menu and answers with queued item
 * indices; a menu with no queued answer counts as dismissed. The tests check which uses reach the
 * plug-in, the items disabled for one host, and how labels are shown and sized inside their
 * rounded boxes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Selectors.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

// A value past a table's end, a negative value, and 0 in the time-base table all give no text.
TEST(SelectorChoices, ShownTextsAndWrittenValues) {
  struct Case {
    const qlm::SelectorChoices* choices;
    int value;
    const char* shown;  // null: none
  } cases[] = {
      {&qlm::kChannelConfigurationChoices, 0, "Mono"},  {&qlm::kChannelConfigurationChoices, 4, "5.1 Film"},
      {&qlm::kChannelConfigurationChoices, 5, nullptr}, {&qlm::kStandardChoices, 0, "BS.1770"},
      {&qlm::kStandardChoices, 2, "EBU S1"},            {&qlm::kStandardChoices, 6, "AGCOM"},
      {&qlm::kTimeBaseChoices, 0, nullptr},             {&qlm::kTimeBaseChoices, 3, "System"},
      {&qlm::kTimeBaseChoices, 4, "Continuous"},        {&qlm::kStandardChoices, -1, nullptr},
  };
  for (const Case& c : cases) {
    const char* shown = c.choices->ShownTextFor(c.value);
    if (c.shown) {
      ASSERT_NE(shown, nullptr) << c.value;
      EXPECT_STREQ(shown, c.shown);
    } else {
      EXPECT_EQ(shown, nullptr) << c.value;
    }
  }
  // Time-base items are written from 1 upwards, so item 2 writes 3. Channel items write their own
  // index. An item outside the table gives -1.
  EXPECT_EQ(qlm::kTimeBaseChoices.ValueForItem(2), 3);
  EXPECT_EQ(qlm::kChannelConfigurationChoices.ValueForItem(2), 2);
  EXPECT_EQ(qlm::kStandardChoices.ValueForItem(7), -1);
  EXPECT_EQ(qlm::kStandardChoices.ValueForItem(-1), -1);
}

// Uses the default 100 % scale, so pixel coordinates equal design units.
class Selectors : public ::testing::Test {
 protected:
  Selectors() {
    const IColor white(255, 255, 255, 255), grey(255, 60, 60, 60);
    channel = ui.Add(new ChannelConfigurationSelector(ui.plug.get(), ui.base, IRECT(10, 10, 110, 40), white, grey,
                                                      14.0, qlm::kChannelConfiguration));
    standard = ui.Add(new StandardSelector(ui.plug.get(), ui.base, IRECT(10, 50, 110, 80), white, grey, 14.0,
                                           qlm::kLoudnessStandard));
    timeBase = ui.Add(new HistoryMode(ui.plug.get(), ui.base, IRECT(10, 90, 110, 120), white, grey, 14.0,
                                      qlm::kHistogramMode));
    ui.Attach();
  }
  ~Selectors() override { KeepPictureOnFailure(ui); }

  ObjectsInterface ui;
  ChannelConfigurationSelector* channel = nullptr;
  StandardSelector* standard = nullptr;
  HistoryMode* timeBase = nullptr;
};

TEST_F(Selectors, MenuListsFullNamesAtTheClickPoint) {
  // (30, 60) lies inside the standard selector's box (10..110 by 50..80).
  standard->OnMouseDown(30, 60, nullptr);
  ASSERT_EQ(ui.graphics->ShownMenus().size(), 1u);
  const auto& shown = ui.graphics->ShownMenus()[0];
  EXPECT_EQ(shown.mItems, (std::vector<std::string>{"ITU-R BS.1770-4", "EBU R128", "EBU R128 S1", "ATSC A/85",
                                                    "OP-59", "ARIB TR-B32", "AGCOM 219/09/CSP"}));
  // The menu rectangle collapses to the click point: L and R are both 30.
  EXPECT_EQ(shown.mRect.L, 30);
  EXPECT_EQ(shown.mRect.T, 60);
  EXPECT_EQ(shown.mRect.R, 30);
  // Flag 0 on every item means none is disabled.
  for (int flags : shown.mFlags) EXPECT_EQ(flags, 0);
}

TEST_F(Selectors, ChoiceReachesPluginOnlyWhenChanged) {
  // Item 3 is queued; the next menu to open takes it as the answer.
  ui.graphics->QueueMenuAnswer(3);  // ATSC A/85
  standard->OnMouseDown(30, 60, nullptr);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kLoudnessStandard)->Value(), 3.0);
  // A changed choice is handed over exactly once.
  EXPECT_EQ(ui.ChangesOf(qlm::kLoudnessStandard), 1);

  ui.plug->mParamChanges.clear();
  ui.graphics->QueueMenuAnswer(3);  // the same again
  standard->OnMouseDown(30, 60, nullptr);
  // Nothing is queued for this open, so the menu is dismissed.
  standard->OnMouseDown(30, 60, nullptr);  // dismissed
  EXPECT_EQ(ui.ChangesOf(qlm::kLoudnessStandard), 0);
}

TEST_F(Selectors, ChannelMenuHandsItsValueAfterEveryUse) {
  // The channel selector hands its value over even when the menu is dismissed or the choice is
  // unchanged, so each use adds one change.
  channel->OnMouseDown(20, 20, nullptr);  // dismissed
  EXPECT_EQ(ui.ChangesOf(qlm::kChannelConfiguration), 1);
  ui.graphics->QueueMenuAnswer(1);  // Stereo, already set
  channel->OnMouseDown(20, 20, nullptr);
  EXPECT_EQ(ui.ChangesOf(qlm::kChannelConfiguration), 2);
  ui.graphics->QueueMenuAnswer(3);
  channel->OnMouseDown(20, 20, nullptr);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kChannelConfiguration)->Value(), 3.0);
  EXPECT_GE(ui.ChangesOf(qlm::kChannelConfiguration), 3);
}

TEST_F(Selectors, TimeBaseMenuWritesFromOneAndLabelsByValue) {
  // Item 2 writes value 3, which is shown as "System".
  ui.graphics->QueueMenuAnswer(2);  // System Time
  timeBase->OnMouseDown(20, 100, nullptr);
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kHistogramMode)->Value(), 3.0);
  ui.DrawAll();
  EXPECT_STREQ(timeBase->Label(), "System");
  EXPECT_EQ(timeBase->ShownIndex(), 3);

  // 0 is never written by the menu; the label keeps its last text.
  ui.SetParam(qlm::kHistogramMode, 0.0);
  // ShownIndex follows the parameter to 0, while the label, having no text for 0, keeps "System".
  ui.DrawAll();
  EXPECT_EQ(timeBase->ShownIndex(), 0);
  EXPECT_STREQ(timeBase->Label(), "System");
}

TEST_F(Selectors, OneHostOffersOnlyContinuous) {
  // For this host only the last item, Continuous, is enabled (flags 1, 1, 1, 0). The queued answer
  // 0 is a disabled item, so the value stays at its default of 4.
  ui.plug->mFakeHost = kHostWaveLab;
  ui.graphics->QueueMenuAnswer(0);  // a disabled item cannot be taken
  timeBase->OnMouseDown(20, 100, nullptr);
  ASSERT_EQ(ui.graphics->ShownMenus().size(), 1u);
  EXPECT_EQ(ui.graphics->ShownMenus()[0].mFlags, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_DOUBLE_EQ(ui.plug->GetParam(qlm::kHistogramMode)->Value(), 4.0);

  // Any other host gets all four items enabled. This second menu is index 1 in the record.
  ui.plug->mFakeHost = kHostReaper;
  timeBase->OnMouseDown(20, 100, nullptr);
  EXPECT_EQ(ui.graphics->ShownMenus()[1].mFlags, (std::vector<int>{0, 0, 0, 0}));
}

// A label too wide for its box at the given size ("Continuous" in the
// meter's time-base box) is drawn smaller, keeping clear of the box's sides;
// one that fits keeps its size.
TEST(SelectorLabels, KeepClearOfTheBoxSides) {
  // Every pixel that differs from the green fill counts as ink.
  const IColor white(255, 255, 255, 255), green(255, 79, 183, 141);
  struct Case {
    double mode;  // Histogram Mode: 4 Continuous, 1 Elapsed
    int width;    // of the box
  };
  // Continuous is tested in a 135-unit and a 90-unit box; Elapsed in a 135-unit and a 300-unit
  // box.
  const Case cases[] = {{4.0, 135}, {4.0, 90}, {1.0, 135}, {1.0, 300}};
  std::vector<int> elapsedWidths;
  for (const Case& c : cases) {
    // A fresh interface for each case, so each box is drawn alone.
    ObjectsInterface ui;
    ui.Add(new HistoryMode(ui.plug.get(), ui.base, IRECT(10, 10, 10 + c.width, 40), white, green, 25.0,
                           qlm::kHistogramMode));
    ui.Attach();
    ui.SetParam(qlm::kHistogramMode, c.mode);
    ui.DrawAll();
    int firstInk = -1, lastInk = -1;
    // Scans rows 15..34 across the box's full width, inside its height of 10..40.
    for (int x = 10; x < 10 + c.width; ++x)
      for (int y = 15; y < 35; ++y)
        if (ui.Pixel(x, y) != Rgb(green)) {
          if (firstInk < 0) firstInk = x;
          lastInk = x;
        }
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " width " << c.width);
    ASSERT_GE(firstInk, 0);
    // Ink stays at least 7 units in from the left side and at least 8 in from the right.
    EXPECT_GE(firstInk, 10 + 7);
    EXPECT_LE(lastInk, 10 + c.width - 8);
    if (c.mode == 1.0) elapsedWidths.push_back(lastInk - firstInk);
  }
  ASSERT_EQ(elapsedWidths.size(), 2u);
  // Elapsed fits in both boxes, so its ink width must not change from 135 to 300 units.
  EXPECT_EQ(elapsedWidths[0], elapsedWidths[1]) << "Elapsed keeps its size";
}

TEST_F(Selectors, BoxShowsTheShortText) {
  ui.DrawAll();
  EXPECT_STREQ(channel->Label(), "Stereo");
  EXPECT_STREQ(standard->Label(), "EBU R128");
  EXPECT_STREQ(timeBase->Label(), "Continuous");
  // The rounded box fills its rectangle but the corners.
  EXPECT_EQ(ui.Pixel(10, 10), Rgb(IColor(255, 20, 20, 20)));
  // (15, 38), near the bottom-left corner but off the rounding, shows the grey fill.
  EXPECT_EQ(ui.Pixel(15, 38), Rgb(IColor(255, 60, 60, 60)));
}

}  // namespace
