// A window of the shell as the core sees it (MessageTarget): Send runs the window's message handler
// on the UI thread while the sender waits, Post queues it. Both go through the window's gate, so
// once the window is gone they return at once and do nothing (Send returns 0).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/MessageTarget.h"
#include "platform/qt/UiThreadGate.h"

class QtMessageTarget final : public MessageTarget {
 public:
  // The window's message map; runs on the UI thread. For a sent message, wParam and lParam are
  // valid only during the call.
  using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

  // Borrows the gate, which outlives this object.
  QtMessageTarget(UiThreadGate& gate, Handler handler);

  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  UiThreadGate& m_gate;
  const Handler m_handler;
};
