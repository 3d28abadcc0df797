// The far end of byte-level transport tests: a listening socket on 127.0.0.1 with a port the kernel
// chose, and the accepted connections, driven byte by byte by the test. For faults that a real agent
// server cannot produce (split length words, oversized packets, a peer that does not read).
//
// Not thread-safe: a listener or a peer belongs to one thread at a time, apart from Close.
#pragma once

#include <cstdint>
#include <string>

// A connected descriptor of the test's side, closed with the object.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int fd = -1) : m_fd(fd) {}
  ~LoopbackPeer();
  LoopbackPeer(LoopbackPeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // Sends all bytes (blocking); false on error.
  bool SendAll(const std::string& bytes);
  // Reads exactly n bytes, waiting at most timeoutMs in all; returns what arrived (fewer on time-out,
  // error or close).
  std::string ReadExactly(size_t n, int timeoutMs = 5000);
  // True when the other side closed (a read returns 0 or fails) within timeoutMs; bytes that arrive
  // meanwhile are discarded.
  bool WaitForClose(int timeoutMs = 5000);
  // True when nothing arrives within waitMs.
  bool StaysSilent(int waitMs);
  void Close();

 private:
  int m_fd;
};

class LoopbackListener {
 public:
  // receiveBufferBytes > 0: SO_RCVBUF of the listener, which accepted connections inherit.
  explicit LoopbackListener(int receiveBufferBytes = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on the given port instead of a free one (a port taken from UnusedLoopbackPort).
  static LoopbackListener OnPort(uint16_t port);

  uint16_t Port() const { return m_port; }
  bool IsListening() const { return m_fd >= 0; }
  // Waits at most timeoutMs for a connection; a closed peer when none came.
  LoopbackPeer Accept(int timeoutMs = 5000);
  // True when a connection is waiting to be accepted within waitMs.
  bool HasPending(int waitMs);
  void Close();

 private:
  LoopbackListener(uint16_t port, int receiveBufferBytes);

  int m_fd = -1;
  uint16_t m_port = 0;
};

// A port on 127.0.0.1 where nobody listens: a socket bound to port 0, its port read, then closed.
uint16_t UnusedLoopbackPort();

// A listener on 127.0.0.1 whose accept queue is full: the kernel drops further connection requests,
// so a connect to it stays pending (it would give up only after a couple of minutes): a server
// that never answers.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  bool IsReady() const { return m_ready; }
  uint16_t Port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_filler = -1;
  bool m_ready = false;
  uint16_t m_port = 0;
};

// A length word (big-endian) and a body of n bytes counting up from first.
std::string FramedPacket(uint32_t bodyBytes, uint8_t first = 0);
// The four bytes of a big-endian length word.
std::string LengthWord(uint32_t length);
