#include "foundation/Condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "foundation/Lock.h"

namespace {

using Clock = Condition::Clock;

// Long enough that a waiter nobody wakes holds the test up until its time-out.
constexpr auto kLongWait = std::chrono::minutes(10);

struct Shared {
  Lock lock;
  Condition changed;
  bool ready GUARDED_BY(lock) = false;
  int waiting GUARDED_BY(lock) = 0;
};

// Every waiter wakes, whichever form it waits with, and finds the change made under the lock.
TEST(ConditionTest, NotifyAllWakesEveryWaiter) {
  Shared shared;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&shared, &woken, i] {
      LockGuard guard(shared.lock);
      ++shared.waiting;
      shared.changed.NotifyAll();
      bool found = false;
      if (i == 0) {
        while (!shared.ready) {
          shared.changed.Wait(shared.lock);
        }
        found = true;
      } else {
        found = shared.changed.WaitUntil(shared.lock, Clock::now() + kLongWait,
                                         [&]() REQUIRES(shared.lock) { return shared.ready; });
      }
      woken.fetch_add(found ? 1 : 0);
    });
  }
  {
    LockGuard guard(shared.lock);
    ASSERT_TRUE(shared.changed.WaitUntil(shared.lock, Clock::now() + kLongWait,
                                         [&]() REQUIRES(shared.lock) { return shared.waiting == 3; }));
    shared.ready = true;
  }
  shared.changed.NotifyAll();
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(woken.load(), 3);
}

// A passed deadline or a stop request ends a wait at once: false, unless the predicate holds.
TEST(ConditionTest, APassedDeadlineOrAStopEndsTheWaitWithThePredicatesValue) {
  Shared shared;
  LockGuard guard(shared.lock);
  EXPECT_FALSE(shared.changed.WaitUntil(shared.lock, Clock::now() - std::chrono::milliseconds(1)));
  auto ready = [&]() REQUIRES(shared.lock) { return shared.ready; };
  EXPECT_FALSE(shared.changed.WaitUntil(shared.lock, Clock::now() + std::chrono::milliseconds(10), ready));
  shared.ready = true;
  EXPECT_TRUE(shared.changed.WaitUntil(shared.lock, Clock::now() - std::chrono::milliseconds(1), ready));

  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(shared.changed.WaitUntil(shared.lock, Clock::now() + kLongWait, stop.get_token(), ready));
  shared.ready = false;
  EXPECT_FALSE(shared.changed.WaitUntil(shared.lock, Clock::now() + kLongWait, stop.get_token(), ready));
}

}  // namespace
