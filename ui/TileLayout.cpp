/*
 * Derives every tile position from one integer formula, and finds the tile under a point by
 * searching those same rectangles, so hit tests and drawing cannot disagree. The functions keep no
 * state and may be called in any order.
 */
#include "ui/TileLayout.h"

#include <cstddef>

int ValidGridSide(int64_t side) {
  return side >= kMinGridSide && side <= kMaxGridSide ? static_cast<int>(side) : kMinGridSide;
}

int NextGridSide(int side) {
  const int valid = ValidGridSide(side);
  return valid == kMaxGridSide ? kMinGridSide : valid + 1;
}

std::vector<TileRect> ComputeTileRects(int side, int32_t areaWidth, int32_t areaHeight) {
  std::vector<TileRect> rects;
  if (side < kMinGridSide || side > kMaxGridSide || areaWidth <= 0 || areaHeight <= 0) {
    return rects;
  }
  rects.reserve(static_cast<size_t>(side * side));
  for (int k = 0; k < side * side; ++k) {
    const int64_t row = k / side;
    const int64_t column = k % side;
    // The int64_t column keeps the product from overflowing, and dividing last spreads the
    // remainder: width 100 at side 3 gives edges 0, 33, 66, 100, so widths 33, 33, 34.
    const int32_t left = static_cast<int32_t>(column * areaWidth / side);
    const int32_t right = static_cast<int32_t>((column + 1) * areaWidth / side);
    const int32_t top = static_cast<int32_t>(row * areaHeight / side);
    const int32_t bottom = static_cast<int32_t>((row + 1) * areaHeight / side);
    rects.push_back(TileRect{left, top, right - left, bottom - top});
  }
  return rects;
}

int TileAt(int side, int32_t areaWidth, int32_t areaHeight, int32_t x, int32_t y) {
  const std::vector<TileRect> rects = ComputeTileRects(side, areaWidth, areaHeight);
  for (size_t k = 0; k < rects.size(); ++k) {
    if (rects[k].Contains(x, y)) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

int TileChannelIndex(int firstIndex, int k, int channelCount) {
  if (channelCount <= 0 || k < 0 || k >= channelCount) {
    return -1;
  }
  // With 6 channels and firstIndex 4, tiles 0 to 3 show 4, 5, 0, 1.
  const int first = firstIndex >= 0 && firstIndex < channelCount ? firstIndex : 0;
  return (first + k) % channelCount;
}
