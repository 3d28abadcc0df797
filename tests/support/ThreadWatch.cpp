/*
 * Answers from /proc/self/task which threads bear a name and whether one sleeps in a given kind of
 * system call. A name is resolved to thread ids through the comm files, then an id's syscall file
 * gives a number to look up in the list for that kind. Nothing is cached, so an answer is a
 * snapshot that may be out of date when the caller acts on it.
 */
#include "tests/support/ThreadWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string kTasks = "/proc/self/task/";

std::vector<long> CallsOf(BlockingCall call) {
  switch (call) {
    case BlockingCall::kPoll:
      // Some architectures, arm64 among them, lack the older calls and have just the last three,
      // hence the guards.
      return {
#ifdef SYS_poll
          SYS_poll,
#endif
#ifdef SYS_select
          SYS_select,
#endif
#ifdef SYS_epoll_wait
          SYS_epoll_wait,
#endif
          SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait};
    case BlockingCall::kConnect:
      return {SYS_connect};
    case BlockingCall::kReceive:
      return {SYS_recvfrom, SYS_recvmsg};
    case BlockingCall::kFutex:
      return {SYS_futex};
  }
  return {};
}

// The state letter of /proc/self/task/TID/stat ('S' sleeping, 'R' running, ...); 0 when unreadable.
char StateOf(pid_t tid) {
  std::ifstream stat(kTasks + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "TID (NAME) STATE ...": the name may hold spaces and parentheses, so look after the last ')'.
  const size_t close = line.rfind(')');
  // In "12 (a) b) S 1" the last ')' is at index 8 and the letter at 10.
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

}  // namespace

pid_t CurrentThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::vector<pid_t> ThreadsNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kTasks, error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string taskName;
    // A thread that ends during the listing fails the read and is skipped. The kernel keeps 15
    // bytes of a name, so a longer `name` matches nothing.
    if (std::getline(comm, taskName) && taskName == name) {
      found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
  }
  return found;
}

bool IsBlockedIn(pid_t tid, BlockingCall call) {
  // "NR ARGS... SP PC" while the thread sleeps in system call NR, "running" while it runs.
  std::ifstream syscallFile(kTasks + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(syscallFile >> first)) {
    const char state = StateOf(tid);
    return state == 'S' || state == 'D';
  }
  long number = -1;
  // For "running" the extraction fails and stores 0, on x86-64 the number of read, which no kind
  // lists.
  std::istringstream(first) >> number;
  const std::vector<long> calls = CallsOf(call);
  return std::find(calls.begin(), calls.end(), number) != calls.end();
}

bool IsThreadBlockedIn(const std::string& name, BlockingCall call) {
  const std::vector<pid_t> threads = ThreadsNamed(name);
  return std::any_of(threads.begin(), threads.end(), [call](pid_t tid) { return IsBlockedIn(tid, call); });
}
