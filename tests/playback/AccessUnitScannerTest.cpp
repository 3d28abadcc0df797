#include "playback/AccessUnitScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

struct Found {
  size_t start = 0;  // the byte of the stream where the unit begins
  bool idr = false;
  bool operator==(const Found& other) const { return start == other.start && idr == other.idr; }
};

void PrintTo(const Found& found, std::ostream* out) {
  *out << found.start << (found.idr ? " idr" : "");
}

// What the scanner finds in a stream cut into chunks of `piece` bytes (0: access unit by access
// unit), its positions turned back into bytes of the stream.
std::vector<Found> Scan(const std::vector<uint8_t>& stream, size_t piece) {
  std::vector<std::vector<uint8_t>> chunks;
  if (piece == 0) {
    chunks = SplitAccessUnits(stream);
  } else {
    for (size_t at = 0; at < stream.size(); at += piece) {
      chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + piece)));
    }
  }
  std::vector<size_t> chunkStart;
  AccessUnitScanner scanner;
  std::vector<AccessUnitScanner::Event> events;
  size_t at = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    chunkStart.push_back(at);
    scanner.Scan(i, chunks[i].data(), static_cast<int32_t>(chunks[i].size()), &events);
    at += chunks[i].size();
  }
  std::vector<Found> found;
  for (const AccessUnitScanner::Event& event : events) {
    const size_t start = chunkStart[event.at.chunk] + static_cast<size_t>(event.at.offset);
    if (event.kind == AccessUnitScanner::Event::Kind::kUnitStart) {
      found.push_back({start, false});
    } else {
      EXPECT_FALSE(found.empty());
      EXPECT_EQ(found.back().start, start) << "an IDR unit is told for the unit begun last";
      found.back().idr = true;
    }
  }
  return found;
}

// The access units of the test media's own cutter: where each begins (its 3-byte start code) and
// whether it holds an IDR slice.
std::vector<Found> Expected(const std::vector<uint8_t>& stream) {
  std::vector<Found> expected;
  size_t at = 0;
  for (const std::vector<uint8_t>& unit : SplitAccessUnits(stream)) {
    Found found{at, false};
    size_t first = 0;
    while (first + 2 < unit.size() && !(unit[first] == 0 && unit[first + 1] == 0 && unit[first + 2] == 1)) {
      ++first;
    }
    found.start = at + first;
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
      if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
        found.idr = true;
      }
    }
    expected.push_back(found);
    at += unit.size();
  }
  return expected;
}

// Every stream, cut anywhere (start codes, NAL headers and first slice bytes cut over chunks of one
// byte and more), gives the access units the test media's cutter finds in the whole stream.
TEST(AccessUnitScannerTest, FindsEveryAccessUnitAndItsIdrPicturesWhereverTheStreamIsCut) {
  for (const char* name : {"cif", "qvga", "slices", "hd"}) {
    const TestStream stream = SharedTestStream(name);
    ASSERT_FALSE(stream.path.empty());
    const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
    const std::vector<Found> expected = Expected(bytes);
    ASSERT_GT(expected.size(), 10U);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{97}, size_t{4096}}) {
      EXPECT_EQ(Scan(bytes, piece), expected) << name << " in pieces of " << piece;
    }
  }
}

// Reset forgets a start code cut at the end of the old stream.
TEST(AccessUnitScannerTest, ResetForgetsWhatTheOldStreamLeftOpen) {
  AccessUnitScanner scanner;
  std::vector<AccessUnitScanner::Event> events;
  const uint8_t end[] = {0x41, 0x9A, 0x00, 0x00};
  scanner.Scan(0, end, 4, &events);
  scanner.Reset();
  const uint8_t next[] = {0x01, 0x41, 0x9A, 0x10};
  scanner.Scan(1, next, 4, &events);
  EXPECT_TRUE(events.empty());
}

}  // namespace
