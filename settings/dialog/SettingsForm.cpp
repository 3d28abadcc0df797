#include "settings/dialog/SettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QWidget>

#include <algorithm>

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

// A limit on what can be typed into a box: an edit that makes the text longer than the limit is
// refused, unless the text was already that long (set by the program, not typed). Texts the
// program sets are never checked, so nothing is cut behind the user's back.
class TypedLengthLimit final : public QValidator {
 public:
  TypedLengthLimit(QLineEdit& edit, int limit) : QValidator(&edit), m_edit(edit), m_limit(limit) {}

  State validate(QString& input, int& /*position*/) const override {
    const qsizetype before = m_edit.text().size();
    return input.size() <= m_limit || input.size() <= before ? Acceptable : Invalid;
  }

 private:
  QLineEdit& m_edit;
  const int m_limit;
};

// An editable drop-down box as the design has it: typed text stays as typed (no completion, no
// item added on Enter).
QComboBox* EditableComboBox(QWidget& parent, int32_t id) {
  auto* box = new QComboBox(&parent);
  box->setObjectName(ObjectName(id));
  box->setEditable(true);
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

  servers = EditableComboBox(dialog, SettingsDialogLayout::kIdServer);
  servers->setValidator(new TypedLengthLimit(*servers->lineEdit(), kMaxTypedServerChars));

  ports = EditableComboBox(dialog, SettingsDialogLayout::kIdPort);
  channelCounts = DropDownList(dialog, SettingsDialogLayout::kIdChannelCount);
  defaultChannels = DropDownList(dialog, SettingsDialogLayout::kIdDefaultChannel);

  recordNameBox = new QLineEdit(&dialog);
  recordNameBox->setObjectName(ObjectName(SettingsDialogLayout::kIdRecordName));

  saveRecord = new QCheckBox(Text(strings, str::kSaveRecordBox), &dialog);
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
