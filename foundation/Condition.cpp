/*
 * Forwards to a condition_variable_any; true from WaitUntil may mean a spurious wake-up, not a
 * notification.
 */
#include "foundation/Condition.h"

void Condition::Wait(Lock& lock) {
  m_waiters.wait(lock);
}

bool Condition::WaitUntil(Lock& lock, Clock::time_point deadline) {
  return m_waiters.wait_until(lock, deadline) == std::cv_status::no_timeout;
}

void Condition::NotifyAll() {
  m_waiters.notify_all();
}
