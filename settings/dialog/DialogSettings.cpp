/*
 * Moves the dialog's values between memory and the key of the settings in use. Reading presets
 * defaults that a failed read leaves in place, and its first read creates the file that the writes
 * need. Writing stores the values one at a time, each as its own write of the file.
 */
#include "settings/dialog/DialogSettings.h"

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

bool WriteHistoryList(const char* valueName, const std::vector<std::u16string>& items, const QString& current) {
  return WriteRegString(reg::kSettingsKey, valueName,
                        QString::fromStdU16String(BuildHistoryList(items, current.toStdU16String())));
}

}  // namespace

DialogSettings DialogSettings::Read() {
  DialogSettings settings;
  ReadRegPassword(reg::kSettingsKey, reg::kPassword, settings.password);
  ReadRegString(reg::kSettingsKey, reg::kServer, settings.server);
  settings.serverList = ReadHistoryList(reg::kServerList);
  ReadRegString(reg::kSettingsKey, reg::kUserName, settings.userName);
  settings.userList = ReadHistoryList(reg::kUserList);
  // A failed read leaves 0, so the field shows "0"; a stored 4294967295 shows as "-1" through the
  // signed cast.
  uint32_t port = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, port);
  // "%d" of the stored number, as the dialog always showed it.
  settings.portText = QString::number(static_cast<int32_t>(port));
  settings.portList = ReadHistoryList(reg::kPortList);
  uint32_t channelCount = 0;
  ReadRegDword(reg::kSettingsKey, reg::kChannelCount, channelCount);
  // A count above what a server can report is damaged: it would fill the default-channel list
  // with billions of items. It counts as absent.
  settings.channelCount = channelCount == 0 || channelCount > kMaxChannelCount ? 1 : channelCount;
  ReadRegDword(reg::kSettingsKey, reg::kDefaultChannel, settings.defaultChannel);
  return settings;
}

// Seals the password as a trial and drops the result. Asked before Write, it tells whether the
// password step would fail for want of a key, which Write finds out only after storing the user
// name.
bool CheckedSettings::CanStorePassword() const {
  return PasswordProtection::ForCurrentUser().Protect(password).has_value();
}

// Each call stands to the left of && so that it runs even after an earlier one failed. A false
// result can therefore mean that some values were stored and others were not.
bool CheckedSettings::Write() const {
  bool written = WriteHistoryList(reg::kUserList, userItems, userName);
  written = WriteRegString(reg::kSettingsKey, reg::kUserName, userName) && written;
  written = WriteRegPassword(reg::kSettingsKey, reg::kPassword, password) && written;
  written = WriteHistoryList(reg::kServerList, serverItems, server) && written;
  written = WriteRegString(reg::kSettingsKey, reg::kServer, server) && written;
  written = WriteHistoryList(reg::kPortList, portItems, portText) && written;
  written = WriteRegDword(reg::kSettingsKey, reg::kPort, LeadingDecimal(portText.toStdU16String())) && written;
  written = WriteRegDword(reg::kSettingsKey, reg::kChannelCount, channelCount) && written;
  written = WriteRegDword(reg::kSettingsKey, reg::kDefaultChannel,
                          DefaultChannelValue(defaultChannelText.toStdU16String(), channelCount)) &&
            written;
  return written;
}

// Read turns the 0 stored here back into a channel count of 1; the other values stay as they are.
bool WriteFailedCheck() {
  return WriteRegDword(reg::kSettingsKey, reg::kChannelCount, 0);
}
