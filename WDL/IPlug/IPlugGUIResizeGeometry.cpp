/*
 * Converts between doubles and ints for interface scaling, saturating instead of overflowing.
 * Rectangle rescales truncate, and design-to-pixel rounds. Pixel extents are truncated and then
 * pinned to 1..kMaxPixelSide. The largest design extent is that limit divided by the scale.
 */
#include "WDL/IPlug/IPlugGUIResizeGeometry.h"

#include <climits>
#include <cmath>

namespace {

int SaturateToInt(double value) {
  // NaN fails both bound comparisons, so it is caught first; casting NaN to int would be
  // undefined.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int GUITrunc(double value) { return SaturateToInt(std::trunc(value)); }

int GUIRound(double value) { return SaturateToInt(std::round(value)); }

DRECT GUIIRectToDRect(const IRECT& rect) { return DRECT(rect.L, rect.T, rect.R, rect.B); }

IRECT GUIDRectToIRect(const DRECT& rect) {
  return IRECT(GUIRound(rect.L), GUIRound(rect.T), GUIRound(rect.R), GUIRound(rect.B));
}

IRECT GUIRescaleToIRect(const DRECT& rect, double sx, double sy) {
  return IRECT(GUITrunc(rect.L * sx), GUITrunc(rect.T * sy), GUITrunc(rect.R * sx), GUITrunc(rect.B * sy));
}

DRECT GUIRescaleToDRect(const DRECT& rect, double sx, double sy) {
  return DRECT(rect.L * sx, rect.T * sy, rect.R * sx, rect.B * sy);
}

int GUIPixelExtent(double designSize, double scale) {
  const int pixels = GUITrunc(designSize * scale);
  if (pixels < 1) return 1;
  return pixels > kMaxPixelSide ? kMaxPixelSide : pixels;
}

double GUIMaxDesignExtent(double scale) {
  // The negated test also catches NaN, zero and negative scales, which fall back to the limit as
  // if the scale were 1.
  if (!(scale > 0.0)) return static_cast<double>(kMaxPixelSide);
  return kMaxPixelSide / scale;
}
