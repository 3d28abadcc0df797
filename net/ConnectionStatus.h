// What happens to a TcpConnection, as it tells its owner (ConnectionSink::OnStatus). The values are
// the status codes of the design and stay as they are.
//
// The bring-up statuses (kBringUpBegins, kNetworkAvailable, kBringUpFailed) come on the requesting
// thread, inside TcpConnection::EnsureLink or BringUp; all the others on the network thread.
#pragma once

#include <cstdint>

enum class ConnectionStatus : int32_t {
  kBringUpBegins = 0,
  kNetworkAvailable = 1,
  kBringUpFailed = 2,
  kConnecting = 3,
  kConnected = 4,
  kConnectFailed = 5,    // the network thread then ends
  kConnectionEnded = 6,  // an error, the peer's close or a stop
  kIdleTimeout = 7,      // no traffic within the idle limit; the socket was closed
};

// The status's name without its k ("Connected"); "unknown" for a value outside the list.
const char* ToString(ConnectionStatus status);
