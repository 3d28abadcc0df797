#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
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

ConnectionSettings ConnectionSettingsOf(const ServerRecord& record) {
  ConnectionSettings settings;
  settings.server = record.server;
  settings.port = PortOf(LeadingDecimal(record.port.toStdU16String()));
  settings.userName = record.userName;
  settings.password = record.password;
  return settings;
}
