/*
 * Copies each diagnostic of the process logger into a list that the queries search, with m_lock
 * guarding both sides. The destructor takes the observer off again because the callback holds a
 * pointer to this object.
 */
#include "tests/support/DiagnosticRecorder.h"

#include "foundation/Logger.h"
#include "tests/support/WaitUntil.h"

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
    // rfind limited to position 0 compares just the start of the text, so an empty prefix matches
    // every entry.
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
  // Only Count takes the lock, so the observer can add entries between checks.
  return WaitUntil([&] { return Count(prefix) >= n; }, timeoutMs);
}

void DiagnosticRecorder::Clear() {
  LockGuard guard(m_lock);
  m_entries.clear();
}
