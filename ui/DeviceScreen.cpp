/*
 * Computes one window rectangle from the primary screen's, with no state kept between calls.
 */
#include "ui/DeviceScreen.h"

#include <algorithm>

DeviceScreen DeviceScreen::For(const QRect& primaryScreen) {
  DeviceScreen screen;
  if (primaryScreen.width() <= kMaxDeviceWidth) {
    screen.windowGeometry = primaryScreen;
    screen.coversPrimaryScreen = true;
    return screen;
  }
  const int left = primaryScreen.left() + (primaryScreen.width() - kDesktopWidth) / 2;
  // At height 600, (600 - 640) / 2 is -20; clamping to 0 keeps the top edge visible.
  const int top = primaryScreen.top() + std::max(0, (primaryScreen.height() - kDesktopHeight) / 2);
  screen.windowGeometry = QRect(left, top, kDesktopWidth, kDesktopHeight);
  return screen;
}
