// INI settings files: reading by section and key, writing without losing
// what the file already holds, and never writing past the caller's buffer.
#include <gtest/gtest.h>

#include <ostream>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "standins/SWELL/swell.h"

namespace {

class IniFile : public ::testing::Test {
 protected:
  // The path is only named here; the file exists only once a test writes it.
  void SetUp() override {
    char pattern[] = "/tmp/swell_ini_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/Settings.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Binary mode writes the text byte for byte, so CRLF and junk bytes reach the parser unchanged.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string contents() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The default "-1.0" lets an absent key show up as a distinct string.
  std::string get(const char* section, const char* key, const char* def = "-1.0") {
    char buf[128];
    GetPrivateProfileString(section, key, def, buf, sizeof buf, path.c_str());
    return buf;
  }

  std::string dir, path;
};

struct ReadCase {
  const char* name;
  const char* file;
  const char* section;
  const char* key;
  const char* expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniRead : public IniFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniRead, FindsTheValue) {
  write(GetParam().file);
  EXPECT_EQ(get(GetParam().section, GetParam().key), GetParam().expected);
}

// Names are matched without regard to case and with blanks trimmed. Only the first matching
// section is searched, the first of repeated keys wins, and a value keeps everything after the
// first '='.
INSTANTIATE_TEST_SUITE_P(
    Files, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[gui]\nguiscale=1.5\n", "gui", "guiscale", "1.5"},
        ReadCase{"case_of_names_ignored", "[GUI]\nGuiScale=2\n", "gui", "guiscale", "2"},
        ReadCase{"blanks_trimmed", "  [ gui ]  \n  guiscale  =  0.75  \n", "gui", "guiscale", "0.75"},
        ReadCase{"crlf_lines", "[gui]\r\nguiscale=3\r\n", "gui", "guiscale", "3"},
        ReadCase{"no_final_newline", "[gui]\nguiscale=3", "gui", "guiscale", "3"},
        ReadCase{"key_in_other_section", "[other]\nguiscale=9\n[gui]\nx=1\n", "gui", "guiscale", "-1.0"},
        ReadCase{"key_before_any_section", "guiscale=9\n[gui]\n", "gui", "guiscale", "-1.0"},
        ReadCase{"first_of_repeated_keys", "[gui]\nguiscale=1\nguiscale=2\n", "gui", "guiscale", "1"},
        ReadCase{"section_repeated_later", "[gui]\na=1\n[x]\n[gui]\nguiscale=5\n", "gui", "guiscale", "-1.0"},
        ReadCase{"comment_is_not_a_key", "[gui]\n;guiscale=4\n#guiscale=4\n", "gui", "guiscale", "-1.0"},
        ReadCase{"empty_value", "[gui]\nguiscale=\n", "gui", "guiscale", ""},
        ReadCase{"value_with_equals", "[gui]\nk=a=b\n", "gui", "k", "a=b"},
        ReadCase{"binary_junk_around", "\x01\x02garbage\n[gui]\nguiscale=1.25\n\xff\xfe", "gui", "guiscale", "1.25"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFile, MissingFileReadsTheDefault) {
  EXPECT_EQ(get("gui", "guiscale"), "-1.0");
  char buf[8] = "xxxxxxx";
  // A null default with no file empties the buffer and returns 0.
  EXPECT_EQ(GetPrivateProfileString("gui", "guiscale", nullptr, buf, sizeof buf, path.c_str()), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(get("gui", "guiscale", "x"), "x");
  // The integer reader also falls back to its default when the file is missing.
  EXPECT_EQ(GetPrivateProfileInt("gui", "n", -1, path.c_str()), -1);
}

TEST_F(IniFile, ValueIsTruncatedToTheBuffer) {
  write("[gui]\nguiscale=1.000000000000000\n");
  char buf[6];
  std::memset(buf, '#', sizeof buf);
  char guard[4] = "ok";
  // The size passed is 5 of buf's 6 bytes, so 4 characters plus the terminator are copied and 4 is
  // returned. buf[5] keeps its '#', showing nothing was written past the given size.
  EXPECT_EQ(GetPrivateProfileString("gui", "guiscale", "", buf, 5, path.c_str()), 4);
  EXPECT_STREQ(buf, "1.00");
  EXPECT_EQ(buf[5], '#');
  EXPECT_STREQ(guard, "ok");
  char one[1] = {'z'};
  // Size 1 leaves room only for the terminator, and size 0 must write nothing at all.
  EXPECT_EQ(GetPrivateProfileString("gui", "guiscale", "", one, 1, path.c_str()), 0);
  EXPECT_EQ(one[0], '\0');
  char untouched = 'q';
  EXPECT_EQ(GetPrivateProfileString("gui", "guiscale", "", &untouched, 0, path.c_str()), 0);
  EXPECT_EQ(untouched, 'q');
}

TEST_F(IniFile, WriteCreatesFileAndReadsBack) {
  ASSERT_TRUE(WritePrivateProfileString("gui", "guiscale", "1.000000000000000", path.c_str()));
  // A new file gets the section header and key=value with no spaces, each line ending in a single
  // newline.
  EXPECT_EQ(contents(), "[gui]\nguiscale=1.000000000000000\n");
  EXPECT_EQ(get("gui", "guiscale"), "1.000000000000000");
}

TEST_F(IniFile, WriteReplacesInPlaceAndKeepsEverythingElse) {
  write("; made by hand\n[other]\nkeep=me\n\n[GUI]\nfoo = bar\nGuiScale = 1.0\nlooks odd\n[last]\nz=1\n");
  ASSERT_TRUE(WritePrivateProfileString("gui", "guiscale", "2.5", path.c_str()));
  // The key keeps its original spelling "GuiScale" but loses the blanks around '='. Every other
  // line, including the comment, the blank line and "looks odd", stays byte for byte.
  EXPECT_EQ(contents(),
            "; made by hand\n[other]\nkeep=me\n\n[GUI]\nfoo = bar\nGuiScale=2.5\nlooks odd\n[last]\nz=1\n");
}

TEST_F(IniFile, WriteAddsKeyAtTheEndOfItsSection) {
  write("[gui]\na=1\n\n[next]\nb=2\n");
  ASSERT_TRUE(WritePrivateProfileString("gui", "guiscale", "3", path.c_str()));
  // The new key goes after the section's last key and before the blank line that separates it from
  // the next section.
  EXPECT_EQ(contents(), "[gui]\na=1\nguiscale=3\n\n[next]\nb=2\n");
  ASSERT_TRUE(WritePrivateProfileString("new", "k", "v", path.c_str()));
  EXPECT_EQ(get("new", "k"), "v");
  EXPECT_EQ(get("next", "b"), "2");
}

TEST_F(IniFile, WriteRefusesWhatCannotBeReadBack) {
  const char* p = path.c_str();
  // Each of these refusals covers a name or value that could not be read back as written: nulls,
  // an empty section, a blank key, ']' in a section, '=' or a leading ';' in a key, a newline in a
  // value, or a missing folder.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", nullptr, "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "k", nullptr, p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "k", "v", nullptr));
  EXPECT_FALSE(WritePrivateProfileString("", "k", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "  ", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("g]ui", "k", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "a=b", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", ";k", "v", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "k", "line\nbreak", p));
  EXPECT_FALSE(WritePrivateProfileString("gui", "k", "v", (dir + "/missing/Settings.ini").c_str()));
  // None of the refused writes may create the file.
  EXPECT_EQ(access(p, F_OK), -1);  // nothing was created
}

TEST_F(IniFile, HugeFileReadsAsMissing) {
  // The key sits at the start, but the file is over 5 MiB, and the whole file reads as missing.
  std::string big = "[gui]\nguiscale=2\n" + std::string(5 * 1024 * 1024, ';');
  write(big);
  EXPECT_EQ(get("gui", "guiscale"), "-1.0");
}

TEST_F(IniFile, TwoWritersSeeEachOther) {
  ASSERT_TRUE(WritePrivateProfileString("gui", "guiscale", "1.5", path.c_str()));
  EXPECT_EQ(get("gui", "guiscale"), "1.5");
  ASSERT_TRUE(WritePrivateProfileString("gui", "guiscale", "2.0", path.c_str()));
  EXPECT_EQ(get("gui", "guiscale"), "2.0");
  // No temporary file is left beside the settings.
  EXPECT_EQ(std::system(("test $(ls '" + dir + "' | wc -l) -eq 1").c_str()), 0);
}

struct IntCase {
  const char* value;
  int expected;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << "\"" << c.value << "\""; }

class IniInt : public IniFile, public ::testing::WithParamInterface<IntCase> {};

// Leading blanks and a sign are accepted, parsing stops at the first non-digit, no digits give 0,
// and overflow clamps to INT_MAX or INT_MIN.
TEST_P(IniInt, ParsesLeadingDecimalDigits) {
  write(std::string("[s]\nn=") + GetParam().value + "\n");
  EXPECT_EQ(GetPrivateProfileInt("s", "n", -1, path.c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IniInt,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"  -7  ", -7}, IntCase{"+3", 3},
                                           IntCase{"12abc", 12}, IntCase{"abc", 0}, IntCase{"", 0},
                                           IntCase{"1.9", 1}, IntCase{"99999999999999999999", INT_MAX},
                                           IntCase{"-99999999999999999999", INT_MIN}));

}  // namespace
