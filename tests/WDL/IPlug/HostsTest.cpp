#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "WDL/IPlug/Hosts.h"
#include "WDL/IPlug/Log.h"

struct HostCase {
  const char* name;
  EHost expected;
  const char* displayName;
};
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
  for (int value : {-1, 0, 10, 11, 12, 19, 32, 1000}) {
    GetHostNameStr(static_cast<EHost>(value), out, sizeof(out));
    EXPECT_STREQ(out, "Unknown") << value;
  }
  GetHostNameStr(kHostVegas, out, sizeof(out));
  EXPECT_STREQ(out, "Vegas");
  GetHostNameStr(kHostVST3TestHost, out, 5);
  EXPECT_STREQ(out, "VST3");
}

TEST(HostName, OnlyTheFirst255CharactersCount) {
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

INSTANTIATE_TEST_SUITE_P(Cases, Versions,
                         ::testing::Values(VersionCase{0x10500, 10500, "v1.5.0"},
                                           VersionCase{0x00020A03, 21003, "v2.10.3"},
                                           VersionCase{0, 0, "v0.0.0"},
                                           VersionCase{static_cast<int>(0xFFFF0102u), 655350102, "v65535.1.2"}));

TEST(VersionsText, CutToTheBuffer) {
  char out[4];
  GetVersionStr(0x10500, out, sizeof(out));
  EXPECT_STREQ(out, "v1.");
}

TEST(Trace, HelpersAreQuietAndSafe) {
  EXPECT_STREQ(AUSelectStr(3), "");
  EXPECT_TRUE(IsWhitespace('\t'));
  EXPECT_FALSE(IsWhitespace('\v'));
  char out[6];
  ToLower(out, "ABCdefGH", sizeof(out));
  EXPECT_STREQ(out, "abcde");
  WDL_String stamp;
  CompileTimestamp("Dec 14 2024", "15:18:07", &stamp);
  EXPECT_STREQ(stamp.Get(), "[Dec14 15:18]");
  EXPECT_STREQ(AppendTimestamp("Dec 14 2024", "15:18:07", "built"), "built [Dec14 15:18]");
  const std::string now = CurrentTime();
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[8], ' ');
  EXPECT_TRUE(now[15] == '+' || now[15] == '-');
}
