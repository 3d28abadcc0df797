// The server's log of events: every line is kept for Server::Events and WaitForEvent and, when
// asked, written to standard error as well. At most kMaxLines lines are kept; older ones are
// forgotten (a server that runs for days must not grow without bound).
//
// Thread-safe: every operation may be called from any thread. The lock is a leaf: nothing else is
// locked while it is held.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"

namespace agentsim {

class EventLog {
 public:
  static constexpr size_t kMaxLines = 100000;

  explicit EventLog(bool toStandardError) : m_toStandardError(toStandardError) {}

  void Add(const std::string& line) EXCLUDES(m_lock);
  std::vector<std::string> Lines() const EXCLUDES(m_lock);
  bool WaitFor(const std::string& substring, int timeoutMs) const EXCLUDES(m_lock);
  int Count(const std::string& substring) const EXCLUDES(m_lock);

 private:
  const bool m_toStandardError;
  mutable Lock m_lock;
  mutable Condition m_added;
  std::deque<std::string> m_lines GUARDED_BY(m_lock);
  size_t m_forgotten GUARDED_BY(m_lock) = 0;  // lines dropped from the front so far
};

}  // namespace agentsim
