/*
 * Exercises a thread role that a ThreadRoleScope takes for the thread that builds it and gives
 * back when the scope ends. One test asks about the role on the holding thread, on another thread
 * and after release; the death tests run three misuses in child processes and match the abort
 * text.
 */
#include "foundation/ThreadRole.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool IsCurrentOnAnotherThread(const ThreadRole& role) {
  // Starts as true, so only a real answer from the other thread can turn it false. The join orders
  // that write before the read, so a plain bool is enough.
  bool current = true;
  std::thread other([&] { current = role.IsCurrent(); });
  other.join();
  return current;
}

TEST(ThreadRoleTest, AScopePlaysTheRoleOnItsThreadOnlyAndForItsLifeOnly) {
  ThreadRole role("net");
  EXPECT_FALSE(role.IsCurrent());
  {
    ThreadRoleScope network(role);
    EXPECT_TRUE(role.IsCurrent());
    role.AssertIsCurrent();
    EXPECT_FALSE(IsCurrentOnAnotherThread(role));
  }
  EXPECT_FALSE(role.IsCurrent());
  // Put down, the role may go to another thread, as a restarted worker's does.
  bool played = false;
  std::thread other([&] {
    ThreadRoleScope network(role);
    played = role.IsCurrent();
  });
  other.join();
  EXPECT_TRUE(played);
  EXPECT_FALSE(role.IsCurrent());
}

// What the analysis refuses at compile time, on purpose, to see the run-time check.
void TakeUpTwice(ThreadRole& role) NO_THREAD_SAFETY_ANALYSIS {
  ThreadRoleScope first(role);
  ThreadRoleScope second(role);
}

void TakeUpWhileAnotherThreadPlaysIt(ThreadRole& role) {
  std::atomic<bool> held{false};
  std::thread other([&] {
    ThreadRoleScope network(role);
    held = true;
    // Never leaves the scope, so the role stays taken until the process dies.
    for (;;) {
      std::this_thread::yield();
    }
  });
  other.detach();
  // Without this wait the scope below could win the role, and the other thread would be the one
  // refused.
  while (!held) {
    std::this_thread::yield();
  }
  ThreadRoleScope network(role);
}

TEST(ThreadRoleDeathTest, AWrongThreadAbortsInDebugBuildsNamingTheRole) {
#ifdef NDEBUG
  GTEST_SKIP() << "roles are checked in debug builds";
#endif
  // This style runs the test binary afresh for each death test instead of only forking, which
  // suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadRole role("net");
  EXPECT_DEATH(role.AssertIsCurrent(), "thread role \"net\": asserted on a thread that does not play it");
  EXPECT_DEATH(TakeUpTwice(role), "thread role \"net\": taken up again by the thread that plays it");
  EXPECT_DEATH(TakeUpWhileAnotherThreadPlaysIt(role), "thread role \"net\": taken up while another thread plays it");
}

}  // namespace
