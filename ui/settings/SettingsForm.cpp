#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "platform/qt/QtConversions.h"
#include "ui/settings/DialogSettings.h"

namespace {

QString ObjectName(int32_t id) {
  return QStringLiteral("control-%1").arg(id);
}

// An edit field that takes at most `limit` characters from the user, as an edit control's text
// limit does: whatever the user adds (typing, a paste by key, menu or X11's middle click, a drop,
// input-method text) is cut to what fits in place of what it replaced, so a key past the limit
// does nothing and a paste keeps its start. A text the program sets is taken whole, however long
// (a stored address, a loaded record); the user can then only make it shorter.
//
// Every change the user makes, by whatever way, ends in textEdited; a change by the program only
// in textChanged. So the one check sits there, against the text before the change.
class TypingLimitLineEdit final : public QLineEdit {
 public:
  TypingLimitLineEdit(int limit, QWidget* parent) : QLineEdit(parent), m_limit(limit) {
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { FitEdit(); });
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { m_before = text(); });
  }

 private:
  // The edit replaced a middle part of m_before by a middle part of the text; when the text is
  // now longer than allowed, the added part is cut to fit.
  void FitEdit() {
    const QString now = text();
    const qsizetype allowed = std::max<qsizetype>(m_limit, m_before.size());
    if (now.size() <= allowed) {
      return;
    }
    const qsizetype shorter = std::min(now.size(), m_before.size());
    qsizetype head = 0;
    while (head < shorter && now.at(head) == m_before.at(head)) {
      ++head;
    }
    qsizetype tail = 0;
    while (tail < shorter - head && now.at(now.size() - 1 - tail) == m_before.at(m_before.size() - 1 - tail)) {
      ++tail;
    }
    const qsizetype kept = head + tail;
    const QString added = now.mid(head, now.size() - kept).left(std::max<qsizetype>(0, allowed - kept));
    setText(now.left(head) + added + now.right(tail));
    setCursorPosition(static_cast<int>(head + added.size()));
  }

  const int m_limit;
  // The text before the latest change, whoever made it.
  QString m_before;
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

// The save box and the two buttons take the focus from Tab as the boxes do, so that the whole
// dialog can be used from the keyboard (Space presses the focused one). No button is a default
// one, so Enter ends nothing (only a successful check ends the dialog with OK).
void TabStop(QWidget& widget) {
  widget.setFocusPolicy(Qt::StrongFocus);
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
  TabStop(*saveRecord);

  check = new QPushButton(Text(strings, str::kCheckButton), &dialog);
  check->setObjectName(ObjectName(SettingsDialogLayout::kIdCheck));
  cancel = new QPushButton(Text(strings, str::kCancelButton), &dialog);
  cancel->setObjectName(ObjectName(SettingsDialogLayout::kIdCancel));
  for (QPushButton* button : {check, cancel}) {
    TabStop(*button);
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

ConnectionValues SettingsForm::Values() const {
  ConnectionValues values;
  values.server = server.toStdU16String();
  values.port = port.toStdU16String();
  values.userName = userName.toStdU16String();
  values.password = password.toStdU16String();
  values.channelCount = channelCounts->currentText().toStdU16String();
  values.defaultChannel = QString::number(defaultChannels->currentIndex() + 1).toStdU16String();
  return values;
}

void SettingsForm::SetTexts(const ConnectionValues& values) {
  server = QString::fromStdU16String(values.server);
  port = QString::fromStdU16String(values.port);
  userName = QString::fromStdU16String(values.userName);
  password = QString::fromStdU16String(values.password);
}

void SettingsForm::ShowChannelCount(uint32_t count) {
  const QString text = QString::number(count);
  int index = channelCounts->findText(text, Qt::MatchExactly);
  if (index < 0) {
    index = 0;
    while (index < channelCounts->count() && channelCounts->itemText(index).toUInt() < count) {
      ++index;
    }
    channelCounts->insertItem(index, text);
  }
  channelCounts->setCurrentIndex(index);
}

void SettingsForm::FillDefaultChannels(uint32_t count) {
  defaultChannels->clear();
  const uint32_t last = std::min(count, DialogSettings::kMaxChannelCount);
  for (uint32_t i = 1; i <= last; ++i) {
    defaultChannels->addItem(QString::number(i));
  }
  defaultChannels->setCurrentIndex(defaultChannels->count() > 0 ? 0 : -1);
}

void SettingsForm::SelectDefaultChannel(uint32_t index) {
  if (index < static_cast<uint32_t>(defaultChannels->count())) {
    defaultChannels->setCurrentIndex(static_cast<int>(index));
  } else if (defaultChannels->count() > 0) {
    defaultChannels->setCurrentIndex(0);
  }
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
