/*
 * Reads a process's CPU time, resident memory and thread counters from Linux's /proc text files,
 * and turns two thread readings into rates. Files go through ReadText, whose empty result for an
 * unreadable file becomes -1 for the whole process and zeros for a thread. The thread counters are
 * running totals, so ThreadCpuOf is called twice and ThreadUseBetween gets both maps with the time
 * between them.
 */
#include "bench/viewer/ProcessCpu.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value of a "name:\tvalue" line of a status file, 0 when there is none.
int64_t StatusValue(const std::string& status, const std::string& name) {
  // Matches anywhere in the text, even inside a longer name: "voluntary_ctxt_switches" is also the
  // tail of the nonvoluntary line, and is found rightly because the kernel writes the voluntary
  // line first.
  const size_t at = status.find(name + ":");
  // atoll skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + name.size() + 1);
}

}  // namespace

int64_t ResidentKiB(pid_t pid) {
  const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  // A process without a VmRSS line, such as a zombie, gives 0 rather than -1.
  return status.empty() ? -1 : StatusValue(status, "VmRSS");
}

double ProcessCpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The command name, in parentheses, may hold spaces: the fields are counted after its end.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) {
    return -1;
  }
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && (fields >> field); ++index) {
    if (index == 14) {
      utime = std::atoll(field.c_str());
    } else if (index == 15) {
      stime = std::atoll(field.c_str());
    }
  }
  // The fields count clock ticks: at 100 per second, 250 + 50 ticks are 3 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<pid_t, ThreadCpu> ThreadCpuOf(pid_t pid) {
  std::map<pid_t, ThreadCpu> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return threads;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") {
      continue;
    }
    ThreadCpu thread;
    thread.name = ReadText(folder + "/" + tid + "/comm");
    if (!thread.name.empty() && thread.name.back() == '\n') {
      thread.name.pop_back();
    }
    // atoll stops at the first space, which picks out the first field.
    thread.runNs = std::atoll(ReadText(folder + "/" + tid + "/schedstat").c_str());
    const std::string status = ReadText(folder + "/" + tid + "/status");
    thread.switches =
        StatusValue(status, "voluntary_ctxt_switches") + StatusValue(status, "nonvoluntary_ctxt_switches");
    threads[static_cast<pid_t>(std::atoi(tid.c_str()))] = thread;
  }
  closedir(dir);
  return threads;
}

std::vector<ThreadUse> ThreadUseBetween(const std::map<pid_t, ThreadCpu>& before,
                                        const std::map<pid_t, ThreadCpu>& after, double seconds) {
  std::vector<ThreadUse> uses;
  // Threads found only in the first reading have ended and are left out.
  for (const auto& [tid, now] : after) {
    const auto then = before.find(tid);
    const int64_t runNs = now.runNs - (then != before.end() ? then->second.runNs : 0);
    const int64_t switches = now.switches - (then != before.end() ? then->second.switches : 0);
    // A run time of 500000000 ns over 2 seconds is 25 percent; seconds must not be zero.
    uses.push_back(
        {tid, now.name, 100.0 * static_cast<double>(runNs) / 1e9 / seconds, static_cast<double>(switches) / seconds});
  }
  std::sort(uses.begin(), uses.end(),
            [](const ThreadUse& a, const ThreadUse& b) { return a.corePercent > b.corePercent; });
  return uses;
}
