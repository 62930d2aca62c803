#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "standins/WDL/wdlstring.h"

TEST(WdlString, GetIsNeverNull) {
  WDL_String empty;
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_STREQ(empty.Get(), "");
  empty.Set(nullptr);
  EXPECT_STREQ(empty.Get(), "");
  const WDL_String constant;
  EXPECT_STREQ(constant.Get(), "");
}

struct LimitCase {
  const char* source;
  int maxlen;
  const char* expected;
};
// gtest prints each parameter through this, so a failing case is named by its source and limit.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.source << " max " << c.maxlen; }

class WdlStringSetLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WdlStringSetLimit, SetAndAppendTakeAtMostMaxlenCharacters) {
  const LimitCase& c = GetParam();
  WDL_String text("old");
  text.Set(c.source, c.maxlen);
  EXPECT_STREQ(text.Get(), c.expected);
  WDL_String appended("<");
  appended.Append(c.source, c.maxlen);
  EXPECT_EQ(std::string(appended.Get()), std::string("<") + c.expected);
}

// A maxlen of 0 or below means no limit. A positive one takes at most that many characters, or the
// whole source when it is shorter.
INSTANTIATE_TEST_SUITE_P(Cases, WdlStringSetLimit,
                         ::testing::Values(LimitCase{"abcdef", 0, "abcdef"}, LimitCase{"abcdef", 3, "abc"},
                                           LimitCase{"abc", 10, "abc"}, LimitCase{"abcdef", -2, "abcdef"},
                                           LimitCase{"", 4, ""}));

TEST(WdlString, SetWithLimitDoesNotReadPastTheLimit) {
  // A source that is not NUL-terminated within maxlen must not be scanned further.
  const char bytes[3] = {'x', 'y', 'z'};
  WDL_String text;
  text.Set(bytes, 3);
  EXPECT_STREQ(text.Get(), "xyz");
}

TEST(WdlString, FormattedStaysBelowMaxlen) {
  WDL_String text;
  // maxlen counts the terminator, so a limit of 6 keeps five characters, "1234-".
  text.SetFormatted(6, "%d-%s", 1234, "abcdef");
  EXPECT_STREQ(text.Get(), "1234-");
  // A limit of 3 appends two characters, "xy".
  text.AppendFormatted(3, "%s", "xyz");
  EXPECT_STREQ(text.Get(), "1234-xy");
  // 2.25 is exact in binary, so "2.2" is what rounding that exact tie to the even digit gives.
  text.SetFormatted(100, "%.1f", 2.25);
  EXPECT_STREQ(text.Get(), "2.2");
  // A limit of 1 leaves room only for the terminator.
  text.SetFormatted(1, "%s", "gone");
  EXPECT_STREQ(text.Get(), "");
}

TEST(WdlString, InsertDeleteAndSetLen) {
  WDL_String text("held");
  text.Insert("un", 0);
  // Position 100 is past the end and appends. DeleteSub(2, 4) then removes "held".
  text.Insert("!", 100);
  EXPECT_STREQ(text.Get(), "unheld!");
  text.DeleteSub(2, 4);
  EXPECT_STREQ(text.Get(), "un!");
  // A start past the end deletes nothing.
  text.DeleteSub(10, 1);
  EXPECT_STREQ(text.Get(), "un!");
  text.SetLen(1);
  EXPECT_STREQ(text.Get(), "u");
  EXPECT_EQ(text.GetLength(), 1);
}

TEST(WdlString, CopiesAreIndependent) {
  WDL_String a("one");
  WDL_String b(a);
  b.Append("two");
  EXPECT_STREQ(a.Get(), "one");
  EXPECT_STREQ(b.Get(), "onetwo");
}
