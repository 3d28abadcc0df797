#include "ui/settings/SettingsRecords.h"

#include <QCheckBox>
#include <QWidget>

#include <cstdio>
#include <optional>

#include "platform/MessageBoxStyle.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "platform/qt/QtConversions.h"
#include "platform/qt/QtMessageBox.h"
#include "settings/RecordFile.h"
#include "settings/rules/SettingsValues.h"
#include "ui/settings/DialogSettings.h"
#include "ui/settings/SettingsForm.h"

SettingsRecords::SettingsRecords(QWidget& dialog, SettingsForm& form, const StringTable& strings)
    : m_dialog(dialog), m_form(form), m_strings(strings), m_recordFile(RecordFile::BesideProgram()) {}

void SettingsRecords::OnDropDown() {
  DropDownComboBox& list = *m_form.records;
  list.clear();
  for (const QString& name : RecordFile(m_recordFile).ListRecordNames()) {
    m_form.recordName = name;
    list.addItem(m_form.recordName);
  }
  m_form.recordName.clear();
  list.setCurrentIndex(-1);
}

void SettingsRecords::OnRecordChosen(int index) {
  m_form.record = m_form.records->itemText(index);
  if (m_form.record.isEmpty()) {
    return;
  }
  if (const std::optional<ServerRecord> found = RecordFile(m_recordFile).LoadRecord(m_form.record)) {
    m_form.SetTexts(found->values);
    // Its channel count shows even when the box does not offer it; a default channel beyond it
    // (or none, "0") selects the first channel.
    const uint32_t count = DialogSettings::UsableChannelCount(LeadingDecimal(found->values.channelCount));
    m_form.ShowChannelCount(count);
    m_form.FillDefaultChannels(count);
    SettingsForm::SelectItemStartingWith(*m_form.defaultChannels,
                                         QString::fromStdU16String(found->values.defaultChannel));
  }
  m_form.UpdateData(false);
}

void SettingsRecords::OnSaveClicked(bool checked) {
  if (!checked) {
    return;
  }
  m_form.UpdateData(true);
  m_form.record = m_form.server + QLatin1Char(':') + m_form.port;

  ServerRecord entered;
  entered.name = m_form.recordName;
  entered.key = m_form.record;
  entered.values = m_form.Values();

  auto show = [this](uint32_t id, uint32_t style) {
    return ShowMessageBox(&m_dialog, Text(m_strings, id), QString(), style);
  };
  const RecordFile file(m_recordFile);
  const SaveResult result = file.SaveRecord(
      entered, [&] { return show(str::kRecordExists, mb::kYesNo | mb::kIconInformation) == mb::kAnswerYes; });
  switch (result.outcome) {
    case SaveOutcome::kAdded:
      m_form.record.clear();
      m_form.UpdateData(false);
      show(str::kRecordSaved, mb::kOk);
      break;
    case SaveOutcome::kRemoved:
      // The record is gone: the record box no longer shows it (the list is refilled from the file
      // at its next drop-down).
      m_form.records->clear();
      m_form.record.clear();
      show(str::kRecordRemoved, mb::kOk);
      break;
    case SaveOutcome::kUnchanged:
      break;
    case SaveOutcome::kRefused:
      std::fprintf(stderr, "corvina-player: %s: %s\n", file.Path().toUtf8().constData(),
                   DescribeRecordFileProblem(result.problem));
      ShowMessageBox(&m_dialog, Text(m_strings, str::kRecordNotSaved).arg(file.Path()), QString(),
                     mb::kOk | mb::kIconWarning);
      break;
  }
  m_form.saveRecord->setChecked(false);
}
