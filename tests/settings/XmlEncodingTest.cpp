/*
 * Checks how XML bytes become UTF-8 text and go back again. DecodeXmlBytes reports the encoding it
 * found next to the text, and EncodeXmlText is handed that same value, so what was learned on
 * reading governs the writing. Tables of cases drive these two functions directly, the accepted
 * ones through a full round trip. The later tests also go through XmlDocument, whose Serialize has
 * to write in the encoding that Parse met.
 */
#include "settings/xml/XmlEncoding.h"

#include <gtest/gtest.h>

#include "settings/xml/XmlDocument.h"

namespace {

// Lays out each 16-bit unit in the asked byte order and does not check surrogates, so it can build
// malformed input too. U+4E2D becomes 2D 4E in little endian and 4E 2D in big endian.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian, bool mark) {
  std::string bytes;
  auto put = [&](char16_t unit) {
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    bytes.push_back(bigEndian ? hi : lo);
    bytes.push_back(bigEndian ? lo : hi);
  };
  if (mark) {
    // The mark takes the same path as the text, so its bytes show the order: FF FE for little
    // endian, FE FF for big endian.
    put(0xFEFF);
  }
  for (char16_t unit : text) {
    put(unit);
  }
  return bytes;
}

using Form = XmlEncoding::Form;

}  // namespace

TEST(XmlEncodingTest, TheByteOrderMarkDecidesThenTheDeclarationThenUtf8) {
  struct Case {
    const char* why;
    std::string bytes;
    // Holds the form, whether a mark was present, and a converter name that is filled in just for
    // kLegacy. The name can differ from the declared one: gb2312 is expected to come back as GBK.
    // A UTF-16 declaration that is readable as single bytes contradicts itself, so that case
    // expects kUtf8.
    XmlEncoding encoding;
    std::string text;
  } const cases[] = {
      // clang-format off
      {"UTF-8 with mark", "\xEF\xBB\xBF<a>\xc3\xa9</a>", {Form::kUtf8, true, ""}, "<a>\xc3\xa9</a>"},
      {"UTF-8 plain", "<a>\xc3\xa9</a>", {Form::kUtf8, false, ""}, "<a>\xc3\xa9</a>"},
      {"UTF-16 LE with mark", Utf16Bytes(u"<a>\u4e2d</a>", false, true), {Form::kUtf16Le, true, ""},
       "<a>\xe4\xb8\xad</a>"},
      {"UTF-16 BE with mark", Utf16Bytes(u"<a>\u4e2d</a>", true, true), {Form::kUtf16Be, true, ""},
       "<a>\xe4\xb8\xad</a>"},
      {"UTF-16 LE without mark", Utf16Bytes(u"<a>\U0001F4F7</a>", false, false), {Form::kUtf16Le, false, ""},
       "<a>\xf0\x9f\x93\xb7</a>"},
      {"UTF-16 BE without mark", Utf16Bytes(u" <a/>", true, false), {Form::kUtf16Be, false, ""}, " <a/>"},
      {"mark beats declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GBK\"?><a/>", {Form::kUtf8, true, ""},
       "<?xml version=\"1.0\" encoding=\"GBK\"?><a/>"},
      {"GB2312 declared", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\xd6\xd0\xce\xc4</a>",
       {Form::kLegacy, false, "GBK"}, "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\xe4\xb8\xad\xe6\x96\x87</a>"},
      {"Latin-1 declared after white space", "\r\n<?xml version='1.0' encoding = 'ISO-8859-1' ?><a>caf\xe9</a>",
       {Form::kLegacy, false, "ISO-8859-1"}, "\r\n<?xml version='1.0' encoding = 'ISO-8859-1' ?><a>caf\xc3\xa9</a>"},
      {"UTF-16 declared in single bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", {Form::kUtf8, false, ""},
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
      {"no encoding in the declaration", "<?xml version=\"1.0\"?><a/>", {Form::kUtf8, false, ""},
       "<?xml version=\"1.0\"?><a/>"},
      // clang-format on
  };
  for (const Case& c : cases) {
    XmlEncoding encoding;
    std::string text;
    ASSERT_TRUE(DecodeXmlBytes(c.bytes, &encoding, &text)) << c.why;
    EXPECT_EQ(encoding, c.encoding) << c.why;
    EXPECT_EQ(text, c.text) << c.why;
    // Comparing with the input bytes catches a dropped mark or a swapped byte order, neither of
    // which shows in the decoded text.
    std::string again;
    ASSERT_TRUE(EncodeXmlText(text, encoding, &again)) << c.why;
    EXPECT_EQ(again, c.bytes) << c.why << ": encoding the text gives the bytes back";
  }
}

TEST(XmlEncodingTest, BrokenBytesAndUnknownEncodingsAreRefused) {
  struct Case {
    const char* why;
    std::string bytes;
  } const cases[] = {
      {"malformed UTF-8", "<a>\xc3</a>"},
      {"overlong UTF-8", "<a>\xc0\xbc</a>"},
      {"malformed after a mark", "\xEF\xBB\xBF<a>\xff</a>"},
      {"odd UTF-16 length", Utf16Bytes(u"<a/>", false, true) + "x"},
      {"unpaired high surrogate", Utf16Bytes(u"<a>\xD800</a>", false, true)},
      {"unpaired low surrogate", Utf16Bytes(u"<a>\xDC00</a>", true, true)},
      {"cut GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xd6</a>"},
      {"bytes the declared encoding lacks", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xe9</a>"},
      {"an encoding this layer does not read", "<?xml version=\"1.0\" encoding=\"ISO-2022-CN-EXT\"?><a/>"},
      {"a made-up encoding", "<?xml version=\"1.0\" encoding=\"../../etc/x\"?><a/>"},
  };
  for (const Case& c : cases) {
    XmlEncoding encoding;
    std::string text;
    EXPECT_FALSE(DecodeXmlBytes(c.bytes, &encoding, &text)) << c.why;
  }
}

TEST(XmlEncodingTest, ALegacyEncodingWritesMissingCharactersAsReferences) {
  XmlEncoding latin1{Form::kLegacy, false, "ISO-8859-1"};
  std::string bytes;
  // E9 exists in ISO-8859-1 and is written as that one byte. U+20AC and U+4E2D do not, so they
  // become their decimal code points, 8364 and 20013.
  ASSERT_TRUE(EncodeXmlText("caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad", latin1, &bytes));
  EXPECT_EQ(bytes, "caf\xe9 &#8364; &#20013;");

  XmlDocument document;
  // The named reference is resolved on reading, so Serialize sees the character itself and has to
  // write it as a number.
  ASSERT_TRUE(document.Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>&euro;</a></r>"));
  ASSERT_TRUE(document.Serialize(&bytes));
  EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>\r\n<a>&#8364;</a>\r\n</r>\r\n");
  ASSERT_TRUE(document.Parse(bytes));
  ASSERT_TRUE(document.FindElement());
  ASSERT_TRUE(document.FindChild("a"));
  EXPECT_EQ(document.ChildText(), "\xe2\x82\xac");
}

TEST(XmlEncodingTest, ADocumentIsWrittenInTheEncodingItWasReadWith) {
  for (bool bigEndian : {false, true}) {
    for (bool mark : {false, true}) {
      // The text already has the layout Serialize produces, with CRLF line ends and no
      // indentation, so the bytes can be compared whole. It has no declaration: without a mark,
      // the zero bytes of the ASCII characters are what gives the form away.
      const std::string file = Utf16Bytes(u"<R>\r\n<N>\u4e2d &amp; x</N>\r\n</R>\r\n", bigEndian, mark);
      XmlDocument document;
      ASSERT_TRUE(document.Parse(file));
      std::string written;
      ASSERT_TRUE(document.Serialize(&written));
      EXPECT_EQ(written, file) << "big endian " << bigEndian << ", mark " << mark;
    }
  }
}
