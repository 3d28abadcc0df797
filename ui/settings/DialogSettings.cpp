#include "ui/settings/DialogSettings.h"

#include "settings/ConnectionSettings.h"
#include "settings/PasswordProtection.h"
#include "settings/RegistrySettings.h"
#include "settings/rules/HistoryList.h"
#include "settings/rules/SettingsValues.h"

namespace {

std::vector<std::u16string> ReadHistoryList(const char* valueName) {
  QString text;
  ReadRegString(reg::kSettingsKey, valueName, text);
  return LoadHistoryList(text.toStdU16String());
}

}  // namespace

DialogSettings DialogSettings::Read() {
  DialogSettings settings;
  ReadRegPassword(reg::kSettingsKey, reg::kPassword, settings.password);
  ReadRegString(reg::kSettingsKey, reg::kServer, settings.server);
  settings.serverList = ReadHistoryList(reg::kServerList);
  ReadRegString(reg::kSettingsKey, reg::kUserName, settings.userName);
  settings.userList = ReadHistoryList(reg::kUserList);
  uint32_t port = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, port);
  // "%d" of the stored number, as the dialog always showed it.
  settings.portText = QString::number(static_cast<int32_t>(port));
  settings.portList = ReadHistoryList(reg::kPortList);
  uint32_t channelCount = 0;
  ReadRegDword(reg::kSettingsKey, reg::kChannelCount, channelCount);
  // A count above what a server can report is damaged: it would fill the default-channel list
  // with billions of items. It counts as absent.
  settings.channelCount = UsableChannelCount(channelCount);
  ReadRegDword(reg::kSettingsKey, reg::kDefaultChannel, settings.defaultChannel);
  return settings;
}

bool CheckedSettings::CanStorePassword() const {
  return PasswordProtection::ForCurrentUser().Protect(password).has_value();
}

bool CheckedSettings::Write() const {
  CheckedValues values;
  values.userList = QString::fromStdU16String(BuildHistoryList(userItems, userName.toStdU16String()));
  values.userName = userName;
  values.password = password;
  values.serverList = QString::fromStdU16String(BuildHistoryList(serverItems, server.toStdU16String()));
  values.server = server;
  values.portList = QString::fromStdU16String(BuildHistoryList(portItems, portText.toStdU16String()));
  values.port = LeadingDecimal(portText.toStdU16String());
  values.channelCount = channelCount;
  values.defaultChannel = DefaultChannelValue(defaultChannelText.toStdU16String(), channelCount);
  const bool written = StoreCheckedValues(values);
  values.password.fill(QChar(0));
  return written;
}

bool WriteFailedCheck() {
  return WriteRegDword(reg::kSettingsKey, reg::kChannelCount, 0);
}
