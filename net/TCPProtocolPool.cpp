/*
 * Turns the socket's byte stream into whole packets and sends queued messages back out through it.
 * Enqueue appends a copy under the lock and wakes the network thread, whose OnSendData moves one
 * message at a time into the send buffer. OnRecvData collects a length word, then its body, in one
 * buffer that TakePacket reads. Only the queue needs the lock; the buffers and their counters
 * belong to the network thread.
 */
#include "net/TCPProtocolPool.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "foundation/Logger.h"
#include "foundation/StepTrace.h"

// The descriptor is non-blocking, so ClearWake returns at once even when no wake-up is pending.
TCPProtocolPool::TCPProtocolPool(bool hostOrderLength)
    : m_hostOrderLength(hostOrderLength),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_sendBuffer(new uint8_t[wire::kMaxPacketBytes]()),
      m_recvBuffer(new uint8_t[wire::kMaxPacketBytes]()) {}

TCPProtocolPool::~TCPProtocolPool() {
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
  }
  LockGuard guard(m_lock);
  for (std::vector<uint8_t>& item : m_sendQueue) {
    // explicit_bzero, because a compiler may drop a plain memset on memory that is about to be
    // freed.
    explicit_bzero(item.data(), item.size());
  }
  explicit_bzero(m_sendBuffer.get(), static_cast<size_t>(m_sendLength));
}

void TCPProtocolPool::SetServer(const std::string& host, int32_t port) {
  m_host = host;
  m_port = port;
}

std::unique_ptr<CTCPSocket> TCPProtocolPool::CreateSocket() {
  return std::make_unique<CTCPSocket>(m_host, m_port & 0xFFFF, CTCPSocket::kSocketTypeStream);
}

int32_t TCPProtocolPool::Enqueue(const ByteBuffer& message) {
  const int32_t length = message.Length();
  // A message must fit the send buffer, and an empty one would read as a closed connection when
  // sent: neither is queued.
  if (length > wire::kMaxPacketBytes || length <= 0 || message.Data() == nullptr) {
    LogDiagnostic(2, " TCPProtocolPool Enqueue refused a message of ", length, " bytes");
    return -1;
  }
  std::vector<uint8_t> item(message.Data(), message.Data() + length);
  {
    LockGuard guard(m_lock);
    m_sendQueue.push_back(std::move(item));
    // Stored before Wake, so that the woken thread finds a count above 0 and asks for room to
    // send.
    m_queuedCount.store(static_cast<int32_t>(m_sendQueue.size()));
  }
  Wake();
  return 0;
}

void TCPProtocolPool::Wake() {
  if (m_wakeFd >= 0) {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the descriptor is readable anyway.
    (void)!::write(m_wakeFd, &one, sizeof one);
  }
}

bool TCPProtocolPool::IsSendQueueEmpty() const {
  return m_queuedCount.load() == 0;
}

bool TCPProtocolPool::IsSendPending() const {
  return m_sendOffset < m_sendLength;
}

void TCPProtocolPool::ClearWake() {
  if (m_wakeFd >= 0) {
    uint64_t count = 0;
    (void)!::read(m_wakeFd, &count, sizeof count);
  }
}

void TCPProtocolPool::StartConnection() {
  m_stage = 0;
  m_expected = wire::kLengthWordBytes;
  m_received = 0;
  // A message sent in full keeps its offset equal to its length; rewinding that one would send the
  // wiped buffer's zeros.
  if (IsSendPending()) {
    m_sendOffset = 0;
  }
}

int32_t TCPProtocolPool::OnRecvData(CTCPSocket& socket, bool* complete) {
  *complete = false;
  // For L = 10 this asks for 4 bytes first, then for 14 - 4 = 10; a short read leaves the stage as
  // it is and the next call asks for the rest.
  const int n = socket.RecvData(m_recvBuffer.get() + m_received, m_expected - m_received);
  if (n <= 0) {
    LogDiagnostic(1, "TCPProtocolPool::OnRecvData Revc Data Error , RetVal = ", n);
    return n;
  }
  m_received += n;
  if (m_received < m_expected) {
    return n;
  }

  if (m_stage == 1) {
    m_lastPacketLength = m_expected;
    m_expected = wire::kLengthWordBytes;
    m_received = 0;
    m_stage = 0;
    *complete = true;
    return n;
  }

  // The length word is in; it stays at the start of the buffer and the body is read in behind it.
  uint32_t length = 0;
  std::memcpy(&length, m_recvBuffer.get(), sizeof length);
  if (!m_hostOrderLength) {
    length = ntohl(length);
  }
  // Checked while still unsigned: a word such as 0xFFFFFFFF is refused here, before the cast and
  // the addition below could give a negative size.
  if (length > wire::kMaxPacketBodyBytes || length < wire::kMinPacketBodyBytes) {
    if (length > wire::kMaxPacketBodyBytes) {
      LogDiagnostic(1, " TCPProtocolPool Data Packet Too big ", length);
    } else {
      LogDiagnostic(1, " TCPProtocolPool Data Packet Too small ", length);
    }
    m_stage = 0;
    m_expected = wire::kLengthWordBytes;
    m_received = 0;
    return -1;
  }
  m_expected = static_cast<int32_t>(length) + wire::kLengthWordBytes;
  m_stage = 1;
  return n;
}

// Overwrites the send buffer, so it may run only when no message is pending there. The copy fits
// because Enqueue refuses anything larger.
bool TCPProtocolPool::Dequeue() {
  LockGuard guard(m_lock);
  if (m_sendQueue.empty()) {
    return false;
  }
  std::vector<uint8_t>& item = m_sendQueue.front();
  std::memcpy(m_sendBuffer.get(), item.data(), item.size());
  m_sendLength = static_cast<int32_t>(item.size());
  m_sendOffset = 0;
  explicit_bzero(item.data(), item.size());
  m_sendQueue.pop_front();
  m_queuedCount.store(static_cast<int32_t>(m_sendQueue.size()));
  return true;
}

int32_t TCPProtocolPool::OnSendData(CTCPSocket& socket) {
  if (IsSendPending() || Dequeue()) {
    // One send per call: if 60 of 100 bytes go out, the offset becomes 60 and the next call sends
    // the other 40. A failed send leaves the message pending for StartConnection to rewind.
    const int n = socket.SendData(m_sendBuffer.get() + m_sendOffset, m_sendLength - m_sendOffset);
    if (n > 0) {
      m_sendOffset += n;
    }
    if (!IsSendPending()) {
      step_trace::Mark("request_sent");
      // Gone out in full: a new connection will not send it again, and it may have been the login.
      explicit_bzero(m_sendBuffer.get(), static_cast<size_t>(m_sendLength));
    }
    return n;
  }
  LogDiagnostic(1, " TCPProtocolPool Have No Data To Send ");
  return 0;
}

// The pointer leads into the receive buffer itself, so the next OnRecvData may overwrite what it
// shows.
void TCPProtocolPool::GetPacket(const uint8_t** packet, int32_t* length) const {
  *packet = m_recvBuffer.get();
  *length = m_lastPacketLength;
}

void TCPProtocolPool::TakePacket(ByteBuffer& packet) {
  packet.Assign(m_recvBuffer.get(), m_lastPacketLength);
  packet.Rewind();
}
