/*
 * Moves connection values between the settings store and plain structs. Loading fills a struct
 * with defaults first and lets each read replace them; a saved record is converted to the same
 * struct without touching the store. After a server check, ExtendHistoryList computes a list text
 * and StoreCheckedValues writes it with the rest.
 */
#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
#include "settings/rules/HistoryList.h"
#include "settings/rules/SettingsValues.h"

ConnectionSettings LoadConnectionSettings(uint16_t previousPort) {
  ConnectionSettings settings;
  settings.server = QLatin1String(kDefaultAgentServer);
  ReadRegString(reg::kSettingsKey, reg::kServer, settings.server);
  // Held in 32 bits because the stored value is a DWORD; PortOf then keeps the low 16 bits, so a
  // stored 65616 becomes port 80.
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

bool StoreCheckedValues(const CheckedValues& settings) {
  // A read makes the file (and its folder) when there is none; writes never do.
  uint32_t unused = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, unused);
  // `&=` does not short-circuit: after one failed write the later ones are still tried, so false
  // can mean a partly updated store.
  bool stored = true;
  stored &= WriteRegString(reg::kSettingsKey, reg::kUserList, settings.userList);
  stored &= WriteRegString(reg::kSettingsKey, reg::kUserName, settings.userName);
  stored &= WriteRegPassword(reg::kSettingsKey, reg::kPassword, settings.password);
  stored &= WriteRegString(reg::kSettingsKey, reg::kServerList, settings.serverList);
  stored &= WriteRegString(reg::kSettingsKey, reg::kServer, settings.server);
  stored &= WriteRegString(reg::kSettingsKey, reg::kPortList, settings.portList);
  stored &= WriteRegDword(reg::kSettingsKey, reg::kPort, settings.port);
  stored &= WriteRegDword(reg::kSettingsKey, reg::kChannelCount, settings.channelCount);
  stored &= WriteRegDword(reg::kSettingsKey, reg::kDefaultChannel, settings.defaultChannel);
  return stored;
}

QString ExtendHistoryList(const char* valueName, const QString& current) {
  // Stays empty when the value is absent, so the list is then built from current alone. Nothing is
  // written here.
  QString stored;
  ReadRegString(reg::kSettingsKey, QLatin1String(valueName), stored);
  const std::u16string list = BuildHistoryList(LoadHistoryList(stored.toStdU16String()), current.toStdU16String());
  return QString::fromStdU16String(list);
}
