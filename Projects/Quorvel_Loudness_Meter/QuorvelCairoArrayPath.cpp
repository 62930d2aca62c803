/*
 * Appends sub-paths to a cairo context inside the rectangle held in the fields. PointAt maps a
 * place along the layout axis and a fraction across it to a point. The close step drops an open
 * polyline to one edge of the rectangle. The two block entries share BlockPath, which leaves
 * mBlockHigh at the level its outline ended on.
 */
#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"

void QuorvelCairoArrayPath::PointAt(double along, double t, double* x, double* y) const {
  // Vertical: t 0 gives x1 and t 1 gives x2. Horizontal: t 0 gives y2 and t 1 gives y1.
  if (mVertical) {
    *x = t * mX2 + (1.0 - t) * mX1;
    *y = along;
  } else {
    *x = along;
    *y = t * mY1 + (1.0 - t) * mY2;
  }
}

void QuorvelCairoArrayPath::qcairo_line_array_close_path(cairo_t* cr, bool invert) {
  if (!cr) return;
  if (!mVertical) {
    // Both line_to calls run along the chosen edge from the end corner back to the start corner,
    // so close_path returns to the polyline's first vertex.
    const double edge = invert ? mY1 : mY2;
    cairo_line_to(cr, mX2, edge);
    cairo_line_to(cr, mX1, edge);
  } else {
    const double edge = invert ? mX2 : mX1;
    cairo_line_to(cr, edge, mY2);
    cairo_line_to(cr, edge, mY1);
  }
  cairo_close_path(cr);
}

void QuorvelCairoArrayPath::qcairo_solid_block_array_path(cairo_t* cr, const int* flags, int n) {
  BlockPath(cr, flags, n, true);
}

void QuorvelCairoArrayPath::qcairo_inverted_solid_block_array_path(cairo_t* cr, const int* flags, int n) {
  BlockPath(cr, flags, n, false);
}

void QuorvelCairoArrayPath::BlockPath(cairo_t* cr, const int* flags, int n, bool highWhenSet) {
  if (!cr || !flags || n < 1) return;
  // Horizontal: elements run along x, high level y1, low level y2. Vertical:
  // along y, high level x1, low level x2.
  const double start = mVertical ? mY1 : mX1;
  const double end = mVertical ? mY2 : mX2;
  const double high = mVertical ? mX1 : mY1;
  const double low = mVertical ? mX2 : mY2;
  auto to = [&](double along, double level) {
    if (mVertical)
      cairo_line_to(cr, level, along);
    else
      cairo_line_to(cr, along, level);
  };
  // With highWhenSet true, a flag of 2 is high and 0 is low; with false the two swap.
  auto wantsHigh = [&](int flag) { return (flag >= 1) == highWhenSet; };

  cairo_new_sub_path(cr);
  mBlockHigh = wantsHigh(flags[0]);
  const double firstLevel = mBlockHigh ? high : low;
  if (mVertical)
    cairo_move_to(cr, firstLevel, start);
  else
    cairo_move_to(cr, start, firstLevel);
  if (n == 1) return;

  const double last = static_cast<double>(n - 1);
  // Inner flags sit at k/(n-1) of the span. For example, with n 5 and a span of 0 to 100, k 2 lies
  // at 50. A change of level adds two points at the same place, making a vertical edge.
  for (int k = 1; k < n - 1; ++k) {
    const double share = k / last;
    const double along = (1.0 - share) * start + share * end;
    const bool setHere = wantsHigh(flags[k]);
    if (setHere && !mBlockHigh) {
      to(along, low);
      to(along, high);
      mBlockHigh = true;
    } else if (!setHere && mBlockHigh) {
      to(along, high);
      to(along, low);
      mBlockHigh = false;
    }
  }
  // The last flag is drawn at the span's end.
  if (wantsHigh(flags[n - 1])) {
    if (!mBlockHigh) to(end, low);
    to(end, high);
    mBlockHigh = true;
  } else {
    if (mBlockHigh) to(end, high);
    to(end, low);
    mBlockHigh = false;
  }
}
