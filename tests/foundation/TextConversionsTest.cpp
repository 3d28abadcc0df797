/*
 * Checks the string conversions against fixed byte sequences: narrowing that drops the high byte,
 * GBK decoding, and UTF-8 to UTF-16 and back. Malformed input must leave U+FFFD in the result
 * instead of stopping the conversion.
 */
#include "foundation/TextConversions.h"

#include <gtest/gtest.h>

TEST(TextConversionsTest, NarrowingKeepsTheLowEightBitsOfEachUnit) {
  EXPECT_EQ(NarrowLow8(u"admin"), "admin");
  // U+00E9, U+0141 and U+4E2D become E9, 41 and 2D.
  EXPECT_EQ(NarrowLow8(u"\u00e9\u0141\u4e2d"), std::string("\xe9\x41\x2d", 3));
  EXPECT_EQ(NarrowLow8(u"\u0100x"), std::string("\0x", 2));
}

TEST(TextConversionsTest, CodePage936DecodesChineseAndReplacesBadBytes) {
  // "中文" in GBK.
  EXPECT_EQ(Cp936ToUtf16("\xd6\xd0\xce\xc4"), u"\u4e2d\u6587");
  EXPECT_EQ(Cp936ToUtf16("Title"), u"Title");
  // The literal is split because a hex escape takes in every hex digit after it, so a following b
  // would become part of \xff.
  const std::u16string broken = Cp936ToUtf16(
      "a\xff"
      "b");
  EXPECT_EQ(broken.front(), u'a');
  EXPECT_EQ(broken.back(), u'b');
  EXPECT_NE(broken.find(u'\ufffd'), std::u16string::npos);
  EXPECT_EQ(Cp936ToUtf16("ab\xd6"), u"ab\ufffd") << "a cut double-byte sequence";
}

TEST(TextConversionsTest, Utf8RoundTripsAndRejectsMalformedInput) {
  const std::string text = "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x93\xb7";
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // A code point above U+FFFF takes a surrogate pair, hence two units.
  EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x93\xb7").size(), 2u);

  struct Case {
    const char* bytes;
    const char* why;
  } const bad[] = {
      {"\xc0\xaf", "overlong"},
      {"\xed\xa0\x80", "surrogate"},
      {"\xe4\xb8", "cut"},
      {"\xff", "never valid"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(IsValidUtf8(c.bytes)) << c.why;
    EXPECT_NE(Utf8ToUtf16(c.bytes).find(u'\ufffd'), std::u16string::npos) << c.why;
  }
}
