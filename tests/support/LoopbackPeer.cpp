/*
 * Provides plain loopback TCP ends for tests: a listener hands out connected peers, and a peer
 * sends, reads and watches for the close. Each object owns its descriptor and uses -1 for none,
 * which is what makes Close repeatable. Reads first wait in WaitReadable against one deadline, so
 * a silent other side cannot block a test. Further helpers supply a listener with no room left, a
 * port nobody listens on, and packets with a length in front.
 */
#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Held at 0 because a negative time-out would make poll wait without limit; 0 still picks up data
// that is already there.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Also true when the other side closed or the connection failed. The recv that follows has to tell
// these from data.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  int result;
  do {
    result = ::poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

}  // namespace

LoopbackPeer::~LoopbackPeer() {
  Close();
}

// The descriptor this peer held is closed first, and the source is left with -1, so no descriptor
// is closed twice.
LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

bool LoopbackPeer::SendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of SIGPIPE.
    // send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Returns what it has when time runs out or the connection ends, so a caller recognises failure by
// a result shorter than n.
std::string LoopbackPeer::ReadExactly(size_t n, int timeoutMs) {
  std::string bytes;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char chunk[65536];
  while (bytes.size() < n) {
    if (!WaitReadable(m_fd, MillisecondsLeft(deadline))) {
      break;
    }
    // Never asks for more than is missing, so later bytes stay in the socket for the next read.
    // For 70000 bytes the requests are at most 65536 and then the rest.
    const size_t want = std::min(sizeof chunk, n - bytes.size());
    const ssize_t got = ::recv(m_fd, chunk, want, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

// Data that arrives before the close is thrown away. A reset counts as a close too.
bool LoopbackPeer::WaitForClose(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char chunk[4096];
  for (;;) {
    if (!WaitReadable(m_fd, MillisecondsLeft(deadline))) {
      return false;
    }
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return true;
    }
  }
}

// A close within waitMs makes the socket readable and so counts as not silent.
bool LoopbackPeer::StaysSilent(int waitMs) {
  return !WaitReadable(m_fd, waitMs);
}

void LoopbackPeer::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

LoopbackListener::LoopbackListener(int receiveBufferBytes) : LoopbackListener(0, receiveBufferBytes) {}

// Port 0 lets the system choose a free port, which getsockname then reports.
LoopbackListener::LoopbackListener(uint16_t port, int receiveBufferBytes) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    return;
  }
  // Lets a test bind a port again while old connections on it are still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, because accepted sockets inherit the size and TCP settles its window
  // scaling during the handshake.
  if (receiveBufferBytes > 0) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 1024) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Close();
    return;
  }
  m_port = ntohs(address.sin_port);
}

LoopbackListener LoopbackListener::OnPort(uint16_t port) {
  return LoopbackListener(port, 0);
}

LoopbackListener::~LoopbackListener() {
  Close();
}

LoopbackPeer LoopbackListener::Accept(int timeoutMs) {
  if (m_fd < 0 || !WaitReadable(m_fd, timeoutMs)) {
    return LoopbackPeer();
  }
  // Close-on-exec is not inherited from the listener and has to be asked for again.
  return LoopbackPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

// Leaves the connection in the queue, so a later Accept still gets it.
bool LoopbackListener::HasPending(int waitMs) {
  return m_fd >= 0 && WaitReadable(m_fd, waitMs);
}

void LoopbackListener::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// The filler's connection is never accepted and keeps the queue full, so further connection
// attempts get no answer. m_ready is true only if each step worked; the filler must come last
// because it needs the port getsockname delivers.
FullListener::FullListener() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A backlog of 0 holds one connection, which the filler takes.
  m_ready = m_listener >= 0 && m_filler >= 0 &&
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 0) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  m_port = ntohs(address.sin_port);
}

FullListener::~FullListener() {
  for (int fd : {m_filler, m_listener}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

// The system picks the port, and closing the probe makes connections to it fail for as long as
// nobody else binds it.
uint16_t UnusedLoopbackPort() {
  LoopbackListener probe;
  const uint16_t port = probe.Port();
  probe.Close();
  return port;
}

// Puts the highest byte first: 258 becomes 00 00 01 02.
std::string LengthWord(uint32_t length) {
  std::string bytes(4, '\0');
  bytes[0] = static_cast<char>(length >> 24);
  bytes[1] = static_cast<char>(length >> 16);
  bytes[2] = static_cast<char>(length >> 8);
  bytes[3] = static_cast<char>(length);
  return bytes;
}

// The length counts the body without its own four bytes. Body bytes count up from first and wrap
// after 255: four bytes from 254 are FE FF 00 01.
std::string FramedPacket(uint32_t bodyBytes, uint8_t first) {
  std::string bytes = LengthWord(bodyBytes);
  for (uint32_t i = 0; i < bodyBytes; ++i) {
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(first + i)));
  }
  return bytes;
}
