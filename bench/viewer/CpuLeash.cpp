/*
 * A thread compares the CPU time a process has used with a budget that grows with the wall clock,
 * and stops or continues the process to keep the two level. The counters read by StoppedFraction
 * are atomic, while the per-thread times belong to the leash's thread alone.
 */
#include "bench/viewer/CpuLeash.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "bench/viewer/PlayerProcess.h"
#include "bench/viewer/ProcessCpu.h"

CpuLeash::CpuLeash(pid_t pid, double coreShare, int periodUs)
    : m_pid(pid), m_share(coreShare), m_periodUs(periodUs), m_thread([this] { Run(); }) {}

CpuLeash::~CpuLeash() {
  m_stop.store(true);
  // The thread must be gone before the SIGCONT below, or it could stop the process again
  // afterwards.
  if (m_thread.joinable()) {
    m_thread.join();
  }
  ::kill(m_pid, SIGCONT);
}

// A stop still in progress is not counted until it ends.
double CpuLeash::StoppedFraction() const {
  const int64_t elapsed = MonotonicNs() - m_startNs.load();
  return elapsed > 0 ? static_cast<double>(m_stoppedNs.load()) / static_cast<double>(elapsed) : 0;
}

int64_t CpuLeash::UsedNs() {
  for (const auto& [tid, thread] : ThreadCpuOf(m_pid)) {
    int64_t& seen = m_threadNs[tid];
    // Ended threads keep their last entry, so the sum never falls.
    seen = std::max(seen, thread.runNs);
  }
  int64_t used = 0;
  for (const auto& [tid, ns] : m_threadNs) {
    used += ns;
  }
  return used;
}

void CpuLeash::Run() {
  pthread_setname_np(pthread_self(), "bench-leash");
  const int64_t start = MonotonicNs();
  const int64_t usedAtStart = UsedNs();
  m_startNs.store(start);
  bool stopped = false;
  int64_t stoppedSince = 0;
  auto next = std::chrono::steady_clock::now();
  while (!m_stop.load()) {
    const int64_t now = MonotonicNs();
    // At a share of 0.25, 100 ms allow 25 ms; a process that used 30 ms stays stopped until about
    // 120 ms.
    const double budget = m_share * static_cast<double>(now - start);
    const double used = static_cast<double>(UsedNs() - usedAtStart);
    if (!stopped && used > budget) {
      stopped = ::kill(m_pid, SIGSTOP) == 0;
      stoppedSince = now;
    } else if (stopped && used <= budget) {
      ::kill(m_pid, SIGCONT);
      stopped = false;
      m_stoppedNs.fetch_add(now - stoppedSince);
    }
    next += std::chrono::microseconds(m_periodUs);
    std::this_thread::sleep_until(next);
  }
  if (stopped) {
    m_stoppedNs.fetch_add(MonotonicNs() - stoppedSince);
  }
}
