// The shell's observer of a session and a player, over a real gate: each event runs its handler on
// the UI thread with the values it carries, in the order the events came; the status text, the lost
// link and the refused login hold their caller until the UI thread has handled them, while the
// server information, the stable stream and the check's outcome are posted and never hold it; once
// the gate is closed every event returns at once and nothing runs.
#include "ui/events/GateSessionObserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace {

class GateSessionObserverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "events-test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
      new QCoreApplication(argc, argv);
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

  GateSessionObserver::Handlers Recording() {
    const QThread* ui = QThread::currentThread();
    auto note = [this, ui](std::string what) {
      EXPECT_EQ(QThread::currentThread(), ui) << what << " ran off the UI thread";
      m_seen.push_back(std::move(what));
    };
    return GateSessionObserver::Handlers{
        [note](const std::u16string& text) { note("text " + std::string(text.begin(), text.end())); },
        [note] { note("link down"); },
        [note] { note("login refused"); },
        [note](const wire::ServerInfoBlock& block) { note("server " + block.CompanyId()); },
        [note] { note("stable"); },
        [note](const CheckResult& result) {
          note(std::string("check ") + (result.succeeded ? "succeeded" : "failed") + " channel " +
               std::to_string(result.channel));
        },
    };
  }

  QObject m_context;
  std::vector<std::string> m_seen;  // UI thread only
};

TEST_F(GateSessionObserverTest, EveryEventRunsOnTheUiThreadInItsOrderWithItsValues) {
  UiThreadGate gate(&m_context);
  GateSessionObserver events(gate, Recording());
  std::atomic<bool> done{false};
  std::thread network([&] {
    CheckResult result;
    result.succeeded = true;
    result.channel = 3;
    events.OnCheckFinished(result);
    uint8_t value[wire::kServerInfoBytes] = {};
    std::memcpy(value, "ACME", 4);
    events.OnServerInfo(wire::ServerInfoBlock::FromValue(value));
    {
      // The text is the event's own: the caller's copy is gone when the UI thread shows it.
      std::u16string text = u"connected";
      events.OnStatusText(text);
      text.assign(u"overwritten");
    }
    events.OnLinkDown();
    events.OnStreamStable();
    events.OnLoginRefused();
    done.store(true);
  });
  ASSERT_TRUE(ProcessUntil([&] { return done.load(); }));
  network.join();
  ASSERT_TRUE(ProcessUntil([&] { return m_seen.size() == 6; }));
  EXPECT_EQ(m_seen, (std::vector<std::string>{"check succeeded channel 3", "server ACME", "text connected", "link down",
                                              "stable", "login refused"}));
}

// The calls that wait hold their thread until the UI thread has run them; the posted ones return
// while the UI thread is still busy.
TEST_F(GateSessionObserverTest, TextsLinksAndRefusalsWaitForTheUiThreadWhilePostsDoNot) {
  UiThreadGate gate(&m_context);
  GateSessionObserver events(gate, Recording());
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    events.OnStreamStable();
    events.OnServerInfo(wire::ServerInfoBlock());
    events.OnCheckFinished(CheckResult());
    posted.store(true);
  });
  // This thread runs no event meanwhile: the posts have returned all the same.
  EXPECT_TRUE(WaitUntil([&] { return posted.load(); }));
  poster.join();
  EXPECT_TRUE(m_seen.empty());

  for (int which = 0; which < 3; ++which) {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      if (which == 0) {
        events.OnStatusText(u"held");
      } else if (which == 1) {
        events.OnLinkDown();
      } else {
        events.OnLoginRefused();
      }
      returned.store(true);
    });
    EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, 200)) << "event " << which << " did not wait";
    ASSERT_TRUE(ProcessUntil([&] { return returned.load(); }));
    caller.join();
  }
  EXPECT_EQ(m_seen.size(), 6u);
}

TEST_F(GateSessionObserverTest, OnceTheGateIsClosedEveryEventReturnsAtOnceAndNothingRuns) {
  UiThreadGate gate(&m_context);
  GateSessionObserver events(gate, Recording());
  std::atomic<bool> posted{false};
  std::thread before([&] {
    events.OnCheckFinished(CheckResult());
    posted.store(true);
  });
  ASSERT_TRUE(WaitUntil([&] { return posted.load(); }));
  before.join();
  gate.Close();
  std::atomic<bool> done{false};
  std::thread network([&] {
    events.OnStatusText(u"late");
    events.OnLinkDown();
    events.OnLoginRefused();
    events.OnStreamStable();
    done.store(true);
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  network.join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_seen.empty()) << "the check's outcome queued before the close is dropped too";
}

// An event without a handler is not carried: nothing is queued for it and its caller never waits.
TEST_F(GateSessionObserverTest, AnEventWithoutAHandlerIsNotCarried) {
  UiThreadGate gate(&m_context);
  GateSessionObserver events(gate, GateSessionObserver::Handlers{});
  std::atomic<bool> done{false};
  std::thread network([&] {
    events.OnStatusText(u"nobody listens");
    events.OnLoginRefused();
    done.store(true);
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  network.join();
}

}  // namespace
