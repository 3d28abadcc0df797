// Why a connection attempt to the agent server failed, as the socket learnt it: the error of the
// connect call or the result of the name lookup. It travels beside ConnectionStatus::kConnectFailed
// (ConnectionSink::OnConnectFailed, AgentServerSink::OnConnectFailed) up to the live data source,
// so that the settings check can tell the user why at once instead of waiting for a login answer
// that cannot come. The status codes themselves stay as they are.
#pragma once

#include <cstdint>

enum class ConnectFailure : int32_t {
  kNone = 0,        // no failure (connected, or not tried)
  kRefused = 1,     // the server's host answered that nobody listens on the port
  kNoSuchHost = 2,  // the server's name did not resolve to an IPv4 address
  kNoAnswer = 3,    // nothing answered in time, or the host cannot be reached
  kOther = 4,       // any other error: no socket could be made, a stop during the attempt, ...
};

// The failure that an errno of a connect call stands for. 0 is kNone.
ConnectFailure ConnectFailureOfError(int error);
// The failure that a non-zero result of getaddrinfo stands for.
ConnectFailure ConnectFailureOfLookup(int lookupResult);

// The value's name without its k ("Refused"); "unknown" for a value outside the list.
const char* ToString(ConnectFailure failure);
