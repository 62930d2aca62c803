// The history graph and its overview strip against reference pictures, for
// each history length and history window. The references are kept in
// pictures/reference/; QLM_WRITE_REFERENCE_PICTURES=1 writes them anew from
// the code under test instead of comparing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "HistoryWindow.h"
#include "WDL/IPlug/IGraphics.h"
#include "standins/LICE/lice_picture.h"

using namespace qlm::pictures;

namespace {

struct Case {
  const char* name;
  int64_t slots;
  int window;
};

const Case kCases[] = {
    {"1min_10s", kSlotsPerMinute, kTenSecondWindow}, {"1min_24h", kSlotsPerMinute, kDayWindow},
    {"1h_10s", kSlotsPerHour, kTenSecondWindow},     {"1h_24h", kSlotsPerHour, kDayWindow},
    {"24h_10s", kSlotsPerDay, kTenSecondWindow},     {"24h_24h", kSlotsPerDay, kDayWindow},
};

std::string ReferencePath(const Case& c) {
  return std::string(QLM_REFERENCE_PICTURES) + "/history_" + c.name + ".png";
}

class HistoryPicturesTest : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() {
    savedFolder = getcwd(nullptr, 0);
    RegisterFontBundle(QLM_TEST_BUNDLE);
  }
  static void TearDownTestSuite() {
    UnregisterFontBundle();
    if (savedFolder && chdir(savedFolder) != 0) ADD_FAILURE() << "cannot return to " << savedFolder;
    std::free(savedFolder);
    savedFolder = nullptr;
  }

 private:
  static char* savedFolder;
};
char* HistoryPicturesTest::savedFolder = nullptr;

TEST_P(HistoryPicturesTest, HistoryDisplaysMatchTheReference) {
  const Case& c = GetParam();
  HistoryWindow window(c.slots, 1.0);
  window.ChooseWindow(c.window);
  window.DrawAll();
  std::unique_ptr<LICE_MemBitmap> drawn(CopyRegion(window.Graphics().GetDrawBitmap(), window.HistoryRegion()));
  const char* write = std::getenv("QLM_WRITE_REFERENCE_PICTURES");
  if (write && *write == '1') {
    ASSERT_TRUE(LICE_WritePNG(ReferencePath(c).c_str(), drawn.get(), false));
    return;
  }
  std::unique_ptr<LICE_IBitmap> reference(LICE_LoadPNG(ReferencePath(c).c_str()));
  ASSERT_TRUE(reference) << ReferencePath(c);
  ASSERT_EQ(reference->getWidth(), drawn->getWidth());
  ASSERT_EQ(reference->getHeight(), drawn->getHeight());
  int worst = 0, beyond = 0;
  for (int y = 0; y < drawn->getHeight(); ++y) {
    for (int x = 0; x < drawn->getWidth(); ++x) {
      const LICE_pixel a = LICE_GetPixel(drawn.get(), x, y), b = LICE_GetPixel(reference.get(), x, y);
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        worst = std::max(worst, d);
        if (d > 2) ++beyond;
      }
    }
  }
  EXPECT_EQ(beyond, 0) << "worst channel difference " << worst;
  if (HasFailure()) {
    LICE_KeepPicture(drawn.get(), (std::string("history_") + c.name).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryPicturesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name).replace(std::string(info.param.name).find('_'), 1, "_window_"); });

}  // namespace
