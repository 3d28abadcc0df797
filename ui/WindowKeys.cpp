#include "ui/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "ui/CameraMotion.h"

namespace {

// Set on the key ids of events without a scan code, so that they never meet a real scan code.
constexpr uint32_t kNoScanCodeBit = 0x80000000u;

bool IsButtonOf(const QWidget& window, QObject* object) {
  auto* button = qobject_cast<QPushButton*>(object);
  return button != nullptr && button->window() == &window;
}

}  // namespace

WindowKeys::WindowKeys(QWidget& window, CameraMotion& motion, Hooks hooks)
    : m_window(window), m_motion(motion), m_hooks(std::move(hooks)) {
  QCoreApplication::instance()->installEventFilter(this);
}

WindowKeys::~WindowKeys() {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
}

WindowKeys::Meaning WindowKeys::MeaningOf(int key, Qt::KeyboardModifiers modifiers) {
  if ((modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
    return {};
  }
  switch (key) {
    case Qt::Key_Up:
      return {Command::kCamera, CameraMotion::kTiltUp};
    case Qt::Key_Down:
      return {Command::kCamera, CameraMotion::kTiltDown};
    case Qt::Key_Left:
      return {Command::kCamera, CameraMotion::kPanLeft};
    case Qt::Key_Right:
      return {Command::kCamera, CameraMotion::kPanRight};
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return {Command::kCamera, CameraMotion::kZoomIn};
    case Qt::Key_Minus:
      return {Command::kCamera, CameraMotion::kZoomOut};
    case Qt::Key_S:
    case Qt::Key_Asterisk:
      return {Command::kSnapshot, 0};
    case Qt::Key_C:
      return {Command::kConnect, 0};
    case Qt::Key_R:
      return {Command::kRecord, 0};
    case Qt::Key_I:
      return {Command::kFigures, 0};
    case Qt::Key_G:
      return {Command::kLayout, 0};
    case Qt::Key_F11:
      return {Command::kFullScreen, 0};
    default:
      break;
  }
  if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    return {Command::kChannel, key - Qt::Key_1};
  }
  return {};
}

uint32_t WindowKeys::KeyId(const QKeyEvent& event) {
  const quint32 scanCode = event.nativeScanCode();
  return scanCode != 0 ? scanCode : kNoScanCodeBit | static_cast<uint32_t>(event.key());
}

bool WindowKeys::TakesPress(QObject* watched) const {
  // Only the press as it reaches the focus widget, when that is the window or one of its buttons:
  // one that the channel list passed on to the window is not the window's. A dropped list, a menu
  // or a dialog has the keyboard itself, so that its presses never reach the window.
  QWidget* focus = QApplication::focusWidget();
  if (watched == &m_window) {
    return focus == nullptr || focus == &m_window;
  }
  return watched == focus && IsButtonOf(m_window, focus);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) {
      m_motion.ReleaseKey(KeyId(*key));  // nothing when the key moves no camera
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress || !TakesPress(watched)) {
    return false;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const Meaning meaning = MeaningOf(key->key(), key->modifiers());
  if (meaning.command == Command::kNone) {
    return false;
  }
  if (key->isAutoRepeat()) {
    return true;  // a held key acts once
  }
  switch (meaning.command) {
    case Command::kCamera:
      m_motion.PressKey(KeyId(*key), meaning.value);
      break;
    case Command::kSnapshot:
      m_hooks.snapshot();
      break;
    case Command::kConnect:
      m_hooks.connect();
      break;
    case Command::kChannel:
      m_hooks.chooseChannel(meaning.value);
      break;
    case Command::kRecord:
      m_hooks.record();
      break;
    case Command::kFigures:
      m_hooks.figures();
      break;
    case Command::kFullScreen:
      if (m_hooks.fullScreen) {
        m_hooks.fullScreen();
      }
      break;
    case Command::kLayout:
      if (m_hooks.nextLayout) {
        m_hooks.nextLayout();
      }
      break;
    case Command::kNone:
      break;
  }
  return true;
}
