/*
 * Opens FreeType fonts as shared objects and wraps them in cairo font faces. Each face holds a
 * reference back to its font through cairo user data, so the FreeType face outlives every cairo
 * object made from it.
 */
#include "QCAIRO/qcairo_handles.h"

#include <atomic>

namespace {

// Only its address serves as the user-data key; its contents are never read.
const cairo_user_data_key_t kFontKeepAliveKey = {};

void release_font_ref(void* data) { delete static_cast<qcairo_ft_font_ref*>(data); }

}  // namespace

std::shared_ptr<qcairo_ft_font> qcairo_ft_font::open(const char* path) {
  if (!path || !*path) return nullptr;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0 || !library) return nullptr;
  FT_Face face = nullptr;
  // Each font has its own library, so the library is torn down here when only the face fails.
  if (FT_New_Face(library, path, 0, &face) != 0 || !face) {
    FT_Done_FreeType(library);
    return nullptr;
  }
  // Pre-increment starts serials at 1, keeping 0 unused.
  static std::atomic<uint64_t> opened{0};
  return std::shared_ptr<qcairo_ft_font>(new qcairo_ft_font(library, face, ++opened));
}

qcairo_ft_font::~qcairo_ft_font() {
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

cairo_font_face_t* qcairo_create_font_face(const qcairo_ft_font_ref& font) {
  if (!font) return nullptr;
  cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(font->face(), 0);
  if (cairo_font_face_status(fontFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(fontFace);
    return nullptr;
  }
  // cairo may hand back a font face it already made for this FT_Face; then
  // the reference below replaces the earlier one, which is released.
  auto* keepAlive = new qcairo_ft_font_ref(font);
  if (cairo_font_face_set_user_data(fontFace, &kFontKeepAliveKey, keepAlive, release_font_ref) !=
      CAIRO_STATUS_SUCCESS) {
    delete keepAlive;
    cairo_font_face_destroy(fontFace);
    return nullptr;
  }
  return fontFace;
}
