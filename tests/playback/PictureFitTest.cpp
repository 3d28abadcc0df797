#include "playback/PictureFit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Printed as gtest shows a failure (found by argument-dependent lookup, in the type's namespace).
void PrintTo(const PictureRect& r, std::ostream* out) {
  *out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

namespace {

struct FitCase {
  const char* name;
  PictureFit fit;
  int32_t areaWidth, areaHeight;
  int32_t pictureWidth, pictureHeight;
  int32_t sampleNum, sampleDen;
  PictureRect expected;
};

const FitCase kCases[] = {
    // Stretched: the whole area, whatever the shapes.
    {"Stretched", PictureFit::kStretch, 1278, 770, 352, 288, 0, 0, {0, 0, 1278, 770}},
    {"StretchedOddArea", PictureFit::kStretch, 477, 449, 1280, 720, 1, 1, {0, 0, 477, 449}},
    // In proportion, square pixels: bars at the sides, or above and below.
    {"CifInWideArea", PictureFit::kKeepAspect, 1278, 770, 352, 288, 0, 0, {169, 0, 940, 770}},
    {"CifInDesktopArea", PictureFit::kKeepAspect, 998, 610, 352, 288, 1, 1, {126, 0, 746, 610}},
    {"HdInWideArea", PictureFit::kKeepAspect, 1278, 770, 1280, 720, 0, 0, {0, 26, 1278, 718}},
    {"HdOddArea", PictureFit::kKeepAspect, 1277, 770, 1280, 720, 0, 0, {0, 26, 1276, 718}},
    {"SameShape", PictureFit::kKeepAspect, 640, 360, 1280, 720, 0, 0, {0, 0, 640, 360}},
    // The declared shape of a pixel: PAL 720 x 576 as 4:3 (16:15) and as 16:9 (64:45).
    {"PalFourByThree", PictureFit::kKeepAspect, 1278, 770, 720, 576, 16, 15, {126, 0, 1026, 770}},
    {"PalWide", PictureFit::kKeepAspect, 1278, 770, 720, 576, 64, 45, {0, 26, 1278, 718}},
    // A declaration that declares nothing: square pixels.
    {"NoSampleAspect", PictureFit::kKeepAspect, 1278, 770, 720, 576, 0, 1, {158, 0, 962, 770}},
    {"NegativeSampleAspect", PictureFit::kKeepAspect, 1278, 770, 720, 576, -16, 15, {158, 0, 962, 770}},
    // Nothing known of the picture: the whole area; a sliver of a picture: at least 2 rows.
    {"UnknownPicture", PictureFit::kKeepAspect, 1278, 770, 0, 0, 0, 0, {0, 0, 1278, 770}},
    {"Sliver", PictureFit::kKeepAspect, 100, 100, 4000, 16, 0, 0, {0, 49, 100, 2}},
};

class PictureFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFitTest, PlacesThePicture) {
  const FitCase& c = GetParam();
  const PictureRect rect =
      FitPicture(c.fit, c.areaWidth, c.areaHeight, c.pictureWidth, c.pictureHeight, c.sampleNum, c.sampleDen);
  EXPECT_EQ(rect, c.expected);
  if (c.fit == PictureFit::kKeepAspect) {
    EXPECT_EQ(rect.width % 2, 0);
    EXPECT_EQ(rect.height % 2, 0);
    EXPECT_LE(rect.left + rect.width, c.areaWidth);
    EXPECT_LE(rect.top + rect.height, c.areaHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(Fits, PictureFitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
