// The connection start against the project's agent server in this process: the thread's steps and
// texts, the channel rule, dropped second starts, the paced reconnect budget of ten, a lost link that
// comes while the thread still runs, and a stop while a connect hangs. This test's thread is the UI
// thread: it runs Qt's events, and the window's messages reach it through a real gate.
#include "ui/ConnectionStarter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "platform/WindowMessages.h"
#include "platform/qt/QtMessageTarget.h"
#include "platform/qt/UiThreadGate.h"
#include "playback/FrameQueue.h"
#include "playback/live/LiveShowDataProvider.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/ScriptedMessageBoxService.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

class ConnectionStarterTest : public ::testing::Test {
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
    FrameQueue::Instance().SetDocumentsFolder(m_documents.Path());
    for (uint32_t id : str::kAllStrings) {
      const std::string number = std::to_string(id);
      m_strings.Set(id, u"text " + std::u16string(number.begin(), number.end()));
    }
    m_gate = std::make_unique<UiThreadGate>(&m_context);
    m_target = std::make_unique<QtMessageTarget>(*m_gate, [this](uint32_t message, uintptr_t wParam, intptr_t) {
      if (message == msg::WM_STATUS_TEXT) {
        const std::u16string text(reinterpret_cast<const char16_t*>(wParam));
        m_texts.push_back(std::string(text.begin(), text.end()));
        return intptr_t{0};
      }
      if (message == msg::WM_LINK_DOWN) {
        ++m_linkDowns;
        return m_starter->OnLinkDown();
      }
      return intptr_t{0};
    });
    m_source = std::make_unique<LiveShowDataProvider>(*m_target, m_strings, m_messageBox);
    m_source->SetIdleLimitSeconds(2);
    m_starter = std::make_unique<ConnectionStarter>(
        *m_source, *m_target, m_strings,
        ConnectionStarter::Hooks{
            [this] { return m_selected; }, [this] { m_gate->Post([this] { m_starter->OnThreadEnded(); }); }, {}});
    m_starter->SetReconnectPacing(5, 20);
  }

  void TearDown() override {
    // The window's teardown: the gate first, then the threads.
    m_gate->Close();
    m_starter->Stop();
    m_source.reset();
    m_starter.reset();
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
      const bool busy = m_starter->IsThreadRunning() || m_starter->ReconnectPending();
      quietTurns = busy || m_starter->StartsMade() != starts ? 0 : quietTurns + 1;
      starts = m_starter->StartsMade();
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
  QObject m_context;
  MapStringTable m_strings;
  ScriptedMessageBoxService m_messageBox;
  std::unique_ptr<UiThreadGate> m_gate;
  std::unique_ptr<QtMessageTarget> m_target;
  std::unique_ptr<LiveShowDataProvider> m_source;
  std::unique_ptr<ConnectionStarter> m_starter;
  std::unique_ptr<agentsim::Server> m_server;
  int m_selected = -1;
  std::vector<std::string> m_texts;
  int m_linkDowns = 0;
};

TEST(ConnectionStarterRulesTest, ChannelIsTheSelectionUpTo15ElseZero) {
  const int cases[][2] = {{-1, 0}, {0, 0}, {3, 3}, {15, 15}, {16, 0}, {254, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionStarter::ChannelOf(c[0]), c[1]) << c[0];
  }
}

TEST_F(ConnectionStarterTest, ReconnectsArePacedFrom200MsDoublingUpTo3200Ms) {
  ConnectionStarter paced(*m_source, *m_target, m_strings, {});
  const int expected[] = {200, 400, 800, 1600, 3200, 3200, 3200, 3200, 3200, 3200};
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(paced.ReconnectDelayMs(n), expected[n - 1]) << n;
  }
}

TEST_F(ConnectionStarterTest, ConnectShowsItsTextsAndLogsInWithTheStoredSettings) {
  agentsim::Server& server = StartServer();
  // Only the low 16 bits of the stored port count.
  StoreServer(server.Port() + 65536u);
  m_selected = 2;
  m_starter->OnConnect();
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=2 accepted", 0); }));
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 144") == 1; }));
  const std::vector<std::string> expected = {"text 122", "text 123", "text 133", "text 144"};
  EXPECT_EQ(std::vector<std::string>(m_texts.begin(), m_texts.begin() + 4), expected);
  EXPECT_EQ(m_starter->CurrentChannel(), 2);
  EXPECT_TRUE(ProcessUntil([&] { return !m_starter->IsThreadRunning(); }));
  EXPECT_EQ(m_starter->StartsMade(), 1u);
}

TEST_F(ConnectionStarterTest, SecondStartWhileTheThreadRunsIsDroppedButItsChannelIsOpened) {
  agentsim::Server& server = StartServer();
  StoreServer(server.Port());
  m_selected = 0;
  // While this thread serves no events, the connection thread waits in its first status text,
  // before it has read the settings.
  m_starter->OnConnect();
  EXPECT_TRUE(m_starter->IsThreadRunning());
  m_starter->OnConnect();      // a second press: dropped
  m_starter->StartConnect(3);  // dropped, but channel 3 becomes current
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=3 accepted", 0); }));
  WaitUntilQuiet();
  EXPECT_EQ(m_starter->StartsMade(), 1u);
  EXPECT_EQ(server.CountEvents("connection from"), 1);
}

TEST_F(ConnectionStarterTest, RefusedConnectionGivesExactlyTenAutomaticStartsThenNoneUntilConnect) {
  StoreServer(UnusedLoopbackPort());
  m_starter->OnConnect();
  WaitUntilQuiet();
  EXPECT_EQ(m_starter->StartsMade(), 11u);  // the press and ten automatic starts
  EXPECT_EQ(m_linkDowns, 10);
  EXPECT_EQ(Count("text 134"), 11);
  EXPECT_EQ(Count("text 122"), 11);
  // The budget is spent: nothing more happens by itself, but the connect button starts again.
  m_starter->OnConnect();
  WaitUntilQuiet();
  EXPECT_EQ(m_starter->StartsMade(), 22u);
}

TEST_F(ConnectionStarterTest, LostLinkWhileTheThreadStillRunsIsServedWhenItEnds) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kCloseAfter;
  options.fault.value = 1;  // the login response, then the connection closes
  agentsim::Server& server = StartServer(options);
  StoreServer(server.Port());
  // The thread lingers after its open until the server has closed the connection it opened and
  // that connection's network thread has ended (its reports of the end go to the UI thread, which
  // serves them meanwhile, and return when served), so every lost link arrives while it still
  // runs.
  m_starter->SetAfterOpenConnection([&] {
    const auto connection = static_cast<int>(m_starter->StartsMade());
    WaitUntil([&] { return server.CountEvents("disconnect") >= connection; });
    WaitUntil([] { return ThreadsNamed("net").empty(); });
  });
  m_starter->OnConnect();
  WaitUntilQuiet();
  // Each connection reports its end twice; each costs one unit and brings one start.
  EXPECT_EQ(m_starter->StartsMade(), 11u);
  EXPECT_EQ(server.CountEvents("connection from"), 11);
  EXPECT_EQ(m_linkDowns, 19);
}

TEST_F(ConnectionStarterTest, ServerInformationRefillsTheBudgetAndTheViewerComesBackAfterARestart) {
  agentsim::Options options;
  agentsim::Server& server = StartServer(options);
  const uint16_t port = server.Port();
  StoreServer(port);
  m_starter->SetReconnectPacing(100, 400);
  m_starter->OnConnect();
  ASSERT_TRUE(ProcessUntil([&] { return server.WaitForEvent("login user=demo channel=0 accepted", 0); }));
  ASSERT_TRUE(ProcessUntil([&] { return m_source->m_autoReconnectCount.load() == 10 && Count("text 144") == 1; }));
  // The server goes away for a moment and comes back on the same port.
  server.Stop();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }));
  ProcessFor(300);
  options.port = port;
  m_server.reset();
  agentsim::Server& again = StartServer(options);
  ASSERT_EQ(again.Port(), port);
  ASSERT_TRUE(ProcessUntil([&] { return again.WaitForEvent("login user=demo channel=0 accepted", 0); }));
  ASSERT_TRUE(ProcessUntil([&] { return m_source->m_autoReconnectCount.load() == 10; }));
  EXPECT_GE(m_starter->StartsMade(), 2u);
}

TEST_F(ConnectionStarterTest, BadServersGiveTheStatusTextsAndNeverHoldTheUiThread) {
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
    m_starter->SetReconnectPacing(1, 1);
    WriteSettings(c.settings);
    const uint32_t before = m_starter->StartsMade();
    m_starter->OnConnect();
    WaitUntilQuiet();
    EXPECT_EQ(m_starter->StartsMade() - before, 11u) << c.name;
    EXPECT_EQ(Count(c.text), 11) << c.name;
  }
}

class ConnectionStarterFaultTest : public ConnectionStarterTest,
                                   public ::testing::WithParamInterface<agentsim::Fault::Mode> {};

TEST_P(ConnectionStarterFaultTest, GarbageOrSilenceEndsTheConnectionAndTheBudgetStartsAnother) {
  agentsim::Options options;
  options.fault.mode = GetParam();
  agentsim::Server& server = StartServer(options);
  StoreServer(server.Port());
  m_starter->OnConnect();
  // The session ends (a protocol error, or two seconds without traffic) with "connection closed",
  // and the budget starts the next one.
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 135") >= 1; }, 30000));
  ASSERT_TRUE(ProcessUntil([&] { return server.CountEvents("connection from") >= 2; }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Faults, ConnectionStarterFaultTest,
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

TEST_F(ConnectionStarterTest, ServerThatClosesInTheMiddleOfAPacketEndsTheConnectionAndStartsAnother) {
  // A byte-level fault agent-sim does not make: half a packet, then the close.
  LoopbackListener listener;
  ASSERT_TRUE(listener.IsListening());
  StoreServer(listener.Port());
  m_starter->SetReconnectPacing(5, 5);
  m_starter->OnConnect();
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

TEST_F(ConnectionStarterTest, StopWhileTheConnectHangsEndsPromptly) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  StoreServer(silent.Port());
  m_starter->OnConnect();
  ASSERT_TRUE(ProcessUntil([&] { return Count("text 123") == 1 && !m_starter->IsThreadRunning(); }));
  // The window's teardown (in TearDown): the gate, the thread, then the live data source, whose
  // agent aborts the pending connect. A hang here fails the test by its time-out.
}

}  // namespace
