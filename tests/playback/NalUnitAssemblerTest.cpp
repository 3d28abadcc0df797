#include "playback/NalUnitAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/WireMessages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with a 3-byte start code and a payload free of zero bytes.
Bytes Unit(uint8_t type, size_t payload, uint8_t seed = 1) {
  Bytes unit = {0, 0, 1, type};
  for (size_t i = 0; i < payload; ++i) {
    unit.push_back(static_cast<uint8_t>(1 + (seed + i) % 250));
  }
  return unit;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

class Collector {
 public:
  NalUnitAssembler::NalUnitSink Sink() {
    return [this](const uint8_t* bytes, size_t length) { m_units.emplace_back(bytes, bytes + length); };
  }
  const std::vector<Bytes>& Units() const { return m_units; }
  size_t Count() const { return m_units.size(); }

 private:
  std::vector<Bytes> m_units;
};

void Push(NalUnitAssembler& assembler, const Bytes& chunk, Collector& collector) {
  assembler.PushChunk(chunk.data(), static_cast<int32_t>(chunk.size()), collector.Sink());
}

TEST(NalUnitAssemblerTest, WholeUnitChunksStopWaitingAfterTheFirstTwo) {
  NalUnitAssembler assembler;
  Collector out;
  std::vector<Bytes> units;
  for (int i = 0; i < 6; ++i) {
    units.push_back(Unit(0x41, 100 + static_cast<size_t>(i) * 17, static_cast<uint8_t>(i)));
  }
  // After chunk k, the units out so far: the first two chunks wait for the next one.
  const size_t expectedOut[] = {0, 1, 3, 4, 5, 6};
  for (size_t i = 0; i < units.size(); ++i) {
    Push(assembler, units[i], out);
    EXPECT_EQ(out.Count(), expectedOut[i]) << "after chunk " << i;
  }
  EXPECT_EQ(out.Units(), units);
  EXPECT_EQ(assembler.Mispredictions(), 0U);
}

TEST(NalUnitAssemblerTest, UnitsFollowedByAStartCodeInTheChunkGoOutAtOnce) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes sps = Unit(0x67, 10), pps = Unit(0x68, 4), idr = Unit(0x65, 300);
  Push(assembler, Join({sps, pps, idr}), out);
  ASSERT_EQ(out.Count(), 2U);  // the last unit of the first chunk waits
  EXPECT_EQ(out.Units()[0], sps);
  EXPECT_EQ(out.Units()[1], pps);
  assembler.Flush(out.Sink());
  ASSERT_EQ(out.Count(), 3U);
  EXPECT_EQ(out.Units()[2], idr);
}

TEST(NalUnitAssemblerTest, FourByteStartCodesLoseTheirLeadingZeroToNoUnit) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes a = Unit(0x67, 8), b = Unit(0x68, 8);
  Push(assembler, Join({Bytes{0}, a, Bytes{0}, b}), out);
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), (std::vector<Bytes>{a, b}));
}

TEST(NalUnitAssemblerTest, BytesBeforeTheFirstStartCodeAreDropped) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes a = Unit(0x65, 50);
  Push(assembler, Join({Bytes{7, 8, 9, 0, 0}, a}), out);
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), std::vector<Bytes>{a});
}

// Every way of cutting two units into two chunks, the start code between them included: the
// units come out whole.
TEST(NalUnitAssemblerTest, CutAnywhereIncludingInsideTheStartCode) {
  const Bytes a = Unit(0x65, 40), b = Unit(0x41, 30);
  const Bytes stream = Join({a, Bytes{0}, b});
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    NalUnitAssembler assembler;
    Collector out;
    Push(assembler, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), out);
    Push(assembler, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()), out);
    assembler.Flush(out.Sink());
    EXPECT_EQ(out.Units(), (std::vector<Bytes>{a, b})) << "cut at " << cut;
  }
}

// Frames cut into pieces of a fixed size: the pieces of that size are held, the last piece of each
// frame goes out at once once the stream has shown two frame ends.
TEST(NalUnitAssemblerTest, FixedSizeCutsAreLearnedAndOnlyTheirPiecesWait) {
  constexpr size_t kPiece = 64;
  NalUnitAssembler assembler;
  Collector out;
  std::vector<Bytes> units;
  for (int frame = 0; frame < 6; ++frame) {
    const Bytes unit = Unit(0x41, 150 + static_cast<size_t>(frame), static_cast<uint8_t>(frame));
    units.push_back(unit);
    for (size_t offset = 0; offset < unit.size(); offset += kPiece) {
      const size_t end = std::min(unit.size(), offset + kPiece);
      Push(assembler,
           Bytes(unit.begin() + static_cast<std::ptrdiff_t>(offset), unit.begin() + static_cast<std::ptrdiff_t>(end)),
           out);
    }
    if (frame >= 2) {
      EXPECT_EQ(out.Count(), units.size()) << "frame " << frame << " waited";
    }
  }
  EXPECT_TRUE(assembler.IsCutLength(static_cast<int32_t>(kPiece)));
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), units);
  EXPECT_EQ(assembler.Mispredictions(), 0U);
}

// A server that cuts every frame at a new length never earns trust: everything is held, nothing is
// lost.
TEST(NalUnitAssemblerTest, EverNewCutLengthsAreAllHeld) {
  NalUnitAssembler assembler;
  Collector out;
  std::vector<Bytes> units;
  for (int frame = 0; frame < 8; ++frame) {
    const Bytes unit = Unit(0x41, 200 + static_cast<size_t>(frame) * 3, static_cast<uint8_t>(frame));
    units.push_back(unit);
    const size_t cut = unit.size() / 2 + static_cast<size_t>(frame);
    Push(assembler, Bytes(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(cut)), out);
    Push(assembler, Bytes(unit.begin() + static_cast<std::ptrdiff_t>(cut), unit.end()), out);
  }
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), units);
  EXPECT_EQ(assembler.Mispredictions(), 0U);
}

// The element limit is a cut length from the start: a frame of 65535 + n bytes is never cut short.
TEST(NalUnitAssemblerTest, ElementLimitIsAlwaysACutLength) {
  NalUnitAssembler assembler;
  Collector out;
  std::vector<Bytes> units;
  for (int i = 0; i < 3; ++i) {
    units.push_back(Unit(0x41, 90, static_cast<uint8_t>(i)));
    Push(assembler, units.back(), out);
  }
  const Bytes big = Unit(0x65, 70000);
  units.push_back(big);
  Push(assembler, Bytes(big.begin(), big.begin() + 65535), out);
  Push(assembler, Bytes(big.begin() + 65535, big.end()), out);
  EXPECT_EQ(out.Units(), units);  // the remainder went out at once, whole
  EXPECT_EQ(assembler.Mispredictions(), 0U);
}

// A trusted stream suddenly cut at an unknown length: that unit goes out short once, the rest of
// it is dropped, the length is learned, and the next cut at it is held.
TEST(NalUnitAssemblerTest, UnknownCutAfterTrustCostsOneUnitAndIsLearned) {
  NalUnitAssembler assembler;
  Collector out;
  for (int i = 0; i < 3; ++i) {
    Push(assembler, Unit(0x41, 90, static_cast<uint8_t>(i)), out);
  }
  const size_t before = out.Count();
  const Bytes first = Unit(0x41, 500, 1), second = Unit(0x41, 500, 2), after = Unit(0x41, 80, 3);
  Push(assembler, Bytes(first.begin(), first.begin() + 300), out);
  Push(assembler, Bytes(first.begin() + 300, first.end()), out);
  EXPECT_EQ(assembler.Mispredictions(), 1U);
  EXPECT_TRUE(assembler.IsCutLength(300));
  Push(assembler, Bytes(second.begin(), second.begin() + 300), out);
  Push(assembler, Bytes(second.begin() + 300, second.end()), out);
  Push(assembler, after, out);
  assembler.Flush(out.Sink());
  ASSERT_EQ(out.Count(), before + 3);
  EXPECT_EQ(out.Units()[before].size(), 300U);  // the short one
  EXPECT_EQ(out.Units()[before + 1], second);
  EXPECT_EQ(out.Units()[before + 2], after);
  EXPECT_EQ(assembler.Mispredictions(), 1U);
}

// Holding every last unit until the next chunk: the same cut at an unknown length after a trusted
// stream costs nothing, and whole-unit chunks each wait for the next one.
TEST(NalUnitAssemblerTest, AlwaysHoldingNeverHandsOnAUnitShort) {
  NalUnitAssembler assembler(NalUnitAssembler::kDefaultMaxNalUnitBytes, NalUnitAssembler::Holding::kAlways);
  Collector out;
  std::vector<Bytes> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(Unit(0x41, 90, static_cast<uint8_t>(i)));
    Push(assembler, expected.back(), out);
    EXPECT_EQ(out.Count(), static_cast<size_t>(i)) << "after chunk " << i;
  }
  const Bytes cut = Unit(0x41, 500, 1), after = Unit(0x41, 80, 3);
  Push(assembler, Bytes(cut.begin(), cut.begin() + 300), out);
  Push(assembler, Bytes(cut.begin() + 300, cut.end()), out);
  Push(assembler, after, out);
  assembler.Flush(out.Sink());
  expected.push_back(cut);
  expected.push_back(after);
  EXPECT_EQ(out.Units(), expected);
  EXPECT_EQ(assembler.Mispredictions(), 0U);
}

// The stream ends after a piece of a cut length: the unit it began never ends, and is dropped.
TEST(NalUnitAssemblerTest, FlushDropsAUnitCutShort) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes a = Unit(0x41, 100), b = Unit(0x41, 100, 7);
  Push(assembler, Bytes(a.begin(), a.begin() + 60), out);
  Push(assembler, Bytes(a.begin() + 60, a.end()), out);
  Push(assembler, Bytes(b.begin(), b.begin() + 60), out);
  ASSERT_TRUE(assembler.IsCutLength(60));
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), std::vector<Bytes>{a});
}

TEST(NalUnitAssemblerTest, NewStreamDropsHeldBytesButKeepsCutLengths) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes a = Unit(0x41, 100);
  Push(assembler, Bytes(a.begin(), a.begin() + 40), out);
  Push(assembler, Bytes(a.begin() + 40, a.end()), out);
  ASSERT_TRUE(assembler.IsCutLength(40));
  ASSERT_TRUE(assembler.IsHolding());
  assembler.StartStream();
  EXPECT_FALSE(assembler.IsHolding());
  EXPECT_TRUE(assembler.IsCutLength(40));
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Count(), 0U);
  assembler.Forget();
  EXPECT_FALSE(assembler.IsCutLength(40));
  EXPECT_TRUE(assembler.IsCutLength(wire::kMaxElementValueBytes));
}

// The chunking is the server's: after a channel switch (a new stream on the same connection) the
// new stream's first whole-unit chunk goes out at once, not when the next picture comes; on a new
// connection the first chunks wait again.
TEST(NalUnitAssemblerTest, TrustOutlivesTheStreamButNotTheConnection) {
  NalUnitAssembler assembler;
  Collector out;
  for (int i = 0; i < 4; ++i) {
    Push(assembler, Unit(0x41, 90 + static_cast<size_t>(i), static_cast<uint8_t>(i)), out);
  }
  ASSERT_FALSE(assembler.IsHolding());
  const Bytes idr = Join({Unit(0x67, 10), Unit(0x68, 4, 3), Unit(0x65, 300, 9)});
  struct Case {
    const char* start;
    size_t unitsOut;  // of the new stream's first chunk, before any other chunk
  };
  for (const Case& c : {Case{"stream", 3}, Case{"connection", 2}}) {
    NalUnitAssembler copy = assembler;
    Collector fresh;
    if (std::string(c.start) == "stream") {
      copy.StartStream();
    } else {
      copy.StartConnection();
    }
    Push(copy, idr, fresh);
    EXPECT_EQ(fresh.Count(), c.unitsOut) << "a new " << c.start;
    EXPECT_EQ(copy.IsHolding(), c.unitsOut == 2) << "a new " << c.start;
  }
}

TEST(NalUnitAssemblerTest, UnitWithoutEndPastTheLimitIsDropped) {
  NalUnitAssembler assembler(1000);
  Collector out;
  const Bytes huge = Unit(0x65, 3000), next = Unit(0x41, 20);
  for (size_t offset = 0; offset < huge.size(); offset += 500) {
    Push(assembler,
         Bytes(huge.begin() + static_cast<std::ptrdiff_t>(offset),
               huge.begin() + static_cast<std::ptrdiff_t>(std::min(huge.size(), offset + 500))),
         out);
  }
  EXPECT_LE(assembler.HeldBytes(), 1000U);
  Push(assembler, next, out);
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), std::vector<Bytes>{next});
}

TEST(NalUnitAssemblerTest, EmptyChunksChangeNothing) {
  NalUnitAssembler assembler;
  Collector out;
  const Bytes a = Unit(0x41, 30), b = Unit(0x41, 30, 9);
  Push(assembler, a, out);
  Push(assembler, Bytes(), out);
  Push(assembler, b, out);
  assembler.Flush(out.Sink());
  EXPECT_EQ(out.Units(), (std::vector<Bytes>{a, b}));
  EXPECT_FALSE(assembler.IsCutLength(static_cast<int32_t>(a.size())));
}

}  // namespace
