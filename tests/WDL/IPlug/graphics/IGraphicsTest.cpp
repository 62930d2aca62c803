// The interface surface: frame rate, back buffer, dirty scan, strict
// drawing, layers, value routing and parameter prompts.

#include <gtest/gtest.h>

#include <cmath>

#include "GraphicsFixture.h"
#include "WDL/IPlug/IParam.h"
#include "WDL/IPlug/IPopupMenu.h"

namespace {

// All-zero rectangle, used both as a control rectangle that covers nothing and as the starting
// value for dirty scans.
const IRECT kZero(0, 0, 0, 0);

// A full frame: what the window layer does on each timer tick.
bool Frame(IGraphics* gui) {
  // When nothing is dirty the frame returns false without drawing; otherwise it returns Draw's
  // result over the dirty union.
  IRECT r;
  if (!gui->IsDirty(&r)) return false;
  return gui->Draw(&r);
}

// A frame rate of zero or below falls back to 120, and a positive rate is kept as given.
TEST(IGraphicsConstruction, FrameRateDefaultsTo120) {
  GraphicsTestPlug plug;
  struct Case { int fps; int expected; };
  for (const Case& c : {Case{0, 120}, Case{-5, 120}, Case{60, 60}}) {
    IGraphicsHeadless gui(&plug, 10, 10, c.fps);
    EXPECT_EQ(gui.FPS(), c.expected) << c.fps;
  }
}

// ---- back buffer --------------------------------------------------------------------

TEST(IGraphicsBackBuffer, PrepDrawMakesThePaddedBufferOfTheDesignSize) {
  // The surface's design size is 400x300; the back buffer matches it, and each row's span is a
  // multiple of 4.
  AttachedSurface s;
  ASSERT_NE(s.gui->GetBits(), nullptr);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getWidth(), 400);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getHeight(), 300);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getRowSpan() % 4, 0);
}

// The buffer is remade at the new size, with the row span padded up to a multiple of 4 (401
// becomes 404). The plug-in is told the new size exactly once, and a repeat of the same size sends
// no second notice.
TEST(IGraphicsBackBuffer, ResizeRemakesTheBufferAndTellsThePlugOnce) {
  AttachedSurface s;
  s.gui->Resize(401, 200);
  EXPECT_EQ(s.gui->Width(), 401);
  EXPECT_EQ(s.gui->Height(), 200);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getWidth(), 401);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getRowSpan(), 404);
  ASSERT_EQ(s.plug.mResizes.size(), 1u);
  EXPECT_EQ(s.plug.mResizes[0], std::make_pair(401, 200));

  s.gui->Resize(401, 200);  // unchanged: the headless window ignores it
  EXPECT_EQ(s.plug.mResizes.size(), 1u);
}

// A width of 40000 is cut to LICE_MAX_BITMAP_SIDE, and a height of -3 or 0 is raised to 1. This
// holds both for Resize and for a first PrepDraw.
TEST(IGraphicsBackBuffer, SidesAreKeptWithinWhatCairoCanDraw) {
  AttachedSurface s;
  s.gui->Resize(40000, -3);
  EXPECT_EQ(s.gui->Width(), LICE_MAX_BITMAP_SIDE);
  EXPECT_EQ(s.gui->Height(), 1);
  EXPECT_EQ(s.gui->GetDrawBitmap()->getWidth(), LICE_MAX_BITMAP_SIDE);

  GraphicsTestPlug plug;
  IGraphicsHeadless fresh(&plug, 40000, 0);
  fresh.PrepDraw();
  EXPECT_EQ(fresh.Width(), LICE_MAX_BITMAP_SIDE);
  EXPECT_EQ(fresh.Height(), 1);
}

// The allocator returns null for the 800x600 resize only, and is reset before anything else
// allocates. The old buffer, the old size and the plug-in's silence all show that a failed
// allocation changes nothing.
TEST(IGraphicsBackBuffer, FailedAllocationKeepsTheOldBuffer) {
  AttachedSurface s;
  const LICE_pixel* before = s.gui->GetBits();
  LICE_SetPixelAllocatorForTesting([](size_t) -> void* { return nullptr; });
  s.gui->Resize(800, 600);
  LICE_SetPixelAllocatorForTesting(nullptr);
  EXPECT_EQ(s.gui->GetBits(), before);
  EXPECT_EQ(s.gui->Width(), 400);
  EXPECT_EQ(s.gui->Height(), 300);
  EXPECT_TRUE(s.plug.mResizes.empty());
}

// ---- dirty scan -----------------------------------------------------------------------

struct DirtyControl {
  // Pixel rectangle of one control, and whether it stays dirty; a freshly added control starts
  // dirty, so only clean ones need SetClean.
  IRECT rect;
  bool dirty;
};
struct DirtyScanCase {
  const char* name;
  std::vector<DirtyControl> controls;
  bool expectedDirty;
  IRECT expectedRect;
};

// Dirty rectangles are united: (10,10,20,20) and (30,5,40,15) give (10,5,40,20). An all-zero dirty
// control makes the scan return true but adds no area, whichever side of a real rectangle it falls
// on. When nothing is dirty, the caller's rectangle is left untouched.
TEST(IGraphicsDirtyScan, UnionOfDirtyPixelRectangles) {
  const IRECT sentinel(1, 2, 3, 4);
  const std::vector<DirtyScanCase> cases = {
      {"nothing dirty leaves the caller's rectangle", {{IRECT(10, 10, 20, 20), false}}, false, sentinel},
      {"empty list", {}, false, sentinel},
      {"two dirty controls", {{IRECT(10, 10, 20, 20), true}, {IRECT(30, 5, 40, 15), true}}, true, IRECT(10, 5, 40, 20)},
      {"clean control adds nothing",
       {{IRECT(10, 10, 20, 20), true}, {IRECT(0, 0, 400, 300), false}}, true, IRECT(10, 10, 20, 20)},
      {"all-zero dirty control adds nothing but counts", {{kZero, true}}, true, kZero},
      {"all-zero first, then a rectangle", {{kZero, true}, {IRECT(10, 10, 20, 20), true}}, true, IRECT(10, 10, 20, 20)},
      {"rectangle, then all-zero", {{IRECT(10, 10, 20, 20), true}, {kZero, true}}, true, IRECT(10, 10, 20, 20)},
  };
  for (const DirtyScanCase& c : cases) {
    AttachedSurface s;
    for (const DirtyControl& d : c.controls) {
      RecordingControl* control = s.Add(d.rect);
      if (!d.dirty) control->SetClean();
    }
    // Clean cases start from the sentinel to prove the rectangle is not written; dirty cases start
    // from all zero so that the all-zero case has a known result.
    IRECT r = c.expectedDirty ? kZero : sentinel;
    EXPECT_EQ(s.gui->IsDirty(&r), c.expectedDirty) << c.name;
    EXPECT_EQ(r, c.expectedRect) << c.name;
  }
}

// The dirty scan only reports: the control is neither drawn nor cleaned by it.
TEST(IGraphicsDirtyScan, CleansNothing) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10));
  IRECT r;
  ASSERT_TRUE(s.gui->IsDirty(&r));
  EXPECT_TRUE(control->IsDirty());
  EXPECT_EQ(control->mDraws, 0);
}

// ---- strict drawing ---------------------------------------------------------------------

struct StrictDrawCase {
  const char* name;
  IRECT update;
  IRECT control;
  bool hidden;
  bool drawn;
};

// Touching counts on the update's right and bottom sides: an update ending at x=100 meets a
// control starting at 100, but not one starting at 101. An update whose left is 50 does not meet a
// control whose right is 50. Hidden controls and all-zero rectangles are never drawn. Either way,
// every control ends clean and the update is copied to the screen exactly once.
TEST(IGraphicsStrictDraw, DrawsControlsMeetingTheUpdateAndCleansEveryControl) {
  const IRECT update(0, 0, 100, 100);
  const std::vector<StrictDrawCase> cases = {
      {"inside", update, IRECT(10, 10, 20, 20), false, true},
      {"right edge touches the control's left", update, IRECT(100, 0, 150, 50), false, true},
      {"bottom edge touches the control's top", update, IRECT(0, 100, 50, 150), false, true},
      {"one pixel right of the update", update, IRECT(101, 0, 150, 50), false, false},
      {"update's left on the control's right", IRECT(50, 0, 100, 100), IRECT(0, 0, 50, 50), false, false},
      {"hidden", update, IRECT(10, 10, 20, 20), true, false},
      {"all-zero control", update, kZero, false, false},
      {"all-zero update", kZero, IRECT(0, 0, 10, 10), false, false},
  };
  for (const StrictDrawCase& c : cases) {
    AttachedSurface s;
    RecordingControl* control = s.Add(c.control);
    if (c.hidden) control->Hide(true);
    // Turned off so that one Draw leaves the control clean; with redraw-again set it would stay
    // dirty for another frame.
    control->SetRedrawAgain(false);
    IRECT r = c.update;
    EXPECT_TRUE(s.gui->Draw(&r)) << c.name;
    EXPECT_EQ(control->mDraws, c.drawn ? 1 : 0) << c.name;
    EXPECT_FALSE(control->IsDirty()) << c.name;
    EXPECT_EQ(s.gui->DrawScreenCount(), 1) << c.name;
    EXPECT_EQ(s.gui->LastDrawScreenRect(), c.update) << c.name;
  }
}

// All three controls start dirty and meet the union, and they are drawn lowest layer first.
TEST(IGraphicsStrictDraw, DrawsInAttachOrder) {
  AttachedSurface s;
  s.Add(IRECT(0, 0, 50, 50), -1, "a");
  s.Add(IRECT(0, 0, 400, 300), -1, "b");
  s.Add(IRECT(40, 40, 60, 60), -1, "c");
  ASSERT_TRUE(Frame(s.gui));
  EXPECT_EQ(s.log, (std::vector<std::string>{"a draw", "b draw", "c draw"}));
}

// With no controls, Draw still returns true but copies nothing to the screen.
TEST(IGraphicsStrictDraw, EmptyListPutsNothingOnScreen) {
  AttachedSurface s;
  IRECT r(0, 0, 10, 10);
  EXPECT_TRUE(s.gui->Draw(&r));
  EXPECT_EQ(s.gui->DrawScreenCount(), 0);
}

TEST(IGraphicsStrictDraw, ResultIsTheScreenCopysResult) {
  AttachedSurface s;
  s.Add(IRECT(0, 0, 10, 10));
  s.gui->SetDrawScreenResult(false);
  IRECT r(0, 0, 10, 10);
  EXPECT_FALSE(s.gui->Draw(&r));
}

// What marks a control for two consecutive frames and what for one.
TEST(IGraphicsStrictDraw, RedrawAgainKeepsAControlForOneMoreFrame) {
  // Plug-in values, user values, showing again and auxiliary values keep the control dirty for a
  // second frame; a plain SetDirty lasts one frame, and a value equal to the current one marks
  // nothing. Four frames are run so that any draw beyond the expected count would be seen.
  struct Case {
    const char* name;
    void (*mark)(RecordingControl*);
    int framesDrawn;
  };
  const std::vector<Case> cases = {
      {"value from the plug-in", [](RecordingControl* c) { c->SetValueFromPlug(0.5); }, 2},
      {"value from the user", [](RecordingControl* c) { c->SetValueFromUserInput(0.5); }, 2},
      {"shown again", [](RecordingControl* c) { c->Hide(false); }, 2},
      {"auxiliary value", [](RecordingControl* c) { c->SetAuxParamValueFromPlug(0, 0.5); }, 2},
      {"plain SetDirty", [](RecordingControl* c) { c->SetDirty(false); }, 1},
      {"same value from the plug-in", [](RecordingControl* c) { c->SetValueFromPlug(0.25); }, 0},
  };
  for (const Case& c : cases) {
    AttachedSurface s;
    RecordingControl* control = s.Add(IRECT(0, 0, 10, 10));
    // Gives the control an auxiliary entry at index 0 for the auxiliary-value case.
    control->AddAuxParam(GraphicsTestPlug::kInt);
    control->SetValueFromPlug(0.25);  // first value: the default, marks nothing
    // Starts every case clean, so only the mark under test makes the control dirty.
    s.CleanAll();
    c.mark(control);
    int framesDrawn = 0;
    for (int frame = 0; frame < 4; ++frame) {
      const int before = control->mDraws;
      Frame(s.gui);
      if (control->mDraws > before) ++framesDrawn;
    }
    EXPECT_EQ(framesDrawn, c.framesDrawn) << c.name;
  }
}

// A frame repaints only its dirty rectangles, overlapping ones together; a
// clean control in the union's gaps keeps what the last frame drew. A draw
// of a rectangle that no dirty scan gave (an expose) draws all it meets.
TEST(IGraphicsStrictDraw, AFrameRepaintsOnlyItsDirtyRectangles) {
  // "a" and "overA" overlap, so they form one rectangle: the window, "a" and "overA" are drawn
  // together. "b" is a separate rectangle and draws again with the window. "between" lies in the
  // gap and is not drawn. The screen copy and the draw rectangle are the union (10,10,300,80), and
  // every control ends clean.
  AttachedSurface s;
  s.Add(IRECT(0, 0, 400, 300), -1, "window");
  RecordingControl* a = s.Add(IRECT(10, 10, 50, 50), -1, "a");
  RecordingControl* between = s.Add(IRECT(100, 10, 200, 50), -1, "between");
  RecordingControl* b = s.Add(IRECT(250, 10, 300, 50), -1, "b");
  RecordingControl* overA = s.Add(IRECT(40, 40, 80, 80), -1, "overA");
  s.CleanAll();
  for (RecordingControl* dirty : {a, b, overA}) dirty->SetDirty(false);
  s.log.clear();
  ASSERT_TRUE(Frame(s.gui));
  EXPECT_EQ(s.log, (std::vector<std::string>{"window draw", "a draw", "overA draw", "window draw", "b draw"}));
  EXPECT_EQ(s.gui->LastDrawScreenRect(), IRECT(10, 10, 300, 80));
  EXPECT_EQ(s.gui->GetDrawRECT(), IRECT(10, 10, 300, 80));
  for (int i = 0; i < s.gui->GetNControls(); ++i) EXPECT_FALSE(s.gui->GetControl(i)->IsDirty()) << i;

  IRECT expose(10, 10, 300, 80);
  s.gui->Draw(&expose);
  EXPECT_EQ(between->mDraws, 1);
}

// A hidden control is never drawn across two frames, yet it does not stay dirty.
TEST(IGraphicsStrictDraw, HiddenControlStaysUndrawnButIsCleaned) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10));
  control->Hide(true);
  Frame(s.gui);
  Frame(s.gui);
  EXPECT_EQ(control->mDraws, 0);
  EXPECT_FALSE(control->IsDirty());
}

// The mode the system never leaves, checked once: the background dirty
// redraws everything visible; otherwise each dirty control redraws with
// the controls it overlaps, which stay dirty.
TEST(IGraphicsNonStrictDraw, RedrawsDirtyControlsWithTheirNeighbours) {
  // The first Draw finds the background dirty (every new control starts dirty) and draws all four.
  // After that, a dirty "a" pulls in the background and "b", which overlaps it at (40..50,
  // 40..50), while "far" is not drawn. All four end clean.
  AttachedSurface s;
  RecordingControl* background = s.Add(IRECT(0, 0, 400, 300), -1, "bg");
  RecordingControl* a = s.Add(IRECT(10, 10, 50, 50), -1, "a");
  RecordingControl* b = s.Add(IRECT(40, 40, 80, 80), -1, "b");
  RecordingControl* far = s.Add(IRECT(200, 200, 250, 250), -1, "far");
  s.gui->SetStrictDrawing(false);
  IRECT r(0, 0, 400, 300);

  s.gui->Draw(&r);  // background dirty: everything
  EXPECT_EQ(s.log, (std::vector<std::string>{"bg draw", "a draw", "b draw", "far draw"}));

  s.log.clear();
  s.CleanAll();
  a->SetDirty(false);
  s.gui->Draw(&r);
  EXPECT_EQ(s.log, (std::vector<std::string>{"bg draw", "a draw", "b draw"}));
  EXPECT_FALSE(a->IsDirty());
  EXPECT_FALSE(b->IsDirty());
  EXPECT_FALSE(background->IsDirty());
  EXPECT_FALSE(far->IsDirty());
}

// ---- layers -------------------------------------------------------------------------------

struct Layers {
  // The control numbered i sits at (i, i) with size 10x10 and is named by its number. The handles
  // point at each control's stored layer index and are read after reordering.
  AttachedSurface s;
  std::vector<RecordingControl*> controls;
  std::vector<int*> handles;

  explicit Layers(int n) {
    for (int i = 0; i < n; ++i) {
      RecordingControl* control = s.Add(IRECT(i, i, i + 10, i + 10), -1, std::to_string(i));
      controls.push_back(control);
      handles.push_back(control->GetLayerIndexPtr());
    }
  }
  // The original numbers of the controls, in list order.
  std::vector<int> Order() const {
    // A control found at two positions appears twice, which lets the tests show duplicates that
    // ReplaceControl leaves behind.
    std::vector<int> order;
    for (int i = 0; i < s.gui->GetNControls(); ++i)
      for (size_t k = 0; k < controls.size(); ++k)
        if (s.gui->GetControl(i) == controls[k]) order.push_back(static_cast<int>(k));
    return order;
  }
  // True when every control's stored layer index equals its position in the list.
  bool IndicesMatchPositions() const {
    for (int i = 0; i < s.gui->GetNControls(); ++i)
      if (s.gui->GetControl(i)->GetLayerIndex() != i) return false;
    return true;
  }
};

// Moving 5 down to 2 shifts controls 2..4 up by one, so control 5's handle reads 2 and control 2's
// reads 3.
TEST(IGraphicsLayers, HandlesFollowTheirControlsThroughAMove) {
  Layers l(7);
  EXPECT_EQ(*l.handles[5], 5);
  l.s.gui->MoveControlLayers(5, 2);
  EXPECT_EQ(*l.handles[5], 2);
  EXPECT_EQ(*l.handles[2], 3);
  EXPECT_EQ(l.Order(), (std::vector<int>{0, 1, 5, 2, 3, 4, 6}));
  EXPECT_TRUE(l.IndicesMatchPositions());
}

// Moving 1 up to 4 shifts controls 2..4 down by one. Any move or swap that touches layer 0 (the
// background), lies beyond the list (6 of 6) or goes below zero leaves the order unchanged.
TEST(IGraphicsLayers, ReorderingTable) {
  struct Case {
    const char* name;
    void (*op)(IGraphics*);
    std::vector<int> order;
  };
  const std::vector<Case> cases = {
      {"move up", [](IGraphics* g) { g->MoveControlLayers(1, 4); }, {0, 2, 3, 4, 1, 5}},
      {"move from the background", [](IGraphics* g) { g->MoveControlLayers(0, 3); }, {0, 1, 2, 3, 4, 5}},
      {"move onto the background", [](IGraphics* g) { g->MoveControlLayers(3, 0); }, {0, 1, 2, 3, 4, 5}},
      {"move beyond the list", [](IGraphics* g) { g->MoveControlLayers(1, 6); }, {0, 1, 2, 3, 4, 5}},
      {"swap", [](IGraphics* g) { g->SwapControlLayers(1, 5); }, {0, 5, 2, 3, 4, 1}},
      {"swap with the background", [](IGraphics* g) { g->SwapControlLayers(0, 2); }, {0, 1, 2, 3, 4, 5}},
      {"swap below zero", [](IGraphics* g) { g->SwapControlLayers(-1, 2); }, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Layers l(6);
    c.op(l.s.gui);
    EXPECT_EQ(l.Order(), c.order) << c.name;
    EXPECT_TRUE(l.IndicesMatchPositions()) << c.name;
  }
}

// Replace writes a control into a layer without taking it out of its old one, and it does not
// delete the control it displaces. Layer 0 and positions beyond the list are ignored. After both
// replacements, each control's handle reads its new layer.
TEST(IGraphicsLayers, ReplaceKeepsTheOldControlWithTheCaller) {
  Layers l(5);
  RecordingControl* replaced = l.controls[2];
  l.s.gui->ReplaceControl(2, l.controls[4]);  // a view puts control 4 at layer 2
  EXPECT_EQ(l.Order(), (std::vector<int>{0, 1, 4, 3, 4}));
  l.s.gui->ReplaceControl(4, replaced);  // ... and control 2 at layer 4
  EXPECT_EQ(l.Order(), (std::vector<int>{0, 1, 4, 3, 2}));
  EXPECT_EQ(*l.handles[4], 2);
  EXPECT_EQ(*l.handles[2], 4);

  l.s.gui->ReplaceControl(0, replaced);  // the background stays
  l.s.gui->ReplaceControl(5, replaced);  // beyond the list
  EXPECT_EQ(l.Order(), (std::vector<int>{0, 1, 4, 3, 2}));
}

// A control left in two places by an unfinished reordering is deleted once.
TEST(IGraphicsLayers, DuplicateEntryIsDeletedOnce) {
  // Counts how often each numbered control's destructor runs.
  struct CountedControl : IControl {
    CountedControl(IPlugBase* plug, std::vector<int>* deletions, int id)
        : IControl(plug, IRECT(0, 0, 10, 10)), mDeletions(deletions), mId(id) {}
    ~CountedControl() override { ++(*mDeletions)[static_cast<size_t>(mId)]; }
    bool Draw(IGraphics*) override { return true; }
    std::vector<int>* mDeletions;
    int mId;
  };
  std::vector<int> deletions(4, 0);  // outlives the surface
  {
    // Scoped so that the surface is destroyed before the counts are checked.
    AttachedSurface s;
    std::vector<CountedControl*> controls;
    for (int i = 0; i < 4; ++i) {
      controls.push_back(new CountedControl(&s.plug, &deletions, i));
      s.gui->AttachControl(controls.back());
    }
    CountedControl* dropped = controls[1];
    s.gui->ReplaceControl(1, controls[3]);  // control 3 now sits at layers 1 and 3
    delete dropped;                         // the caller's to keep, or to delete
  }
  // Controls 0, 2 and 3 are deleted by the surface (3 once, though it sat at two layers), and
  // control 1 by the test.
  EXPECT_EQ(deletions, (std::vector<int>{1, 1, 1, 1}));
}

// RemoveControl returns the number of controls left. An index past the end or below zero removes
// nothing and returns the unchanged count. The surface does not delete the removed control, so the
// unique_ptr frees it.
TEST(IGraphicsLayers, RemoveHandsTheControlBack) {
  Layers l(4);
  std::unique_ptr<IControl> removed(l.controls[1]);
  EXPECT_EQ(l.s.gui->RemoveControl(1), 3);
  EXPECT_EQ(l.Order(), (std::vector<int>{0, 2, 3}));
  EXPECT_TRUE(l.IndicesMatchPositions());
  EXPECT_EQ(l.s.gui->RemoveControl(3), 3);
  EXPECT_EQ(l.s.gui->RemoveControl(-1), 3);
}

// ---- value routing: from the plug-in -----------------------------------------------------

TEST(IGraphicsValueRouting, AttachPushesEveryParameterAsTheDefault) {
  // Built by hand so that AttachGraphics runs after the controls exist. It pushes each bound
  // parameter's normalized value as both value and default (kDouble's plain 5.0 is 0.5) and does
  // not set redraw-again.
  GraphicsTestPlug plug;
  auto* gui = new IGraphicsHeadless(&plug, 100, 100);
  auto* gain = new RecordingControl(&plug, IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  auto* mode = new RecordingControl(&plug, IRECT(0, 0, 10, 10), GraphicsTestPlug::kEnum);
  gui->AttachControl(gain);
  gui->AttachControl(mode);
  plug.AttachGraphics(gui);
  EXPECT_DOUBLE_EQ(gain->GetValue(), 0.5);
  EXPECT_DOUBLE_EQ(gain->GetDefaultValue(), 0.5);
  EXPECT_DOUBLE_EQ(mode->GetValue(), 0.5);
  EXPECT_FALSE(gain->GetRedrawAgain());
}

// A plain 2.5 on kDouble becomes 0.25, a normalized 0.7 is kept, and a plain 12 is clamped to 1.0.
// kInt reaches the follower's auxiliary entry as 2/3. Out-of-range indices, NaN and infinity leave
// the bound control at 0.1. The unbound control and the stray are never touched, and nothing is
// reported back to the plug-in.
TEST(IGraphicsValueRouting, FromThePlugReachesBoundAndAuxiliaryControls) {
  struct Case {
    const char* name;
    int paramIdx;
    double value;
    bool normalized;
    double boundValue;  // of the control bound to kDouble
    double auxValue;    // of the control following kInt as auxiliary
  };
  const std::vector<Case> cases = {
      {"plain value", GraphicsTestPlug::kDouble, 2.5, false, 0.25, 0.0},
      {"normalised value", GraphicsTestPlug::kDouble, 0.7, true, 0.7, 0.0},
      {"plain value above the range", GraphicsTestPlug::kDouble, 12.0, false, 1.0, 0.0},
      {"auxiliary parameter", GraphicsTestPlug::kInt, 2.0, false, 0.1, 2.0 / 3.0},
      {"index below the list", -1, 0.3, true, 0.1, 0.0},
      {"index beyond the list", GraphicsTestPlug::kNumParams, 0.3, true, 0.1, 0.0},
      {"NaN", GraphicsTestPlug::kDouble, std::nan(""), true, 0.1, 0.0},
      {"infinity", GraphicsTestPlug::kDouble, HUGE_VAL, false, 0.1, 0.0},
  };
  for (const Case& c : cases) {
    AttachedSurface s;
    RecordingControl* bound = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
    RecordingControl* unbound = s.Add(IRECT(0, 0, 10, 10), -1);
    RecordingControl* follower = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kBool);
    follower->AddAuxParam(GraphicsTestPlug::kInt);
    // A control bound to an index with no parameter behind it.
    RecordingControl* stray = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kNumParams);
    // A starting value of 0.1 makes an ignored update visible.
    bound->SetValueFromPlug(0.1);
    stray->SetValueFromPlug(0.1);
    s.gui->SetParameterFromPlug(c.paramIdx, c.value, c.normalized);
    EXPECT_DOUBLE_EQ(bound->GetValue(), c.boundValue) << c.name;
    EXPECT_DOUBLE_EQ(follower->GetAuxParam(0)->mValue, c.auxValue) << c.name;
    EXPECT_DOUBLE_EQ(unbound->GetValue(), 0.0) << c.name;
    EXPECT_DOUBLE_EQ(stray->GetValue(), 0.1) << c.name;
    EXPECT_TRUE(s.plug.mInformed.empty()) << c.name << ": values from the plug-in go nowhere else";
  }
}

// The index here is a position in the control list; with one control, 1 and -1 are ignored.
TEST(IGraphicsValueRouting, SetControlFromPlugByIndex) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10));
  s.gui->SetControlFromPlug(0, 0.4);
  s.gui->SetControlFromPlug(1, 0.9);
  s.gui->SetControlFromPlug(-1, 0.9);
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.4);
}

// Plain limits are normalized against kDouble's range (2..8 becomes 0.2..0.8). An unknown or
// negative index leaves the default 0..1. The control bound to kInt is never clamped.
TEST(IGraphicsValueRouting, ClampRangeInPlainOrNormalisedValues) {
  struct Case {
    const char* name;
    int paramIdx;
    double lo, hi;
    bool normalized;
    double expectedLo, expectedHi;
  };
  const std::vector<Case> cases = {
      {"plain", GraphicsTestPlug::kDouble, 2.0, 8.0, false, 0.2, 0.8},
      {"normalised", GraphicsTestPlug::kDouble, 0.3, 0.6, true, 0.3, 0.6},
      {"no such parameter", GraphicsTestPlug::kNumParams + 3, 2.0, 8.0, false, 0.0, 1.0},
      {"negative index", -1, 0.3, 0.6, true, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    AttachedSurface s;
    RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
    RecordingControl* other = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kInt);
    s.gui->ClampControl(c.paramIdx, c.lo, c.hi, c.normalized);
    EXPECT_DOUBLE_EQ(control->GetClampLow(), c.expectedLo) << c.name;
    EXPECT_DOUBLE_EQ(control->GetClampHigh(), c.expectedHi) << c.name;
    EXPECT_DOUBLE_EQ(other->GetClampHigh(), 1.0) << c.name;
  }
}

// Hiding and greying apply to every control bound to the parameter and to no other.
TEST(IGraphicsValueRouting, HideAndGreyOutByParameter) {
  AttachedSurface s;
  RecordingControl* a = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kEnum);
  RecordingControl* b = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kEnum);
  RecordingControl* other = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kInt);
  s.gui->HideControl(GraphicsTestPlug::kEnum, true);
  s.gui->GrayOutControl(GraphicsTestPlug::kEnum, true);
  EXPECT_TRUE(a->IsHidden() && b->IsHidden() && a->IsGrayed() && b->IsGrayed());
  EXPECT_FALSE(other->IsHidden() || other->IsGrayed());
}

TEST(IGraphicsValueRouting, ToolTipsAreParameterNames) {
  AttachedSurface s;
  RecordingControl* gain = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  RecordingControl* unbound = s.Add(IRECT(0, 0, 10, 10), -1);
  // Each bound control takes its parameter's name as its tooltip.
  s.gui->AssignParamNameToolTips();
  EXPECT_STREQ(gain->GetTooltip(), "Gain");
  EXPECT_STREQ(unbound->GetTooltip(), "");
}

// ---- value routing: from the interface -----------------------------------------------------

TEST(IGraphicsValueRouting, FromTheInterfaceInformsOncePerChangedControl) {
  // All controls bound to the parameter are set to 0.6, and the plug-in is informed once for each
  // control that held a different value. Its parameter moves from plain 5.0 to 6.0 only when at
  // least one report was sent.
  struct Case {
    const char* name;
    double firstHolds, secondHolds;
    size_t informed;
  };
  const std::vector<Case> cases = {
      {"both already hold the value", 0.6, 0.6, 0},
      {"one differs", 0.6, 0.2, 1},
      {"both differ", 0.1, 0.2, 2},
  };
  for (const Case& c : cases) {
    AttachedSurface s;
    RecordingControl* first = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
    RecordingControl* second = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
    RecordingControl* other = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kInt);
    first->SetValue(c.firstHolds);
    second->SetValue(c.secondHolds);
    s.gui->SetParameterFromGUI(GraphicsTestPlug::kDouble, 0.6);
    EXPECT_EQ(s.plug.mInformed.size(), c.informed) << c.name;
    for (const auto& informed : s.plug.mInformed) {
      EXPECT_EQ(informed.first, GraphicsTestPlug::kDouble) << c.name;
      EXPECT_DOUBLE_EQ(informed.second, 0.6) << c.name;
    }
    EXPECT_DOUBLE_EQ(first->GetValue(), 0.6) << c.name;
    EXPECT_DOUBLE_EQ(second->GetValue(), 0.6) << c.name;
    EXPECT_DOUBLE_EQ(other->GetValue(), 0.0) << c.name;
    EXPECT_DOUBLE_EQ(s.plug.GetParam(GraphicsTestPlug::kDouble)->Value(), c.informed ? 6.0 : 5.0) << c.name;
  }
}

// ---- prompts ---------------------------------------------------------------------------------

TEST(IGraphicsPrompt, EnumeratedParameterOpensAMenuWithTheCurrentTextChecked) {
  // The menu lists the enum's texts in order, checks the current one (value 1) and opens at the
  // given rectangle. The queued answer 2 sets the control to its normalized value and reaches the
  // plug-in.
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kEnum);
  IParam* mode = s.plug.GetParam(GraphicsTestPlug::kEnum);  // value 1, "Stereo"
  IRECT where(5, 6, 5, 6);
  s.gui->QueueMenuAnswer(2);
  s.gui->PromptUserInput(control, mode, &where);

  ASSERT_EQ(s.gui->ShownMenus().size(), 1u);
  const IGraphicsHeadless::ShownMenu& menu = s.gui->ShownMenus()[0];
  EXPECT_EQ(menu.mItems, (std::vector<std::string>{"Mono", "Stereo", "Surround"}));
  EXPECT_EQ(menu.mFlags, (std::vector<int>{0, IPopupMenuItem::kChecked, 0}));
  EXPECT_EQ(menu.mRect, where);
  EXPECT_DOUBLE_EQ(control->GetValue(), mode->GetNormalized(2.0));
  EXPECT_EQ(mode->Int(), 2) << "the chosen value reaches the plug-in";
}

// No answer is queued, so the menu closes without a choice: the control keeps 0.0 and the plug-in
// hears nothing.
TEST(IGraphicsPrompt, MenuWithoutAChoiceChangesNothing) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kBool);
  control->SetValue(0.0);
  IRECT where(0, 0, 0, 0);
  s.gui->PromptUserInput(control, s.plug.GetParam(GraphicsTestPlug::kBool), &where);
  ASSERT_EQ(s.gui->ShownMenus().size(), 1u) << "a Boolean with texts is chosen from a menu";
  EXPECT_EQ(s.gui->ShownMenus()[0].mItems, (std::vector<std::string>{"off", "on"}));
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.0);
  EXPECT_TRUE(s.plug.mInformed.empty());
}

// The entry opens prefilled with the parameter's display text ("5.0" for plain 5.0) at the given
// rectangle. The queued "abc" parses as 0.
TEST(IGraphicsPrompt, NumericParameterOpensATextEntryWithItsDisplayText) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  IParam* gain = s.plug.GetParam(GraphicsTestPlug::kDouble);
  IRECT where(1, 2, 41, 18);
  s.gui->QueueTextEntryAnswer("abc");
  s.gui->PromptUserInput(control, gain, &where);
  ASSERT_EQ(s.gui->ShownTextEntries().size(), 1u);
  EXPECT_EQ(s.gui->ShownTextEntries()[0].mText, "5.0");
  EXPECT_EQ(s.gui->ShownTextEntries()[0].mRect, where);
  EXPECT_EQ(s.gui->ShownTextEntries()[0].mParam, gain);
  EXPECT_DOUBLE_EQ(control->GetValue(), gain->GetNormalized(0.0)) << "letters read as 0";
}

// If the control, the parameter or the rectangle is null, no menu or text entry is shown.
TEST(IGraphicsPrompt, MissingArgumentsDoNothing) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  IParam* gain = s.plug.GetParam(GraphicsTestPlug::kDouble);
  IRECT where;
  s.gui->PromptUserInput(nullptr, gain, &where);
  s.gui->PromptUserInput(control, nullptr, &where);
  s.gui->PromptUserInput(control, gain, nullptr);
  EXPECT_TRUE(s.gui->ShownTextEntries().empty());
  EXPECT_TRUE(s.gui->ShownMenus().empty());
}

// A leading number is read and any trailing text ignored; letters read as 0, and 99 is clamped to
// 10. "inf" and "nan" leave the control's value. A negated display turns "12" into plain -12. Enum
// and Boolean texts must match exactly, so "surround" reads as 0.
TEST(IGraphicsPrompt, TextEntryResultTable) {
  struct Case {
    const char* name;
    int paramIdx;
    const char* text;
    double plain;  // NAN: the control keeps its value
  };
  const std::vector<Case> cases = {
      {"number", GraphicsTestPlug::kDouble, "7.5", 7.5},
      {"number with trailing text", GraphicsTestPlug::kDouble, "2.5 dB", 2.5},
      {"letters", GraphicsTestPlug::kDouble, "loud", 0.0},
      {"above the range", GraphicsTestPlug::kDouble, "99", 10.0},
      {"infinity", GraphicsTestPlug::kDouble, "inf", NAN},
      {"not a number", GraphicsTestPlug::kDouble, "nan", NAN},
      {"negated display", GraphicsTestPlug::kNegated, "12", -12.0},
      {"integer", GraphicsTestPlug::kInt, "3", 3.0},
      {"enum by text", GraphicsTestPlug::kEnum, "Surround", 2.0},
      {"enum by unknown text", GraphicsTestPlug::kEnum, "surround", 0.0},
      {"bool by text", GraphicsTestPlug::kBool, "on", 1.0},
  };
  for (const Case& c : cases) {
    AttachedSurface s;
    RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), c.paramIdx);
    control->SetValue(0.123);
    IParam* param = s.plug.GetParam(c.paramIdx);
    s.gui->SetFromStringAfterPrompt(control, param, c.text);
    // NAN marks the cases where the control keeps its 0.123; otherwise the plain result is
    // normalized through the parameter.
    const double expected = std::isnan(c.plain) ? 0.123 : param->GetNormalized(c.plain);
    EXPECT_DOUBLE_EQ(control->GetValue(), expected) << c.name;
  }
}

// Without a parameter, the text is ignored and the control keeps its initial 0.0.
TEST(IGraphicsPrompt, TextEntryWithoutAParameterChangesNothing) {
  AttachedSurface s;
  RecordingControl* control = s.Add(IRECT(0, 0, 10, 10), GraphicsTestPlug::kDouble);
  s.gui->SetFromStringAfterPrompt(control, nullptr, "3");
  EXPECT_DOUBLE_EQ(control->GetValue(), 0.0);
}

}  // namespace
