// Packet framing and the send queue of one agent connection.
//
// On the wire every packet is a 4-byte length word L (big-endian unless the pool was made with
// host-order lengths) counting the bytes that follow it, then L body bytes. The receive side
// reassembles one packet at a time in a fixed buffer of wire::kMaxPacketBytes, in two stages, and
// never asks the socket for more than the packet in hand still needs:
//
//   stage 0: length word --its 4 bytes in--> stage 1: body (expected L + 4)
//        ^        \--L outside kMinPacketBodyBytes..kMaxPacketBodyBytes: -1, back to stage 0
//        |                                                          (the connection ends)
//        +--------------------- body complete: one packet --------------+
//
// The send side is a FIFO of owned copies of the messages, filled by any thread (Enqueue, under
// the lock) and drained by the network thread one message at a time through a fixed send buffer.
// The queue lives as long as the pool, across connections: messages queued while no connection
// exists go out, in order, on the next one. A message may carry a secret (the login carries the
// password): every copy the pool makes is wiped once it is no longer needed, the queue's copy when
// it moves into the send buffer, the send buffer's once the message has gone out in full, and what
// is left of either when the pool is destroyed.
//
// The agent client owns the pool and lends it to its TcpConnection; the pool must outlive the
// connection's network thread. Threads: SetServer and Enqueue on requesting threads (Enqueue from
// any thread at any time); IsSendQueueEmpty, WakeDescriptor, Wake and QueuedCount from any thread;
// everything else requires the pool's NetworkThread role, which the network thread plays for its
// run (TcpConnection::Run), and those that take a socket the socket's role as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/Lock.h"
#include "foundation/ThreadRole.h"
#include "net/CTCPSocket.h"
#include "wire/WireMessages.h"

class TCPProtocolPool {
 public:
  // hostOrderLength: read the length word in host byte order instead of network order (the agent
  // client passes false). Allocates and zero-fills both fixed buffers.
  explicit TCPProtocolPool(bool hostOrderLength);
  virtual ~TCPProtocolPool();
  TCPProtocolPool(const TCPProtocolPool&) = delete;
  TCPProtocolPool& operator=(const TCPProtocolPool&) = delete;

  // Stores the server host (kept whole) and port. Before the connection's first EnsureLink.
  void SetServer(const std::string& host, int32_t port);

  // The role of the network thread.
  ThreadRole& NetworkThread() RETURN_CAPABILITY(m_networkThread) { return m_networkThread; }

  // A new socket for the stored host and port (low 16 bits), stream type; the caller owns it.
  virtual std::unique_ptr<CTCPSocket> CreateSocket() REQUIRES(m_networkThread);

  // Appends a copy of the buffer's content to the send queue and wakes the network thread's wait
  // (WakeDescriptor turns readable). Returns 0. An empty message, or one larger than the send
  // buffer (wire::kMaxPacketBytes), is refused: -1 with a level-2 diagnostic, nothing queued. Any
  // thread.
  virtual int32_t Enqueue(const ByteBuffer& message);

  // True when the queue holds no message (a message taken into the send buffer no longer counts:
  // see IsSendPending). Reads an atomic count without the lock; a stale answer only moves a message
  // to a later turn. Any thread.
  virtual bool IsSendQueueEmpty() const;

  // One receive step: asks the socket for exactly the bytes the current stage still needs.
  // complete is set when this call finished a packet (TakePacket then yields it). Returns the
  // receive result (0 or less: the connection ends), or -1 for a length word outside the framing's
  // limits.
  virtual int32_t OnRecvData(CTCPSocket& socket, bool* complete) REQUIRES(m_networkThread, socket.NetworkThread());

  // One send step: the rest of the message in the send buffer, or else the next queued one. Returns
  // the send result; 0 (with a level-1 diagnostic) when nothing was there to send.
  virtual int32_t OnSendData(CTCPSocket& socket) REQUIRES(m_networkThread, socket.NetworkThread());

  // The receive buffer and the length of the last completed packet.
  virtual void GetPacket(const uint8_t** packet, int32_t* length) const REQUIRES(m_networkThread);

  // Copies the last completed packet (length word included) into the buffer, read position 0,
  // overrun flag clear. Valid right after OnRecvData reported a complete packet and before the
  // next OnRecvData.
  virtual void TakePacket(ByteBuffer& packet) REQUIRES(m_networkThread);

  // True while a message in the send buffer is not yet sent in full.
  bool IsSendPending() const REQUIRES(m_networkThread);

  // Called by the network thread at the start of every connection: the receive side starts at
  // stage 0, and a message that the previous connection sent only in part goes out again whole
  // (the new peer never saw its beginning).
  void StartConnection() REQUIRES(m_networkThread);

  // A descriptor that turns readable when a message is queued and stays so until ClearWake: the
  // network thread waits on it beside its socket. -1 when none could be made (a queued message then
  // waits for the next turn). Any thread.
  int WakeDescriptor() const { return m_wakeFd; }
  // Turns the wake descriptor readable without queuing anything: the network thread's wait returns
  // and it looks at its end flag. Any thread.
  void Wake();
  // Clears the wake-up; the network thread calls it when its wait saw the descriptor readable,
  // before it looks at the queue again.
  void ClearWake() REQUIRES(m_networkThread);

  // Messages in the queue (not counting the send buffer). Any thread.
  int32_t QueuedCount() const { return m_queuedCount.load(); }

 private:
  bool Dequeue() EXCLUDES(m_lock) REQUIRES(m_networkThread);

  // The length word always counts only the bytes behind it; its byte order is the flag's.
  const bool m_hostOrderLength;
  int m_wakeFd = -1;

  // set by SetServer before the network thread runs, read by CreateSocket
  std::string m_host;
  int32_t m_port = 0;

  Lock m_lock;
  std::deque<std::vector<uint8_t>> m_sendQueue GUARDED_BY(m_lock);
  // atomic: the queue's item count, written under m_lock, read without it
  std::atomic<int32_t> m_queuedCount{0};

  // The network thread's role; guarded by it: the send buffer and the receive side.
  ThreadRole m_networkThread{"TCPProtocolPool network thread"};
  std::unique_ptr<uint8_t[]> m_sendBuffer GUARDED_BY(m_networkThread);
  int32_t m_sendLength GUARDED_BY(m_networkThread) = 0;
  int32_t m_sendOffset GUARDED_BY(m_networkThread) = 0;
  int32_t m_stage GUARDED_BY(m_networkThread) = 0;
  std::unique_ptr<uint8_t[]> m_recvBuffer GUARDED_BY(m_networkThread);
  int32_t m_expected GUARDED_BY(m_networkThread) = wire::kLengthWordBytes;
  int32_t m_received GUARDED_BY(m_networkThread) = 0;
  int32_t m_lastPacketLength GUARDED_BY(m_networkThread) = 0;
};
