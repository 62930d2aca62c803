// Pop-up menu insertion, check and state rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WDL/IPlug/IPopupMenu.h"

namespace {

// Collects each item's text in index order, so a whole menu can be checked with one vector
// comparison.
std::vector<std::string> Texts(const IPopupMenu& menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < menu.GetNItems(); ++i) texts.push_back(menu.GetItemText(i));
  return texts;
}

// Trace: "a" and "b" append, -1 appends "c", and index 1 inserts "x" before "b", giving a, x, b,
// c. An index past the end (99) lands last, and a negative index other than -1 (-5) lands first.
TEST(IPopupMenu, InsertionPositions) {
  IPopupMenu menu;
  menu.AddItem("a");
  menu.AddItem("b");
  menu.AddItem("c", -1);
  menu.AddItem("x", 1);
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"a", "x", "b", "c"}));
  menu.AddItem("y", 99);
  menu.AddItem("z", -5);
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"z", "a", "x", "b", "c", "y"}));
  // The separator takes index 2 and pushes "x" to 3. It carries only the kSeparator flag and has
  // empty text.
  menu.AddSeparator(2);
  EXPECT_EQ(menu.GetItem(2)->GetFlags(), IPopupMenuItem::kSeparator);
  EXPECT_STREQ(menu.GetItemText(2), "");
}

// Both items point at sub. The second is inserted at 0, so "first" moves to index 1 and keeps
// flags 0. When the inner scope destroys menu, the test expects sub to keep its item, so the menu
// leaves the submenus it points to alone.
TEST(IPopupMenu, SubmenuItemsAreNotOwned) {
  IPopupMenu sub;
  sub.AddItem("inner");
  {
    IPopupMenu menu;
    menu.AddItem("first", &sub);
    menu.AddItem("second", 0, &sub);
    EXPECT_EQ(menu.GetItem(0)->GetSubmenu(), &sub);
    EXPECT_STREQ(menu.GetItemText(0), "second");
    EXPECT_EQ(menu.GetItem(1)->GetFlags(), 0);
  }
  EXPECT_EQ(sub.GetNItems(), 1);  // still alive after the outer menu
}

// Indexes outside 0..GetNItems()-1 read as nullptr or false, and SetItemState on one changes
// nothing. With no choice made, the chosen index is -1.
TEST(IPopupMenu, ReadingOutOfRange) {
  IPopupMenu menu;
  menu.AddItem("a");
  EXPECT_EQ(menu.GetItem(-1), nullptr);
  EXPECT_EQ(menu.GetItem(1), nullptr);
  EXPECT_FALSE(menu.CheckItem(1, true));
  EXPECT_FALSE(menu.IsItemChecked(-1));
  menu.SetItemState(5, 1, true);  // ignored
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
}

// All four items start checked. CheckItemAlone(2) leaves only item 2 checked, and an out-of-range
// index (7) unchecks every item. CheckItem returns true for any valid index, whichever way it sets
// the check.
TEST(IPopupMenu, CheckRules) {
  IPopupMenu menu;
  for (const char* text : {"a", "b", "c", "d"}) menu.AddItem(text, -1, IPopupMenuItem::kChecked);
  menu.CheckItemAlone(2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(menu.IsItemChecked(i), i == 2) << i;
  menu.CheckItemAlone(7);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(menu.IsItemChecked(i)) << i;
  EXPECT_TRUE(menu.CheckItem(1, true));
  EXPECT_TRUE(menu.IsItemChecked(1));
  EXPECT_TRUE(menu.CheckItem(1, false));
  EXPECT_FALSE(menu.IsItemChecked(1));
}

// Index 1 holds a null entry. The loop runs 2, 1, -1: after 2 only item 2 is checked, then 1 and
// -1 clear it again without touching the null slot. CheckItem on that slot returns false.
TEST(IPopupMenu, NullEntriesAreSkippedByTheCheckRules) {
  IPopupMenu menu;
  menu.AddItem("a");
  menu.AddItem(static_cast<IPopupMenuItem*>(nullptr));
  menu.AddItem("c");
  for (int index : {2, 1, -1}) {
    menu.CheckItemAlone(index);
    EXPECT_EQ(menu.IsItemChecked(0), false) << index;
    EXPECT_EQ(menu.IsItemChecked(2), index == 2) << index;
  }
  EXPECT_FALSE(menu.CheckItem(1, true));
}

// Selectors 1 to 4 set kDisabled, kTitle, kChecked and kSeparator in turn, while 0, 5 and 8 set
// nothing. Passing false clears the same flag, so flags return to 0.
TEST(IPopupMenu, StateSelectors) {
  struct Case {
    int selector;
    int flag;
  };
  for (const Case& c : {Case{1, IPopupMenuItem::kDisabled}, Case{2, IPopupMenuItem::kTitle},
                        Case{3, IPopupMenuItem::kChecked}, Case{4, IPopupMenuItem::kSeparator}, Case{5, 0},
                        Case{8, 0}, Case{0, 0}}) {
    IPopupMenu menu;
    menu.AddItem("a");
    menu.SetItemState(0, c.selector, true);
    EXPECT_EQ(menu.GetItem(0)->GetFlags(), c.flag) << c.selector;
    menu.SetItemState(0, c.selector, false);
    EXPECT_EQ(menu.GetItem(0)->GetFlags(), 0) << c.selector;
  }
  IPopupMenu menu;
  // Selector 1 adds kDisabled to the flags already set instead of replacing them, and GetEnabled
  // then reads false.
  menu.AddItem("a", -1, IPopupMenuItem::kChecked | IPopupMenuItem::kTitle);
  menu.SetItemState(0, 1, true);
  EXPECT_EQ(menu.GetItem(0)->GetFlags(),
            IPopupMenuItem::kChecked | IPopupMenuItem::kTitle | IPopupMenuItem::kDisabled);
  EXPECT_FALSE(menu.GetItem(0)->GetEnabled());
}

// Mode 0 shows the bare text. Modes 1 to 3 prefix a 1-based number padded to that many digits, so
// item 9 reads "10: Item" in modes 1 and 2 and "010: Item" in mode 3. Values outside 0..3 leave
// the mode as it was.
TEST(IPopupMenu, NumberPrefixes) {
  struct Case {
    int mode;
    const char* first;
    const char* tenth;
  };
  for (const Case& c : {Case{0, "Mono", "Item"}, Case{1, "1: Mono", "10: Item"}, Case{2, "01: Mono", "10: Item"},
                        Case{3, "001: Mono", "010: Item"}}) {
    IPopupMenu menu;
    menu.AddItem("Mono");
    for (int i = 1; i < 10; ++i) menu.AddItem("Item");
    menu.SetPrefix(c.mode);
    menu.SetPrefix(4);   // not a mode: ignored
    menu.SetPrefix(-1);  // nor this
    EXPECT_EQ(menu.GetPrefix(), c.mode);
    EXPECT_STREQ(menu.GetDisplayText(0).Get(), c.first) << c.mode;
    EXPECT_STREQ(menu.GetDisplayText(9).Get(), c.tenth) << c.mode;
  }
}

}  // namespace
