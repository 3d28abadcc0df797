/*
 * Starts a program with its three standard streams on pipes, then feeds it, reads it and reaps it.
 * The constructor keeps the parent's pipe ends in m_in, m_out and m_err. Output that ReadLine took
 * beyond its line waits in m_buffer, which the other readers empty first so that nothing is lost
 * or reordered. m_pid is positive just while there is a child to signal or reap, and a reaped
 * child's number is dropped because the system may reuse it. RunChild shows the usual order: write
 * the input, collect the output, wait for the end.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

constexpr int kWaitPollMs = 10;

// An end of -1 was never opened, which lets the constructor pass all three pipes here when only
// some could be made.
void CloseBoth(int pipe[2]) {
  for (int i = 0; i < 2; ++i) {
    if (pipe[i] >= 0) {
      ::close(pipe[i]);
      pipe[i] = -1;
    }
  }
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

// Goes negative after the deadline. Callers must test for that before calling poll, which takes a
// negative time-out as no limit.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
}

}  // namespace

// On failure m_pid stays -1, so Started() is false and the destructor has no child to kill.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildEnvironment& environment) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Names in environment are skipped here whether they are replaced or removed. The next loop
    // adds back those with a value, so no name appears twice.
    if (environment.count(name) == 0) {
      entries.push_back(text);
    }
  }
  for (const auto& [name, value] : environment) {
    if (value) {
      entries.push_back(name + "=" + *value);
    }
  }
  std::vector<char*> envp;
  // envp points into the strings of entries, so entries must not change from here until the spawn.
  // The same holds for argumentCopies and argv.
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> argumentCopies = {program};
  argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps the original descriptors out of the child; dup2 leaves the flag off the
  // copies. Without it the child would hold the write end of its own input and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    CloseBoth(in);
    CloseBoth(out);
    CloseBoth(err);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child has its own copies by now. The parent must close the child's ends, or its reads
  // would never reach the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns the error number instead of setting errno.
    m_startError = std::string("spawn failed: ") + std::strerror(spawned);
    return;
  }
  m_pid = pid;
  m_in = in[1];
  m_out = out[0];
  m_err = err[0];
}

// Killing comes before waiting, so the wait cannot hang on a child that would run on. The test on
// m_pid matters because kill with -1 addresses every process it may signal.
ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    WaitForExit();
  }
  CloseIfOpen(&m_in);
  CloseIfOpen(&m_out);
  CloseIfOpen(&m_err);
}

void ChildProcess::WriteInputAndClose(const std::string& text) {
  // A child that has already quit then makes write fail instead of ending the test process. The
  // setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  while (m_in >= 0 && written < text.size()) {
    const ssize_t n = ::write(m_in, text.data() + written, text.size() - written);
    if (n <= 0) {
      break;
    }
    written += static_cast<size_t>(n);
  }
  CloseIfOpen(&m_in);
}

// On a time-out, an unfinished line stays in m_buffer and the next call continues it.
std::string ChildProcess::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_buffer.find('\n') == std::string::npos) {
    const int left = MillisecondsLeft(deadline);
    pollfd wait{m_out, POLLIN, 0};
    if (left <= 0 || ::poll(&wait, 1, left) <= 0) {
      return std::string();
    }
    char block[4096];
    const ssize_t n = ::read(m_out, block, sizeof block);
    if (n <= 0) {
      return std::string();
    }
    m_buffer.append(block, static_cast<size_t>(n));
  }
  const size_t end = m_buffer.find('\n');
  std::string line = m_buffer.substr(0, end);
  m_buffer.erase(0, end + 1);
  return line;
}

// Has no time-out: it blocks until the output is closed.
std::string ChildProcess::ReadAllOutput() {
  std::string all;
  all.swap(m_buffer);
  char block[4096];
  ssize_t n;
  while ((n = ::read(m_out, block, sizeof block)) > 0) {
    all.append(block, static_cast<size_t>(n));
  }
  return all;
}

bool ChildProcess::CollectOutput(int timeoutMs, std::string* out, std::string* err) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  out->append(m_buffer);
  m_buffer.clear();
  pollfd waits[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
  int* fds[2] = {&m_out, &m_err};
  std::string* sinks[2] = {out, err};
  int open = (m_out >= 0 ? 1 : 0) + (m_err >= 0 ? 1 : 0);
  while (open > 0) {
    const int left = MillisecondsLeft(deadline);
    if (left <= 0) {
      Signal(SIGKILL);
      return false;
    }
    if (::poll(waits, 2, left) < 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe can report POLLHUP without POLLIN, and only the read returning 0 then shows
      // the end.
      if (waits[i].fd >= 0 && (waits[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t n = ::read(waits[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          CloseIfOpen(fds[i]);
          // poll ignores entries with a negative descriptor, so the other stream is served alone.
          waits[i].fd = -1;
          --open;
        }
      }
    }
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (m_pid > 0) {
    ::kill(m_pid, signal);
  }
}

// Looks once even with a time-out of 0; with 25 it looks after about 0, 10 and 20 ms. A child
// ended by SIGKILL (9) gives 137.
int ChildProcess::Wait(int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += kWaitPollMs) {
    int status = 0;
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::usleep(kWaitPollMs * 1000);
  }
  return -1;
}

int ChildProcess::WaitForExit() {
  if (m_pid <= 0) {
    return -1;
  }
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment, const std::string& standardInput, int timeoutMs) {
  ChildResult result;
  ChildProcess child(program, arguments, environment);
  if (!child.Started()) {
    // exitStatus keeps its default of -1, so the reason in err is what tells this from an abnormal
    // end.
    result.err = child.StartError();
    return result;
  }
  child.WriteInputAndClose(standardInput);
  result.timedOut = !child.CollectOutput(timeoutMs, &result.out, &result.err);
  result.exitStatus = child.WaitForExit();
  return result;
}

// "a\n\nb" gives "a", "" and "b". A final line feed adds no empty line, and an empty text gives no
// lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
