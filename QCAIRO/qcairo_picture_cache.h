#pragma once
// qcairo_picture_cache: what a control drew last, kept so that a redraw of
// the same picture is a copy instead of paths stroked and filled again.
//
// A control describes everything its drawing reads in a qcairo_draw_key.
// The cache keeps the key, the pixels of the control's rectangle before it
// drew (what lay beneath) and after. When the key and the pixels beneath are
// the same at the next draw, the pixels after are put back: the picture is
// the one drawing would give, bit for bit. A picture is kept only once the
// same key is drawn twice in a row, so a control whose picture changes at
// every draw pays no copies.
//
// Every draw: restore(); when it answers false, draw, then keep().
//
// A picture of which only some rows change (a curve along y whose values
// moved in one place) is put back and then mended: after restore() answered
// true, reopen_rows() lays what lay beneath over those rows, the caller draws
// there clipped to them, and keep_rows() takes them into the picture. Rows
// outside see the same drawing as before, so the picture stays what a whole
// drawing gives.
// [main thread] only.

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "WDL/IPlug/IPlugStructs.h"

// The bytes of every value a drawing reads, in a fixed order.
class qcairo_draw_key {
 public:
  template <class T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "a key holds plain values");
    add_bytes(&value, sizeof value);
  }
  template <class T>
  void add(const std::vector<T>& values) {
    add(values.size());
    if (!values.empty()) add_bytes(values.data(), values.size() * sizeof(T));
  }
  // A path as the rasteriser takes it: cairo keeps coordinates in fixed
  // point, and a copied path gives them back exactly, so two paths that add
  // the same bytes draw the same pixels however their doubles differed.
  // Only the fields each element uses are added (a header leaves half its
  // union unset).
  void add_path(const cairo_path_t* path);
  // A string's characters (null adds a mark of its own).
  void add_text(const char* text);
  void clear() { mBytes.clear(); }
  bool operator==(const qcairo_draw_key& other) const { return mBytes == other.mBytes; }

 private:
  void add_bytes(const void* data, size_t size);
  std::vector<unsigned char> mBytes;
};

class qcairo_picture_cache {
 public:
  // Puts back the kept picture of `rect` (design units, mapped to pixels by
  // the surface's device scale) when `key` and the pixels beneath match it,
  // and answers true; else answers false and the caller draws. Only a
  // rectangle the drawing may cover whole should come here (see
  // qcairo_base::update_clip_covers).
  bool restore(cairo_surface_t* surface, const IRECT& rect, const qcairo_draw_key& key);
  // After a draw that restore() answered false: keeps the picture when the
  // same key was drawn the time before.
  void keep(cairo_surface_t* surface);
  // Forgets the picture: the next draw draws.
  void clear();
  // For a picture that is costly to draw and mostly drawn again unchanged:
  // kept from the first draw of a key, for the price of a copy of what lies
  // beneath at every draw that changes the key.
  void keep_from_first_draw() { mKeepFirst = true; }

  // Whole pixel rows of the kept picture, in design units.
  struct row_band {
    double top = 0.0, bottom = 0.0;
    bool empty() const { return !(bottom > top); }
  };
  // After restore() answered true: lays what lay beneath over the pixel rows
  // that design-unit y from top to bottom touches (within the picture) and
  // answers those rows, for the caller to clip to and draw in.
  row_band reopen_rows(cairo_surface_t* surface, double top, double bottom);
  // After drawing in reopened rows: keeps them as they are now.
  void keep_rows(cairo_surface_t* surface, const row_band& rows);

 private:
  struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelBox& o) const {
      return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool Empty() const { return right <= left || bottom <= top; }
  };
  static PixelBox PixelsOf(cairo_surface_t* surface, const IRECT& rect);
  // Copies the box between the surface and a buffer (toSurface: the other way).
  void CopyBox(cairo_surface_t* surface, std::vector<uint32_t>& buffer, bool toSurface) const;
  bool BeneathIsUnchanged(cairo_surface_t* surface) const;
  // Copies pixel rows [top, bottom) of the box between the surface and a
  // kept buffer.
  void CopyRows(cairo_surface_t* surface, std::vector<uint32_t>& buffer, int top, int bottom, bool toSurface) const;
  double ScaleOf(cairo_surface_t* surface) const;

  qcairo_draw_key mKey;
  PixelBox mBox;
  std::vector<uint32_t> mBeneath, mAfter;
  bool mPictureKept = false;
  bool mKeepNext = false;  // this draw repeats the last key: keep what it draws
  bool mKeepFirst = false;
};
