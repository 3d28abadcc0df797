/*
 * Sends the access units of one channel to a socket as bare bytes, without packets around them.
 * Deliver queues units under m_lock and wakes the writer thread, which takes them out in order and
 * sends them. The backlog is told of both steps and decides when a slow client loses its queue.
 */
#include "tools/agent-sim/RawClient.h"

#include <pthread.h>

#include <string>

#include "tools/agent-sim/Channel.h"
#include "tools/agent-sim/EventLog.h"
#include "tools/agent-sim/SendLog.h"

namespace agentsim {

RawClient::RawClient(int id, int fd, std::string peer, const ServerContext& context)
    : ClientConnection("raw " + std::to_string(id), fd, std::move(peer), context) {}

void RawClient::Start() {
  m_writer = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim-raw");
    WriteLoop();
    m_finished.store(true);
  });
  (*m_context.channels)[static_cast<size_t>(kChannel)]->Subscribe(shared_from_this());
}

// Waits for WriteLoop to return, which takes an ended connection or a failed send. The socket is
// closed only afterwards, so the writer never uses a closed descriptor.
void RawClient::Join() {
  if (m_writer.joinable()) {
    m_writer.join();
  }
  CloseSocket();
}

int RawClient::DropQueuedForEnd() {
  m_queue.clear();
  return kChannel;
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
  m_wake.NotifyAll();
  return Delivery::kQueued;
}

void RawClient::WriteLoop() {
  while (true) {
    AccessUnitPtr unit;
    {
      LockGuard guard(m_lock);
      while (!m_ended && m_queue.empty()) {
        m_wake.Wait(m_lock);
      }
      // Tested before the queue, so units still waiting when the connection ends are not sent.
      if (m_ended) {
        return;
      }
      unit = std::move(m_queue.front());
      m_queue.pop_front();
      m_backlog.Taken(*unit);
    }
    // Sent without the lock, so a slow socket does not block Deliver.
    if (!SendAll(unit->bytes.data(), unit->bytes.size())) {
      return;
    }
    if (m_context.sendLog != nullptr) {
      m_context.sendLog->Record(ClientKind::kRaw, unit->counter, SendLog::MonotonicNs());
    }
  }
}

}  // namespace agentsim
