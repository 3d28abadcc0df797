/*
 * Runs weston as a child process and reports success through the name of its socket. The
 * constructor finds the program, starts it and waits for the socket file; a failure at one of
 * these steps leaves a reason in m_problem and m_socket empty, which is what Started() tests. The
 * destructor sends SIGTERM and waits a limited time for the end.
 */
#include "tests/support/WaylandCompositor.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

bool IsSocket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::string WaylandCompositor::Program() {
  for (const char* candidate : {"/usr/bin/weston", "/usr/local/bin/weston"}) {
    if (::access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

WaylandCompositor::WaylandCompositor(const std::string& runtimeFolder) {
  const std::string program = Program();
  if (program.empty()) {
    m_problem = "weston is not installed (Debian package weston)";
    return;
  }
  // The process id keeps test programs that share a folder apart, the counter the compositors
  // within one: process 812 makes corvina-test-812-0, then corvina-test-812-1.
  static std::atomic<int> s_serial{0};
  const std::string socket = "corvina-test-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++);
  // --no-config: the user's weston.ini plays no part; --idle-time=0: the output never blanks; the
  // log goes nowhere, so that it never fills the output pipe while the test looks elsewhere.
  m_process = std::make_unique<ChildProcess>(
      program,
      std::vector<std::string>{"--backend=headless-backend.so", "--socket=" + socket, "--no-config", "--idle-time=0",
                               "--log=/dev/null"},
      ChildEnvironment{
          {"XDG_RUNTIME_DIR", runtimeFolder}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}});
  if (!m_process->Started()) {
    m_problem = "weston did not start: " + m_process->StartError();
    return;
  }
  const std::string path = runtimeFolder + "/" + socket;
  // The wait also ends when Wait(0) no longer gives -1, so the socket is tested once more to tell
  // the two outcomes apart.
  if (!WaitUntil([&] { return IsSocket(path) || m_process->Wait(0) != -1; }, kStartTimeoutMs) || !IsSocket(path)) {
    m_problem = "weston did not make its socket " + path;
    return;
  }
  m_socket = socket;
}

WaylandCompositor::~WaylandCompositor() {
  if (m_process && m_process->Started()) {
    m_process->Signal(SIGTERM);
    m_process->Wait(kStopTimeoutMs);
  }
}
