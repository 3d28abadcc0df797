/*
 * Judges each lost link from one failure count and one stop reason: a spent budget is weighed anew
 * every time, while a refused login holds until Restart.
 */
#include "session/ReconnectPolicy.h"

#include <algorithm>

void ReconnectPolicy::Restart() {
  m_failuresInARow = 0;
  m_stopped = StopReason::kNone;
}

ReconnectPolicy::Decision ReconnectPolicy::OnConnectionLost() {
  Decision decision;
  if (m_stopped == StopReason::kLoginRefused) {
    decision.stopped = m_stopped;
    return decision;
  }
  if (m_failuresInARow < kBudget || m_keepReconnecting) {
    // Counted first, so loss 11 in a row is the first unlimited one.
    ++m_failuresInARow;
    m_stopped = StopReason::kNone;
    decision.retry = true;
    decision.attempt = m_failuresInARow;
    decision.unlimited = m_failuresInARow > kBudget;
    decision.delayMs = decision.unlimited ? m_longestDelayMs : AttemptDelayMs(m_failuresInARow);
    return decision;
  }
  m_stopped = StopReason::kBudgetSpent;
  decision.stopped = m_stopped;
  return decision;
}

void ReconnectPolicy::OnLoginRefused() {
  m_stopped = StopReason::kLoginRefused;
}

void ReconnectPolicy::OnStreamStable() {
  m_failuresInARow = 0;
}

void ReconnectPolicy::SetPacing(int firstDelayMs, int longestDelayMs) {
  m_firstDelayMs = std::max(0, firstDelayMs);
  m_longestDelayMs = std::max(m_firstDelayMs, longestDelayMs);
}

int ReconnectPolicy::AttemptDelayMs(int attempt) const {
  int64_t delay = m_firstDelayMs;
  // Stopping at the cap keeps the 64-bit doubling from overflowing; attempt 6 at the defaults
  // reaches 32000 and is cut to 30000.
  for (int n = 1; n < attempt && delay < m_longestDelayMs; ++n) {
    delay *= 2;
  }
  return static_cast<int>(std::min<int64_t>(delay, m_longestDelayMs));
}

int ReconnectPolicy::AttemptsLeft() const {
  if (m_stopped == StopReason::kLoginRefused) {
    return 0;
  }
  // With keep-reconnecting the count passes the budget: 12 failures give 0, not -2.
  return std::max(0, kBudget - m_failuresInARow);
}
