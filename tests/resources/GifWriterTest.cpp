// The skins' GIF writer, read back by Qt's own GIF reader (the one that draws the skins): every
// pixel comes back, over images that need every code width and several table resets.
#include "resources/skins/GifWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdint>

namespace {

QImage Decode(const std::string& bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  return reader.read().convertToFormat(QImage::Format_ARGB32);
}

GifImage Pattern(int width, int height, int colours, uint32_t seed) {
  GifImage image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < colours; ++i) {
    image.palette.push_back(static_cast<uint32_t>((i * 0x3F1D7Bu + 0x102030u) & 0xFFFFFF));
  }
  uint32_t state = seed;
  for (int i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345u;
    // Runs of equal pixels and noise, so that the table fills with long and short strings.
    const int run = (i / 7) % colours;
    image.pixels.push_back(static_cast<uint8_t>((state >> 16) % 4 == 0 ? (state >> 8) % colours : run));
  }
  return image;
}

struct GifCase {
  int width;
  int height;
  int colours;
};

class GifWriterTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifWriterTest, EveryPixelReadsBack) {
  const GifCase& c = GetParam();
  const GifImage image = Pattern(c.width, c.height, c.colours, 7);
  const QImage decoded = Decode(EncodeGif(image));
  ASSERT_EQ(decoded.size(), QSize(c.width, c.height));
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const uint32_t expected = image.palette[image.pixels[static_cast<size_t>(y) * c.width + x]];
      ASSERT_EQ(decoded.pixel(x, y) & 0xFFFFFF, expected) << x << "," << y;
    }
  }
}

// One colour (the smallest code size), a 2-colour table, the skins' sizes, and a noisy 256-colour
// picture that resets the code table many times.
INSTANTIATE_TEST_SUITE_P(Images, GifWriterTest,
                         ::testing::Values(GifCase{1, 1, 1}, GifCase{17, 3, 2}, GifCase{220, 20, 40},
                                           GifCase{440, 40, 90}, GifCase{480, 108, 256}, GifCase{300, 300, 256}));

TEST(GifWriterTest, TransparentColourStaysUndrawn) {
  GifImage image = Pattern(20, 10, 3, 1);
  image.transparentIndex = 1;
  const QImage decoded = Decode(EncodeGif(image));
  for (int i = 0; i < 200; ++i) {
    const int alpha = qAlpha(decoded.pixel(i % 20, i / 20));
    EXPECT_EQ(alpha, image.pixels[static_cast<size_t>(i)] == 1 ? 0 : 255) << i;
  }
}

TEST(GifWriterTest, MalformedImagesGiveNoFile) {
  GifImage wrongCount = Pattern(4, 4, 2, 1);
  wrongCount.pixels.pop_back();
  GifImage badIndex = Pattern(4, 4, 2, 1);
  badIndex.pixels[3] = 2;
  GifImage noPalette = Pattern(4, 4, 2, 1);
  noPalette.palette.clear();
  EXPECT_EQ(EncodeGif(wrongCount), "");
  EXPECT_EQ(EncodeGif(badIndex), "");
  EXPECT_EQ(EncodeGif(noPalette), "");
  EXPECT_EQ(EncodeGif(GifImage{}), "");
}

}  // namespace
