// The outcome of a server check (the settings dialog's test login), as the check hands it to the
// dialog with OnCheckFinished: the design's WM_SERVER_CHECK, whose wParam 0 or 1 is `succeeded`
// here, with everything the dialog needs to act on it.
#pragma once

#include <cstdint>

#include "net/ConnectFailure.h"
#include "wire/WireMessages.h"

struct CheckResult {
  // The login was accepted, the server information block came, and its company identifier is the
  // expected one: the dialog stores the entries.
  bool succeeded = false;
  // Set by a refused login or a login without answer; clear when the server answered with another
  // company identifier, and when the login never reached the server.
  bool loginFailed = false;
  // Why the test connection was never made (refused, no such host, no answer...); kNone when it
  // was made.
  ConnectFailure connectFailure = ConnectFailure::kNone;
  // The server information block of the check (zero when none came).
  wire::ServerInfoBlock info;
  // The channel the test login asked for.
  uint8_t channel = 0;
};
