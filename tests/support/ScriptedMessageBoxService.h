// A message box for tests: records what it was asked to show and answers from a script (the
// answers queued with PushAnswer, then the default answer). While held, Show blocks its caller
// until Release, as a box waits for the user.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBoxService.h"

class ScriptedMessageBoxService : public MessageBoxService {
 public:
  struct Box {
    std::u16string text;
    std::u16string caption;
    uint32_t style = 0;
  };

  int Show(std::u16string_view text, std::u16string_view caption, uint32_t style) override;

  void PushAnswer(int answer);
  void SetDefaultAnswer(int answer);
  // While held, every Show waits (after it was recorded) until Release.
  void Hold();
  void Release();

  std::vector<Box> Shown() const;
  // Waits until at least count boxes were shown; false after timeoutMs.
  bool WaitForShown(int count, int timeoutMs) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Box> m_shown;
  std::deque<int> m_answers;
  int m_defaultAnswer = mb::kAnswerOk;
  bool m_held = false;
};
