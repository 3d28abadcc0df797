/*
 * Records each box, then blocks the caller while held, then takes the oldest queued answer or the
 * default. One lock guards record, script and hold flag, and one condition serves both the callers
 * blocked in Show and the tests waiting for a box.
 */
#include "tests/support/ScriptedMessageBoxService.h"

#include <chrono>

int ScriptedMessageBoxService::Show(std::u16string_view text, std::u16string_view caption, uint32_t style) {
  LockGuard guard(m_lock);
  m_shown.push_back(Box{std::u16string(text), std::u16string(caption), style});
  m_changed.NotifyAll();
  // A new box also notifies this condition, so a wake-up does not mean Release: the flag is tested
  // again.
  while (m_held) {
    m_changed.Wait(m_lock);
  }
  // The answer is chosen after the hold ends, so one pushed meanwhile still counts.
  if (m_answers.empty()) {
    return m_defaultAnswer;
  }
  const int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

void ScriptedMessageBoxService::PushAnswer(int answer) {
  LockGuard guard(m_lock);
  m_answers.push_back(answer);
}

void ScriptedMessageBoxService::SetDefaultAnswer(int answer) {
  LockGuard guard(m_lock);
  m_defaultAnswer = answer;
}

void ScriptedMessageBoxService::Hold() {
  LockGuard guard(m_lock);
  m_held = true;
}

void ScriptedMessageBoxService::Release() {
  LockGuard guard(m_lock);
  m_held = false;
  m_changed.NotifyAll();
}

std::vector<ScriptedMessageBoxService::Box> ScriptedMessageBoxService::Shown() const {
  LockGuard guard(m_lock);
  return m_shown;
}

bool ScriptedMessageBoxService::WaitForShown(int count, int timeoutMs) const {
  LockGuard guard(m_lock);
  const auto deadline = Condition::Clock::now() + std::chrono::milliseconds(timeoutMs);
  return m_changed.WaitUntil(m_lock, deadline,
                             [&]() REQUIRES(m_lock) { return static_cast<int>(m_shown.size()) >= count; });
}
