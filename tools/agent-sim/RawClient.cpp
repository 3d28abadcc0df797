#include "tools/agent-sim/RawClient.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/agent-sim/Channel.h"
#include "tools/agent-sim/EventLog.h"
#include "tools/agent-sim/SendLog.h"

namespace agentsim {

RawClient::RawClient(int id, int fd, std::string peer, const ServerContext& context)
    : m_id(id),
      m_fd(fd),
      m_peer(std::move(peer)),
      m_context(context),
      m_backlog(VideoBacklog::MaxUnits(*context.options)) {}

RawClient::~RawClient() {
  if (!m_closed) {
    ::close(m_fd);
  }
}

void RawClient::Start() {
  m_writer = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-raw");
    WriteLoop();
    m_finished.store(true);
  });
  (*m_context.channels)[static_cast<size_t>(kChannel)]->Subscribe(shared_from_this());
}

void RawClient::Join() {
  if (m_writer.joinable()) {
    m_writer.join();
  }
  if (!m_closed) {
    ::close(m_fd);
    m_closed = true;
  }
}

bool RawClient::Ended() const {
  LockGuard guard(m_lock);
  return m_ended;
}

void RawClient::Log(const std::string& text) const {
  m_context.log->Add("raw " + std::to_string(m_id) + ": " + text);
}

void RawClient::End(const std::string& reason) {
  {
    LockGuard guard(m_lock);
    if (m_ended) {
      return;
    }
    m_ended = true;
    m_queue.clear();
    m_backlog.Clear();
  }
  m_wake.notify_all();
  Log("disconnect (" + reason + ")");
  ::shutdown(m_fd, SHUT_RDWR);
  (*m_context.channels)[static_cast<size_t>(kChannel)]->Unsubscribe(this);
}

RawClient::Delivery RawClient::Deliver(int channel, const AccessUnitPtr& unit) {
  {
    LockGuard guard(m_lock);
    if (m_ended || channel != kChannel) {
      return Delivery::kIgnored;
    }
    const VideoBacklog::Admission admission = m_backlog.Admit(*unit);
    if (admission.dropQueued) {
      m_queue.clear();
      Log("slow client, dropped until the next IDR");
    }
    if (!admission.queue) {
      return Delivery::kWantsIdr;
    }
    m_queue.push_back(unit);
  }
  m_wake.notify_all();
  return Delivery::kQueued;
}

void RawClient::WriteLoop() {
  while (true) {
    AccessUnitPtr unit;
    {
      LockGuard guard(m_lock);
      while (!m_ended && m_queue.empty()) {
        m_wake.wait(m_lock);
      }
      if (m_ended) {
        return;
      }
      unit = std::move(m_queue.front());
      m_queue.pop_front();
      m_backlog.Taken(*unit);
    }
    if (!SendAll(unit->bytes.data(), unit->bytes.size())) {
      return;
    }
    if (m_context.sendLog != nullptr) {
      m_context.sendLog->Record(ClientKind::kRaw, unit->counter, SendLog::MonotonicNs());
    }
  }
}

bool RawClient::SendAll(const uint8_t* bytes, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t r = ::send(m_fd, bytes + sent, n - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    End(std::string("send failed: ") + (r < 0 ? std::strerror(errno) : "nothing sent"));
    return false;
  }
  return true;
}

}  // namespace agentsim
