/*
 * Appends each sent or posted message to one list and wakes the threads that wait on it. Send and
 * Post both go through Record, but only Send runs the handler and returns its result; Post reports
 * success. The queries read the same list under the same lock, so they see whole records in
 * arrival order.
 */
#include "tests/support/RecordingMessageTarget.h"

#include <chrono>

#include "platform/WindowMessages.h"

intptr_t RecordingMessageTarget::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Message record;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  // A zero wParam leaves the text empty, because a string cannot be built from a null pointer.
  if (message == msg::WM_STATUS_TEXT && wParam != 0) {
    record.text = reinterpret_cast<const char16_t*>(wParam);
  }
  Record(record);
  Handler handler;
  {
    // The handler is copied under the lock and called after it is released, so it may call
    // Messages, Count or Send itself, and a handler that blocks does not stop other threads from
    // recording.
    LockGuard guard(m_lock);
    handler = m_handler;
  }
  return handler ? handler(record) : 0;
}

bool RecordingMessageTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Message record;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  record.posted = true;
  Record(record);
  return true;
}

void RecordingMessageTarget::SetHandler(Handler handler) {
  LockGuard guard(m_lock);
  m_handler = std::move(handler);
}

void RecordingMessageTarget::Record(Message message) {
  LockGuard guard(m_lock);
  m_messages.push_back(std::move(message));
  m_changed.NotifyAll();
}

std::vector<RecordingMessageTarget::Message> RecordingMessageTarget::Messages() const {
  LockGuard guard(m_lock);
  return m_messages;
}

std::vector<std::u16string> RecordingMessageTarget::StatusTexts() const {
  LockGuard guard(m_lock);
  std::vector<std::u16string> texts;
  for (const Message& message : m_messages) {
    if (message.message == msg::WM_STATUS_TEXT) {
      texts.push_back(message.text);
    }
  }
  return texts;
}

int RecordingMessageTarget::Count(uint32_t message) const {
  LockGuard guard(m_lock);
  int count = 0;
  for (const Message& record : m_messages) {
    count += record.message == message ? 1 : 0;
  }
  return count;
}

void RecordingMessageTarget::Clear() {
  LockGuard guard(m_lock);
  m_messages.clear();
}

// The total is recounted from the list, so messages recorded before the call count too, and those
// removed by Clear no longer do.
bool RecordingMessageTarget::WaitForCount(uint32_t message, int count, int timeoutMs) const {
  LockGuard guard(m_lock);
  const auto deadline = Condition::Clock::now() + std::chrono::milliseconds(timeoutMs);
  return m_changed.WaitUntil(m_lock, deadline, [&]() REQUIRES(m_lock) {
    int seen = 0;
    for (const Message& record : m_messages) {
      seen += record.message == message ? 1 : 0;
    }
    return seen >= count;
  });
}
