/*
 * Tests host detection from a host's name string, host display names, turning packed versions into
 * decimal and text, and the text formats of the logging helpers. LookUpHost's result goes straight
 * into GetHostNameStr, so each table row checks both the match and the display name. CurrentTime's
 * zone offset is checked two ways. UtcOffsetMinutes is given hand-built times, and the whole text
 * is read under several process time zones. The process zone is saved and restored around each of
 * those tests by a fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <ostream>

#include <string>

#include "WDL/IPlug/Hosts.h"
#include "WDL/IPlug/Log.h"

struct HostCase {
  const char* name;
  EHost expected;
  const char* displayName;
};
// Lets gtest print a case by its host string, with "null" for the null-pointer row, instead of
// dumping the struct's bytes.
void PrintTo(const HostCase& c, std::ostream* os) { *os << (c.name ? c.name : "null"); }

class LookUpHostTable : public ::testing::TestWithParam<HostCase> {};

TEST_P(LookUpHostTable, FirstSubstringWins) {
  const HostCase& c = GetParam();
  const EHost host = LookUpHost(c.name);
  EXPECT_EQ(host, c.expected) << (c.name ? c.name : "(null)");
  char out[32];
  GetHostNameStr(host, out, sizeof(out));
  EXPECT_STREQ(out, c.displayName);
}

// Both orders of "cubase" and "nuendo" map to Cubase, so which word comes first in the string does
// not decide the match. Melodyne is recognised but has no display name, so it reads "Unknown".
// Empty, null and unrecognised names are all kHostUnknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookUpHostTable,
    ::testing::Values(HostCase{"com.apple.logic10", kHostLogic, "Logic"}, HostCase{"LOGIC Pro", kHostLogic, "Logic"},
                      HostCase{"cubase and nuendo", kHostCubase, "Cubase"},
                      HostCase{"nuendo cubase", kHostCubase, "Cubase"},
                      HostCase{"Celemony Melodyne", kHostMelodyneStudio, "Unknown"},
                      HostCase{"Ableton Live 11", kHostAbletonLive, "Live"},
                      HostCase{"com.apple.garageband10", kHostGarageBand, "GarageBand"},
                      HostCase{"Steinberg WaveLab", kHostWaveLab, "WaveLab"},
                      HostCase{"Digital Performer", kHostDigitalPerformer, "DigitalPerformer"},
                      HostCase{"presonus studio one", kHostStudioOne, "StudioOne"},
                      HostCase{"", kHostUnknown, "Unknown"}, HostCase{nullptr, kHostUnknown, "Unknown"},
                      HostCase{"some editor", kHostUnknown, "Unknown"}));

TEST(HostName, UnknownValues) {
  char out[32];
  // None of these integers has a display name: negative ones, gaps among the named values and
  // values far beyond them all read "Unknown".
  for (int value : {-1, 0, 10, 11, 12, 19, 32, 1000}) {
    GetHostNameStr(static_cast<EHost>(value), out, sizeof(out));
    EXPECT_STREQ(out, "Unknown") << value;
  }
  GetHostNameStr(kHostVegas, out, sizeof(out));
  EXPECT_STREQ(out, "Vegas");
  // A 5-byte buffer keeps four characters plus the terminator, so the name comes out as at most
  // four characters.
  GetHostNameStr(kHostVST3TestHost, out, 5);
  EXPECT_STREQ(out, "VST3");
}

TEST(HostName, OnlyTheFirst255CharactersCount) {
  // Here the match would start at index 255, just past the first 255 characters, so it is not
  // found. With 250 spaces, "logic" ends at index 254 and is found.
  const std::string padded = std::string(255, ' ') + "logic";
  EXPECT_EQ(LookUpHost(padded.c_str()), kHostUnknown);
  const std::string inside = std::string(250, ' ') + "logic";
  EXPECT_EQ(LookUpHost(inside.c_str()), kHostLogic);
}

struct VersionCase {
  int packed;
  int decimal;
  const char* text;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.text; }

class Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Versions, DecimalAndText) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(GetDecimalVersion(c.packed), c.decimal);
  char out[32];
  GetVersionStr(c.packed, out, sizeof(out));
  EXPECT_STREQ(out, c.text);
}

// The cases fit major in the top 16 bits and minor and bug fix in the next two bytes. For
// 0x00020A03 that gives 2, 10 and 3, so decimal 2*10000 + 10*100 + 3 = 21003. The last case is
// negative as an int yet still reads major 65535, so the top bits are taken unsigned.
INSTANTIATE_TEST_SUITE_P(Cases, Versions,
                         ::testing::Values(VersionCase{0x10500, 10500, "v1.5.0"},
                                           VersionCase{0x00020A03, 21003, "v2.10.3"},
                                           VersionCase{0, 0, "v0.0.0"},
                                           VersionCase{static_cast<int>(0xFFFF0102u), 655350102, "v65535.1.2"}));

TEST(VersionsText, CutToTheBuffer) {
  char out[4];
  // A 4-byte buffer takes three characters of "v1.5.0" and then the terminator.
  GetVersionStr(0x10500, out, sizeof(out));
  EXPECT_STREQ(out, "v1.");
}

TEST(Trace, HelpersAreQuietAndSafe) {
  EXPECT_STREQ(AUSelectStr(3), "");
  EXPECT_TRUE(IsWhitespace('\t'));
  // Tab counts as whitespace but vertical tab does not.
  EXPECT_FALSE(IsWhitespace('\v'));
  char out[6];
  // ToLower writes at most size - 1 = 5 characters and terminates there, so "GH" is dropped.
  ToLower(out, "ABCdefGH", sizeof(out));
  EXPECT_STREQ(out, "abcde");
  WDL_String stamp;
  // The stamp joins month and day without a space, keeps hours and minutes, drops year and
  // seconds, and wraps it all in brackets. AppendTimestamp puts the same stamp after the text with
  // one space.
  CompileTimestamp("Dec 14 2024", "15:18:07", &stamp);
  EXPECT_STREQ(stamp.Get(), "[Dec14 15:18]");
  EXPECT_STREQ(AppendTimestamp("Dec 14 2024", "15:18:07", "built"), "built [Dec14 15:18]");
  const std::string now = CurrentTime();
  // The current time is 20 characters, with a space at index 8 and the zone offset's sign at index
  // 15, leaving four offset digits at the end.
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[8], ' ');
  EXPECT_TRUE(now[15] == '+' || now[15] == '-');
}

// The offset of one instant seen from both sides of a date line and of a
// year end: the day difference counts, whichever way round the dates are.
TEST(CurrentTime, UtcOffsetAcrossMidnightAndTheYearEnd) {
  // Years since 1900, days since 1 January.
  const auto at = [](int year, int yday, int hour, int minute) {
    std::tm t{};
    t.tm_year = year;
    t.tm_yday = yday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
  };
  struct Case {
    const char* what;
    std::tm local, utc;
    int offset;
  };
  // The day difference counts even across a year end, where tm_yday jumps back. Local year 127 day
  // 0 at 00:45 against UTC year 126 day 364 at 23:00 gives 1440 + 45 - 1380 = 105 minutes, not a
  // gap of 364 days.
  const Case cases[] = {
      {"same day, east", at(126, 100, 13, 30), at(126, 100, 12, 0), 90},
      {"same day, west", at(126, 100, 7, 0), at(126, 100, 12, 0), -300},
      {"local already tomorrow", at(126, 101, 1, 0), at(126, 100, 23, 0), 120},
      {"local still yesterday", at(126, 99, 20, 0), at(126, 100, 3, 0), -420},
      {"local in the new year", at(127, 0, 0, 45), at(126, 364, 23, 0), 105},
      {"local in the old year", at(126, 364, 19, 0), at(127, 0, 0, 30), -330},
      {"fourteen hours east, across the year", at(127, 0, 13, 0), at(126, 364, 23, 0), 840},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcOffsetMinutes(c.local, c.utc), c.offset) << c.what;
}

// The text ends in the zone's offset as sign, hours and minutes. The zone is
// process-wide: the fixture puts the one it found back.
class CurrentTimeZone : public ::testing::Test {
protected:
  // Records whether TZ was set at all, so TearDown can unset it again rather than leave it set to
  // an empty value.
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    mHadZone = zone != nullptr;
    if (zone) mSavedZone = zone;
  }
  void TearDown() override {
    if (mHadZone) {
      setenv("TZ", mSavedZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library read TZ again after the change; without it the old zone could stay
    // in effect.
    tzset();
  }
  // POSIX TZ offsets count positive to the west, so "EAST-14" is fourteen hours east and prints
  // "+1400". substr(15) keeps the sign and the four digits.
  static std::string OffsetIn(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    return std::string(CurrentTime()).substr(15);
  }

private:
  bool mHadZone = false;
  std::string mSavedZone;
};

TEST_F(CurrentTimeZone, TextEndsInTheZonesOffset) {
  EXPECT_EQ(OffsetIn("UTC0"), "+0000");
  EXPECT_EQ(OffsetIn("EAST-14"), "+1400");
  EXPECT_EQ(OffsetIn("NPT-5:45"), "+0545");
  EXPECT_EQ(OffsetIn("WEST+9:30"), "-0930");
  EXPECT_EQ(std::string(CurrentTime()).size(), 20u);
}
