// Lines, circles, arcs and filled shapes. Integer coordinates name pixel
// centres; every shape clips to the bitmap before it loops, so huge
// coordinates cost nothing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_blend.h"

using lice_detail::alphaWeight;
using lice_detail::plot;
using lice_detail::Span;

namespace {

// A full turn in radians. The arc code measures angles from straight up, clockwise.
constexpr double kTwoPi = 6.283185307179586;

// Cuts the segment to the rectangle [lo, hi] on both axes (Liang-Barsky);
// false when nothing of it is inside.
bool clipSegment(double* x1, double* y1, double* x2, double* y2, double loX, double loY,
                 double hiX, double hiY) {
  // Works on the segment as P(t) = P1 + t * d with t in [0, 1], narrowing t0 and t1 edge by edge.
  // A zero p means the segment is parallel to that edge, and a negative q then means it lies
  // wholly outside. For example, (-10, 5) to (10, 5) against loX 0 gives t = -10 / -20 = 0.5, so
  // the start moves to x 0.
  const double dx = *x2 - *x1, dy = *y2 - *y1;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x1 - loX, hiX - *x1, *y1 - loY, hiY - *y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // The start is saved because *x1 and *y1 are overwritten before the end is computed from it.
  const double ox = *x1, oy = *y1;
  *x1 = ox + t0 * dx;
  *y1 = oy + t0 * dy;
  *x2 = ox + t1 * dx;
  *y2 = oy + t1 * dy;
  return true;
}

// Scales the weight by coverage, capped at 1. For example, weight 256 at coverage 0.25 plots with
// weight 64.
void plotCoverage(LICE_IBitmap* dest, int x, int y, LICE_pixel color, int weight, int mode,
                  double coverage) {
  if (coverage <= 0.0) return;
  plot(dest, x, y, color, static_cast<int>(weight * std::min(coverage, 1.0) + 0.5), mode);
}

// The pixels of [cx - r - 1, cx + r + 1]^2 that lie in the bitmap, the loop
// bounds of every round shape.
bool roundShapeBounds(const LICE_IBitmap* dest, double cx, double cy, double r, Span* out) {
  // Infinite values or a negative radius draw nothing. The extra pixel on each side holds the
  // anti-aliased fringe, and the floor of -1 is cut to 0 by clipRect.
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.0) return false;
  const double x0 = std::max(-1.0, std::floor(cx - r - 1.0));
  const double y0 = std::max(-1.0, std::floor(cy - r - 1.0));
  const double x1 = std::min(static_cast<double>(dest->getWidth()), std::ceil(cx + r + 2.0));
  const double y1 = std::min(static_cast<double>(dest->getHeight()), std::ceil(cy + r + 2.0));
  if (x0 >= x1 || y0 >= y1) return false;
  return lice_detail::clipRect(static_cast<long long>(x0), static_cast<long long>(y0),
                               static_cast<long long>(x1 - x0), static_cast<long long>(y1 - y0),
                               dest->getWidth(), dest->getHeight(), out);
}

// True when angle (0 up, clockwise) lies in [from, to].
bool angleWithin(double angle, double from, double to) {
  // Spans of a full turn or more accept every angle. Otherwise the angle is measured from `from`
  // and wrapped into [0, 2 pi). For example, from 3pi/2, to 2pi and angle 0 give wrapped pi/2,
  // which the 1e-9 slack accepts at the endpoint.
  if (to - from >= kTwoPi) return true;
  const double offset = std::fmod(angle - from, kTwoPi);
  const double wrapped = offset < 0.0 ? offset + kTwoPi : offset;
  return wrapped <= to - from + 1e-9;
}

void ringPixels(LICE_IBitmap* dest, float cx, float cy, float r, double fromAngle,
                double toAngle, bool wholeCircle, LICE_pixel color, float alpha, int mode,
                bool antiAlias) {
  Span b;
  if (!dest || !roundShapeBounds(dest, cx, cy, r, &b)) return;
  const int weight = alphaWeight(alpha);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      const double dx = x - static_cast<double>(cx), dy = y - static_cast<double>(cy);
      // off is the pixel centre's distance from the ring line. With anti-aliasing, coverage falls
      // linearly, so off 0.3 gives 0.7. Without it, centres within half a pixel are drawn at full
      // weight.
      const double off = std::fabs(std::sqrt(dx * dx + dy * dy) - r);
      const double coverage = antiAlias ? 1.0 - off : (off < 0.5 ? 1.0 : 0.0);
      if (coverage <= 0.0) continue;
      // atan2(dx, -dy) is 0 straight up, where dy is negative because y grows downward, and grows
      // clockwise: a point to the right gives pi/2.
      if (!wholeCircle && !angleWithin(std::atan2(dx, -dy), fromAngle, toAngle)) continue;
      plotCoverage(dest, x, y, color, weight, mode, coverage);
    }
}

// Plots the pixels whose centres lie in [fromX, toX] on row y. The 1e-9 slack keeps an end that
// lands on an integer from being lost to rounding.
void fillSpan(LICE_IBitmap* dest, int y, double fromX, double toX, LICE_pixel color, int weight,
              int mode) {
  if (y < 0 || y >= dest->getHeight()) return;
  const double lo = std::max(0.0, std::ceil(fromX - 1e-9));
  const double hi = std::min(dest->getWidth() - 1.0, std::floor(toX + 1e-9));
  // lo <= hi stops the loop when the span lies wholly off the bitmap.
  for (int x = static_cast<int>(lo); x <= static_cast<int>(hi) && lo <= hi; ++x)
    plot(dest, x, y, color, weight, mode);
}

}  // namespace

// The segment is clipped one pixel beyond the bitmap on each side, so anti-aliased neighbours of
// edge pixels are kept. It then steps one pixel at a time along its longer axis.
void LICE_Line(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, LICE_pixel color, float alpha,
               int mode, bool antiAlias) {
  if (!dest || dest->getWidth() == 0 || dest->getHeight() == 0) return;
  double ax = x1, ay = y1, bx = x2, by = y2;
  if (!clipSegment(&ax, &ay, &bx, &by, -1.0, -1.0, dest->getWidth(), dest->getHeight())) return;
  const int weight = alphaWeight(alpha);
  const double dx = bx - ax, dy = by - ay;
  const bool steep = std::fabs(dy) > std::fabs(dx);
  const double major = steep ? dy : dx;
  const int steps = static_cast<int>(std::lround(std::fabs(major)));
  // A segment shorter than half a pixel along its major axis becomes a single point.
  if (steps == 0) {
    plot(dest, static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)), color,
         weight, mode);
    return;
  }
  // gradient is the minor-axis change per step. The start is rounded to a pixel centre on the
  // major axis, and the minor start moves with it: ax 0.4 rounds to 0, so startMinor is ay - 0.4 *
  // gradient.
  const double gradient = (steep ? dx : dy) / std::fabs(major);
  const int direction = major > 0 ? 1 : -1;
  const double startMajor = std::round(steep ? ay : ax);
  const double startMinor = (steep ? ax : ay) + gradient * (startMajor - (steep ? ay : ax)) * direction;
  for (int i = 0; i <= steps; ++i) {
    const int m = static_cast<int>(startMajor) + i * direction;
    const double minor = startMinor + gradient * i;
    if (antiAlias) {
      // Each step spreads over the two pixels nearest the exact position.
      const double base = std::floor(minor);
      const double frac = minor - base;
      const int b = static_cast<int>(base);
      if (steep) {
        plotCoverage(dest, b, m, color, weight, mode, 1.0 - frac);
        plotCoverage(dest, b + 1, m, color, weight, mode, frac);
      } else {
        plotCoverage(dest, m, b, color, weight, mode, 1.0 - frac);
        plotCoverage(dest, m, b + 1, color, weight, mode, frac);
      }
    } else {
      const int n = static_cast<int>(std::lround(minor));
      if (steep) plot(dest, n, m, color, weight, mode);
      else plot(dest, m, n, color, weight, mode);
    }
  }
}

void LICE_Arc(LICE_IBitmap* dest, float cx, float cy, float r, float minAngle, float maxAngle,
              LICE_pixel color, float alpha, int mode, bool antiAlias) {
  // Angles are radians from straight up, clockwise. Non-finite or reversed ranges draw nothing.
  if (!std::isfinite(minAngle) || !std::isfinite(maxAngle) || maxAngle < minAngle) return;
  ringPixels(dest, cx, cy, r, minAngle, maxAngle, false, color, alpha, mode, antiAlias);
}

void LICE_Circle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color, float alpha,
                 int mode, bool antiAlias) {
  ringPixels(dest, cx, cy, r, 0.0, kTwoPi, true, color, alpha, mode, antiAlias);
}

void LICE_FillCircle(LICE_IBitmap* dest, float cx, float cy, float r, LICE_pixel color,
                     float alpha, int mode, bool antiAlias) {
  Span b;
  if (!dest || !roundShapeBounds(dest, cx, cy, r, &b)) return;
  const int weight = alphaWeight(alpha);
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      const double dx = x - static_cast<double>(cx), dy = y - static_cast<double>(cy);
      const double dist = std::sqrt(dx * dx + dy * dy);
      // A centre exactly on the radius gets half coverage, rising to full one half pixel inside.
      const double coverage = antiAlias ? r - dist + 0.5 : (dist <= r ? 1.0 : 0.0);
      plotCoverage(dest, x, y, color, weight, mode, coverage);
    }
}

void LICE_RoundRect(LICE_IBitmap* dest, float x, float y, float w, float h, int cornerRadius,
                    LICE_pixel color, float alpha, int mode, bool antiAlias) {
  if (!dest || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
      w < 1.0f || h < 1.0f || std::fabs(x) > 1e8f || std::fabs(y) > 1e8f || w > 1e8f || h > 1e8f)
    return;
  // Right and bottom are inclusive pixel indices: x 0 with w 10 gives 0 to 9. The 1e8 limits keep
  // these int casts in range. The radius is limited to half the shorter side: 10 x 6 allows at
  // most min(9, 5) / 2 = 2.
  const int left = static_cast<int>(x), top = static_cast<int>(y);
  const int right = static_cast<int>(x + w) - 1, bottom = static_cast<int>(y + h) - 1;
  const int cr = std::clamp(cornerRadius, 0, std::min(right - left, bottom - top) / 2);
  // The straight sides stop cr short of each corner, and the vertical ones also skip the rows
  // shared with the horizontal lines and arcs, so no pixel is blended twice by a side. When bottom
  // - top is no more than 2 * cr, the corners leave no room for vertical sides.
  LICE_Line(dest, left + cr, top, right - cr, top, color, alpha, mode, antiAlias);
  LICE_Line(dest, left + cr, bottom, right - cr, bottom, color, alpha, mode, antiAlias);
  if (bottom - top > 2 * cr) {
    LICE_Line(dest, left, top + cr + 1, left, bottom - cr - 1, color, alpha, mode, antiAlias);
    LICE_Line(dest, right, top + cr + 1, right, bottom - cr - 1, color, alpha, mode, antiAlias);
  }
  if (cr <= 0) return;
  const float quarter = static_cast<float>(kTwoPi / 4.0);
  // Corner arcs, each 0 up and clockwise: top-left spans the fourth quarter.
  LICE_Arc(dest, static_cast<float>(left + cr), static_cast<float>(top + cr), static_cast<float>(cr),
           3 * quarter, 4 * quarter, color, alpha, mode, antiAlias);
  // The top-right arc runs from up to right, the bottom-right from right to down, and the
  // bottom-left from down to left.
  LICE_Arc(dest, static_cast<float>(right - cr), static_cast<float>(top + cr),
           static_cast<float>(cr), 0.0f, quarter, color, alpha, mode, antiAlias);
  LICE_Arc(dest, static_cast<float>(right - cr), static_cast<float>(bottom - cr),
           static_cast<float>(cr), quarter, 2 * quarter, color, alpha, mode, antiAlias);
  LICE_Arc(dest, static_cast<float>(left + cr), static_cast<float>(bottom - cr),
           static_cast<float>(cr), 2 * quarter, 3 * quarter, color, alpha, mode, antiAlias);
}

// Unlike LICE_ClearRect, every pixel is blended by mode and alpha rather than masked.
void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color, float alpha,
                   int mode) {
  Span s;
  if (!dest || !lice_detail::clipRect(x, y, w, h, dest->getWidth(), dest->getHeight(), &s)) return;
  const int weight = alphaWeight(alpha);
  for (int row = s.y0; row < s.y1; ++row) {
    LICE_pixel* p = lice_detail::pixelAt(dest, s.x0, row);
    for (int col = s.x0; col < s.x1; ++col, ++p) lice_detail::blendPixel(p, color, weight, mode);
  }
}

void LICE_FillConvexPolygon(LICE_IBitmap* dest, const int* x, const int* y, int n,
                            LICE_pixel color, float alpha, int mode) {
  if (!dest || !x || !y || n <= 0) return;
  const int weight = alphaWeight(alpha);
  // Only rows between the lowest and highest vertex that lie on the bitmap are visited. Columns
  // are clipped later, by fillSpan.
  const int top = std::max(0, *std::min_element(y, y + n));
  const int bottom = std::min(dest->getHeight() - 1, *std::max_element(y, y + n));
  for (int row = top; row <= bottom; ++row) {
    // Each row is filled from its leftmost to its rightmost edge crossing.
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < n; ++i) {
      // The modulo joins the last vertex back to the first. With n 1 the single edge is one point.
      const int j = (i + 1) % n;
      const double ya = y[i], yb = y[j], xa = x[i], xb = x[j];
      if (row < std::min(ya, yb) || row > std::max(ya, yb)) continue;
      // A horizontal edge adds both of its ends. Dividing by yb - ya would otherwise divide by
      // zero.
      if (ya == yb) {
        lo = std::min({lo, xa, xb});
        hi = std::max({hi, xa, xb});
        continue;
      }
      // For example, the edge (0, 0) to (10, 10) crosses row 4 at x 4.
      const double cross = xa + (xb - xa) * (row - ya) / (yb - ya);
      lo = std::min(lo, cross);
      hi = std::max(hi, cross);
    }
    if (lo <= hi) fillSpan(dest, row, lo, hi, color, weight, mode);
  }
}

void LICE_FillTriangle(LICE_IBitmap* dest, int x1, int y1, int x2, int y2, int x3, int y3,
                       LICE_pixel color, float alpha, int mode) {
  const int xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
  LICE_FillConvexPolygon(dest, xs, ys, 3, color, alpha, mode);
}

void LICE_FillCBezier(LICE_IBitmap* dest, double xStart, double yStart, double xCtl1,
                      double yCtl1, double xCtl2, double yCtl2, double xEnd, double yEnd,
                      int yFill, LICE_pixel color, float alpha, int mode, double tolerance) {
  if (!dest || dest->getWidth() == 0) return;
  const double pts[8] = {xStart, yStart, xCtl1, yCtl1, xCtl2, yCtl2, xEnd, yEnd};
  for (double v : pts)
    if (!std::isfinite(v) || std::fabs(v) > 1e8) return;
  // The tolerance is floored at 0.05, and the segment count follows the control polygon's length.
  // For example, hull 400 at tolerance 1 gives 100 segments; the count is kept between 8 and 4096.
  if (!std::isfinite(tolerance) || tolerance < 0.05) tolerance = 0.05;
  const double hull = std::hypot(xCtl1 - xStart, yCtl1 - yStart) +
                      std::hypot(xCtl2 - xCtl1, yCtl2 - yCtl1) + std::hypot(xEnd - xCtl2, yEnd - yCtl2);
  const int segments = std::clamp(static_cast<int>(hull / tolerance / 4.0), 8, 4096);
  auto at = [&](double t, double* px, double* py) {
    const double u = 1.0 - t;
    *px = u * u * u * xStart + 3 * u * u * t * xCtl1 + 3 * u * t * t * xCtl2 + t * t * t * xEnd;
    *py = u * u * u * yStart + 3 * u * u * t * yCtl1 + 3 * u * t * t * yCtl2 + t * t * t * yEnd;
  };
  const int weight = alphaWeight(alpha);
  // Each column is filled once, by the first segment that reaches it, so parts of the curve that
  // cross a column again do not blend it twice.
  std::vector<bool> columnDone(static_cast<size_t>(dest->getWidth()), false);
  double px, py;
  at(0.0, &px, &py);
  for (int i = 1; i <= segments; ++i) {
    double qx, qy;
    at(static_cast<double>(i) / segments, &qx, &qy);
    const double lo = std::max(0.0, std::ceil(std::min(px, qx)));
    const double hi = std::min(dest->getWidth() - 1.0, std::floor(std::max(px, qx)));
    for (int col = static_cast<int>(lo); lo <= hi && col <= static_cast<int>(hi); ++col) {
      if (columnDone[static_cast<size_t>(col)]) continue;
      columnDone[static_cast<size_t>(col)] = true;
      // Finds the curve's height at this column by linear interpolation along the segment. A
      // vertical segment uses its start.
      const double t = qx == px ? 0.0 : (col - px) / (qx - px);
      const int curveY = static_cast<int>(std::lround(py + (qy - py) * t));
      // Fills from the curve toward yFill, clamped to the bitmap and excluding the higher row
      // index. For example, curveY 20 and yFill 50 fill rows 20 to 49.
      const int from = std::max(0, std::min(curveY, yFill));
      const int to = std::min(dest->getHeight(), std::max(curveY, yFill));
      for (int row = from; row < to; ++row) plot(dest, col, row, color, weight, mode);
    }
    px = qx;
    py = qy;
  }
}
