/*
 * Speaks the wire protocol to a server on the loopback address, blocking with a time limit on its
 * waits for input. Requests are built by the wire functions, numbered from one running sequence
 * and sent whole. Replies are read as a length word and a body, then split into elements that own
 * their bytes. Raw reads take from the same socket without regard to packets, so mixing them in
 * can leave the next packet read out of step. Connect has to succeed before anything is sent or
 * read.
 */
#include "tests/tools/SimClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/ByteBuffer.h"
#include "wire/WireMessages.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever". With 0 it still reports
// input that is already there.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Copies each element out of the packet as WalkPacket meets it. The vector belongs to the caller
// and has to outlive the walk.
class Collector : public wire::ElementHandler {
 public:
  explicit Collector(std::vector<SimClient::Element>* out) : m_out(out) {}
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) override {
    SimClient::Element e;
    e.type = type;
    e.length = valueLength;
    // An element may claim more than the packet holds. With a length of 100 and 12 bytes left,
    // length stays 100 and value gets 12 bytes, so the copy stays within the packet.
    const int32_t held = std::min<int32_t>(valueLength, reader.Remaining());
    e.value.assign(reader.Data() + reader.ReadPosition(), reader.Data() + reader.ReadPosition() + held);
    m_out->push_back(std::move(e));
    return false;  // skipped by its length, as an unknown element
  }

 private:
  std::vector<SimClient::Element>* m_out;
};

}  // namespace

SimClient::~SimClient() {
  Close();
}

bool SimClient::Connect(uint16_t port, int receiveBufferBytes) {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    return false;
  }
  // Set before connecting, because TCP settles its window scaling in the handshake. Zero or less
  // keeps the system's default size.
  if (receiveBufferBytes > 0) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  m_sequence = 1;
  m_receiveCalls = 0;
  return true;
}

void SimClient::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // Makes a second Close do nothing, as when the destructor follows an explicit one. The number
    // may by then belong to another open file.
    m_fd = -1;
  }
}

// Ends one direction only: the server reads an end of stream, while its replies can still be
// received here.
void SimClient::ShutdownSending() {
  if (m_fd >= 0) {
    ::shutdown(m_fd, SHUT_WR);
  }
}

bool SimClient::SendBytes(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program. A send may take part of the bytes, hence the loop.
    const ssize_t r = ::send(m_fd, p + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    sent += static_cast<size_t>(r);
  }
  return true;
}

// True means that the bytes went to the system, not that the login was accepted; the answer has to
// be read separately. The sequence number is used up even if sending fails.
bool SimClient::Login(const std::string& user, const std::string& password, uint8_t channel) {
  ByteBuffer packet;
  wire::BuildLoginPacket(packet, m_sequence++, user, password, channel);
  return SendBytes(packet.Data(), static_cast<size_t>(packet.Length()));
}

bool SimClient::RequestChannel(uint8_t source, uint8_t destination) {
  ByteBuffer packet;
  wire::BuildChannelRequestPacket(packet, m_sequence++, source, destination);
  return SendBytes(packet.Data(), static_cast<size_t>(packet.Length()));
}

bool SimClient::Ptz(uint8_t channel, uint8_t command) {
  ByteBuffer packet;
  wire::BuildPtzControlPacket(packet, m_sequence++, channel, command);
  return SendBytes(packet.Data(), static_cast<size_t>(packet.Length()));
}

// One deadline covers all n bytes, however many pieces they come in. After a failure, the bytes
// already received are gone from the stream.
bool SimClient::ReadExact(uint8_t* destination, size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  while (got < n) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return false;
    }
    const ssize_t r = ::recv(m_fd, destination + got, n - got, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    ++m_receiveCalls;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool SimClient::ReadPacket(Packet* packet, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t word[4];
  if (m_fd < 0 || !ReadExact(word, 4, timeoutMs)) {
    return false;
  }
  m_lastLengthWord = wire::GetBigU32(word);
  // Checked before the body's memory is set aside, so a huge length costs nothing. The body stays
  // unread, and the refused length stays in m_lastLengthWord.
  if (m_lastLengthWord > wire::kMaxPacketBodyBytes) {
    return false;
  }
  packet->bytes.assign(word, word + 4);
  packet->bytes.resize(4 + m_lastLengthWord);
  if (!ReadExact(packet->bytes.data() + 4, m_lastLengthWord, RemainingMs(deadline) + 1)) {
    return false;
  }
  // The sequence is the first four bytes of the body; a shorter body gives 0. With a length word
  // of 20, bytes holds 24 and the sequence lies at offsets 4 to 7.
  packet->sequence = m_lastLengthWord >= 4 ? wire::GetU32(packet->bytes.data() + 4) : 0;
  packet->elements.clear();
  Collector collector(&packet->elements);
  ByteBuffer reader(packet->bytes.data(), static_cast<int32_t>(packet->bytes.size()));
  wire::WalkPacket(reader, collector);
  return true;
}

// Packets read on the way are dropped, as are the other elements of the matching one. Wait for
// elements in the order they arrive.
bool SimClient::WaitForElement(uint16_t type, Element* element, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Packet packet;
  while (RemainingMs(deadline) > 0) {
    if (!ReadPacket(&packet, RemainingMs(deadline))) {
      return false;
    }
    for (const Element& e : packet.elements) {
      if (e.type == type) {
        *element = e;
        return true;
      }
    }
  }
  return false;
}

// Returns what it has on a timeout, a close or an error, so the caller has to check the size. It
// takes no more than n bytes off the stream.
std::vector<uint8_t> SimClient::ReadBytes(size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  while (bytes.size() < n) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) {
      break;
    }
    const ssize_t r = ::recv(m_fd, block, std::min(sizeof block, n - bytes.size()), 0);
    if (r <= 0) {
      break;
    }
    ++m_receiveCalls;
    bytes.insert(bytes.end(), block, block + r);
  }
  return bytes;
}

bool SimClient::WaitForClose(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t block[65536];
  while (true) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready <= 0) {
      return false;
    }
    const ssize_t r = ::recv(m_fd, block, sizeof block, 0);
    // The end shows up only after the data before it, so that is read and thrown away. A reset
    // counts as a close too: a server that closes with input unread may send one.
    if (r == 0 || (r < 0 && errno == ECONNRESET)) {
      return true;
    }
  }
}

// Takes nothing off the stream. A closed connection is readable as well, so it does not count as
// quiet.
bool SimClient::QuietFor(int ms) {
  pollfd p{m_fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}
