// The lock and its scope guard. A plain (non-recursive) mutex: no path of the system re-enters a
// lock it holds. Annotated so that clang checks every GUARDED_BY member at compile time.
#pragma once

#include <mutex>

#include "foundation/ThreadAnnotations.h"

class CAPABILITY("mutex") Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Enter() ACQUIRE() { m_mutex.lock(); }
  void Leave() RELEASE() { m_mutex.unlock(); }
  bool TryEnter() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

  // For std::condition_variable_any and other standard waiters.
  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Enters the lock on construction and leaves it on destruction.
class SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lock& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.Enter(); }
  ~LockGuard() RELEASE() { m_lock.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& m_lock;
};
