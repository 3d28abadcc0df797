// The option table of the tools' command lines: names, the "--name=value" split and the layout of
// the help rows (both tools' full --help texts are checked by their own tests).
#include "tools/cli/OptionTable.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

// The second argument is a comma-separated list, and a word matches only one whole name in it. A
// beginning such as "--hel" or an empty word does not match, and "--port=1" must go through
// SplitOptionWord first.
TEST(OptionTableTest, AnOptionIsKnownByEachOfItsNames) {
  EXPECT_TRUE(IsNameOf("--port", "--port"));
  EXPECT_TRUE(IsNameOf("-h", "-h, --help"));
  EXPECT_TRUE(IsNameOf("--help", "-h, --help"));
  EXPECT_FALSE(IsNameOf("-h, --help", "-h, --help")) << "the list is not a name";
  EXPECT_FALSE(IsNameOf("--hel", "-h, --help"));
  EXPECT_FALSE(IsNameOf("", "-h, --help"));
  EXPECT_FALSE(IsNameOf("--port=1", "--port"));
}

// The split is at the first equals sign, so "--fault=close-after=3" keeps "close-after=3" as its
// value. "--port=" and "--port" both give an empty value; hasInlineValue is what tells a given
// empty value from none.
TEST(OptionTableTest, OnlyALongOptionCarriesItsValueAfterAnEqualsSign) {
  const struct {
    const char* word;
    const char* name;
    const char* value;
    bool inlineValue;
  } cases[] = {
      {"--port=5600", "--port", "5600", true},
      {"--port=", "--port", "", true},
      {"--fault=close-after=3", "--fault", "close-after=3", true},
      {"--port", "--port", "", false},
      {"-h=x", "-h=x", "", false},
      {"name=value", "name=value", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const OptionWord word = SplitOptionWord(c.word);
    EXPECT_EQ(word.name, c.name);
    EXPECT_EQ(word.value, c.value);
    EXPECT_EQ(word.hasInlineValue, c.inlineValue);
  }
}

TEST(OptionTableTest, HelpRowsPutTheHelpAtItsColumn) {
  // The flag decides what happens when the option reaches past column 12. "  --gop N" is 9
  // characters and gets 3 spaces in either layout. "  --source FILE" is 15: with true the help
  // moves to a new line, with false it follows after two spaces.
  const HelpLayout ownLine = {12, true};
  const HelpLayout sameLine = {12, false};
  EXPECT_EQ(HelpRows("--gop", "N", "frames", ownLine), "  --gop N   frames\n");
  EXPECT_EQ(HelpRows("--quiet", nullptr, "no lines", sameLine), "  --quiet   no lines\n");
  EXPECT_EQ(HelpRows("--source", "FILE", "a file", ownLine), "  --source FILE\n            a file\n");
  EXPECT_EQ(HelpRows("--source", "FILE", "a file", sameLine), "  --source FILE  a file\n");
  EXPECT_EQ(HelpRows("--fault", "M", "idle    quiet\n  after", sameLine),
            "  --fault M idle    quiet\n"
            "              after\n")
      << "every further line of the help starts at the column, keeping its own indent";
}

TEST(OptionTableTest, TheTableIsFoundAndListedInItsOrder) {
  struct Target {
    int value = 0;
  };
  // The lambdas ignore the value and the error pointer, which is why apply can be called with
  // nullptr below.
  const std::vector<TableOption<Target>> table = {
      {"--one", "N", "first",
       [](Target& t, const std::string&, std::string*) {
         t.value = 1;
         return true;
       }},
      {"-t, --two", nullptr, "second",
       [](Target& t, const std::string&, std::string*) {
         t.value = 2;
         return true;
       }},
  };
  // Found by its short name alone, though the table holds "-t, --two" as one string.
  const TableOption<Target>* two = FindOption(table, "-t");
  ASSERT_NE(two, nullptr);
  Target target;
  EXPECT_TRUE(two->apply(target, "", nullptr));
  EXPECT_EQ(target.value, 2);
  EXPECT_EQ(FindOption(table, "--three"), nullptr);
  // "  -t, --two" is 11 characters, so one space brings its help to column 12.
  EXPECT_EQ(HelpRows(table, HelpLayout{12, true}), "  --one N   first\n  -t, --two second\n");
}

}  // namespace
}  // namespace cli
