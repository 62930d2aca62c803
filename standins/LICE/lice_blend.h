// Pixel arithmetic shared by the kit's drawing functions. Internal.
#pragma once

#include <algorithm>
#include <cmath>

#include "standins/LICE/lice.h"

namespace lice_detail {

// The call's alpha as 0..256 (256 = opaque); NaN and out-of-range values
// are clamped so that no blend ever reads a wild weight.
inline int alphaWeight(float alpha) {
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 1.0f) return 256;
  return static_cast<int>(alpha * 256.0f + 0.5f);
}

inline unsigned mixChannel(unsigned src, unsigned dst, int weight) {
  return static_cast<unsigned>((static_cast<int>(src) * weight +
                                static_cast<int>(dst) * (256 - weight)) >> 8);
}

// Puts src onto *dst with weight (0..256) by mode.
inline void blendPixel(LICE_pixel* dst, LICE_pixel src, int weight, int mode) {
  const bool sourceAlpha = (mode & LICE_MODE_USE_SOURCE_ALPHA) != 0;
  if (sourceAlpha) {
    const unsigned sa = LICE_GETA(src);
    weight = (weight * static_cast<int>(sa + (sa >> 7))) >> 8;
  }
  if (weight <= 0) return;
  const LICE_pixel d = *dst;
  switch (mode & LICE_MODE_MASK) {
    case LICE_MODE_ADD: {
      auto add = [weight](unsigned s, unsigned dc) {
        return std::min(255u, dc + ((s * static_cast<unsigned>(weight)) >> 8));
      };
      // Alpha adds too: adding a mask into a bitmap whose alpha was
      // cleared builds that bitmap's coverage.
      *dst = LICE_RGBA(add(LICE_GETR(src), LICE_GETR(d)), add(LICE_GETG(src), LICE_GETG(d)),
                       add(LICE_GETB(src), LICE_GETB(d)), add(LICE_GETA(src), LICE_GETA(d)));
      return;
    }
    case LICE_MODE_DODGE: {
      auto dodge = [weight](unsigned s, unsigned dc) {
        const unsigned scaled = (s * static_cast<unsigned>(weight)) >> 8;
        return std::min(255u, dc * 256u / (256u - std::min(scaled, 255u)));
      };
      *dst = LICE_RGBA(dodge(LICE_GETR(src), LICE_GETR(d)), dodge(LICE_GETG(src), LICE_GETG(d)),
                       dodge(LICE_GETB(src), LICE_GETB(d)), LICE_GETA(d));
      return;
    }
    default:
      if (weight >= 256 && !sourceAlpha) {
        *dst = src;
        return;
      }
      // With source alpha the coverage composites over the destination
      // (an opaque destination stays opaque); without it alpha is plain data.
      *dst = LICE_RGBA(mixChannel(LICE_GETR(src), LICE_GETR(d), weight),
                       mixChannel(LICE_GETG(src), LICE_GETG(d), weight),
                       mixChannel(LICE_GETB(src), LICE_GETB(d), weight),
                       mixChannel(sourceAlpha ? 255u : LICE_GETA(src), LICE_GETA(d), weight));
      return;
  }
}

inline LICE_pixel* pixelAt(LICE_IBitmap* bmp, int x, int y) {
  return bmp->getBits() + static_cast<size_t>(y) * static_cast<size_t>(bmp->getRowSpan()) +
         static_cast<size_t>(x);
}
inline const LICE_pixel* pixelAt(const LICE_IBitmap* bmp, int x, int y) {
  return bmp->getBits() + static_cast<size_t>(y) * static_cast<size_t>(bmp->getRowSpan()) +
         static_cast<size_t>(x);
}

inline bool inside(const LICE_IBitmap* bmp, int x, int y) {
  return x >= 0 && y >= 0 && x < bmp->getWidth() && y < bmp->getHeight();
}

// Plots with clipping; the shape functions all go through here.
inline void plot(LICE_IBitmap* dest, int x, int y, LICE_pixel color, int weight, int mode) {
  if (inside(dest, x, y)) blendPixel(pixelAt(dest, x, y), color, weight, mode);
}

// A rectangle clipped to [0, w) x [0, h); false when nothing is left.
// Works in 64 bits so callers' sums of huge ints cannot overflow.
struct Span {
  int x0, y0, x1, y1;  // half-open
};
inline bool clipRect(long long x, long long y, long long w, long long h, int width, int height,
                     Span* out) {
  const long long x0 = std::max(0LL, x), y0 = std::max(0LL, y);
  const long long x1 = std::min<long long>(width, x + w), y1 = std::min<long long>(height, y + h);
  if (x0 >= x1 || y0 >= y1) return false;
  *out = Span{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
              static_cast<int>(y1)};
  return true;
}

}  // namespace lice_detail
