// PNG files through libpng's simplified interface, which reports damaged
// data as an error code instead of a long jump through our frames.
#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

#include "standins/LICE/lice.h"

namespace {

// Owns the png_image so that png_image_free runs on every return path; copying is deleted so the
// image is freed only once. The version field must be set before libpng will use the struct.
struct ImageReader {
  png_image image;
  ImageReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  ~ImageReader() { png_image_free(&image); }
};

}  // namespace

// Fills bmp when it is given. Otherwise it returns a new LICE_MemBitmap that the caller owns.
// Returns nullptr on any failure, and a given bmp is changed only from its resize onward.
LICE_IBitmap* LICE_LoadPNG(const char* fileName, LICE_IBitmap* bmp) {
  if (!fileName || !*fileName) return nullptr;
  ImageReader reader;
  if (!png_image_begin_read_from_file(&reader.image, fileName)) return nullptr;
  const png_uint_32 w = reader.image.width, h = reader.image.height;
  // The header is outside data: refuse sizes no bitmap can hold before
  // anything is allocated for them.
  if (w == 0 || h == 0 || w > LICE_MAX_BITMAP_SIDE || h > LICE_MAX_BITMAP_SIDE) return nullptr;
  // Asking for RGBA makes libpng convert any stored format to 4 bytes per pixel, in R, G, B, A
  // order.
  reader.image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba;
  try {
    rgba.resize(static_cast<size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A row stride of 0 means rows are packed back to back, matching the w * 4 buffer.
  if (!png_image_finish_read(&reader.image, nullptr, rgba.data(), 0, nullptr)) return nullptr;

  std::unique_ptr<LICE_IBitmap> fresh;
  LICE_IBitmap* target = bmp;
  if (!target) {
    fresh = std::make_unique<LICE_MemBitmap>();
    target = fresh.get();
  }
  if (!target->resize(static_cast<int>(w), static_cast<int>(h))) return nullptr;
  const unsigned char* in = rgba.data();
  for (png_uint_32 y = 0; y < h; ++y) {
    LICE_pixel* row = target->getBits() + static_cast<size_t>(y) * target->getRowSpan();
    for (png_uint_32 x = 0; x < w; ++x, in += 4) row[x] = LICE_RGBA(in[0], in[1], in[2], in[3]);
  }
  // From here the caller owns a freshly made bitmap; when bmp was given, fresh is empty.
  fresh.release();
  return target;
}

// Pixels go through a packed RGBA buffer because bitmap rows may be padded past their width.
// Without withAlpha, every pixel is written opaque.
bool LICE_WritePNG(const char* fileName, const LICE_IBitmap* bmp, bool withAlpha) {
  if (!fileName || !bmp || bmp->getWidth() <= 0 || bmp->getHeight() <= 0) return false;
  const int w = bmp->getWidth(), h = bmp->getHeight();
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  unsigned char* out = rgba.data();
  for (int y = 0; y < h; ++y) {
    const LICE_pixel* row = bmp->getBits() + static_cast<size_t>(y) * bmp->getRowSpan();
    for (int x = 0; x < w; ++x, out += 4) {
      out[0] = static_cast<unsigned char>(LICE_GETR(row[x]));
      out[1] = static_cast<unsigned char>(LICE_GETG(row[x]));
      out[2] = static_cast<unsigned char>(LICE_GETB(row[x]));
      out[3] = withAlpha ? static_cast<unsigned char>(LICE_GETA(row[x])) : 255;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&image, fileName, 0, rgba.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}
