/*
 * Computes the rectangles of the main window from two numbers, its width and the bottom of its
 * client area. Compute works everything out from fixed distances and fractions of the width;
 * ComputeDesktop takes its result for a 480-pixel width and then moves or stretches only the
 * horizontal edges, so the vertical positions come from one place.
 */
#include "ui/MainWindowLayout.h"

namespace {

// The channel list's rectangle reaches this far down, its dropped list included.
constexpr int32_t kChannelListBottom = 260;
// The large pad's width.
constexpr int32_t kLargePadWidth = 440;

}  // namespace

MainWindowLayout MainWindowLayout::Compute(int32_t screenWidth, int32_t clientBottom) {
  MainWindowLayout layout;
  const int32_t w = screenWidth;
  const int32_t b = clientBottom;
  layout.screenWidth = w;
  layout.clientBottom = b;
  layout.large = w >= kLargeScreenWidth;
  const bool large = layout.large;
  layout.bannerHeight = static_cast<int32_t>(w * (1.0 / 240.0) * 54.0);
  const int32_t h = layout.bannerHeight;

  layout.banner = {0, 0, w, h};
  layout.middle = {0, h, w, large ? b - 52 : b - 26};
  // The status line starts where the video ends and stops 2 pixels above the bottom band in both
  // sizes: b - 82 + 28 = b - 54 against b - 52.
  const int32_t v = large ? b - 82 : b - 44;
  layout.video = {1, h, w - 1, v};
  layout.bottomBand = {0, large ? b - 52 : b - 26, w, b};
  layout.pad = large ? LayoutRect{20, b - 46, 460, b - 6} : LayoutRect{10, b - 23, 230, b - 3};

  // At w = 480, e is 80, half 54 and controlBottom 5 * 54 / 3 = 90; the list then spans 90 to 240
  // + 15 = 255, and Connect 260 to 370.
  const int32_t e = w / 6;
  const int32_t half = h / 2;
  const int32_t controlBottom = 5 * half / 3;
  layout.channelLabel = {2, half + 2, e + (e >> 3), controlBottom - 2};
  layout.channelList = {e + (e >> 3), half, 3 * e + ((3 * e) >> 4), kChannelListBottom};
  layout.connectButton = {3 * e + (e >> 2), half, 5 * e - ((3 * e) >> 3), controlBottom};
  layout.settingsButton = {5 * e - ((5 * e) >> 4), half, w - 2, controlBottom};
  layout.statusLine = {0, v, w, large ? v + 28 : v + 16};
  layout.videoSurface = layout.video;
  return layout;
}

MainWindowLayout MainWindowLayout::ComputeDesktop(int32_t clientWidth, int32_t clientHeight) {
  // The 480-pixel device screen's layout at this height, then widened.
  MainWindowLayout layout = Compute(kDesktopControlsWidth, clientHeight);
  const int32_t w = clientWidth;
  layout.screenWidth = w;
  layout.banner.right = w;
  layout.middle.right = w;
  layout.video.right = w - 1;
  // Copied again after the widening; the copy made in Compute still has the 480-pixel right edge.
  layout.videoSurface = layout.video;
  layout.bottomBand.right = w;
  layout.statusLine.right = w;
  layout.pad.left = (w - kLargePadWidth) / 2;
  layout.pad.right = layout.pad.left + kLargePadWidth;

  // At the minimum width of 444, 36 pixels are missing: the list ends at 219, Connect spans 224 to
  // 334 and Settings 339 to 442.
  const int32_t missing = w < kDesktopControlsWidth ? kDesktopControlsWidth - w : 0;
  layout.channelList.right -= missing;
  layout.connectButton.left -= missing;
  layout.connectButton.right -= missing;
  // Taken before the right edge moves, which would change it.
  const int32_t settingsWidth = layout.settingsButton.Width();
  layout.settingsButton.right = w - 2;
  layout.settingsButton.left = w - 2 - settingsWidth;
  return layout;
}
