// A message box for tests: records what it was asked to show and answers from a script (the
// answers queued with PushAnswer, then the default answer). While held, Show blocks its caller
// until Release, as a box waits for the user.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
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
  mutable Lock m_lock;
  mutable Condition m_changed;
  std::vector<Box> m_shown GUARDED_BY(m_lock);
  std::deque<int> m_answers GUARDED_BY(m_lock);
  int m_defaultAnswer GUARDED_BY(m_lock) = mb::kAnswerOk;
  bool m_held GUARDED_BY(m_lock) = false;
};
