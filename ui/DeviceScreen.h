// The device screen: the screen the handheld's layout is computed for. A primary screen at most
// 800 pixels wide (a handheld or a small panel) is the device screen, and the main window covers
// it; on a wider screen the main window is a fixed 480 x 640 window that plays the handheld's
// screen on the desktop, centred on the primary screen. Full screen always uses the whole primary
// screen.
#pragma once

#include <QRect>

struct DeviceScreen {
  static constexpr int kMaxDeviceWidth = 800;
  static constexpr int kDesktopWidth = 480;
  static constexpr int kDesktopHeight = 640;

  // Where the main window sits in the normal layout, in screen coordinates; its size is the device
  // screen's size.
  QRect windowGeometry;
  bool coversPrimaryScreen = false;

  int Width() const { return windowGeometry.width(); }
  int Height() const { return windowGeometry.height(); }

  static DeviceScreen For(const QRect& primaryScreen);
};
