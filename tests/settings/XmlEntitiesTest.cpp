/*
 * Pins down which character references DecodeXmlText replaces and which it leaves in the text
 * exactly as written.
 */
#include "settings/xml/XmlEntities.h"

#include <gtest/gtest.h>

// Leading zeros do not count against a number: &#0000000068; is 68, "D". Names are matched exactly
// first, which keeps &Eacute; and &eacute; apart, and letter case is ignored just for spellings
// that match no name.
TEST(XmlEntitiesTest, DecodesPredefinedNumericAndHtmlNamesInAnyLetterCase) {
  struct Case {
    const char* raw;
    const char* text;
  } const cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&AMP;&Lt;", "&<"},
      {"&#65;&#x42;&#X43;&#0000000068;", "ABCD"},
      {"&#x4E2D;&#20013;", "\xe4\xb8\xad\xe4\xb8\xad"},
      {"&#x1F4F7;", "\xf0\x9f\x93\xb7"},
      {"&nbsp;&copy;&eacute;&euro;&hellip;", "\xc2\xa0\xc2\xa9\xc3\xa9\xe2\x82\xac\xe2\x80\xa6"},
      {"&NBSP;&Copy;&EURO;", "\xc2\xa0\xc2\xa9\xe2\x82\xac"},
      {"&Eacute;&eacute;", "\xc3\x89\xc3\xa9"},
      {"&EACUTE;", "\xc3\x89"},  // ambiguous: the capital, the lower code point, wins
      {"&Sigma;&sigma;&SIGMA;", "\xce\xa3\xcf\x83\xce\xa3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeXmlText(c.raw), c.text) << c.raw;
  }
}

TEST(XmlEntitiesTest, WhatIsNotAKnownReferenceStandsForItself) {
  // Besides incomplete forms, these are numbers that name no character: zero, a surrogate, a value
  // above 10FFFF and one too large for an integer.
  const char* const kept[] = {
      "&",      "&;",      "&amp",     "&unknown;",  "&#;",
      "&#x;",   "&#0;",    "&#xD800;", "&#x110000;", "&#99999999999999999999;",
      "&#12a;", "&#x12g;", "& amp;",   "a & b",
  };
  for (const char* raw : kept) {
    EXPECT_EQ(DecodeXmlText(raw), raw) << raw;
  }
  // The first "&" starts no reference and stays, and the scan still has to recognise the one that
  // begins right after it.
  EXPECT_EQ(DecodeXmlText("&&amp;"), "&&");
  // A ";" beyond the longest reference leaves the "&" alone.
  const std::string far = "&" + std::string(kMaxReferenceChars, 'a') + ";";
  EXPECT_EQ(DecodeXmlText(far), far);
}
