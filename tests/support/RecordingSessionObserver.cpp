/*
 * Turns every callback of a session or player into an Event and passes it through Record, which
 * stores it, wakes waiting tests and then runs the optional handler. Tests read the list from
 * their own thread through copies and counts, or block in WaitForCount until enough events of a
 * kind are there. One lock guards both the list and the handler.
 */
#include "tests/support/RecordingSessionObserver.h"

#include <chrono>
#include <utility>

void RecordingSessionObserver::OnStatusText(std::u16string text) {
  Event event;
  event.kind = Kind::kStatusText;
  event.text = std::move(text);
  Record(std::move(event));
}

void RecordingSessionObserver::OnLinkDown() {
  // The empty braces value-initialise text, info and check, which this kind does not use.
  Record(Event{Kind::kLinkDown, {}, {}, {}});
}

void RecordingSessionObserver::OnLoginRefused() {
  Record(Event{Kind::kLoginRefused, {}, {}, {}});
}

void RecordingSessionObserver::OnServerInfo(wire::ServerInfoBlock block) {
  Event event;
  event.kind = Kind::kServerInfo;
  event.info = block;
  Record(std::move(event));
}

void RecordingSessionObserver::OnStreamStable() {
  Record(Event{Kind::kStreamStable, {}, {}, {}});
}

void RecordingSessionObserver::OnCheckFinished(CheckResult result) {
  Event event;
  event.kind = Kind::kCheckFinished;
  event.check = result;
  Record(std::move(event));
}

void RecordingSessionObserver::SetHandler(Handler handler) {
  LockGuard guard(m_lock);
  m_handler = std::move(handler);
}

// Works on a copy of the handler taken under the lock and calls it after the lock is released, so
// a handler may block or call Events and Count while other threads go on recording. The event is
// stored first, so the handler already finds it counted.
void RecordingSessionObserver::Record(Event event) {
  Handler handler;
  {
    LockGuard guard(m_lock);
    m_events.push_back(event);
    handler = m_handler;
  }
  m_changed.NotifyAll();
  if (handler) {
    handler(event);
  }
}

std::vector<RecordingSessionObserver::Event> RecordingSessionObserver::Events() const {
  LockGuard guard(m_lock);
  return m_events;
}

std::vector<std::u16string> RecordingSessionObserver::StatusTexts() const {
  LockGuard guard(m_lock);
  std::vector<std::u16string> texts;
  for (const Event& event : m_events) {
    if (event.kind == Kind::kStatusText) {
      texts.push_back(event.text);
    }
  }
  return texts;
}

std::vector<CheckResult> RecordingSessionObserver::CheckResults() const {
  LockGuard guard(m_lock);
  std::vector<CheckResult> results;
  for (const Event& event : m_events) {
    if (event.kind == Kind::kCheckFinished) {
      results.push_back(event.check);
    }
  }
  return results;
}

int RecordingSessionObserver::Count(Kind kind) const {
  LockGuard guard(m_lock);
  int count = 0;
  for (const Event& event : m_events) {
    count += event.kind == kind ? 1 : 0;
  }
  return count;
}

// Counts start again from zero: a WaitForCount for 3 that had seen 2 needs three new events after
// this.
void RecordingSessionObserver::Clear() {
  LockGuard guard(m_lock);
  m_events.clear();
}

bool RecordingSessionObserver::WaitForCount(Kind kind, int count, int timeoutMs) const {
  LockGuard guard(m_lock);
  // One fixed deadline, so wake-ups by events of other kinds do not lengthen the wait.
  const auto deadline = Condition::Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Runs with m_lock held, so it counts in place instead of calling Count, which takes the lock
  // itself.
  return m_changed.WaitUntil(m_lock, deadline, [&]() REQUIRES(m_lock) {
    int seen = 0;
    for (const Event& event : m_events) {
      seen += event.kind == kind ? 1 : 0;
    }
    return seen >= count;
  });
}
