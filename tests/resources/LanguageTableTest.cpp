/*
 * Checks the parser of the tab-separated text that language tables are written in. Parse takes a
 * whole table, resolves quotes and escapes in its fields as Unescape does, and afterwards strings
 * and dialogs are looked up by number. One bad line rejects the table as a whole, with a message
 * that tells where.
 */
#include "resources/LanguageTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UnescapeCase {
  const char* field;
  const char* text;
};

class LanguageTableUnescapeTest : public testing::TestWithParam<UnescapeCase> {};

// Unescape is called directly here, without a table around the field, so a failure points at the
// field rules and not at the line splitting.
TEST_P(LanguageTableUnescapeTest, ResolvesQuotesAndEscapes) {
  EXPECT_EQ(LanguageTable::Unescape(GetParam().field), GetParam().text);
}

// Outer quotes protect spaces at the ends of a field, as in "Channel ". What is not a known escape
// stays as written: 50\% keeps its backslash, so does one at the very end, and a lone quote is
// text, while a pair of quotes is an empty field.
INSTANTIATE_TEST_SUITE_P(Fields, LanguageTableUnescapeTest,
                         testing::Values(UnescapeCase{"plain", "plain"}, UnescapeCase{"\"Channel \"", "Channel "},
                                         UnescapeCase{"a\\nb", "a\nb"}, UnescapeCase{"a\\tb", "a\tb"},
                                         UnescapeCase{"say \\\"hi\\\"", "say \"hi\""},
                                         UnescapeCase{"back\\\\slash", "back\\slash"}, UnescapeCase{"50\\%", "50\\%"},
                                         UnescapeCase{"ends\\", "ends\\"}, UnescapeCase{"\"", "\""},
                                         UnescapeCase{"\"\"", ""}),
                         [](const testing::TestParamInfo<UnescapeCase>& info) {
                           // Named by index, because the fields hold characters that GoogleTest
                           // does not allow in a test name.
                           return "Case" + std::to_string(info.index);
                         });

// One table mixes what a hand-edited file may hold: a byte order mark, a comment, a blank line,
// both kinds of line end, and a last line without any.
TEST(LanguageTableTest, ReadsStringsAndDialogs) {
  LanguageTable table;
  std::string error;
  ASSERT_TRUE(
      table.Parse("\xEF\xBB\xBF# comment\r\n"
                  "\n"
                  "string\t103\tConnect\r\n"
                  "string\t105\t\"通道 \"\n"
                  "dialog\t100\tAbout\t200x120\tLine one\\nLine two\n"
                  "dialog\t129\t设置\t240x320",
                  &error))
      << error;
  EXPECT_EQ(table.String(103), u"Connect");
  EXPECT_EQ(table.String(105), u"通道 ");
  // 104 lies between two numbers in use but is not in the table, so it reads as empty.
  EXPECT_EQ(table.String(104), u"");
  EXPECT_EQ(table.StringCount(), 2u);
  ASSERT_NE(table.Dialog(100), nullptr);
  EXPECT_EQ(table.Dialog(100)->caption, u"About");
  EXPECT_EQ(table.Dialog(100)->width, 200);
  EXPECT_EQ(table.Dialog(100)->height, 120);
  EXPECT_EQ(table.Dialog(100)->text, u"Line one\nLine two");
  ASSERT_NE(table.Dialog(129), nullptr);
  EXPECT_EQ(table.Dialog(129)->caption, u"设置");
  // The fourth field of a dialog is optional; without it the text is empty.
  EXPECT_TRUE(table.Dialog(129)->text.empty());
  EXPECT_EQ(table.Dialog(102), nullptr);
}

struct MalformedCase {
  const char* name;
  const char* table;
  // A part of the expected message, mostly the number of the line at fault.
  const char* lineInMessage;
};

class LanguageTableMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(LanguageTableMalformedTest, RejectsTheWholeTable) {
  LanguageTable table;
  std::string error;
  EXPECT_FALSE(table.Parse(GetParam().table, &error));
  EXPECT_NE(error.find(GetParam().lineInMessage), std::string::npos) << error;
  // Both counts must be zero even where good lines come before the bad one, as in UnknownKind,
  // whose first line is valid.
  EXPECT_EQ(table.StringCount(), 0u);
  EXPECT_EQ(table.DialogCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LanguageTableMalformedTest,
    testing::Values(MalformedCase{"UnknownKind", "string\t1\ta\nmenu\t2\tb\n", "line 2"},
                    MalformedCase{"SpacesInsteadOfTabs", "string 101 About\n", "line 1"},
                    MalformedCase{"IdNotANumber", "string\tx1\ta\n", "line 1"},
                    MalformedCase{"NegativeId", "string\t-1\ta\n", "line 1"},
                    MalformedCase{"StringWithExtraField", "string\t1\ta\tb\n", "line 1"},
                    MalformedCase{"StringGivenTwice", "string\t1\ta\n#\nstring\t1\tb\n", "line 3"},
                    MalformedCase{"DialogWithoutSize", "dialog\t100\tAbout\n", "line 1"},
                    MalformedCase{"DialogBadSize", "dialog\t100\tAbout\t200by120\n", "line 1"},
                    MalformedCase{"DialogZeroSize", "dialog\t100\tAbout\t0x120\n", "line 1"},
                    MalformedCase{"DialogGivenTwice", "dialog\t100\tA\t1x1\ndialog\t100\tB\t1x1\n", "line 2"},
                    MalformedCase{"NotUtf8", "string\t1\t\xB5\xC7\xC2\xBC\n", "UTF-8"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

}  // namespace
