// Records the leveled diagnostics of the process logger (Logger::Instance) while it exists. One
// recorder at a time; the diagnostics may come from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Lock.h"

class DiagnosticRecorder {
 public:
  struct Entry {
    int32_t level;
    std::string text;
  };

  DiagnosticRecorder();
  ~DiagnosticRecorder();
  DiagnosticRecorder(const DiagnosticRecorder&) = delete;
  DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

  std::vector<Entry> Entries() const;
  // How many recorded texts start with the prefix (at the given level, when level >= 0).
  int Count(const std::string& prefix, int32_t level = -1) const;
  // The first recorded text that starts with the prefix; empty when none.
  std::string First(const std::string& prefix) const;
  // Waits up to timeoutMs until Count(prefix) is at least n.
  bool WaitFor(const std::string& prefix, int n = 1, int timeoutMs = 5000) const;
  void Clear();

 private:
  mutable Lock m_lock;
  std::vector<Entry> m_entries GUARDED_BY(m_lock);
};
