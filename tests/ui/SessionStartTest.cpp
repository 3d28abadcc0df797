// A session's connection start and reconnects against the project's agent server in this process,
// as the main window drives them: the routine's steps and texts with the stored settings, the
// channel rule, dropped second starts, the paced reconnect budget of ten, a lost link that comes
// while a start still runs, and a stop while a connect hangs. This test's thread is the UI thread:
// it runs Qt's events, and the session's events reach it through the shell's observer over a real
// gate, as they reach the main window.
#include "session/ViewerSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "platform/qt/UiThreadGate.h"
#include "playback/FrameQueue.h"
#include "playback/StreamDump.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/StoredConnection.h"
#include "ui/events/GateSessionObserver.h"

namespace {

class SessionStartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "connection-test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
      new QCoreApplication(argc, argv);
    }
  }

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    for (uint32_t id : str::kAllStrings) {
      const std::string number = std::to_string(id);
      m_strings.Set(id, u"text " + std::u16string(number.begin(), number.end()));
    }
    m_gate = std::make_unique<UiThreadGate>(&m_context);
    m_target = std::make_unique<GateSessionObserver>(
        *m_gate, GateSessionObserver::Handlers{
                     [this](const std::u16string& text) { m_texts.push_back(std::string(text.begin(), text.end())); },
                     [this] { ++m_linkDowns; },
                     // The main window's login-failure message, answered at once.
                     [this] { ++m_loginFailureMessages; },
                     {},
                     [this] { ++m_stableStreams; },
                     {},
                 });
    m_session = std::make_unique<ViewerSession>(*m_target, m_strings, m_store, &m_dump);
    m_session->Live().SetIdleLimitSeconds(2);
    m_session->SetReconnectPacing(5, 20);
  }

  void TearDown() override {
    // The window's teardown: the gate first, then the threads.
    m_gate->Close();
    m_session->Stop();
    m_session.reset();
  }

  static bool ProcessUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeoutMs) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }
  static void ProcessFor(int ms) {
    ProcessUntil([] { return false; }, ms);
  }

  void WriteSettings(const std::string& lines) { WriteViewerSettings(m_config.Path(), lines); }
  agentsim::Server& StartServer(agentsim::Options options = agentsim::Options()) {
    options.users = {{"demo", "demo"}};
    options.logToStandardError = false;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    EXPECT_TRUE(m_server->Start(&error)) << error;
    return *m_server;
  }
  void StoreServer(uint32_t port, const std::string& server = "127.0.0.1") {
    WriteSettings("server=" + server + "\nport=" + std::to_string(port) + "\nusernames=demo\npassword=demo\n");
  }
  // Waits until the thread has ended, no automatic start is pending and no new start came for a
  // while.
  void WaitUntilQuiet() {
    uint32_t starts = 0;
    for (int quietTurns = 0; quietTurns < 20;) {
      ProcessFor(25);
      const bool busy = m_session->IsStarting() || m_session->ReconnectPending();
      quietTurns = busy || m_session->StartsMade() != starts ? 0 : quietTurns + 1;
      starts = m_session->StartsMade();
    }
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& t : m_texts) {
      n += t == text ? 1 : 0;
    }
    return n;
  }

  TempDir m_config;
  TempDir m_documents;
  StreamDump m_dump{m_documents.Path()};
  StoredConnection m_store;
  QObject m_context;
  MapStringTable m_strings;
  std::unique_ptr<UiThreadGate> m_gate;
  std::unique_ptr<GateSessionObserver> m_target;
  std::unique_ptr<ViewerSession> m_session;
  std::unique_ptr<agentsim::Server> m_server;
  std::vector<std::string> m_texts;
  int m_linkDowns = 0;
  int m_stableStreams = 0;
  int m_loginFailureMessages = 0;
};

TEST(SessionStartRulesTest, ChannelIsTheSelectionUpTo15ElseZero) {
  const int cases[][2] = {{-1, 0}, {0, 0}, {3, 3}, {15, 15}, {16, 0}, {254, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ViewerSession::ChannelOf(c[0]), c[1]) << c[0];
  }
}

TEST_F(SessionStartTest, TheWaitingAttemptIsShownAndCountedDownToItsStart) {
  m_strings.Set(str::kReconnectWaiting, u"attempt %1 of %2 in %3 s");
  StoreServer(UnusedLoopbackPort());
  m_session->SetReconnectPacing(2500, 2500);
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return m_session->StartsMade() == 2; }, 10000));
  std::vector<std::string> waiting;
  for (const std::string& text : m_texts) {
    if (text.rfind("attempt", 0) == 0) {
      waiting.push_back(text);
    }
  }
  const std::vector<std::string> expected = {"attempt 1 of 10 in 3 s", "attempt 1 of 10 in 2 s",
                                             "attempt 1 of 10 in 1 s"};
  EXPECT_EQ(waiting, expected);
  // The failure's own text comes first, the attempt's after it.
  const auto failed = std::find(m_texts.begin(), m_texts.end(), "text 134");
  const auto first = std::find(m_texts.begin(), m_texts.end(), expected[0]);
  EXPECT_LT(failed, first);
}

TEST_F(SessionStartTest, ConnectShowsItsTextsAndLogsInWithTheStoredSettings) {
  agentsim::Server& server = StartServer();
  // Only the low 16 bits of the stored port count.
  StoreServer(server.Port() + 65536u);
  m_session->SetSelectedChannel(2);
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=2 accepted", 0); }));
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 144") == 1; }));
  const std::vector<std::string> expected = {"text 122", "text 123", "text 133", "text 144"};
  EXPECT_EQ(std::vector<std::string>(m_texts.begin(), m_texts.begin() + 4), expected);
  EXPECT_EQ(m_session->CurrentChannel(), 2);
  EXPECT_TRUE(ProcessUntil([&] { return !m_session->IsStarting(); }));
  EXPECT_EQ(m_session->StartsMade(), 1u);
}

TEST_F(SessionStartTest, SecondStartWhileTheThreadRunsIsDroppedButItsChannelIsOpened) {
  agentsim::Server& server = StartServer();
  StoreServer(server.Port());
  m_session->SetSelectedChannel(0);
  // While this thread serves no events, the connection thread waits in its first status text,
  // before it has read the settings.
  m_session->Connect();
  EXPECT_TRUE(m_session->IsStarting());
  m_session->Connect();        // a second press: dropped
  m_session->StartConnect(3);  // dropped, but channel 3 becomes current
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=3 accepted", 0); }));
  WaitUntilQuiet();
  EXPECT_EQ(m_session->StartsMade(), 1u);
  EXPECT_EQ(server.CountEvents("connection from"), 1);
}

TEST_F(SessionStartTest, RefusedConnectionGivesExactlyTenAutomaticStartsThenNoneUntilConnect) {
  StoreServer(UnusedLoopbackPort());
  m_session->Connect();
  WaitUntilQuiet();
  EXPECT_EQ(m_session->StartsMade(), 11u);  // the press and ten automatic starts
  EXPECT_EQ(m_linkDowns, 11);               // one for each lost connection; the last ends the chain
  EXPECT_EQ(Count("text 134"), 11);
  EXPECT_EQ(Count("text 122"), 11);
  EXPECT_EQ(Count("text 210"), 10) << "each waiting attempt is shown";
  // The status line says that the viewer has stopped trying.
  EXPECT_EQ(m_texts.back(), "text 212");
  // The budget is spent: nothing more happens by itself, but the connect button starts again.
  m_session->Connect();
  WaitUntilQuiet();
  EXPECT_EQ(m_session->StartsMade(), 22u);
}

TEST_F(SessionStartTest, LostLinkWhileTheThreadStillRunsIsServedWhenItEnds) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kCloseAfter;
  options.fault.value = 1;  // the login response, then the connection closes
  agentsim::Server& server = StartServer(options);
  StoreServer(server.Port());
  // The thread lingers after its open until the server has closed the connection it opened and
  // that connection's network thread has ended (its reports of the end go to the UI thread, which
  // serves them meanwhile, and return when served), so every lost link arrives while it still
  // runs.
  m_session->SetAfterOpenConnection([&] {
    const auto connection = static_cast<int>(m_session->StartsMade());
    WaitUntil([&] { return server.CountEvents("disconnect") >= connection; });
    WaitUntil([] { return ThreadsNamed("net").empty(); });
  });
  m_session->Connect();
  WaitUntilQuiet();
  // Each connection reports its end twice, but is one lost link: one unit, one start.
  EXPECT_EQ(m_session->StartsMade(), 11u);
  EXPECT_EQ(server.CountEvents("connection from"), 11);
  EXPECT_EQ(m_linkDowns, 11);
}

TEST_F(SessionStartTest, AStreamThatFlowedRefillsTheBudgetAndTheViewerComesBackAfterARestart) {
  agentsim::Options options;
  const uint16_t port = UnusedLoopbackPort();
  StoreServer(port);
  m_session->Live().SetStableStreamMs(300);
  m_session->SetReconnectPacing(100, 400);
  // No server yet: the first attempts fail.
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return m_session->Reconnect().failuresInARow >= 3; }));
  options.port = port;
  agentsim::Server& server = StartServer(options);
  ASSERT_EQ(server.Port(), port);
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=0 accepted", 0); }));
  // A login alone refills nothing; pictures that keep coming do.
  EXPECT_GE(m_session->Reconnect().failuresInARow, 3);
  ASSERT_TRUE(ProcessUntil([&] { return m_stableStreams == 1; }));
  EXPECT_EQ(m_session->Reconnect().failuresInARow, 0);
  EXPECT_EQ(m_session->Reconnect().attemptsLeft, 10);

  // The server goes away for a moment and comes back on the same port.
  server.Stop();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }));
  ProcessFor(300);
  m_server.reset();
  agentsim::Server& again = StartServer(options);
  ASSERT_EQ(again.Port(), port);
  ASSERT_TRUE(ProcessUntil([&] { return again.WaitForEvent("login user=demo channel=0 accepted", 0); }));
  ASSERT_TRUE(ProcessUntil([&] { return m_stableStreams == 2 && m_session->Reconnect().failuresInARow == 0; }));
}

TEST_F(SessionStartTest, AServerThatLogsInAndThenBreaksEveryConnectionSpendsTheBudgetInsteadOfAStorm) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kOversizeLength;  // login, information, a broken packet
  agentsim::Server& server = StartServer(options);
  StoreServer(server.Port());
  m_session->Connect();
  WaitUntilQuiet();
  EXPECT_EQ(m_session->StartsMade(), 11u);
  EXPECT_EQ(server.CountEvents("connection from"), 11);
  EXPECT_EQ(m_texts.back(), "text 212");
}

TEST_F(SessionStartTest, ARefusedLoginEndsTheChainAndSaysSo) {
  agentsim::Server& server = StartServer();
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(server.Port()) + "\nusernames=demo\npassword=wrong\n");
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 213") == 1; }));
  EXPECT_EQ(m_loginFailureMessages, 1) << "the window's message, then the status line";
  // The server keeps the refused connection until it idles out: that loss starts nothing, and the
  // status line keeps saying why.
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }));
  WaitUntilQuiet();
  EXPECT_EQ(m_session->StartsMade(), 1u);
  EXPECT_EQ(server.CountEvents("login user=demo channel=0 refused"), 1);
  EXPECT_EQ(m_texts.back(), "text 213");
  // Connect starts a new chain.
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return server.CountEvents("login user=demo channel=0 refused") == 2; }));
}

TEST_F(SessionStartTest, KeepReconnectingGoesOnPastTheBudgetUntilItIsTurnedOff) {
  StoreServer(UnusedLoopbackPort());
  m_session->SetReconnectPacing(1, 1);
  m_session->Connect();
  WaitUntilQuiet();
  ASSERT_EQ(m_session->StartsMade(), 11u);
  // Turned on once the chain has stopped, it tries again at once and then goes on.
  m_session->SetKeepReconnecting(true);
  ASSERT_TRUE(ProcessUntil([&] { return m_session->StartsMade() >= 16; }));
  EXPECT_GE(Count("text 211"), 4);
  m_session->SetKeepReconnecting(false);
  WaitUntilQuiet();
  EXPECT_EQ(m_texts.back(), "text 212");
}

TEST_F(SessionStartTest, APortMissingFromTheSettingsKeepsThePortOfTheStartBefore) {
  agentsim::Server& server = StartServer();
  StoreServer(server.Port());
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=0 accepted", 0); }));
  WaitUntilQuiet();
  WriteSettings("server=127.0.0.1\nusernames=demo\npassword=demo\n");
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return server.CountEvents("login user=demo channel=0 accepted") == 2; }));
}

TEST_F(SessionStartTest, BadServersGiveTheStatusTextsAndNeverHoldTheUiThread) {
  struct Case {
    const char* name;
    std::string settings;
    const char* text;  // the status text each attempt ends with
  };
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  const Case cases[] = {
      {"empty server", "server=\nport=5600\n", "text 134"},
      {"unresolvable server", "server=no-such-host.invalid\nport=5600\n", "text 134"},
  };
  for (const Case& c : cases) {
    m_texts.clear();
    m_session->SetReconnectPacing(1, 1);
    WriteSettings(c.settings);
    const uint32_t before = m_session->StartsMade();
    m_session->Connect();
    WaitUntilQuiet();
    EXPECT_EQ(m_session->StartsMade() - before, 11u) << c.name;
    EXPECT_EQ(Count(c.text), 11) << c.name;
  }
}

class SessionStartFaultTest : public SessionStartTest, public ::testing::WithParamInterface<agentsim::Fault::Mode> {};

TEST_P(SessionStartFaultTest, GarbageOrSilenceEndsTheConnectionAndTheBudgetStartsAnother) {
  agentsim::Options options;
  options.fault.mode = GetParam();
  agentsim::Server& server = StartServer(options);
  StoreServer(server.Port());
  m_session->Connect();
  // The session ends (a protocol error, or two seconds without traffic) with "connection closed",
  // and the budget starts the next one.
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }, 30000));
  ASSERT_TRUE(ProcessUntil([&] { return server.CountEvents("connection from") >= 2; }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionStartFaultTest,
                         ::testing::Values(agentsim::Fault::Mode::kGarbage, agentsim::Fault::Mode::kIdle,
                                           agentsim::Fault::Mode::kOversizeLength),
                         [](const auto& info) {
                           switch (info.param) {
                             case agentsim::Fault::Mode::kGarbage:
                               return std::string("Garbage");
                             case agentsim::Fault::Mode::kIdle:
                               return std::string("Silence");
                             default:
                               return std::string("OversizeLength");
                           }
                         });

TEST_F(SessionStartTest, ServerThatClosesInTheMiddleOfAPacketEndsTheConnectionAndStartsAnother) {
  // A byte-level fault agent-sim does not make: half a packet, then the close.
  LoopbackListener listener;
  ASSERT_TRUE(listener.IsListening());
  StoreServer(listener.Port());
  m_session->SetReconnectPacing(5, 5);
  m_session->Connect();
  LoopbackPeer first;
  ASSERT_TRUE(ProcessUntil([&] {
    first = listener.Accept(0);
    return first.IsOpen();
  }));
  ASSERT_TRUE(first.SendAll(FramedPacket(100).substr(0, 50)));
  first.Close();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }));
  LoopbackPeer second;
  EXPECT_TRUE(ProcessUntil([&] {
    second = listener.Accept(0);
    return second.IsOpen();
  }));
}

TEST_F(SessionStartTest, StopWhileTheConnectHangsEndsPromptly) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  StoreServer(silent.Port());
  m_session->Connect();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 123") == 1 && !m_session->IsStarting(); }));
  // The window's teardown (in TearDown): the gate, then the session, whose thread ends and whose
  // agent aborts the pending connect. A hang here fails the test by its time-out.
}

}  // namespace
