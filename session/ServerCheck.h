// The rules of the settings dialog's server check, the test login that must succeed before the
// dialog stores anything: the channel it logs in on, the company identifier it expects, what its
// wait for the server says, and the message that tells the user why it failed. The test login
// itself is a step of the session's one connection routine (ConnectionStarter::TestLogin), run on
// the session's connection thread (ViewerSession::StartCheck).
//
// The outcome of a check:
//   the login accepted, the server information block came within 30 s and its company identifier
//   is kExpectedCompany exactly (letter case counts)               --> succeeded
//   the connection was never made (refused, no such host, no answer) --> failed, with that reason
//   a refused login, or no answer to it                              --> failed, a failed login
//   another company identifier                                       --> failed
// A failed test connection must not make the main window reconnect with the stored settings,
// whose login would then pass for the check's own: the test login tells the main window nothing
// but status texts.
#pragma once

#include <cstdint>
#include <string>

#include "session/CheckResult.h"

class LiveShowDataProvider;

class ServerCheck {
 public:
  // The company identifier the client works with (15 characters).
  static constexpr char kExpectedCompany[] = "VELMORA-AGENT-1";
  // How long the check waits for the server's answer.
  static constexpr uint32_t kAnswerTimeoutMs = 30000;

  // The channel of a login for a selected index: its low 8 bits. No selection (-1) logs in on the
  // first channel, as a connection start does, never on channel 255.
  static uint8_t ChannelOf(int64_t selectedIndex) {
    return selectedIndex < 0 ? 0 : static_cast<uint8_t>(selectedIndex & 0xFF);
  }
  // The string that tells the user why a failed check failed: the reason of a connection that was
  // never made, else 171 (a refused or unanswered login) or 151 (another company identifier).
  static uint32_t FailureMessage(const CheckResult& result);
  // Whether a company identifier is the expected one.
  static bool IsExpectedCompany(const std::string& companyId) { return companyId == kExpectedCompany; }
  // The outcome of a test login on channel whose wait for the server ended, answered or not: read
  // from the live data source (its server information, or why the connection was not made). Any
  // thread, once the wait has returned.
  static CheckResult Outcome(const LiveShowDataProvider& live, bool answered, uint8_t channel);
};
