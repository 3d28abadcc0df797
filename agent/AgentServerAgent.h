// The client side of one connection with an agent server: logs in, asks for channels, sends PTZ
// commands, walks every packet that the network thread delivers, puts the stream elements into the
// frame queue and reports the login's answer (accepted or refused, typed: LoginResponse), the
// connection statuses and the server information block to its owner (AgentServerSink, the live
// data source). It shows nothing to the user: a refused login is the owner's to tell.
//
//   created --first request--> bring-up and network thread (BringUpBegins ... Connected)
//      --LoginResponse 1--> logged in --channel requests, PTZ commands--> ... --Close--> closed
//
// When the connection ends (ConnectionEnded, IdleTimeout) the agent stays usable: its next request
// starts a new connection with the same pool, sequence counter and channels. After Close it makes no
// request any more (each returns RequestResult::kNoLink); the owner destroys it.
//
// Threads. Construction, the login, Close and destruction run on the session's connection thread;
// channel requests and PTZ commands on the UI thread. The agent takes
// no lock around a request: its owner makes every request while holding its own agent lock, so
// requests never overlap, and plays the agent's Requests role for each (the sequence counter, the
// request channel and the connection are guarded by it). OnPacket and everything it calls run on
// the network thread, which plays the pool's role (NetworkThread). The confirmed channel, the
// video-accepted flag and the stream-started flag are shared between the two sides and atomic.
// Close and destruction wait without a limit for the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/AgentServerSink.h"
#include "agent/RequestResult.h"
#include "agent/VideoElementSink.h"
#include "foundation/ByteBuffer.h"
#include "foundation/ThreadRole.h"
#include "net/ConnectionSink.h"
#include "net/TCPProtocolPool.h"
#include "net/TcpConnection.h"
#include "wire/WireMessages.h"

class AgentServerAgent : public ConnectionSink, private wire::ElementHandler {
 public:
  // Creates the pool (network-order lengths) for host and port and the connection (this agent as
  // its sink, Internet connection kind, network bring-up enabled). Nothing connects yet.
  // videoSink: the frame queue, borrowed; it must outlive the agent. idleLimitSeconds: how long the
  // connection may stay without traffic (20 in the system; tests pass less).
  AgentServerAgent(const std::string& host, uint16_t port, VideoElementSink& videoSink,
                   int32_t idleLimitSeconds = TcpConnection::kIdleLimitSeconds);
  // Destroys the connection (which stops the network thread first), then the pool.
  ~AgentServerAgent() override;
  AgentServerAgent(const AgentServerAgent&) = delete;
  AgentServerAgent& operator=(const AgentServerAgent&) = delete;

  // Plain field writes by the owner: the owner right after construction, before the first request;
  // video accepted at any time (any thread).
  void SetOwner(AgentServerSink* owner) { m_owner = owner; }
  void SetVideoAccepted(bool accepted) { m_videoAccepted.store(accepted); }
  bool IsVideoAccepted() const { return m_videoAccepted.load(); }

  // The role of the requests, which the owner plays for each request while it serialises them. The
  // role of the network thread (the pool's), which TcpConnection's run plays; a test that hands the
  // agent packets itself plays it too.
  ThreadRole& Requests() RETURN_CAPABILITY(m_requests) { return m_requests; }
  ThreadRole& NetworkThread() RETURN_CAPABILITY(m_pool->NetworkThread()) { return m_pool->NetworkThread(); }

  // ConnectionSink. OnPacket: the packet walk, network thread (asserted). OnStatus: passed on to
  // the owner's OnConnectionStatus, on the thread the code arrives on. OnConnectFailed: passed on
  // to the owner's OnConnectFailed, network thread.
  void OnPacket(ByteBuffer& packet) override;
  void OnStatus(ConnectionStatus status) override;
  void OnConnectFailed(ConnectFailure reason) override;

  // The requests. Each makes sure of the link first (TcpConnection::EnsureLink: the network
  // bring-up, then the network thread), then queues one packet numbered with the next sequence number.
  // Returns RequestResult::kQueued, or kNoLink with nothing queued and the sequence counter
  // unchanged. The login must be the first request of an agent. User name and password are
  // single-byte texts (cut to 31 and 15 characters on the wire). The password is not kept: the
  // login packet is built, queued and wiped, and the send queue wipes its copy once it has gone
  // out (or when the agent is destroyed before it could); a reconnect reads the settings again and
  // makes a new agent. The caller wipes its own copy.
  virtual RequestResult SendLoginReqeust(const std::string& userName, const std::string& password, uint8_t channel)
      REQUIRES(m_requests);
  // Asks for the destination channel. The message carries the confirmed channel as its source;
  // sourceChannel is used only in the diagnostic. Video is dropped from here on until the first
  // VideoStart of the new stream.
  virtual RequestResult SendChannelDataRequest(uint8_t sourceChannel, uint8_t destinationChannel) REQUIRES(m_requests);
  // A PTZ command for the channel last asked for (0 stops).
  virtual RequestResult PTZControl_Request(uint8_t command) REQUIRES(m_requests);
  // Stops and destroys the connection (waiting for the network thread) and clears stream started.
  // The last request: never on the network thread.
  virtual void Close() REQUIRES(m_requests);

  // Observers for tests and tools. The sequence number the next packet gets; the channel last asked
  // for (requests' side); the confirmed channel and the stream-started flag (shared, atomic).
  uint32_t NextSequence() const REQUIRES(m_requests) { return m_sequence; }
  uint8_t RequestChannel() const REQUIRES(m_requests) { return m_requestChannel; }
  int32_t ConfirmedChannel() const { return m_confirmedChannel.load(); }
  bool IsStreamStarted() const { return m_streamStarted.load(); }

 protected:
  // Act on a LoginResponse and a ChannelResponse element; the reader is at the element's value.
  virtual void HandleLoginResponse(ByteBuffer& reader) REQUIRES(m_pool->NetworkThread());
  virtual void HandleChannelResponse(ByteBuffer& reader) REQUIRES(m_pool->NetworkThread());

 private:
  // wire::ElementHandler: acts on one element of a walked packet. Network thread (asserted: the
  // packet walk calls it).
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) override;
  // Read an element's value and hand it to the video sink; a value cut short by the end of the
  // packet is not handed on, and the reader stays at its start. PutChunk returns whether the sink
  // stored the chunk (false for a value cut short).
  void PutStreamValues(ByteBuffer& reader) REQUIRES(m_pool->NetworkThread());
  bool PutChunk(ByteBuffer& reader, uint16_t valueLength, uint8_t mark) REQUIRES(m_pool->NetworkThread());
  // Queues a built packet and moves the sequence counter on.
  void Queue(ByteBuffer& packet) REQUIRES(m_requests);

  VideoElementSink& m_videoSink;
  // Set by the owner before the first request; read by the network thread.
  AgentServerSink* m_owner = nullptr;

  // The requests' role; guarded by it: the connection (the pointer; Close destroys it), the sequence
  // counter, the request channel and the user name.
  ThreadRole m_requests{"AgentServerAgent requests"};

  // Owned transport. The connection lends the pool, so it goes first.
  std::unique_ptr<TCPProtocolPool> m_pool;
  std::unique_ptr<TcpConnection> m_connection GUARDED_BY(m_requests);

  uint32_t m_sequence GUARDED_BY(m_requests) = 1;
  uint8_t m_requestChannel GUARDED_BY(m_requests) = 0;
  std::string m_userName GUARDED_BY(m_requests);

  uint8_t m_lastSystemPacket[wire::kSystemPacketBytes] GUARDED_BY(m_pool->NetworkThread()) = {};

  // atomic: shared between the requesting threads, the owner and the network thread
  std::atomic<int32_t> m_confirmedChannel{0};
  std::atomic<bool> m_videoAccepted{true};
  std::atomic<bool> m_streamStarted{false};
};
