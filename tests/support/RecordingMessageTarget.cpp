#include "tests/support/RecordingMessageTarget.h"

#include <chrono>

#include "platform/WindowMessages.h"

intptr_t RecordingMessageTarget::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Message record;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  if (message == msg::WM_STATUS_TEXT && wParam != 0) {
    record.text = reinterpret_cast<const char16_t*>(wParam);
  }
  Record(record);
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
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
  std::lock_guard<std::mutex> guard(m_mutex);
  m_handler = std::move(handler);
}

void RecordingMessageTarget::Record(Message message) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messages.push_back(std::move(message));
  m_changed.notify_all();
}

std::vector<RecordingMessageTarget::Message> RecordingMessageTarget::Messages() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_messages;
}

std::vector<std::u16string> RecordingMessageTarget::StatusTexts() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<std::u16string> texts;
  for (const Message& message : m_messages) {
    if (message.message == msg::WM_STATUS_TEXT) {
      texts.push_back(message.text);
    }
  }
  return texts;
}

int RecordingMessageTarget::Count(uint32_t message) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  int count = 0;
  for (const Message& record : m_messages) {
    count += record.message == message ? 1 : 0;
  }
  return count;
}

void RecordingMessageTarget::Clear() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messages.clear();
}

bool RecordingMessageTarget::WaitForCount(uint32_t message, int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    int seen = 0;
    for (const Message& record : m_messages) {
      seen += record.message == message ? 1 : 0;
    }
    return seen >= count;
  });
}
