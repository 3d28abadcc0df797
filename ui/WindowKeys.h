// The main window's keys: the camera keys, which move the camera while they are held, and the keys
// for a snapshot, Connect, the channels and the recording. Every key of the window's own is here.
//
//   Up, Down      tilt up, down        the camera keys (CameraMotion decides when the camera
//   Left, Right   pan left, right      moves and stops); the keypad's arrows act as the arrows,
//   +, =          zoom in              its + and - as + and -
//   -             zoom out
//   S, *          the snapshot, as the pad's snapshot cell
//   C             Connect, as the button
//   R             start or stop a recording, as the context menu's entry
//   I             the live figures on the picture on or off, as the context menu's entry
//   F11           full screen on or off, as a tap on the picture (the desktop window's; the
//                 device screen's window leaves it alone)
//   G             the next layout of the video area: one picture, 2 x 2, 3 x 3, 4 x 4, one
//                 picture again, as the context menu's layout entries
//   1 to 9        channel 1 to 9, as choosing it in the channel list, when the list holds it (the
//                 keypad's digits too)
//
// A key acts on its press while the window is active and the keyboard focus is on the window
// itself or on one of its push buttons (which would otherwise take the arrows to move the focus),
// never while the channel list (which takes the arrows itself), a dropped list, a menu or a dialog
// has the keyboard, and only without Ctrl, Alt or Meta. Auto-repeated presses do nothing. Enter
// and Escape are not among these keys: the window's own handling of them stays as it is.
//
// A camera key's release is honoured wherever the keyboard focus went meanwhile, so that a camera
// moved by a key stops at the key's release; the window reports its own loss of the focus to the
// motion (CameraMotion::OnInputLost).
//
// The keys must be seen before a focused button takes them, so this object watches the key events
// of the whole application (an event filter on it) from its construction to its destruction. UI
// thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QKeyEvent;
class QWidget;
class CameraMotion;

class WindowKeys final : public QObject {
 public:
  enum class Command { kNone, kCamera, kSnapshot, kConnect, kChannel, kRecord, kFigures, kFullScreen, kLayout };
  struct Meaning {
    Command command = Command::kNone;
    int value = 0;  // the movement (kCamera) or the zero-based channel index (kChannel)
  };

  // What the keys other than the camera's do to the window.
  struct Hooks {
    std::function<void()> snapshot;
    std::function<void()> connect;
    std::function<void(int index)> chooseChannel;  // zero-based; the window checks that it is listed
    std::function<void()> record;                  // the recording on or off
    std::function<void()> figures;                 // the live figures on or off
    std::function<void()> fullScreen;              // full screen on or off
    std::function<void()> nextLayout;              // the next layout of the video area
  };

  // Borrows the window and the motion, which outlive this object.
  WindowKeys(QWidget& window, CameraMotion& motion, Hooks hooks);
  ~WindowKeys() override;
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

  // What a key means (Qt's key code and the modifiers held).
  static Meaning MeaningOf(int key, Qt::KeyboardModifiers modifiers);
  // One physical key, the same at its press and at its release whatever the modifiers did in
  // between (Shift turns the '=' key's release into '+'): its scan code, or for an event made by a
  // program without one, its key code.
  static uint32_t KeyId(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when a press delivered to watched may be one of the window's keys (see above).
  bool TakesPress(QObject* watched) const;

  QWidget& m_window;
  CameraMotion& m_motion;
  Hooks m_hooks;
};
