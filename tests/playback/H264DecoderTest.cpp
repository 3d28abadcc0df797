#include "playback/H264Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/PictureMd5.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

struct Case {
  const char* stream;
  TestChunking chunking;
};

// Gives each case a readable name, the stream followed by its chunking. GoogleTest wants such
// names unique and made of letters, digits and underscores, so new stream and chunking names must
// keep to that.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.stream) + "_" + info.param.chunking.Name();
}

class H264DecoderExactTest : public ::testing::TestWithParam<Case> {};

// The pictures of every stream, cut every way a server may cut it, have the checksums that
// ffmpeg's own decoding of the file gives.
TEST_P(H264DecoderExactTest, ChecksumsEqualFfmpegs) {
  const TestStream stream = SharedTestStream(GetParam().stream);
  ASSERT_FALSE(stream.path.empty());
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  // With an empty reference, a decoder that puts out nothing would pass the comparison below.
  ASSERT_FALSE(reference.empty());

  H264Decoder decoder;
  ASSERT_TRUE(decoder.Open(stream.width, stream.height));
  std::vector<std::string> md5s;
  const H264Decoder::PictureSink sink = [&md5s](const DecodedPicture& picture) { md5s.push_back(PictureMd5(picture)); };
  for (const std::vector<uint8_t>& chunk : ChunkStream(ReadFileBytes(stream.path), GetParam().chunking)) {
    decoder.DecodeChunk(chunk.data(), static_cast<int32_t>(chunk.size()), sink);
  }
  decoder.Drain(sink);
  EXPECT_EQ(md5s, reference);
  // Right pictures are not enough: the count shows that the assembler handed on no unit before its
  // remaining bytes had come.
  EXPECT_EQ(decoder.Assembler().Mispredictions(), 0U);
}

const TestChunking kWhole{TestChunking::Mode::kWhole, 0};
const TestChunking kSplitLimit{TestChunking::Mode::kSplit, 65535};
const TestChunking kSplit1000{TestChunking::Mode::kSplit, 1000};
const TestChunking kSplit97{TestChunking::Mode::kSplit, 97};
const TestChunking kMerge3{TestChunking::Mode::kMerge, 3};
const TestChunking kFixed4096{TestChunking::Mode::kFixed, 4096};

// The pairs are picked by hand, not a full product of streams and chunkings: kSplitLimit runs with
// fullhd only, kSplit97 with qvga and slices. A new stream or chunking is tested only once it is
// listed here.
INSTANTIATE_TEST_SUITE_P(Chunkings, H264DecoderExactTest,
                         ::testing::Values(Case{"qvga", kWhole}, Case{"qvga", kSplit97}, Case{"qvga", kMerge3},
                                           Case{"qvga", kFixed4096}, Case{"cif", kWhole}, Case{"cif", kSplit1000},
                                           Case{"cif", kMerge3}, Case{"slices", kWhole}, Case{"slices", kSplit97},
                                           Case{"slices", kMerge3}, Case{"hd", kWhole}, Case{"hd", kSplit1000},
                                           Case{"hd", kMerge3}, Case{"hd", kFixed4096}, Case{"fullhd", kWhole},
                                           Case{"fullhd", kSplitLimit}, Case{"fullhd", kSplit1000},
                                           Case{"fullhd", kMerge3}, Case{"sizechange", kWhole},
                                           Case{"sizechange", kSplit1000}, Case{"sizechange", kMerge3}),
                         CaseName);

// Whole-frame chunks of a stream without reordering: from the third chunk on, every chunk's
// picture comes out of the call that decodes the chunk, never with the next one. The 1080p
// I-frames pass 65535 bytes and arrive in pieces: their last piece brings the picture.
TEST(H264DecoderTest, WholeFrameChunksAreShownWithoutWaitingForTheNext) {
  for (const char* name : {"cif", "slices", "fullhd"}) {
    const TestStream stream = SharedTestStream(name);
    ASSERT_FALSE(stream.path.empty());
    const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.Open(stream.width, stream.height));
    // Each access unit is chunked by itself, so that index i stands for one picture and can be
    // compared with the decoder's count.
    const std::vector<std::vector<uint8_t>> units = SplitAccessUnits(bytes);
    ASSERT_GT(units.size(), 3U);
    bool sawLargeUnit = false;
    for (size_t i = 0; i < units.size(); ++i) {
      const std::vector<std::vector<uint8_t>> chunks = ChunkStream(units[i], kWhole);
      sawLargeUnit = sawLargeUnit || chunks.size() > 1;
      for (const std::vector<uint8_t>& chunk : chunks) {
        decoder.DecodeChunk(chunk.data(), static_cast<int32_t>(chunk.size()), nullptr);
      }
      // After unit i there must be i + 1 pictures; at i = 2 that is 3, which includes any that the
      // first two units left waiting. Drain is not called, as it would hide a picture that comes
      // late.
      if (i >= 2) {
        EXPECT_EQ(decoder.PicturesDecoded(), i + 1) << name << ": picture " << i << " waited";
      }
    }
    if (std::string(name) == "fullhd") {
      EXPECT_TRUE(sawLargeUnit) << "the 1080p stream has no access unit over 65535 bytes";
    }
  }
}

TEST(H264DecoderTest, ChunksBeforeOpenAreIgnored) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<uint8_t> bytes = ReadFileBytes(stream.path);
  H264Decoder decoder;
  int pictures = 0;
  decoder.DecodeChunk(bytes.data(), 4000, [&pictures](const DecodedPicture&) { ++pictures; });
  decoder.Drain([&pictures](const DecodedPicture&) { ++pictures; });
  EXPECT_FALSE(decoder.IsOpen());
  EXPECT_EQ(pictures, 0);
}

TEST(H264DecoderTest, GarbageProducesNoPictureAndDoesNotStopTheStream) {
  const TestStream stream = SharedTestStream("cif");
  const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
  H264Decoder decoder;
  ASSERT_TRUE(decoder.Open(stream.width, stream.height));
  std::vector<std::string> md5s;
  const H264Decoder::PictureSink sink = [&md5s](const DecodedPicture& picture) { md5s.push_back(PictureMd5(picture)); };
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) {
    garbage[i] = static_cast<uint8_t>((i * 7919) >> 3);
  }
  // Plants a start code at byte 100, so that a unit surely begins in the garbage; bytes before the
  // first start code are dropped by the assembler and would test nothing in the decoder.
  garbage[100] = 0;
  garbage[101] = 0;
  garbage[102] = 1;
  decoder.DecodeChunk(garbage.data(), static_cast<int32_t>(garbage.size()), sink);
  // Brings out whatever the garbage left waiting, so the check below covers it too. The real
  // stream then goes into the same decoder without another Open, so draining must leave it usable.
  decoder.Drain(sink);
  EXPECT_TRUE(md5s.empty());
  for (const std::vector<uint8_t>& chunk : ChunkStream(ReadFileBytes(stream.path), kWhole)) {
    decoder.DecodeChunk(chunk.data(), static_cast<int32_t>(chunk.size()), sink);
  }
  decoder.Drain(sink);
  EXPECT_EQ(md5s, reference);
}

// A new stream's first picture, before the assembler trusts the chunking: its IDR picture's
// slice is decoded apart, found whole and handed on at once, so the picture comes out of the call
// that decodes its last chunk (the 1080p IDR passes the element limit and comes in pieces). An
// IDR chunk cut short is never taken for whole: the picture waits for the rest, and is exact.
TEST(H264DecoderTest, FirstIdrPictureOfAStreamIsShownWithoutWaitingForTheNextChunk) {
  struct Case {
    const char* stream;
    size_t cutAt;  // 0: the access unit whole (in pieces of the element limit); else its first piece
  };
  for (const Case& c : {Case{"cif", 0}, Case{"fullhd", 0}, Case{"cif", 900}, Case{"fullhd", 5000}}) {
    SCOPED_TRACE(std::string(c.stream) + " cut at " + std::to_string(c.cutAt));
    const TestStream stream = SharedTestStream(c.stream);
    ASSERT_FALSE(stream.path.empty());
    const std::vector<std::string> reference = SharedReferenceFrameMd5s(stream);
    const std::vector<std::vector<uint8_t>> units = SplitAccessUnits(ReadFileBytes(stream.path));
    ASSERT_GT(units.size(), 1U);
    ASSERT_LT(c.cutAt, units[0].size());
    H264Decoder decoder;
    ASSERT_TRUE(decoder.Open(stream.width, stream.height));
    std::vector<std::string> md5s;
    const H264Decoder::PictureSink sink = [&md5s](const DecodedPicture& picture) {
      md5s.push_back(PictureMd5(picture));
    };
    std::vector<std::vector<uint8_t>> chunks;
    if (c.cutAt == 0) {
      chunks = ChunkStream(units[0], TestChunking{TestChunking::Mode::kWhole, 0});
    } else {
      chunks = {std::vector<uint8_t>(units[0].begin(), units[0].begin() + static_cast<std::ptrdiff_t>(c.cutAt)),
                std::vector<uint8_t>(units[0].begin() + static_cast<std::ptrdiff_t>(c.cutAt), units[0].end())};
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
      decoder.DecodeChunk(chunks[i].data(), static_cast<int32_t>(chunks[i].size()), sink);
      EXPECT_EQ(md5s.size(), i + 1 == chunks.size() ? 1U : 0U) << "after chunk " << i;
    }
    ASSERT_EQ(md5s.size(), 1U);
    EXPECT_EQ(md5s[0], reference[0]);
    EXPECT_EQ(decoder.Assembler().Mispredictions(), 0U);
  }
}

}  // namespace
