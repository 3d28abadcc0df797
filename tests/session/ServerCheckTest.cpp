// The server check against the project's agent server, as the settings dialog runs it on a
// session's connection thread: its outcome posted to the dialog, the company identifier compared
// exactly, a stop that ends the wait at once and posts nothing, and a lost test connection that does
// not make the main window reconnect.
#include "session/ServerCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "playback/VideoPlayer.h"
#include "session/LiveShowDataProvider.h"
#include "session/ViewerSession.h"
#include "tests/playback/FakeVideoWindowHost.h"
#include "tests/support/FixedConnectionStore.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

using Kind = RecordingSessionObserver::Kind;

class ServerCheckTest : public testing::Test {
 protected:
  void SetUp() override { m_session->SetPlayer(&m_player); }
  void TearDown() override {
    m_session->Stop();
    for (auto& server : m_servers) {
      server->Stop();
    }
  }

  // A started agent server with the account demo:demo.
  agentsim::Server& StartServer(agentsim::Options options = agentsim::Options()) {
    options.users = {{"demo", "demo"}};
    options.logToStandardError = false;
    m_servers.push_back(std::make_unique<agentsim::Server>(options));
    std::string error;
    EXPECT_TRUE(m_servers.back()->Start(&error)) << error;
    return *m_servers.back();
  }

  // The dialog's entries; the default-channel list's selection (-1: none) becomes the default
  // channel counted from 1, as the dialog takes it.
  static ConnectionValues EntriesFor(const agentsim::Server& server, const std::u16string& password = u"demo",
                                     int channelIndex = 1) {
    ConnectionValues entries;
    entries.server = u"127.0.0.1";
    entries.port = PortText(server.Port());
    entries.userName = u"demo";
    entries.password = password;
    entries.defaultChannel = PortText(static_cast<uint32_t>(channelIndex + 1));
    return entries;
  }
  bool StartCheck(ConnectionValues entries) { return m_session->StartCheck(std::move(entries), m_dialog); }
  LiveShowDataProvider& Live() { return m_session->Live(); }

  // The outcomes posted to the dialog so far: whether each check succeeded. The dialog hears of
  // nothing else.
  std::vector<bool> Posted() const {
    std::vector<bool> outcomes;
    for (const RecordingSessionObserver::Event& event : m_dialog.Events()) {
      EXPECT_EQ(event.kind, Kind::kCheckFinished);
      outcomes.push_back(event.check.succeeded);
    }
    return outcomes;
  }
  CheckResult LastResult() const {
    const std::vector<CheckResult> results = m_dialog.CheckResults();
    return results.empty() ? CheckResult() : results.back();
  }

  MapStringTable m_strings;
  FixedConnectionStore m_store;
  RecordingSessionObserver m_window;  // the main window: status texts and lost links
  RecordingSessionObserver m_dialog;  // the settings dialog: the check's outcome
  std::unique_ptr<ViewerSession> m_session = std::make_unique<ViewerSession>(m_window, m_strings, m_store, nullptr);
  FakeVideoWindowHost m_videoHost;
  VideoPlayer m_player{m_videoHost, m_window, m_session->Queue()};
  std::vector<std::unique_ptr<agentsim::Server>> m_servers;
};

TEST_F(ServerCheckTest, TheExpectedServerPostsSuccessWithItsInformationAndKeepsTheTestSession) {
  agentsim::Server& server = StartServer();
  ASSERT_TRUE(StartCheck(EntriesFor(server, u"demo", 2)));
  ASSERT_TRUE(m_dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitUntilDefaultMs));
  ASSERT_TRUE(WaitUntil([&] { return m_session->IsCheckFinished(); }));
  EXPECT_EQ(Posted(), (std::vector<bool>{true}));
  const CheckResult result = LastResult();
  EXPECT_FALSE(result.loginFailed);
  EXPECT_EQ(result.info.CompanyId(), ServerCheck::kExpectedCompany);
  EXPECT_EQ(result.info.ChannelCount(), 4);
  EXPECT_EQ(result.channel, 2);
  EXPECT_EQ(server.CountEvents("login user=demo channel=2 accepted"), 1);
  // The session stays for the main window, a test login until the dialog accepts its video.
  EXPECT_TRUE(Live().HasAgent());
  EXPECT_TRUE(Live().IsTestLogin());
  EXPECT_EQ(m_window.Count(Kind::kLinkDown), 0);
}

TEST_F(ServerCheckTest, ARefusedLoginAndAnyOtherCompanyPostFailure) {
  struct Case {
    const char* name;
    std::string company;
    std::u16string password;
    bool loginFailed;
  };
  const Case cases[] = {
      {"wrong password", "VELMORA-AGENT-1", u"wrong", true},
      {"another company", "OTHER-AGENT-9", u"demo", false},
      {"letter case differs", "Velmora-Agent-1", u"demo", false},
      {"longer identifier", "VELMORA-AGENT-10", u"demo", false},
  };
  for (const Case& c : cases) {
    agentsim::Options options;
    options.company = c.company;
    agentsim::Server& server = StartServer(options);
    m_dialog.Clear();
    ASSERT_TRUE(StartCheck(EntriesFor(server, c.password))) << c.name;
    ASSERT_TRUE(m_dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitUntilDefaultMs)) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return m_session->IsCheckFinished(); })) << c.name;
    EXPECT_EQ(Posted(), (std::vector<bool>{false})) << c.name;
    const CheckResult result = LastResult();
    EXPECT_EQ(result.loginFailed, c.loginFailed) << c.name;
    EXPECT_EQ(result.connectFailure, ConnectFailure::kNone) << c.name;
    EXPECT_EQ(ServerCheck::FailureMessage(result), c.loginFailed ? str::kLoginFailedOrNoAnswer : str::kWrongCompany)
        << c.name;
  }
  // A refused test login asks the main window for nothing: neither a reconnect nor the end of its
  // reconnect chain.
  EXPECT_EQ(m_window.Count(Kind::kLinkDown), 0);
  // A test login: the agent client shows no box of its own for the refusal, the dialog tells it.
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 0);
}

TEST_F(ServerCheckTest, NoSelectedDefaultChannelLogsInOnTheFirstChannel) {
  agentsim::Server& server = StartServer();
  ASSERT_TRUE(StartCheck(EntriesFor(server, u"demo", -1)));
  ASSERT_TRUE(m_dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitUntilDefaultMs));
  EXPECT_EQ(Posted(), (std::vector<bool>{true}));
  EXPECT_EQ(LastResult().channel, 0);
  EXPECT_EQ(server.CountEvents("login user=demo channel=0 accepted"), 1);
}

TEST_F(ServerCheckTest, AStopEndsTheWaitAtOnceAndPostsNothing) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kIdle;  // accepts the login, then says nothing
  agentsim::Server& server = StartServer(options);
  ASSERT_TRUE(StartCheck(EntriesFor(server)));
  EXPECT_FALSE(StartCheck(EntriesFor(server)));  // one check at a time
  ASSERT_TRUE(server.WaitForEvent("accepted", kWaitUntilDefaultMs));
  std::atomic<bool> woken{false};
  ASSERT_TRUE(m_session->NotifyWhenCheckFinished([&] { woken.store(true); }));
  m_session->RequestCheckStop();
  ASSERT_TRUE(WaitUntil([&] { return m_session->IsCheckFinished(); }));
  EXPECT_TRUE(woken.load());
  // Long before the 30 seconds, and before the silent session idles out after 20.
  EXPECT_EQ(server.CountEvents("disconnect"), 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(m_session->NotifyWhenCheckFinished([] {}));
  // The next check runs as usual.
  agentsim::Server& answering = StartServer();
  ASSERT_TRUE(StartCheck(EntriesFor(answering)));
  ASSERT_TRUE(m_dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitUntilDefaultMs));
  EXPECT_EQ(Posted(), (std::vector<bool>{true}));
}

// A connection that fails outright ends the check at once (long before its 30 seconds), with the
// reason, and does not make the main window reconnect with its stored settings.
TEST_F(ServerCheckTest, AFailedConnectionEndsTheCheckAtOnceWithItsReasonAndAsksForNoReconnect) {
  m_strings.Set(str::kConnectFailed, u"connect failed");
  struct Case {
    const char* name;
    std::u16string server;
    std::u16string port;
    ConnectFailure failure;
    uint32_t message;
  };
  const std::string unused = std::to_string(UnusedLoopbackPort());
  const Case cases[] = {
      {"every box empty", u"", u"", ConnectFailure::kNoSuchHost, str::kCheckNoSuchHost},
      {"a name that does not resolve", u"no-such-host.invalid", u"5600", ConnectFailure::kNoSuchHost,
       str::kCheckNoSuchHost},
      {"nobody listens", u"127.0.0.1", std::u16string(unused.begin(), unused.end()), ConnectFailure::kRefused,
       str::kCheckRefused},
  };
  for (const Case& c : cases) {
    m_dialog.Clear();
    m_window.Clear();
    ConnectionValues entries;
    entries.server = c.server;
    entries.port = c.port;
    ASSERT_TRUE(StartCheck(entries)) << c.name;
    ASSERT_TRUE(m_dialog.WaitForCount(Kind::kCheckFinished, 1, kWaitUntilDefaultMs)) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return m_session->IsCheckFinished(); })) << c.name;
    EXPECT_EQ(Posted(), (std::vector<bool>{false})) << c.name;
    const CheckResult result = LastResult();
    EXPECT_EQ(result.connectFailure, c.failure) << c.name << ": " << ToString(result.connectFailure);
    EXPECT_FALSE(result.loginFailed) << c.name;
    EXPECT_EQ(ServerCheck::FailureMessage(result), c.message) << c.name;
    // A test login's lost link shows its text but asks the main window for nothing.
    EXPECT_EQ(m_window.StatusTexts(), (std::vector<std::u16string>{u"connect failed"})) << c.name;
    EXPECT_EQ(m_window.Count(Kind::kLinkDown), 0) << c.name;
  }
}

// What the check reads when its wait ends without an answer: whether the login ever reached the
// server. A server that never takes the connection gave no answer; one that took it and refused the
// login answered.
TEST_F(ServerCheckTest, TheLiveDataSourceTellsWhetherTheLoginReachedTheServer) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  Live().OpenConnection(0, "127.0.0.1", silent.Port(), "demo", "demo", LiveShowDataProvider::LoginKind::kTest);
  EXPECT_FALSE(Live().WaitForServerInfo(300));
  EXPECT_EQ(Live().ConnectionProblem(), ConnectFailure::kNoAnswer);

  agentsim::Server& server = StartServer();
  Live().OpenConnection(0, "127.0.0.1", server.Port(), "demo", "wrong", LiveShowDataProvider::LoginKind::kTest);
  EXPECT_FALSE(Live().WaitForServerInfo());
  EXPECT_FALSE(Live().IsLoginAccepted());
  EXPECT_EQ(Live().ConnectionProblem(), ConnectFailure::kNone);
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 0);

  Live().OpenConnection(0, "127.0.0.1", server.Port(), "demo", "demo");
  EXPECT_TRUE(Live().WaitForServerInfo());
  EXPECT_EQ(Live().ConnectionProblem(), ConnectFailure::kNone);
  Live().CloseConnection();
}

// A session that shows no player has nothing to check with (the dialog keeps its check button
// disabled then): a check asked for all the same ends without a result and touches no connection.
TEST_F(ServerCheckTest, WithoutAPlayerTheCheckEndsWithoutAResult) {
  ViewerSession playerless(m_window, m_strings, m_store, nullptr);
  EXPECT_FALSE(playerless.HasPlayer());
  ASSERT_TRUE(playerless.StartCheck(ConnectionValues(), m_dialog));
  ASSERT_TRUE(WaitUntil([&] { return playerless.IsCheckFinished(); }));
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(playerless.Live().HasAgent());
}

TEST(ServerCheckRulesTest, ChannelOfTheSelectionAndTheExpectedCompany) {
  EXPECT_EQ(ServerCheck::ChannelOf(0), 0);
  EXPECT_EQ(ServerCheck::ChannelOf(15), 15);
  EXPECT_EQ(ServerCheck::ChannelOf(-1), 0) << "no selection is never channel 255";
  EXPECT_EQ(ServerCheck::ChannelOf(256), 0);
  EXPECT_EQ(std::string(ServerCheck::kExpectedCompany).size(), 15u);
  EXPECT_TRUE(ServerCheck::IsExpectedCompany("VELMORA-AGENT-1"));
  EXPECT_FALSE(ServerCheck::IsExpectedCompany("velmora-agent-1"));
  EXPECT_FALSE(ServerCheck::IsExpectedCompany(""));
}

TEST(ServerCheckRulesTest, TheFailureMessageSaysWhy) {
  const struct {
    ConnectFailure failure;
    bool loginFailed;
    uint32_t message;
  } cases[] = {
      {ConnectFailure::kRefused, false, str::kCheckRefused},
      {ConnectFailure::kNoSuchHost, false, str::kCheckNoSuchHost},
      {ConnectFailure::kNoAnswer, false, str::kCheckNoAnswer},
      {ConnectFailure::kOther, false, str::kCheckCannotConnect},
      {ConnectFailure::kNone, true, str::kLoginFailedOrNoAnswer},
      {ConnectFailure::kNone, false, str::kWrongCompany},
  };
  for (const auto& c : cases) {
    CheckResult result;
    result.connectFailure = c.failure;
    result.loginFailed = c.loginFailed;
    EXPECT_EQ(ServerCheck::FailureMessage(result), c.message) << ToString(c.failure);
  }
}

}  // namespace
