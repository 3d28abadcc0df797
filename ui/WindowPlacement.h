// Where the desktop window opens: its client area on the first start, and whether a remembered
// one may be used again. Qt-free, so that the rules are checked on their own; the window asks the
// screens for their available areas (the screen without the desktop's panels) and applies what
// these rules say.
//
// First start: 480 x 640 when the available area holds it, else the largest client area of the
// same 3:4 shape that it holds (450 x 600 on a 1024 x 600 screen), never below the window's
// minimum; centred in the available area (from its top edge when the minimum is taller).
//
// A remembered client area is used again when it is at least the minimum size and lies wholly in
// the available area of one of the screens; otherwise the window opens as on a first start.
//
// The remembered form is the client area as text, "WIDTHxHEIGHT+LEFT+TOP" in screen pixels
// (X11's geometry form; a negative LEFT or TOP reads "-N" in place of "+N", still counted from the
// screen's left and top edge).
#pragma once

#include <string>
#include <vector>

#include "platform/LayoutRect.h"

struct WindowPlacement {
  // The first start's client area where it fits: the handheld's large screen.
  static constexpr int32_t kFirstStartWidth = 480;
  static constexpr int32_t kFirstStartHeight = 640;
  // The shape of the first start's window: width : height = 3 : 4.
  static constexpr int32_t kShapeWidth = 3;
  static constexpr int32_t kShapeHeight = 4;

  // The first start's client area, in the coordinates of `available`.
  static LayoutRect FirstStart(const LayoutRect& available);
  // True when the client area may be used again on screens with these available areas.
  static bool Fits(const LayoutRect& area, const std::vector<LayoutRect>& availableAreas);

  static std::string ToText(const LayoutRect& area);
  // False, leaving *area alone, for any text that is not of the form above with a width and height
  // of at least 1.
  static bool Parse(const std::string& text, LayoutRect* area);
};
