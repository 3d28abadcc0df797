// How the bytes of an XML file map to its text and back. The document layer works on UTF-8 text;
// the file may be UTF-8 or UTF-16 (little- or big-endian), with or without a byte-order mark, or
// one of a few single- and double-byte encodings named in its XML declaration.
#pragma once

#include <string>
#include <string_view>

struct XmlEncoding {
  enum class Form { kUtf8, kUtf16Le, kUtf16Be, kLegacy };

  Form form = Form::kUtf8;
  // True when the file began with a byte-order mark; the writer then puts one back.
  bool byteOrderMark = false;
  // For kLegacy: the iconv name of the encoding ("GBK", "ISO-8859-1", ...).
  std::string legacyName;

  bool operator==(const XmlEncoding&) const = default;
};

// Decides the encoding of a file's bytes and decodes them into UTF-8 text:
//  1. a UTF-8 or UTF-16 (LE, BE) byte-order mark decides, and is not part of the text;
//  2. else a first byte pair with one zero byte is UTF-16 without a mark (a document starts with
//     "<" or white space, so its first unit has a zero high byte);
//  3. else the encoding named in an XML declaration at the start (after white space, if any);
//  4. else UTF-8.
// Returns false, leaving *text unspecified, when the bytes are not valid in that encoding (malformed
// UTF-8, an odd UTF-16 length, an unpaired surrogate, a byte sequence the legacy encoding lacks) or
// when the declaration names an encoding this layer does not read. A declaration naming UTF-16 in
// a file that is not UTF-16 is read as UTF-8, which is what its bytes show.
bool DecodeXmlBytes(std::string_view bytes, XmlEncoding* encoding, std::string* text);

// Encodes valid UTF-8 text in the encoding, with the byte-order mark when the encoding has one.
// A character that a legacy encoding lacks is written as a character reference ("&#8364;"), which
// the reader decodes back in text. Returns false only when the legacy encoding cannot be opened.
bool EncodeXmlText(std::string_view text, const XmlEncoding& encoding, std::string* bytes);

// The iconv name for an encoding name of an XML declaration (matched regardless of letter case),
// or an empty text when it is not one that this layer reads. UTF-8 and UTF-16 names give "UTF-8".
std::string LegacyEncodingFor(std::string_view declaredName);
