/*
 * Checks the geometry of a settings dialog against fixed numbers, without opening a window. A
 * table pairs a screen size and language with the expected base measures and control rectangles;
 * the parameterized test runs Compute once per row and looks the rectangles up by control id. A
 * separate test covers the caption metrics that feed Compute and the truncation of its integer
 * divisions. Since the expected values were not taken from the code under test, a change to a
 * formula means working the table out anew.
 */
#include "ui/settings/SettingsDialogLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using L = SettingsDialogLayout;

struct LayoutCase {
  // Becomes part of the generated test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  int width;
  int height;
  bool chinese;
  // The boxes of rows 0 to 6 start at m + d and the labels end at m - d: with m = 96 and d = 8
  // that is 104 and 88.
  int h, p, d, m;
  // Given as left, top, right, bottom. Some boxes reach past the rows below on purpose of the
  // table: records spans 16 to 128 while userName starts at 45.
  LayoutRect records, userName, password, server, port, channelCount, defaultChannel;
  // The version line sits on row 9 and is 3m wide, so 288 on a 240 screen.
  LayoutRect recordName, saveRecord, check, cancel, firstLabel, lastLabel, version;
};

// Worked out by hand from the formulas. 240 x 320: caption 26, border 1, so h = 24, p = 296 / 10 =
// 29, d = 8, rows centred on 24 + 29r; m = 96 (4W/10) or 84 (7W/20). 480 x 640: caption 52, border 2,
// so h = 48, p = 592 / 10 = 59, d = 16; m = 192 or 168.
const LayoutCase kCases[] = {
    // clang-format off
    {"w240_english", 240, 320, false, 24, 29, 8, 96,
     {104, 16, 216, 128}, {104, 45, 216, 157}, {104, 74, 216, 95}, {104, 103, 216, 215}, {104, 132, 216, 244},
     {104, 161, 216, 273}, {104, 190, 216, 302},
     {104, 219, 147, 240}, {152, 219, 240, 235}, {24, 248, 96, 269}, {144, 248, 216, 269},
     {0, 16, 88, 32}, {0, 219, 88, 235}, {0, 277, 288, 293}},
    {"w240_chinese", 240, 320, true, 24, 29, 8, 84,
     {92, 16, 216, 128}, {92, 45, 216, 157}, {92, 74, 216, 95}, {92, 103, 216, 215}, {92, 132, 216, 244},
     {92, 161, 216, 273}, {92, 190, 216, 302},
     {92, 219, 147, 240}, {152, 219, 240, 235}, {24, 248, 96, 269}, {144, 248, 216, 269},
     {0, 16, 76, 32}, {0, 219, 76, 235}, {0, 277, 252, 293}},
    {"w480_english", 480, 640, false, 48, 59, 16, 192,
     {208, 32, 432, 256}, {208, 91, 432, 315}, {208, 150, 432, 187}, {208, 209, 432, 433}, {208, 268, 432, 492},
     {208, 327, 432, 551}, {208, 386, 432, 610},
     {208, 445, 299, 482}, {304, 445, 480, 477}, {48, 504, 192, 541}, {288, 504, 432, 541},
     {0, 32, 176, 64}, {0, 445, 176, 477}, {0, 563, 576, 595}},
    {"w480_chinese", 480, 640, true, 48, 59, 16, 168,
     {184, 32, 432, 256}, {184, 91, 432, 315}, {184, 150, 432, 187}, {184, 209, 432, 433}, {184, 268, 432, 492},
     {184, 327, 432, 551}, {184, 386, 432, 610},
     {184, 445, 299, 482}, {304, 445, 480, 477}, {48, 504, 192, 541}, {288, 504, 432, 541},
     {0, 32, 152, 64}, {0, 445, 152, 477}, {0, 563, 504, 595}},
    // clang-format on
};

class SettingsDialogLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SettingsDialogLayoutTest, ControlsFollowTheFormulas) {
  const LayoutCase& c = GetParam();
  const SettingsDialogLayout layout = L::Compute(c.width, c.height, CaptionMetrics::ForScreenWidth(c.width), c.chinese);
  EXPECT_EQ(layout.h, c.h);
  EXPECT_EQ(layout.p, c.p);
  EXPECT_EQ(layout.d, c.d);
  EXPECT_EQ(layout.m, c.m);
  EXPECT_EQ(layout.RectOf(L::kIdRecords), c.records);
  EXPECT_EQ(layout.RectOf(L::kIdUserName), c.userName);
  EXPECT_EQ(layout.RectOf(L::kIdPassword), c.password);
  EXPECT_EQ(layout.RectOf(L::kIdServer), c.server);
  EXPECT_EQ(layout.RectOf(L::kIdPort), c.port);
  EXPECT_EQ(layout.RectOf(L::kIdChannelCount), c.channelCount);
  EXPECT_EQ(layout.RectOf(L::kIdDefaultChannel), c.defaultChannel);
  EXPECT_EQ(layout.RectOf(L::kIdRecordName), c.recordName);
  EXPECT_EQ(layout.RectOf(L::kIdSaveRecord), c.saveRecord);
  EXPECT_EQ(layout.RectOf(L::kIdCheck), c.check);
  EXPECT_EQ(layout.RectOf(L::kIdCancel), c.cancel);
  EXPECT_EQ(layout.RectOf(L::kIdLabelFirst), c.firstLabel);
  EXPECT_EQ(layout.RectOf(L::kIdLabelLast), c.lastLabel);
  EXPECT_EQ(layout.RectOf(L::kIdVersion), c.version);
  // Every label of rows 0 to 7 sits on its row, beside the box of that row.
  for (int row = 0; row < L::kLabels; ++row) {
    // Relies on the label ids being consecutive, in row order.
    const LayoutRect label = layout.RectOf(L::kIdLabelFirst + row);
    EXPECT_EQ((label.top + label.bottom) / 2, layout.RowCentre(row)) << row;
    EXPECT_EQ(label.right, c.m - c.d) << row;
  }
  EXPECT_EQ(layout.RectOf(1058), LayoutRect{});
}

// The prefix also keeps this suite's full name apart from the plain TEST suite below, which uses
// another fixture class.
INSTANTIATE_TEST_SUITE_P(DeviceScreens, SettingsDialogLayoutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDialogLayoutTest, CaptionMetricsScaleWithTheScreenAndTruncate) {
  const struct {
    // h is the caption less two borders, 78 - 6 = 72 at width 720. Width 320 shows the truncation:
    // 26 * 320 / 240 = 34.67 gives 34.
    int width, caption, border, h;
  } cases[] = {
      {240, 26, 1, 24}, {480, 52, 2, 48}, {320, 34, 1, 32}, {200, 21, 1, 19}, {720, 78, 3, 72},
  };
  for (const auto& c : cases) {
    const CaptionMetrics metrics = CaptionMetrics::ForScreenWidth(c.width);
    EXPECT_EQ(metrics.captionHeight, c.caption) << c.width;
    EXPECT_EQ(metrics.borderHeight, c.border) << c.width;
    EXPECT_EQ(L::Compute(c.width, 400, metrics, false).h, c.h) << c.width;
  }
  // The row pitch truncates: (321 - 24) / 10 = 29, (329 - 24) / 10 = 30.
  EXPECT_EQ(L::Compute(240, 321, CaptionMetrics::ForScreenWidth(240), false).p, 29);
  // Rounding would give 31 here (30.5) and 30 above (29.7).
  EXPECT_EQ(L::Compute(240, 329, CaptionMetrics::ForScreenWidth(240), false).p, 30);
}

}  // namespace
