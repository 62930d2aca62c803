#pragma once
// Owning wrappers for the C handles of cairo and FreeType, so that cleanup
// needs no ladder of checks and an early return cannot leak.
//
// Lifetime rule for fonts: cairo keeps its FreeType font faces (and the
// scaled fonts made from them) in process-wide caches after the last
// cairo_font_face_destroy, and it looks them up by the FT_Face address. A
// face released while cairo still holds one of those objects would be read
// after free, and a new face allocated at the same address would pick up the
// stale cache entry. So every cairo font face made from one of our faces
// carries a shared reference to the face (cairo user data), and the face is
// released only when both its owner and cairo have let go of it.

#include <cairo.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>

struct qcairo_surface_deleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct qcairo_context_deleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using qcairo_surface_ptr = std::unique_ptr<cairo_surface_t, qcairo_surface_deleter>;
using qcairo_context_ptr = std::unique_ptr<cairo_t, qcairo_context_deleter>;

// One FreeType library with one face opened in it. The face is released
// before the library, as FreeType requires.
class qcairo_ft_font {
 public:
  // Opens face 0 of the file; null when the library or the face cannot be
  // made, so a half-made font is never handed out.
  static std::shared_ptr<qcairo_ft_font> open(const char* path);

  ~qcairo_ft_font();
  qcairo_ft_font(const qcairo_ft_font&) = delete;
  qcairo_ft_font& operator=(const qcairo_ft_font&) = delete;

  FT_Library library() const { return library_; }
  FT_Face face() const { return face_; }
  // Different for every font opened in the process (never 0), so a font
  // opened where a freed one lay is still told apart.
  uint64_t serial() const { return serial_; }

 private:
  qcairo_ft_font(FT_Library library, FT_Face face, uint64_t serial)
      : library_(library), face_(face), serial_(serial) {}
  FT_Library library_;
  FT_Face face_;
  uint64_t serial_;
};

using qcairo_ft_font_ref = std::shared_ptr<qcairo_ft_font>;

// A new cairo font face over the font's face (load flags 0) that keeps the
// font alive for as long as cairo keeps the font face. Null when font is null
// or cairo fails. The caller owns one reference (cairo_font_face_destroy).
cairo_font_face_t* qcairo_create_font_face(const qcairo_ft_font_ref& font);
