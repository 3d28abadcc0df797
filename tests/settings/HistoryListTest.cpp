/*
 * Checks the history text in which each item ends with a semicolon, both split into items and
 * built again with the current entry added.
 */
#include "settings/rules/HistoryList.h"

#include <gtest/gtest.h>

using Items = std::vector<std::u16string>;

// Text after the last semicolon is dropped, so "a;b" gives only "a"; without any semicolon the
// whole text is one item.
TEST(HistoryListTest, LoadSplitsAtEverySemicolonAndIgnoresTheRest) {
  struct Case {
    std::u16string text;
    Items items;
  } const cases[] = {
      {u"a;b;", {u"a", u"b"}},
      {u"a;b", {u"a"}},
      {u"abc", {u"abc"}},
      {u";;", {u"", u""}},
      {u"", {}},
      {u";", {u""}},
      {u"x;;y;", {u"x", u"", u"y"}},
      {u"\u4e2d\u6587;caf\u00e9;", {u"\u4e2d\u6587", u"caf\u00e9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadHistoryList(c.text), c.items) << std::string(c.text.begin(), c.text.end());
  }
}

// The comparison is by whole item and letter case: "bc" is added although "abc" contains it. An
// empty current text adds nothing.
TEST(HistoryListTest, BuildAppendsTheCurrentTextOnlyWhenNoItemEqualsItExactly) {
  struct Case {
    Items items;
    std::u16string current;
    std::u16string list;
  } const cases[] = {
      {{u"abc"}, u"bc", u"abc;bc;"},
      {{u"abc"}, u"abc", u"abc;"},
      {{u"abc"}, u"ABC", u"abc;ABC;"},
      {{u"a", u"b"}, u"", u"a;b;"},
      {{}, u"", u""},
      {{}, u"10.0.0.1", u"10.0.0.1;"},
      {{u"", u"x"}, u"x", u";x;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildHistoryList(c.items, c.current), c.list);
  }
}

TEST(HistoryListTest, ABuiltListLoadsBackToItsItems) {
  const Items items = {u"first", u"", u"with space", u"\u4e2d"};
  EXPECT_EQ(LoadHistoryList(BuildHistoryList(items, u"")), items);
}
