// Runs a program of the build as a child process for a test: its arguments, an environment made of
// the test's own with some entries replaced or removed, its standard input, output and error on
// pipes of the test. RunChild runs one to its end and collects what it wrote; a ChildProcess is
// for a test that talks to it while it runs (reads a line, sends a signal, waits for its end).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// environment: name -> value to set, or std::nullopt to remove the entry.
using ChildEnvironment = std::map<std::string, std::optional<std::string>>;

// A running child process. Used from one test thread. A child still running when the object goes
// is killed (SIGKILL) and reaped.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const ChildEnvironment& environment = ChildEnvironment());
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Why the child did not start ("spawn failed: ..."); empty when it started or the pipes failed.
  const std::string& StartError() const { return m_startError; }

  // Writes text to the child's standard input and closes it. The text must fit the pipe (a few
  // kilobytes), so that writing cannot wait on a child that is itself waiting to write.
  void WriteInputAndClose(const std::string& text);
  // Reads standard output until a full line came and returns it without its line feed; empty when
  // no full line came within timeoutMs or the output closed first.
  std::string ReadLine(int timeoutMs);
  // Everything on standard output not yet read by ReadLine, until the child closes it.
  std::string ReadAllOutput();
  // Reads standard output and error, appending to *out and *err, until the child closes both.
  // False when that did not happen within timeoutMs: the child is then killed.
  bool CollectOutput(int timeoutMs, std::string* out, std::string* err);
  void Signal(int signal);
  // The exit status, 128 + the signal's number when a signal ended the child, or -1 when it has
  // not ended within timeoutMs.
  int Wait(int timeoutMs);
  // Waits for the child's end however long it takes: its exit status, or -1 when it did not exit
  // normally.
  int WaitForExit();

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_buffer;  // read from standard output, not yet returned
  std::string m_startError;
};

struct ChildResult {
  int exitStatus = -1;    // the exit status; -1 when it did not exit normally
  bool timedOut = false;  // killed after the time-out
  std::string out;
  std::string err;
};

// Runs program to its end with standardInput on its standard input; a child that outlives the
// time-out is killed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment, const std::string& standardInput, int timeoutMs);

// The lines of a text, without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);
