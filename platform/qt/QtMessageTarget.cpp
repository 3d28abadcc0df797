/*
 * Routes both kinds of message through the gate to one handler.
 */
#include "platform/qt/QtMessageTarget.h"

#include <utility>

QtMessageTarget::QtMessageTarget(UiThreadGate& gate, Handler handler) : m_gate(gate), m_handler(std::move(handler)) {}

intptr_t QtMessageTarget::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return m_gate.Call([&] { return m_handler(message, wParam, lParam); }, 0);
}

bool QtMessageTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The queued call owns this copy, so it needs nothing from this object when it runs later.
  const Handler handler = m_handler;
  return m_gate.Post([handler, message, wParam, lParam] { handler(message, wParam, lParam); });
}
