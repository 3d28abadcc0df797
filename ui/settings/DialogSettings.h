// What the settings dialog reads from the settings store when it opens, and what it writes after a
// server check, in the order the dialog reads and writes them. The connection values travel as one
// ConnectionValues; beside them only the history lists. UI thread.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/rules/ConnectionValues.h"

// The values the dialog opens with.
struct DialogSettings {
  // The highest channel count a server can report (one byte).
  static constexpr uint32_t kMaxChannelCount = 255;
  // The channel count the dialog works with for a stored or recorded one: 0 (none reported) and a
  // count above kMaxChannelCount (damaged) count as 1.
  static constexpr uint32_t UsableChannelCount(uint32_t count) {
    return count == 0 || count > kMaxChannelCount ? 1 : count;
  }

  // The stored values: password, server, user name, the port as "%d" of the stored number ("0"
  // when absent), the usable channel count (1 when absent), and "TEST" + 1 as the default channel
  // counted from 1 ("1" when absent; "0" for the stored 0xFFFFFFFF, none).
  ConnectionValues stored;
  std::vector<std::u16string> serverList;
  std::vector<std::u16string> userList;
  std::vector<std::u16string> portList;

  // Reads "password", "server", "server_list", "usernames", "user_list", "port", "port_list",
  // "channel_count" and "TEST", in this order. A value that cannot be read keeps its default.
  static DialogSettings Read();
};

// The values a successful check stores: the entered connection values (the channel count the
// server reported; the default-channel box's text) and the drop-down items of the user-name, server
// and port boxes, for the history lists.
struct CheckedSettings {
  ConnectionValues values;
  std::vector<std::u16string> userItems;
  std::vector<std::u16string> serverItems;
  std::vector<std::u16string> portItems;

  // Whether the password can be stored at all (a key to protect it with exists or can be made).
  // Asked before anything is written, so that a store that cannot protect the password changes
  // nothing.
  bool CanStorePassword() const;
  // Writes "user_list", "usernames", "password" (protected), "server_list", "server",
  // "port_list", "port", "channel_count" and "TEST" in one write of the file (StoreCheckedValues):
  // true when all were written; false, with none of them written, when the write failed.
  bool Write() const;
};

// After a failed check: "channel_count" = 0 and nothing else. True when it was written.
bool WriteFailedCheck();
