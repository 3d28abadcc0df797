// What a TcpConnection tells its owner (the agent client, AgentServerAgent, implements it).
//
// Threads: OnStatus with a bring-up status (kBringUpBegins, kNetworkAvailable, kBringUpFailed) runs
// on the requesting thread, inside TcpConnection::EnsureLink or BringUp; OnPacket and every other
// OnStatus run on the network thread, which they block while they run. A handler must not wait for
// the thread that calls TcpConnection::Stop (that thread waits for the network thread without a
// limit), and must not call Stop itself.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "net/ConnectFailure.h"
#include "net/ConnectionStatus.h"

class ConnectionSink {
 public:
  virtual ~ConnectionSink() = default;

  // Reserved; nothing calls it. The agent client answers 0.
  virtual int32_t Reserved() { return 0; }

  // One complete received packet, from its 4-byte length word on, read position 0. The buffer
  // belongs to the connection and is freed when the call returns. Network thread.
  virtual void OnPacket(ByteBuffer& packet) = 0;

  // A status of the connection, on the thread named above.
  virtual void OnStatus(ConnectionStatus status) = 0;

  // Why the connection attempt failed (never kNone), told on the network thread just before
  // OnStatus(kConnectFailed). A sink that has no use for it keeps this default, which does nothing.
  virtual void OnConnectFailed(ConnectFailure /*reason*/) {}
};
