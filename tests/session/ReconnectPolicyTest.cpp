/*
 * Drives the reconnect policy as a plain state machine: each reported loss returns a decision to
 * retry after a delay or to stop with a reason. No test waits or opens a connection, because
 * delays are only compared as numbers. Every test builds its own policy, so counts and settings
 * never carry over, but within a test the order of calls matters.
 */
#include "session/ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Stop = ReconnectPolicy::StopReason;

// Loses connections until the chain stops; the delays of the attempts made on the way.
std::vector<int> DelaysUntilStopped(ReconnectPolicy& policy) {
  std::vector<int> delays;
  // The bound keeps a policy that never stops from hanging the test: it returns 100 delays, and
  // the caller's comparison fails instead.
  for (int guard = 0; guard < 100; ++guard) {
    const ReconnectPolicy::Decision decision = policy.OnConnectionLost();
    if (!decision.retry) {
      break;
    }
    delays.push_back(decision.delayMs);
  }
  return delays;
}

}  // namespace

TEST(ReconnectPolicyTest, TenAttemptsPacedOverAboutThreeMinutesThenTheChainStops) {
  ReconnectPolicy policy;
  // Doubling from 1000 reaches 16000; the next step would be 32000, so it is held at 30000. The
  // sum is 31 s plus 5 × 30 s, or 181 s.
  const std::vector<int> expected = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000};
  EXPECT_EQ(DelaysUntilStopped(policy), expected);
  EXPECT_EQ(policy.Stopped(), Stop::kBudgetSpent);
  EXPECT_EQ(policy.AttemptsLeft(), 0);
  // Further losses start nothing until the user asks.
  EXPECT_FALSE(policy.OnConnectionLost().retry);
  policy.Restart();
  EXPECT_EQ(policy.AttemptsLeft(), ReconnectPolicy::kBudget);
  EXPECT_EQ(DelaysUntilStopped(policy).size(), 10u);
}

TEST(ReconnectPolicyTest, EachDecisionNamesItsAttempt) {
  ReconnectPolicy policy;
  for (int n = 1; n <= ReconnectPolicy::kBudget; ++n) {
    const ReconnectPolicy::Decision decision = policy.OnConnectionLost();
    EXPECT_TRUE(decision.retry);
    EXPECT_EQ(decision.attempt, n);
    EXPECT_FALSE(decision.unlimited);
    EXPECT_EQ(policy.AttemptsLeft(), ReconnectPolicy::kBudget - n);
  }
  const ReconnectPolicy::Decision last = policy.OnConnectionLost();
  EXPECT_FALSE(last.retry);
  EXPECT_EQ(last.stopped, Stop::kBudgetSpent);
}

TEST(ReconnectPolicyTest, ARefusedLoginEndsTheChainWhateverIsLeftAndOnlyARestartBeginsAnother) {
  ReconnectPolicy policy;
  // With unlimited retries on, the stop below can't come from a spent budget, only from the
  // refused login.
  policy.SetKeepReconnecting(true);
  EXPECT_TRUE(policy.OnConnectionLost().retry);
  policy.OnLoginRefused();
  const ReconnectPolicy::Decision decision = policy.OnConnectionLost();
  EXPECT_FALSE(decision.retry) << "the same name and password would be refused again";
  EXPECT_EQ(decision.stopped, Stop::kLoginRefused);
  // A stable stream clears the failure count but must not lift the refusal.
  policy.OnStreamStable();
  EXPECT_FALSE(policy.OnConnectionLost().retry);
  policy.Restart();
  EXPECT_TRUE(policy.OnConnectionLost().retry);
}

TEST(ReconnectPolicyTest, OnlyAStreamThatFlowedStartsTheFailuresFromZeroAgain) {
  ReconnectPolicy policy;
  // Nine losses leave one attempt of ten, so the reset is seen just before the chain would end.
  for (int n = 0; n < 9; ++n) {
    policy.OnConnectionLost();
  }
  EXPECT_EQ(policy.AttemptsLeft(), 1);
  policy.OnStreamStable();
  EXPECT_EQ(policy.FailuresInARow(), 0);
  const ReconnectPolicy::Decision decision = policy.OnConnectionLost();
  EXPECT_EQ(decision.attempt, 1);
  EXPECT_EQ(decision.delayMs, ReconnectPolicy::kFirstDelayMs) << "the pace starts over too";
}

TEST(ReconnectPolicyTest, KeepReconnectingGoesOnPastTheBudgetAtTheSlowestPace) {
  ReconnectPolicy policy;
  policy.SetKeepReconnecting(true);
  // Attempts 1 to 10 still count as within the budget; 11 to 25 must be marked unlimited.
  for (int n = 1; n <= 25; ++n) {
    const ReconnectPolicy::Decision decision = policy.OnConnectionLost();
    ASSERT_TRUE(decision.retry) << n;
    EXPECT_EQ(decision.attempt, n);
    EXPECT_EQ(decision.unlimited, n > ReconnectPolicy::kBudget);
    if (n > ReconnectPolicy::kBudget) {
      EXPECT_EQ(decision.delayMs, ReconnectPolicy::kLongestDelayMs);
    }
  }
  // Turned off again: the chain, already past its budget, stops at the next loss.
  policy.SetKeepReconnecting(false);
  EXPECT_EQ(policy.OnConnectionLost().stopped, Stop::kBudgetSpent);
}

TEST(ReconnectPolicyTest, AFasterPacingForTestsKeepsTheShape) {
  ReconnectPolicy policy;
  policy.SetPacing(5, 20);
  // 5 doubles to 10, then 20, and stays at that cap; the budget of ten attempts is unchanged.
  const std::vector<int> expected = {5, 10, 20, 20, 20, 20, 20, 20, 20, 20};
  EXPECT_EQ(DelaysUntilStopped(policy), expected);
}
