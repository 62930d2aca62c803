/*
 * Places and shows one string in a rectangle. The free function turns text and font extents into a
 * baseline start point, and the class measures its stored string and moves the context there. A
 * face is picked on each draw: the control's own face first, else the global slot if it holds a
 * font, else none. The face is made just before showing and released right after. The full
 * show_text sets colour, face and size, then stores the text, measures and positions it, so that
 * the extents match the face and size actually used.
 */
#include "QCAIRO/qcairo_text.h"

#include "QCAIRO/qcairo_base.h"
#include "QCAIRO/qcairo_font_loader.h"

qcairo_point qcairo_text_start_point(const IRECT& rect, _qcairo_text_w_aligement w,
                                     _qcairo_text_h_aligement h,
                                     const cairo_text_extents_t& textExtents,
                                     const cairo_font_extents_t& fontExtents) {
  const double left = rect.L, top = rect.T, right = rect.R, bottom = rect.B;
  qcairo_point start;
  switch (w) {
    case _qcairo_text_w_right:
      // Subtracting both width and x bearing puts the ink's right edge on rect.R.
      start.x = right - textExtents.width - textExtents.x_bearing;
      break;
    case _qcairo_text_w_center:
      // Example: L=0, R=100, width 40, x_bearing 2 gives x = (100 - 40 - 2) * 0.5 = 29.
      start.x = left + ((right - left) - textExtents.width - textExtents.x_bearing) * 0.5;
      break;
    default:
      start.x = left;
      break;
  }
  switch (h) {
    case _qcairo_text_h_top:
      start.y = top + fontExtents.ascent;
      break;
    case _qcairo_text_h_bottom:
      start.y = bottom - fontExtents.descent;
      break;
    default:
      // Example: T=0, B=20, font height 14, descent 3 gives y = 20 - 3 - 3 = 14.
      start.y = bottom - ((bottom - top) - fontExtents.height) * 0.5 - fontExtents.descent;
      break;
  }
  return start;
}

qcairo_text::qcairo_text(qcairo_base* base) {
  // With no base, the bundle id stays null and no global slot is linked.
  if (!base) return;
  mBundleId = base->get_BUNDLE_ID();
  // Only a global font already loaded at this moment gets linked; the slot pointer is kept, so
  // later reloads into it are seen.
  if (base->global_font_initialized()) mGlobalFont = base->get_global_font_slot();
}

// Releases a face that a draw made but never released.
qcairo_text::~qcairo_text() { qcairo_destroy_font_face(); }

void qcairo_text::qcairo_create_font_from_path(const char* path) {
  mOwnFont.reset();
  mOwnFont = qcairo_ft_font::open(path);
}

// The two ints are ignored; the font is found by name in the bundle whose id was taken at
// construction.
void qcairo_text::qcairo_create_font_from_memory(int, int, const char* name) {
  mOwnFont.reset();
  mOwnFont = qcairo_open_bundle_font(mBundleId, name);
}

const qcairo_ft_font_ref* qcairo_text::ChosenFont() const {
  if (mOwnFont) return &mOwnFont;
  // Checks both that the slot is linked and that it holds a font now, so an emptied global slot
  // gives no face.
  if (mGlobalFont && *mGlobalFont) return mGlobalFont;
  return nullptr;
}

uint64_t qcairo_text::qcairo_font_identity() const {
  const qcairo_ft_font_ref* font = ChosenFont();
  // 0 when no face is chosen, matching the header's "none".
  return font ? (*font)->serial() : 0;
}

bool qcairo_text::qcairo_has_font_face() const { return ChosenFont() != nullptr; }

void qcairo_text::qcairo_initialize_font_face(cairo_t* cr) {
  const qcairo_ft_font_ref* font = ChosenFont();
  if (!font || !cr) return;
  qcairo_destroy_font_face();  // a face left over from an unfinished draw
  mFontFace = qcairo_create_font_face(*font);
  if (mFontFace) cairo_set_font_face(cr, mFontFace);
}

void qcairo_text::qcairo_destroy_font_face() {
  if (!mFontFace) return;
  cairo_font_face_destroy(mFontFace);
  mFontFace = nullptr;
}

// Keeps the pointer itself, so the string must outlive measuring and showing.
void qcairo_text::qcairo_set_text(cairo_t*, const char* text) { mText = text ? text : ""; }

void qcairo_text::qcairo_calculate_extents(cairo_t* cr) {
  if (!cr) return;
  cairo_font_extents(cr, &mFontExtents);
  // Measures mText, so set the text and font size before calling this.
  cairo_text_extents(cr, mText, &mTextExtents);
}

void qcairo_text::qcairo_set_text_position(cairo_t* cr, IRECT rect, _qcairo_text_w_aligement w,
                                           _qcairo_text_h_aligement h) {
  mRect = rect;
  mWAlign = w;
  mHAlign = h;
  // Rect and placement are kept even without a context.
  if (!cr) return;
  qcairo_calculate_extents(cr);
  const qcairo_point start = qcairo_text_start_point(mRect, mWAlign, mHAlign, mTextExtents, mFontExtents);
  cairo_move_to(cr, start.x, start.y);
}

void qcairo_text::qcairo_show_text(cairo_t* cr) {
  if (cr) cairo_show_text(cr, mText);
}

void qcairo_text::qcairo_show_text(cairo_t* cr, const char* text, double size, IColor colour,
                                   IRECT rect, _qcairo_text_w_aligement w,
                                   _qcairo_text_h_aligement h) {
  if (!cr) return;
  cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
  qcairo_initialize_font_face(cr);
  cairo_set_font_size(cr, size);
  qcairo_set_text(cr, text);
  qcairo_set_text_position(cr, rect, w, h);
  cairo_show_text(cr, mText);
  // cairo keeps its own reference to a face set on a context, so dropping ours here leaves the
  // context usable.
  qcairo_destroy_font_face();
}
