// The text-drawing stock controls, the URL button, the file selector, and
// the backgrounds the interface surface attaches.

#include <cstring>
#include <string>

#include "WDL/IPlug/IBitmapMonoText.h"
#include "tests/WDL/IPlug/stock/StockFixture.h"

namespace {
// A glyph strip of every character from the space to '~', 8 by 10 each.
constexpr int kGlyphW = 8, kGlyphH = 10, kGlyphs = 95;
// The strip starts at the space, code 32, as frame 1, so 'A' (65) is frame 34.
int GlyphFrame(char c) { return c - 31; }
}  // namespace

class BitmapText : public StockFixture {
protected:
  // A strip of 95 glyph frames of 8 by 10, stacked, as the shared glyph source for these tests.
  BitmapText() : glyphs(MakeStrip(kGlyphW, kGlyphH, kGlyphs)) {}
  // Draws text with the test glyphs. Only the alignment is set in the style, and it defaults to
  // near.
  void Draw(const char* text, IRECT r, IText::EAlign align = IText::kAlignNear, bool vCenter = false,
            bool multiline = false, int offset = 0) {
    IText style;
    style.mAlign = align;
    DrawBitmapedText(gui, glyphs, &r, &style, nullptr, text, vCenter, multiline, kGlyphW, kGlyphH, offset);
  }
  // The frame drawn in the glyph cell whose top-left corner is (x, y), 0 for none.
  int FrameAt(int x, int y) const {
    // Probes one pixel inside the cell, so a match is not confused with a neighbouring cell. Any
    // colour that is not a frame colour reads as 0.
    const LICE_pixel p = Pixel(x + 1, y + 1);
    for (int k = 1; k <= kGlyphs; ++k)
      if (p == FrameColor(k)) return k;
    return 0;
  }
  IBitmap* glyphs;
};

TEST_F(BitmapText, TwoLettersLeftAligned) {
  // Near alignment starts at x=0 and places each glyph 8 pixels after the last.
  Draw("AB", IRECT(0, 0, 100, 20));
  EXPECT_EQ(FrameAt(0, 0), 34);
  EXPECT_EQ(FrameAt(8, 0), 35);
  // Nothing is drawn after the last glyph.
  EXPECT_EQ(FrameAt(16, 0), 0);
}

TEST_F(BitmapText, AlignmentCentringOffsetAndWrapping) {
  struct Case {
    const char* what;
    const char* text;
    IRECT r;
    IText::EAlign align;
    bool vCenter, multiline;
    int offset;
    std::vector<std::pair<int, int>> cells;  // top-left corners of the glyphs, in text order
  };
  // Centred: (100-16)/2=42. Far: 100-16=84. Vertical centring: (30-10)/2=10. An offset of 3 adds
  // to each 8-pixel step, giving 11. Wrapping in 20 pixels fits two 8-wide glyphs per row, with
  // rows 10 apart.
  const Case cases[] = {
      {"centred", "AB", IRECT(0, 0, 100, 20), IText::kAlignCenter, false, false, 0, {{42, 0}, {50, 0}}},
      {"far", "AB", IRECT(0, 0, 100, 20), IText::kAlignFar, false, false, 0, {{84, 0}, {92, 0}}},
      {"vertically centred", "AB", IRECT(0, 0, 100, 30), IText::kAlignNear, true, false, 0, {{0, 10}, {8, 10}}},
      {"offset", "ABC", IRECT(0, 0, 100, 20), IText::kAlignNear, false, false, 3, {{0, 0}, {11, 0}, {22, 0}}},
      {"wrapped", "ABCDE", IRECT(0, 0, 20, 40), IText::kAlignNear, false, true, 0,
       {{0, 0}, {8, 0}, {0, 10}, {8, 10}, {0, 20}}},
  };
  for (const Case& c : cases) {
    // The bitmap is cleared before each case, so cells from the previous case cannot match.
    LICE_Clear(gui->GetDrawBitmap(), kBackground);
    Draw(c.text, c.r, c.align, c.vCenter, c.multiline, c.offset);
    for (size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_EQ(FrameAt(c.cells[i].first, c.cells[i].second), GlyphFrame(c.text[i])) << c.what << " glyph " << i;
  }
}

TEST_F(BitmapText, OneLineStopsAtTheWidthAndNothingDrawsWithoutRoom) {
  // A third glyph would end at 24, past the 20-pixel width.
  Draw("ABCDE", IRECT(0, 0, 20, 20));  // two glyphs fit
  EXPECT_EQ(FrameAt(8, 0), GlyphFrame('B'));
  EXPECT_EQ(FrameAt(16, 0), 0);

  LICE_Clear(gui->GetDrawBitmap(), kBackground);
  // None of these three calls may draw: one is narrower than a glyph, one has empty text, and one
  // has glyph width 0 with no style.
  Draw("A", IRECT(0, 0, 7, 20));  // narrower than one glyph
  Draw("", IRECT(0, 0, 100, 20));
  IRECT r(0, 0, 100, 20);
  DrawBitmapedText(gui, glyphs, &r, nullptr, nullptr, "A", false, false, 0, kGlyphH, 0);
  EXPECT_EQ(FrameAt(0, 0), 0);

  // Characters the strip has no frame for leave their cell empty.
  Draw("\x7f\x10" "A", IRECT(0, 0, 100, 20));
  EXPECT_EQ(FrameAt(0, 0), 0);
  EXPECT_EQ(FrameAt(8, 0), 0);
  EXPECT_EQ(FrameAt(16, 0), GlyphFrame('A'));
}

TEST_F(BitmapText, ControlDrawsItsTextAndMarksChangesOnly) {
  IText style;
  style.mAlign = IText::kAlignNear;
  // The text starts at the control's left edge of 10, one glyph per 8 pixels.
  auto* control = Attach(new IBitmapTextControl(&plug, IRECT(10, 10, 100, 30), glyphs, "Hi", &style, kGlyphW,
                                                kGlyphH, 0, false, false));
  control->Draw(gui);
  EXPECT_EQ(FrameAt(10, 10), GlyphFrame('H'));
  EXPECT_EQ(FrameAt(18, 10), GlyphFrame('i'));
  control->SetClean();
  // The same text does not mark the control dirty; only a change does, and the new text is then
  // read back.
  control->SetTextFromPlug("Hi");
  EXPECT_FALSE(control->IsDirty());
  control->SetTextFromPlug("Ho");
  EXPECT_TRUE(control->IsDirty());
  EXPECT_STREQ(control->GetTextForPlug(), "Ho");
}

// ---- ITextControl and ICaptionControl ---------------------------------------------------------

using TextControls = StockFixture;

TEST_F(TextControls, TextFromPlugMarksOnlyAChange) {
  IText style(14);
  auto* text = Attach(new ITextControl(&plug, IRECT(0, 0, 100, 20), &style, "start"));
  text->SetClean();
  // Setting the text that is already shown does not dirty the control.
  text->SetTextFromPlug("start");
  EXPECT_FALSE(text->IsDirty());
  text->SetTextFromPlug("next");
  EXPECT_TRUE(text->IsDirty());
  EXPECT_STREQ(text->GetDisplayedText(), "next");
  // After clearing, drawing still reports success but paints no text, so the probe pixel stays
  // background.
  text->ClearTextFromPlug();
  EXPECT_TRUE(text->Draw(gui));
  EXPECT_EQ(Pixel(5, 10), kBackground);
}

TEST_F(TextControls, IsTheValueAndNameDisplayOfAnotherControl) {
  IText style(12);
  auto* value = Attach(new ITextControl(&plug, IRECT(0, 0, 100, 20), &style));
  auto* name = Attach(new ITextControl(&plug, IRECT(0, 20, 100, 40), &style));
  auto* knob = Attach(new IKnobMultiControl(&plug, 0, 40, GraphicsTestPlug::kDouble, MakeStrip(8, 8, 3)));
  // The knob routes its displayed value and its parameter name into these two text controls when
  // it is marked dirty.
  knob->SetValDisplayControl(value);
  knob->SetNameDisplayControl(name);
  knob->SetValue(0.25);
  // Marking the knob dirty is what pushes the texts into the two displays.
  knob->SetDirty(true);
  EXPECT_STREQ(value->GetDisplayedText(), "2.5 dB");
  EXPECT_STREQ(name->GetDisplayedText(), "Gain");
}

TEST_F(TextControls, SizeFollowsTheScaleFromTheConstructedSize) {
  const IColor red(255, 255, 0, 0);
  IText style(13, &red, "Lato", IText::kStyleBold, IText::kAlignFar, 90, IText::kQualityAntiAliased);
  auto* text = Attach(new ITextControl(&plug, IRECT(0, 0, 100, 20), &style, "x"));
  gui->CacheFont(text->GetText());
  text->AfterGUIResize(1.5);
  // Sizes scale from the constructed 13, not from the previous result, so 13×2.5=32.5 gives 32.
  text->AfterGUIResize(2.5);  // from the constructed size, not the last one
  const IText* scaled = text->GetText();
  EXPECT_EQ(scaled->mSize, 32);
  // The cached font is dropped, since it no longer matches the new size; every other style field
  // is expected unchanged.
  EXPECT_EQ(scaled->mCached, nullptr);
  EXPECT_STREQ(scaled->mFont, "Lato");
  EXPECT_EQ(scaled->mColor, red);
  EXPECT_EQ(scaled->mStyle, IText::kStyleBold);
  EXPECT_EQ(scaled->mAlign, IText::kAlignFar);
  EXPECT_EQ(scaled->mOrientation, 90);
  EXPECT_EQ(scaled->mQuality, IText::kQualityAntiAliased);
}

TEST_F(TextControls, CaptionShowsTheDisplayTextWithOrWithoutTheLabel) {
  IText style(12);
  auto* withLabel = Attach(new ICaptionControl(&plug, IRECT(0, 0, 100, 20), GraphicsTestPlug::kDouble, &style));
  auto* bare = Attach(new ICaptionControl(&plug, IRECT(0, 20, 100, 40), GraphicsTestPlug::kDouble, &style, false));
  auto* enumCaption = Attach(new ICaptionControl(&plug, IRECT(0, 40, 100, 60), GraphicsTestPlug::kEnum, &style, false));
  plug.GetParam(GraphicsTestPlug::kDouble)->Set(7.5);
  // Drawing fills the displayed text. The first caption adds the label, the bare one omits it, and
  // the enum shows the name of its value.
  for (ICaptionControl* c : {withLabel, bare, enumCaption}) EXPECT_TRUE(c->Draw(gui));
  EXPECT_STREQ(withLabel->GetDisplayedText(), "7.5 dB");
  EXPECT_STREQ(bare->GetDisplayedText(), "7.5");
  EXPECT_STREQ(enumCaption->GetDisplayedText(), "Stereo");

  IMouseMod left(true), none(false);
  // A press with no button shown does nothing; a left press opens a text entry.
  bare->OnMouseDown(5, 25, &none);
  EXPECT_TRUE(gui->ShownTextEntries().empty());
  bare->OnMouseDown(5, 25, &left);
  EXPECT_EQ(gui->ShownTextEntries().size(), 1u);
  // A double click on an enum caption opens a menu instead of a text entry.
  enumCaption->OnMouseDblClick(5, 45, &none);
  EXPECT_EQ(gui->ShownMenus().size(), 1u);
}

// ---- URL button and file selector -----------------------------------------------------------

TEST_F(TextControls, UrlFallsBackToTheBackupWhenTheFirstFails) {
  IMouseMod left(true);
  auto* both = Attach(new IURLControl(&plug, IRECT(0, 0, 10, 10), "https://a", "https://b", "no browser"));
  auto* backupOnly = Attach(new IURLControl(&plug, IRECT(0, 0, 10, 10), "", "https://b"));
  auto* none = Attach(new IURLControl(&plug, IRECT(0, 0, 10, 10), nullptr));

  // When opening fails, the backup address is tried with the same title.
  both->OnMouseDown(1, 1, &left);
  EXPECT_EQ(gui->mURLs, (std::vector<std::string>{"https://a|no browser", "https://b|no browser"}));
  gui->mURLs.clear();
  gui->mOpenURLResult = true;
  // When the first address opens, the backup is not tried.
  both->OnMouseDown(1, 1, &left);
  EXPECT_EQ(gui->mURLs, (std::vector<std::string>{"https://a|no browser"}));
  gui->mURLs.clear();
  // An empty first address goes straight to the backup, and a null address opens nothing.
  backupOnly->OnMouseDown(1, 1, &left);
  none->OnMouseDown(1, 1, &left);
  EXPECT_EQ(gui->mURLs, (std::vector<std::string>{"https://b|"}));
}

TEST_F(TextControls, FileSelectorAsksStepsItsValueAndRedrawsOnceAfter) {
  IMouseMod left(true);
  // The request records the action code as a number (1 here), then the folder and the extensions.
  auto* selector = Attach(new IFileSelectorControl(&plug, IRECT(0, 0, 20, 20), -1, MakeStrip(20, 20, 1), kFileSave,
                                                   "/music", "wav aif"));
  selector->SetLastSelectedFileFromPlug("/before.wav");
  selector->SetClean();
  EXPECT_FALSE(selector->IsDirty());

  // The chosen file comes from the surface. While the choice runs, the value is 1, and the state
  // reads done afterwards.
  selector->OnMouseDown(5, 5, &left);
  EXPECT_EQ(gui->mFileRequests, (std::vector<std::string>{"1|/music|wav aif"}));
  EXPECT_DOUBLE_EQ(selector->GetValue(), 1.0);
  EXPECT_EQ(selector->GetState(), IFileSelectorControl::kFSDone);
  WDL_String file;
  selector->GetLastSelectedFileForPlug(&file);
  EXPECT_STREQ(file.Get(), "/chosen.wav");

  selector->SetClean();
  EXPECT_TRUE(selector->IsDirty());  // once for the ended choice
  // Reading the dirty flag after the choice is done resets the state to none, so the flag is set
  // only once.
  EXPECT_EQ(selector->GetState(), IFileSelectorControl::kFSNone);
  EXPECT_FALSE(selector->IsDirty());
  // With no choice running, nothing is drawn.
  selector->Draw(gui);  // not choosing: no bitmap
  EXPECT_EQ(Pixel(5, 5), kBackground);

  selector->OnMouseDown(5, 5, &left);
  // A second click leaves the value at 0.
  EXPECT_DOUBLE_EQ(selector->GetValue(), 0.0);
}

// ---- Backgrounds ------------------------------------------------------------------------------

TEST_F(TextControls, BackgroundsGoUnderEveryControl) {
  // Each background is inserted at index 0, below the controls already attached, which shifts
  // their stored layer index.
  auto* first = Attach(new IInvisibleSwitchControl(&plug, IRECT(0, 0, 10, 10), -1));
  const int* firstLayer = first->GetLayerIndexPtr();
  const int before = gui->GetNControls();
  const IColor blue(255, 0, 0, 255);
  gui->AttachPanelBackground(&blue);
  ASSERT_EQ(gui->GetNControls(), before + 1);
  auto* panel = dynamic_cast<IPanelControl*>(gui->GetControl(0));
  ASSERT_NE(panel, nullptr);
  // The panel covers the whole 400 by 300 surface, so the bottom-right pixel (399, 299) is blue.
  EXPECT_EQ(*panel->GetRECT(), IRECT(0, 0, 400, 300));
  EXPECT_EQ(*firstLayer, before);
  panel->Draw(gui);
  EXPECT_EQ(Pixel(399, 299), LICE_RGBA(0, 0, 255, 255));

  // No image of that name: a bitmap control with nothing to draw still goes first.
  gui->AttachBackground(9999, "missing.png");
  ASSERT_EQ(gui->GetNControls(), before + 2);
  auto* background = dynamic_cast<IBitmapControl*>(gui->GetControl(0));
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->ParamIdx(), -1);
  EXPECT_EQ(background->GetBlend()->mMethod, IChannelBlend::kBlendClobber);
  EXPECT_TRUE(background->Draw(gui));
  EXPECT_EQ(*firstLayer, before + 1);
  EXPECT_EQ(gui->GetControl(1), panel);
}
