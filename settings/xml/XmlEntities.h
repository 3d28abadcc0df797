// Character references and named entities in the text of an XML file. The reader decodes the five
// predefined entities, decimal and hexadecimal character references, and the named entities of
// HTML 4; names are matched regardless of letter case. There is no document type processing: an
// entity a file declares itself is not known and stays as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest reference looked at, "&" and ";" included. A "&" without a ";" within this many
// characters stands for itself, so scanning stays linear however long the text runs.
constexpr size_t kMaxReferenceChars = 40;

// Decodes the reference at the start of text, which begins with "&". Appends its character to
// *out as UTF-8 and returns the number of bytes it took ("&amp;" gives 5); returns 0, appending
// nothing, when it is not a reference this reader knows, and the "&" then stands for itself.
// A name that matches in letter case wins; else the first entity of the HTML table, in the order
// of its characters, whose name matches regardless of case ("&AACUTE;" is U+00C1).
// A character reference to U+0000, to a surrogate or past U+10FFFF is not decoded.
size_t DecodeXmlReference(std::string_view text, std::string* out);

// The text with every reference decoded.
std::string DecodeXmlText(std::string_view raw);

// Appends a code point as UTF-8.
void AppendUtf8(uint32_t cp, std::string* out);
