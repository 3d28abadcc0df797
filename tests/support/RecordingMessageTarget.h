// A window for tests: records every message sent or posted to it, in order, from any thread.
// WM_STATUS_TEXT's text is copied during the Send, while it is valid. An optional handler runs on
// the sending thread (outside the fake's lock) and gives Send its result, so a test can act as the
// main window does (for example start a reconnect on WM_LINK_DOWN) or hold the sender for a while.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "platform/MessageTarget.h"

class RecordingMessageTarget : public MessageTarget {
 public:
  struct Message {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::u16string text;  // WM_STATUS_TEXT only
    bool posted = false;
  };
  using Handler = std::function<intptr_t(const Message&)>;

  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Runs on the thread that sends, after the message was recorded. Set before the messages come.
  void SetHandler(Handler handler);

  std::vector<Message> Messages() const;
  // The texts of every WM_STATUS_TEXT, in order.
  std::vector<std::u16string> StatusTexts() const;
  int Count(uint32_t message) const;
  void Clear();

  // Waits until at least count messages of this number were recorded; false after timeoutMs.
  bool WaitForCount(uint32_t message, int count, int timeoutMs) const;

 private:
  void Record(Message message);

  mutable Lock m_lock;
  mutable Condition m_changed;
  std::vector<Message> m_messages GUARDED_BY(m_lock);
  Handler m_handler GUARDED_BY(m_lock);
};
