/*
 * Runs Xvfb as a child process for the lifetime of an object. The constructor finds the program,
 * starts it and blocks until it reports its display number; a failure on the way puts the reason
 * in m_problem and leaves m_display empty, which is what Started() tests. The destructor sends a
 * started child SIGTERM and waits for it with a time limit.
 */
#include "tests/support/XvfbServer.h"

#include <signal.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

}  // namespace

std::string XvfbServer::Program() {
  for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (::access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

XvfbServer::XvfbServer(int width, int height) : m_width(width), m_height(height) {
  const std::string program = Program();
  if (program.empty()) {
    m_problem = "Xvfb is not installed (Debian package xvfb)";
    return;
  }
  // -displayfd 1: Xvfb picks a free display and writes its number on its standard output once it
  // accepts clients.
  m_process = std::make_unique<ChildProcess>(
      program, std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                        std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                        "tcp", "-noreset"});
  if (!m_process->Started()) {
    m_problem = "Xvfb did not start: " + m_process->StartError();
    return;
  }
  const std::string line = m_process->ReadLine(kStartTimeoutMs);
  // Only a line made up of digits is taken as a display number: "99" becomes ":99".
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
    m_problem = "Xvfb did not report a display";
    return;
  }
  m_display = ":" + line;
}

XvfbServer::~XvfbServer() {
  // m_process is null when no program was found.
  if (m_process && m_process->Started()) {
    m_process->Signal(SIGTERM);
    m_process->Wait(kStopTimeoutMs);
  }
}
