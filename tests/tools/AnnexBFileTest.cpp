// Cutting Annex B streams into access units, and loading files made by ffmpeg.
#include "tools/agent-sim/AnnexBFile.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/tools/StreamDecoder.h"

namespace agentsim {
namespace {

// The first of the given bytes is the NAL header, whose low five bits are the type: 0x67 gives 7
// (SPS), 0x68 gives 8 (PPS), 0x65 gives 5 (IDR slice), 0x41 gives 1 (other slice). With
// longStartCode the unit begins 00 00 00 01, otherwise 00 00 01; a stream may mix both.
std::vector<uint8_t> Nal(std::initializer_list<uint8_t> bytes, bool longStartCode = true) {
  std::vector<uint8_t> out;
  if (longStartCode) {
    out.push_back(0);
  }
  out.insert(out.end(), {0, 0, 1});
  out.insert(out.end(), bytes);
  return out;
}

void Append(std::vector<uint8_t>* stream, const std::vector<uint8_t>& nal) {
  stream->insert(stream->end(), nal.begin(), nal.end());
}

TEST(AnnexBFileTest, CutsAtPictureBoundaries) {
  const auto sps = Nal({0x67, 0x42, 0x00, 0x1E});
  const auto pps = Nal({0x68, 0xCE, 0x38, 0x80});
  const auto sei = Nal({0x06, 0x05, 0x01, 0xAA}, false);
  const auto idrFirst = Nal({0x65, 0x88, 0x84});          // first_mb_in_slice 0
  // first_mb_in_slice is an Exp-Golomb number right after the header. 0x88 starts with bit 1,
  // which reads as 0 and opens a new picture; 0x40 starts with 010, which reads as 1, so this
  // slice continues the picture before it.
  const auto idrSecond = Nal({0x65, 0x40, 0x84}, false);  // a second slice of the same picture
  const auto p = Nal({0x41, 0x9A, 0x02});
  const auto delimiter = Nal({0x09, 0xF0});

  std::vector<uint8_t> stream;
  for (const auto* nal : {&sps, &pps, &sei, &idrFirst, &idrSecond,  // unit 0: IDR, two slices
                          &p,                                       // unit 1
                          &delimiter, &p,                           // unit 2
                          &idrFirst,                                // unit 3: IDR alone
                          &p}) {                                    // unit 4
    Append(&stream, *nal);
  }
  stream.insert(stream.end(), {0, 0});  // trailing zeros belong to no unit

  AnnexBFile file;
  file.Cut(stream.data(), stream.size());
  const auto& units = file.Units();
  ASSERT_EQ(units.size(), 5u);
  const bool idr[] = {true, false, false, true, false};
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i]->idr, idr[i]) << "unit " << i;
  }
  EXPECT_EQ(file.FirstIdr(), 0u);
  EXPECT_TRUE(HoldsIdrWithParameterSets(units[0]->bytes.data(), units[0]->bytes.size()));
  // The IDR unit without parameter sets of its own gets the latest ones in front.
  EXPECT_TRUE(HoldsIdrWithParameterSets(units[3]->bytes.data(), units[3]->bytes.size()));
  // The comparison is byte for byte: the inserted SPS and PPS keep their order and their four-byte
  // start codes, and the slice follows unchanged.
  std::vector<uint8_t> expected3;
  for (const auto* nal : {&sps, &pps, &idrFirst}) {
    Append(&expected3, *nal);
  }
  EXPECT_EQ(units[3]->bytes, expected3);
  // The delimiter opens the unit of the picture after it; it does not close unit 1.
  std::vector<uint8_t> expected2;
  Append(&expected2, delimiter);
  Append(&expected2, p);
  EXPECT_EQ(units[2]->bytes, expected2);
}

// Pictures ahead of the first IDR are kept as units of their own. The two P slices become units 0
// and 1, and SPS, PPS and IDR together form unit 2, so FirstIdr is an index into all units.
TEST(AnnexBFileTest, LeadingPicturesBeforeTheFirstIdr) {
  const auto sps = Nal({0x67, 0x42});
  const auto pps = Nal({0x68, 0xCE});
  const auto p = Nal({0x41, 0x9A});
  const auto idr = Nal({0x65, 0x88});
  std::vector<uint8_t> stream;
  for (const auto* nal : {&p, &p, &sps, &pps, &idr, &p}) {
    Append(&stream, *nal);
  }
  AnnexBFile file;
  file.Cut(stream.data(), stream.size());
  ASSERT_EQ(file.Units().size(), 4u);
  EXPECT_EQ(file.FirstIdr(), 2u);
}

TEST(AnnexBFileTest, LoadsAStreamMadeByFfmpeg) {
  TempDir dir;
  const std::string path = dir.File("clip.264");
  ASSERT_TRUE(MakeTestStream(path, 320, 240, 30, 10));
  AnnexBFile file;
  std::string error;
  ASSERT_TRUE(file.Load(path, &error)) << error;
  EXPECT_EQ(file.Width(), 320);
  EXPECT_EQ(file.Height(), 240);
  ASSERT_EQ(file.Units().size(), 30u);
  int idrUnits = 0;
  StreamDecoder decoder;
  for (const AccessUnitPtr& unit : file.Units()) {
    idrUnits += unit->idr ? 1 : 0;
    if (unit->idr) {
      EXPECT_TRUE(HoldsIdrWithParameterSets(unit->bytes.data(), unit->bytes.size()));
    }
    decoder.Feed(unit->bytes.data(), unit->bytes.size());
  }
  // The flush comes before the counts are read, because an H.264 decoder may still hold pictures
  // back after its last input.
  decoder.Flush();
  EXPECT_EQ(idrUnits, 3);
  EXPECT_EQ(decoder.Frames(), 30);
  EXPECT_EQ(decoder.Errors(), 0);
}

TEST(AnnexBFileTest, RefusesWhatIsNotAStream) {
  TempDir dir;
  AnnexBFile file;
  std::string error;
  EXPECT_FALSE(file.Load(dir.File("missing.264"), &error));
  EXPECT_FALSE(error.empty());

  WriteFileBytes(dir.File("text.264"), "this is not a video stream at all");
  // Cleared so that the message checked below can only come from the second Load.
  error.clear();
  EXPECT_FALSE(file.Load(dir.File("text.264"), &error));
  EXPECT_NE(error.find("no IDR"), std::string::npos) << error;
}

}  // namespace
}  // namespace agentsim
