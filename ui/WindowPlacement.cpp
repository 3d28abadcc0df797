/*
 * Computes a first window area, tests a remembered one against the screens, and turns areas into
 * text and back. The text holds width and height, so Parse adds them to left and top to regain the
 * right and bottom edges. Parse checks the form alone; whether the area suits the present screens
 * is for Fits to say.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <cstdio>

#include "ui/MainWindowLayout.h"

namespace {

// The width of a geometry text's numbers and signs: "-2147483648x-2147483648-2147483648-2147483648".
constexpr size_t kGeometryTextBytes = 64;

// Reads a decimal number of at most nine digits at text[*at]; with a sign first when signed.
bool ReadNumber(const std::string& text, size_t* at, bool withSign, int32_t* value) {
  bool negative = false;
  if (withSign) {
    if (*at >= text.size() || (text[*at] != '+' && text[*at] != '-')) {
      return false;
    }
    negative = text[*at] == '-';
    ++*at;
  }
  size_t digits = 0;
  int32_t number = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    // Nine digits give at most 999999999, so neither the sum here, the negation nor Parse's left +
    // width can overflow int32_t. Leading zeros count as digits.
    if (++digits > 9) {
      return false;
    }
    number = number * 10 + (text[*at] - '0');
    ++*at;
  }
  if (digits == 0) {
    return false;
  }
  *value = negative ? -number : number;
  return true;
}

}  // namespace

LayoutRect WindowPlacement::FirstStart(const LayoutRect& available) {
  int32_t width = kFirstStartWidth;
  int32_t height = kFirstStartHeight;
  if (available.Width() < width || available.Height() < height) {
    // Whole units keep the shape exact: 1024 x 600 gives min(341, 150) = 150, hence 450 x 600. The
    // minimums then apply to each side separately and may break the shape.
    const int32_t unit = std::min(available.Width() / kShapeWidth, available.Height() / kShapeHeight);
    width = std::max(unit * kShapeWidth, MainWindowLayout::kDesktopMinWidth);
    height = std::max(unit * kShapeHeight, MainWindowLayout::kDesktopMinHeight);
  }
  const int32_t left = available.left + std::max(0, (available.Width() - width) / 2);
  const int32_t top = available.top + std::max(0, (available.Height() - height) / 2);
  return {left, top, left + width, top + height};
}

bool WindowPlacement::Fits(const LayoutRect& area, const std::vector<LayoutRect>& availableAreas) {
  if (area.Width() < MainWindowLayout::kDesktopMinWidth || area.Height() < MainWindowLayout::kDesktopMinHeight) {
    return false;
  }
  // One screen must hold the whole area: one straddling two screens is refused, as is any area
  // when the list is empty.
  return std::any_of(availableAreas.begin(), availableAreas.end(), [&](const LayoutRect& screen) {
    return area.left >= screen.left && area.top >= screen.top && area.right <= screen.right &&
           area.bottom <= screen.bottom;
  });
}

std::string WindowPlacement::ToText(const LayoutRect& area) {
  char text[kGeometryTextBytes];
  // %+d writes a sign even for 0, which Parse requires before left and top.
  std::snprintf(text, sizeof text, "%dx%d%+d%+d", area.Width(), area.Height(), area.left, area.top);
  return text;
}

bool WindowPlacement::Parse(const std::string& text, LayoutRect* area) {
  size_t at = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  // Each operand advances at, so their order is the text's order; the last position test refuses
  // trailing characters. "480x640+10-5" gives left 10, top -5, right 490, bottom 635.
  if (!ReadNumber(text, &at, false, &width) || at >= text.size() || text[at++] != 'x' ||
      !ReadNumber(text, &at, false, &height) || !ReadNumber(text, &at, true, &left) ||
      !ReadNumber(text, &at, true, &top) || at != text.size() || width < 1 || height < 1) {
    return false;
  }
  *area = {left, top, left + width, top + height};
  return true;
}
