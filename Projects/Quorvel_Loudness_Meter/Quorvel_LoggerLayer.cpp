/*
 * Lays the history graph's columns on a grid over absolute slots and keeps their values from draw
 * to draw. AnchorGraphGrid works out the step, the right-edge column and the columns that lie over
 * recorded data. GraphColumns ties array index 0 to grid column mBase: Reset lays the arrays out,
 * Advance slides them as the right edge moves, and Read fills a column range and flags true peak
 * again. FirstColumnReading bounds which columns newly written slots can change.
 */
#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerLayer.h"

#include <algorithm>
#include <cmath>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_LoggerDisplay.h"

namespace qlm {

namespace {

// Floors rather than truncates, so FloorDiv(-1, 2.5) is -1, and the clamp keeps the int64 cast
// defined.
int64_t FloorDiv(double slots, double step) {
  const double columns = std::floor(slots / step);
  return int64_t(std::max(-4e15, std::min(4e15, columns)));
}

}  // namespace

GraphGrid AnchorGraphGrid(int width, int window, int64_t entriesNow, int64_t scroll, int64_t historySize) {
  GraphGrid grid;
  grid.width = std::max(0, width);
  if (grid.width < 1 || window < 2) return grid;  // no columns: nothing has data
  grid.step = double(window - 1) / double(grid.width);
  const int64_t rightEdge = entriesNow - scroll;  // exclusive
  // Example: width 400 and window 1201 give step 3. With entriesNow 5000, scroll 0 and history
  // 10000, the right column is floor(4999 / 3) = 1666, the last slot is 4999 and the data columns
  // run 1266 to 1666.
  grid.rightColumn = FloorDiv(double(rightEdge - 1), grid.step);
  grid.lastSlot = std::min(historySize, rightEdge) - 1;
  grid.firstData = std::max<int64_t>(grid.LeftColumn(), 0);
  grid.lastData = grid.lastSlot >= 0 ? std::min(grid.rightColumn, FloorDiv(double(grid.lastSlot), grid.step)) : -1;
  return grid;
}

int64_t FirstColumnReading(double step, int64_t sinceSlot) {
  // A column reads from its first slot up to its step, the partly covered
  // slot after it and the kernel's right neighbour.
  const int64_t reach = int64_t(std::ceil(step)) + 3;
  // Example: step 3 and sinceSlot 600 give reach 6, floor(594 / 3) = 198, and one less, column
  // 197.
  return FloorDiv(double(sinceSlot - reach), step) - 1;
}

void GraphColumns::Reset(int width, int carry, int64_t rightColumn) {
  const size_t size = size_t(std::max(0, width) + 1 + std::max(0, carry));
  for (auto* levels : {&shortTerm, &momentary, &truePeak}) levels->assign(size, 0.0f);
  for (auto* flags : {&truePeakFlags, &pause, &written}) flags->assign(size, 0);
  // The last index lands on rightColumn: width 400 and carry 10 give 411 entries with base
  // rightColumn - 410.
  mBase = rightColumn - int64_t(size) + 1;
}

void GraphColumns::Advance(int64_t columns) {
  if (columns <= 0) return;
  const size_t size = shortTerm.size();
  const size_t moved = size_t(std::min<int64_t>(columns, int64_t(size)));
  // Only the first size - moved entries are overwritten. The tail keeps its old values until Read
  // fills the incoming columns, and the base moves by the full count even past the array size.
  auto shift = [moved](auto& values) { std::copy(values.begin() + long(moved), values.end(), values.begin()); };
  for (auto* levels : {&shortTerm, &momentary, &truePeak}) shift(*levels);
  for (auto* flags : {&truePeakFlags, &pause, &written}) shift(*flags);
  mBase += columns;
}

void GraphColumns::Read(const HistoryReader& reader, const GraphGrid& grid, int64_t from, int64_t to,
                        bool showShortTerm, bool showMomentary, bool showTruePeak, bool timeCode, float threshold,
                        int hold) {
  const int64_t first = std::max({from, mBase, int64_t(0)});
  const int64_t last = std::min(to, mBase + Size() - 1);
  if (last < first || grid.lastSlot < 0) return;
  const ColumnGrid slots{0, grid.step, grid.lastSlot};
  const int count = int(last - first + 1);
  const size_t at = size_t(first - mBase);
  if (showShortTerm)
    ResampleLevels(reader, LevelHistory::kShortTerm, slots, first, count, kCurveKernel, mScratchLevels,
                   shortTerm.data() + at);
  if (showMomentary || !showShortTerm)
    ResampleLevels(reader, LevelHistory::kMomentary, slots, first, count, kCurveKernel, mScratchLevels,
                   momentary.data() + at);
  if (showTruePeak)
    ResampleLevels(reader, LevelHistory::kTruePeak, slots, first, count, kPeakKernel, mScratchLevels,
                   truePeak.data() + at);
  ResampleFlags(reader, FlagHistory::kPause, slots, first, count, mScratchFlags, pause.data() + at);
  if (timeCode) ResampleFlags(reader, FlagHistory::kWritten, slots, first, count, mScratchFlags, written.data() + at);
  if (showTruePeak) {
    // From the first kept column, so a hold reaches in from the left.
    const size_t flagFrom = size_t(std::max<int64_t>(0, -mBase));
    const int flagged = int(last - mBase + 1 - int64_t(flagFrom));
    if (flagged > 0)
      FlagTruePeakColumns(truePeak.data() + flagFrom, flagged, threshold, hold, truePeakFlags.data() + flagFrom);
  }
}

}  // namespace qlm
