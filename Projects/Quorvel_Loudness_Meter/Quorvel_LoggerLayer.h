#pragma once
// Where the history graph's columns lie, and the columns it keeps between
// draws so that a tick reads only the ones that changed.
//
// The columns lie one design unit apart, from the graph's left edge to its
// right edge (width + 1 of them), on a grid laid over absolute slot
// positions: grid column m starts at slot m * step, step = (window - 1) /
// width slots, so that a slot falls where the window's linear mapping puts
// it. The right edge shows the newest grid column that the window reaches.
// While the window moves on, the drawn columns therefore step by whole
// columns and lag the window's right edge by less than one column; a
// column's value and its place among its neighbours stay as they were, so
// the picture can be moved by whole columns and only the columns that
// changed drawn again. [main thread] only.

#include <cstdint>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerColumns.h"

namespace qlm {

struct GraphGrid {
  double step = 1.0;          // slots a column
  int64_t rightColumn = 0;    // the grid column on the right edge
  int width = 0;              // design units between the edges
  int64_t lastSlot = -1;      // the last recorded slot inside the window
  int64_t firstData = 0;      // grid columns inside the window over recorded
  int64_t lastData = -1;      // slots: [firstData, lastData]
  bool HasData() const { return lastData >= firstData; }
  int64_t LeftColumn() const { return rightColumn - width; }
  // Design-unit x of a grid column, for a graph whose right edge is `right`.
  double X(int right, int64_t column) const { return double(right) - double(rightColumn - column); }
};
// entriesNow - scroll is the window's right edge (exclusive), in slots.
GraphGrid AnchorGraphGrid(int width, int window, int64_t entriesNow, int64_t scroll, int64_t historySize);

// The first grid column whose value may differ once slots from `sinceSlot`
// on were written, or the last slot the columns were read up to moved past
// `sinceSlot`: every column that reads that slot or a later one.
int64_t FirstColumnReading(double step, int64_t sinceSlot);

// One value per grid column of each history the graph draws, for the grid
// columns [Base(), Base() + Size()): the window's columns and, before them,
// `carry` more, so that a true-peak flag held from a column left of the
// window, and the curve's joins at the left edge, are the same whether the
// window was drawn whole or moved there.
class GraphColumns {
 public:
  // Empties the columns and lays them out for a window of `width` with
  // `carry` columns before it, the right edge on grid column `rightColumn`.
  void Reset(int width, int carry, int64_t rightColumn);
  // Moves the right edge `columns` to the right: the values move with their
  // grid columns, the ones that come in are left to Read.
  void Advance(int64_t columns);
  // Reads grid columns [from, to] (clamped to the kept ones at or after
  // column 0) from the histories, over the slots up to grid.lastSlot; then
  // flags true peak over [Base(), to].
  void Read(const HistoryReader& reader, const GraphGrid& grid, int64_t from, int64_t to, bool shortTerm,
            bool momentary, bool truePeak, bool timeCode, float threshold, int hold);

  int64_t Base() const { return mBase; }
  int Size() const { return int(shortTerm.size()); }
  // Index of a grid column in the arrays.
  int64_t Index(int64_t column) const { return column - mBase; }

  std::vector<float> shortTerm, momentary, truePeak;
  std::vector<int> truePeakFlags, pause, written;

 private:
  int64_t mBase = 0;
  std::vector<float> mScratchLevels;
  std::vector<int> mScratchFlags;
};

}  // namespace qlm
