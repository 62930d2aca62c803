// The bar meter, its marker, the labels and the rounded box: geometry as plain
// numbers, then a few pixels on the headless surface.
#include <gtest/gtest.h>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Meter.h"
#include "tests/Projects/Quorvel_Loudness_Meter/display/DisplayFixture.h"

TEST(MainMeterGeometry, SplitsTheBarAtSplitUp) {
  // 300 units over 60 dB from 0: 5 units per dB.
  struct Case {
    double level;
    int offset, split;
    double lowerTop, upperTop;
  };
  const Case cases[] = {
      {-30.0, 0, -14, 150.0, 150.0},  // below split: one colour only
      {-14.0, 0, -14, 70.0, 70.0},    // at split: no second-colour area
      {-4.0, 0, -14, 70.0, 20.0},     // above split: 50 units in the second colour
      {-4.0, 0, 5, 20.0, 20.0},       // split above the offset: all below-split colour
      {10.0, 0, -14, 70.0, -50.0},    // above the top: clipped by the rectangle
      {1e-11, 0, -14, 70.0, 0.0},     // before any sample: practically 0 LUFS
  };
  for (const Case& c : cases) {
    const MainMeterGeometry g = ComputeMainMeterGeometry(300.0, c.level, c.offset, c.split, 60.0);
    EXPECT_NEAR(g.lowerTop, c.lowerTop, 1e-9) << "level " << c.level;
    EXPECT_NEAR(g.upperTop, c.upperTop, 1e-9) << "level " << c.level;
  }
  const MainMeterGeometry noZoom = ComputeMainMeterGeometry(300.0, -30.0, 0, -14, 0.0);
  EXPECT_EQ(noZoom.lowerTop, 0.0);  // no division by zero
}

TEST(MeterTriangleGeometry, FollowsTheLevelButKeepsItsLowerHalfInside) {
  struct Case {
    double level;
    int size;
    double tip;
  };
  const Case cases[] = {
      {-30.0, 14, 150.0}, {0.0, 14, 0.0}, {-200.0, 14, 293.0}, {-200.0, 15, 293.0}, {12.0, 14, -60.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ComputeTriangleTipY(0.0, 300.0, c.level, 0, 60.0, c.size), c.tip) << "level " << c.level;
}

TEST(TextFit, ShortFormWhenTextAndMarginsReachTheBox) {
  EXPECT_TRUE(TextNeedsShortForm(200.0, 50.0, 300.0));  // exactly as wide
  EXPECT_FALSE(TextNeedsShortForm(199.0, 50.0, 300.0));
  EXPECT_TRUE(TextNeedsShortForm(10.0, 0.0, 0.0));
}

class MeterDrawTest : public DisplayFixture {};

TEST_F(MeterDrawTest, BarShowsBothColoursWithTheSplitBetween) {
  plug->GetParam(0)->Set(0.0);
  plug->GetParam(1)->Set(-14.0);
  plug->GetParam(2)->Set(60.0);
  auto* meter = Attach(new MainMeter(plug.get(), base, IRECT(10, 10, 30, 310), kRedColour, kBlueColour));
  meter->SetLevel(-4.0);
  DrawAll();
  EXPECT_EQ(Pixel(20, 300), Rgb(kRedColour));         // below split
  EXPECT_EQ(Pixel(20, 81), Rgb(kRedColour));          // just below split (y 80)
  EXPECT_EQ(Pixel(20, 79), Rgb(kBlueColour));         // just above split
  EXPECT_EQ(Pixel(20, 31), Rgb(kBlueColour));         // just below the level (y 30)
  EXPECT_EQ(Pixel(20, 29), Rgb(kBackgroundColour));   // above the level
  EXPECT_EQ(Pixel(35, 200), Rgb(kBackgroundColour));  // outside the rectangle
}

TEST_F(MeterDrawTest, BarFarBelowTheScaleLeavesOnlyTheBaseLine) {
  auto* meter = Attach(new MainMeter(plug.get(), base, IRECT(10, 10, 30, 310), kRedColour, kBlueColour));
  meter->SetLevel(-200.0);
  DrawAll();
  EXPECT_EQ(Pixel(20, 309), Rgb(kRedColour));  // the base line's inner half
  EXPECT_EQ(Pixel(20, 300), Rgb(kBackgroundColour));
}

TEST_F(MeterDrawTest, MarkerPointsLeftAtItsLevel) {
  plug->GetParam(0)->Set(0.0);
  plug->GetParam(2)->Set(60.0);
  auto* marker = Attach(new MeterTriangle(plug.get(), base, IRECT(40, 10, 60, 310), kWhite, 14));
  marker->SetLevel(-30.0);  // tip at y 160
  DrawAll();
  EXPECT_EQ(Pixel(58, 160), Rgb(kWhite));  // wide end on the right
  EXPECT_EQ(Pixel(58, 155), Rgb(kWhite));
  EXPECT_EQ(Pixel(42, 155), Rgb(kBackgroundColour));  // narrow toward the tip
  EXPECT_EQ(Pixel(58, 170), Rgb(kBackgroundColour));
}

TEST_F(MeterDrawTest, RoundedBoxFillsButLeavesItsCorners) {
  Attach(new RoundedRect(plug.get(), base, IRECT(100, 100, 200, 150), kBlueColour, 10.0));
  DrawAll();
  EXPECT_EQ(Pixel(150, 125), Rgb(kBlueColour));
  EXPECT_EQ(Pixel(100, 100), Rgb(kBackgroundColour));
  EXPECT_EQ(Pixel(101, 125), Rgb(kBlueColour));
}

TEST_F(MeterDrawTest, LabelsDrawTheirTextAndAnEmptyStringNothing) {
  static const char kTitle[] = "Quorvel Loudness Meter - BETA";
  Attach(new TextDraw(plug.get(), base, kTitle, 14.0, kWhite, IRECT(0, 0, 300, 30), _qcairo_text_w_left,
                      _qcairo_text_h_center));
  WDL_String empty;
  Attach(new TextDrawWDLString(plug.get(), base, &empty, 14.0, kWhite, IRECT(0, 40, 300, 70), _qcairo_text_w_left,
                               _qcairo_text_h_center));
  DrawAll();
  EXPECT_TRUE(AnyInk(0, 0, 300, 30));
  EXPECT_FALSE(AnyInk(0, 40, 300, 70));
}

TEST_F(MeterDrawTest, FittedTitleFallsBackToItsShortFormWhenNarrow) {
  static const char kTitle[] = "Quorvel Loudness Meter - BETA";
  static const char kShort[] = "QRV-B";
  auto make = [&](IRECT r) {
    auto* label = Attach(new TextDraw(plug.get(), base, kTitle, 12.0, kWhite, r, _qcairo_text_w_left,
                                      _qcairo_text_h_center));
    label->mShortText = kShort;
    label->mMargin = 50.0;
    label->mFitMode = true;
  };
  make(IRECT(0, 0, 300, 30));   // wide: the full text, centred
  make(IRECT(0, 40, 200, 70));  // narrow: the short form, centred
  DrawAll();
  EXPECT_TRUE(AnyInk(190, 0, 230, 30));   // the full text reaches far right of the middle
  EXPECT_FALSE(AnyInk(0, 40, 70, 70));    // the short text stays near the middle
  EXPECT_FALSE(AnyInk(130, 40, 200, 70));
  EXPECT_TRUE(AnyInk(80, 40, 120, 70));
}
