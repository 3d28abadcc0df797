/*
 * A flag under a mutex, paired with a condition variable; waits only read the flag, so one Set
 * serves them all.
 */
#include "playback/live/ManualResetEvent.h"

#include <chrono>

void ManualResetEvent::Set() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_set = true;
  m_changed.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_set = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_set;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The flag is tested before sleeping, so an event already set returns true even with timeoutMs
  // 0.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_set; });
}

bool ManualResetEvent::Wait(uint32_t timeoutMs, std::stop_token stop) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, stop, std::chrono::milliseconds(timeoutMs), [&] { return m_set; });
}
