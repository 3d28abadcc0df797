// The transport under the agent client: a worker thread (the network thread) that connects one
// CTCPSocket to the agent server and then runs a wait loop that sends queued messages, receives
// bytes, hands every complete packet to the owner and ends the connection on error or after the
// idle limit (20 seconds without traffic). Framing and the send queue belong to the
// TCPProtocolPool that the owner lends it; the network bring-up to NetworkManager.
//
//   idle --EnsureLink--> bring-up: BringUpBegins, then NetworkAvailable (or BringUpFailed: idle)
//    ^                       |
//    |                       v
//    |        thread started: Connecting --> Connected --> wait loop --> ConnectionEnded
//    |                             \--> ConnectFailed     (IdleTimeout before it at the idle limit,
//    |                                       |             ConnectionEnded twice after an error)
//    +----------- the thread has ended ------+----------------------------------+
//
// Each EnsureLink from idle starts a fresh run with a fresh socket; messages queued meanwhile stay
// in the pool and go out on the next connection. A queued message wakes the network thread's wait
// at once, and a message sent only in part is finished before anything else. The idle limit counts
// from the last traffic (readable data, or room to send while something waits to be sent); the
// wake-ups of queued messages do not restart it.
//
// Stop closes a connected socket only once what was queued before it has gone out, for at most
// kCloseSendLimitMs (a peer that reads nothing never holds it longer): a request made just before
// the owner replaces its connection (the stop of a moving camera before a new Connect) still
// reaches the server. Packets that arrive meanwhile are read and dropped; the owner is done with
// them. A socket that is not connected yet is closed at once.
//
// Threads. Requesting threads (the threads of the owner's callers): construction, EnsureLink, BringUp, Send, Stop,
// destruction; any number of them may call EnsureLink, BringUp and Send at once. The network thread: Run and everything
// below it, every OnPacket and every OnStatus but the bring-up's. The sink and the pool must outlive the network thread
// (Stop or destroy the connection first).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/ByteBuffer.h"
#include "foundation/Lock.h"
#include "foundation/WorkerThread.h"
#include "net/CTCPSocket.h"
#include "net/ConnectionSink.h"
#include "net/NetworkManager.h"
#include "net/TCPProtocolPool.h"

class TcpConnection : public WorkerThread {
 public:
  static constexpr int32_t kIdleLimitSeconds = 20;
  // How long Stop lets a connected run send what is still queued before its socket closes.
  static constexpr int32_t kCloseSendLimitMs = 200;

  // sink: the owner. pool: the framing layer (the design's SetPool, given at construction).
  // networkManager: the bring-up, NetworkManager::Instance() in the system. All three are borrowed
  // and must outlive the network thread. connectionKind: passed to the network bring-up (the agent
  // client uses NetworkManager::kKindInternet). bringUpEnabled: EnsureLink first brings up the
  // network. idleLimitSeconds: how long a connection may stay without traffic (tests pass less than
  // kIdleLimitSeconds). No socket yet; nothing connects.
  TcpConnection(ConnectionSink& sink, TCPProtocolPool& pool, NetworkManager& networkManager, int32_t connectionKind,
                bool bringUpEnabled, int32_t idleLimitSeconds = kIdleLimitSeconds);
  // Stop(), then the socket of the last run is destroyed.
  ~TcpConnection() override;

  // Called before every request. With bring-up enabled, BringUp first (false when it fails). Then
  // true when the network thread runs, or else whether a new one could be started: true means only
  // that the thread connects in the background. False while Stop is in progress. Requesting thread;
  // never the network thread.
  bool EnsureLink();

  // BringUpBegins; the network bring-up of the stored kind, waiting for it (up to about 20
  // seconds); then NetworkAvailable or BringUpFailed, all on the calling thread. Returns the
  // result. Requesting thread.
  bool BringUp();

  // Queues a copy of the message in the pool (the caller may free its buffer at once) and wakes the
  // network thread. Works whether or not the thread runs: queued messages wait for the next
  // connection. Any thread.
  void Send(const ByteBuffer& message);

  // Ends the current run and returns once the network thread has ended: sets the end flag and wakes
  // the network thread, which sends what is still queued (at most kCloseSendLimitMs) and then closes
  // its socket; a socket not connected yet is closed at once (which wakes a pending connect). Waits
  // without a limit for the thread, whose own wait is bounded. A run that is about to replace its
  // socket sees the stop and does not connect. Messages queued after Stop has begun may go out in
  // the drain or wait for the next connection. The owner calls it when it is finished with the
  // connection, from one thread at a time, never from the network thread or a sink handler.
  void Stop();

  // The network thread body: a fresh socket from the pool, Connecting, Connect; then Connected and
  // DataProcess, or the sink's OnConnectFailed with the socket's reason and ConnectFailed. Returns 0. Plays the pool's
  // and the socket's NetworkThread role for the run.
  uint32_t Run() override;

  int32_t IdleLimitSeconds() const { return m_idleLimitSeconds; }

 private:
  // The wait loop of a connected socket, until an error, the peer's close, the idle limit or the
  // end flag (the socket closed once the queue is sent, or kCloseSendLimitMs has passed, which ends
  // the run as any close does); then ConnectionEnded. Returns 1.
  uint32_t DataProcess(CTCPSocket& socket) REQUIRES(m_pool.NetworkThread(), socket.NetworkThread());

  ConnectionSink& m_sink;
  TCPProtocolPool& m_pool;
  NetworkManager& m_networkManager;
  const int32_t m_connectionKind;
  const bool m_bringUpEnabled;
  const int32_t m_idleLimitSeconds;

  // Serialises the start of the thread (EnsureLink) against Stop and against other requesters,
  // and the network thread's replacement of its socket against Stop's close of it.
  Lock m_lock;
  std::unique_ptr<CTCPSocket> m_socket GUARDED_BY(m_lock);
  bool m_stopping GUARDED_BY(m_lock) = false;
  // The current run's socket is connected: Stop leaves its close to the network thread's drain.
  bool m_connected GUARDED_BY(m_lock) = false;
};
