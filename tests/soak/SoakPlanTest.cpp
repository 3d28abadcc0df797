// The soak's plans: a seed alone gives the whole run (the same plan on every call), the seeds
// reach every fault kind, and the person's keys never answer the exit question.
#include "tests/soak/SoakPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/soak/SoakRandom.h"

namespace {

std::string Everything(const SoakPlan& plan) {
  std::string text = plan.Describe() + "\n";
  for (const SoakAction& action : plan.actions) {
    text += action.Describe() + "\n";
  }
  return text;
}

TEST(SoakPlanTest, TheSeedAloneGivesTheWholeRun) {
  for (uint64_t seed : {0ull, 1ull, 0x522d44643a50ea1cull, ~0ull}) {
    const SoakPlan first = SoakPlan::FromSeed(seed);
    const SoakPlan again = SoakPlan::FromSeed(seed);
    EXPECT_EQ(Everything(first), Everything(again)) << seed;
    EXPECT_FALSE(first.actions.empty()) << seed;
    // The offsets grow and stay within the run.
    for (size_t i = 1; i < first.actions.size(); ++i) {
      EXPECT_GE(first.actions[i].atMs, first.actions[i - 1].atMs) << seed;
    }
    EXPECT_LT(first.actions.back().atMs, first.durationMs) << seed;
  }
  EXPECT_NE(Everything(SoakPlan::FromSeed(1)), Everything(SoakPlan::FromSeed(2)));
}

TEST(SoakPlanTest, SeedsReachEveryFaultKindAndEveryAction) {
  std::map<std::string, int> kinds;
  std::set<int> actions;
  std::set<int> patterns;
  for (uint64_t seed = 0; seed < 2000; ++seed) {
    const SoakPlan plan = SoakPlan::FromSeed(seed);
    ++kinds[plan.FaultKind()];
    for (const SoakAction& action : plan.actions) {
      actions.insert(static_cast<int>(action.kind));
    }
    if (plan.peer.used) {
      patterns.insert(static_cast<int>(plan.peer.pattern));
    }
    // A fault of the peer's needs the peer; restarts come with their pauses.
    if (plan.peer.fault != PeerFault::kNone) {
      EXPECT_TRUE(plan.peer.used) << seed;
    }
    EXPECT_EQ(plan.restartsAtMs.size(), plan.restartPausesMs.size()) << seed;
  }
  // agent-sim's nine faults, the peer's seven, restarts and none.
  EXPECT_EQ(kinds.size(), 18u);
  for (const auto& [kind, count] : kinds) {
    EXPECT_GT(count, 20) << kind;
  }
  EXPECT_EQ(actions.size(), static_cast<size_t>(SoakAction::Kind::kIdle) + 1);
  EXPECT_EQ(patterns.size(), 4u);
}

TEST(SoakPlanTest, NoKeyThePersonTapsOrHoldsAnswersTheExitQuestion) {
  for (const std::vector<std::string>* keys : {&TapKeys(), &CameraKeys()}) {
    for (const std::string& key : *keys) {
      EXPECT_NE(key, "Return") << key;
      EXPECT_NE(key, "KP_Enter") << key;
      EXPECT_NE(key, "y") << key;
      EXPECT_NE(key, "Y") << key;
    }
  }
}

TEST(SoakRandomTest, ForkedStreamsAreTheirOwnAndRangesHold) {
  SoakRandom a = SoakRandom::Fork(7, 1);
  SoakRandom b = SoakRandom::Fork(7, 2);
  SoakRandom a2 = SoakRandom::Fork(7, 1);
  EXPECT_NE(a.Next(), b.Next());
  a = SoakRandom::Fork(7, 1);
  EXPECT_EQ(a.Next(), a2.Next());
  SoakRandom r(42);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    const int v = r.Between(-2, 2);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 2);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
  std::map<size_t, int> picks;
  for (int i = 0; i < 1000; ++i) {
    ++picks[r.Weighted({0, 1, 3})];
  }
  EXPECT_EQ(picks.count(0), 0u);
  EXPECT_GT(picks[2], picks[1]);
}

}  // namespace
