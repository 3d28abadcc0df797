#include "tools/probe/ProbeStores.h"

#include <QString>

#include <optional>

#include "session/ServerCheck.h"
#include "settings/ConnectionSettings.h"
#include "settings/RecordFile.h"
#include "settings/RegistrySettings.h"

std::vector<std::string> ProbeRecordNames() {
  std::vector<std::string> names;
  for (const QString& name : RecordFile(RecordFile::BesideProgram()).ListRecordNames()) {
    names.push_back(name.toStdString());
  }
  return names;
}

bool TakeConnectionFromStores(ProbeOptions* options, std::string* password, std::string* error) {
  const bool fromRecord = !options->serverRecord.empty();
  if (options->useSettings && fromRecord) {
    *error = "--use-settings and --server-record each give the whole connection: use one of them";
    return false;
  }
  ConnectionSettings connection;
  if (options->useSettings) {
    connection = LoadConnectionSettings(0);
  } else if (fromRecord) {
    const RecordFile records(RecordFile::BesideProgram());
    const std::optional<ServerRecord> record = records.LoadRecord(QString::fromStdString(options->serverRecord));
    if (!record) {
      *error = "no server record named '" + options->serverRecord + "' in " + records.Path().toStdString();
      return false;
    }
    connection = ConnectionSettingsOf(*record);
  } else {
    return true;
  }
  options->server = connection.server.toStdString();
  options->port = connection.port;
  options->userName = connection.userName.toStdString();
  *password = connection.password.toStdString();
  return true;
}

bool SaveConnectionToSettings(const ProbeOptions& options, const std::string& password, const std::string& companyId,
                              uint32_t channelCount, std::string* error) {
  if (!ServerCheck::IsExpectedCompany(companyId)) {
    *error = "the server is not the one the viewer expects (company identifier " + companyId +
             "): the settings stay as they were";
    return false;
  }
  CheckedValues settings;
  settings.userName = QString::fromLatin1(options.userName.data(), static_cast<qsizetype>(options.userName.size()));
  settings.password = QString::fromLatin1(password.data(), static_cast<qsizetype>(password.size()));
  settings.server = QString::fromStdString(options.server);
  const QString port = QString::number(options.port);
  settings.userList = ExtendHistoryList(reg::kUserList, settings.userName);
  settings.serverList = ExtendHistoryList(reg::kServerList, settings.server);
  settings.portList = ExtendHistoryList(reg::kPortList, port);
  settings.port = options.port;
  settings.channelCount = channelCount;
  settings.defaultChannel = options.channel < channelCount ? options.channel : 0;
  const bool stored = StoreCheckedValues(settings);
  settings.password.fill(QChar(0));
  if (!stored) {
    *error = "the settings could not be stored in " + SettingsFilePath(QLatin1String(reg::kSettingsKey)).toStdString();
  }
  return stored;
}
