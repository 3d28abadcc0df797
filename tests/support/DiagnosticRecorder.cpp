#include "tests/support/DiagnosticRecorder.h"

#include <chrono>
#include <thread>

#include "foundation/Logger.h"

DiagnosticRecorder::DiagnosticRecorder() {
  Logger::Instance().SetDiagnosticObserver([this](int32_t level, const char* text) {
    LockGuard guard(m_lock);
    m_entries.push_back(Entry{level, text});
  });
}

DiagnosticRecorder::~DiagnosticRecorder() {
  Logger::Instance().SetDiagnosticObserver(nullptr);
}

std::vector<DiagnosticRecorder::Entry> DiagnosticRecorder::Entries() const {
  LockGuard guard(m_lock);
  return m_entries;
}

int DiagnosticRecorder::Count(const std::string& prefix, int32_t level) const {
  LockGuard guard(m_lock);
  int count = 0;
  for (const Entry& entry : m_entries) {
    if (entry.text.rfind(prefix, 0) == 0 && (level < 0 || entry.level == level)) {
      ++count;
    }
  }
  return count;
}

std::string DiagnosticRecorder::First(const std::string& prefix) const {
  LockGuard guard(m_lock);
  for (const Entry& entry : m_entries) {
    if (entry.text.rfind(prefix, 0) == 0) {
      return entry.text;
    }
  }
  return {};
}

bool DiagnosticRecorder::WaitFor(const std::string& prefix, int n, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Count(prefix) < n) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void DiagnosticRecorder::Clear() {
  LockGuard guard(m_lock);
  m_entries.clear();
}
