#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
#include "settings/rules/HistoryList.h"
#include "settings/rules/SettingsValues.h"

ConnectionSettings LoadConnectionSettings(uint16_t previousPort) {
  ConnectionSettings settings;
  settings.server = QLatin1String(kDefaultAgentServer);
  ReadRegString(reg::kSettingsKey, reg::kServer, settings.server);
  uint32_t port = previousPort;
  ReadRegDword(reg::kSettingsKey, reg::kPort, port);
  settings.port = PortOf(port);
  ReadRegString(reg::kSettingsKey, reg::kUserName, settings.userName);
  ReadRegPassword(reg::kSettingsKey, reg::kPassword, settings.password);
  return settings;
}

ConnectionValues LoadConnectionValues(uint16_t previousPort) {
  ConnectionSettings settings = LoadConnectionSettings(previousPort);
  ConnectionValues values;
  values.server = settings.server.toStdU16String();
  values.port = PortText(settings.port);
  values.userName = settings.userName.toStdU16String();
  values.password = settings.password.toStdU16String();
  settings.password.fill(QChar(0));
  return values;
}

ConnectionSettings ConnectionSettingsOf(const ServerRecord& record) {
  ConnectionSettings settings;
  settings.server = record.server;
  settings.port = PortOf(LeadingDecimal(record.port.toStdU16String()));
  settings.userName = record.userName;
  settings.password = record.password;
  return settings;
}

bool StoreCheckedValues(const CheckedValues& settings) {
  // A read makes the file (and its folder) when there is none; writes never do.
  uint32_t unused = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, unused);
  const std::optional<RegValue> password = RegValue::Password(reg::kPassword, settings.password);
  if (!password) {
    return false;
  }
  return WriteRegValues(reg::kSettingsKey, {
                                               RegValue::String(reg::kUserList, settings.userList),
                                               RegValue::String(reg::kUserName, settings.userName),
                                               *password,
                                               RegValue::String(reg::kServerList, settings.serverList),
                                               RegValue::String(reg::kServer, settings.server),
                                               RegValue::String(reg::kPortList, settings.portList),
                                               RegValue::Dword(reg::kPort, settings.port),
                                               RegValue::Dword(reg::kChannelCount, settings.channelCount),
                                               RegValue::Dword(reg::kDefaultChannel, settings.defaultChannel),
                                           });
}

QString ExtendHistoryList(const char* valueName, const QString& current) {
  QString stored;
  ReadRegString(reg::kSettingsKey, QLatin1String(valueName), stored);
  const std::u16string list = BuildHistoryList(LoadHistoryList(stored.toStdU16String()), current.toStdU16String());
  return QString::fromStdU16String(list);
}
