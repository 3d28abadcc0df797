// How the fuzz targets over the receive path cut their input into pieces, so that the fuzzer
// chooses the boundaries exactly: the input is the bytes to deliver followed by a cut list, its
// last byte n and before it n piece lengths (16 bits each, little-endian). The pieces take those
// lengths in turn, again and again, until the bytes are used up; n = 0 (or a list of zeros only)
// delivers the bytes as one piece. A tail too short for its list counts as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CutInput {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  std::vector<uint16_t> lengths;

  CutInput(const uint8_t* data, size_t dataSize) : bytes(data), size(dataSize) {
    if (dataSize == 0) {
      return;
    }
    const size_t count = data[dataSize - 1];
    if (2 * count + 1 > dataSize) {
      return;
    }
    size = dataSize - 2 * count - 1;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = data + size + 2 * i;
      lengths.push_back(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
  }

  // Calls piece(bytes, length) for every piece in order; a piece may be empty.
  template <typename Piece>
  void ForEachPiece(Piece piece) const {
    size_t done = 0;
    size_t next = 0;
    size_t emptyInARow = 0;
    while (done < size) {
      size_t length = size - done;
      if (!lengths.empty() && emptyInARow < lengths.size()) {
        length = lengths[next];
        next = (next + 1) % lengths.size();
        if (length > size - done) {
          length = size - done;
        }
      }
      emptyInARow = length == 0 ? emptyInARow + 1 : 0;
      piece(bytes + done, length);
      done += length;
    }
  }
};
