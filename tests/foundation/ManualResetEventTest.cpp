#include "foundation/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace {

constexpr uint32_t kLongWaitMs = 600000;

// A thread in a long stoppable wait on the event; its result is -1 until the wait has ended.
class Waiter {
 public:
  Waiter(ManualResetEvent& event, std::stop_token stop)
      : m_thread([this, &event, stop] {
          m_waiting.store(true);
          m_result.store(event.Wait(kLongWaitMs, stop) ? 1 : 0);
        }) {
    EXPECT_TRUE(WaitUntil([&] { return m_waiting.load(); }));
  }
  // Joins the thread: it would take ten minutes if nothing woke the wait.
  int Result() {
    m_thread.join();
    return m_result.load();
  }

 private:
  std::atomic<bool> m_waiting{false};
  std::atomic<int> m_result{-1};
  std::thread m_thread;
};

TEST(ManualResetEventTest, AStopRequestEndsAWaitAtOnceWithTheEventsState) {
  ManualResetEvent event;
  std::stop_source stop;
  Waiter waiter(event, stop.get_token());
  stop.request_stop();
  EXPECT_EQ(waiter.Result(), 0);

  // Asked before the wait: no wait at all. A set event still counts.
  EXPECT_FALSE(event.Wait(kLongWaitMs, stop.get_token()));
  event.Set();
  EXPECT_TRUE(event.Wait(kLongWaitMs, stop.get_token()));
}

TEST(ManualResetEventTest, SetWakesAStoppableWaitAndATimeOutEndsIt) {
  ManualResetEvent event;
  std::stop_source stop;
  Waiter waiter(event, stop.get_token());
  event.Set();
  EXPECT_EQ(waiter.Result(), 1);
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(10, stop.get_token()));
  EXPECT_FALSE(event.Wait(10));
}

}  // namespace
