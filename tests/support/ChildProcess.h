// Runs a program of the build as a child process for a test: its arguments, an environment made of
// the test's own with some entries replaced or removed, a text on its standard input; collects its
// standard output and error and its exit status. A child that outlives the time-out is killed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ChildResult {
  int exitStatus = -1;     // the exit status; -1 when it did not exit normally
  bool timedOut = false;   // killed after the time-out
  std::string out;
  std::string err;
};

// environment: name -> value to set, or std::nullopt to remove the entry.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::optional<std::string>>& environment,
                     const std::string& standardInput, int timeoutMs);

// The lines of a text, without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);
