#pragma once
// Number and rectangle conversions of interface scaling. Every conversion
// from double to int saturates (NaN gives 0), so no layout value, however
// it was restored, can make a conversion undefined.

#include "WDL/IPlug/IPlugStructs.h"

// The largest back-buffer side cairo can draw on.
constexpr int kMaxPixelSide = 32767;

// Truncation toward zero, saturated to the int range.
int GUITrunc(double value);
// Rounding half away from zero, saturated to the int range.
int GUIRound(double value);

// The same rectangle as doubles.
DRECT GUIIRectToDRect(const IRECT& rect);
// Each coordinate rounded half away from zero.
IRECT GUIDRectToIRect(const DRECT& rect);
// (trunc(L sx), trunc(T sy), trunc(R sx), trunc(B sy)).
IRECT GUIRescaleToIRect(const DRECT& rect, double sx, double sy);
// (L sx, T sy, R sx, B sy).
DRECT GUIRescaleToDRect(const DRECT& rect, double sx, double sy);

// trunc(designSize x scale), kept within 1 to kMaxPixelSide.
int GUIPixelExtent(double designSize, double scale);
// The largest design size whose pixel extent at this scale still fits a
// back buffer.
double GUIMaxDesignExtent(double scale);
