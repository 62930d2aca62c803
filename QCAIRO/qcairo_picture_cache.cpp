/*
 * Keys are flat byte vectors compared with ==. A design-unit rectangle maps to a pixel box through
 * the surface's device scale. 32-bit RGB24 pixels are copied row by row between the surface and
 * two buffers, mBeneath and mAfter. restore either copies mAfter back or arms keep, which captures
 * mAfter after the caller draws. reopen_rows and keep_rows patch a band of rows inside a picture
 * already put back.
 */
#include "QCAIRO/qcairo_picture_cache.h"

#include <algorithm>
#include <cmath>

void qcairo_draw_key::add_bytes(const void* data, size_t size) {
  const size_t at = mBytes.size();
  mBytes.resize(at + size);
  std::memcpy(mBytes.data() + at, data, size);
}

// A null or failed path adds -1 in place of the element count, which a valid path never has.
void qcairo_draw_key::add_path(const cairo_path_t* path) {
  if (!path || path->status != CAIRO_STATUS_SUCCESS) {
    add(-1);
    return;
  }
  add(path->num_data);
  // Each step advances by the header's length. max(1, ...) stops a zero length from looping
  // forever, and the inner bound stops a length from reading past num_data. For example, a move_to
  // (length 2) adds type, 2, x, y.
  for (int i = 0; i < path->num_data; i += std::max(1, path->data[i].header.length)) {
    const cairo_path_data_t& header = path->data[i];
    add(header.header.type);
    add(header.header.length);
    for (int j = 1; j < header.header.length && i + j < path->num_data; ++j) {
      add(path->data[i + j].point.x);
      add(path->data[i + j].point.y);
    }
  }
}

void qcairo_draw_key::add_text(const char* text) {
  if (!text) {
    // size_t(-1) as length sets null apart from any real string.
    add(size_t(-1));
    return;
  }
  const size_t length = std::strlen(text);
  add(length);
  add_bytes(text, length);
}

qcairo_picture_cache::PixelBox qcairo_picture_cache::PixelsOf(cairo_surface_t* surface, const IRECT& rect) {
  PixelBox box;
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
    return box;
  double sx = 1.0, sy = 1.0;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  // Every pixel the clipped drawing can touch, a partly covered edge included.
  auto clamp = [](double v, int limit) { return int(std::max(0.0, std::min(double(limit), v))); };
  box.left = clamp(std::floor(rect.L * sx), width);
  box.top = clamp(std::floor(rect.T * sy), height);
  box.right = clamp(std::ceil(rect.R * sx), width);
  box.bottom = clamp(std::ceil(rect.B * sy), height);
  return box;
}

void qcairo_picture_cache::CopyBox(cairo_surface_t* surface, std::vector<uint32_t>& buffer, bool toSurface) const {
  // Only a copy from the surface resizes the buffer; a copy back relies on it already holding the
  // box.
  if (!toSurface) buffer.resize(size_t(mBox.right - mBox.left) * size_t(mBox.bottom - mBox.top));
  CopyRows(surface, buffer, mBox.top, mBox.bottom, toSurface);
}

void qcairo_picture_cache::CopyRows(cairo_surface_t* surface, std::vector<uint32_t>& buffer, int top, int bottom,
                                    bool toSurface) const {
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t rowPixels = size_t(mBox.right - mBox.left);
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride)) + mBox.left;
    uint32_t* kept = buffer.data() + size_t(y - mBox.top) * rowPixels;
    if (toSurface)
      std::memcpy(row, kept, rowPixels * sizeof(uint32_t));
    else
      std::memcpy(kept, row, rowPixels * sizeof(uint32_t));
  }
}

bool qcairo_picture_cache::BeneathIsUnchanged(cairo_surface_t* surface) const {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t rowPixels = size_t(mBox.right - mBox.left);
  for (int y = mBox.top; y < mBox.bottom; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride)) + mBox.left;
    const uint32_t* kept = mBeneath.data() + size_t(y - mBox.top) * rowPixels;
    // RGB24 leaves the top byte undefined: only a row whose bytes differ is
    // compared again on the colour alone.
    if (std::memcmp(row, kept, rowPixels * sizeof(uint32_t)) == 0) continue;
    for (size_t x = 0; x < rowPixels; ++x)
      if ((row[x] ^ kept[x]) & 0xFFFFFFu) return false;
  }
  return true;
}

bool qcairo_picture_cache::restore(cairo_surface_t* surface, const IRECT& rect, const qcairo_draw_key& key) {
  const PixelBox box = PixelsOf(surface, rect);
  // Cleared first, so a keep after a false answer does nothing unless this call arms it again.
  mKeepNext = false;
  if (box.Empty()) {
    clear();
    return false;
  }
  cairo_surface_flush(surface);
  const bool sameKey = box == mBox && key == mKey;
  // The picture is put back only when box, key and a kept picture all match and the pixels under
  // the box still equal mBeneath. cairo is then told those pixels changed.
  if (sameKey && mPictureKept && BeneathIsUnchanged(surface)) {
    CopyBox(surface, mAfter, true);
    cairo_surface_mark_dirty_rectangle(surface, box.left, box.top, box.right - box.left, box.bottom - box.top);
    return true;
  }
  mPictureKept = false;
  mBox = box;
  if (!sameKey) mKey = key;
  // A key seen for the first time is stored, but nothing is copied unless keep_from_first_draw was
  // called. A repeated key arms keep and snapshots what lies beneath.
  if (sameKey || mKeepFirst) {
    mKeepNext = true;
    CopyBox(surface, mBeneath, false);
  }
  return false;
}

void qcairo_picture_cache::keep(cairo_surface_t* surface) {
  if (!mKeepNext || !surface) return;
  mKeepNext = false;
  cairo_surface_flush(surface);
  CopyBox(surface, mAfter, false);
  mPictureKept = true;
}

void qcairo_picture_cache::clear() {
  mKey.clear();
  mBox = PixelBox();
  mPictureKept = false;
  mKeepNext = false;
}

double qcairo_picture_cache::ScaleOf(cairo_surface_t* surface) const {
  double sx = 1.0, sy = 1.0;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  return sy > 0.0 ? sy : 1.0;
}

qcairo_picture_cache::row_band qcairo_picture_cache::reopen_rows(cairo_surface_t* surface, double top,
                                                                 double bottom) {
  row_band rows;
  // Example at scale 2 with box rows 0 to 40: top 3.3 and bottom 5.1 give pixel rows 6 to 11,
  // answered as 3.0 to 5.5. The ±1e9 bounds keep the int conversions in range.
  if (!surface || !mPictureKept || !(bottom > top)) return rows;
  const double scale = ScaleOf(surface);
  const int first = std::max(mBox.top, int(std::max(-1e9, std::floor(top * scale))));
  const int last = std::min(mBox.bottom, int(std::min(1e9, std::ceil(bottom * scale))));
  if (last <= first) return rows;
  cairo_surface_flush(surface);
  CopyRows(surface, mBeneath, first, last, true);
  cairo_surface_mark_dirty_rectangle(surface, mBox.left, first, mBox.right - mBox.left, last - first);
  rows.top = first / scale;
  rows.bottom = last / scale;
  return rows;
}

void qcairo_picture_cache::keep_rows(cairo_surface_t* surface, const row_band& rows) {
  // A band from reopen_rows has edges that are whole pixel rows divided by the scale, so rounding
  // gets those rows back.
  if (!surface || !mPictureKept || rows.empty()) return;
  const double scale = ScaleOf(surface);
  const int first = std::max(mBox.top, int(std::lround(rows.top * scale)));
  const int last = std::min(mBox.bottom, int(std::lround(rows.bottom * scale)));
  cairo_surface_flush(surface);
  CopyRows(surface, mAfter, first, last, false);
}
