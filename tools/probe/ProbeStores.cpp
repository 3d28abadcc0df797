#include "tools/probe/ProbeStores.h"

#include <QString>

#include <optional>

#include "settings/ConnectionSettings.h"
#include "settings/RecordFile.h"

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
