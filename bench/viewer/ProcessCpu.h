// The CPU time and the memory of another process, read from /proc: the whole process (utime + stime, every
// thread it ever had) and each of its threads now (scheduler run time in nanoseconds and how often
// it was switched out, which tells a thread that wakes a thousand times a second from one that
// computes).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// utime + stime of /proc/PID/stat in seconds; -1 when the process is gone.
double ProcessCpuSeconds(pid_t pid);
// The resident memory (VmRSS of /proc/PID/status) in KiB; -1 when the process is gone.
int64_t ResidentKiB(pid_t pid);

struct ThreadCpu {
  std::string name;
  int64_t runNs = 0;     // /proc/PID/task/TID/schedstat, first field
  int64_t switches = 0;  // voluntary + involuntary context switches
};

// The threads of a process now, by thread id.
std::map<pid_t, ThreadCpu> ThreadCpuOf(pid_t pid);

struct ThreadUse {
  pid_t tid = 0;
  std::string name;
  double corePercent = 0;  // of one core, over the interval
  double wakeupsPerSecond = 0;
};

// What each thread spent between two readings taken `seconds` apart, the busiest first. A thread
// that was not there at the first reading counts from zero.
std::vector<ThreadUse> ThreadUseBetween(const std::map<pid_t, ThreadCpu>& before,
                                        const std::map<pid_t, ThreadCpu>& after, double seconds);
