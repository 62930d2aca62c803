// Blits: one to one, scaled, rotated, and the box blur.
#include <cmath>
#include <vector>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_blend.h"

using lice_detail::alphaWeight;
using lice_detail::blendPixel;
using lice_detail::pixelAt;
using lice_detail::Span;

namespace {

bool finite(float v) { return std::isfinite(v); }

// The area of the source bitmap a sampler may read: the requested area cut
// to the bitmap, as inclusive pixel bounds.
struct SourceArea {
  // The bounds are inclusive, so samplers clamp to x1 and y1 themselves, not to one less.
  int x0, y0, x1, y1;
};

bool sourceArea(const LICE_IBitmap* src, float x, float y, float w, float h, SourceArea* out) {
  Span s;
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const double fx1 = std::ceil(static_cast<double>(x) + w), fy1 = std::ceil(static_cast<double>(y) + h);
  if (fx1 - fx0 > 1e9 || fy1 - fy0 > 1e9 || fx0 < -1e9 || fy0 < -1e9) return false;
  if (!lice_detail::clipRect(static_cast<long long>(fx0), static_cast<long long>(fy0),
                             static_cast<long long>(fx1 - fx0), static_cast<long long>(fy1 - fy0),
                             src->getWidth(), src->getHeight(), &s))
    return false;
  *out = SourceArea{s.x0, s.y0, s.x1 - 1, s.y1 - 1};
  return true;
}

// Floors and then clamps into the area, so a position on or past its far edge still reads a pixel
// inside it.
LICE_pixel nearestSample(const LICE_IBitmap* src, const SourceArea& a, double fx, double fy) {
  const int x = std::clamp(static_cast<int>(std::floor(fx)), a.x0, a.x1);
  const int y = std::clamp(static_cast<int>(std::floor(fy)), a.y0, a.y1);
  return *pixelAt(src, x, y);
}

// fx, fy are positions in pixel units where pixel centres lie at +0.5.
LICE_pixel bilinearSample(const LICE_IBitmap* src, const SourceArea& a, double fx, double fy) {
  // Moving by half a pixel puts the weights between the two nearest pixel centres. For example, fx
  // 2.0 becomes 1.5, giving columns 1 and 2 each at weight 0.5. At the area's edges both
  // neighbours clamp to the same pixel, so the edge colour repeats.
  fx -= 0.5;
  fy -= 0.5;
  const double flx = std::floor(fx), fly = std::floor(fy);
  const double wx = fx - flx, wy = fy - fly;
  const int ix = static_cast<int>(flx), iy = static_cast<int>(fly);
  const int x0 = std::clamp(ix, a.x0, a.x1), x1 = std::clamp(ix + 1, a.x0, a.x1);
  const int y0 = std::clamp(iy, a.y0, a.y1), y1 = std::clamp(iy + 1, a.y0, a.y1);
  const LICE_pixel p00 = *pixelAt(src, x0, y0), p10 = *pixelAt(src, x1, y0);
  const LICE_pixel p01 = *pixelAt(src, x0, y1), p11 = *pixelAt(src, x1, y1);
  LICE_pixel out = 0;
  // Each 8-bit channel is interpolated, rounded and put back at its own shift, so the channel
  // order inside a pixel does not matter here.
  for (int shift = 0; shift < 32; shift += 8) {
    auto ch = [shift](LICE_pixel p) { return static_cast<double>((p >> shift) & 0xffu); };
    const double v = (ch(p00) * (1 - wx) + ch(p10) * wx) * (1 - wy) +
                     (ch(p01) * (1 - wx) + ch(p11) * wx) * wy;
    out |= static_cast<LICE_pixel>(std::clamp(static_cast<int>(v + 0.5), 0, 255)) << shift;
  }
  return out;
}

LICE_pixel sample(const LICE_IBitmap* src, const SourceArea& a, double fx, double fy, int mode) {
  return (mode & LICE_MODE_BILINEAR) ? bilinearSample(src, a, fx, fy)
                                     : nearestSample(src, a, fx, fy);
}

}  // namespace

// Clips the source rectangle to the source bitmap, then the moved destination to the destination
// bitmap. Each surviving pixel is blended by mode at the weight taken from alpha.
void LICE_Blit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int srcX,
               int srcY, int srcW, int srcH, float alpha, int mode) {
  if (!dest || !src || srcW <= 0 || srcH <= 0) return;
  // Cut the source area to the source bitmap, moving the destination along.
  Span s;
  if (!lice_detail::clipRect(srcX, srcY, srcW, srcH, src->getWidth(), src->getHeight(), &s))
    return;
  // Source clipping moves the destination by the same amount. For example, srcX -3 clips to 0, so
  // dstX 10 becomes 13. The sum is done in long long because dstX may be near the int limits.
  const long long shiftedX = static_cast<long long>(dstX) + (s.x0 - static_cast<long long>(srcX));
  const long long shiftedY = static_cast<long long>(dstY) + (s.y0 - static_cast<long long>(srcY));
  Span d;
  if (!lice_detail::clipRect(shiftedX, shiftedY, s.x1 - s.x0, s.y1 - s.y0, dest->getWidth(),
                             dest->getHeight(), &d))
    return;
  // Destination clipping moves the source start in turn: a shiftedX of -2 clips to 0, so fromX
  // becomes s.x0 + 2.
  const int fromX = s.x0 + static_cast<int>(d.x0 - shiftedX);
  const int fromY = s.y0 + static_cast<int>(d.y0 - shiftedY);
  const int w = d.x1 - d.x0, h = d.y1 - d.y0;

  // Blitting a bitmap onto itself reads from a copy so overlapping areas
  // come out as if read first.
  std::vector<LICE_pixel> copy;
  const LICE_pixel* rows = nullptr;
  size_t rowSpan = static_cast<size_t>(src->getRowSpan());
  // Only the w x h area is copied, so rowSpan is set to w for indexing into the copy.
  if (dest == src) {
    copy.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      std::copy_n(pixelAt(src, fromX, fromY + y), w, copy.data() + static_cast<size_t>(y) * w);
    rows = copy.data();
    rowSpan = static_cast<size_t>(w);
  } else {
    rows = pixelAt(src, fromX, fromY);
  }
  const int weight = alphaWeight(alpha);
  for (int y = 0; y < h; ++y) {
    const LICE_pixel* in = rows + static_cast<size_t>(y) * rowSpan;
    LICE_pixel* out = pixelAt(dest, d.x0, d.y0 + y);
    for (int x = 0; x < w; ++x) blendPixel(out + x, in[x], weight, mode);
  }
}

// Each destination pixel centre is mapped back to a source position and sampled. For example, srcW
// 10 over dstW 5 gives stepX 2, and the first column samples srcX + 1.
void LICE_ScaledBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int dstW,
                     int dstH, float srcX, float srcY, float srcW, float srcH, float alpha,
                     int mode) {
  if (!dest || !src || dstW <= 0 || dstH <= 0) return;
  if (!finite(srcX) || !finite(srcY) || !finite(srcW) || !finite(srcH) || srcW <= 0 || srcH <= 0)
    return;
  SourceArea area;
  if (!sourceArea(src, srcX, srcY, srcW, srcH, &area)) return;
  Span d;
  if (!lice_detail::clipRect(dstX, dstY, dstW, dstH, dest->getWidth(), dest->getHeight(), &d))
    return;
  // A width mismatch means LICE_Copy could not size the copy. The recursive call cannot come back
  // here, because the copy is a different bitmap from dest.
  if (dest == src) {  // read from a copy, as LICE_Blit does
    LICE_MemBitmap copy;
    LICE_Copy(&copy, src);
    if (copy.getWidth() != src->getWidth()) return;
    LICE_ScaledBlit(dest, &copy, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, alpha, mode);
    return;
  }
  const double stepX = static_cast<double>(srcW) / dstW, stepY = static_cast<double>(srcH) / dstH;
  const int weight = alphaWeight(alpha);
  for (int y = d.y0; y < d.y1; ++y) {
    // The + 0.5 samples at destination pixel centres, so a 1:1 scale reads source centres.
    const double fy = srcY + (y - static_cast<double>(dstY) + 0.5) * stepY;
    LICE_pixel* out = pixelAt(dest, d.x0, y);
    for (int x = d.x0; x < d.x1; ++x, ++out) {
      const double fx = srcX + (x - static_cast<double>(dstX) + 0.5) * stepX;
      blendPixel(out, sample(src, area, fx, fy, mode), weight, mode);
    }
  }
}

void LICE_RotatedBlit(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int dstW,
                      int dstH, float srcX, float srcY, float srcW, float srcH, float angle,
                      bool clipToSourceRect, float alpha, int mode, float rotXCentre,
                      float rotYCentre) {
  // A bitmap cannot be rotated onto itself; such calls draw nothing.
  if (!dest || !src || dest == src || dstW <= 0 || dstH <= 0) return;
  if (!finite(srcX) || !finite(srcY) || !finite(srcW) || !finite(srcH) || srcW <= 0 ||
      srcH <= 0 || !finite(angle) || !finite(rotXCentre) || !finite(rotYCentre))
    return;
  SourceArea area;
  // Without clipToSourceRect the whole source bitmap may be sampled, so rotated corners can pick
  // up pixels lying outside the given rectangle.
  if (clipToSourceRect) {
    if (!sourceArea(src, srcX, srcY, srcW, srcH, &area)) return;
  } else if (!sourceArea(src, 0, 0, static_cast<float>(src->getWidth()),
                         static_cast<float>(src->getHeight()), &area)) {
    return;
  }
  Span d;
  if (!lice_detail::clipRect(dstX, dstY, dstW, dstH, dest->getWidth(), dest->getHeight(), &d))
    return;
  // The centre offset is given in destination pixels and scaled into source units. For example,
  // dstW 100, srcW 50 and rotXCentre 10 move the source centre by 5.
  const double cx = dstX + dstW * 0.5 + rotXCentre, cy = dstY + dstH * 0.5 + rotYCentre;
  const double srcCx = srcX + srcW * 0.5 + rotXCentre * srcW / dstW;
  const double srcCy = srcY + srcH * 0.5 + rotYCentre * srcH / dstH;
  const double c = std::cos(angle), s = std::sin(angle);
  const double scaleX = static_cast<double>(srcW) / dstW, scaleY = static_cast<double>(srcH) / dstH;
  const int weight = alphaWeight(alpha);
  for (int y = d.y0; y < d.y1; ++y) {
    for (int x = d.x0; x < d.x1; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // Turning the destination point back by the angle finds where it
      // came from in the source.
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      const double fx = srcCx + u * scaleX, fy = srcCy + v * scaleY;
      // Positions outside the area are skipped, leaving those destination pixels untouched rather
      // than filled with an edge colour.
      if (fx < area.x0 || fy < area.y0 || fx >= area.x1 + 1 || fy >= area.y1 + 1) continue;
      blendPixel(pixelAt(dest, x, y), sample(src, area, fx, fy, mode), weight, mode);
    }
  }
}

// A 3 x 3 box average over the clipped source rectangle only. Edge pixels average fewer
// neighbours: 4 at a corner, 6 along a side. Each channel is rounded with (sum + count / 2) /
// count.
void LICE_Blur(LICE_IBitmap* dest, const LICE_IBitmap* src, int dstX, int dstY, int srcX,
               int srcY, int srcW, int srcH) {
  if (!dest || !src || srcW <= 0 || srcH <= 0) return;
  Span s;
  if (!lice_detail::clipRect(srcX, srcY, srcW, srcH, src->getWidth(), src->getHeight(), &s))
    return;
  const int w = s.x1 - s.x0, h = s.y1 - s.y0;
  // Results go into a separate buffer, so later pixels still read unblurred input and dest may
  // equal src.
  std::vector<LICE_pixel> blurred(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned sums[4] = {0, 0, 0, 0};
      unsigned count = 0;
      for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
          const LICE_pixel p = *pixelAt(src, s.x0 + nx, s.y0 + ny);
          for (int c = 0; c < 4; ++c) sums[c] += (p >> (8 * c)) & 0xffu;
          ++count;
        }
      LICE_pixel out = 0;
      for (int c = 0; c < 4; ++c) out |= ((sums[c] + count / 2) / count) << (8 * c);
      blurred[static_cast<size_t>(y) * w + x] = out;
    }
  }
  // Staging the result as a bitmap lets LICE_Blit do the destination clipping. The width check
  // catches a failed allocation.
  LICE_MemBitmap staging(w, h);
  if (staging.getWidth() != w) return;
  for (int y = 0; y < h; ++y)
    std::copy_n(blurred.data() + static_cast<size_t>(y) * w, w, pixelAt(&staging, 0, y));
  const long long shiftX = static_cast<long long>(dstX) + (s.x0 - static_cast<long long>(srcX));
  const long long shiftY = static_cast<long long>(dstY) + (s.y0 - static_cast<long long>(srcY));
  // With w no larger than LICE_MAX_BITMAP_SIDE, a shift outside plus or minus twice that side
  // cannot reach any destination pixel. Refusing it also keeps the int casts exact.
  if (shiftX < -LICE_MAX_BITMAP_SIDE * 2LL || shiftX > LICE_MAX_BITMAP_SIDE * 2LL ||
      shiftY < -LICE_MAX_BITMAP_SIDE * 2LL || shiftY > LICE_MAX_BITMAP_SIDE * 2LL)
    return;
  LICE_Blit(dest, &staging, static_cast<int>(shiftX), static_cast<int>(shiftY), 0, 0, w, h, 1.0f,
            LICE_MODE_COPY);
}
