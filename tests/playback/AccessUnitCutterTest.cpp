// How NAL units are gathered into access units: at every kind of boundary, with several slices a
// picture, the flags of a unit and the parameter sets remembered; and on a real stream of the
// ffmpeg command line, where the units must be the pictures that ffmpeg decodes.
#include "playback/AccessUnitCutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit without start code: its header byte, then (for slices) a first byte whose top bit
// says first_mb_in_slice 0.
Bytes Nal(uint8_t header, bool firstSlice = true) {
  return {header, static_cast<uint8_t>(firstSlice ? 0x88 : 0x48), 0x11, 0x22};
}

constexpr uint8_t kAud = 0x09;
constexpr uint8_t kSps = 0x67;
constexpr uint8_t kPps = 0x68;
constexpr uint8_t kSei = 0x06;
constexpr uint8_t kIdr = 0x65;
constexpr uint8_t kSlice = 0x41;
constexpr uint8_t kPrefix = 0x0E;  // type 14

struct Gathered {
  std::vector<std::vector<uint8_t>> headers;  // the NAL header bytes of each unit
  std::vector<std::string> flags;             // "P", "I" (IDR), "S" (SPS), "Q" (PPS) of each unit
};

Gathered Cut(const std::vector<Bytes>& nals) {
  AccessUnitCutter cutter;
  Gathered out;
  const AccessUnitCutter::UnitSink sink = [&](const AccessUnitCutter::Unit& unit) {
    std::vector<uint8_t> headers;
    for (size_t i = 0; i + 4 < unit.length; ++i) {
      if (unit.bytes[i] == 0 && unit.bytes[i + 1] == 0 && unit.bytes[i + 2] == 0 && unit.bytes[i + 3] == 1) {
        headers.push_back(unit.bytes[i + 4]);
        i += 3;
      }
    }
    out.headers.push_back(headers);
    out.flags.push_back(std::string(unit.hasPicture ? "P" : "") + (unit.idr ? "I" : "") + (unit.hasSps ? "S" : "") +
                        (unit.hasPps ? "Q" : ""));
  };
  for (const Bytes& nal : nals) {
    cutter.PushNalUnit(nal.data(), nal.size(), sink);
  }
  cutter.Flush(sink);
  return out;
}

TEST(AccessUnitCutterTest, UnitsBeginWhereANewPictureBegins) {
  struct Case {
    const char* name;
    std::vector<Bytes> nals;
    std::vector<std::vector<uint8_t>> units;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"parameter sets go with the IDR after them",
       {Nal(kSps), Nal(kPps), Nal(kIdr), Nal(kSlice), Nal(kSlice)},
       {{kSps, kPps, kIdr}, {kSlice}, {kSlice}},
       {"PISQ", "P", "P"}},
      {"slices that go on a picture stay in its unit",
       {Nal(kIdr), Nal(kIdr, false), Nal(kIdr, false), Nal(kSlice), Nal(kSlice, false)},
       {{kIdr, kIdr, kIdr}, {kSlice, kSlice}},
       {"PI", "P"}},
      {"delimiters, SEI and prefix units begin the next unit",
       {Nal(kAud), Nal(kSlice), Nal(kAud), Nal(kSei), Nal(kSlice), Nal(kPrefix), Nal(kSlice)},
       {{kAud, kSlice}, {kAud, kSei, kSlice}, {kPrefix, kSlice}},
       {"P", "P", "P"}},
      {"a unit without a picture at the end is handed on too",
       {Nal(kSlice), Nal(kSps)},
       {{kSlice}, {kSps}},
       {"P", "S"}},
      {"an empty NAL unit changes nothing", {Nal(kSlice), Bytes{}, Nal(kSlice)}, {{kSlice}, {kSlice}}, {"P", "P"}},
  };
  for (const Case& c : cases) {
    const Gathered got = Cut(c.nals);
    EXPECT_EQ(got.headers, c.units) << c.name;
    EXPECT_EQ(got.flags, c.flags) << c.name;
  }
}

TEST(AccessUnitCutterTest, RemembersTheLatestParameterSetsUpToTheUnitHandedOn) {
  AccessUnitCutter cutter;
  Bytes firstSps = Nal(kSps);
  Bytes secondSps = Nal(kSps);
  secondSps.back() = 0x33;
  std::vector<Bytes> spsSeen;
  const AccessUnitCutter::UnitSink sink = [&](const AccessUnitCutter::Unit&) { spsSeen.push_back(cutter.LastSps()); };
  for (const Bytes& nal : {firstSps, Nal(kPps), Nal(kIdr), secondSps, Nal(kPps), Nal(kIdr)}) {
    cutter.PushNalUnit(nal.data(), nal.size(), sink);
  }
  cutter.Flush(sink);
  EXPECT_EQ(spsSeen, (std::vector<Bytes>{firstSps, secondSps}));
  EXPECT_EQ(cutter.LastPps(), Nal(kPps));
  cutter.Reset();
  EXPECT_TRUE(cutter.LastSps().empty());
  EXPECT_TRUE(cutter.LastPps().empty());
}

// A stream with B-frames and one of four slices a picture: as many units as ffmpeg decodes
// pictures, each with a picture, the first an IDR with its parameter sets.
TEST(AccessUnitCutterTest, UnitsOfRealStreamsArePictures) {
  for (const char* name : {"qvga", "slices"}) {
    const TestStream stream = SharedTestStream(name);
    ASSERT_FALSE(stream.path.empty());
    const std::vector<unsigned char> bytes = ReadFileBytes(stream.path);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        starts.push_back(i + 3);
        i += 2;
      }
    }
    AccessUnitCutter cutter;
    std::vector<AccessUnitCutter::Unit> units;
    const AccessUnitCutter::UnitSink sink = [&](const AccessUnitCutter::Unit& unit) { units.push_back(unit); };
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
      while (end > starts[k] && bytes[end - 1] == 0) {
        --end;
      }
      cutter.PushNalUnit(bytes.data() + starts[k], end - starts[k], sink);
    }
    cutter.Flush(sink);
    ASSERT_EQ(units.size(), SharedReferenceFrameMd5s(stream).size()) << name;
    EXPECT_TRUE(units.front().idr && units.front().hasSps && units.front().hasPps) << name;
    for (const AccessUnitCutter::Unit& unit : units) {
      EXPECT_TRUE(unit.hasPicture) << name;
    }
  }
}

}  // namespace
