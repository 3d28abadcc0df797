// Holds another process to a share of one core, as a busy or small machine would: a thread of the
// benchmark's own adds up the process's CPU time (the run time of all its threads, including those
// that have ended, from /proc/PID/task/*/schedstat) every period, stops the process (SIGSTOP)
// while it has used more than share x the time since the leash was put on, and lets it go on
// (SIGCONT) once the clock has caught up. A multi-threaded process is held to the share in all: it
// may run on several cores at once while it runs, and then stops for longer.
//
// The leash goes with its object: the thread ends and the process is let go on (SIGCONT).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

class CpuLeash {
 public:
  CpuLeash(pid_t pid, double coreShare, int periodUs = 2000);
  ~CpuLeash();
  CpuLeash(const CpuLeash&) = delete;
  CpuLeash& operator=(const CpuLeash&) = delete;

  // The share of the wall time for which the process was stopped so far. Any thread.
  double StoppedFraction() const;

 private:
  void Run();
  // The process's CPU time in nanoseconds so far.
  int64_t UsedNs();

  const pid_t m_pid;
  const double m_share;
  const int m_periodUs;
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_startNs{0};
  std::atomic<int64_t> m_stoppedNs{0};
  // The leash's thread's own: the last run time seen of every thread the process ever had.
  std::map<pid_t, int64_t> m_threadNs;
  std::thread m_thread;
};
