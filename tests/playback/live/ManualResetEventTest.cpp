/*
 * Checks how a stoppable wait reports its end: true when the event is set, false when a stop
 * request or a timeout comes first. Each test sends a helper thread into the wait, ends it from
 * the test thread and reads the outcome only after the join.
 */
#include "playback/live/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace {

constexpr uint32_t kLongWaitMs = 600000;

TEST(ManualResetEventTest, AStopRequestEndsAWaitAtOnceWithTheEventsState) {
  ManualResetEvent event;
  std::stop_source stop;
  std::atomic<bool> waiting{false};
  // Starts at -1, so a waiter that stored nothing matches neither expected outcome.
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    waiting.store(true);
    result.store(event.Wait(kLongWaitMs, stop.get_token()) ? 1 : 0);
  });
  // The flag goes up just before the wait begins, so the stop may arrive before or during it; both
  // must give 0.
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  stop.request_stop();
  waiter.join();  // would take ten minutes if the stop did not wake it
  EXPECT_EQ(result.load(), 0);

  // Asked before the wait: no wait at all. A set event still counts.
  EXPECT_FALSE(event.Wait(kLongWaitMs, stop.get_token()));
  event.Set();
  EXPECT_TRUE(event.Wait(kLongWaitMs, stop.get_token()));
}

TEST(ManualResetEventTest, SetWakesAStoppableWaitAndATimeOutEndsIt) {
  ManualResetEvent event;
  std::stop_source stop;
  std::atomic<bool> waiting{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    waiting.store(true);
    result.store(event.Wait(kLongWaitMs, stop.get_token()) ? 1 : 0);
  });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  event.Set();
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(10, stop.get_token()));
  EXPECT_FALSE(event.Wait(10));
}

}  // namespace
