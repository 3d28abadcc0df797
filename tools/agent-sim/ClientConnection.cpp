/*
 * Handles the socket and the ending that both kinds of client have in common. SendAll writes on
 * the socket and calls End when that fails; End marks the client as ended, shuts the socket down
 * to wake its threads and takes it off its channel. The descriptor itself stays open until
 * CloseSocket or the destructor, so a thread still in a socket call cannot meet a reused number.
 */
#include "tools/agent-sim/ClientConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/agent-sim/Channel.h"
#include "tools/agent-sim/EventLog.h"

namespace agentsim {

ClientConnection::ClientConnection(std::string name, int fd, std::string peer, const ServerContext& context)
    : m_fd(fd),
      m_context(context),
      m_backlog(VideoBacklog::MaxUnits(*context.options)),
      m_name(std::move(name)),
      m_peer(std::move(peer)) {}

ClientConnection::~ClientConnection() {
  // A client that was never started (or never joined) still owns its socket.
  if (!m_closed) {
    ::close(m_fd);
  }
}

void ClientConnection::End(const std::string& reason) {
  int watched = -1;
  {
    LockGuard guard(m_lock);
    // Only the first caller gets past this, so its reason is the one logged.
    if (m_ended) {
      return;
    }
    m_ended = true;
    watched = DropQueuedForEnd();
    m_backlog.Clear();
  }
  m_wake.NotifyAll();
  Log("disconnect (" + reason + ")");
  // Wakes the client's threads in recv and send; the descriptor is closed by CloseSocket.
  ::shutdown(m_fd, SHUT_RDWR);
  // Done after m_lock is released: the channel holds its own lock while it delivers to this
  // client, so taking the two the other way round could deadlock.
  if (watched >= 0) {
    (*m_context.channels)[static_cast<size_t>(watched)]->Unsubscribe(this);
  }
}

bool ClientConnection::Ended() const {
  LockGuard guard(m_lock);
  return m_ended;
}

bool ClientConnection::SendAll(const uint8_t* bytes, size_t n, size_t bytesPerSend, bool pauseBetweenSends) {
  size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. With n 10 and bytesPerSend 4 the calls ask for 4, 4 and 2 bytes.
    const ssize_t r = ::send(m_fd, bytes + sent, std::min(bytesPerSend, n - sent), MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      if (pauseBetweenSends && sent < n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    // errno says something only when send returned -1.
    End(std::string("send failed: ") + (r < 0 ? std::strerror(errno) : "nothing sent"));
    return false;
  }
  return true;
}

void ClientConnection::CloseSocket() {
  if (!m_closed) {
    ::close(m_fd);
    // Keeps the destructor from closing the number again, which might by then belong to another
    // descriptor.
    m_closed = true;
  }
}

void ClientConnection::Log(const std::string& text) const {
  m_context.log->Add(m_name + ": " + text);
}

}  // namespace agentsim
