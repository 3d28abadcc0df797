/*
 * Checks the pixel rectangles that MainWindowLayout computes for a window size, against tables
 * worked out by hand and against rules that hold over a range of widths. Each table row carries a
 * size and its expected rectangles; a parameterized test computes the layout for that size and
 * compares field by field. Compute and ComputeDesktop have a table each, and a further test ties
 * them together at 480 x 640, where they must agree. No state passes between tests, so they can
 * run in any order.
 */
#include "ui/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Rows are filled by position, so the order of these fields must match the tables: size and banner
// height, then the five areas, then the five controls. Each rectangle reads left, top, right,
// bottom; swapping two of them still compiles and only shows up as a failed comparison.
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

// The plain TEST below shares this name but does not derive from this class, so GetParam is not
// available there.
class MainWindowLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MainWindowLayoutTest, AreasAndControlsFollowTheFormulas) {
  const LayoutCase& c = GetParam();
  const MainWindowLayout layout = MainWindowLayout::Compute(c.width, c.height);
  // The switch to the large layout depends on width alone: 240 gives false, 480 gives true.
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
  // The video surface has no column of its own because it must fill the video area exactly.
  EXPECT_EQ(layout.videoSurface, c.video);
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, MainWindowLayoutTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  // The size becomes the test's name, such as 240x320. Names must be unique within the suite, so a
  // second row of the same size needs another naming scheme.
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(MainWindowLayoutTest, BannerHeightIsTruncatedNotRounded) {
  // 320 * 54 / 240 = 72 exactly; 300 * 54 / 240 = 67.5 gives 67.
  EXPECT_EQ(MainWindowLayout::Compute(320, 480).bannerHeight, 72);
  EXPECT_EQ(MainWindowLayout::Compute(300, 400).bannerHeight, 67);
  // One pixel under the 480 threshold, to pin the boundary from below.
  EXPECT_FALSE(MainWindowLayout::Compute(479, 640).large);
}

// The desktop window's formula: the controls at their 480-pixel sizes, the areas across the width,
// the pad centred; 450 x 600 is the window of a 1024 x 600 screen, 444 x 592 the smallest.
const LayoutCase kDesktopCases[] = {
    // clang-format off
    {444, 592, 108,
     {0, 0, 444, 108}, {0, 108, 444, 540}, {1, 108, 443, 510}, {0, 540, 444, 592}, {2, 546, 442, 586},
     {2, 56, 90, 88}, {90, 54, 219, 260}, {224, 54, 334, 90}, {339, 54, 442, 90}, {0, 510, 444, 538}},
    {450, 600, 108,
     {0, 0, 450, 108}, {0, 108, 450, 548}, {1, 108, 449, 518}, {0, 548, 450, 600}, {5, 554, 445, 594},
     {2, 56, 90, 88}, {90, 54, 225, 260}, {230, 54, 340, 90}, {345, 54, 448, 90}, {0, 518, 450, 546}},
    {480, 640, 108,
     {0, 0, 480, 108}, {0, 108, 480, 588}, {1, 108, 479, 558}, {0, 588, 480, 640}, {20, 594, 460, 634},
     {2, 56, 90, 88}, {90, 54, 255, 260}, {260, 54, 370, 90}, {375, 54, 478, 90}, {0, 558, 480, 586}},
    {1280, 960, 108,
     {0, 0, 1280, 108}, {0, 108, 1280, 908}, {1, 108, 1279, 878}, {0, 908, 1280, 960}, {420, 914, 860, 954},
     {2, 56, 90, 88}, {90, 54, 255, 260}, {260, 54, 370, 90}, {1175, 54, 1278, 90}, {0, 878, 1280, 906}},
    {1920, 1080, 108,
     {0, 0, 1920, 108}, {0, 108, 1920, 1028}, {1, 108, 1919, 998}, {0, 1028, 1920, 1080}, {740, 1034, 1180, 1074},
     {2, 56, 90, 88}, {90, 54, 255, 260}, {260, 54, 370, 90}, {1815, 54, 1918, 90}, {0, 998, 1920, 1026}},
    // clang-format on
};

class DesktopLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Below 480 the list gives up the missing width and the buttons shift left: at 444 the list ends
// at 219 instead of 255 and Connect starts at 224 instead of 260. Above 480 the list and Connect
// stay put while Settings follows the right edge: at 1280 it spans 1175 to 1278.
TEST_P(DesktopLayoutTest, ControlsKeepTheirSizesAndTheVideoAreaTakesTheRest) {
  const LayoutCase& c = GetParam();
  const MainWindowLayout layout = MainWindowLayout::ComputeDesktop(c.width, c.height);
  // Holds even at 444 and 450, where Compute would report false.
  EXPECT_TRUE(layout.large);
  EXPECT_EQ(layout.screenWidth, c.width);
  EXPECT_EQ(layout.clientBottom, c.height);
  // Stays 108 at every width here; scaling as Compute does would give 288 at 1280.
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
  EXPECT_EQ(layout.videoSurface, c.video);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopLayoutTest, ::testing::ValuesIn(kDesktopCases), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(DesktopLayoutTest, AtTheHandheldsSizeBothFormulasAgree) {
  // Compares the two whole layouts with their equality operator instead of picking out fields.
  EXPECT_EQ(MainWindowLayout::ComputeDesktop(480, 640), MainWindowLayout::Compute(480, 640));
}

TEST(DesktopLayoutTest, EveryControlStaysWholeAndApartFromTheMinimumWidthUp) {
  const MainWindowLayout reference = MainWindowLayout::Compute(480, 640);
  // An ASSERT leaves the test at the first failure, so only the narrowest failing width is
  // reported, named by the trace.
  for (int32_t w = MainWindowLayout::kDesktopMinWidth; w <= 2600; ++w) {
    const MainWindowLayout l = MainWindowLayout::ComputeDesktop(w, 4 * w / 3);
    SCOPED_TRACE("width " + std::to_string(w));
    ASSERT_GE(l.channelLabel.left, 0);
    // The label and list may touch, as both meet at 90; the comparisons after this one are strict
    // because the buttons need a gap.
    ASSERT_LE(l.channelLabel.right, l.channelList.left);
    ASSERT_LT(l.channelList.right, l.connectButton.left);
    ASSERT_LT(l.connectButton.right, l.settingsButton.left);
    ASSERT_LE(l.settingsButton.right, w);
    // Connect, Settings and the label keep their sizes; the list keeps most of its own.
    ASSERT_EQ(l.connectButton.Width(), reference.connectButton.Width());
    ASSERT_EQ(l.settingsButton.Width(), reference.settingsButton.Width());
    ASSERT_EQ(l.channelLabel, reference.channelLabel);
    // The list may lose at most what the window lacks to 480: with a minimum of 444 that is 36, so
    // 165 may shrink to 129.
    ASSERT_GE(l.channelList.Width(), reference.channelList.Width() - (480 - MainWindowLayout::kDesktopMinWidth));
    // The pad is whole inside the band, centred.
    ASSERT_EQ(l.pad.Width(), 440);
    ASSERT_GE(l.pad.left, 0);
    ASSERT_LE(l.pad.right, w);
    // An odd width cannot split evenly: 445 leaves 5 pixels around the pad, 2 on one side and 3 on
    // the other.
    ASSERT_LE(std::abs((l.pad.left) - (w - l.pad.right)), 1);
    ASSERT_EQ(l.video.bottom, l.statusLine.top);
  }
}

}  // namespace
