#include "tests/support/ScriptedMessageBoxService.h"

#include <chrono>

int ScriptedMessageBoxService::Show(std::u16string_view text, std::u16string_view caption,
                                    uint32_t style) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_shown.push_back(Box{std::u16string(text), std::u16string(caption), style});
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return !m_held; });
  if (m_answers.empty()) {
    return m_defaultAnswer;
  }
  const int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

void ScriptedMessageBoxService::PushAnswer(int answer) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_answers.push_back(answer);
}

void ScriptedMessageBoxService::SetDefaultAnswer(int answer) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_defaultAnswer = answer;
}

void ScriptedMessageBoxService::Hold() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_held = true;
}

void ScriptedMessageBoxService::Release() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_held = false;
  m_changed.notify_all();
}

std::vector<ScriptedMessageBoxService::Box> ScriptedMessageBoxService::Shown() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_shown;
}

bool ScriptedMessageBoxService::WaitForShown(int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return static_cast<int>(m_shown.size()) >= count; });
}
