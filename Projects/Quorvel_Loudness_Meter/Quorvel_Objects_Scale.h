#pragma once
// The dB scale beside the momentary bar and over the history graph: numbers
// (MeterTextScale) and short grid lines (MeterLines) at levels chosen by the
// zoom, and the target level always. The choice of levels is one plain
// function, VisitDbGridLevels, shared with the history graph's and the
// distribution display's grids (DrawDbGridLines).
//
// Both controls have an empty target rectangle: clicks go to what lies
// beneath. They draw on the main thread only; the target level is an atomic
// the plug-in writes under its instance lock.

#include <atomic>
#include <optional>

#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"
#include "standins/WDL/wdlstring.h"

class qcairo_base;

// What a scale shows: the level at the top edge, the dB over the height and
// the level always marked (none on a relative scale).
struct DbGridInputs {
  int top = 0;
  int zoom = 0;
  std::optional<int> marker;
};
// From "Offset", "Zoom" (each truncated toward zero), "Relative Scale" and
// the target level. A relative scale is counted from the target (LU).
DbGridInputs ReadDbGridInputs(IPlugBase* plug, int targetLevel);

// Visits the grid levels from top down to top - trunc(zoom) in four tiers
// (steps 9, 6, 3, then the whole-dB marker tier), calling
// visit(level, offsetBelowTop) for each level the zoom selects. zoom is
// compared with 60, 45 and 20 as given (the distribution display holds it
// as a double). unitsPerDb: design units per dB.
template <class Visit>
void VisitDbGridLevels(int top, double zoom, std::optional<int> marker, double unitsPerDb, Visit visit);

// The line form of the grid: one line per level at T + offset + 0.5, from L
// to R, stroked in the colour and width. [main thread]
void DrawDbGridLines(cairo_t* cr, double left, double top, double right, double height, const DbGridInputs& grid,
                     double zoom, double lineWidth, IColor colour);

// The grid's inputs in the key of a kept picture.
void AddToKey(qcairo_draw_key& key, const DbGridInputs& grid);

class MeterTextScale : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // target: the plug-in's target level in dB; not owned.
  MeterTextScale(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double fontSize,
                 const std::atomic<int>* target);
  ~MeterTextScale() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]
  // The scale reaches this many units below the bar or graph it labels:
  // a number hanging from a level near the bottom is lifted so that its ink
  // ends at that edge instead of running across it. 0 (the default): none.
  void SetLabelledBottomInset(double units) { mBottomInset = units; }

 private:
  // The top of a number's rectangle for a level's offset below the top.
  int LabelTop(const IRECT& r, double offset, double ascent) const;
  double FontAscent(cairo_t* cr);

  const std::atomic<int>* mTarget;
  double mBottomInset = 0.0;
  WDL_String mLabel;
  double mSize;
  IColor mColour;
  int mTop = 0;              // refreshed at every draw
  int mZoom = 0;             // refreshed at every draw
  double mUnitsPerDb = 0.0;  // refreshed at every draw
  // Put back while the scale is the same: the dirty controls' union covers
  // this one at nearly every tick.
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
};

class MeterLines : public IControl, private qcairo_gui, private qcairo_text {
 public:
  // target: the plug-in's target level in dB; not owned.
  MeterLines(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor colour, double lineWidth,
             const std::atomic<int>* target);
  ~MeterLines() override = default;
  bool Draw(IGraphics* graphics) override;  // [main thread]

 private:
  const std::atomic<int>* mTarget;
  double mLineWidth;
  IColor mColour;
  int mTop = 0;              // refreshed at every draw
  int mZoom = 0;             // refreshed at every draw
  double mUnitsPerDb = 0.0;  // refreshed at every draw
  // Put back while the scale is the same: the dirty controls' union covers
  // this one at nearly every tick.
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
};

template <class Visit>
void VisitDbGridLevels(int top, double zoom, std::optional<int> marker, double unitsPerDb, Visit visit) {
  if (!(zoom >= 0.0) || zoom > 1e6) return;  // no span to lay levels over
  const int bottom = top + (-static_cast<int>(zoom));
  const double p = unitsPerDb;
  for (int step : {9, 6, 3}) {
    const int first = (top / step) * step;  // truncating: above top for a negative top
    for (int k = 0;; ++k) {
      const int level = first - k * step;
      if (level < bottom) break;
      bool drawn = false;
      if (step == 9) {
        drawn = zoom >= 60.0;
      } else if (step == 6) {
        if (zoom >= 60.0)
          drawn = level == 6 || level == -6;
        else if (zoom >= 45.0)
          drawn = level != -24;
      } else {
        if (zoom >= 45.0)
          drawn = level == 3 || level == -3;
        else if (zoom >= 20.0)
          drawn = level != -24;
      }
      if (drawn) visit(level, (top - first) * p + k * step * p);
    }
  }
  for (int k = 0;; ++k) {
    const int level = top - k;
    if (level < bottom) break;
    if ((marker && level == *marker) || zoom < 20.0) visit(level, k * p);
  }
}
