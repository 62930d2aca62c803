/*
 * Keeps a scrolling picture in an offscreen RGB24 surface twice the width of the control's pixel
 * box, so a shift left mostly moves an origin instead of copying pixels. bind sizes the layer, and
 * take_beneath snapshots and classifies the window pixels under the box. begin_redraw_from lays
 * that snapshot back from a column on and clips there; the caller draws, then end_redraw.
 * paint_onto copies the visible part onto the window.
 */
#include "QCAIRO/qcairo_scroll_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

bool qcairo_scroll_layer::bind(const IRECT& rect, double scale) {
  // A zero, negative or NaN scale is taken as 1.
  if (!(scale > 0.0)) scale = 1.0;
  // The pixels the rectangle's clipped drawing may touch, a partly covered
  // edge included, as the window surface lays them.
  const int left = int(std::floor(rect.L * scale)), top = int(std::floor(rect.T * scale));
  const int right = int(std::ceil(rect.R * scale)), bottom = int(std::ceil(rect.B * scale));
  // Answers false only when nothing changed and the layer content still holds. Every other path
  // answers true, and the layer must be drawn anew.
  if (mContext && scale == mScale && left == mLeft && top == mTop && right == mRight && bottom == mBottom &&
      rect == mRect)
    return false;
  mContext.reset();
  mSurface.reset();
  mBeneathKnown = false;
  mRect = rect;
  mScale = scale;
  mLeft = left;
  mTop = top;
  // max stops inverted edges from giving a negative size; such a box ends just below with no
  // surface.
  mRight = std::max(left, right);
  mBottom = std::max(top, bottom);
  if (mRight <= mLeft || mBottom <= mTop) return true;
  // Twice the box: the content moves left through the spare width, and is
  // copied back to the start only when it reaches the end.
  mOrigin = 0;
  mSurface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * (mRight - mLeft), mBottom - mTop));
  if (cairo_surface_status(mSurface.get()) != CAIRO_STATUS_SUCCESS) {
    mSurface.reset();
    return true;
  }
  cairo_surface_set_device_scale(mSurface.get(), scale, scale);
  mContext.reset(cairo_create(mSurface.get()));
  PlaceContext();
  return true;
}

void qcairo_scroll_layer::PlaceContext() {
  // Design units onto the layer's pixels: x * scale - left + origin.
  cairo_identity_matrix(mContext.get());
  // Example: scale 2, left 40, origin 10: design x 25 lands on layer column 25*2 - 40 + 10 = 20.
  cairo_translate(mContext.get(), (mOrigin - mLeft) / mScale, -mTop / mScale);
}

uint32_t* qcairo_scroll_layer::LayerRow(int y) const {
  unsigned char* data = cairo_image_surface_get_data(mSurface.get());
  const int stride = cairo_image_surface_get_stride(mSurface.get());
  return reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride)) + mOrigin;
}

bool qcairo_scroll_layer::take_beneath(cairo_surface_t* window) {
  const int width = mRight - mLeft, height = mBottom - mTop;
  // The box must lie wholly inside an RGB24 image window, or the snapshot is forgotten.
  if (!mSurface || !window || cairo_surface_get_type(window) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(window) != CAIRO_FORMAT_RGB24 || mLeft < 0 || mTop < 0 ||
      mRight > cairo_image_surface_get_width(window) || mBottom > cairo_image_surface_get_height(window)) {
    mBeneathKnown = false;
    return false;
  }
  cairo_surface_flush(window);
  const unsigned char* data = cairo_image_surface_get_data(window);
  const int stride = cairo_image_surface_get_stride(window);
  const size_t rowBytes = size_t(width) * sizeof(uint32_t);
  auto windowRow = [&](int y) {
    return reinterpret_cast<const uint32_t*>(data + size_t(mTop + y) * size_t(stride)) + mLeft;
  };
  bool same = mBeneathKnown && mBeneath.size() == size_t(width) * size_t(height);
  for (int y = 0; y < height && same; ++y) {
    const uint32_t* row = windowRow(y);
    const uint32_t* kept = mBeneath.data() + size_t(y) * size_t(width);
    if (std::memcmp(row, kept, rowBytes) == 0) continue;
    // RGB24 leaves the top byte undefined: compare the colour alone.
    for (int x = 0; x < width && same; ++x)
      if ((row[x] ^ kept[x]) & 0xFFFFFFu) same = false;
  }
  // With the pixels beneath unchanged, answers whether every row is one colour. A new snapshot
  // always answers false.
  if (same) return mBeneathRowsPlain;
  mBeneath.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) std::memcpy(mBeneath.data() + size_t(y) * size_t(width), windowRow(y), rowBytes);
  mBeneathRowsPlain = true;
  mBeneathUniform = true;
  mBeneathColour = mBeneath.empty() ? 0u : mBeneath[0] & 0xFFFFFFu;
  // Rows are plain when each pixel matches its row's first pixel. The box is uniform only when its
  // rows are plain and each row starts with the first pixel's colour.
  for (int y = 0; y < height && mBeneathRowsPlain; ++y) {
    const uint32_t* kept = mBeneath.data() + size_t(y) * size_t(width);
    if ((kept[0] & 0xFFFFFFu) != mBeneathColour) mBeneathUniform = false;
    for (int x = 1; x < width && mBeneathRowsPlain; ++x)
      if ((kept[x] ^ kept[0]) & 0xFFFFFFu) mBeneathRowsPlain = false;
  }
  mBeneathUniform = mBeneathUniform && mBeneathRowsPlain;
  mBeneathKnown = true;
  return false;
}

bool qcairo_scroll_layer::beneath_still_uniform(cairo_surface_t* window) const {
  if (!mSurface || !mBeneathKnown || !mBeneathUniform || !window ||
      cairo_surface_get_type(window) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(window) != CAIRO_FORMAT_RGB24 || mLeft < 0 || mTop < 0 ||
      mRight > cairo_image_surface_get_width(window) || mBottom > cairo_image_surface_get_height(window) ||
      mRight <= mLeft || mBottom <= mTop)
    return false;
  cairo_surface_flush(window);
  const unsigned char* data = cairo_image_surface_get_data(window);
  const int stride = cairo_image_surface_get_stride(window);
  const auto* corner = reinterpret_cast<const uint32_t*>(data + size_t(mTop) * size_t(stride)) + mLeft;
  // Reads only the top-left pixel; the rest are taken to still match the uniform snapshot.
  return (*corner & 0xFFFFFFu) == mBeneathColour;
}

void qcairo_scroll_layer::shift_left(int pixels) {
  if (!mSurface || pixels <= 0) return;
  const int width = mRight - mLeft, height = mBottom - mTop;
  // Example: width 100 and shift 30 keep 70 columns and move the origin 30 right. Once the origin
  // passes 100, the 70 visible columns move back to column 0. A shift of the width or more keeps
  // none.
  const int kept = std::max(0, width - pixels);
  mOrigin += width - kept;
  if (mOrigin + width > 2 * width) {
    // The end is reached: the kept columns go back to the start.
    cairo_surface_flush(mSurface.get());
    unsigned char* data = cairo_image_surface_get_data(mSurface.get());
    const int stride = cairo_image_surface_get_stride(mSurface.get());
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
      if (kept > 0) std::memmove(row, row + mOrigin, size_t(kept) * sizeof(uint32_t));
    }
    mOrigin = 0;
    cairo_surface_mark_dirty(mSurface.get());
  }
  PlaceContext();
}

cairo_t* qcairo_scroll_layer::begin_redraw_from(double x) {
  cairo_t* cr = mContext.get();
  if (!cr) return nullptr;
  // From the pixel x falls in: the part to its left keeps every pixel whole.
  const double fromPixel = std::max(double(mLeft), std::floor(x * mScale));
  const double from = fromPixel / mScale;
  cairo_surface_flush(mSurface.get());
  // Without a snapshot those columns keep their old pixels and the caller draws over them.
  if (mBeneathKnown) {
    const int width = mRight - mLeft, height = mBottom - mTop;
    const int first = int(fromPixel) - mLeft;
    for (int y = 0; y < height && first < width; ++y)
      std::memcpy(LayerRow(y) + first, mBeneath.data() + size_t(y) * size_t(width) + first,
                  size_t(width - first) * sizeof(uint32_t));
    cairo_surface_mark_dirty(mSurface.get());
  }
  // This save pairs with the restore in end_redraw, which must follow every non-null return.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, from, mTop / mScale, mRight / mScale - from, (mBottom - mTop) / mScale);
  cairo_clip(cr);
  return cr;
}

void qcairo_scroll_layer::end_redraw() {
  if (!mContext) return;
  cairo_new_path(mContext.get());
  cairo_restore(mContext.get());
  cairo_surface_flush(mSurface.get());
}

void qcairo_scroll_layer::paint_onto(cairo_t* cr) const {
  if (!cr || !mSurface) return;
  cairo_save(cr);
  cairo_new_path(cr);
  // SOURCE replaces the window pixels, and nearest filtering keeps each layer pixel whole under
  // the device scale.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The offset by the origin makes the box show layer columns from mOrigin onward.
  cairo_set_source_surface(cr, mSurface.get(), (mLeft - mOrigin) / mScale, mTop / mScale);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, mLeft / mScale, mTop / mScale, (mRight - mLeft) / mScale, (mBottom - mTop) / mScale);
  cairo_fill(cr);
  cairo_restore(cr);
}
