#include "playback/PictureMd5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/H264Decoder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// Our framemd5 lines are ffmpeg's, character for character, for a stream whose picture width is
// not a multiple of the decoder's row alignment.
TEST(PictureMd5Test, LinesEqualFfmpegsFramemd5) {
  TempDir folder;
  const std::string path = folder.File("odd.264");
  ASSERT_TRUE(EncodeTestStream(path, 200, 150, 5, "-bf 0"));
  const std::vector<std::string> reference = ReferenceFrameMd5Lines(path);
  ASSERT_EQ(reference.size(), 5U);

  H264Decoder decoder;
  ASSERT_TRUE(decoder.Open(200, 150));
  std::vector<std::string> lines;
  const H264Decoder::PictureSink sink = [&lines](const DecodedPicture& picture) {
    lines.push_back(FrameMd5Line(static_cast<int64_t>(lines.size()), picture));
  };
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  decoder.DecodeChunk(bytes.data(), static_cast<int32_t>(bytes.size()), sink);
  decoder.Drain(sink);
  EXPECT_EQ(lines, reference);
}

TEST(PictureMd5Test, UnknownFormatHasNoChecksum) {
  DecodedPicture picture;
  picture.width = 16;
  picture.height = 16;
  picture.format = -1;
  EXPECT_EQ(PictureMd5(picture), "");
  EXPECT_EQ(PictureRawBytes(picture), 0);
}

}  // namespace
