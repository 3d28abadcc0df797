// One IPv4 stream socket to the agent server, used for one connection attempt.
//
// Made by TCPProtocolPool::CreateSocket for every run of the network thread and driven by that
// thread (TcpConnection), which plays the socket's NetworkThread role for the run: Create, Connect,
// InspectSocket, RecvData and SendData require it. Close (from BaseSocket) may also be called by a
// requesting thread at any time; a pending InspectSocket or RecvData then returns with an error and
// every later call fails.
//
//   no descriptor --Create--> created --Connect true--> connected --Close--> closed
//                                  \--Connect false--> unconnected descriptor (the owner discards
//                                                      the object before its next attempt)
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/ThreadRole.h"
#include "net/BaseSocket.h"
#include "net/ConnectFailure.h"

class CTCPSocket : public BaseSocket {
 public:
  static constexpr int32_t kSocketTypeStream = 1;
  static constexpr int32_t kIoTimeoutMs = 30000;

  // host: a dotted IPv4 address or a host name, kept whole however long it is. port: the server
  // port (its low 16 bits are used). socketType: always kSocketTypeStream. Nothing is opened yet.
  CTCPSocket(std::string host, int32_t port, int32_t socketType = kSocketTypeStream);
  ~CTCPSocket() override;

  // The role of the thread that drives the socket.
  ThreadRole& NetworkThread() RETURN_CAPABILITY(m_networkThread) { return m_networkThread; }

  // Opens the descriptor with receive and send time-outs of kIoTimeoutMs. False when no socket could
  // be made (or Close was called).
  bool Create() override REQUIRES(m_networkThread);

  // Connects, blocking: first to the host text read as a dotted address (a host name fails this
  // attempt at once); after a failure the socket is made anew, the host resolved by name (IPv4,
  // first address; a name in the reserved "invalid" domain never resolves) and connected again.
  // False when both attempts failed, or the name did not resolve; the unconnected descriptor then
  // stays open, and LastConnectFailure says why (the error of the last attempt, or the lookup's).
  virtual bool Connect() REQUIRES(m_networkThread);
  // Why the last Connect failed; kNone after one that connected (or before the first).
  ConnectFailure LastConnectFailure() const REQUIRES(m_networkThread) { return m_connectFailure; }

  // Waits until the socket is readable, or writable when wantWrite is set, or the wake descriptor
  // (when not -1) is readable; at most timeoutSeconds, without a limit when it is 0. Returns the
  // count of ready descriptors (positive), 0 on time-out, negative on error, including a Close
  // from another thread during the wait. The result flags below stay until the next call.
  int InspectSocket(bool wantWrite, int32_t timeoutSeconds, int wakeDescriptor = -1) REQUIRES(m_networkThread);
  // The same wait up to a point in time (time_point::max() waits without a limit); a deadline that
  // has passed still looks once. For a caller whose limit runs across several waits.
  int InspectSocketUntil(bool wantWrite, std::chrono::steady_clock::time_point deadline, int wakeDescriptor = -1)
      REQUIRES(m_networkThread);
  // As left by the last InspectSocket: the socket is readable (data, peer close or error), writable
  // (room to send, or an error to collect), the wake descriptor is readable.
  bool IsReadable() const REQUIRES(m_networkThread) { return m_readable; }
  bool IsWritable() const REQUIRES(m_networkThread) { return m_writable; }
  bool IsWoken() const REQUIRES(m_networkThread) { return m_woken; }

  // One recv into buffer: the byte count (positive), 0 when the server closed the connection, -1
  // on error (a level-2 diagnostic with the error code for -1 and for 0).
  int RecvData(void* buffer, int32_t size) REQUIRES(m_networkThread);
  // One send of what the socket has room for now (called once the wait reported it writable;
  // MSG_NOSIGNAL: a closed peer never raises SIGPIPE): the byte count, possibly fewer than length;
  // -1 on error (also when there is no room at all) and 0 each write one line to log.txt.
  int SendData(const void* buffer, int32_t length) REQUIRES(m_networkThread);

  const std::string& Host() const { return m_host; }
  int32_t Port() const { return m_port; }
  // How many attempts the last Connect made: 1 when the first one connected or the name did not
  // resolve, 2 when the name lookup's attempt was made, 0 when no socket could be made.
  int32_t ConnectAttempts() const REQUIRES(m_networkThread) { return m_connectAttempts; }

 private:
  // One connect call: 0 when connected, else its errno (EBADF when Close came during it).
  int ConnectTo(uint32_t networkOrderAddress) REQUIRES(m_networkThread);
  // Notes why Connect fails; returns false for Connect to return.
  bool Fail(ConnectFailure failure) REQUIRES(m_networkThread);

  const std::string m_host;
  const int32_t m_port;
  const int32_t m_socketType;

  // The role of the thread that drives the socket; guarded by it: the wait and its results.
  ThreadRole m_networkThread{"CTCPSocket network thread"};
  // The "socket sets" of the wait, kept in the object so that a wait allocates nothing. A list of
  // descriptors (poll) rather than a select bitmap, which a descriptor number of 1024 or more would
  // overrun.
  pollfd m_waitSet[2] GUARDED_BY(m_networkThread) = {};
  bool m_readable GUARDED_BY(m_networkThread) = false;
  bool m_writable GUARDED_BY(m_networkThread) = false;
  bool m_woken GUARDED_BY(m_networkThread) = false;
  int32_t m_connectAttempts GUARDED_BY(m_networkThread) = 0;
  ConnectFailure m_connectFailure GUARDED_BY(m_networkThread) = ConnectFailure::kNone;
};
