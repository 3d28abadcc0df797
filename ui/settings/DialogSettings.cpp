#include "ui/settings/DialogSettings.h"

#include "settings/ConnectionSettings.h"
#include "settings/PasswordProtection.h"
#include "settings/RegistrySettings.h"
#include "settings/rules/HistoryList.h"

namespace {

std::vector<std::u16string> ReadHistoryList(const char* valueName) {
  QString text;
  ReadRegString(reg::kSettingsKey, valueName, text);
  return LoadHistoryList(text.toStdU16String());
}

}  // namespace

DialogSettings DialogSettings::Read() {
  DialogSettings settings;
  QString password;
  ReadRegPassword(reg::kSettingsKey, reg::kPassword, password);
  settings.stored.password = password.toStdU16String();
  password.fill(QChar(0));
  QString server;
  ReadRegString(reg::kSettingsKey, reg::kServer, server);
  settings.stored.server = server.toStdU16String();
  settings.serverList = ReadHistoryList(reg::kServerList);
  QString userName;
  ReadRegString(reg::kSettingsKey, reg::kUserName, userName);
  settings.stored.userName = userName.toStdU16String();
  settings.userList = ReadHistoryList(reg::kUserList);
  uint32_t port = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, port);
  // "%d" of the stored number, as the dialog always showed it.
  settings.stored.port = QString::number(static_cast<int32_t>(port)).toStdU16String();
  settings.portList = ReadHistoryList(reg::kPortList);
  uint32_t channelCount = 0;
  ReadRegDword(reg::kSettingsKey, reg::kChannelCount, channelCount);
  // A count above what a server can report is damaged: it would fill the default-channel list
  // with billions of items. It counts as absent.
  settings.stored.channelCount = PortText(UsableChannelCount(channelCount));
  uint32_t defaultChannel = 0;
  ReadRegDword(reg::kSettingsKey, reg::kDefaultChannel, defaultChannel);
  // Counted from 1; the stored 0xFFFFFFFF (none) becomes "0".
  settings.stored.defaultChannel = PortText(defaultChannel + 1);
  return settings;
}

bool CheckedSettings::CanStorePassword() const {
  QString password = QString::fromStdU16String(values.password);
  const bool protectable = PasswordProtection::ForCurrentUser().Protect(password).has_value();
  password.fill(QChar(0));
  return protectable;
}

bool CheckedSettings::Write() const {
  CheckedValues checked;
  checked.values = values;
  checked.userList = QString::fromStdU16String(BuildHistoryList(userItems, values.userName));
  checked.serverList = QString::fromStdU16String(BuildHistoryList(serverItems, values.server));
  checked.portList = QString::fromStdU16String(BuildHistoryList(portItems, values.port));
  const bool written = StoreCheckedValues(checked);
  checked.values.WipePassword();
  return written;
}

bool WriteFailedCheck() {
  return WriteRegDword(reg::kSettingsKey, reg::kChannelCount, 0);
}
