/*
 * Turns a style word into a modal QMessageBox and the pressed button back into an mb answer. The
 * low hex digit selects the buttons and the next one the icon: 0x24 gives Yes and No with the
 * question icon.
 */
#include "platform/qt/QtMessageBox.h"

#include <QMessageBox>

#include "platform/ApplicationName.h"

namespace {

// kOk is 0, so it has no case of its own and shares the default with unlisted values.
QMessageBox::StandardButtons ButtonsOf(uint32_t style) {
  switch (style & mb::kButtonsMask) {
    case mb::kOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case mb::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case mb::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

// Compares the whole masked field, since the icons are not separate bits: kIconWarning (0x30)
// contains both kIconError and kIconQuestion.
QMessageBox::Icon IconOf(uint32_t style) {
  switch (style & mb::kIconMask) {
    case mb::kIconError:
      return QMessageBox::Critical;
    case mb::kIconQuestion:
      return QMessageBox::Question;
    case mb::kIconWarning:
      return QMessageBox::Warning;
    case mb::kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int AnswerOf(int button, uint32_t style) {
  switch (button) {
    case QMessageBox::Ok:
      return mb::kAnswerOk;
    case QMessageBox::Yes:
      return mb::kAnswerYes;
    case QMessageBox::No:
      return mb::kAnswerNo;
    case QMessageBox::Cancel:
      return mb::kAnswerCancel;
    // A result that is none of the four buttons counts as unanswered.
    default:
      return UnansweredResult(style);
  }
}

}  // namespace

// Must stay in step with ButtonsOf: each answer here belongs to a button shown for the same style.
int UnansweredResult(uint32_t style) {
  switch (style & mb::kButtonsMask) {
    case mb::kYesNo:
      return mb::kAnswerNo;
    case mb::kOkCancel:
    case mb::kYesNoCancel:
      return mb::kAnswerCancel;
    default:
      return mb::kAnswerOk;
  }
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, uint32_t style) {
  const QString title = caption.isEmpty() ? QString::fromUtf16(kApplicationName) : caption;
  QMessageBox box(IconOf(style), title, text, ButtonsOf(style), parent);
  // exec runs a nested event loop, so other UI-thread events are still handled before this
  // returns.
  return AnswerOf(box.exec(), style);
}
