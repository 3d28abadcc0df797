// When a viewer's session connects again by itself after a lost link, and when it stops trying. The
// one owner of the reconnect budget: nothing else counts lost links or decides on a new start.
//
//   Connect pressed, settings dialog closed --> full budget (kBudget attempts), chain running
//   a lost connection --> attempt n of kBudget after AttemptDelayMs(n)   (n = failures in a row)
//                     --> with the budget spent: stopped (kBudgetSpent), unless keep-reconnecting,
//                         which goes on at the slowest pace without a budget
//   a refused login   --> stopped (kLoginRefused): the same name and password would be refused again
//   pictures flowed for a while --> the failures in a row start again from 0
//
// The pacing doubles from the first delay up to the longest: with the defaults 1, 2, 4, 8, 16 and
// then 30 s, so the ten attempts cover about three minutes, time enough for a server that restarts.
// A login and its server information alone do not refill the budget: a server that logs in and then
// breaks every connection would otherwise be tried again and again without end.
//
// Threads: a plain object of the thread that owns the session's starts (ViewerSession's connection
// thread); no locks.
#pragma once

#include <cstdint>

class ReconnectPolicy {
 public:
  static constexpr int kBudget = 10;
  static constexpr int kFirstDelayMs = 1000;
  static constexpr int kLongestDelayMs = 30000;

  enum class StopReason { kNone, kBudgetSpent, kLoginRefused };

  // What follows a lost connection.
  struct Decision {
    bool retry = false;
    int attempt = 0;         // 1 for the first attempt after the last good stream
    bool unlimited = false;  // past the budget, because keep-reconnecting is on
    int delayMs = 0;
    StopReason stopped = StopReason::kNone;  // why not, when retry is false
  };

  // The user asked for a connection (Connect), or the settings dialog has closed: a new chain with
  // the whole budget.
  void Restart();
  // One lost connection: the next attempt, or the end of the chain.
  Decision OnConnectionLost();
  // The server refused the login: the chain ends until the next Restart.
  void OnLoginRefused();
  // Pictures have flowed for a while on the current connection: failures start from 0 again.
  void OnStreamStable();

  // Keep trying after the budget, at the longest delay. Turning it on while the chain stopped for
  // its budget does not restart it; the caller asks OnConnectionLost again if it wants an attempt.
  void SetKeepReconnecting(bool keep) { m_keepReconnecting = keep; }
  bool KeepReconnecting() const { return m_keepReconnecting; }

  // Tests: a faster pacing (the first delay and the cap, in milliseconds).
  void SetPacing(int firstDelayMs, int longestDelayMs);
  // The delay before attempt n (n from 1).
  int AttemptDelayMs(int attempt) const;

  // Observers.
  int FailuresInARow() const { return m_failuresInARow; }
  int AttemptsLeft() const;
  StopReason Stopped() const { return m_stopped; }

 private:
  int m_failuresInARow = 0;
  StopReason m_stopped = StopReason::kNone;
  bool m_keepReconnecting = false;
  int m_firstDelayMs = kFirstDelayMs;
  int m_longestDelayMs = kLongestDelayMs;
};
