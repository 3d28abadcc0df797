// The places of pictures in display order from their picture order counts, and the delay that
// keeps every picture's presentation at or after its decoding.
#include "record/DisplayOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Picture {
  int32_t pictureOrderCount;
  bool idr;
};

// Adds the pictures, taking every placed one at once, then finishes: the display index of each
// picture in decoding order, and the delay.
std::vector<int64_t> Places(const std::vector<Picture>& pictures, int64_t* delay) {
  DisplayOrder order;
  std::vector<int64_t> places;
  const auto take = [&] {
    while (order.FrontPlaced()) {
      const DisplayOrder::Placed placed = order.TakeFront();
      EXPECT_EQ(placed.decodeIndex, static_cast<int64_t>(places.size()));
      places.push_back(placed.displayIndex);
    }
  };
  for (const Picture& picture : pictures) {
    order.Add(picture.pictureOrderCount, picture.idr);
    take();
  }
  order.Finish();
  take();
  EXPECT_TRUE(order.Empty());
  EXPECT_TRUE(order.DelayKnown());
  *delay = order.Delay();
  return places;
}

TEST(DisplayOrderTest, PicturesTakeTheirPlacesByPictureOrderCount) {
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    std::vector<int64_t> places;
    int64_t delay;
  };
  const Case cases[] = {
      {"no B-pictures", {{0, true}, {2, false}, {4, false}, {6, false}}, {0, 1, 2, 3}, 0},
      {"I P B B", {{0, true}, {6, false}, {2, false}, {4, false}}, {0, 3, 1, 2}, 1},
      // x264's pyramid: I P B(ref) b b, counts 0 8 4 2 6.
      {"a B pyramid", {{0, true}, {8, false}, {4, false}, {2, false}, {6, false}}, {0, 4, 2, 1, 3}, 2},
      // Counts start again at every IDR; the pictures before it are all shown first.
      {"two periods", {{0, true}, {4, false}, {2, false}, {0, true}, {4, false}, {2, false}}, {0, 2, 1, 3, 5, 4}, 1},
  };
  for (const Case& c : cases) {
    int64_t delay = -1;
    EXPECT_EQ(Places(c.pictures, &delay), c.places) << c.name;
    EXPECT_EQ(delay, c.delay) << c.name;
  }
}

// A long period without B-pictures: a picture's place is known once kMaxReorder pictures came
// after it, so a recording holds at most that many back, and the delay is known a little later.
TEST(DisplayOrderTest, PlacesAreKnownAfterAtMostTheReorderDepth) {
  DisplayOrder order;
  order.Add(0, true);
  for (int i = 1; i <= DisplayOrder::kMaxReorder; ++i) {
    EXPECT_FALSE(order.FrontPlaced()) << i;
    order.Add(2 * i, false);
  }
  EXPECT_TRUE(order.FrontPlaced());
  EXPECT_FALSE(order.DelayKnown());
  for (int i = DisplayOrder::kMaxReorder + 1; i <= 2 * DisplayOrder::kMaxReorder; ++i) {
    order.Add(2 * i, false);
  }
  EXPECT_TRUE(order.DelayKnown());
  EXPECT_EQ(order.Delay(), 0);
  EXPECT_EQ(order.TakeFront().displayIndex, 0);
}

}  // namespace
