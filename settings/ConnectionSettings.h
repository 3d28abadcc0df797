// The connection values in the settings in use: what a connection start reads, and what a
// successful server check stores.
#pragma once

#include <QString>

#include <cstdint>

#include "settings/rules/ConnectionValues.h"

// The agent server used when "server" has never been stored.
inline constexpr char kDefaultAgentServer[] = "127.0.0.1";

// Reads "server" (kDefaultAgentServer when absent), "port" (previousPort when absent: the port of
// the previous connection start, 0 before the first; its low 16 bits otherwise), "usernames" and
// "password" (empty when absent or when it cannot be opened) from reg::kSettingsKey, the four values
// a connection start reads, in that order; the port as decimal text, the channel count and the
// default channel empty. Reading creates the settings file when there is none. Any thread.
ConnectionValues LoadConnectionValues(uint16_t previousPort);

// What a successful server check stores: the connection values (the channel count the server
// reported, the default channel counted from 1 as the dialog shows it, empty for none) and the
// three history lists as they are to be written. The settings dialog computes them from its boxes
// (DialogSettings.h); corvina-probe from its command line.
struct CheckedValues {
  ConnectionValues values;
  QString userList;
  QString serverList;
  QString portList;
};

// Writes "user_list", "usernames", "password", "server_list", "server", "port_list", "port" (the
// decimal number at the start of the port text), "channel_count" and "TEST" (DefaultChannelValue of
// the default channel and the channel count) in one write of the settings file (WriteRegValues):
// all of them, or none when the write fails. Makes the settings file when there is none. False when
// they could not be written, the password above all (no key to seal it with: then nothing is
// written), a failure the caller must not pass off as success. Any thread.
bool StoreCheckedValues(const CheckedValues& checked);

// A stored history list extended with current (see BuildHistoryList), as a successful check of a
// program without the dialog's lists stores it.
QString ExtendHistoryList(const char* valueName, const QString& current);
