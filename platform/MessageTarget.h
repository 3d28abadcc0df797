// A window as the core sees it: somewhere to send and post messages (see WindowMessages.h).
// The Qt shell makes Send a blocking queued call onto the UI thread (a direct call when made from the
// UI thread itself) and Post a queued call; once the window is gone both return at once and do
// nothing. Tests implement it with a recording fake.
#pragma once

#include <cstdint>
#include <string_view>

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Delivers the message and returns once the target has handled it; returns the handler's result.
  // Any thread. The caller must hold no lock that the UI thread may need.
  virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Queues the message and returns at once; false when it could not be queued. Any thread.
  virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// Sends WM_STATUS_TEXT with a terminated copy of text.
void SendStatusText(MessageTarget& target, std::u16string_view text);
