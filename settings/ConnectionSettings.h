// The four settings a connection start reads, in the order it reads them.
#pragma once

#include <QString>

#include <cstdint>

#include "settings/ServerRecord.h"
#include "settings/rules/ConnectionValues.h"

// The agent server used when "server" has never been stored.
inline constexpr char kDefaultAgentServer[] = "127.0.0.1";

struct ConnectionSettings {
  QString server;
  uint16_t port = 0;
  QString userName;
  QString password;  // clear; never print or log it
};

// Reads "server" (kDefaultAgentServer when absent), "port" (previousPort when absent: the port of
// the previous connection start, 0 before the first; its low 16 bits otherwise), "usernames" and
// "password" (empty when absent or when it cannot be opened) from reg::kSettingsKey. Reading
// creates the settings file when there is none. Any thread.
ConnectionSettings LoadConnectionSettings(uint16_t previousPort);
// The same four values as the connection values a session's start reads (the port as decimal
// text); the channel count and default channel stay empty.
ConnectionValues LoadConnectionValues(uint16_t previousPort);

// What a successful server check stores, as it is written: the three history lists, the
// connection values, the channel count the server reported and the "TEST" value. The settings
// dialog computes them from its boxes (DialogSettings.h); corvina-probe from its command line.
struct CheckedValues {
  QString userList;
  QString userName;
  QString password;  // clear; stored sealed
  QString serverList;
  QString server;
  QString portList;
  uint32_t port = 0;
  uint32_t channelCount = 0;
  uint32_t defaultChannel = 0;  // "TEST"
};

// Writes "user_list", "usernames", "password", "server_list", "server", "port_list", "port",
// "channel_count" and "TEST" in one write of the settings file (WriteRegValues): all of them, or
// none when the write fails. Makes the settings file when there is none. False when they could not
// be written, the password above all (no key to seal it with: then nothing is written), a failure
// the caller must not pass off as success. Any thread.
bool StoreCheckedValues(const CheckedValues& values);

// A stored history list extended with current (see BuildHistoryList), as a successful check of a
// program without the dialog's lists stores it.
QString ExtendHistoryList(const char* valueName, const QString& current);

// The connection settings of a saved record: its server, the port as the decimal number at the
// start of its port text (low 16 bits), its user name and its (opened) password.
ConnectionSettings ConnectionSettingsOf(const ServerRecord& record);
