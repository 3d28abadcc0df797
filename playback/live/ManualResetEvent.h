// A manual-reset event: once set it stays set, waking every waiter, until Reset.
// Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Returns true when the event is set or becomes set within timeoutMs.
  bool Wait(uint32_t timeoutMs) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_set = false;
};
