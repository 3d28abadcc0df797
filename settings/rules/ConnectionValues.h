// The connection values of one agent server, as one struct wherever they travel: the settings in
// use as a connection start reads them, the values the settings dialog opens with and stores, a
// saved server record, and the entries of the dialog's test login. Texts as the user typed them or
// the store holds them (UTF-16); the numbers a connection needs are derived from them.
//
// The password is held in clear in memory: never print, log or store it so (the stores seal it);
// its last holder wipes it (WipePassword). Qt-free, so that the session can take it.
#pragma once

#include <cstdint>
#include <string>

struct ConnectionValues {
  std::u16string server;
  // The port as decimal text: as typed, or the stored number.
  std::u16string port;
  std::u16string userName;
  std::u16string password;
  // The channel count as chosen or reported ("1", "4", "8", "16" or another count).
  std::u16string channelCount;
  // The default channel, counted from 1; "0" or empty for none.
  std::u16string defaultChannel;

  // The port a connection uses: the decimal number at the start of the port text, its low 16 bits
  // (a text that does not begin with a number is port 0).
  uint16_t Port() const;
  // The zero-based default channel; -1 for none.
  int64_t DefaultChannelIndex() const;
  // Overwrites the password before it is let go.
  void WipePassword();

  bool operator==(const ConnectionValues&) const = default;
};

// The port as the decimal text the values carry.
std::u16string PortText(uint32_t port);
