#pragma once
// qcairo_text: the text helper a control carries as a non-public base. It
// measures and shows one string in a rectangle, with three horizontal and
// three vertical placements, in the control's own FreeType face when it
// loaded one, else in the plug-in's global face, else in the cairo
// context's current font.
//
// The global face is linked at construction only when it is loaded by then
// (build the controls after loading it), but it is tested live at every
// draw: a later reload is seen, and a failed reload draws with cairo's
// current font instead of a released face.
//
// [main thread] only: construction in the plug-in constructor, drawing in
// the redraw.

#include "QCAIRO/qcairo_handles.h"
#include "WDL/IPlug/IPlugStructs.h"

class qcairo_base;

enum _qcairo_text_w_aligement {
  _qcairo_text_w_left = 0,
  _qcairo_text_w_right = 1,
  _qcairo_text_w_center = 2,
};

enum _qcairo_text_h_aligement {
  _qcairo_text_h_center = 0,
  _qcairo_text_h_top = 1,
  _qcairo_text_h_bottom = 2,
};

struct qcairo_point {
  double x = 0.0;
  double y = 0.0;
};

// The baseline start of a text in rect: horizontally from the text's width
// and x bearing, vertically from the font's ascent, descent and height only.
// An alignment value outside the enum is taken as left / centre.
qcairo_point qcairo_text_start_point(const IRECT& rect, _qcairo_text_w_aligement w,
                                     _qcairo_text_h_aligement h,
                                     const cairo_text_extents_t& textExtents,
                                     const cairo_font_extents_t& fontExtents);

class qcairo_text {
 public:
  explicit qcairo_text(qcairo_base* base);
  ~qcairo_text();
  qcairo_text(const qcairo_text&) = delete;
  qcairo_text& operator=(const qcairo_text&) = delete;

  // Own face, replacing an earlier own face. Null handles when loading fails.
  void qcairo_create_font_from_path(const char* path);
  void qcairo_create_font_from_memory(int unusedA, int unusedB, const char* name);

  // The face a draw would use: own, else the live global one, else none.
  bool qcairo_has_font_face() const;

  // Sets the chosen face on cr for the coming draw; nothing without a face.
  void qcairo_initialize_font_face(cairo_t* cr);
  void qcairo_destroy_font_face();

  // The helper keeps only the pointer; the caller keeps the text alive while
  // drawing. Null reads as "".
  void qcairo_set_text(cairo_t* cr, const char* text);
  void qcairo_calculate_extents(cairo_t* cr);
  const cairo_font_extents_t* qcairo_get_font_extents() const { return &mFontExtents; }
  const cairo_text_extents_t* qcairo_get_text_extents() const { return &mTextExtents; }

  // Stores rect and placement, measures, and moves to the start point.
  void qcairo_set_text_position(cairo_t* cr, IRECT rect, _qcairo_text_w_aligement w,
                                _qcairo_text_h_aligement h);
  void qcairo_show_text(cairo_t* cr);
  // The whole draw of one string: colour, face, size (design units),
  // placement, show, and the face released again.
  void qcairo_show_text(cairo_t* cr, const char* text, double size, IColor colour, IRECT rect,
                        _qcairo_text_w_aligement w, _qcairo_text_h_aligement h);

  const char* qcairo_get_text() const { return mText; }
  IRECT qcairo_get_text_rect() const { return mRect; }
  FT_Face qcairo_get_own_face() const { return mOwnFont ? mOwnFont->face() : nullptr; }
  // The font the text helpers draw with now (0 for none), for the key of a
  // kept picture: every font loaded has its own.
  uint64_t qcairo_font_identity() const;
  bool qcairo_own_face_loaded() const { return mOwnFont != nullptr; }

 private:
  const qcairo_ft_font_ref* ChosenFont() const;

  const char* mText = "";
  IRECT mRect;
  _qcairo_text_w_aligement mWAlign = _qcairo_text_w_left;
  _qcairo_text_h_aligement mHAlign = _qcairo_text_h_center;
  cairo_font_face_t* mFontFace = nullptr;  // lives within one draw
  cairo_text_extents_t mTextExtents{};
  cairo_font_extents_t mFontExtents{};
  const qcairo_ft_font_ref* mGlobalFont = nullptr;  // inside the qcairo_base; null when not linked
  qcairo_ft_font_ref mOwnFont;
  const char* mBundleId = nullptr;
};
