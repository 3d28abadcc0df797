#include "resources/skins/GifWriter.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

void PutWord(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Packs codes least significant bit first and cuts the bytes into sub-blocks of at most 255.
class CodeWriter {
 public:
  void Put(int code, int bits) {
    m_accumulator |= static_cast<uint32_t>(code) << m_bitCount;
    m_bitCount += bits;
    while (m_bitCount >= 8) {
      m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
      m_accumulator >>= 8;
      m_bitCount -= 8;
    }
  }
  void Finish(std::string& out) {
    if (m_bitCount > 0) {
      m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
    }
    for (size_t at = 0; at < m_bytes.size(); at += 255) {
      const size_t n = std::min<size_t>(255, m_bytes.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(m_bytes, at, n);
    }
    out.push_back('\0');
  }

 private:
  std::string m_bytes;
  uint32_t m_accumulator = 0;
  int m_bitCount = 0;
};

// The LZW code stream of the indices; a clear code starts it and whenever the table is full.
void Compress(const std::vector<uint8_t>& pixels, int minCodeBits, CodeWriter& writer) {
  const int clearCode = 1 << minCodeBits;
  const int endCode = clearCode + 1;
  std::unordered_map<uint32_t, int> table;
  int nextCode = endCode + 1;
  int codeBits = minCodeBits + 1;
  writer.Put(clearCode, codeBits);
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | pixels[i];
    const auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    writer.Put(prefix, codeBits);
    // A decoder widens its codes one entry behind the encoder, once its table reaches the width.
    if (nextCode >= (1 << codeBits) && codeBits < kMaxCodeBits) {
      ++codeBits;
    }
    if (nextCode < kMaxCodes - 1) {
      table.emplace(key, nextCode++);
    } else {
      writer.Put(clearCode, codeBits);
      table.clear();
      nextCode = endCode + 1;
      codeBits = minCodeBits + 1;
    }
    prefix = pixels[i];
  }
  writer.Put(prefix, codeBits);
  writer.Put(endCode, codeBits);
}

}  // namespace

std::string EncodeGif(const GifImage& image) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF ||
      image.pixels.size() != count || image.palette.empty() || image.palette.size() > 256) {
    return {};
  }
  for (uint8_t index : image.pixels) {
    if (index >= image.palette.size()) {
      return {};
    }
  }
  // The colour table holds 2^(n + 1) entries; the code size is at least 2 bits.
  int tableBits = 1;
  while ((1u << tableBits) < image.palette.size()) {
    ++tableBits;
  }
  const int minCodeBits = std::max(2, tableBits);

  std::string out = "GIF89a";
  PutWord(out, image.width);
  PutWord(out, image.height);
  out.push_back(static_cast<char>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
  out.push_back('\0');  // background colour index
  out.push_back('\0');  // no aspect ratio
  for (size_t i = 0; i < (1u << tableBits); ++i) {
    const uint32_t rgb = i < image.palette.size() ? image.palette[i] : 0;
    out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
    out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
    out.push_back(static_cast<char>(rgb & 0xFF));
  }
  if (image.transparentIndex >= 0) {
    out += "\x21\xF9\x04\x01";  // graphic control: the transparent colour is set
    PutWord(out, 0);            // no delay
    out.push_back(static_cast<char>(image.transparentIndex));
    out.push_back('\0');
  }
  out.push_back('\x2C');  // the image, at 0, 0, not interlaced, no local colour table
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, image.width);
  PutWord(out, image.height);
  out.push_back('\0');
  out.push_back(static_cast<char>(minCodeBits));
  CodeWriter writer;
  Compress(image.pixels, minCodeBits, writer);
  writer.Finish(out);
  out.push_back('\x3B');
  return out;
}
