// How access units become chunks and packets: every chunking mode, the 65535-byte element limit,
// several elements per packet, and the packet limit of the framing.
#include "tools/agent-sim/VideoPacketizer.h"

#include <gtest/gtest.h>

#include <numeric>

#include "wire/WireMessages.h"

namespace agentsim {
namespace {

// Fills the whole unit with one value, so that each byte in the output still shows which unit it
// came from.
AccessUnit Unit(size_t n, uint8_t fill) {
  AccessUnit u;
  u.bytes.assign(n, fill);
  return u;
}

// What a packetizer run gave, flattened for comparison: the packets vector keeps the grouping,
// while types and bytes run on across packet borders.
struct Result {
  std::vector<std::vector<size_t>> packets;  // chunk sizes per packet
  std::vector<uint16_t> types;               // element types in order
  std::vector<uint8_t> bytes;                // all chunk bytes in order
  std::vector<int32_t> packetBodies;         // sequence number and elements, per packet
};

// Runs the units through a new packetizer, filling them with 1, 2, 3 and so on. Without flush,
// whatever the packetizer still holds back at the end is absent from the result.
Result Packetize(Chunking chunking, int elementsPerPacket, const std::vector<size_t>& unitSizes, bool flush) {
  VideoPacketizer packetizer(chunking, elementsPerPacket);
  std::vector<ElementList> packets;
  uint8_t fill = 1;
  for (size_t n : unitSizes) {
    packetizer.Add(Unit(n, fill++), &packets);
  }
  if (flush) {
    packetizer.Flush(&packets);
  }
  Result r;
  for (const ElementList& p : packets) {
    std::vector<size_t> sizes;
    // Counts 4 bytes for the sequence number, then 4 more for each element in front of its value.
    // A packet with elements of 60000 and 100 bytes comes to 4 + 60004 + 104 = 60112.
    int32_t body = 4;
    for (const Element& e : p) {
      sizes.push_back(e.value.size());
      r.types.push_back(e.type);
      r.bytes.insert(r.bytes.end(), e.value.begin(), e.value.end());
      body += 4 + static_cast<int32_t>(e.value.size());
    }
    r.packets.push_back(sizes);
    r.packetBodies.push_back(body);
  }
  return r;
}

using Sizes = std::vector<std::vector<size_t>>;

TEST(VideoPacketizerTest, ChunkingModes) {
  struct Case {
    const char* name;
    Chunking chunking;
    int elementsPerPacket;
    std::vector<size_t> units;
    bool flush;
    Sizes expected;
  };
  // Units over the element limit are cut: 150000 is 65535 + 65535 + 18930, and a merge of 40000 +
  // 40000 gives 65535 + 14465. A split never fills a short chunk from the next unit, so 100 and 40
  // cut at 40 give 40, 40, 20 and 40. Without a flush, incomplete groups stay behind: merge=3
  // sends 10 + 20 + 30 as 60 and keeps the 40. In the last case, two elements of 60000 do not fit
  // into one packet, so the first leaves alone although four are allowed.
  const Case cases[] = {
      {"whole", {Chunking::Mode::kWhole, 0}, 1, {100, 200, 300}, false, {{100}, {200}, {300}}},
      {"whole, an access unit over 65535 bytes",
       {Chunking::Mode::kWhole, 0},
       1,
       {150000, 10},
       false,
       {{65535}, {65535}, {18930}, {10}}},
      {"whole, exactly 65535", {Chunking::Mode::kWhole, 0}, 1, {65535}, false, {{65535}}},
      {"split=40", {Chunking::Mode::kSplit, 40}, 1, {100, 40}, false, {{40}, {40}, {20}, {40}}},
      {"merge=3", {Chunking::Mode::kMerge, 3}, 1, {10, 20, 30, 40}, false, {{60}}},
      {"merge=3 flushed", {Chunking::Mode::kMerge, 3}, 1, {10, 20, 30, 40}, true, {{60}, {40}}},
      {"merge=2 over the element limit", {Chunking::Mode::kMerge, 2}, 1, {40000, 40000}, false, {{65535}, {14465}}},
      {"two elements per packet", {Chunking::Mode::kWhole, 0}, 2, {1, 2, 3, 4, 5}, false, {{1, 2}, {3, 4}}},
      {"two elements per packet flushed", {Chunking::Mode::kWhole, 0}, 2, {1, 2, 3, 4, 5}, true, {{1, 2}, {3, 4}, {5}}},
      {"split with three per packet", {Chunking::Mode::kSplit, 10}, 3, {25, 5}, true, {{10, 10, 5}, {5}}},
      {"packet limit cuts a packet short",
       {Chunking::Mode::kWhole, 0},
       4,
       {60000, 60000, 100},
       true,
       {{60000}, {60000, 100}}},
  };
  for (const Case& c : cases) {
    const Result r = Packetize(c.chunking, c.elementsPerPacket, c.units, c.flush);
    EXPECT_EQ(r.packets, c.expected) << c.name;
    for (int32_t body : r.packetBodies) {
      EXPECT_LE(body, static_cast<int32_t>(wire::kMaxPacketBodyBytes)) << c.name;
    }
    // Nothing is lost, reordered or duplicated: the chunks put together are the units in order.
    std::vector<uint8_t> expectedBytes;
    // Must count the same way as the fill in Packetize, or the bytes would not match.
    uint8_t fill = 1;
    size_t total = 0;
    for (const Sizes::value_type& p : c.expected) {
      total += std::accumulate(p.begin(), p.end(), size_t{0});
    }
    for (size_t n : c.units) {
      expectedBytes.insert(expectedBytes.end(), n, fill++);
    }
    // Cuts off the units that were never sent. For merge=3 without a flush the units hold 100
    // bytes but the expected chunks only 60, so the last 40 are dropped from the comparison.
    expectedBytes.resize(total);
    EXPECT_EQ(r.bytes, expectedBytes) << c.name;
  }
}

TEST(VideoPacketizerTest, FirstChunkOfAStreamIsVideoStart) {
  // Chunks of 10 turn the 25-byte unit into three elements, the 5-byte one into one and the
  // 12-byte one into two. A new unit alone does not bring back kVideoStart; only the first chunk
  // after StartStream does.
  VideoPacketizer packetizer({Chunking::Mode::kSplit, 10}, 1);
  std::vector<ElementList> packets;
  packetizer.Add(Unit(25, 1), &packets);
  packetizer.Add(Unit(5, 2), &packets);
  packetizer.StartStream();
  packetizer.Add(Unit(12, 3), &packets);
  std::vector<uint16_t> types;
  for (const ElementList& p : packets) {
    // With one element per packet, the first element is the whole packet.
    types.push_back(p.at(0).type);
  }
  const std::vector<uint16_t> expected = {wire::kVideoStart, wire::kVideoNext,  wire::kVideoNext,
                                          wire::kVideoNext,  wire::kVideoStart, wire::kVideoNext};
  EXPECT_EQ(types, expected);
}

// The element that holds the last byte of access units says how many units were added up to the
// last of them, so the sender knows when each unit left whole.
TEST(VideoPacketizerTest, ElementsSayWhichUnitsTheyComplete) {
  struct Case {
    const char* name;
    Chunking chunking;
    int elementsPerPacket;
    std::vector<size_t> units;
    std::vector<std::vector<uint64_t>> expected;  // unitsCompleted per element, per packet
  };
  // Zero marks an element that completes no unit. Split at 8, the 20-byte unit gives 8, 8 and 4,
  // and only the 4 carries a 1. In the last case the second packet holds that 4 and the first 8
  // bytes of the next unit, hence {1, 0}; the final 4 bytes wait for a second element and do not
  // appear.
  const Case cases[] = {
      {"whole", {Chunking::Mode::kWhole, 0}, 1, {10, 20}, {{1}, {2}}},
      {"split", {Chunking::Mode::kSplit, 8}, 1, {20, 5}, {{0}, {0}, {1}, {2}}},
      {"merge=2", {Chunking::Mode::kMerge, 2}, 1, {10, 20, 30, 40}, {{2}, {4}}},
      {"split, two per packet", {Chunking::Mode::kSplit, 8}, 2, {20, 12}, {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    VideoPacketizer packetizer(c.chunking, c.elementsPerPacket);
    std::vector<ElementList> packets;
    for (size_t n : c.units) {
      packetizer.Add(Unit(n, 1), &packets);
    }
    // Units count as soon as they are added, even while part of their bytes is still pending.
    EXPECT_EQ(packetizer.UnitsAdded(), c.units.size()) << c.name;
    std::vector<std::vector<uint64_t>> completed;
    for (const ElementList& p : packets) {
      completed.emplace_back();
      for (const Element& e : p) {
        completed.back().push_back(e.unitsCompleted);
      }
    }
    EXPECT_EQ(completed, c.expected) << c.name;
  }
}

TEST(VideoPacketizerTest, StartStreamDropsWhatIsPending) {
  VideoPacketizer packetizer({Chunking::Mode::kMerge, 4}, 1);
  std::vector<ElementList> packets;
  // A merge of four needs three more units, so this one has to wait inside the packetizer.
  packetizer.Add(Unit(10, 1), &packets);
  EXPECT_TRUE(packetizer.HasPending());
  packetizer.StartStream();
  EXPECT_FALSE(packetizer.HasPending());
  // A flush after the restart must find nothing; otherwise bytes of the old stream would come out
  // at the head of the new one.
  packetizer.Flush(&packets);
  EXPECT_TRUE(packets.empty());
}

}  // namespace
}  // namespace agentsim
