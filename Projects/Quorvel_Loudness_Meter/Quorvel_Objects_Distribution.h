#pragma once
// DistributionDisplay: how often each short-term loudness level occurred
// since the last reset, in third-of-a-dB bins from -70 to +30 dB, drawn on
// its side (level upward, count leftward) over the scales' dB range, in one
// colour above the "Split Up" level and another below, with the dB grid on
// top.
//
// Threads. The audio road feeds the bins [audio thread]; the measurement
// reset clears them [caller's thread], the reset button [main thread], the
// saved state writes and reads them [under the instance lock], and Draw
// reads them [main thread]; nobody waits on anyone. Each bin is an atomic
// double, and the feed changes a bin with a compare-and-swap: a count that
// races with a clear either lands before it (and is cleared) or after it
// (and counts in the new measurement); it never brings an old total back.
// The feed's own bookkeeping (current slot, redraw counter) is the audio
// thread's alone; the redraw divider is an atomic set by the plug-in's Reset.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_DSP.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_Objects_Scale.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_picture_cache.h"
#include "QCAIRO/qcairo_text.h"
#include "WDL/IPlug/IControl.h"

namespace qlm {

constexpr int kDistributionBinCount = 300;

// The bin of a short-term level (may lie outside 0 .. bins - 1: not counted).
int DistributionBinOf(double level, double binsPerDb);

// Where the histogram's outline stands. Positions count bins, bin b's
// centre at position b, so every bin is laid out the same way: an outline
// vertex falls on each bin's centre and at the same fractions between
// centres, and a level is drawn where the dB grid draws it. Equal counts
// then rise to equal peaks wherever their bins lie, each at its bin's
// centre, within half a bin of every level the bin holds.
//
// The level (dB) at a bin position.
double DistributionLevelAt(double position, double binsPerDb);
// The y of a level on a display `height` high from `top`, as the dB grid
// lays its lines: offset on the centre of the top row, offset - zoom on the
// centre of the bottom one.
double DistributionLevelY(double level, int offset, double zoom, double top, double height);
// The outline's vertices: vertex k (first <= k <= last) at position k /
// perBin, spaced at most a design unit apart, from the one at or below the
// bottom edge to the one at or above the top edge. None (last < first) for
// a zoom or a height with no span.
struct DistributionVertices {
  int first = 0, last = -1;
  int perBin = 1;
  double Position(int k) const { return static_cast<double>(k) / perBin; }
  int Count() const { return last - first + 1; }
};
DistributionVertices DistributionVerticesFor(int offset, double zoom, double height, double binsPerDb);
// The bins spread over kDistributionSmoothingUnits design units of height
// on either side, so that a histogram of a few minutes reads as a shape
// rather than as the noise of its counts: each count shared among the bins
// within `radius` bins of its own by a triangle, the same for every bin. A
// radius of 1 bin or less leaves the bins as they are.
constexpr double kDistributionSmoothingUnits = 9.0;
double DistributionSmoothingRadius(double zoom, double height, double binsPerDb);
void SmoothDistribution(const std::vector<double>& bins, double radius, std::vector<double>& smoothed);
// The count drawn at a position: the 4-point, 2nd-order parabolic
// interpolator for twice-oversampled data over the bins around it (bins
// outside the array count 0), which smooths a lone bin into a peak at its
// centre.
double DistributionValueAt(const std::vector<double>& bins, double position);

// The vertices of the outline as the rasteriser takes them (its fixed-point
// grid, in design units): one per fine value, from the bottom edge up.
struct OutlinePoints {
  std::vector<double> x, y;
  void Clear() {
    x.clear();
    y.clear();
  }
};

// Rows (design units) where two outlines of the same height differ, with
// `reach` more on either side for the stroke and its antialiasing; empty
// (bottom <= top) when they are the same. Every segment that touches a moved
// vertex is taken in.
struct RowSpan {
  double top = 0.0, bottom = 0.0;
  bool Empty() const { return !(bottom > top); }
};
RowSpan ChangedRows(const OutlinePoints& before, const OutlinePoints& now, double reach);

// The vertices [first, last] whose segments reach into rows top..bottom
// widened by `reach`: what an outline drawn clipped to those rows needs.
// first > last when none does.
struct VertexRun {
  int first = 0, last = -1;
};
VertexRun VerticesReaching(const OutlinePoints& points, double top, double bottom, double reach);

}  // namespace qlm

class DistributionDisplay : public IControl,
                            private qcairo_gui,
                            private qcairo_text,
                            private QuorvelCairoArrayPath {
 public:
  // target: the plug-in's target level, for the grid; not owned.
  DistributionDisplay(IPlugBase* plug, qcairo_base* base, IRECT rect, IColor aboveSplit, IColor belowSplit,
                      const std::atomic<int>* target);
  ~DistributionDisplay() override = default;

  bool Draw(IGraphics* graphics) override;

  // [audio thread] The feed for one processed sample: the engine's latest
  // 10 ms slot, the short-term level stored in it, and whether that step
  // wrote over a measured slot (and the level it held). Counts change only
  // when the slot changes; asks for a redraw once per divider samples. A
  // feed may stand for a run of samples (at most one 10 ms step): the
  // throttle then counts them all.
  void SetBuffer(int64_t slot, float levelAtSlot, bool replaced, double replacedValue, int samples = 1);
  // [audio thread] The same from the engine after its latest step; the
  // stored level is read through a history reader, and only when the slot
  // changed.
  void Feed(const LoudnessMeter& engine, int samples = 1);

  // [any thread] Samples per 10 ms (the plug-in's Reset).
  void SetRedrawDivider(int samplesPer10ms) { mRedrawDivider.store(samplesPer10ms, std::memory_order_relaxed); }

  // [any thread] Every bin to 0.
  void ClearBins();
  double Bin(int i) const;
  // [any thread] What the saved state keeps; values are taken as given.
  void SetBin(int i, double count);
  int NumberOfBins() const { return qlm::kDistributionBinCount; }

  const std::vector<double>& FineValues() const { return mFine; }

 private:
  void AddToBin(int i, double delta);
  // As `samples` calls of the one-sample throttle, in constant time.
  void RequestRedraw(int samples);
  void ReadBins();
  // The histogram's outline from the bins, into mPoints, for a surface of
  // that device scale.
  void TakeOutline(const IRECT& r, double scale);
  // Everything the drawing reads but the outline, for the kept picture.
  void MakeDrawKey(const IRECT& r, const DbGridInputs& grid);
  // Puts the kept picture back and draws again only the rows where the
  // outline moved: a new count moves the outline near its bin, unless it
  // raises the largest value, which scales every count. Whether the kept
  // picture could be used.
  bool MendKeptPicture(cairo_t* cr, const IRECT& r, const DbGridInputs& grid);
  // The histogram and the grid within the rows from top to bottom.
  void DrawRows(cairo_t* cr, const IRECT& r, const DbGridInputs& grid, double top, double bottom);
  void DrawHistogram(cairo_t* cr, const IRECT& r, double splitDepth, double top, double bottom);
  // A horizontal band of the drawing rectangle: above or below the split.
  struct SideBand {
    double top;
    double height;
  };
  void ClipToSide(cairo_t* cr, const IRECT& r, const SideBand& side);
  void FillSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour, double top, double bottom);
  void StrokeSide(cairo_t* cr, const IRECT& r, const SideBand& side, IColor colour, double top, double bottom);

  std::array<std::atomic<double>, qlm::kDistributionBinCount> mBins;
  int64_t mCurrentSlot = 0;  // [audio thread]
  int mRedrawCounter = 1;    // [audio thread]
  std::atomic<int> mRedrawDivider{0};
  IColor mAboveSplitColour;
  IColor mBelowSplitColour;
  const std::atomic<int>* mTarget;
  int mOffset = 0;  // [main thread] copies of the parameters at the last draw
  int mSplit = 0;
  double mZoom = 0.0;
  std::vector<double> mBinCopy;  // [main thread] the bins as the drawing read them
  std::vector<double> mSmoothed;  // [main thread] and smoothed
  std::vector<double> mFine;     // [main thread] the count at each outline vertex
  qlm::OutlinePoints mPoints;      // [main thread] the outline; empty when no histogram is drawn
  qlm::OutlinePoints mKeptPoints;  // [main thread] those of the kept picture
  qcairo_draw_key mDrawKey;
  qcairo_picture_cache mPicture;
};
