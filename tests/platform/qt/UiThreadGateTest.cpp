// The gate through which other threads reach the UI thread, and the message box's answers: calls run
// on the UI thread while their caller waits, a call from the UI thread is direct, and once the
// window is gone nothing runs and nobody stays waiting.
#include "platform/qt/UiThreadGate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/MessageBoxStyle.h"
#include "platform/qt/QtMessageBox.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"

namespace {

class UiThreadGateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "gate-test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
      s_application = new QCoreApplication(argc, argv);
    }
  }

  // Runs the UI thread's events until condition holds; false after 10 s.
  static bool ProcessUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > 10000) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }

  static QCoreApplication* s_application;
  QObject m_context;
};

QCoreApplication* UiThreadGateTest::s_application = nullptr;

TEST_F(UiThreadGateTest, CallFromAnotherThreadRunsOnTheUiThreadWhileTheCallerWaits) {
  UiThreadGate gate(&m_context);
  std::atomic<bool> returned{false};
  QThread* ranOn = nullptr;
  intptr_t result = 0;
  std::thread caller([&] {
    result = gate.Call([&] {
      ranOn = QThread::currentThread();
      return intptr_t{42};
    });
    returned.store(true);
  });
  ASSERT_TRUE(ProcessUntil([&] { return returned.load(); }));
  caller.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST_F(UiThreadGateTest, CallFromTheUiThreadRunsDirectly) {
  UiThreadGate gate(&m_context);
  bool ran = false;
  EXPECT_EQ(gate.Call([&] {
    ran = true;
    return intptr_t{7};
  }),
            7);
  EXPECT_TRUE(ran);
}

TEST_F(UiThreadGateTest, ClosingReleasesAWaitingCallerWithoutRunningItsCall) {
  UiThreadGate gate(&m_context);
  std::atomic<bool> returned{false};
  std::atomic<bool> ran{false};
  intptr_t result = 0;
  std::atomic<pid_t> callerId{0};
  std::thread caller([&] {
    callerId.store(CurrentThreadId());
    result = gate.Call(
        [&] {
          ran.store(true);
          return intptr_t{1};
        },
        -5);
    returned.store(true);
  });
  // The UI thread does not serve the call (it is busy with its teardown) and closes the gate while
  // the caller waits.
  EXPECT_TRUE(WaitUntil([&] { return callerId.load() != 0 && IsBlockedIn(callerId.load(), BlockingCall::kFutex); }));
  gate.Close();
  caller.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(result, -5);
  // The queued call finds the gate closed when its turn comes and does nothing.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran.load());
}

TEST_F(UiThreadGateTest, AfterCloseEverythingReturnsAtOnceAndNothingRuns) {
  UiThreadGate gate(&m_context);
  gate.Close();
  std::atomic<int> runs{0};
  std::thread caller([&] {
    EXPECT_EQ(gate.Call([&] { return intptr_t{++runs}; }, 9), 9);
    EXPECT_FALSE(gate.Post([&] { ++runs; }));
  });
  caller.join();
  EXPECT_EQ(gate.Call([&] { return intptr_t{++runs}; }, 3), 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(UiThreadGateTest, PostedWorkRunsLaterUnlessTheGateClosesFirst) {
  UiThreadGate gate(&m_context);
  int runs = 0;
  EXPECT_TRUE(gate.Post([&] { ++runs; }));
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(ProcessUntil([&] { return runs == 1; }));
  EXPECT_TRUE(gate.Post([&] { ++runs; }));
  gate.Close();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

TEST_F(UiThreadGateTest, QueuedCallOutlivingTheGateIsDropped) {
  bool ran = false;
  {
    UiThreadGate gate(&m_context);
    gate.Post([&] { ran = true; });
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtMessageBoxTest, UnansweredBoxesGiveTheCautiousAnswer) {
  EXPECT_EQ(UnansweredResult(mb::kYesNo | mb::kIconInformation), mb::kAnswerNo);
  EXPECT_EQ(UnansweredResult(mb::kOkCancel), mb::kAnswerCancel);
  EXPECT_EQ(UnansweredResult(mb::kYesNoCancel), mb::kAnswerCancel);
  EXPECT_EQ(UnansweredResult(mb::kOk | mb::kIconError), mb::kAnswerOk);
}

}  // namespace
