/*
 * Checks how VideoLabels turns ARGB bitmaps into YUV labels with coverage and blends them into a
 * planar 4:2:0 picture. Each case builds a one-colour bitmap, converts it, sets it on a layer at a
 * place, blends it into a fresh one-colour picture and reads single pixels back. With flat colours
 * on both sides, the expected value of a pixel depends only on whether the label covers it and how
 * strongly.
 */
#include "playback/VideoLabels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A planar 4:2:0 picture of one colour.
struct Planes {
  // Use even sizes: the chroma planes hold half the columns and half the rows, and an odd last
  // column or row would have no sample.
  Planes(int32_t w, int32_t h, uint8_t y, uint8_t u, uint8_t v)
      : width(w),
        height(h),
        luma(static_cast<size_t>(w) * h, y),
        blue(static_cast<size_t>(w / 2) * (h / 2), u),
        red(static_cast<size_t>(w / 2) * (h / 2), v) {}
  void Blend(const VideoLabels& labels) {
    // The labels are written straight into these vectors, in the order Y, U, V. The rows are
    // unpadded, so each pitch is simply the plane's width.
    uint8_t* const planes[3] = {luma.data(), blue.data(), red.data()};
    const int pitches[3] = {width, width / 2, width / 2};
    labels.Blend(planes, pitches, width, height);
  }
  uint8_t Y(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
  // Four luma pixels share one chroma sample: in a 16 wide picture (9, 5) reads index 2 * 8 + 4 =
  // 20.
  uint8_t U(int x, int y) const { return blue[static_cast<size_t>(y / 2) * (width / 2) + x / 2]; }
  uint8_t V(int x, int y) const { return red[static_cast<size_t>(y / 2) * (width / 2) + x / 2]; }

  int32_t width, height;
  std::vector<uint8_t> luma, blue, red;
};

LabelBitmap Solid(int32_t width, int32_t height, uint32_t argb) {
  LabelBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(static_cast<size_t>(width) * height, argb);
  return bitmap;
}

// Colours in studio-range BT.601 as the overlay holds them.
TEST(VideoLabelsTest, ConvertsColoursToStudioRangeYuv) {
  const struct {
    uint32_t argb;
    int y, u, v;
  } cases[] = {
      {0xFFFFFFFF, 235, 128, 128},
      {0xFF000000, 16, 128, 128},
      {0xFFFF0000, 82, 90, 240},
      {0xFF0000FF, 41, 240, 110},
  };
  for (const auto& c : cases) {
    const VideoLabels::Converted label = VideoLabels::Convert(Solid(2, 2, c.argb));
    ASSERT_EQ(label.width, 2);
    // The tolerance of 1 leaves room for rounding in the conversion; the coverage of an opaque
    // colour must be exactly 255.
    EXPECT_NEAR(label.luma[0], c.y, 1) << std::hex << c.argb;
    EXPECT_NEAR(label.blue[0], c.u, 1) << std::hex << c.argb;
    EXPECT_NEAR(label.red[0], c.v, 1) << std::hex << c.argb;
    EXPECT_EQ(label.lumaAlpha[0], 255);
    EXPECT_EQ(label.chromaAlpha[0], 255);
  }
}

// Each place puts the label where it says, on even coordinates, the margin away from the edges;
// everything outside the label's box stays as it was.
TEST(VideoLabelsTest, EachPlacePutsTheLabelInItsCornerOrTheCentre) {
  constexpr int32_t kW = 64;
  constexpr int32_t kH = 48;
  constexpr int32_t kM = VideoLabels::kMarginPixels;
  const struct {
    LabelPlace place;
    int32_t left, top;
  } cases[] = {
      {LabelPlace::kTopLeft, kM, kM},
      {LabelPlace::kTopRight, kW - kM - 10, kM},
      {LabelPlace::kBottomLeft, kM, kH - kM - 6},
      {LabelPlace::kBottomRight, kW - kM - 10, kH - kM - 6},
      {LabelPlace::kCentre, 26, 20},  // 27, 21 rounded down to even
  };
  for (const auto& c : cases) {
    VideoLabels labels;
    labels.Set(LabelLayer::kSignal, VideoLabels::Convert(Solid(10, 6, 0xFFFFFFFF)), c.place);
    int32_t left = -1, top = -1, width = 0, height = 0;
    labels.BoxOf(LabelLayer::kSignal, kW, kH, &left, &top, &width, &height);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 6);

    // Black under a white label with the same neutral chroma, so luma alone tells label (235) from
    // picture (16).
    Planes picture(kW, kH, 16, 128, 128);
    picture.Blend(labels);
    int inside = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool in = x >= c.left && x < c.left + 10 && y >= c.top && y < c.top + 6;
        ASSERT_EQ(picture.Y(x, y), in ? 235 : 16) << static_cast<int>(c.place) << " at " << x << "," << y;
        inside += in ? 1 : 0;
      }
    }
    // 10 x 6 pixels: the expected box lies wholly inside the picture, so the loop has compared all
    // of the label.
    EXPECT_EQ(inside, 60);
  }
}

// Half coverage mixes label and picture half and half; no coverage leaves the picture; a label
// larger than the area is cut at its edges; with no label set nothing is touched.
TEST(VideoLabelsTest, CoverageMixesAndTheAreaClips) {
  VideoLabels labels;
  EXPECT_FALSE(labels.Any());
  Planes untouched(16, 16, 100, 60, 200);
  untouched.Blend(labels);
  EXPECT_EQ(untouched.Y(8, 8), 100);
  EXPECT_EQ(untouched.U(8, 8), 60);

  labels.Set(LabelLayer::kSignal, VideoLabels::Convert(Solid(4, 4, 0x80FFFFFF)), LabelPlace::kTopLeft);
  EXPECT_TRUE(labels.Any());
  Planes mixed(16, 16, 16, 128, 128);
  mixed.Blend(labels);
  // Coverage 0x80 is 128 of 255: 16 + 219 * 128 / 255 is about 125.9, within 1 of the 125 expected
  // here.
  EXPECT_NEAR(mixed.Y(VideoLabels::kMarginPixels, VideoLabels::kMarginPixels), (235 + 16) / 2, 1);
  EXPECT_EQ(mixed.Y(0, 0), 16);

  // Setting a layer again replaces its label. The colour is white, so any leak through zero
  // coverage would lift the luma above 16.
  labels.Set(LabelLayer::kSignal, VideoLabels::Convert(Solid(40, 30, 0x00FFFFFF)), LabelPlace::kCentre);
  Planes transparent(16, 16, 16, 128, 128);
  transparent.Blend(labels);
  EXPECT_EQ(transparent.Y(8, 8), 16);

  labels.Set(LabelLayer::kSignal, VideoLabels::Convert(Solid(40, 30, 0xFF0000FF)), LabelPlace::kCentre);
  Planes clipped(16, 16, 16, 128, 128);
  clipped.Blend(labels);  // writes nothing outside the planes (the sanitizers watch)
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_NEAR(clipped.Y(x, y), 41, 1);
      ASSERT_NEAR(clipped.U(x, y), 240, 1);
    }
  }

  // One Clear is enough after three Sets, as a layer holds one label at a time.
  labels.Clear(LabelLayer::kSignal);
  EXPECT_FALSE(labels.Any());
  EXPECT_FALSE(labels.Has(LabelLayer::kSignal));
}

}  // namespace
