// Text conversions of the system. Configured user names, passwords and server addresses are
// narrowed for the wire unit by unit, each UTF-16 unit keeping its low 8 bits. config.ini texts may
// be in code page 936. Everything else in the core is UTF-8 in std::string.
#pragma once

#include <string>
#include <string_view>

// Each UTF-16 unit becomes the byte of its low 8 bits ("Ā" U+0100 becomes 0x00).
std::string NarrowLow8(std::u16string_view text);

// Code page 936 (GBK) to UTF-16. A byte sequence that is not GBK becomes U+FFFD and decoding goes
// on after it.
std::u16string Cp936ToUtf16(std::string_view bytes);

// UTF-8 to UTF-16 and back. Malformed UTF-8 becomes U+FFFD; an unpaired surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);
