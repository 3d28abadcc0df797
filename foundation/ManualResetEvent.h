// A manual-reset event: once set it stays set, waking every waiter, until Reset.
// Any thread.
#pragma once

#include <cstdint>
#include <stop_token>

#include "foundation/Condition.h"
#include "foundation/Lock.h"

class ManualResetEvent {
 public:
  void Set() EXCLUDES(m_lock);
  void Reset() EXCLUDES(m_lock);
  bool IsSet() const EXCLUDES(m_lock);
  // Returns true when the event is set or becomes set within timeoutMs.
  bool Wait(uint32_t timeoutMs) const EXCLUDES(m_lock);
  // As Wait, but a stop requested on stop (before or during the wait) ends it at once: the result
  // is then whether the event is set at that moment.
  bool Wait(uint32_t timeoutMs, std::stop_token stop) const EXCLUDES(m_lock);

 private:
  mutable Lock m_lock;
  mutable Condition m_changed;
  bool m_set GUARDED_BY(m_lock) = false;
};
