// The history graph and its overview strip against reference pictures, for
// each history length and history window. The references are kept in
// pictures/reference/; QLM_WRITE_REFERENCE_PICTURES=1 writes them anew from
// the code under test instead of comparing. Every column, wide or narrow, is
// the resampling kernel's own value, so a picture matches its reference
// within 2 levels per channel everywhere.

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "HistoryWindow.h"
#include "tests/Projects/Quorvel_Loudness_Meter/MeterBundleSuite.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Parameters.h"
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

// The largest difference of one colour channel between two pictures of one size.
int WorstChannelDifference(const LICE_IBitmap& shown, const LICE_IBitmap& expected) {
  int worst = 0;
  for (int y = 0; y < shown.getHeight(); ++y)
    for (int x = 0; x < shown.getWidth(); ++x)
      for (int shift : {0, 8, 16}) {
        const LICE_pixel a = LICE_GetPixel(&shown, x, y), b = LICE_GetPixel(&expected, x, y);
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
      }
  return worst;
}

template <class T>
T* Find(IGraphics& graphics) {
  for (int i = 0; i < graphics.GetNControls(); ++i)
    if (auto* control = dynamic_cast<T*>(graphics.GetControl(i))) return control;
  return nullptr;
}

std::string ReferencePath(const Case& c) {
  return std::string(QLM_REFERENCE_PICTURES) + "/history_" + c.name + ".png";
}

class HistoryPicturesTest : public WithMeterBundle<::testing::TestWithParam<Case>> {};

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
  const int worst = WorstChannelDifference(*drawn, *reference);
  EXPECT_LE(worst, 2);
  if (worst > 2) LICE_KeepPicture(drawn.get(), (std::string("history_") + c.name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryPicturesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name).replace(std::string(info.param.name).find('_'), 1, "_window_"); });

// The graph and the strip put back their last picture, and their columns,
// while nothing they draw changed. After each kind of change, a window that
// has been drawing all along shows exactly what a window that kept no
// picture shows.
struct Change {
  const char* name;
  void (*apply)(HistoryWindow&);
  // Whether the window to compare with draws before the change too (so its
  // views follow the audio as the other's do), or only after it (so nothing
  // it read before can be in its picture).
  bool freshDrawsBefore = true;
};

const Change kChanges[] = {
    {"nothing", [](HistoryWindow&) {}},
    {"offset", [](HistoryWindow& w) { w.SetParameter(qlm::kOffset, -5.0); }},
    {"split", [](HistoryWindow& w) { w.SetParameter(qlm::kSplitUp, -30.0); }},
    {"zoom", [](HistoryWindow& w) { w.SetParameter(qlm::kZoom, 30.0); }},
    {"short_term_off", [](HistoryWindow& w) { w.SetParameter(qlm::kShortTermHistogram, 0.0); }},
    {"momentary_off", [](HistoryWindow& w) { w.SetParameter(qlm::kMomentaryHistogram, 0.0); }},
    {"true_peak_threshold", [](HistoryWindow& w) { w.SetParameter(qlm::kTruePeakThreshold, -12.0); }},
    {"relative_scale", [](HistoryWindow& w) { w.SetParameter(qlm::kRelativeScale, 1.0); }},
    {"history_window", [](HistoryWindow& w) { w.ChooseWindow(kDayWindow); }},
    // Only the selector box and the graph move; the strip's curves stay.
    {"scroll", [](HistoryWindow& w) {
       w.SetParameter(qlm::kTracking, 0.0);
       DisplayProperties* view = Find<DisplayProperties>(w.Graphics());
       view->mScroll.store(kSlotsPerMinute / 3);
       view->UpdateVisibleRange();
       view->RequestRedraw();
     }},
    {"audio", [](HistoryWindow& w) {
       w.RunTransport();
       for (int tick = 0; tick < 5; ++tick) {
         w.Play(20);
         w.Tick();
       }
     }},
    // Old slots written again: neither the length nor the layout changes.
    {"rewritten_slots", [](HistoryWindow& w) {
       w.RunTransportFrom(kSlotsPerMinute / 2);
       w.Play(100);
       w.Tick();
     }, false},
};

// A full draw in two halves, each cutting the graph and the strip: no kept
// picture is put back, every control draws afresh.
void DrawAfresh(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  IRECT dirty;
  graphics.IsDirty(&dirty);
  const int middle = window.HistoryRegion().MW();
  IRECT left(0, 0, middle, graphics.Height()), right(middle, 0, graphics.Width(), graphics.Height());
  graphics.Draw(&left);
  graphics.Draw(&right);
}

class KeptPicturesTest : public WithMeterBundle<::testing::TestWithParam<Change>> {};

TEST_P(KeptPicturesTest, AfterAChangeTheWindowShowsAFreshDraw) {
  HistoryWindow drawing(kSlotsPerMinute, 1.0), fresh(kSlotsPerMinute, 1.0);
  drawing.ChooseWindow(kTenSecondWindow);  // a window every slot of audio moves
  fresh.ChooseWindow(kTenSecondWindow);
  for (int i = 0; i < 3; ++i) {  // the pictures are kept from the second draw on
    drawing.DrawAll();
    if (GetParam().freshDrawsBefore) DrawAfresh(fresh);
  }
  GetParam().apply(drawing);
  GetParam().apply(fresh);
  drawing.DrawAll();
  DrawAfresh(fresh);
  const IRECT region = drawing.HistoryRegion();
  std::unique_ptr<LICE_MemBitmap> shown(CopyRegion(drawing.Graphics().GetDrawBitmap(), region));
  std::unique_ptr<LICE_MemBitmap> expected(CopyRegion(fresh.Graphics().GetDrawBitmap(), region));
  // A composite cut by the halves' clip may round one level apart.
  EXPECT_LE(WorstChannelDifference(*shown, *expected), 1);
  if (HasFailure()) LICE_KeepPicture(shown.get(), (std::string("kept_") + GetParam().name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptPicturesTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick repaints only the dirty controls' rectangles. A window ticking so
// shows what a window given the same audio shows when each of its ticks
// draws the whole union of the dirty rectangles, in two halves, so that
// every control meeting the union draws afresh.
void TickInHalves(HistoryWindow& window) {
  IGraphics& graphics = window.Graphics();
  IRECT dirty;
  if (!graphics.IsDirty(&dirty)) return;
  const int middle = dirty.MW();
  IRECT left(dirty.L, dirty.T, middle, dirty.B), right(middle, dirty.T, dirty.R, dirty.B);
  graphics.Draw(&left);
  graphics.Draw(&right);
}

class TickedWindow : public WithMeterBundle<::testing::Test> {};

TEST_F(TickedWindow, ShowsWhatTicksDrawingTheWholeUnionShow) {
  for (double scale : {1.0, 2.0}) {
    HistoryWindow ticking(kSlotsPerMinute, scale), whole(kSlotsPerMinute, scale);
    for (HistoryWindow* window : {&ticking, &whole}) {
      window->ChooseWindow(kTenSecondWindow);
      window->DrawAll();
      window->RunTransport();
    }
    for (int tick = 0; tick < 8; ++tick) {
      ticking.Play(2);
      whole.Play(2);
      ticking.Tick();
      TickInHalves(whole);
    }
    const IRECT all(0, 0, ticking.Graphics().Width(), ticking.Graphics().Height());
    std::unique_ptr<LICE_MemBitmap> shown(CopyRegion(ticking.Graphics().GetDrawBitmap(), all));
    std::unique_ptr<LICE_MemBitmap> expected(CopyRegion(whole.Graphics().GetDrawBitmap(), all));
    // A composite cut by the halves' clip may round one level apart.
    EXPECT_LE(WorstChannelDifference(*shown, *expected), 1) << "at scale " << scale;
    if (HasFailure()) LICE_KeepPicture(shown.get(), "ticked_window");
  }
}

}  // namespace
