/*
 * Computes the rectangle in which a picture is shown, either the whole area or the largest centred
 * one that keeps the picture's shape.
 */
#include "playback/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace {

// Even and at least 2, never above the limit's even part.
int32_t EvenWithin(int64_t value, int32_t limit) {
  // Clamping in 64 bits comes before narrowing, so a huge value from an extreme shape cannot
  // overflow. Clearing the low bit rounds down: 451 becomes 450.
  const int64_t even = std::min<int64_t>(value, limit) & ~int64_t{1};
  return static_cast<int32_t>(std::max<int64_t>(even, 2));
}

}  // namespace

PictureRect FitPicture(PictureFit fit, int32_t areaWidth, int32_t areaHeight, int32_t pictureWidth,
                       int32_t pictureHeight, int32_t sampleAspectNum, int32_t sampleAspectDen) {
  const PictureRect whole{0, 0, areaWidth, areaHeight};
  // An area side under 2 could not hold the minimum size of 2.
  if (fit == PictureFit::kStretch || areaWidth < 2 || areaHeight < 2 || pictureWidth <= 0 || pictureHeight <= 0) {
    return whole;
  }
  const bool declared = sampleAspectNum > 0 && sampleAspectDen > 0;
  // The picture's shape on the camera, width over height.
  const double shape = static_cast<double>(pictureWidth) * (declared ? sampleAspectNum : 1) /
                       (static_cast<double>(pictureHeight) * (declared ? sampleAspectDen : 1));
  // Full height is tried first, and full width if that is too wide. A 1600x900 picture in an
  // 800x800 area would need width 1422, so it becomes 800x450 with top 175.
  int64_t width = std::llround(areaHeight * shape);
  int64_t height = areaHeight;
  if (width > areaWidth) {
    width = areaWidth;
    height = std::llround(areaWidth / shape);
  }
  PictureRect rect;
  rect.width = EvenWithin(width, areaWidth);
  rect.height = EvenWithin(height, areaHeight);
  rect.left = (areaWidth - rect.width) / 2;
  rect.top = (areaHeight - rect.height) / 2;
  return rect;
}
