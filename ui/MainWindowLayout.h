// The main window's layout: its five areas and the rectangles of its six controls. Two formulas:
// the device screen's (Compute), computed once from the device screen's width and the bottom of
// the window's client area, and the desktop window's (ComputeDesktop), computed anew from the
// client area's width and height at every resize. Qt-free, so that the formulas are checked on
// their own.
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
//
// The desktop window (client area W x H, at least kDesktopMinWidth x kDesktopMinHeight): every
// control keeps the size it has on a 480-pixel-wide device screen, and the areas stretch across
// the width as the banner and the band do there:
//
//   +---------------- banner 0,0,W,108 -------------------------------------+
//   | [label 2..90] [list 90..255] [connect 260..370]        [settings ..W-2] |
//   +-- middle 0,108,W,H-52, black ------------------------------------------+
//   | video 1,108,W-1,H-82: everything between the banner and the status line |
//   | status line 0,H-82,W,H-54                                               |
//   +-- bottom band 0,H-52,W,H ----------------------------------------------+
//   |                  pad (W-440)/2,H-46, 440 x 40, centred                  |
//   +-------------------------------------------------------------------------+
//
// The label, the channel list and Connect keep their x-positions of the 480-pixel screen, counted
// from the left; Settings keeps its width and stays at the right edge. Narrower than 480, the
// channel list gives up the missing width and Connect moves left by as much, so that every control
// stays whole down to the minimum width. At 480 x 640 both formulas give the same rectangles.
#pragma once

#include <cstdint>

#include "platform/LayoutRect.h"

struct MainWindowLayout {
  static constexpr int32_t kLargeScreenWidth = 480;
  // The desktop window: the device width whose control sizes it keeps, and its smallest client
  // area, of the 3:4 shape, just wide enough for the pad (440) and every control of the banner.
  static constexpr int32_t kDesktopControlsWidth = 480;
  static constexpr int32_t kDesktopMinWidth = 444;
  static constexpr int32_t kDesktopMinHeight = 592;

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
  // The desktop window's formula for a client area of clientWidth x clientHeight (at least the
  // minimum). screenWidth is the client width, clientBottom its height; large is set.
  static MainWindowLayout ComputeDesktop(int32_t clientWidth, int32_t clientHeight);

  bool operator==(const MainWindowLayout&) const = default;
};
