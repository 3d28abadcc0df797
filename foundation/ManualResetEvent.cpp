/*
 * Lets threads wait for a flag that another thread raises. Set changes the flag and notifies under
 * the lock that waiters test it with, so the change cannot slip between a waiter's test and its
 * sleep.
 */
#include "foundation/ManualResetEvent.h"

#include <chrono>

namespace {

Condition::Clock::time_point DeadlineAfter(uint32_t timeoutMs) {
  return Condition::Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

void ManualResetEvent::Set() {
  LockGuard guard(m_lock);
  m_set = true;
  m_changed.NotifyAll();
}

void ManualResetEvent::Reset() {
  LockGuard guard(m_lock);
  m_set = false;
}

bool ManualResetEvent::IsSet() const {
  LockGuard guard(m_lock);
  return m_set;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs) const {
  LockGuard guard(m_lock);
  // The deadline is computed after the lock is taken, so time spent getting the lock is not
  // counted.
  return m_changed.WaitUntil(m_lock, DeadlineAfter(timeoutMs), [&]() REQUIRES(m_lock) { return m_set; });
}

bool ManualResetEvent::Wait(uint32_t timeoutMs, std::stop_token stop) const {
  LockGuard guard(m_lock);
  return m_changed.WaitUntil(m_lock, DeadlineAfter(timeoutMs), std::move(stop),
                             [&]() REQUIRES(m_lock) { return m_set; });
}
