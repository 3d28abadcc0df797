#include "ui/VideoSurface.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Makes sure the X server has handled every request sent so far.
void RoundTrip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A native child window of its own only: its parent and siblings stay alien widgets.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

uint64_t VideoSurface::NativeWindowId() {
  const uint64_t id = static_cast<uint64_t>(winId());
  MakeBackgroundBlack();
  return id;
}

void VideoSurface::MakeBackgroundBlack() {
  if (m_backgroundSet) {
    return;
  }
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) {
    return;  // not on X11: nothing draws into the surface but SDL anyway
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const uint32_t black = screen != nullptr ? screen->black_pixel : 0;
  const auto window = static_cast<xcb_window_t>(winId());
  xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &black);
  xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
  xcb_flush(connection);
  m_backgroundSet = true;
}

void VideoSurface::SyncWithDisplay() {
  xcb_connection_t* connection = X11Connection();
  if (connection != nullptr) {
    RoundTrip(connection);
  }
}

void VideoSurface::paintEvent(QPaintEvent* /*event*/) {
  // SDL draws the picture; the X server fills the rest with the window's black background.
}

void VideoSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pointerHandler) {
    const QPoint at = event->position().toPoint();
    m_pointerHandler(true, at.x(), at.y());
  }
  event->accept();
}

void VideoSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pointerHandler) {
    const QPoint at = event->position().toPoint();
    m_pointerHandler(false, at.x(), at.y());
  }
  event->accept();
}

void VideoSurface::wheelEvent(QWheelEvent* event) {
  const int angle = event->angleDelta().y();
  if (angle == 0 || !m_wheelHandler) {
    event->ignore();
    return;
  }
  // An inverted event reports the opposite of the wheel's own turn.
  m_wheelHandler(event->inverted() ? -angle : angle);
  event->accept();
}
