// A small GIF89a writer for the skins the build draws: one image, one global colour table of at most
// 256 colours, an optional transparent colour, LZW-compressed pixel indices. Qt reads GIF but does
// not write it. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB, 1 to 256 entries
  std::vector<uint8_t> pixels;    // width * height indices into the palette, row by row
  int transparentIndex = -1;      // -1: none
};

// The whole file. Empty when the image is not well-formed (no pixels, a size past 65535, an index
// outside the palette, a palette of 0 or more than 256 colours).
std::string EncodeGif(const GifImage& image);
