// The settings file is outside input: what any text in it reads as, where
// the file lives, and that nothing is written without a usable folder.

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "tests/QCAIRO/InterfaceFixture.h"

namespace {

// One text and its expected reading: whether the parser accepts it, and the value it yields when
// it does.
struct ScaleTextCase {
  const char* label;
  const char* text;
  bool usable;
  double value;
};
void PrintTo(const ScaleTextCase& c, std::ostream* os) { *os << c.label; }

class ScaleText : public ::testing::TestWithParam<ScaleTextCase> {};

TEST_P(ScaleText, OnlyFinitePositiveNumbersAreUsable) {
  // The preset -7 is a sentinel. A rejected text must leave the output untouched, so a partial
  // write would show up here.
  double value = -7.0;
  EXPECT_EQ(ParseGUIScaleText(GetParam().text, &value), GetParam().usable);
  EXPECT_DOUBLE_EQ(value, GetParam().usable ? GetParam().value : -7.0);
}

// Blanks around the number, a leading plus sign and an exponent are accepted. The text must be a
// whole number with a point: "1.5x" and "1,5" fail. Zero, negatives, nan, inf and 1e999 (which
// overflows to infinity) are rejected because only finite positive numbers can serve as a scale.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScaleText,
    ::testing::Values(ScaleTextCase{"Written", "1.000000000000000", true, 1.0},
                      ScaleTextCase{"Blanks", "  2.5\t", true, 2.5}, ScaleTextCase{"Plus", "+1.5", true, 1.5},
                      ScaleTextCase{"Exponent", "1e9", true, 1e9}, ScaleTextCase{"Empty", "", false, 0.0},
                      ScaleTextCase{"Word", "abc", false, 0.0}, ScaleTextCase{"Zero", "0", false, 0.0},
                      ScaleTextCase{"Negative", "-2", false, 0.0}, ScaleTextCase{"NaN", "nan", false, 0.0},
                      ScaleTextCase{"Infinity", "inf", false, 0.0}, ScaleTextCase{"Overflow", "1e999", false, 0.0},
                      ScaleTextCase{"TrailingGarbage", "1.5x", false, 0.0},
                      ScaleTextCase{"CommaDecimal", "1,5", false, 0.0}),
    [](const ::testing::TestParamInfo<ScaleTextCase>& info) { return std::string(info.param.label); });

TEST(SettingsNumbers, WrittenWithFifteenDecimalsAndAPoint) {
  char text[128];
  // Numbers are written with fifteen decimals and a point, matching the "Written" case that the
  // parser reads back.
  FormatSettingsDouble(1.0, text, sizeof(text));
  EXPECT_STREQ(text, "1.000000000000000");
  FormatSettingsDouble(2.25, text, sizeof(text));
  EXPECT_STREQ(text, "2.250000000000000");
  // A value that is not a number is written as -1. The parser rejects -1, so reading that file
  // back falls to the default.
  FormatSettingsDouble(NAN, text, sizeof(text));
  EXPECT_STREQ(text, "-1.000000000000000");
}

// On the first start, the vendor and product folders under the documents folder are created. A
// settings file holding guiscale=1 is written to them, and the ratio starts at 1.
TEST(SettingsFile, FirstStartCreatesTheFoldersAndWritesScaleOne) {
  TempFolder documents;
  Interface ui(documents.Path());
  const fs::path file = fs::path(documents.Path()) / "Quorvel" / "Quorvel Loudness Meter BETA" / "Settings.ini";
  EXPECT_EQ(ui.resize->GetSettingsPath(), file.string());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_NE(ReadFile(file.string()).find("guiscale=1.000000000000000"), std::string::npos);
  EXPECT_DOUBLE_EQ(ui.resize->GetGUIScaleRatio(), 1.0);
}

// One settings text, the scale expected right after construction, and whether construction wrote 1
// back into the file.
struct HostileCase {
  const char* label;
  const char* fileText;  // null: no file
  double atConstruction;
  bool rewritten;  // construction replaced the value by 1.0
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileSettings : public ::testing::TestWithParam<HostileCase> {
 protected:
  // The product folder is created first, so the file can be written before any interface exists
  // and is read during construction.
  void SetUp() override {
    folder = fs::path(documents.Path()) / "Quorvel" / "Quorvel Loudness Meter BETA";
    fs::create_directories(folder);
    file = (folder / "Settings.ini").string();
  }
  TempFolder documents;
  fs::path folder;
  std::string file;
};

TEST_P(HostileSettings, NeverAbortAndKeepTheScaleWithinItsLimits) {
  // A null text leaves no file at all, which is the "Missing" case.
  if (GetParam().fileText) WriteFile(file, std::string("[gui]\nguiscale=") + GetParam().fileText + "\n");
  Interface ui(documents.Path());
  // Unusable text reads as 1. Usable text is clamped to the range 0.5 to 4: 1e9 and 40 give 4, and
  // 0.1 gives 0.5.
  EXPECT_DOUBLE_EQ(ui.resize->GetGUIScaleRatio(), GetParam().atConstruction);
  if (GetParam().rewritten) {
    EXPECT_NE(ReadFile(file).find("guiscale=1.000000000000000"), std::string::npos);
  }
  // The window keeps its design size: only a usable scale may limit it.
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowWidth(), 1050.0);
  EXPECT_DOUBLE_EQ(ui.resize->GetWindowHeight(), 600.0);
  ui.resize->ResizeAtGUIOpen();
  // At the view open the graphics become 1050 and 600 times the scale, truncated. For 1.75 that is
  // 1837 by 1050.
  EXPECT_EQ(ui.graphics->Width(), int(1050 * GetParam().atConstruction));
  EXPECT_EQ(ui.graphics->Height(), int(600 * GetParam().atConstruction));

  // The same text met again at a view open keeps the scale in its limits.
  ui.resize->SetGUIScaleRatio(2.0);
  if (GetParam().fileText) WriteFile(file, std::string("[gui]\nguiscale=") + GetParam().fileText + "\n");
  ui.resize->ResizeAtGUIOpen();
  const double scale = ui.resize->GetGUIScaleRatio();
  EXPECT_TRUE(std::isfinite(scale));
  EXPECT_GE(scale, 0.5);
  EXPECT_LE(scale, 4.0);
  EXPECT_LE(ui.graphics->Width(), kMaxPixelSide);
}

// The cases with unusable text are the ones that expect the file to be rewritten to 1. Clamped and
// in-range values keep the text that is already in the file.
INSTANTIATE_TEST_SUITE_P(
    Values, HostileSettings,
    ::testing::Values(HostileCase{"Missing", nullptr, 1.0, true}, HostileCase{"Word", "abc", 1.0, true},
                      HostileCase{"Zero", "0", 1.0, true}, HostileCase{"Negative", "-2", 1.0, true},
                      HostileCase{"NaN", "nan", 1.0, true}, HostileCase{"Infinity", "inf", 1.0, true},
                      HostileCase{"Huge", "1e9", 4.0, false},
                      HostileCase{"Forty", "40", 4.0, false}, HostileCase{"Small", "0.1", 0.5, false},
                      HostileCase{"InRange", "1.75", 1.75, false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

TEST(SettingsFile, ValueOfAnotherInstanceIsTakenAtViewOpenWithinTheLimits) {
  TempFolder documents;
  Interface ui(documents.Path());
  // The file is changed after construction, as another instance would change it. The next view
  // open takes 7.5 and clamps it to 4.
  WriteFile(ui.resize->GetSettingsPath(), "[gui]\nguiscale=7.5\n");
  ui.resize->ResizeAtGUIOpen();
  EXPECT_DOUBLE_EQ(ui.resize->GetGUIScaleRatio(), 4.0);
}

// The parameter is the documents path handed to the interface.
class NoDocumentsFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(NoDocumentsFolder, MeansNoSettingsFileAndScaleOne) {
  TempFolder cwd;
  const fs::path before = fs::current_path();
  // The working directory is moved into an empty temporary folder, so any file written through a
  // relative path would appear there and fail the final check.
  fs::current_path(cwd.Path());  // where a relative path would land
  {
    // The inner scope destroys the interface before the directory check, so anything written
    // during destruction is caught as well.
    Interface ui(GetParam());
    // An empty or relative documents path counts as no folder: the settings path is empty and the
    // scale is 1.
    EXPECT_STREQ(ui.resize->GetSettingsPath(), "");
    EXPECT_DOUBLE_EQ(ui.resize->GetGUIScaleRatio(), 1.0);
    ui.resize->SetGUIScaleRatio(2.0);
    ui.resize->ResizeGraphics();  // would write the new scale
    // The new scale of 2 still resizes the graphics to 2100 pixels, even though nothing is stored.
    EXPECT_EQ(ui.graphics->Width(), 2100);
  }
  EXPECT_TRUE(fs::is_empty(cwd.Path()));
  // Restores the working directory, so later tests do not run inside a removed folder.
  fs::current_path(before);
}

// The names are built from the index because the path strings contain '.' and '/', which gtest
// does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Paths, NoDocumentsFolder, ::testing::Values("", "Documents", "./Documents"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Path") + std::to_string(info.index);
                         });

}  // namespace
