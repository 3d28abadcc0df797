/*
 * Checks the main window's layout arithmetic on plain numbers, without opening a window. A table
 * holds the expected rectangles for two screen sizes, and one parameterised test compares each
 * with what Compute returns. A separate test covers rounding and the width at which the large
 * layout begins.
 */
#include "ui/MainWindowLayout.h"

#include <gtest/gtest.h>

namespace {

// Filled by position, so the order of the fields must match the rows of kCases. Rectangles are
// left, top, right, bottom, and neighbours share an edge: at 240 x 320 the banner ends at 54,
// where the middle starts.
struct LayoutCase {
  int width;
  int height;
  int bannerHeight;
  LayoutRect banner, middle, video, bottomBand, pad;
  LayoutRect label, list, connect, settings, status;
};

// 240 x 320: the design's own figures (label 2, 29, 45, 43; list 45, 27, 127, 260; connect 130,
// 27, 185, 45; settings 188, 27, 238, 45). 480 x 640: the same formulas.
const LayoutCase kCases[] = {
    // clang-format off
    {240, 320, 54,
     {0, 0, 240, 54}, {0, 54, 240, 294}, {1, 54, 239, 276}, {0, 294, 240, 320}, {10, 297, 230, 317},
     {2, 29, 45, 43}, {45, 27, 127, 260}, {130, 27, 185, 45}, {188, 27, 238, 45}, {0, 276, 240, 292}},
    {480, 640, 108,
     {0, 0, 480, 108}, {0, 108, 480, 588}, {1, 108, 479, 558}, {0, 588, 480, 640}, {20, 594, 460, 634},
     {2, 56, 90, 88}, {90, 54, 255, 260}, {260, 54, 370, 90}, {375, 54, 478, 90}, {0, 558, 480, 586}},
    // clang-format on
};

class MainWindowLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MainWindowLayoutTest, AreasAndControlsFollowTheFormulas) {
  const LayoutCase& c = GetParam();
  const MainWindowLayout layout = MainWindowLayout::Compute(c.width, c.height);
  EXPECT_EQ(layout.large, c.width >= 480);
  EXPECT_EQ(layout.bannerHeight, c.bannerHeight);
  EXPECT_EQ(layout.banner, c.banner);
  EXPECT_EQ(layout.middle, c.middle);
  EXPECT_EQ(layout.video, c.video);
  EXPECT_EQ(layout.bottomBand, c.bottomBand);
  EXPECT_EQ(layout.pad, c.pad);
  EXPECT_EQ(layout.channelLabel, c.label);
  EXPECT_EQ(layout.channelList, c.list);
  EXPECT_EQ(layout.connectButton, c.connect);
  EXPECT_EQ(layout.settingsButton, c.settings);
  EXPECT_EQ(layout.statusLine, c.status);
  // The surface the video is drawn on is expected to equal the video area, so it has no column of
  // its own.
  EXPECT_EQ(layout.videoSurface, c.video);
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, MainWindowLayoutTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(MainWindowLayoutTest, BannerHeightIsTruncatedNotRounded) {
  // 320 * 54 / 240 = 72 exactly; 300 * 54 / 240 = 67.5 gives 67.
  EXPECT_EQ(MainWindowLayout::Compute(320, 480).bannerHeight, 72);
  EXPECT_EQ(MainWindowLayout::Compute(300, 400).bannerHeight, 67);
  // One pixel below the limit; the 480 row of kCases covers the other side.
  EXPECT_FALSE(MainWindowLayout::Compute(479, 640).large);
}

}  // namespace
