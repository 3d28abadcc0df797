/*
 * Runs a virtual body on a pthread that can be started again after it ends. Two facts are tracked
 * apart: m_hasThread says a thread is still to be joined, m_finished that its body has returned.
 */
#include "foundation/WorkerThread.h"

#include <cerrno>
#include <ctime>

WorkerThread::WorkerThread(std::string name) : m_name(std::move(name)) {}

WorkerThread::~WorkerThread() {
  // An ended thread that nobody collected still holds its resources; a running one would use a
  // destroyed object, which the owners' stop order rules out.
  if (m_hasThread && m_finished.load()) {
    pthread_join(m_thread, nullptr);
  }
}

void WorkerThread::SetThreadEnd() {
  m_bThreadEnd.store(true);
}

bool WorkerThread::IsAlive() {
  return m_hasThread && !m_finished.load();
}

uint32_t WorkerThread::Run() {
  return 0;
}

bool WorkerThread::Start() {
  if (IsAlive()) {
    return false;
  }
  m_bThreadEnd.store(false);
  if (m_hasThread) {
    pthread_join(m_thread, nullptr);
    m_hasThread = false;
  }
  // Cleared before the thread exists; clearing it afterwards could overwrite the true set by a
  // body that returns at once.
  m_finished.store(false);
  if (pthread_create(&m_thread, nullptr, &WorkerThread::Entry, this) != 0) {
    m_finished.store(true);
    return false;
  }
  m_hasThread = true;
  return true;
}

bool WorkerThread::WaitForExit(uint32_t timeoutMs) {
  if (!m_hasThread) {
    return true;
  }
  if (timeoutMs == kInfinite) {
    pthread_join(m_thread, nullptr);
  } else {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // The timed join takes an absolute time with nanoseconds below one second. Adding 2500 ms to
    // 10.7 s gives 12 s and 1200000000 ns, carried to 13.2 s.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(m_thread, nullptr, &deadline) != 0) {
      return false;
    }
  }
  m_hasThread = false;
  return true;
}

void* WorkerThread::Entry(void* self) {
  auto* thread = static_cast<WorkerThread*>(self);
  // Linux limits a thread name to 16 bytes with its terminator, and a longer one would be refused.
  pthread_setname_np(pthread_self(), thread->m_name.substr(0, 15).c_str());
  const uint32_t result = thread->Run();
  thread->m_finished.store(true);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}
