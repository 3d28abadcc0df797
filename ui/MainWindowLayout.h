// The main window's layout: its five areas and the rectangles of its six controls, computed once
// from the device screen's width and the bottom of the window's client area. Qt-free, so that the
// formulas are checked on their own.
//
//   +---------------- banner 0,0,W,H ---------------+   H = W * 54 / 240 (54 or 108)
//   | [label 106] [channel list 104] [103] [108]    |   the controls sit on its lower half
//   +-- middle 0,H,W,B-26 (B-52 large), black ------+
//   | video 1,H,W-1,V   (V = B-44, or B-82 large)   |
//   | status line 0,V,W,V+16 (V+28 large)           |
//   +-- bottom band 0,B-26,W,B (B-52), 0xE6DED0 ----+
//   |   pad 10,B-23,230,B-3 (20,B-46,460,B-6)       |
//   +-----------------------------------------------+
//
// Every division and shift is on integers, as the formulas say; "large" is a screen at least 480
// pixels wide.
#pragma once

#include <cstdint>

#include "platform/LayoutRect.h"

struct MainWindowLayout {
  static constexpr int32_t kLargeScreenWidth = 480;

  int32_t screenWidth = 0;
  int32_t clientBottom = 0;
  bool large = false;
  int32_t bannerHeight = 0;

  LayoutRect banner;
  LayoutRect middle;
  LayoutRect video;
  LayoutRect bottomBand;
  LayoutRect pad;

  // The controls, by id. The channel list's rectangle includes its dropped list.
  LayoutRect channelLabel;    // 106
  LayoutRect channelList;     // 104
  LayoutRect connectButton;   // 103
  LayoutRect settingsButton;  // 108
  LayoutRect statusLine;      // 105
  LayoutRect videoSurface;    // 107, the video rectangle

  // W = screenWidth, B = clientBottom.
  static MainWindowLayout Compute(int32_t screenWidth, int32_t clientBottom);

  bool operator==(const MainWindowLayout&) const = default;
};
