/*
 * Converts text between UTF-16, UTF-8 and GBK, and checks UTF-8. Both UTF-8 readers step through
 * their input with DecodeUtf8, so they agree on what is malformed. Cp936ToUtf16 leaves the
 * decoding to iconv and handles only its stops. Bad input does not end a conversion: a replacement
 * character goes out and reading moves on.
 */
#include "foundation/TextConversions.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600 here; its upper bits give 0xD83D and its low ten bits 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when it is malformed.
size_t DecodeUtf8(std::string_view bytes, size_t i, uint32_t* cp) {
  const auto b0 = static_cast<uint8_t>(bytes[i]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the input
  // counts as malformed.
  if (i + length > bytes.size()) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<uint8_t>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *cp = value;
  return length;
}

}  // namespace

std::string NarrowLow8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  return out;
}

std::u16string Cp936ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Naming the byte order keeps iconv from adding a byte order mark and fixes the low byte first,
  // as the loop below assembles it.
  iconv_t cd = iconv_open("UTF-16LE", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return out;
  }
  std::string input(bytes);
  char* in = input.data();
  size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const size_t produced = sizeof buffer - outLeft;
    // Output is drained before the result is examined, so text converted ahead of a bad byte keeps
    // its place.
    for (size_t k = 0; k + 1 < produced; k += 2) {
      out.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(buffer[k]) | (static_cast<uint8_t>(buffer[k + 1]) << 8)));
    }
    if (result == static_cast<size_t>(-1)) {
      // Only the buffer was full; iconv has already advanced in and inLeft, so the next round
      // resumes there.
      if (errno == E2BIG) {
        continue;
      }
      // EILSEQ or EINVAL: an invalid or cut sequence. Skip one byte and go on.
      out.push_back(kReplacement);
      ++in;
      --inLeft;
      // Returns the descriptor to its initial state before decoding restarts at the next byte.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t length = DecodeUtf8(text, i, &cp);
    if (length == 0) {
      out.push_back(kReplacement);
      // Advancing one byte guarantees progress; a cut E2 82 therefore yields two replacements.
      ++i;
    } else {
      AppendCodePoint(out, cp);
      i += length;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600, written below as F0 9F 98 80.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t cp = 0;
    const size_t length = DecodeUtf8(bytes, i, &cp);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  // Empty input counts as valid.
  return true;
}
