#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Readout.h"
#include "tests/Projects/Quorvel_Loudness_Meter/objects/ObjectsFixture.h"

namespace {

struct TextCase {
  const char* name;
  double value;
  qlm::ReadoutFormat format;
  const char* expected;
};

qlm::ReadoutFormat Format(bool isLoudness, bool luOnly, bool lk, bool relative, int target = -23) {
  qlm::ReadoutFormat f;
  f.isLoudness = isLoudness;
  f.luOnly = luOnly;
  f.lkNaming = lk;
  f.relative = relative;
  f.target = target;
  return f;
}

TEST(ReadoutText, FollowsValueUnitAndScale) {
  const TextCase cases[] = {
      {"at -70 no value", -70.0, Format(true, false, false, false), "-"},
      {"just above -70", -69.96, Format(true, false, false, false), "-70.0 LUFS"},
      {"absolute LK naming", -23.44, Format(true, false, true, false), "-23.4 LKFS"},
      {"relative shifts by target", -20.04, Format(true, false, false, true), "3.0 LU"},
      {"relative LK", -20.04, Format(true, false, true, true), "3.0 LK"},
      {"range never shifted", 7.25, Format(true, true, false, true), "7.2 LU"},
      {"range absolute still LU", 7.25, Format(true, true, false, false), "7.2 LU"},
      {"range LK", 7.25, Format(true, true, true, false), "7.2 LK"},
      {"true peak never shifted", -0.5, Format(false, false, true, true), "-0.5 dB"},
      {"no value on true peak", -100.0, Format(false, false, false, false), "-"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(qlm::ReadoutText(c.value, c.format), c.expected) << c.name;
}

TEST(ReadoutText, TruePeakColourThreshold) {
  struct Case {
    double value, threshold;
    bool red;
  } cases[] = {
      {-1.05, -1.0, true},   // within 0.1 below
      {-1.2, -1.0, false},
      {-0.5, -1.0, true},    // above
      {-1.02, -0.95, false}, // the threshold is taken as -0.9
      {-0.9, -0.95, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qlm::TruePeakOverThreshold(c.value, c.threshold), c.red) << c.value << " vs " << c.threshold;
}

TEST(ReadoutRipple, FadesOutAfterTwentyThreeDraws) {
  qlm::ReadoutRipple ripple;
  ripple.Restart(40, 50);
  int draws = 0;
  std::vector<int> alphas;
  while (ripple.Running() && draws < 100) {
    ripple.Advance();
    alphas.push_back(ripple.alpha);
    ++draws;
  }
  EXPECT_EQ(draws, 23);
  EXPECT_EQ(ripple.radius, 230);
  ASSERT_GE(alphas.size(), 3u);
  EXPECT_EQ(alphas[0], 72);
  EXPECT_EQ(alphas[1], 69);
  EXPECT_EQ(alphas[2], 65);
}

class ReadoutControl : public ::testing::Test {
 protected:
  ReadoutControl() : ui(200.0) {
    peak = ui.Add(new TextReadout(ui.plug.get(), ui.base, IRECT(0, 0, 100, 40), IColor(255, 255, 255, 255), 20.0,
                                  false, &lk, &target, true, false));
    shortTerm = ui.Add(new TextReadout(ui.plug.get(), ui.base, IRECT(150, 0, 300, 40), IColor(255, 255, 255, 255),
                                       20.0, true, &lk, &target, false, false));
    ui.Attach();
  }
  ~ReadoutControl() override { KeepPictureOnFailure(ui); }

  std::atomic<bool> lk{false};
  std::atomic<int> target{-23};
  ObjectsInterface ui;
  TextReadout* peak = nullptr;
  TextReadout* shortTerm = nullptr;
};

TEST_F(ReadoutControl, MaxHoldKeepsLargestUntilClicked) {
  peak->ShowReading(-6.0);
  peak->ShowReading(-9.0);
  EXPECT_DOUBLE_EQ(peak->ShownValue(), -6.0);
  EXPECT_DOUBLE_EQ(peak->HeldMaximum(), -6.0);

  // The click resets the maximum but leaves the number until the next reading.
  peak->OnMouseDown(10, 10, nullptr);
  EXPECT_DOUBLE_EQ(peak->HeldMaximum(), -100.0);
  EXPECT_DOUBLE_EQ(peak->ShownValue(), -6.0);
  peak->ShowReading(-9.0);
  EXPECT_DOUBLE_EQ(peak->ShownValue(), -9.0);

  // Without max hold the reading is shown as it comes.
  shortTerm->ShowReading(-6.0);
  shortTerm->ShowReading(-9.0);
  EXPECT_DOUBLE_EQ(shortTerm->ShownValue(), -9.0);
}

TEST_F(ReadoutControl, ClickRippleStartsAtDesignUnitPoint) {
  // At 200 % a click at pixel (61, 41) is design point (30, 20).
  peak->OnMouseDown(61, 41, nullptr);
  EXPECT_EQ(peak->Ripple().centreX, 30);
  EXPECT_EQ(peak->Ripple().centreY, 20);
  EXPECT_EQ(peak->Ripple().radius, 0);
  EXPECT_EQ(peak->Ripple().alpha, 255);
  EXPECT_TRUE(peak->IsDirty());
}

TEST_F(ReadoutControl, RippleStaysInsideTheReadout) {
  peak->ShowReading(-100.0);
  for (int i = 0; i < 23; ++i) ui.DrawAll();  // let the start-up ripple run out
  peak->OnMouseDown(190, 40, nullptr);          // near the right edge (design 95, 20)
  ui.DrawAll();
  ui.DrawAll();
  ui.DrawAll();  // radius 30
  const unsigned background = Rgb(IColor(255, 20, 20, 20));
  EXPECT_NE(ui.Pixel(186, 30), background);  // inside, under the ripple
  EXPECT_EQ(ui.Pixel(206, 30), background);  // beyond the right edge
}

TEST_F(ReadoutControl, TextFollowsRelativeScaleAndNaming) {
  shortTerm->ShowReading(-20.04);
  ui.DrawAll();
  EXPECT_STREQ(shortTerm->Text(), "-20.0 LUFS");
  ui.SetParam(qlm::kRelativeScale, 1.0);
  lk = true;
  ui.DrawAll();
  EXPECT_STREQ(shortTerm->Text(), "3.0 LK");
  peak->ShowReading(-0.5);
  ui.DrawAll();
  EXPECT_STREQ(peak->Text(), "-0.5 dB");
}

// A readout puts back its last picture while its text and colour are the
// same; a new reading, a colour over the threshold or a new unit must reach
// the screen. Each row draws the changed state once from scratch, then the
// old state until it is kept, then the changed state again: that draw must
// show the fresh picture.
TEST_F(ReadoutControl, AKeptReadoutGivesWayToAChange) {
  for (int i = 0; i < 23; ++i) ui.DrawAll();  // let the start-up ripple run out
  // Each change sets its old or its changed state.
  auto set = [this](const std::string& what, bool changed) {
    if (what == "reading") {
      shortTerm->ShowReading(changed ? -18.0 : -20.0);
    } else if (what == "over the threshold") {
      peak->ResetHeldMaximum();
      peak->ShowReading(changed ? 0.5 : -3.0);
    } else {
      ui.SetParam(qlm::kRelativeScale, changed);
    }
  };
  auto screen = [this] {
    std::vector<unsigned> pixels;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 600; ++x) pixels.push_back(ui.Pixel(x, y));
    return pixels;
  };
  for (const char* change : {"reading", "over the threshold", "relative scale"}) {
    set(change, true);
    ui.DrawAll();
    const std::vector<unsigned> fresh = screen();
    set(change, false);
    for (int draw = 0; draw < 3; ++draw) ui.DrawAll();
    ASSERT_NE(screen(), fresh) << change << ": the change shows nothing";
    set(change, true);
    ui.DrawAll();
    EXPECT_EQ(screen(), fresh) << change;
    set(change, false);
  }
}

// The audio road marks a readout dirty at every sample; it asks for a
// redraw only when what it shows would change, and until a draw has shown
// that whole.
TEST_F(ReadoutControl, IsDirtyOnlyWhenWhatItShowsWouldChange) {
  for (int i = 0; i < 23; ++i) ui.DrawAll();  // let the start-up ripple run out
  shortTerm->ShowReading(-20.0);
  peak->ShowReading(-2.0);
  ui.SetParam(qlm::kTruePeakThreshold, -6.0);  // the peak shows red
  ui.DrawAll();
  struct Step {
    const char* what;
    std::function<void()> apply;
    TextReadout* readout;
    bool dirty;
  };
  const Step steps[] = {
      {"a reading with the same text", [this] { shortTerm->ShowReading(-20.01); }, shortTerm, false},
      {"a new text", [this] { shortTerm->ShowReading(-18.0); }, shortTerm, true},
      {"the relative scale", [this] { ui.SetParam(qlm::kRelativeScale, 1.0); }, shortTerm, true},
      {"the unit naming", [this] { lk = true; }, shortTerm, true},
      {"the colour alone", [this] { ui.SetParam(qlm::kTruePeakThreshold, 0.0); }, peak, true},
      {"a click", [this] { peak->OnMouseDown(10, 10, nullptr); }, peak, true},
  };
  for (const Step& step : steps) {
    step.apply();
    EXPECT_EQ(step.readout->IsDirty(), step.dirty) << step.what;
    for (int i = 0; i < 23; ++i) ui.DrawAll();
    EXPECT_FALSE(step.readout->IsDirty()) << step.what << ", once drawn";
  }
  // A pass over part of the readout leaves the rest showing the old text.
  shortTerm->ShowReading(-30.0);
  IRECT part(300, 0, 400, 80);  // pixels: the left third of the short-term readout
  ui.graphics->Draw(&part);
  EXPECT_TRUE(shortTerm->IsDirty());
  ui.DrawAll();
  EXPECT_FALSE(shortTerm->IsDirty());
}

}  // namespace
