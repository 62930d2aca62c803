// Paths built from arrays: read back as cairo path data, no pixels needed.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/QuorvelCairoArrayPath.h"

namespace {

// One element of a cairo path as the tests compare it; a close and any unknown element carry x and
// y of zero.
struct Point {
  char op;  // 'M' move, 'L' line, 'Z' close
  double x, y;
};

bool operator==(const Point& a, const Point& b) {
  return a.op == b.op && std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
}

// Lets gtest print a mismatched point in a failure message, for example L(50,0).
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << p.op << "(" << p.x << "," << p.y << ")"; }

// A context on a tiny surface and a path builder with a rectangle set.
class ArrayPathTest : public ::testing::Test, protected QuorvelCairoArrayPath {
 protected:
  // The 4 by 4 surface is never read back, since only the path is inspected. The default rect puts
  // x from 0 to 100 and y from 0 at the top to 50 at the bottom.
  ArrayPathTest() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cr = cairo_create(surface);
    SetRect(0.0, 0.0, 100.0, 50.0);
  }
  ~ArrayPathTest() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Writes the inherited rect members directly, so only paths built after the call use the new
  // rect.
  void SetRect(double x1, double y1, double x2, double y2) {
    mX1 = x1;
    mY1 = y1;
    mX2 = x2;
    mY2 = y2;
  }
  std::vector<Point> Path() const {
    std::vector<Point> points;
    cairo_path_t* path = cairo_copy_path(cr);
    // Each element's header length counts the header plus its points, so adding it to i skips to
    // the next header. A move or line keeps its point in d[1], and any curve shows as '?'.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* d = &path->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: points.push_back({'M', d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_LINE_TO: points.push_back({'L', d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_CLOSE_PATH: points.push_back({'Z', 0, 0}); break;
        default: points.push_back({'?', 0, 0}); break;
      }
    }
    // Only the copy is freed; the context's current path stays in place for later checks such as
    // Inside.
    cairo_path_destroy(path);
    // A close is followed by cairo's implicit move back to the start.
    return points;
  }
  // Whether a point is inside the filled path.
  bool Inside(double x, double y) const { return cairo_in_fill(cr, x, y); }

  cairo_surface_t* surface;
  cairo_t* cr;
};

}  // namespace

// Three positions across a width of 100 give a step of 50. In the default range, 0 lands on the
// bottom (y 50) and 1 on the top (y 0), so 0.5 gives y 25.
TEST_F(ArrayPathTest, LineRunsFromLeftToRightWithTheMaximumOnTop) {
  const double values[] = {0.0, 1.0, 0.5};
  qcairo_line_array_path(cr, values, 3, 3);
  EXPECT_EQ(Path(), (std::vector<Point>{{'M', 0, 50}, {'L', 50, 0}, {'L', 100, 25}}));
}

TEST_F(ArrayPathTest, ThinnedLineEndsAtTheRightEdgeOnTheLastValue) {
  // 5 values on 2 positions: step 2.5 picks 0 and 2, then the last value at x2.
  const float values[] = {0.0f, 0.2f, 1.0f, 0.4f, 0.5f};
  qcairo_line_array_path(cr, values, 5, 2);
  const auto path = Path();
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], (Point{'M', 0, 50}));
  EXPECT_EQ(path[1], (Point{'L', 62.5, 0}));  // advance 100 / (4 / 2.5)
  EXPECT_EQ(path[2], (Point{'L', 100, 25}));
}

// A single value is only a move at x1. The close then adds the bottom-right and bottom-left
// corners, which makes three corners plus the close.
TEST_F(ArrayPathTest, OneValueIsAMoveAndClosesIntoATriangle) {
  const double value = 0.5;
  qcairo_line_array_path(cr, &value, 1, 1);
  qcairo_line_array_close_path(cr, false);
  const auto path = Path();
  ASSERT_GE(path.size(), 4u);
  EXPECT_EQ(path[0], (Point{'M', 0, 25}));
  EXPECT_EQ(path[1], (Point{'L', 100, 50}));
  EXPECT_EQ(path[2], (Point{'L', 0, 50}));
  EXPECT_EQ(path[3].op, 'Z');
}

TEST_F(ArrayPathTest, ClosingFollowsModeAndInversion) {
  struct Case {
    bool vertical, invert;
    Point first, second;
  };
  // After the two line points, a horizontal path closes along the bottom edge, or along the top
  // edge when inverted. A vertical path closes along the left edge, or along the right edge when
  // inverted.
  const Case cases[] = {
      {false, false, {'L', 100, 50}, {'L', 0, 50}},
      {false, true, {'L', 100, 0}, {'L', 0, 0}},
      {true, false, {'L', 0, 50}, {'L', 0, 0}},
      {true, true, {'L', 100, 50}, {'L', 100, 0}},
  };
  for (const Case& c : cases) {
    // Each case must start empty, because the checks index the path from its first element.
    cairo_new_path(cr);
    mVertical = c.vertical;
    const double values[] = {0.5, 0.5};
    qcairo_line_array_path(cr, values, 2, 2);
    qcairo_line_array_close_path(cr, c.invert);
    const auto path = Path();
    ASSERT_GE(path.size(), 5u);
    EXPECT_EQ(path[2], c.first) << "vertical " << c.vertical << " invert " << c.invert;
    EXPECT_EQ(path[3], c.second) << "vertical " << c.vertical << " invert " << c.invert;
    EXPECT_EQ(path[4].op, 'Z');
  }
}

// Over -60 to 0, -30 lands halfway at y 25. The value 10 lies above the maximum and is not
// clamped, so its y comes out negative.
TEST_F(ArrayPathTest, FixedRangeMapsMinimumAndMaximumToTheEdges) {
  mRangeMin = -60.0;
  mRangeMax = 0.0;
  const double values[] = {-60.0, 0.0, -30.0, 10.0};
  qcairo_line_array_path(cr, values, 4, 4);
  const auto path = Path();
  ASSERT_EQ(path.size(), 4u);
  EXPECT_DOUBLE_EQ(path[0].y, 50.0);
  EXPECT_DOUBLE_EQ(path[1].y, 0.0);
  EXPECT_DOUBLE_EQ(path[2].y, 25.0);
  EXPECT_LT(path[3].y, 0.0);  // outside: the caller's clip hides it
}

TEST_F(ArrayPathTest, AutoRangeTakesTheArraysOwnSpan) {
  mAutoRange = true;
  {
    const double flat[] = {4.0, 4.0, 4.0};  // no span: every point on the minimum's edge
    qcairo_line_array_path(cr, flat, 3, 3);
    for (const Point& p : Path()) EXPECT_DOUBLE_EQ(p.y, 50.0);
  }
  cairo_new_path(cr);
  {
    // The array's own minimum 2 and maximum 6 map to the bottom and top edges, and 4 lands
    // halfway.
    const double span[] = {2.0, 6.0, 4.0};
    qcairo_line_array_path(cr, span, 3, 3);
    const auto path = Path();
    EXPECT_DOUBLE_EQ(path[0].y, 50.0);
    EXPECT_DOUBLE_EQ(path[1].y, 0.0);
    EXPECT_DOUBLE_EQ(path[2].y, 25.0);
  }
}

// When vertical, the index runs down y (0, 100, 200) and the value runs across x. With the floor
// at 0 and the maximum 6, the value 3 maps halfway between 10 and 70, that is, to 40.
TEST_F(ArrayPathTest, VerticalBinCountsWithZeroFloorGrowToTheRight) {
  mVertical = mAutoRange = mZeroFloor = true;
  SetRect(10.0, 0.0, 70.0, 200.0);
  const double bins[] = {0.0, 6.0, 3.0};
  qcairo_line_array_path(cr, bins, 3, 3);
  EXPECT_EQ(Path(), (std::vector<Point>{{'M', 10, 0}, {'L', 70, 100}, {'L', 40, 200}}));
}

TEST_F(ArrayPathTest, NothingForAnEmptyArrayOrNoPositions) {
  const double values[] = {1.0, 2.0};
  qcairo_line_array_path(cr, values, 0, 0);
  const int flags[] = {1};
  qcairo_solid_block_array_path(cr, flags, 0);
  EXPECT_TRUE(Path().empty());
  // No positions given: one per value.
  qcairo_line_array_path(cr, values, 2, 0);
  EXPECT_EQ(Path().size(), 2u);
}

// Four flags over a width of 3 step by 1. The path rises at x 1 to the top and drops back to y 10
// at x 3 for the final low flag.
TEST_F(ArrayPathTest, BlocksRiseWhereFlagsAreSet) {
  SetRect(0.0, 0.0, 3.0, 10.0);
  const int flags[] = {0, 1, 1, 0};
  qcairo_solid_block_array_path(cr, flags, 4);
  EXPECT_EQ(Path(), (std::vector<Point>{{'M', 0, 10}, {'L', 1, 10}, {'L', 1, 0}, {'L', 3, 0}, {'L', 3, 10}}));
  // The last flag was low, so the stored level ends low.
  EXPECT_FALSE(mBlockHigh);
  qcairo_line_array_close_path(cr, false);
  EXPECT_TRUE(Inside(2.0, 5.0));
  EXPECT_FALSE(Inside(0.5, 5.0));
}

// Five flags over a width of 4 give four stretches, each probed at its middle. A flag of 2 covers
// just as 1 does, and the inverted builder flips every stretch.
TEST_F(ArrayPathTest, FilledBlocksCoverWhatTheFlagsSay) {
  struct Case {
    bool inverted;
    std::vector<int> flags;
    std::vector<bool> covered;  // at the middle of each element's stretch
  };
  const Case cases[] = {
      {false, {0, 0, 0, 0, 0}, {false, false, false, false}},
      {true, {0, 0, 0, 0, 0}, {true, true, true, true}},
      {false, {1, 1, 1, 1, 1}, {true, true, true, true}},
      {false, {1, 0, 0, 2, 1}, {true, false, false, true}},
      {true, {1, 0, 0, 2, 1}, {false, true, true, false}},
  };
  SetRect(0.0, 0.0, 4.0, 10.0);
  for (const Case& c : cases) {
    cairo_new_path(cr);
    const int n = static_cast<int>(c.flags.size());
    if (c.inverted)
      qcairo_inverted_solid_block_array_path(cr, c.flags.data(), n);
    else
      qcairo_solid_block_array_path(cr, c.flags.data(), n);
    qcairo_line_array_close_path(cr, false);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Inside(k + 0.5, 5.0), c.covered[k]) << "case " << &c - cases << " x " << k;
  }
}

// The flags run down from y 0 to y 3 in steps of 1. A high flag sits at x 0, and the first low
// flag moves across to x 10 at y 1.
TEST_F(ArrayPathTest, VerticalBlocksRunDownWithTheHighLevelOnTheLeft) {
  mVertical = true;
  SetRect(0.0, 0.0, 10.0, 3.0);
  const int flags[] = {1, 0, 0, 0};
  qcairo_solid_block_array_path(cr, flags, 4);
  EXPECT_EQ(Path(), (std::vector<Point>{{'M', 0, 0}, {'L', 0, 1}, {'L', 10, 1}, {'L', 10, 3}}));
}

// One flag gives no stretch, only a move at the top. The stored level is left high.
TEST_F(ArrayPathTest, OneFlagIsASingleMove) {
  const int flags[] = {1};
  qcairo_solid_block_array_path(cr, flags, 1);
  EXPECT_EQ(Path(), (std::vector<Point>{{'M', 0, 0}}));
  EXPECT_TRUE(mBlockHigh);
}
