// Keeps every top-level window's title on the X server exactly the title the program gave it.
//
// Qt's xcb platform writes a window's title into _NET_WM_NAME and WM_NAME itself and never leaves
// one empty: an empty title becomes the application's name. The viewer's titles are texts of its
// own (config.ini's title, the captions of the language file), an empty one included, so for a
// window whose title is empty this writes both properties empty again each time Qt has written
// them (when the native window is made, and at every title change). Every other title reaches the
// X server as it stands, since the application sets no display name for Qt to append.
//
// Install on the QApplication; UI thread only. On another platform than xcb it does nothing.
#pragma once

#include <QObject>

#include <cstdint>

class QWidget;

class ExactWindowTitles final : public QObject {
 public:
  explicit ExactWindowTitles(QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Writes the empty title into the properties of the widget's native window.
  void ClearTitleOnServer(QWidget& window);

  uint32_t m_netWmName = 0;  // the atoms, looked up on first use
  uint32_t m_utf8String = 0;
};
