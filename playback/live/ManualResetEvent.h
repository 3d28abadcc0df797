// A manual-reset event: once set it stays set, waking every waiter, until Reset.
// Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Returns true when the event is set or becomes set within timeoutMs.
  bool Wait(uint32_t timeoutMs) const;
  // As Wait, but a stop requested on stop (before or during the wait) ends it at once: the result
  // is then whether the event is set at that moment.
  bool Wait(uint32_t timeoutMs, std::stop_token stop) const;

 private:
  mutable std::mutex m_mutex;
  // condition_variable_any: its waits can also be woken by a stop request.
  mutable std::condition_variable_any m_changed;
  bool m_set = false;
};
