// The settings dialog's server records: the record list refilled when it drops down, a chosen
// record filling the boxes, and the entries saved as a record (with the question when a record of
// that name exists, and the messages that follow). Works in the editing state and while a check
// runs. UI thread only.
#pragma once

#include <QString>

class QWidget;
class SettingsForm;
class StringTable;

class SettingsRecords {
 public:
  // All borrowed; they outlive this object. dialog is the parent of the message boxes.
  SettingsRecords(QWidget& dialog, SettingsForm& form, const StringTable& strings);

  // Where record.xml is (beside the program).
  void SetRecordFile(QString path) { m_recordFile = std::move(path); }
  const QString& RecordFilePath() const { return m_recordFile; }

  // CBN_DROPDOWN on 1050: the list emptied and filled with the record names in file order. The
  // record-name text carries each name and is empty afterwards (the box shows it until the next
  // copy into the boxes).
  void OnDropDown();
  // CBN_SELCHANGE on 1050: the chosen record fills the user name, password, server and port, the
  // channel count (its number, added to the box when the box does not offer it; 0 or damaged counts
  // as 1) and the default channel (the list refilled, then the first item beginning with its
  // default channel, or else the first channel); then every bound text goes into its box, which
  // clears the record-name box.
  void OnRecordChosen(int index);
  // BN_CLICKED on 1060: when the box is now ticked, the entries saved as a record, the outcome
  // told (157 added, 158 removed, the refusal with its reason), and the box unticked. After a
  // removal the record box shows no record.
  void OnSaveClicked(bool checked);

 private:
  QWidget& m_dialog;
  SettingsForm& m_form;
  const StringTable& m_strings;
  QString m_recordFile;
};
