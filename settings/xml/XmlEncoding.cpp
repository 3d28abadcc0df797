/*
 * Settles first on one form for the bytes, then checks them as UTF-8, assembles UTF-16 units by
 * hand or passes them to iconv. What decoding learns goes into an XmlEncoding, and encoding
 * follows that value to produce the same form again. Both legacy directions share one conversion
 * loop and differ only in the callback for a sequence the target lacks: reading refuses it,
 * writing puts a character reference in its place. Nothing is kept between calls.
 */
#include "settings/xml/XmlEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "foundation/TextConversions.h"

namespace {

// A declaration that does not end within this many bytes of its start is not looked at.
constexpr size_t kMaxDeclarationBytes = 1024;

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds only A to Z, so the match does not depend on the locale and bytes above 0x7F must be equal
// as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// The value of the encoding pseudo-attribute of an XML declaration at the start of bytes (after
// white space), or an empty view when there is no declaration or it names no encoding.
std::string_view DeclaredEncoding(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && IsXmlSpace(bytes[i])) {
    ++i;
  }
  constexpr std::string_view kOpen = "<?xml";
  // White space must follow the opening, so an instruction such as "<?xml-stylesheet" is not taken
  // for a declaration.
  if (bytes.substr(i, kOpen.size()) != kOpen || i + kOpen.size() >= bytes.size() ||
      !IsXmlSpace(bytes[i + kOpen.size()])) {
    return {};
  }
  const std::string_view window = bytes.substr(i, kMaxDeclarationBytes);
  const size_t end = window.find("?>");
  if (end == std::string_view::npos) {
    return {};
  }
  const std::string_view declaration = window.substr(0, end);
  constexpr std::string_view kName = "encoding";
  size_t at = 0;
  while ((at = declaration.find(kName, at)) != std::string_view::npos) {
    // Requiring white space in front keeps a longer name that merely ends in "encoding" from
    // matching.
    const bool standsAlone = at > 0 && IsXmlSpace(declaration[at - 1]);
    size_t k = at + kName.size();
    // Moved on before any of the checks, so that each "continue" below searches past this
    // occurrence instead of finding it again.
    at = k;
    if (!standsAlone) {
      continue;
    }
    while (k < declaration.size() && IsXmlSpace(declaration[k])) {
      ++k;
    }
    if (k >= declaration.size() || declaration[k] != '=') {
      continue;
    }
    ++k;
    while (k < declaration.size() && IsXmlSpace(declaration[k])) {
      ++k;
    }
    if (k >= declaration.size() || (declaration[k] != '"' && declaration[k] != '\'')) {
      continue;
    }
    const char quote = declaration[k];
    const size_t close = declaration.find(quote, k + 1);
    if (close == std::string_view::npos) {
      return {};
    }
    // The result is a view into the caller's bytes and lives no longer than they do. An empty
    // value, encoding="", looks the same as no declaration and so leads to UTF-8.
    return declaration.substr(k + 1, close - k - 1);
  }
  return {};
}

// UTF-16 units from bytes in the given order; false for an odd length or an unpaired surrogate.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string* text) {
  if (bytes.size() % 2 != 0) {
    return false;
  }
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // The casts to unsigned matter where char is signed: a byte such as 0xD8 would otherwise
    // extend its sign over the upper half of the unit. In little-endian order the bytes 3C 00 give
    // 0x003C, "<".
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    const auto b1 = static_cast<uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate must have a low one right behind it, and both are stepped over together:
    // D83D DE00 passes as one pair. A low surrogate met on its own, in the branch below, therefore
    // has no partner.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  *text = Utf16ToUtf8(units);
  return true;
}

// Runs iconv over the whole input. On a sequence the target lacks, onUnmappable(in, left, out)
// may append a replacement and return how many input bytes it stands for; 0 fails the conversion.
template <typename OnUnmappable>
bool Convert(const char* to, const char* from, std::string_view input, std::string* output, OnUnmappable onUnmappable) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  output->clear();
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  bool ok = true;
  // Each round converts as much as fits the buffer and saves it before looking at the result,
  // because iconv also produces output ahead of the place where it stops. An empty input skips the
  // loop and gives an empty output.
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    output->append(buffer, sizeof buffer - outLeft);
    if (result != static_cast<size_t>(-1)) {
      continue;
    }
    // The buffer is full, which is no failure: iconv has moved in and inLeft forward, so the next
    // round goes on from there.
    if (errno == E2BIG) {
      continue;
    }
    // Only an invalid or unmappable sequence reaches the callback. A sequence cut off at the end
    // of the input is reported as EINVAL and fails the conversion.
    const size_t used = errno == EILSEQ ? onUnmappable(in, inLeft, output) : 0;
    if (used == 0) {
      ok = false;
      break;
    }
    in += used;
    inLeft -= used;
  }
  if (ok) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    // A call without input makes iconv write whatever is needed to return to its initial state.
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
      ok = false;
    }
    output->append(buffer, sizeof buffer - outLeft);
  }
  iconv_close(cd);
  return ok;
}

// The code point of the valid UTF-8 sequence at in, and its length.
size_t Utf8Sequence(const char* in, size_t left, uint32_t* cp) {
  // The lead byte gives the length and the top bits, and each further byte adds six: E2 82 AC
  // gives 0x2, then 0x82, then 0x20AC, which is 8364. The input must hold at least one byte.
  // Cutting the length to what is left keeps the reads inside it, and the result is never 0, which
  // Convert would take as a failure.
  const auto b0 = static_cast<uint8_t>(in[0]);
  size_t length = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
  if (length > left) {
    length = left;
  }
  uint32_t value = length == 1 ? b0 : length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
  for (size_t k = 1; k < length; ++k) {
    value = (value << 6) | (static_cast<uint8_t>(in[k]) & 0x3F);
  }
  *cp = value;
  return length;
}

}  // namespace

// White space around the name is ignored. UTF-16 names can map to UTF-8 because DecodeXmlBytes
// asks only after the byte-order mark and the zero-byte test have ruled UTF-16 out.
std::string LegacyEncodingFor(std::string_view declaredName) {
  struct Name {
    const char* declared;
    const char* iconvName;
  };
  // Only stateless encodings that a record file plausibly comes in. "GB2312" in a declaration
  // means code page 936 on the systems that write it, a superset of GB 2312 proper.
  static constexpr Name kNames[] = {
      // clang-format off
      {"UTF-8", "UTF-8"},           {"UTF8", "UTF-8"},           {"UTF-16", "UTF-8"},
      {"UTF-16LE", "UTF-8"},        {"UTF-16BE", "UTF-8"},       {"UCS-2", "UTF-8"},
      {"UNICODE", "UTF-8"},         {"US-ASCII", "US-ASCII"},    {"ASCII", "US-ASCII"},
      {"ISO-8859-1", "ISO-8859-1"}, {"ISO_8859-1", "ISO-8859-1"}, {"LATIN1", "ISO-8859-1"},
      {"ISO-8859-15", "ISO-8859-15"}, {"WINDOWS-1252", "WINDOWS-1252"}, {"CP1252", "WINDOWS-1252"},
      {"GB2312", "GBK"},            {"GBK", "GBK"},              {"CP936", "GBK"},
      {"WINDOWS-936", "GBK"},       {"GB18030", "GB18030"},      {"BIG5", "BIG5"},
      {"CP950", "CP950"},
      // clang-format on
  };
  std::string_view name = declaredName;
  while (!name.empty() && IsXmlSpace(name.front())) {
    name.remove_prefix(1);
  }
  while (!name.empty() && IsXmlSpace(name.back())) {
    name.remove_suffix(1);
  }
  for (const Name& entry : kNames) {
    if (EqualsIgnoringCase(name, entry.declared)) {
      return entry.iconvName;
    }
  }
  return {};
}

bool DecodeXmlBytes(std::string_view bytes, XmlEncoding* encoding, std::string* text) {
  *encoding = XmlEncoding{};
  // The three-byte mark overrides any declaration: the text after it is checked as UTF-8 even when
  // it names another encoding.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding->byteOrderMark = true;
    bytes.remove_prefix(3);
    *text = std::string(bytes);
    return IsValidUtf8(bytes);
  }
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    const bool bigEndian = bytes[0] == '\xFE';
    encoding->form = bigEndian ? XmlEncoding::Form::kUtf16Be : XmlEncoding::Form::kUtf16Le;
    encoding->byteOrderMark = true;
    return DecodeUtf16(bytes.substr(2), bigEndian, text);
  }
  // Exactly one of the two bytes must be zero: 3C 00 is little-endian and 00 3C is big-endian. Two
  // zero bytes do not count as UTF-16 and fall through to the declaration.
  if (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0')) {
    const bool bigEndian = bytes[0] == '\0';
    encoding->form = bigEndian ? XmlEncoding::Form::kUtf16Be : XmlEncoding::Form::kUtf16Le;
    return DecodeUtf16(bytes, bigEndian, text);
  }
  const std::string_view declared = DeclaredEncoding(bytes);
  const std::string legacy = declared.empty() ? std::string("UTF-8") : LegacyEncodingFor(declared);
  if (legacy.empty()) {
    return false;
  }
  if (legacy == "UTF-8") {
    *text = std::string(bytes);
    return IsValidUtf8(bytes);
  }
  encoding->form = XmlEncoding::Form::kLegacy;
  encoding->legacyName = legacy;
  // The callback always returns 0, so the first byte sequence the encoding lacks fails the whole
  // file rather than being replaced and lost on the next save.
  return Convert("UTF-8", legacy.c_str(), bytes, text, [](const char*, size_t, std::string*) -> size_t { return 0; });
}

bool EncodeXmlText(std::string_view text, const XmlEncoding& encoding, std::string* bytes) {
  bytes->clear();
  switch (encoding.form) {
    case XmlEncoding::Form::kUtf8:
      if (encoding.byteOrderMark) {
        bytes->append("\xEF\xBB\xBF");
      }
      bytes->append(text);
      return true;
    case XmlEncoding::Form::kUtf16Le:
    case XmlEncoding::Form::kUtf16Be: {
      const bool bigEndian = encoding.form == XmlEncoding::Form::kUtf16Be;
      const std::u16string units = Utf8ToUtf16(text);
      bytes->reserve(2 * units.size() + 2);
      auto put = [&](char16_t unit) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        bytes->push_back(bigEndian ? hi : lo);
        bytes->push_back(bigEndian ? lo : hi);
      };
      if (encoding.byteOrderMark) {
        // The mark goes through the same byte order as the text, giving FF FE or FE FF, the pairs
        // DecodeXmlBytes looks for.
        put(0xFEFF);
      }
      for (char16_t unit : units) {
        put(unit);
      }
      return true;
    }
    case XmlEncoding::Form::kLegacy:
      // The reference is appended straight to the output, past iconv. That works because the
      // encodings in the table write ASCII characters as their ASCII bytes and keep no shift
      // state; a stateful encoding added there would break it.
      return Convert(encoding.legacyName.c_str(), "UTF-8", text, bytes,
                     [](const char* in, size_t left, std::string* out) -> size_t {
                       uint32_t cp = 0;
                       const size_t length = Utf8Sequence(in, left, &cp);
                       // The longest reference, "&#1114111;", takes 10 characters and the closing
                       // NUL, so 16 bytes are enough.
                       char reference[16];
                       std::snprintf(reference, sizeof reference, "&#%u;", cp);
                       out->append(reference);
                       return length;
                     });
  }
  return false;
}
