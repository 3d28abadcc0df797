/*
 * Moves a connection between the probe's options and the viewer's stores, in both directions.
 * Before a run, the values of one store overwrite the address and login in the options; after an
 * accepted login, the options and the server's answers are gathered into one CheckedValues and
 * stored in one call. Both directions settle their refusals before they change anything, and both
 * overwrite the password copies they made for the transfer.
 */
#include "tools/probe/ProbeStores.h"

#include <QString>

#include <optional>

#include "foundation/TextConversions.h"
#include "session/ServerCheck.h"
#include "settings/ConnectionSettings.h"
#include "settings/RecordFile.h"
#include "settings/RegistrySettings.h"

std::vector<std::string> ProbeRecordNames() {
  std::vector<std::string> names;
  for (const QString& name : RecordFile(RecordFile::BesideProgram()).ListRecordNames()) {
    // The name leaves as UTF-8, the form in which TakeConnectionFromStores turns a requested name
    // back into a QString, so a listed name can be passed on as it is.
    names.push_back(name.toStdString());
  }
  return names;
}

bool TakeConnectionFromStores(ProbeOptions* options, std::string* password, std::string* error) {
  // An empty name counts as no record asked for.
  const bool fromRecord = !options->serverRecord.empty();
  if (options->useSettings && fromRecord) {
    *error = "--use-settings and --server-record each give the whole connection: use one of them";
    return false;
  }
  ConnectionValues connection;
  if (options->useSettings) {
    connection = LoadConnectionValues(0);
  } else if (fromRecord) {
    const RecordFile records(RecordFile::BesideProgram());
    const std::optional<ServerRecord> record = records.LoadRecord(QString::fromStdString(options->serverRecord));
    if (!record) {
      *error = "no server record named '" + options->serverRecord + "' in " + records.Path().toStdString();
      return false;
    }
    connection = record->values;
  } else {
    return true;
  }
  // Reached only with a connection in hand, so a failed lookup leaves the caller's options and
  // password untouched.
  options->server = Utf16ToUtf8(connection.server);
  options->port = connection.Port();
  options->userName = Utf16ToUtf8(connection.userName);
  *password = Utf16ToUtf8(connection.password);
  connection.WipePassword();
  return true;
}

bool SaveConnectionToSettings(const ProbeOptions& options, const std::string& password, const std::string& companyId,
                              uint32_t channelCount, std::string* error) {
  // Checked before the history lists are extended or anything is stored.
  if (!ServerCheck::IsExpectedCompany(companyId)) {
    *error = "the server is not the one the viewer expects (company identifier " + companyId +
             "): the settings stay as they were";
    return false;
  }
  const QString userName =
      QString::fromLatin1(options.userName.data(), static_cast<qsizetype>(options.userName.size()));
  QString clearPassword = QString::fromLatin1(password.data(), static_cast<qsizetype>(password.size()));
  const QString server = QString::fromStdString(options.server);
  CheckedValues settings;
  settings.values.userName = userName.toStdU16String();
  settings.values.password = clearPassword.toStdU16String();
  // The settings hold their own copy by now, so this one is overwritten at once.
  clearPassword.fill(QChar(0));
  settings.values.server = server.toStdU16String();
  settings.values.port = PortText(options.port);
  settings.values.channelCount = PortText(channelCount);
  // The login's channel, counted from 1; one beyond the server's count stores the first.
  settings.values.defaultChannel = PortText(uint32_t{options.channel} + 1);
  settings.userList = ExtendHistoryList(reg::kUserList, userName);
  settings.serverList = ExtendHistoryList(reg::kServerList, server);
  // Reads the port text set above, so that assignment must come first.
  settings.portList = ExtendHistoryList(reg::kPortList, QString::fromStdU16String(settings.values.port));
  const bool stored = StoreCheckedValues(settings);
  // Wiped before the result is looked at, so a failed store clears the password too.
  settings.values.WipePassword();
  if (!stored) {
    *error = "the settings could not be stored in " + SettingsFilePath(QLatin1String(reg::kSettingsKey)).toStdString();
  }
  return stored;
}
