// The server record file: named server records in record.xml beside the program.
//
//   <Tarnwick>                    the root; any name is read, a new file gets "Tarnwick"
//   <Record>                      one per record, in the order saved; other elements are left alone
//   <Name>...</Name>              then Ip+Port, UserName, Password (protected), Server, Port,
//   ...                           ChannelCount, DefaultChannel
//   </Record>
//   </Tarnwick>
//
// Each operation reads the whole file afresh; a save writes the whole file back atomically (a new
// file beside it, then a rename), keeping the encoding and byte-order mark it was read with.
// Nothing is cached between operations and the file is not locked.
//
// Called on the settings dialog's thread (the UI thread), one operation at a time; a tool may call
// them from its main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "settings/ServerRecord.h"

enum class SaveOutcome {
  kAdded,      // the record was stored
  kRemoved,    // a record of that name existed and the user chose to remove it
  kUnchanged,  // a record of that name existed and the user kept it
  kRefused,    // nothing was written; the problem says why
};

enum class RecordFileProblem {
  kNone,
  kUnreadable,            // the existing file cannot be read
  kNotWellFormed,         // the existing file is not a record file this reader accepts
  kPasswordNotProtected,  // no key could be made to protect the password with
  kNotWritten,            // writing the new file failed
};

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::kRefused;
  RecordFileProblem problem = RecordFileProblem::kNone;
};

// An English sentence for a problem, for logs and tools.
const char* DescribeRecordFileProblem(RecordFileProblem problem);

class RecordFile {
 public:
  static constexpr char kFileName[] = "record.xml";
  static constexpr char kNewRoot[] = "Tarnwick";

  // <program directory>/record.xml.
  static QString BesideProgram();

  explicit RecordFile(QString path);
  const QString& Path() const { return m_path; }

  // The names of the records in file order (a record without a Name shows as an empty name).
  // Empty when the file is missing or cannot be read.
  QStringList ListRecordNames() const;

  // The record of that name (letter case counts); when several match, the last one. Fields are
  // found in their written order, each after the one found before it, so a field that stands
  // before an earlier-read one is empty; "Ip+Port" is not read (key stays empty). The password is
  // opened: a clear-text one of an earlier version is taken as it stands, one that cannot be
  // opened is empty. Nothing when no record matches or the file cannot be read.
  std::optional<ServerRecord> LoadRecord(const QString& name) const;

  // Saves the entered texts (entered.key is ignored: the key is the server, ":" and the port).
  // The record's name is entered.name, or the key when that is empty. When a record of that name
  // exists (the first one in file order), confirmRemoval is asked: true removes that record and
  // stores nothing new (kRemoved), false changes nothing (kUnchanged). Else the record is added
  // after the last Record of the root (kAdded). A missing file, or one of no bytes at all, is
  // made anew with the root "Tarnwick", UTF-8 without a byte-order mark.
  //
  // Every save that writes the file also seals the clear-text passwords that earlier versions left
  // in its records, so that no password stays in clear once the file was saved.
  //
  // An existing file that cannot be read or is not well-formed is never replaced: the save is
  // refused and the file stays as it was. So is a save whose file could not be written.
  SaveResult SaveRecord(const ServerRecord& entered, const std::function<bool()>& confirmRemoval) const;

 private:
  QString m_path;
};
