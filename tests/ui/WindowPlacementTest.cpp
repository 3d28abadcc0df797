#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FirstStartCase {
  const char* name;
  LayoutRect available;
  LayoutRect expected;
};

const FirstStartCase kFirstStarts[] = {
    // 480 x 640 fits: centred.
    {"Xga", {0, 0, 1024, 768}, {272, 64, 752, 704}},
    {"Sxga", {0, 0, 1280, 1024}, {400, 192, 880, 832}},
    {"FullHd", {0, 0, 1920, 1080}, {720, 220, 1200, 860}},
    {"Hd", {0, 0, 1280, 720}, {400, 40, 880, 680}},
    // Too low for 640: the largest 3:4 area, the whole height of a 1024 x 600 screen.
    {"Netbook", {0, 0, 1024, 600}, {287, 0, 737, 600}},
    {"Wxga", {0, 0, 1366, 630}, {447, 1, 918, 629}},
    // With a panel the 3:4 area would be smaller than the minimum: the minimum, from the top.
    {"NetbookWithPanel", {0, 32, 1024, 600}, {290, 32, 734, 624}},
    // A second screen to the right of the first.
    {"SecondScreen", {1920, 0, 3200, 1024}, {2320, 192, 2800, 832}},
};

class FirstStartTest : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(FirstStartTest, OpensAtTheHandheldsSizeOrTheLargestThreeByFourThatFits) {
  const LayoutRect area = WindowPlacement::FirstStart(GetParam().available);
  EXPECT_EQ(area, GetParam().expected) << area.left << "," << area.top << " " << area.Width() << "x" << area.Height();
  EXPECT_EQ(area.Width() * 4, area.Height() * 3) << "not of the 3:4 shape";
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStartTest, ::testing::ValuesIn(kFirstStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowPlacementTest, ARememberedAreaIsUsedOnlyWhenItIsLargeEnoughAndOnAScreen) {
  const std::vector<LayoutRect> screens = {{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}};
  struct Case {
    LayoutRect area;
    bool fits;
  };
  const Case cases[] = {
      // clang-format off
      {{100, 50, 1380, 1010}, false},  // across both screens: in neither
      {{0, 0, 1280, 960}, true},
      {{1280, 64, 1730, 664}, true},   // on the second screen
      {{0, 0, 1280, 1025}, false},     // a row below the screen
      {{-1, 0, 479, 640}, false},
      {{10, 10, 453, 602}, false},     // narrower than the minimum
      {{10, 10, 454, 601}, false},     // lower than the minimum
      {{10, 10, 454, 602}, true},
      {{3000, 0, 3480, 640}, false},   // on a screen that is gone
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowPlacement::Fits(c.area, screens), c.fits) << WindowPlacement::ToText(c.area);
  }
  EXPECT_FALSE(WindowPlacement::Fits({0, 0, 480, 640}, {}));
}

TEST(WindowPlacementTest, TheRememberedTextReadsBackAsTheSameArea) {
  for (const LayoutRect& area :
       {LayoutRect{100, 50, 1380, 1010}, LayoutRect{-10, -20, 470, 620}, LayoutRect{0, 0, 1, 1}}) {
    LayoutRect read;
    ASSERT_TRUE(WindowPlacement::Parse(WindowPlacement::ToText(area), &read)) << WindowPlacement::ToText(area);
    EXPECT_EQ(read, area);
  }
  EXPECT_EQ(WindowPlacement::ToText({100, 50, 1380, 1010}), "1280x960+100+50");
  EXPECT_EQ(WindowPlacement::ToText({-10, 5, 470, 645}), "480x640-10+5");
}

TEST(WindowPlacementTest, ATextOfAnyOtherFormIsRefused) {
  for (const char* text : {"", "1280x960", "1280x960+1", "1280x960+1+", "1280X960+1+1", "x960+1+1", "1280x960+1+1 ",
                           " 1280x960+1+1", "1280x960++1+1", "0x960+1+1", "1280x0+1+1", "1280x960+1+1+1",
                           "1234567890x960+1+1", "1280,960,1,1", "-1280x960+1+1"}) {
    LayoutRect area{1, 2, 3, 4};
    EXPECT_FALSE(WindowPlacement::Parse(text, &area)) << '"' << text << '"';
    EXPECT_EQ(area, (LayoutRect{1, 2, 3, 4}));
  }
}

}  // namespace
