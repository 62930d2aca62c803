// Conversions between back-buffer pixels (origin top left) and the
// unflipped view (origin bottom left).

#include <gtest/gtest.h>

#include "WDL/IPlug/IGraphicsCocoa.h"

namespace {

// One conversion case: a back-buffer rectangle, the view height it is flipped against, and the
// view rectangle expected back.
struct RectCase {
  IRECT pixels;
  int height;
  NSRect view;
};

TEST(CocoaCoordinatesTest, PixelRectanglesBecomeTheViewRectanglesThatCoverThem) {
  // Right and bottom edges count as covered pixels. IRECT(10,20,30,40) at height 600 gives x 10, y
  // 600-1-40 = 559 and a size of 30-10+1 = 21 by 21. Even the empty IRECT(0,0,0,0) covers one
  // pixel, at y 299.
  const RectCase cases[] = {
      {IRECT(10, 20, 30, 40), 600, NSMakeRect(10, 559, 21, 21)},
      {IRECT(0, 0, 1049, 599), 600, NSMakeRect(0, 0, 1050, 600)},
      {IRECT(0, 0, 0, 0), 300, NSMakeRect(0, 299, 1, 1)},
  };
  for (const RectCase& c : cases) {
    const NSRect view = ToNSRect(c.pixels, c.height);
    EXPECT_EQ(view.origin.x, c.view.origin.x);
    EXPECT_EQ(view.origin.y, c.view.origin.y);
    EXPECT_EQ(view.size.width, c.view.size.width);
    EXPECT_EQ(view.size.height, c.view.size.height);
  }
}

TEST(CocoaCoordinatesTest, ViewRectanglesToRedrawBecomePixelRectanglesTruncated) {
  struct Case {
    NSRect view;
    int height;
    IRECT pixels;
  };
  // Each view coordinate is truncated before flipping: {3.9, 10.7, 5.5, 2.2} at height 100 gives L
  // 3, R 3+5 = 8, B 100-10 = 90 and T 90-2 = 88, while {10,559,21,21} gives back 10,20,31,41, one
  // past the edges it came from.
  const Case cases[] = {
      {NSMakeRect(10, 559, 21, 21), 600, IRECT(10, 20, 31, 41)},
      {NSMakeRect(0, 0, 1050, 600), 600, IRECT(0, 0, 1050, 600)},
      {NSMakeRect(3.9, 10.7, 5.5, 2.2), 100, IRECT(3, 88, 8, 90)},
  };
  for (const Case& c : cases) {
    const IRECT r = ToIRECT(c.view, c.height);
    EXPECT_EQ(r.L, c.pixels.L);
    EXPECT_EQ(r.T, c.pixels.T);
    EXPECT_EQ(r.R, c.pixels.R);
    EXPECT_EQ(r.B, c.pixels.B);
  }
}

TEST(CocoaCoordinatesTest, ViewPointsBecomeMousePositionsWithTheFixedOffsets) {
  struct Case {
    NSPoint point;
    int x, y;
  };
  const int height = 600;
  // x is the truncated x minus 2 and y is the height minus 3 minus the truncated y, so (102.2,
  // 300.9) gives 102-2 = 100 and 600-3-300 = 297.
  const Case cases[] = {
      {NSMakePoint(2.7, height - 3), 0, 0},
      {NSMakePoint(0, 0), -2, height - 3},
      {NSMakePoint(102.2, 300.9), 100, height - 303},
  };
  for (const Case& c : cases) {
    // Starting both at -99 makes a case fail if the call leaves either output unwritten.
    int x = -99, y = -99;
    ViewPointToMouseXY(c.point, height, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

}  // namespace
