// What a TcpConnection tells its owner (the agent client, AgentServerAgent, implements it).
//
// Threads: OnStatus with codes 0 to 2 runs on the requesting thread, inside TcpConnection::
// EnsureLink or BringUp; OnPacket and OnStatus with codes 3 to 7 run on the network thread, which
// they block while they run. A handler must not wait for the thread that calls
// TcpConnection::Stop (that thread waits for the network thread without a limit), and must not
// call Stop itself.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"

class ConnectionSink {
 public:
  // Status codes of a connection.
  static constexpr int32_t kStatusBringUpBegins = 0;      // requesting thread
  static constexpr int32_t kStatusNetworkAvailable = 1;   // requesting thread
  static constexpr int32_t kStatusBringUpFailed = 2;      // requesting thread
  static constexpr int32_t kStatusConnecting = 3;         // network thread
  static constexpr int32_t kStatusConnected = 4;          // network thread
  static constexpr int32_t kStatusConnectFailed = 5;      // network thread; the thread then ends
  static constexpr int32_t kStatusConnectionEnded = 6;    // network thread: error, peer close, stop
  static constexpr int32_t kStatusIdleTimeout = 7;        // network thread; the socket was closed

  virtual ~ConnectionSink() = default;

  // Reserved; nothing calls it. The agent client answers 0.
  virtual int32_t Reserved() { return 0; }

  // One complete received packet, from its 4-byte length word on, read position 0. The buffer
  // belongs to the connection and is freed when the call returns. Network thread.
  virtual void OnPacket(ByteBuffer& packet) = 0;

  // One of the status codes above, on the thread its comment names.
  virtual void OnStatus(int32_t code) = 0;
};
