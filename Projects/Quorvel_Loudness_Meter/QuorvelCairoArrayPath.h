#pragma once
// QuorvelCairoArrayPath: builds cairo paths from arrays of values inside a
// target rectangle: a polyline of levels that can be closed down to an edge
// and filled, and square-wave blocks where a flag array is set. The
// operations only append sub-paths to the context; filling, stroking and
// colours are the caller's. Carried as a non-public base by the controls that
// draw arrays; they set the fields, then call one operation.
//
// Usual order: set the rectangle (and range or mode), cairo_new_path, one
// array path, copy the open polyline for stroking, close it, copy the area
// for filling. [main thread] only.

#include <cairo.h>

class QuorvelCairoArrayPath {
 public:
  // Appends the polyline through the array. width is the number of output
  // positions; more values than positions are thinned by a step of
  // n / width. Float values are widened to double.
  template <class T>
  void qcairo_line_array_path(cairo_t* cr, const T* values, int n, int width);
  // The vertices of that polyline, in order, as visit(x, y), every one of
  // them: the path itself folds straight runs into one segment.
  template <class T, class Visit>
  void qcairo_line_array_points(const T* values, int n, int width, Visit&& visit) const;
  // Closes the current polyline along an edge of the rectangle (the low edge,
  // or with invert the high one).
  void qcairo_line_array_close_path(cairo_t* cr, bool invert);
  // Square-wave outline, high where a flag is at least 1.
  void qcairo_solid_block_array_path(cairo_t* cr, const int* flags, int n);
  // The same, high where a flag is below 1.
  void qcairo_inverted_solid_block_array_path(cairo_t* cr, const int* flags, int n);

  // false: values laid out from x1 to x2, moving the point up and down;
  // true: laid out from y1 to y2, moving it left and right.
  bool mVertical = false;
  // The line path takes its range from the array itself.
  bool mAutoRange = false;
  // With auto range, the range starts at 0.
  bool mZeroFloor = false;
  // Whether the last block path's outline ended at the high level.
  bool mBlockHigh = false;
  double mX1 = 0.0, mY1 = 0.0;  // first corner (left, top), design units
  double mX2 = 0.0, mY2 = 0.0;  // second corner (right, bottom)
  double mRangeMin = 0.0;       // value on y2 (or x1 when vertical)
  double mRangeMax = 1.0;       // value on y1 (or x2 when vertical)

 private:
  struct LineRange {
    double minimum;
    double scale;  // 1 / (maximum - minimum), or 0 for a flat range
  };
  template <class T>
  LineRange RangeOver(const T* values, int n, double step) const;
  void BlockPath(cairo_t* cr, const int* flags, int n, bool highWhenSet);
  // The point for a place along the layout axis and a position t across it
  // (0 on the minimum's edge, 1 on the maximum's).
  void PointAt(double along, double t, double* x, double* y) const;
  double AxisStart() const { return mVertical ? mY1 : mX1; }
  double AxisEnd() const { return mVertical ? mY2 : mX2; }
};

// The thinning step of the line path: at least one value per position.
inline double ArrayPathStep(int n, int width) {
  if (width < 1) width = n;  // no positions given: one per value
  const double step = static_cast<double>(n) / static_cast<double>(width);
  return step < 1.0 ? 1.0 : step;
}

template <class T>
QuorvelCairoArrayPath::LineRange QuorvelCairoArrayPath::RangeOver(const T* values, int n, double step) const {
  if (!mAutoRange) {
    const double span = mRangeMax - mRangeMin;
    return {mRangeMin, span != 0.0 ? 1.0 / span : 0.0};
  }
  double minimum = 1.7976931348623157e308;
  double maximum = 2.2250738585072014e-308;
  auto take = [&](double v) {
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  };
  for (double position = 0.0; static_cast<int>(position) < n; position += step)
    take(static_cast<double>(values[static_cast<int>(position)]));
  take(static_cast<double>(values[n - 1]));
  if (mZeroFloor) minimum = 0.0;
  const double span = maximum - minimum;
  return {minimum, span > 1e-10 ? 1.0 / span : 0.0};
}

template <class T, class Visit>
void QuorvelCairoArrayPath::qcairo_line_array_points(const T* values, int n, int width, Visit&& visit) const {
  if (!values || n < 1) return;
  const double step = ArrayPathStep(n, width);
  const LineRange range = RangeOver(values, n, step);
  const double advance = n > 1 ? (AxisEnd() - AxisStart()) / ((n - 1) / step) : 0.0;
  double along = AxisStart();
  int lastPicked = -1;
  for (double position = 0.0; static_cast<int>(position) < n; position += step) {
    const int index = static_cast<int>(position);
    const double t = (static_cast<double>(values[index]) - range.minimum) * range.scale;
    double x = 0.0, y = 0.0;
    PointAt(along, t, &x, &y);
    visit(x, y);
    lastPicked = index;
    along += advance;
  }
  if (lastPicked != n - 1) {
    const double t = (static_cast<double>(values[n - 1]) - range.minimum) * range.scale;
    double x = 0.0, y = 0.0;
    PointAt(AxisEnd(), t, &x, &y);
    visit(x, y);
  }
}

template <class T>
void QuorvelCairoArrayPath::qcairo_line_array_path(cairo_t* cr, const T* values, int n, int width) {
  if (!cr) return;
  bool first = true;
  qcairo_line_array_points(values, n, width, [&](double x, double y) {
    if (first) {
      cairo_new_sub_path(cr);
      cairo_move_to(cr, x, y);
      first = false;
    } else {
      cairo_line_to(cr, x, y);
    }
  });
}
