/*
 * Carries the connection values between the settings key and UTF-16 structs, converting through
 * QString on the way. Loading fills in a fallback for what is absent, while storing seals the
 * password first and then hands over all values in a single write. The history list function only
 * computes a text, which reaches the settings when a caller puts it in CheckedValues and stores
 * that.
 */
#include "settings/ConnectionSettings.h"

#include "settings/RegistrySettings.h"
#include "settings/rules/HistoryList.h"
#include "settings/rules/SettingsValues.h"

ConnectionValues LoadConnectionValues(uint16_t previousPort) {
  QString server = QLatin1String(kDefaultAgentServer);
  ReadRegString(reg::kSettingsKey, reg::kServer, server);
  // Holds the fallback before the read, so an absent "port" leaves previousPort standing.
  uint32_t port = previousPort;
  ReadRegDword(reg::kSettingsKey, reg::kPort, port);
  QString userName;
  ReadRegString(reg::kSettingsKey, reg::kUserName, userName);
  QString password;
  ReadRegPassword(reg::kSettingsKey, reg::kPassword, password);

  ConnectionValues values;
  values.server = server.toStdU16String();
  // Only the low 16 bits count: a stored 65616 (65536 + 80) becomes "80".
  values.port = PortText(PortOf(port));
  values.userName = userName.toStdU16String();
  values.password = password.toStdU16String();
  // Wipes this local text only; the returned values still carry the password in clear.
  password.fill(QChar(0));
  return values;
}

bool StoreCheckedValues(const CheckedValues& checked) {
  const ConnectionValues& values = checked.values;
  // A read makes the file (and its folder) when there is none; writes never do.
  uint32_t unused = 0;
  ReadRegDword(reg::kSettingsKey, reg::kPort, unused);
  QString clearPassword = QString::fromStdU16String(values.password);
  const std::optional<RegValue> password = RegValue::Password(reg::kPassword, clearPassword);
  // Wiped before the check below, so the early return leaves no clear text in this string either.
  clearPassword.fill(QChar(0));
  if (!password) {
    return false;
  }
  // Parsed once, so the stored count and the one the default channel is worked out against are the
  // same number.
  const uint32_t channelCount = LeadingDecimal(values.channelCount);
  return WriteRegValues(
      reg::kSettingsKey,
      {
          RegValue::String(reg::kUserList, checked.userList),
          RegValue::String(reg::kUserName, QString::fromStdU16String(values.userName)),
          *password,
          RegValue::String(reg::kServerList, checked.serverList),
          RegValue::String(reg::kServer, QString::fromStdU16String(values.server)),
          RegValue::String(reg::kPortList, checked.portList),
          RegValue::Dword(reg::kPort, LeadingDecimal(values.port)),
          RegValue::Dword(reg::kChannelCount, channelCount),
          RegValue::Dword(reg::kDefaultChannel, DefaultChannelValue(values.defaultChannel, channelCount)),
      });
}

QString ExtendHistoryList(const char* valueName, const QString& current) {
  QString stored;
  ReadRegString(reg::kSettingsKey, QLatin1String(valueName), stored);
  const std::u16string list = BuildHistoryList(LoadHistoryList(stored.toStdU16String()), current.toStdU16String());
  return QString::fromStdU16String(list);
}
