/*
 * Checks the pure rules that turn typed port and channel texts into stored numbers, without
 * touching a file.
 */
#include "settings/rules/SettingsValues.h"

#include <gtest/gtest.h>

TEST(SettingsValuesTest, PortIsTheDecimalNumberAtTheStartOfItsText) {
  // Reading stops at the first non-digit, and a leading space already counts as one. Twenty nines
  // stop at the 32-bit maximum instead of wrapping.
  struct Case {
    std::u16string text;
    uint32_t value;
  } const cases[] = {
      // clang-format off
      {u"80", 80},   {u"80x", 80},         {u"x80", 0},          {u"", 0},
      {u" 80", 0},   {u"8000", 8000},      {u"70000", 70000},    {u"4294967295", 4294967295u},
      {u"99999999999999999999", 4294967295u},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingDecimal(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  }
  // Only the low 16 bits remain: 70000 becomes 4464.
  EXPECT_EQ(PortOf(70000), 70000 - 65536);
  EXPECT_EQ(PortOf(8000), 8000);
}

TEST(SettingsValuesTest, DefaultChannelIsStoredZeroBasedAndCheckedAgainstTheReportedCount) {
  // A channel typed as 3 is stored as 2. With 8 channels, 9 would give index 8, which is out of
  // range, so it falls back to 0.
  struct Case {
    std::u16string text;
    uint32_t channelCount;
    uint32_t test;
  } const cases[] = {
      {u"3", 8, 2},
      {u"9", 8, 0},  // chosen while the dialog's box showed 16
      {u"", 8, kNoDefaultChannel},
      {u"8", 8, 7},
      {u"1", 0, 0},
      {u"", 0, kNoDefaultChannel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultChannelValue(c.text, c.channelCount), c.test)
        << std::string(c.text.begin(), c.text.end()) << " of " << c.channelCount;
  }
}
