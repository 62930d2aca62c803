// Cursors are recorded; fonts come from a file path or a family name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "standins/SWELL/swell.h"
#include "standins/SWELL/swell_font.h"

namespace {

TEST(Cursor, SettingRecordsTheShape) {
  // The recorded cursor persists across tests in the process, so it is reset before the initial 0
  // is expected.
  SWELL_ResetCursorForTesting();
  EXPECT_EQ(SWELL_GetCursorIdForTesting(), 0);
  for (int id : {IDC_SIZENWSE, IDC_SIZEWE, IDC_SIZENS, IDC_ARROW}) {
    HCURSOR c = SWELL_LoadCursor(id);
    ASSERT_NE(c, nullptr) << id;
    // Loading the same shape twice must give the identical handle.
    EXPECT_EQ(SWELL_LoadCursor(id), c);  // one shared handle per shape
    SWELL_SetCursor(c);
    EXPECT_EQ(SWELL_GetCursorIdForTesting(), id);
  }
}

TEST(Cursor, UnknownShapeIsNullAndSettingNullChangesNothing) {
  // Setting a known shape first makes the test independent of what earlier tests left recorded.
  SWELL_SetCursor(SWELL_LoadCursor(IDC_SIZENS));
  EXPECT_EQ(SWELL_LoadCursor(12345), nullptr);
  // 12345 is not a known shape, so the load gives null, and setting null must leave IDC_SIZENS
  // recorded.
  SWELL_SetCursor(SWELL_LoadCursor(12345));
  EXPECT_EQ(SWELL_GetCursorIdForTesting(), IDC_SIZENS);
}

// Only height, weight and face vary; the other CreateFont arguments are zero.
HFONT makeFont(int height, const char* face, int weight = FW_NORMAL) {
  return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

TEST(Font, FromFilePathHasTheRequestedCellHeight) {
  HFONT font = makeFont(24, QLM_TEST_FONT);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->face, nullptr);
  // FreeType metrics are 26.6 fixed point, so dividing by 64 gives pixels. The descender is
  // negative, so ascender minus descender is the full cell height.
  const FT_Size_Metrics& m = font->face->size->metrics;
  EXPECT_NEAR((m.ascender - m.descender) / 64.0, 24.0, 1.0);
  DeleteFont(font);
}

TEST(Font, NegativeHeightAsksForTheEm) {
  HFONT font = makeFont(-24, QLM_TEST_FONT);
  ASSERT_NE(font, nullptr);
  // A negative height sets the em size directly, so pixels per em equals 24.
  EXPECT_EQ(font->face->size->metrics.y_ppem, 24);
  DeleteFont(font);
}

TEST(Font, FamilyNameFindsAnInstalledFace) {
  HFONT lato = makeFont(12, "Lato");
  ASSERT_NE(lato, nullptr);
  // The face is looked up by family name and must report exactly that family.
  EXPECT_STREQ(lato->face->family_name, "Lato");
  DeleteFont(lato);
  // An uninstalled family still gives a usable stand-in face.
  HFONT other = makeFont(12, "Arial", FW_BOLD);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->face, nullptr);
  DeleteFont(other);
}

// A missing file, a null face, height 0, an oversized height of 1<<30 and a text file posing as a
// font all give null. DeleteFont must accept null.
TEST(Font, UnloadableRequestsGiveNull) {
  EXPECT_EQ(makeFont(12, "/no/such/font.ttf"), nullptr);
  EXPECT_EQ(makeFont(12, nullptr), nullptr);
  EXPECT_EQ(makeFont(0, QLM_TEST_FONT), nullptr);
  EXPECT_EQ(makeFont(1 << 30, QLM_TEST_FONT), nullptr);
  const char* junk = "/tmp/swell_font_junk.ttf";
  std::ofstream(junk) << "not a font at all";
  EXPECT_EQ(makeFont(12, junk), nullptr);
  std::remove(junk);
  DeleteFont(nullptr);
}

}  // namespace
