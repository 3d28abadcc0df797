// The video surface (control 107): a child widget with a native X11 window of its own, into which
// the player's display draws through SDL (SDL_WINDOWID). Qt never paints it; the X server keeps its
// background black, so the area is black wherever no picture has been drawn yet.
//
// SDL receives no pointer events from a window it did not make, so the widget passes its presses
// and releases on (PointerEventLoop pushes them into SDL's event queue, where the pointer thread
// waits for them). Qt delivers the wheel over the surface to the widget on the UI thread, which
// passes it on as well.
//
// UI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QPaintEngine;

class VideoSurface final : public QWidget {
 public:
  explicit VideoSurface(QWidget* parent);

  // The native window's id, made on the first call (on the UI thread); SDL_WINDOWID is its decimal
  // form.
  uint64_t NativeWindowId();

  // Sends the window's pending requests to the X server and waits until it has handled them, so
  // that a geometry change is in force before SDL sets its video mode at the new size.
  void SyncWithDisplay();

  // Called for every press and release of the left button over the surface (x, y in the surface).
  using PointerHandler = std::function<void(bool pressed, int x, int y)>;
  void SetPointerHandler(PointerHandler handler) { m_pointerHandler = std::move(handler); }
  // Called for every turn of the vertical wheel over the surface: angle in eighths of a degree,
  // positive when the wheel turned away from the user (whatever the desktop's scrolling direction).
  using WheelHandler = std::function<void(int angle)>;
  void SetWheelHandler(WheelHandler handler) { m_wheelHandler = std::move(handler); }

  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void MakeBackgroundBlack();

  PointerHandler m_pointerHandler;
  WheelHandler m_wheelHandler;
  bool m_backgroundSet = false;
};
