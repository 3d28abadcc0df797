/*
 * Wraps each event in a lambda for the gate and picks its captures by how the event travels.
 * Waiting events borrow from the caller's stack, while posted ones carry copies.
 */
#include "ui/events/GateSessionObserver.h"

#include <utility>

GateSessionObserver::GateSessionObserver(UiThreadGate& gate, Handlers handlers)
    : m_gate(gate), m_handlers(std::move(handlers)) {}

void GateSessionObserver::OnStatusText(std::u16string text) {
  if (m_handlers.statusText) {
    // Capturing by reference relies on Call not returning while the handler runs, so text outlives
    // its use. The zero merely fills Call's result.
    m_gate.Call([&] {
      m_handlers.statusText(text);
      return intptr_t{0};
    });
  }
}

void GateSessionObserver::OnLinkDown() {
  if (m_handlers.linkDown) {
    m_gate.Call([&] {
      m_handlers.linkDown();
      return intptr_t{0};
    });
  }
}

void GateSessionObserver::OnLoginRefused() {
  if (m_handlers.loginRefused) {
    m_gate.Call([&] {
      m_handlers.loginRefused();
      return intptr_t{0};
    });
  }
}

void GateSessionObserver::OnServerInfo(wire::ServerInfoBlock block) {
  if (m_handlers.serverInfo) {
    // The handler is copied along with the block, so the queued lambda uses nothing of this object
    // when it runs later.
    m_gate.Post([handler = m_handlers.serverInfo, block] { handler(block); });
  }
}

void GateSessionObserver::OnStreamStable() {
  if (m_handlers.streamStable) {
    m_gate.Post([handler = m_handlers.streamStable] { handler(); });
  }
}

void GateSessionObserver::OnCheckFinished(CheckResult result) {
  if (m_handlers.checkFinished) {
    m_gate.Post([handler = m_handlers.checkFinished, result] { handler(result); });
  }
}
