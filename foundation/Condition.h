// A condition over a Lock: a thread that holds the lock sleeps until another thread has changed
// what the lock guards and notifies. Every wait leaves the lock while it sleeps and holds it again
// when it returns. A wait without a predicate may return although nothing changed, so its caller
// looks at the guarded state again in a loop; the forms with a predicate loop themselves.
//
// Any thread. NotifyAll may be called with or without the lock held; a waiter cannot miss a change
// made under the lock before the notification.
#pragma once

#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <utility>

#include "foundation/Lock.h"
#include "foundation/ThreadAnnotations.h"

class Condition {
 public:
  using Clock = std::chrono::steady_clock;

  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void Wait(Lock& lock) REQUIRES(lock);
  // As Wait, but returns at the deadline at the latest: false when the deadline has passed.
  bool WaitUntil(Lock& lock, Clock::time_point deadline) REQUIRES(lock);

  // Waits until ready() is true or the deadline has passed, and returns ready(). ready runs with
  // the lock held; a lambda that reads guarded members says so: [&]() REQUIRES(m_lock) { ... }.
  template <typename Predicate>
  bool WaitUntil(Lock& lock, Clock::time_point deadline, Predicate ready) REQUIRES(lock) {
    return m_waiters.wait_until(lock, deadline, std::move(ready));
  }
  // As above, and a stop requested on stop (before or during the wait) ends the wait at once.
  template <typename Predicate>
  bool WaitUntil(Lock& lock, Clock::time_point deadline, std::stop_token stop, Predicate ready) REQUIRES(lock) {
    return m_waiters.wait_until(lock, std::move(stop), deadline, std::move(ready));
  }

  // Wakes every thread that waits.
  void NotifyAll();

 private:
  // condition_variable_any: it waits on Lock, and its waits can be ended by a stop request.
  std::condition_variable_any m_waiters;
};
