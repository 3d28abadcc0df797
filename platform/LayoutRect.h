// A rectangle of a window's layout, in the window's client coordinates, right and bottom edges
// exclusive, as the layout formulas of the windows give them. Qt-free, so that the formulas are
// checked on their own.
#pragma once

#include <cstdint>

struct LayoutRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  // Both bounds included, as the tap tests of the window take them.
  bool Contains(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool operator==(const LayoutRect&) const = default;
};
