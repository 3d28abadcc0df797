/*
 * Runs the start, end and wait cycle of WorkerThread with a body that counts its runs and sleeps
 * in short turns until the end flag is set or its turns run out. The tests cover a thread never
 * started, a refused second start, a restart, a wait that runs out, and the thread's name.
 */
#include "foundation/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace {

// Loops until asked to end, or returns after a given number of turns.
class CountingThread : public WorkerThread {
 public:
  // A negative limit means no limit: Run then ends only through the end flag.
  explicit CountingThread(int turnsBeforeReturn = -1)
      : WorkerThread("test-worker"), m_turnsBeforeReturn(turnsBeforeReturn) {}
  uint32_t Run() override {
    m_runs.fetch_add(1);
    int turns = 0;
    while (!m_bThreadEnd.load()) {
      // The sign is tested first, so turns is not counted without a limit. With a limit of 3, the
      // checks at 0, 1 and 2 go on to sleep and the fourth returns 7.
      if (m_turnsBeforeReturn >= 0 && turns++ >= m_turnsBeforeReturn) {
        return 7;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  bool EndFlag() const { return m_bThreadEnd.load(); }
  std::atomic<int> m_runs{0};

 private:
  const int m_turnsBeforeReturn;
};

void WaitUntilDead(WorkerThread& thread) {
  WaitUntil([&] { return !thread.IsAlive(); });
}

}  // namespace

TEST(WorkerThreadTest, NeverStartedIsNotAliveAndWaitReturnsAtOnce) {
  CountingThread thread;
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_TRUE(thread.WaitForExit());
}

TEST(WorkerThreadTest, SecondStartWhileAliveIsRefused) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsAlive());
  EXPECT_FALSE(thread.Start());
  thread.SetThreadEnd();
  EXPECT_TRUE(thread.WaitForExit());
  // Run counts before it looks at the end flag, so the count is 1 even if the flag was set before
  // the body began.
  EXPECT_EQ(thread.m_runs.load(), 1);
  EXPECT_FALSE(thread.IsAlive());
}

TEST(WorkerThreadTest, BodyThatReturnsByItselfCanBeStartedAgain) {
  CountingThread thread(3);
  ASSERT_TRUE(thread.Start());
  WaitUntilDead(thread);
  EXPECT_FALSE(thread.IsAlive());
  // Set after the body has returned, so that the flag is still up when the next Start has to clear
  // it.
  thread.SetThreadEnd();
  ASSERT_TRUE(thread.Start()) << "an ended thread is collected by the next start";
  EXPECT_FALSE(thread.EndFlag()) << "Start clears the end flag";
  WaitUntilDead(thread);
  EXPECT_TRUE(thread.WaitForExit());
  EXPECT_EQ(thread.m_runs.load(), 2);
}

TEST(WorkerThreadTest, StopByEndFlagAndWait) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  thread.SetThreadEnd();
  EXPECT_TRUE(thread.WaitForExit());
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_TRUE(thread.WaitForExit()) << "no handle left after the wait";
}

TEST(WorkerThreadTest, FiniteWaitOnARunningThreadKeepsIt) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  // The body has no turn limit, so this wait must run out; the last wait then shows that the
  // thread was kept.
  EXPECT_FALSE(thread.WaitForExit(20));
  EXPECT_TRUE(thread.IsAlive());
  thread.SetThreadEnd();
  EXPECT_TRUE(thread.WaitForExit());
}

TEST(WorkerThreadTest, TheThreadCarriesItsName) {
  class NameThread : public WorkerThread {
   public:
    NameThread() : WorkerThread("decode") {}
    uint32_t Run() override {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      m_name = name;
      return 0;
    }
    std::string m_name;
  } thread;
  ASSERT_TRUE(thread.Start());
  // m_name is a plain string written by the other thread, so it may be read only after this wait.
  thread.WaitForExit();
  EXPECT_EQ(thread.m_name, "decode");
}
