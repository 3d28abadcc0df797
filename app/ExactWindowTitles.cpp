/*
 * Watches widget events and blanks a window's two title properties on the X server when its Qt
 * title is empty. The writes go through Qt's own xcb connection, with atoms that are looked up
 * once and kept.
 */
#include "app/ExactWindowTitles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The 0 makes the server create the atom if the name is new. The reply belongs to the caller, and
// a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

ExactWindowTitles::ExactWindowTitles(QObject* parent) : QObject(parent) {}

bool ExactWindowTitles::eventFilter(QObject* watched, QEvent* event) {
  // The native window is made (Qt has just written its title), or the title changed (Qt has
  // written the new one).
  const QEvent::Type type = event->type();
  if ((type == QEvent::WinIdChange || type == QEvent::WindowTitleChange) && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // internalWinId only reports the native window, where winId would create one.
    if (widget->isWindow() && widget->windowTitle().isEmpty() && widget->internalWinId() != 0) {
      ClearTitleOnServer(*widget);
    }
  }
  return QObject::eventFilter(watched, event);
}

void ExactWindowTitles::ClearTitleOnServer(QWidget& window) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) {
    return;
  }
  // 0 equals XCB_ATOM_NONE, so a failed lookup is tried again next time.
  if (m_netWmName == 0) {
    m_netWmName = Atom(connection, "_NET_WM_NAME");
    m_utf8String = Atom(connection, "UTF8_STRING");
  }
  const auto id = static_cast<xcb_window_t>(window.internalWinId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, m_netWmName, m_utf8String, 8, 0, "");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  // xcb buffers requests; without the flush the old title could stay visible.
  xcb_flush(connection);
}
