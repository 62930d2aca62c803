/*
 * Checks IPlug's plain value types one at a time with GoogleTest: rectangle conversion, hit
 * testing and union, the default state of the time, text, mouse and preset records, colour
 * conversion to and from HSV, and the MIDI message builders and accessors. The HSV cases run as a
 * value-parameterised suite, and PrintTo gives each case a readable name. No test shares state
 * with another.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "WDL/IPlug/IPlugStructs.h"

TEST(Rect, DrectTruncatesTowardZero) {
  // The conversion truncates toward zero rather than flooring: 1.9 gives 1, -1.9 gives -1 (floor
  // would give -2), and 10.5 gives 10.
  const IRECT r = DRECT(1.9, -1.9, 10.5, 20.0);
  EXPECT_EQ(r, IRECT(1, -1, 10, 20));
  // -0.7 gives 0 and -3.5 gives -3, so a small negative value collapses to zero.
  const IRECT neg = DRECT(-0.7, 9.9, -3.5, 0.0);
  EXPECT_EQ(neg, IRECT(0, 9, -3, 0));
  const DRECT back = IRECT(1, 2, 3, 4);
  EXPECT_EQ(back, DRECT(1, 2, 3, 4));
}

TEST(Rect, HitTestExcludesRightAndBottomAndTheZeroRect) {
  // Left and top are inclusive, right and bottom exclusive: x runs 10..29 and y runs 20..39.
  const IRECT r(10, 20, 30, 40);
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_TRUE(r.Contains(29, 39));
  EXPECT_FALSE(r.Contains(30, 25));
  EXPECT_FALSE(r.Contains(15, 40));
  // A zero-width rectangle (left equals right) contains no point, not even its own corner.
  EXPECT_FALSE(IRECT(0, 0, 0, 50).Contains(0, 10));
  // A non-empty rectangle still contains its origin, so the zero case above is refused for being
  // empty, not for sitting at 0,0.
  EXPECT_TRUE(IRECT(0, 0, 5, 5).Contains(0, 0));
}

// Union takes the smaller left and top and the larger right and bottom: (0,0) and (20,10) here.
TEST(Rect, Union) { EXPECT_EQ(IRECT(0, 5, 10, 10).Union(IRECT(5, 0, 20, 8)), IRECT(0, 0, 20, 10)); }

TEST(Records, Defaults) {
  const ITimeInfo t;
  EXPECT_EQ(t.mTempo, 120.0);
  EXPECT_EQ(t.mSamplePos, -1.0);
  EXPECT_EQ(t.mPPQPos, -1.0);
  EXPECT_EQ(t.mLastBar, -1.0);
  EXPECT_EQ(t.mCycleStart, -1.0);
  EXPECT_EQ(t.mCycleEnd, -1.0);
  EXPECT_EQ(t.mNumerator, 4);
  EXPECT_EQ(t.mDenominator, 4);
  EXPECT_FALSE(t.mTransportIsRunning);
  EXPECT_FALSE(t.mTransportLoopEnabled);

  const IText text;
  EXPECT_STREQ(text.mFont, "Monaco");
  EXPECT_EQ(text.mSize, 10);
  EXPECT_EQ(text.mColor, DEFAULT_TEXT_COLOR);
  EXPECT_EQ(text.mTextEntryBGColor, DEFAULT_TEXT_ENTRY_BGCOLOR);
  EXPECT_EQ(text.mTextEntryFGColor, DEFAULT_TEXT_ENTRY_FGCOLOR);
  EXPECT_EQ(text.mCached, nullptr);

  const IMouseMod mod;
  // A default IMouseMod has no button or modifier flag set.
  EXPECT_FALSE(mod.L || mod.R || mod.S || mod.C || mod.A);

  const IPreset preset;
  EXPECT_FALSE(preset.mInitialized);
  EXPECT_STREQ(preset.mName, "empty");
  EXPECT_EQ(preset.mChunk.Size(), 0);
}

TEST(Records, TextFontNameIsCut) {
  // Sixty characters go in, and the stored font name is cut to 31.
  const std::string longName(60, 'f');
  const IText text(12, &COLOR_RED, longName.c_str());
  EXPECT_EQ(std::strlen(text.mFont), 31u);
  EXPECT_EQ(text.mColor, COLOR_RED);
}

// The packed form splits 0x12AB34 into red 0x12, green 0xAB and blue 0x34, and takes alpha
// separately, to match the (alpha, r, g, b) constructor.
TEST(Color, FromRgbAndAlpha) { EXPECT_EQ(IColor(0x12AB34, 200), IColor(200, 0x12, 0xAB, 0x34)); }

struct HsvCase {
  double h, s, v;
  IColor expected;
};
// Lets GoogleTest name a failing case by its h, s and v instead of dumping raw bytes.
void PrintTo(const HsvCase& c, std::ostream* os) { *os << "hsv " << c.h << " " << c.s << " " << c.v; }

class ColorHsv : public ::testing::TestWithParam<HsvCase> {};

TEST_P(ColorHsv, SetHSV) {
  const HsvCase& c = GetParam();
  // The starting alpha is 77 and every expected colour keeps 77, so SetHSV changes only the RGB
  // channels.
  IColor color(77, 1, 2, 3);
  color.SetHSV(c.h, c.s, c.v);
  EXPECT_EQ(color, c.expected);
}

// Hue is in degrees, saturation and value in percent; 50% of 255 is 127.5, which lands on 127, as
// the grey and 330-degree cases show.
INSTANTIATE_TEST_SUITE_P(Cases, ColorHsv,
                         ::testing::Values(HsvCase{0, 100, 100, IColor(77, 255, 0, 0)},
                                           HsvCase{360, 100, 100, IColor(77, 255, 0, 0)},
                                           HsvCase{120, 0, 50, IColor(77, 127, 127, 127)},
                                           HsvCase{120, 100, 100, IColor(77, 0, 255, 0)},
                                           HsvCase{240, 100, 100, IColor(77, 0, 0, 255)},
                                           HsvCase{300, 100, 100, IColor(77, 255, 0, 255)},
                                           HsvCase{330, 100, 100, IColor(77, 255, 0, 127)},
                                           // negative hues take the last sector, within the range
                                           HsvCase{-30, 100, 100, IColor(77, 255, 0, 127)},
                                           HsvCase{-90, 50, 100, IColor(77, 255, 127, 191)}));

// Pure green reads back as hue 120 with full saturation and value; SetBrightness(50) then halves
// green to 127, and black reports hue and saturation 0.
TEST(Color, GetHSVRoundTrip) {
  IColor color(255, 0, 255, 0);
  double h, s, v;
  color.GetHSV(&h, &s, &v);
  EXPECT_DOUBLE_EQ(h, 120.0);
  EXPECT_DOUBLE_EQ(s, 100.0);
  EXPECT_DOUBLE_EQ(v, 100.0);
  color.SetBrightness(50.0);
  EXPECT_EQ(color, IColor(255, 0, 127, 0));
  IColor black(255, 0, 0, 0);
  black.GetHSV(&h, &s, &v);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s, 0.0);
}

// Full bend writes the 14-bit maximum as two 127 bytes and reads back as 8191/8192, not 1.0;
// centre writes data2 64, the top seven bits of 8192.
TEST(Midi, PitchWheelBuildAndRead) {
  IMidiMsg msg;
  msg.MakePitchWheelMsg(1.0, 0);
  EXPECT_EQ(msg.mData1, 127);
  EXPECT_EQ(msg.mData2, 127);
  EXPECT_DOUBLE_EQ(msg.PitchWheel(), 8191.0 / 8192.0);
  msg.MakePitchWheelMsg(-1.0, 0);
  EXPECT_EQ(msg.mData1, 0);
  EXPECT_EQ(msg.mData2, 0);
  msg.MakePitchWheelMsg(0.0, 3);
  EXPECT_EQ(msg.mData1, 0);
  EXPECT_EQ(msg.mData2, 64);
  EXPECT_EQ(msg.Channel(), 3);
  EXPECT_EQ(msg.PitchWheel(), 0.0);
}

// Each accessor returns -1 unless the message is of its own kind, and ControlChange also needs the
// matching controller number.
TEST(Midi, AccessorsAnswerOnlyForTheirKind) {
  IMidiMsg msg;
  msg.MakeControlChangeMsg(IMidiMsg::kPan, 1.0, 2);
  EXPECT_EQ(msg.StatusMsg(), IMidiMsg::kControlChange);
  EXPECT_EQ(msg.Velocity(), -1);
  EXPECT_EQ(msg.NoteNumber(), -1);
  EXPECT_EQ(msg.ControlChange(IMidiMsg::kChannelVolume), -1.0);
  EXPECT_EQ(msg.ControlChange(IMidiMsg::kPan), 1.0);
  msg.MakeNoteOnMsg(60, 100, 5, 1);
  EXPECT_EQ(msg.NoteNumber(), 60);
  EXPECT_EQ(msg.Velocity(), 100);
  EXPECT_EQ(msg.mOffset, 5);
  EXPECT_EQ(msg.Program(), -1);
  msg.MakeNoteOffMsg(61, 0);
  EXPECT_EQ(msg.Velocity(), 0);
  EXPECT_EQ(msg.StatusMsg(), IMidiMsg::kNoteOff);
  // Neither a system status byte nor a byte below the status range maps to a channel message, so
  // both report kNone.
  const IMidiMsg system(0, 0xF0, 0, 0);
  EXPECT_EQ(system.StatusMsg(), IMidiMsg::kNone);
  const IMidiMsg running(0, 0x45, 0, 0);
  EXPECT_EQ(running.StatusMsg(), IMidiMsg::kNone);
}

TEST(Midi, StatusTexts) {
  EXPECT_STREQ(IMidiMsg::StatusMsgStr(IMidiMsg::kNoteOn), "noteon");
  EXPECT_STREQ(IMidiMsg::StatusMsgStr(IMidiMsg::kNone), "none");
  // A value outside the named statuses gets the text "unknown".
  EXPECT_STREQ(IMidiMsg::StatusMsgStr(static_cast<IMidiMsg::EStatusMsg>(5)), "unknown");
}

TEST(Midi, SysExTextFitsTheBuffer) {
  const uint8_t bytes[] = {0xF0, 0x7E, 0x00};
  char out[16];
  // Bytes are written as upper-case hex pairs separated by spaces, with no trailing space.
  SysExStr(out, sizeof(out), bytes, 3);
  EXPECT_STREQ(out, "F0 7E 00");
  // "F0 7E" needs 5 characters plus the terminator, exactly 6, so the third pair is dropped.
  SysExStr(out, 6, bytes, 3);  // two pairs fit
  EXPECT_STREQ(out, "F0 7E");
  // A two-byte buffer cannot hold even one pair and its terminator, so the output is empty; null
  // data also gives an empty string.
  SysExStr(out, 2, bytes, 3);
  EXPECT_STREQ(out, "");
  SysExStr(out, sizeof(out), nullptr, 3);
  EXPECT_STREQ(out, "");
}
