// What an agent client (AgentServerAgent) tells its owner, the live data source.
//
// Threads: OnConnectionStatus with a bring-up status (kBringUpBegins, kNetworkAvailable,
// kBringUpFailed) runs on the thread that made the request, inside the request call; every other
// call runs on the agent client's network thread and blocks it while it runs. A handler must not
// wait for the thread that closes or destroys the agent client (that thread waits for the network
// thread without a limit).
#pragma once

#include <cstdint>

#include "agent/LoginResponse.h"
#include "foundation/ByteBuffer.h"
#include "net/ConnectFailure.h"
#include "net/ConnectionStatus.h"
#include "wire/WireMessages.h"

class AgentServerSink {
 public:
  virtual ~AgentServerSink() = default;
  // The server's answer to the login: accepted, or refused with the result it gave.
  virtual void OnLoginResponse(LoginResponse response) = 0;
  // A slot that the agent client never calls.
  virtual void OnServerMessage(int32_t value, ByteBuffer& message) = 0;
  // A status of the connection.
  virtual void OnConnectionStatus(ConnectionStatus status) = 0;
  // The server information block of a ServerInfo element; valid only during the call.
  virtual void OnServerInfo(const wire::ServerInfoBlock& block) = 0;
  // Why the connection attempt failed (never kNone), just before
  // OnConnectionStatus(kConnectFailed). An owner that has no use for it keeps this default.
  virtual void OnConnectFailed(ConnectFailure /*reason*/) {}
};
