// What the settings dialog reads from the settings store when it opens, and what it writes after a
// server check, in the order the dialog reads and writes them. UI thread.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// The values the dialog opens with.
struct DialogSettings {
  // The highest channel count a server can report (one byte).
  static constexpr uint32_t kMaxChannelCount = 255;
  // The channel count the dialog works with for a stored or recorded one: 0 (none reported) and a
  // count above kMaxChannelCount (damaged) count as 1.
  static constexpr uint32_t UsableChannelCount(uint32_t count) {
    return count == 0 || count > kMaxChannelCount ? 1 : count;
  }

  QString password;
  QString server;
  std::vector<std::u16string> serverList;
  QString userName;
  std::vector<std::u16string> userList;
  QString portText;  // the stored port as "%d"; "0" when absent
  std::vector<std::u16string> portList;
  uint32_t channelCount = 1;    // UsableChannelCount of the stored one; 1 when absent
  uint32_t defaultChannel = 0;  // "TEST"; 0 when absent

  // Reads "password", "server", "server_list", "usernames", "user_list", "port", "port_list",
  // "channel_count" and "TEST", in this order. A value that cannot be read keeps its default.
  static DialogSettings Read();
};

// The values a successful check stores.
struct CheckedSettings {
  QString userName;
  QString password;
  QString server;
  QString portText;
  // The drop-down items of the user-name, server and port boxes, for the history lists.
  std::vector<std::u16string> userItems;
  std::vector<std::u16string> serverItems;
  std::vector<std::u16string> portItems;
  // The server's channel count, from the check's server information block.
  uint32_t channelCount = 0;
  QString defaultChannelText;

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
