// The four settings a connection start reads, in the order it reads them.
#pragma once

#include <QString>

#include <cstdint>

#include "settings/ServerRecord.h"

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

// The connection settings of a saved record: its server, the port as the decimal number at the
// start of its port text (low 16 bits), its user name and its (opened) password.
ConnectionSettings ConnectionSettingsOf(const ServerRecord& record);
