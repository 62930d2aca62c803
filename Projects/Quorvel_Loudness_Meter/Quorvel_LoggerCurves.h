#pragma once
// What the history graph and its overview strip share: the column arrays
// they resample from the histories, and the steps that turn columns into
// cairo paths and paint them. [main thread] only.

#include <cairo.h>

#include <vector>

#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerColumns.h"
#include "QCAIRO/qcairo_picture_cache.h"
#include "WDL/IPlug/IPlugStructs.h"

namespace qlm {

// The warm-up blocks of the time-code mode.
inline const IColor kWarmUpBlocks(20, 255, 25, 25);

// Which loudness curves are shown.
struct CurveChoice {
  bool shortTerm = false;
  bool momentary = false;
  bool truePeak = false;
};

// One value per drawn column of each history.
class HistoryColumns {
 public:
  // Every array `columns` long.
  void Resize(int columns);
  // Over `range`: the loudness curves shown with curveKernel (momentary also
  // when short-term is not shown: it is then the main curve's stand-in),
  // true peak by its maximum, flagged from `threshold` on and held `peakHold`
  // more columns; the pause flags; the written flags in time-code mode.
  // Reads the histories only when they or the request changed since the
  // last call: a redraw of a still history costs no reading.
  void Resample(const HistoryReader& reader, const ColumnRange& range, ColumnKernel curveKernel, CurveChoice shown,
                float threshold, int peakHold, bool timeCode) {
    ResampleAs(reader.Changes(), reader, range, curveKernel, shown, threshold, peakHold, timeCode);
  }
  // The same, reading again only when `stamp` (in place of the histories'
  // change count) or the request changed: for a caller that knows the
  // stretch it asks for still holds what it read.
  void ResampleAs(uint64_t stamp, const HistoryReader& reader, const ColumnRange& range, ColumnKernel curveKernel,
                  CurveChoice shown, float threshold, int peakHold, bool timeCode);
  // The next Resample reads whatever it is asked.
  void Forget() { mReadValid = false; }
  // The curve drawn filled or in two colours: short-term when shown, else
  // momentary when shown, else none.
  const float* MainCurve(CurveChoice shown) const;
  int Columns() const { return int(shortTerm.size()); }
  // Every array, for the key of a kept picture.
  void AddTo(qcairo_draw_key& key) const;

  std::vector<float> shortTerm, momentary, truePeak;
  std::vector<int> truePeakFlags, pause, written;

 private:
  // What the arrays were last read from.
  struct Request {
    uint64_t changes = 0;
    ColumnRange range;
    ColumnKernel curveKernel;
    CurveChoice shown;
    float threshold = 0.0f;
    int peakHold = 0;
    bool timeCode = false;
    bool operator==(const Request& other) const;
  };
  void ReadHistories(const HistoryReader& reader, const Request& request);

  Request mRead;
  bool mReadValid = false;  // the arrays hold what mRead names
  std::vector<float> mScratchLevels;  // slots under one column
  std::vector<int> mScratchFlags;
};

// A copied cairo path, destroyed with it.
class PathCopy {
 public:
  PathCopy() = default;
  PathCopy(const PathCopy&) = delete;
  PathCopy& operator=(const PathCopy&) = delete;
  ~PathCopy();
  // Copies the context's current path.
  void Take(cairo_t* cr);
  // Destroys the copy: empty again.
  void Clear();
  const cairo_path_t* Path() const { return mPath; }
  explicit operator bool() const { return mPath != nullptr; }

 private:
  cairo_path_t* mPath = nullptr;
};

// The polyline through `n` columns, one position each, in a fresh path.
void TakeLinePath(cairo_t* cr, QuorvelCairoArrayPath& paths, const float* values, int n, PathCopy& line);
// The blocks where the flags are set (with inverted, where they are not),
// closed along the low edge, in a fresh path.
void TakeBlockPath(cairo_t* cr, QuorvelCairoArrayPath& paths, const int* flags, int n, bool inverted,
                   PathCopy& blocks);

// The colour with its alpha replaced (0 to 255) as the source.
void SetSource(cairo_t* cr, IColor colour, int alpha);
// Strokes a copied path with round joins in the current source.
void StrokePath(cairo_t* cr, const PathCopy& path, double width);
// Fills a copied path with the current source.
void FillPath(cairo_t* cr, const PathCopy& path);

// The history graph's main curve is coloured by a vertical gradient over
// `rect`: `above` from the top down to the split level, `fraction` of the
// height down, `below` from there to the bottom, both with `alpha`.
struct SplitColouring {
  IRECT rect;
  double fraction = 0.0;
  IColor above, below;
  double alpha = 1.0;
};
// The gradient itself, for the rows around the split.
cairo_pattern_t* CreateSplitGradient(const SplitColouring& colouring);
// Fills (strokeWidth 0) or strokes, with round joins, a copied path in the
// split colouring, as filling or stroking it once with the gradient would.
void PaintSplit(cairo_t* cr, const PathCopy& path, const SplitColouring& colouring, double strokeWidth);

}  // namespace qlm
