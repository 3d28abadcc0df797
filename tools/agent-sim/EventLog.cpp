#include "tools/agent-sim/EventLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace agentsim {

void EventLog::Add(const std::string& line) {
  {
    LockGuard guard(m_lock);
    m_lines.push_back(line);
    if (m_lines.size() > kMaxLines) {
      m_lines.pop_front();
      ++m_forgotten;
    }
    if (m_toStandardError) {
      // Under the lock, so lines from different threads never mix.
      std::fprintf(stderr, "agent-sim: %s\n", line.c_str());
    }
  }
  m_added.NotifyAll();
}

std::vector<std::string> EventLog::Lines() const {
  LockGuard guard(m_lock);
  return std::vector<std::string>(m_lines.begin(), m_lines.end());
}

bool EventLog::WaitFor(const std::string& substring, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  LockGuard guard(m_lock);
  // Lines already looked at are not searched again. Positions count every line ever added, so
  // lines forgotten meanwhile do not shift the mark.
  size_t searched = m_forgotten;
  while (true) {
    for (searched = std::max(searched, m_forgotten); searched < m_forgotten + m_lines.size(); ++searched) {
      if (m_lines[searched - m_forgotten].find(substring) != std::string::npos) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    m_added.WaitUntil(m_lock, deadline);
  }
}

int EventLog::Count(const std::string& substring) const {
  LockGuard guard(m_lock);
  int n = 0;
  for (const std::string& line : m_lines) {
    n += line.find(substring) != std::string::npos ? 1 : 0;
  }
  return n;
}

}  // namespace agentsim
