/*
 * Checks the arithmetic behind a grid of video tiles: cutting an area into side by side
 * rectangles, finding the tile under a point, validating and cycling the grid side, and giving
 * each tile a channel. The first test holds ComputeTileRects to a formula, then uses those
 * rectangles to judge TileAt. The tests share no mutable state and run in any order.
 */
#include "ui/TileLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct AreaCase {
  int side;
  int32_t width;
  int32_t height;
};

// Areas of the device screens and of desktop windows, among them sizes no side divides.
const AreaCase kAreas[] = {
    {1, 240, 202},  {2, 240, 202},  {3, 240, 202}, {4, 240, 202}, {2, 480, 404}, {3, 481, 403},
    {4, 1280, 960}, {4, 1279, 959}, {3, 7, 5},     {4, 3, 2},     {2, 1, 1},     {1, 1, 1},
};

// The tiles cover the area exactly: every pixel lies in one tile, and tile k sits at row k / side,
// column k % side, its edges where the formula puts them.
TEST(TileLayoutTest, TilesCoverTheAreaOnceInRowMajorOrder) {
  for (const AreaCase& area : kAreas) {
    SCOPED_TRACE(testing::Message() << area.side << " over " << area.width << "x" << area.height);
    const std::vector<TileRect> rects = ComputeTileRects(area.side, area.width, area.height);
    // Fatal on a mismatch, because the loops below index rects up to side * side - 1.
    ASSERT_EQ(rects.size(), static_cast<size_t>(area.side * area.side));
    for (int k = 0; k < area.side * area.side; ++k) {
      const int row = k / area.side;
      const int column = k % area.side;
      // Multiplying before dividing spreads the remainder: 481 pixels over 3 columns gives edges
      // 0, 160, 320, 481, so widths 160, 160, 161.
      EXPECT_EQ(rects[k].left, column * area.width / area.side);
      EXPECT_EQ(rects[k].top, row * area.height / area.side);
      EXPECT_EQ(rects[k].left + rects[k].width, (column + 1) * area.width / area.side);
      EXPECT_EQ(rects[k].top + rects[k].height, (row + 1) * area.height / area.side);
    }
    // One counter per pixel, row by row: a gap leaves 0 and an overlap gives 2. Tiles may be empty
    // when the side exceeds the area, as in 4 over 3x2, and then add nothing.
    std::vector<int> covered(static_cast<size_t>(area.width * area.height), 0);
    for (const TileRect& rect : rects) {
      for (int32_t y = rect.top; y < rect.top + rect.height; ++y) {
        for (int32_t x = rect.left; x < rect.left + rect.width; ++x) {
          ++covered[static_cast<size_t>(y * area.width + x)];
        }
      }
    }
    for (int count : covered) {
      ASSERT_EQ(count, 1);
    }
    for (int32_t y = 0; y < area.height; ++y) {
      for (int32_t x = 0; x < area.width; ++x) {
        // An empty tile must not be returned: in 4 over 3x2, pixel (0, 0) belongs to tile 5, since
        // row 0 and column 0 have no extent.
        const int k = TileAt(area.side, area.width, area.height, x, y);
        ASSERT_GE(k, 0);
        ASSERT_TRUE(rects[k].Contains(x, y));
      }
    }
  }
}

TEST(TileLayoutTest, TheDeviceGridHasItsExpectedTiles) {
  const std::vector<TileRect> rects = ComputeTileRects(2, 480, 405);
  const std::vector<TileRect> expected = {
      {0, 0, 240, 202}, {240, 0, 240, 202}, {0, 202, 240, 203}, {240, 202, 240, 203}};
  EXPECT_EQ(rects, expected);
  EXPECT_EQ(ComputeTileRects(1, 480, 405), (std::vector<TileRect>{{0, 0, 480, 405}}));
}

TEST(TileLayoutTest, BadSidesAndEmptyAreasGiveNoTiles) {
  for (const AreaCase& area : {AreaCase{0, 100, 100}, AreaCase{5, 100, 100}, AreaCase{-1, 100, 100},
                               AreaCase{2, 0, 100}, AreaCase{2, 100, 0}, AreaCase{3, -4, 9}}) {
    EXPECT_TRUE(ComputeTileRects(area.side, area.width, area.height).empty()) << area.side;
    EXPECT_EQ(TileAt(area.side, area.width, area.height, 1, 1), -1);
  }
  // The right edge is exclusive: x runs from 0 to 99 here.
  EXPECT_EQ(TileAt(2, 100, 100, 100, 50), -1);
  EXPECT_EQ(TileAt(2, 100, 100, -1, 50), -1);
}

TEST(TileLayoutTest, LayoutsCycleAndStoredSidesAreChecked) {
  struct Case {
    int64_t side;
    int valid;
    int next;
  };
  // 4294967298 is 2^32 + 2, which would pass as 2 if narrowed to 32 bits before the range check.
  for (const Case& c : {Case{1, 1, 2}, Case{2, 2, 3}, Case{3, 3, 4}, Case{4, 4, 1}, Case{0, 1, 2}, Case{5, 1, 2},
                        Case{-3, 1, 2}, Case{int64_t{1} << 33, 1, 2}, Case{4294967298LL, 1, 2}}) {
    EXPECT_EQ(ValidGridSide(c.side), c.valid) << c.side;
    EXPECT_EQ(NextGridSide(static_cast<int>(c.valid)), c.next) << c.side;
  }
}

TEST(TileLayoutTest, TilesShowTheListsChannelThenTheFollowingOnesEachOnce) {
  struct Case {
    int first;
    int count;
    std::vector<int> expected;  // for tiles 0 to 3
  };
  const Case cases[] = {
      {0, 16, {0, 1, 2, 3}},    {2, 16, {2, 3, 4, 5}},   {14, 16, {14, 15, 0, 1}},
      {1, 3, {1, 2, 0, -1}},    {0, 1, {0, -1, -1, -1}}, {-1, 4, {0, 1, 2, 3}},
      {0, 0, {-1, -1, -1, -1}}, {7, 4, {0, 1, 2, 3}},    {3, 4, {3, 0, 1, 2}},
  };
  // Indices wrap at count, so 14 of 16 gives 14, 15, 0, 1. Tiles beyond count get -1, and a first
  // outside the list counts as 0, not modulo: 7 of 4 starts at 0, not 3.
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(TileChannelIndex(c.first, k, c.count), c.expected[k]) << c.first << " of " << c.count << " tile " << k;
    }
  }
}

}  // namespace
