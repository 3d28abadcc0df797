// The frame counter band and the channel band: written by TestPicture, read back by
// ReadFrameCounter and ReadChannelBand from the raw picture, from the picture after encoding and
// decoding, and from decoded pictures scaled the way a display scales them (down to a tile of a
// 4 x 4 grid).
#include "tools/agent-sim/TestPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tests/tools/StreamDecoder.h"
#include "tools/agent-sim/AgentSim.h"
#include "tools/agent-sim/H264Encoder.h"

namespace agentsim {
namespace {

// Resizes one luma plane with swscale. GRAY8 on both sides means only the size changes, and it
// needs just one plane, so the other pointers and strides stay empty. Input and output are tightly
// packed: the stride is the width, which is why callers pass the target width as the stride when
// they read the bands back.
std::vector<uint8_t> Scale(const uint8_t* luma, int width, int height, int toWidth, int toHeight) {
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_GRAY8, toWidth, toHeight, AV_PIX_FMT_GRAY8, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(toWidth) * toHeight);
  const uint8_t* src[4] = {luma, nullptr, nullptr, nullptr};
  const int srcStride[4] = {width, 0, 0, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {toWidth, 0, 0, 0};
  sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
  sws_freeContext(sws);
  return out;
}

TEST(TestPictureTest, BandReadsBackOnTheRawPicture) {
  struct Case {
    int width;
    int height;
    int64_t counter;
  };
  // 5461 is 1010101010101 in binary, so neighbouring data bits differ. At 16 x 16 each block is a
  // single pixel wide and the band is 16 / 8 = 2 rows high.
  const Case cases[] = {
      {352, 288, 0},    {352, 288, 1},  {352, 288, 4095}, {1280, 720, 8191}, {176, 144, 8192},  // wraps to 0
      {320, 240, 5461}, {16, 16, 1234},
  };
  for (const Case& c : cases) {
    TestPicture picture(c.width, c.height);
    picture.Draw(2, c.counter, CameraState{});
    EXPECT_EQ(ReadFrameCounter(picture.Plane(0), c.width, c.height, picture.Stride(0)),
              static_cast<int>(c.counter % kCounterModulo))
        << c.width << "x" << c.height << " frame " << c.counter;
  }
}

// Starts from a band that reads correctly and spoils one block at a time, so each rejection can be
// put down to that block alone.
TEST(TestPictureTest, DamagedBandsAreRejected) {
  const int w = 352;
  const int h = 288;
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 128);
  EXPECT_EQ(ReadFrameCounter(plane.data(), w, h, w), -1) << "all grey";

  TestPicture::DrawCounterBand(plane.data(), w, h, w, 77);
  // An assertion, since the damaged copies below prove nothing unless the undamaged band reads.
  ASSERT_EQ(ReadFrameCounter(plane.data(), w, h, w), 77);

  struct Damage {
    const char* what;
    int block;
    uint8_t value;
  };
  // 16 and 235 are black and white in video-range luma, and 128 lies between them. Block 5 has to
  // be black for the value 77, or painting it white would change nothing.
  const Damage damages[] = {
      {"marker block 0 black", 0, 16},
      {"marker block 1 white", 1, 235},
      {"one data bit flipped (parity)", 5, 235},
      {"a grey block", 9, 128},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> copy(plane);
    // Multiplying before dividing makes neighbouring blocks share an edge even when the width is
    // no multiple of the block count. With 16 blocks over 352 pixels, block 5 covers columns 110
    // to 131.
    const int x0 = d.block * w / kCounterBlocks;
    const int x1 = (d.block + 1) * w / kCounterBlocks;
    // The damage covers the full band height, rows 0 to 35, so no intact row is left to read the
    // old value from.
    for (int y = 0; y < h / 8; ++y) {
      std::memset(copy.data() + static_cast<size_t>(y) * w + x0, d.value, static_cast<size_t>(x1 - x0));
    }
    EXPECT_EQ(ReadFrameCounter(copy.data(), w, h, w), -1) << d.what;
  }
  EXPECT_EQ(ReadFrameCounter(nullptr, w, h, w), -1);
  // Eight columns cannot give 16 blocks a pixel each.
  EXPECT_EQ(ReadFrameCounter(plane.data(), 8, 8, 8), -1) << "too small for 16 blocks";
}

// The band survives libx264 at a low bit rate, decoding, and scaling down to the handheld's
// video area and up to a desktop size, while the camera moves.
TEST(TestPictureTest, BandSurvivesEncodingAndScaling) {
  const int w = 352;
  const int h = 288;
  H264Encoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Open(w, h, 25, 128 * 1024, 25, &error)) << error;
  TestPicture picture(w, h);
  CameraState camera;
  camera.command = 10;  // pan right: the pattern moves under the band
  StreamDecoder decoder;
  const int kFrames = 40;
  for (int i = 0; i < kFrames; ++i) {
    camera.Step(25);
    picture.Draw(0, 1000 + i, camera);
    const uint8_t* planes[3] = {picture.Plane(0), picture.Plane(1), picture.Plane(2)};
    const int strides[3] = {picture.Stride(0), picture.Stride(1), picture.Stride(2)};
    AccessUnitPtr unit = encoder.Encode(planes, strides, 1000 + i, false);
    ASSERT_NE(unit, nullptr);
    // Over the 40 frames this expects an IDR at frames 0 and 25 and nowhere else.
    EXPECT_EQ(unit->idr, i % 25 == 0) << "frame " << i;
    decoder.Feed(unit->bytes.data(), unit->bytes.size());
  }
  // The parser holds back the last access unit until it is flushed; without this call the picture
  // count would fall short.
  decoder.Flush();
  // Has to hold before the loop below, which indexes the counters by frame number.
  ASSERT_EQ(decoder.Frames(), kFrames);
  EXPECT_EQ(decoder.Errors(), 0);
  for (int i = 0; i < kFrames; ++i) {
    // A band that did not read is stored as -1, so this catches unreadable bands as well as lost
    // or reordered pictures.
    EXPECT_EQ(decoder.Counters()[static_cast<size_t>(i)], 1000 + i);
  }
  const std::vector<uint8_t>& luma = decoder.LastLuma();
  const int sizes[][2] = {{240, 180}, {176, 144}, {1280, 960}, {480, 270}};
  for (const auto& size : sizes) {
    const std::vector<uint8_t> scaled = Scale(luma.data(), w, h, size[0], size[1]);
    // The luma kept by the decoder is that of the last picture, so the expected counter is 1000 +
    // 40 - 1 = 1039.
    EXPECT_EQ(ReadFrameCounter(scaled.data(), size[0], size[1], size[0]), 1000 + kFrames - 1)
        << size[0] << "x" << size[1];
  }
}

TEST(TestPictureTest, ChannelBandReadsBackOnTheRawPicture) {
  struct Case {
    int width;
    int height;
    int channel;  // counted from 0, as Draw takes it
  };
  // Draw counts channels from 0 and the band reads back from 1: channel 254 gives 255, all eight
  // bits set, and 170 gives 171, binary 10101011.
  const Case cases[] = {
      {352, 288, 0}, {352, 288, 1}, {352, 288, 15}, {1280, 720, 254}, {176, 144, 170}, {320, 240, 84}, {16, 16, 7},
  };
  for (const Case& c : cases) {
    TestPicture picture(c.width, c.height, true);
    picture.Draw(c.channel, 4321, CameraState{});
    EXPECT_EQ(ReadChannelBand(picture.Plane(0), c.width, c.height, picture.Stride(0)), c.channel + 1)
        << c.width << "x" << c.height << " channel " << c.channel;
    // Read from the same picture, to show that drawing the bottom band leaves the top one whole,
    // even at 16 x 16 where each has two rows.
    EXPECT_EQ(ReadFrameCounter(picture.Plane(0), c.width, c.height, picture.Stride(0)), 4321)
        << "the counter band beside it, " << c.width << "x" << c.height;
  }
  // Without the option the picture is as it was: no channel band, and the same pixels as before.
  TestPicture plain(352, 288);
  plain.Draw(3, 10, CameraState{});
  EXPECT_EQ(ReadChannelBand(plain.Plane(0), 352, 288, plain.Stride(0)), -1);
  TestPicture banded(352, 288, true);
  banded.Draw(3, 10, CameraState{});
  // 36 rows are the top eighth of 288, the height of the counter band.
  EXPECT_EQ(std::memcmp(plain.Plane(0), banded.Plane(0), 352 * 36), 0) << "the counter band is the same";
}

TEST(TestPictureTest, DamagedChannelBandsAreRejected) {
  const int w = 352;
  const int h = 288;
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 128);
  EXPECT_EQ(ReadChannelBand(plane.data(), w, h, w), -1) << "all grey";
  TestPicture::DrawCounterBand(plane.data(), w, h, w, 77);
  // The counter band, turned upside down into the bottom eighth, has the other marker.
  for (int y = 0; y < h / 8; ++y) {
    // Row 0 goes to row 287 and row 35 to row 252, so source and target never overlap. Only the
    // row order is reversed; the blocks keep their places from left to right.
    std::memcpy(plane.data() + static_cast<size_t>(h - 1 - y) * w, plane.data() + static_cast<size_t>(y) * w,
                static_cast<size_t>(w));
  }
  EXPECT_EQ(ReadChannelBand(plane.data(), w, h, w), -1) << "a counter band is no channel band";

  // Takes the number as it is read back, counted from 1, unlike Draw.
  TestPicture::DrawChannelBand(plane.data(), w, h, w, 5);
  ASSERT_EQ(ReadChannelBand(plane.data(), w, h, w), 5);
  struct Damage {
    const char* what;
    std::vector<int> blocks;
    uint8_t value;
  };
  // The marker is the reverse of the counter band's: block 0 black, block 1 white. Whitening
  // blocks 11 and 12 together leaves the parity unchanged, so a check other than parity must
  // reject it.
  const Damage damages[] = {
      {"marker block 0 white", {0}, 235},
      {"marker block 1 black", {1}, 16},
      {"one data bit flipped (parity)", {4}, 235},
      {"two of the black blocks white (parity kept)", {11, 12}, 235},
      {"a grey block", {9}, 128},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> copy(plane);
    for (int block : d.blocks) {
      const int x0 = block * w / kCounterBlocks;
      const int x1 = (block + 1) * w / kCounterBlocks;
      // The channel band fills the bottom eighth, rows 252 to 287.
      for (int y = h - h / 8; y < h; ++y) {
        std::memset(copy.data() + static_cast<size_t>(y) * w + x0, d.value, static_cast<size_t>(x1 - x0));
      }
    }
    EXPECT_EQ(ReadChannelBand(copy.data(), w, h, w), -1) << d.what;
  }
  EXPECT_EQ(ReadChannelBand(nullptr, w, h, w), -1);
  EXPECT_EQ(ReadChannelBand(plane.data(), 8, 8, 8), -1) << "too small for 16 blocks";
}

// Both bands survive libx264 at a low bit rate, decoding, and scaling down to the tiles of 2 x 2,
// 3 x 3 and 4 x 4 grids, while the camera moves.
TEST(TestPictureTest, ChannelBandSurvivesEncodingAndScalingToTiles) {
  const int w = 352;
  const int h = 288;
  for (int channel : {0, 6, 15}) {
    SCOPED_TRACE(channel);
    // Encoder, decoder and camera are made anew for each channel, so no reference picture or
    // camera position carries over.
    H264Encoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Open(w, h, 25, 128 * 1024, 25, &error)) << error;
    TestPicture picture(w, h, true);
    CameraState camera;
    camera.command = 12;  // tilt down: the pattern moves over the band's edge
    StreamDecoder decoder;
    const int kFrames = 30;
    for (int i = 0; i < kFrames; ++i) {
      camera.Step(25);
      picture.Draw(channel, 200 + i, camera);
      const uint8_t* planes[3] = {picture.Plane(0), picture.Plane(1), picture.Plane(2)};
      const int strides[3] = {picture.Stride(0), picture.Stride(1), picture.Stride(2)};
      AccessUnitPtr unit = encoder.Encode(planes, strides, 200 + i, false);
      ASSERT_NE(unit, nullptr);
      decoder.Feed(unit->bytes.data(), unit->bytes.size());
    }
    decoder.Flush();
    ASSERT_EQ(decoder.Frames(), kFrames);
    const std::vector<uint8_t>& luma = decoder.LastLuma();
    // The smallest size, 60 x 45, leaves 60 / 16 = 3.75 pixels per block and a band of 45 / 8 = 5
    // rows.
    const int sizes[][2] = {{240, 180}, {160, 120}, {120, 90}, {60, 45}, {320, 240}, {640, 480}};
    for (const auto& size : sizes) {
      const std::vector<uint8_t> scaled = Scale(luma.data(), w, h, size[0], size[1]);
      EXPECT_EQ(ReadChannelBand(scaled.data(), size[0], size[1], size[0]), channel + 1) << size[0] << "x" << size[1];
      EXPECT_EQ(ReadFrameCounter(scaled.data(), size[0], size[1], size[0]), 200 + kFrames - 1)
          << size[0] << "x" << size[1];
    }
  }
}

TEST(TestPictureTest, CameraStaysInsideItsRanges) {
  CameraState camera;
  // The camera is not reset between commands, so each one starts where the last left off. A
  // thousand steps at 25 per second are 40 seconds of movement, and all three ranges are checked
  // after every command.
  const int commands[] = {6, 5, 13, 14, 7, 8};
  for (int command : commands) {
    camera.command = command;
    for (int i = 0; i < 1000; ++i) {
      camera.Step(25);
    }
    EXPECT_GE(camera.zoom, 0.25);
    EXPECT_LE(camera.zoom, 4.0);
    EXPECT_GE(camera.focus, 0.0);
    EXPECT_LE(camera.focus, 1.0);
    EXPECT_GE(camera.iris, 0.0);
    EXPECT_LE(camera.iris, 1.0);
  }
  // With command 0 a step must leave pan and zoom exactly equal, with no drift.
  camera.command = 0;
  const CameraState before = camera;
  camera.Step(25);
  EXPECT_EQ(camera.pan, before.pan);
  EXPECT_EQ(camera.zoom, before.zoom);
}

}  // namespace
}  // namespace agentsim
