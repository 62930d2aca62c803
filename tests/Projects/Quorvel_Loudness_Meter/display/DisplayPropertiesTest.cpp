// The history view state: the window table, the visible range, the per-sample
// recomputation and the redraw handshake.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DisplayProperties.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_TimeInfo.h"
#include "tests/Projects/Quorvel_Loudness_Meter/display/DisplayFixture.h"

TEST(WindowSizeTable, MapsEachIndexToItsLength) {
  struct Case {
    int index, slots;
  };
  const Case cases[] = {
      {0, 500},         {1, 1000},        {3, 3000},        {4, 6000},           {12, 54000},         {13, 60000},
      {22, 330000},     {23, 360000},     {41, 19 * 360000}, {42, 20 * 360000}, {43, 22 * 360000}, {44, 24 * 360000},
      {45, 777},        {-1, 777},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowSlotsForIndex(c.index, 777), c.slots) << "index " << c.index;
  EXPECT_EQ(WindowSlotsForParamValue(44.9, 777), 24 * 360000);
  EXPECT_EQ(WindowSlotsForParamValue(-0.5, 777), 500);  // truncated toward zero
  EXPECT_EQ(WindowSlotsForParamValue(std::nan(""), 777), 777);
  EXPECT_EQ(WindowSlotsForParamValue(1e12, 777), 777);
}

TEST(VisibleSlots, WindowOverTheRecordedSlots) {
  struct Case {
    int entriesNow, scroll, window, historySize, first, count;
  };
  const Case cases[] = {
      {300, 0, 1000, 300, 0, 300},        // history shorter than the window
      {5000, 1000, 1000, 5000, 3000, 1000},
      {300, 400, 1000, 300, 0, 0},        // window ends before slot 0
      {300, -100, 1000, 300, 0, 300},     // right edge after "now"
      {800, 0, 1000, 500, 0, 500},        // "now" beyond the recorded slots
      {3000, 0, 1000, 500, 500, 0},       // window wholly after them
      {2147483647, -2147483647, 1000, 10, 10, 0},  // no overflow at the limits
  };
  for (const Case& c : cases) {
    const VisibleSlots slots = ComputeVisibleSlots(c.entriesNow, c.scroll, c.window, c.historySize);
    EXPECT_EQ(slots.first, c.first) << "entries " << c.entriesNow << " scroll " << c.scroll;
    EXPECT_EQ(slots.count, c.count) << "entries " << c.entriesNow << " scroll " << c.scroll;
  }
}

TEST(VisibleSlots, SamplesPerPixel) {
  EXPECT_EQ(SamplesPerPixelFor(48000.0, 1000), 1010);
  EXPECT_EQ(SamplesPerPixelFor(48000.0, 24 * 360000), 8730947);
  EXPECT_EQ(SamplesPerPixelFor(48000.0, 0), 0);
  EXPECT_EQ(SamplesPerPixelFor(0.0, 1000), 0);
}

namespace {

// A view over a real engine fed with silence at 48 kHz.
class DisplayPropertiesTest : public ::testing::Test {
 protected:
  DisplayPropertiesTest() : engine(&plug), timeline(&plug), view(&plug, &engine, &timeline) {
    plug.SetSampleRate(48000.0);
    engine.Prepare(48000.0, 2);
    silence.assign(2, std::vector<double>(kSamplesPerSlot * 100, 0.0));
    for (auto& channel : silence) inputs.push_back(channel.data());
  }
  void FeedSlots(int slots) {
    while (slots > 0) {
      const int now = std::min(slots, 100);
      engine.ProcessBlock(inputs.data(), 0, now * kSamplesPerSlot);
      slots -= now;
    }
  }
  // One recomputation, as the next sample after a pixel's worth would do.
  void Recompute() {
    view.mCounter = 1;
    view.CalculateProperties();
  }
  void SetTracking(bool on) { plug.GetParam(8)->Set(on ? 1.0 : 0.0); }

  static constexpr int kSamplesPerSlot = 480;
  DisplayPlug plug;
  LoudnessMeter engine;
  TimeInfo timeline;
  DisplayProperties view;
  std::vector<std::vector<double>> silence;
  std::vector<double*> inputs;
};

}  // namespace

TEST_F(DisplayPropertiesTest, StartsAsAnInvisibleControlThatIsAlwaysDirty) {
  EXPECT_EQ(view.ParamIdx(), -1);
  view.SetRECT(IRECT(5, 5, 100, 100));
  view.SetDrawRECT(IRECT(5, 5, 100, 100));
  EXPECT_TRUE(view.IsDirty());
  EXPECT_EQ(view.GetRECT()->R, 1);
  EXPECT_EQ(view.GetDrawRECT()->B, 1);
  EXPECT_TRUE(view.Draw(nullptr));
}

TEST_F(DisplayPropertiesTest, RecomputesOncePerPixelsWorthOfSamples) {
  struct Case {
    int samplesPerPixel;
    std::vector<int> recomputingCalls;  // 1-based, over 9 calls
  };
  const Case cases[] = {{4, {1, 5, 9}}, {0, {1, 3, 5, 7, 9}}, {1, {1, 3, 5, 7, 9}}, {2, {1, 3, 5, 7, 9}}};
  for (const Case& c : cases) {
    view.mCounter = 1;
    view.mSamplesPerPixel = c.samplesPerPixel;
    std::vector<int> seen;
    for (int call = 1; call <= 9; ++call) {
      view.mRedrawRequest = false;
      view.CalculateProperties();
      if (view.mRedrawRequest) seen.push_back(call);
    }
    EXPECT_EQ(seen, c.recomputingCalls) << "samples per pixel " << c.samplesPerPixel;
  }
}

TEST_F(DisplayPropertiesTest, ARunOfSamplesStepsAndRecomputesAsSampleBySample) {
  struct Case {
    int samplesPerPixel, counter, samples;
  };
  const Case cases[] = {{4, 1, 1}, {4, 2, 3}, {4, 2, 4}, {4, 3, 512}, {0, 5, 7}, {100, 50, 50}, {100, 50, 52}};
  for (const Case& c : cases) {
    view.mSamplesPerPixel = c.samplesPerPixel;
    view.mCounter = c.counter;
    view.mRedrawRequest = false;
    bool recomputedStepwise = false;
    for (int i = 0; i < c.samples; ++i) {
      view.CalculateProperties();
      recomputedStepwise = recomputedStepwise || view.mRedrawRequest;
    }
    const int counterStepwise = view.mCounter;

    view.mCounter = c.counter;
    view.mRedrawRequest = false;
    view.CalculateProperties(c.samples);
    EXPECT_EQ(view.mCounter, counterStepwise) << c.samplesPerPixel << " " << c.counter << " " << c.samples;
    EXPECT_EQ(bool(view.mRedrawRequest), recomputedStepwise) << c.samplesPerPixel << " " << c.counter << " " << c.samples;
  }
}

TEST_F(DisplayPropertiesTest, FirstTickBeforeAnyViewRecomputesEverySecondSample) {
  view.IsDirty();  // window still 0 when samples per pixel is taken
  EXPECT_EQ(view.mSamplesPerPixel, 0);
  view.IsDirty();  // now the window of index 1 counts
  EXPECT_EQ(view.mWindow, 1000);
  EXPECT_EQ(view.mSamplesPerPixel, 1010);
}

TEST_F(DisplayPropertiesTest, UntrackedViewKeepsItsSlotsAndTrackedViewFollowsNow) {
  FeedSlots(1500);
  ASSERT_EQ(engine.HistoryLength10(), 1500);
  SetTracking(true);
  Recompute();
  EXPECT_EQ(view.mHistorySize, 1500);
  EXPECT_EQ(view.mFirstVisible, 500);
  EXPECT_EQ(view.mVisibleCount, 1000);

  SetTracking(false);
  FeedSlots(100);
  Recompute();
  EXPECT_FALSE(view.mTracking);
  EXPECT_EQ(view.mScroll, 100);
  EXPECT_EQ(view.mFirstVisible, 500);

  SetTracking(true);
  FeedSlots(100);
  Recompute();
  EXPECT_EQ(view.mScroll, 100);
  EXPECT_EQ(view.mFirstVisible, 600);
}

TEST_F(DisplayPropertiesTest, TimeCodePlacesNowFromThePosition) {
  timeline.mTimeCode = true;
  struct Case {
    int64_t position;
    int entriesNow;
  };
  const Case cases[] = {{-5000, 0}, {0, 0}, {479, 0}, {480, 1}, {48000 * 3, 300}};
  for (const Case& c : cases) {
    timeline.mPosition = c.position;
    Recompute();
    EXPECT_EQ(view.mEntriesNow, c.entriesNow) << "position " << c.position;
  }
  plug.SetSampleRate(0.0);  // no rate yet: nothing to divide by
  timeline.mPosition = 48000;
  Recompute();
  EXPECT_EQ(view.mEntriesNow, 0);
}

TEST_F(DisplayPropertiesTest, ResetRequestMovesTheViewToNow) {
  SetTracking(false);
  for (bool timeCode : {true, false}) {
    timeline.mTimeCode = timeCode;
    view.mWindow = 1000;
    view.mScroll = 555;
    view.mResetRequest = true;
    // Recomputing while the request is pending leaves the scroll alone.
    FeedSlots(3);
    Recompute();
    EXPECT_EQ(view.mScroll, 555);
    view.IsDirty();
    EXPECT_EQ(view.mScroll, timeCode ? -100 : 0) << "time code " << timeCode;
    EXPECT_FALSE(view.mResetRequest);
  }
}

TEST_F(DisplayPropertiesTest, HandshakeRedrawsAtTheTickAfterEveryRequest) {
  // Each row: request raised before the tick?, acknowledge after the tick.
  struct Tick {
    bool raise;
    bool redraw;
  };
  const Tick ticks[] = {
      {false, false}, {true, true},  {false, false},  // one request, one redraw, back to idle
      {true, true},   {true, true},  {false, false},  // a request while acknowledged is not lost
      {true, true},   {false, false},
  };
  int n = 0;
  for (const Tick& t : ticks) {
    if (t.raise) view.RequestRedraw();
    EXPECT_TRUE(view.IsDirty());
    EXPECT_EQ(view.RedrawNow(), t.redraw) << "tick " << n;
    ++n;
  }
  EXPECT_FALSE(view.mRedrawRequest);
}

// After the histories were emptied with no audio to follow, the tick takes
// in the emptied measurement as the next processed sample would: nothing
// left to show, an untracked view keeping its distance to "now", a redraw.
TEST_F(DisplayPropertiesTest, ATickAfterAResetRecomputesAsTheNextSampleWould) {
  SetTracking(false);
  FeedSlots(1500);
  Recompute();
  view.mScroll = 200;
  view.IsDirty();
  view.IsDirty();  // back to idle
  ASSERT_EQ(view.mVisibleCount, 1000);

  engine.ResetAllBuffers();
  const int left = int(engine.HistoryLength10());  // the slot being written, if any
  ASSERT_LE(left, 1);
  view.IsDirty();  // a tick alone knows nothing of the reset
  EXPECT_EQ(view.mHistorySize, 1500);
  view.RequestRecompute();
  view.IsDirty();
  EXPECT_EQ(view.mHistorySize, left);
  EXPECT_EQ(view.mEntriesNow, left);
  EXPECT_EQ(view.mVisibleCount, 0);
  EXPECT_EQ(view.mScroll, 200 + left - 1500);
  EXPECT_TRUE(view.RedrawNow());
}
