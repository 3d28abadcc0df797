#include "settings/dialog/SettingsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "settings/dialog/DialogSettings.h"

namespace {

QString Text(const StringTable& strings, uint32_t id) {
  return QString::fromStdU16String(strings.Load(id));
}

QString ObjectName(int32_t id) {
  return QStringLiteral("control-%1").arg(id);
}

QRect ToQRect(const LayoutRect& rect) {
  return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// An edit field that takes at most `limit` typed characters, as an edit control's text limit
// does: typing, pasting and input-method text that would make the text longer than the limit are
// refused or cut to fit, unless the text is already longer (set by the program: a stored address,
// a loaded record), which then only cannot grow. Texts the program sets are taken whole, so that
// nothing is cut behind the user's back.
class TypingLimitLineEdit final : public QLineEdit {
 public:
  TypingLimitLineEdit(int limit, QWidget* parent) : QLineEdit(parent), m_limit(limit) { setAcceptDrops(false); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Paste)) {
      PasteFitted();
      return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() && Fitted(typed).size() < typed.size()) {
      return;  // refused, as the edit control refuses a key past its limit
    }
    QLineEdit::keyPressEvent(event);
  }

  void inputMethodEvent(QInputMethodEvent* event) override {
    const QString commit = event->commitString();
    if (commit.isEmpty() || Fitted(commit) == commit) {
      QLineEdit::inputMethodEvent(event);
      return;
    }
    QInputMethodEvent fitted(event->preeditString(), event->attributes());
    fitted.setCommitString(Fitted(commit), event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&fitted);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
      QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
      QObject::connect(paste, &QAction::triggered, this, [this] { PasteFitted(); });
    }
    menu->exec(event->globalPos());
  }

 private:
  // What of added fits in place of the selection.
  QString Fitted(const QString& added) const {
    const qsizetype kept = text().size() - selectedText().size();
    const qsizetype room = std::max<qsizetype>(m_limit, text().size()) - kept;
    return added.left(std::max<qsizetype>(0, room));
  }

  void PasteFitted() {
    if (isReadOnly()) {
      return;
    }
    const QString clip = QGuiApplication::clipboard()->text();
    if (!clip.isEmpty()) {
      insert(Fitted(clip));
    }
  }

  const int m_limit;
};

// A check box that answers to a click anywhere in its rectangle, as a check-box button does, not
// only on its mark and caption.
class WholeCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

// An editable drop-down box as the design has it: typed text stays as typed (no completion, no
// item added on Enter). edit, when given, becomes its edit field.
QComboBox* EditableComboBox(QWidget& parent, int32_t id, QLineEdit* edit = nullptr) {
  auto* box = new QComboBox(&parent);
  box->setObjectName(ObjectName(id));
  box->setEditable(true);
  if (edit != nullptr) {
    box->setLineEdit(edit);
  }
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  return box;
}

QComboBox* DropDownList(QWidget& parent, int32_t id) {
  auto* box = new QComboBox(&parent);
  box->setObjectName(ObjectName(id));
  return box;
}

// Push buttons and the check box have no tab stop; no button is a default one, so Enter ends
// nothing (only a successful check ends the dialog with OK).
void NoTabStop(QWidget& widget) {
  widget.setFocusPolicy(Qt::ClickFocus);
}

}  // namespace

void DropDownComboBox::showPopup() {
  if (m_onDropDown) {
    m_onDropDown();
  }
  QComboBox::showPopup();
}

SettingsForm::SettingsForm(QWidget& dialog, const StringTable& strings) {
  records = new DropDownComboBox(&dialog);
  records->setObjectName(ObjectName(SettingsDialogLayout::kIdRecords));

  userNames = EditableComboBox(dialog, SettingsDialogLayout::kIdUserName);
  userNames->lineEdit()->setMaxLength(kMaxUserNameChars);

  passwordBox = new QLineEdit(&dialog);
  passwordBox->setObjectName(ObjectName(SettingsDialogLayout::kIdPassword));
  passwordBox->setEchoMode(QLineEdit::Password);
  passwordBox->setMaxLength(kMaxPasswordChars);

  servers =
      EditableComboBox(dialog, SettingsDialogLayout::kIdServer, new TypingLimitLineEdit(kMaxTypedServerChars, &dialog));

  ports = EditableComboBox(dialog, SettingsDialogLayout::kIdPort);
  channelCounts = DropDownList(dialog, SettingsDialogLayout::kIdChannelCount);
  defaultChannels = DropDownList(dialog, SettingsDialogLayout::kIdDefaultChannel);

  recordNameBox = new QLineEdit(&dialog);
  recordNameBox->setObjectName(ObjectName(SettingsDialogLayout::kIdRecordName));

  saveRecord = new WholeCheckBox(Text(strings, str::kSaveRecordBox), &dialog);
  saveRecord->setObjectName(ObjectName(SettingsDialogLayout::kIdSaveRecord));
  NoTabStop(*saveRecord);

  check = new QPushButton(Text(strings, str::kCheckButton), &dialog);
  check->setObjectName(ObjectName(SettingsDialogLayout::kIdCheck));
  cancel = new QPushButton(Text(strings, str::kCancelButton), &dialog);
  cancel->setObjectName(ObjectName(SettingsDialogLayout::kIdCancel));
  for (QPushButton* button : {check, cancel}) {
    NoTabStop(*button);
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  for (int32_t row = 0; row < SettingsDialogLayout::kLabels; ++row) {
    labels[row] = new QLabel(Text(strings, str::kSettingsLabelFirst + static_cast<uint32_t>(row)), &dialog);
    labels[row]->setObjectName(ObjectName(SettingsDialogLayout::kIdLabelFirst + row));
    labels[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  version = new QLabel(QString::fromLatin1(kVersionText), &dialog);
  version->setObjectName(ObjectName(SettingsDialogLayout::kIdVersion));
  version->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  for (const char* count : {"1", "4", "8", "16"}) {
    channelCounts->addItem(QString::fromLatin1(count));
  }
}

void SettingsForm::ApplyLayout(const SettingsDialogLayout& layout) {
  const int closedHeight = layout.password.Height();
  auto placeComboBox = [&](QComboBox& box, int32_t id) {
    const LayoutRect rect = layout.RectOf(id);
    box.setGeometry(rect.left, rect.top, rect.Width(), closedHeight);
    const int itemHeight = std::max(1, box.fontMetrics().height() + 2);
    box.setMaxVisibleItems(std::max(1, (rect.Height() - closedHeight) / itemHeight));
    box.update();
  };
  auto place = [&](QWidget& widget, int32_t id) {
    widget.setGeometry(ToQRect(layout.RectOf(id)));
    widget.update();
  };
  placeComboBox(*records, SettingsDialogLayout::kIdRecords);
  placeComboBox(*userNames, SettingsDialogLayout::kIdUserName);
  place(*passwordBox, SettingsDialogLayout::kIdPassword);
  placeComboBox(*servers, SettingsDialogLayout::kIdServer);
  placeComboBox(*ports, SettingsDialogLayout::kIdPort);
  placeComboBox(*channelCounts, SettingsDialogLayout::kIdChannelCount);
  placeComboBox(*defaultChannels, SettingsDialogLayout::kIdDefaultChannel);
  place(*recordNameBox, SettingsDialogLayout::kIdRecordName);
  place(*saveRecord, SettingsDialogLayout::kIdSaveRecord);
  place(*check, SettingsDialogLayout::kIdCheck);
  place(*cancel, SettingsDialogLayout::kIdCancel);
  for (int32_t row = 0; row < SettingsDialogLayout::kLabels; ++row) {
    place(*labels[row], SettingsDialogLayout::kIdLabelFirst + row);
  }
  place(*version, SettingsDialogLayout::kIdVersion);
}

void SettingsForm::UpdateData(bool saveAndValidate) {
  // In the order of the design: server, port, user name, password, record, record name.
  if (saveAndValidate) {
    server = servers->currentText();
    port = ports->currentText();
    userName = userNames->currentText();
    password = passwordBox->text();
    record = records->currentText();
    recordName = recordNameBox->text();
    return;
  }
  servers->setEditText(server);
  ports->setEditText(port);
  userNames->setEditText(userName);
  passwordBox->setText(password);
  recordNameBox->setText(recordName);
}

void SettingsForm::FillDefaultChannels(uint32_t count) {
  defaultChannels->clear();
  const uint32_t last = std::min(count, DialogSettings::kMaxChannelCount);
  for (uint32_t i = 1; i <= last; ++i) {
    defaultChannels->addItem(QString::number(i));
  }
  defaultChannels->setCurrentIndex(-1);
}

bool SettingsForm::SelectItemStartingWith(QComboBox& box, const QString& prefix) {
  if (prefix.isEmpty()) {
    return false;
  }
  const int index = box.findText(prefix, Qt::MatchStartsWith);
  if (index < 0) {
    return false;
  }
  box.setCurrentIndex(index);
  return true;
}

std::vector<std::u16string> SettingsForm::ItemsOf(const QComboBox& box) {
  std::vector<std::u16string> items;
  items.reserve(static_cast<size_t>(box.count()));
  for (int i = 0; i < box.count(); ++i) {
    items.push_back(box.itemText(i).toStdU16String());
  }
  return items;
}

void SettingsForm::AddItems(QComboBox& box, const std::vector<std::u16string>& items) {
  const QString kept = box.isEditable() ? box.currentText() : QString();
  for (const std::u16string& item : items) {
    box.addItem(QString::fromStdU16String(item));
  }
  box.setCurrentIndex(-1);
  if (box.isEditable()) {
    box.setEditText(kept);
  }
}
