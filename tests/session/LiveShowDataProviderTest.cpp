#include "session/LiveShowDataProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "net/ConnectionStatus.h"
#include "platform/DebugConsole.h"
#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "tests/support/DiagnosticRecorder.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MapStringTable.h"
#include "tests/support/RecordingSessionObserver.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/TypedValuePrinters.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"
#include "wire/WireMessages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = RecordingSessionObserver::Kind;
constexpr int kWaitMs = 10000;

std::u16string Utf16Number(uint32_t number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// Every text the live data source may show, each named by its number.
MapStringTable TestStrings() {
  MapStringTable strings;
  for (uint32_t id :
       {str::kLoginFailed, str::kConnected, str::kConnectedWaiting, str::kConnectFailed, str::kConnectionEnded}) {
    strings.Set(id, u"s" + Utf16Number(id));
  }
  return strings;
}

std::u16string Text(uint32_t id) {
  return u"s" + Utf16Number(id);
}

// The console lines written meanwhile, captured for the test.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    SetDebugConsoleWriter([this](std::string_view line) {
      LockGuard guard(m_lock);
      m_lines.emplace_back(line);
    });
  }
  ~ConsoleCapture() { ResetDebugConsoleWriter(); }
  std::vector<std::string> Lines() {
    LockGuard guard(m_lock);
    return m_lines;
  }

 private:
  Lock m_lock;
  std::vector<std::string> m_lines GUARDED_BY(m_lock);
};

class LiveShowDataProviderTest : public testing::Test {
 protected:
  void TearDown() override {
    m_provider.reset();
    for (auto& server : m_servers) {
      server->Stop();
    }
  }

  // A started agent server with the account alice:secret.
  agentsim::Server& StartServer(agentsim::Fault::Mode fault = agentsim::Fault::Mode::kNone) {
    agentsim::Options options;
    options.users = {{"alice", "secret"}};
    options.fault.mode = fault;
    m_servers.push_back(std::make_unique<agentsim::Server>(options));
    std::string error;
    EXPECT_TRUE(m_servers.back()->Start(&error)) << error;
    return *m_servers.back();
  }

  void Open(agentsim::Server& server, uint8_t channel = 0, const std::string& password = "secret") {
    m_provider->OpenConnection(channel, "127.0.0.1", server.Port(), "alice", password);
  }

  int LinkDowns() { return m_window.Count(Kind::kLinkDown); }

  FrameQueue m_queue;
  MapStringTable m_strings = TestStrings();
  RecordingSessionObserver m_window;
  std::unique_ptr<LiveShowDataProvider> m_provider =
      std::make_unique<LiveShowDataProvider>(m_window, m_strings, m_queue);
  std::vector<std::unique_ptr<agentsim::Server>> m_servers;
};

// --- Connection statuses, fed directly ---------------------------------------------------------

struct StatusCase {
  ConnectionStatus status;
  std::vector<uint32_t> texts;
  int linkDowns;
  const char* consoleLine;  // null: none
};

class LiveShowDataProviderStatusTest : public LiveShowDataProviderTest,
                                       public testing::WithParamInterface<StatusCase> {};

TEST_P(LiveShowDataProviderStatusTest, BecomesStatusTextsAndLinkDown) {
  ConsoleCapture console;
  DiagnosticRecorder diagnostics;
  m_provider->OnConnectionStatus(GetParam().status);
  std::vector<std::u16string> expected;
  for (uint32_t id : GetParam().texts) {
    expected.push_back(Text(id));
  }
  EXPECT_EQ(m_window.StatusTexts(), expected);
  EXPECT_EQ(LinkDowns(), GetParam().linkDowns);
  if (GetParam().consoleLine != nullptr) {
    EXPECT_EQ(console.Lines(), std::vector<std::string>{GetParam().consoleLine});
  } else {
    EXPECT_TRUE(console.Lines().empty());
  }
  EXPECT_EQ(diagnostics.Count("Liveshow connect timeout ", 1),
            GetParam().status == ConnectionStatus::kIdleTimeout ? 1 : 0);
  // Nothing but the texts and the lost link.
  for (const auto& event : m_window.Events()) {
    EXPECT_TRUE(event.kind == Kind::kStatusText || event.kind == Kind::kLinkDown);
  }
}

// The owner hears of a lost link in the order the main window relies on: the status text first,
// then the lost link (which starts the reconnect, whose own texts follow), then the console.
TEST_P(LiveShowDataProviderStatusTest, TheStatusTextComesBeforeTheLinkDownAndTheConsoleLineLast) {
  Lock lock;
  std::vector<std::string> order;
  auto note = [&](std::string event) {
    LockGuard guard(lock);
    order.push_back(std::move(event));
  };
  m_window.SetHandler([&](const RecordingSessionObserver::Event& event) {
    note(event.kind == Kind::kLinkDown ? std::string("link-down")
                                       : "text " + std::string(event.text.begin(), event.text.end()));
  });
  SetDebugConsoleWriter([&](std::string_view line) { note("console " + std::string(line)); });
  m_provider->OnConnectionStatus(GetParam().status);
  ResetDebugConsoleWriter();

  std::vector<std::string> expected;
  for (uint32_t id : GetParam().texts) {
    expected.push_back("text s" + std::to_string(id));
  }
  if (GetParam().linkDowns > 0) {
    expected.push_back("link-down");
  }
  if (GetParam().consoleLine != nullptr) {
    expected.push_back(std::string("console ") + GetParam().consoleLine);
  }
  LockGuard guard(lock);
  EXPECT_EQ(order, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LiveShowDataProviderStatusTest,
    testing::Values(StatusCase{ConnectionStatus::kBringUpBegins, {}, 0, nullptr},
                    StatusCase{ConnectionStatus::kNetworkAvailable, {}, 0, nullptr},
                    StatusCase{ConnectionStatus::kBringUpFailed, {}, 0, nullptr},
                    StatusCase{ConnectionStatus::kConnecting, {}, 0, nullptr},
                    StatusCase{ConnectionStatus::kConnected, {str::kConnected, str::kConnectedWaiting}, 0, nullptr},
                    StatusCase{ConnectionStatus::kConnectFailed, {str::kConnectFailed}, 1, "连接服务器失败"},
                    StatusCase{ConnectionStatus::kConnectionEnded, {str::kConnectionEnded}, 1, "连接服务器关闭"},
                    StatusCase{ConnectionStatus::kIdleTimeout, {str::kConnectionEnded}, 1, "连接服务器超时"},
                    StatusCase{static_cast<ConnectionStatus>(8), {}, 0, nullptr}),
    [](const testing::TestParamInfo<StatusCase>& info) {
      return "Status" + std::to_string(static_cast<int32_t>(info.param.status));
    });

// A connection reports its end more than once (an idle close, then the close): one text, one lost
// link, so that nothing overwrites what the window shows about its next attempt.
TEST_F(LiveShowDataProviderTest, AnIdleCloseIsOneLostLinkWithOneText) {
  ConsoleCapture console;
  DiagnosticRecorder diagnostics;
  m_provider->OnConnectionStatus(ConnectionStatus::kIdleTimeout);
  m_provider->OnConnectionStatus(ConnectionStatus::kConnectionEnded);
  m_provider->OnConnectionStatus(ConnectionStatus::kConnectionEnded);
  EXPECT_EQ(m_window.StatusTexts(), (std::vector<std::u16string>{Text(135)}));
  EXPECT_EQ(LinkDowns(), 1);
  // The diagnostics still tell every report.
  EXPECT_EQ(diagnostics.Count("Liveshow connect timeout ", 1), 1);
  EXPECT_EQ(console.Lines().size(), 3u);
}

TEST_F(LiveShowDataProviderTest, EveryNewConnectionReportsItsOwnLossAgain) {
  LoopbackListener listener;
  for (int n = 1; n <= 3; ++n) {
    m_provider->OpenConnection(0, "127.0.0.1", listener.Port(), "alice", "secret");
    m_provider->OnConnectionStatus(ConnectionStatus::kConnectFailed);
    m_provider->OnConnectionStatus(ConnectionStatus::kConnectionEnded);
    EXPECT_EQ(LinkDowns(), n);
  }
}

TEST_F(LiveShowDataProviderTest, ClosingAConnectionHereIsNoLostLink) {
  agentsim::Server& server = StartServer();
  Open(server);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  m_provider->CloseConnection();
  ASSERT_TRUE(server.WaitForEvent("disconnect", kWaitMs));
  Open(server);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  Open(server);  // replaces the second
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  // Each ending was shown, as the main window's status line always showed it, and none of them
  // asked for a reconnect.
  const std::vector<std::u16string> texts = m_window.StatusTexts();
  EXPECT_GE(std::count(texts.begin(), texts.end(), Text(135)), 2);
  EXPECT_EQ(LinkDowns(), 0);
}

TEST_F(LiveShowDataProviderTest, ATestLoginTellsTheOwnerNothingButStatusTextsUntilItIsAccepted) {
  agentsim::Server& server = StartServer();
  m_provider->OpenConnection(0, "127.0.0.1", server.Port(), "alice", "wrong", LiveShowDataProvider::LoginKind::kTest);
  EXPECT_FALSE(m_provider->WaitForServerInfo());
  EXPECT_TRUE(m_provider->IsTestLogin());
  m_provider->OnConnectionStatus(ConnectionStatus::kConnectionEnded);
  EXPECT_EQ(LinkDowns(), 0);
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 0);

  m_provider->OpenConnection(0, "127.0.0.1", server.Port(), "alice", "secret", LiveShowDataProvider::LoginKind::kTest);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  EXPECT_EQ(m_window.Count(Kind::kServerInfo), 0) << "a test login's outcome is the waiter's";
  // No picture of the test reaches the queue, from the very first element on.
  EXPECT_FALSE(WaitUntil([&] { return m_queue.ChunkCount() > 0; }, 500));
  m_provider->SetVideoAccepted(true);
  EXPECT_FALSE(m_provider->IsTestLogin());
  // Its stream began while video was not accepted: asked for again, it starts afresh.
  m_provider->SwitchChannel(0, 0);
  EXPECT_TRUE(WaitUntil([&] { return m_queue.ChunkCount() > 0; }));
  m_provider->OnConnectionStatus(ConnectionStatus::kConnectionEnded);
  EXPECT_EQ(LinkDowns(), 1) << "accepted, it is the live connection";
}

// A refused live login is told to the shell, which shows the login-failure message and returns once
// it was answered; only then does a waiting thread learn the outcome.
TEST_F(LiveShowDataProviderTest, ARefusedLiveLoginIsToldToTheShellBeforeAWaiterLearnsIt) {
  agentsim::Server& server = StartServer();
  Lock lock;
  Condition changed;
  bool told = false;
  bool answered = false;
  m_window.SetHandler([&](const RecordingSessionObserver::Event& event) {
    if (event.kind == Kind::kLoginRefused) {
      LockGuard guard(lock);
      told = true;
      changed.NotifyAll();
      while (!answered) {
        changed.Wait(lock);
      }
    }
  });
  Open(server, 0, "wrong");
  {
    LockGuard guard(lock);
    ASSERT_TRUE(changed.WaitUntil(lock, Condition::Clock::now() + std::chrono::milliseconds(kWaitMs),
                                  [&]() REQUIRES(lock) { return told; }));
  }
  // The message waits for its answer: no waiter has the outcome yet.
  EXPECT_FALSE(m_provider->WaitForServerInfo(200));
  EXPECT_TRUE(m_provider->IsLoginAccepted());
  {
    LockGuard guard(lock);
    answered = true;
  }
  changed.NotifyAll();
  EXPECT_FALSE(m_provider->WaitForServerInfo());
  EXPECT_FALSE(m_provider->IsLoginAccepted());
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 1);
}

TEST_F(LiveShowDataProviderTest, PicturesThatKeepComingAreReportedOnceAsAStableStream) {
  agentsim::Server& server = StartServer();
  m_provider->SetStableStreamMs(300);
  Open(server);
  ASSERT_TRUE(m_window.WaitForCount(Kind::kStreamStable, 1, kWaitMs));
  EXPECT_FALSE(m_window.WaitForCount(Kind::kStreamStable, 2, 600)) << "once per connection";
  Open(server);
  EXPECT_TRUE(m_window.WaitForCount(Kind::kStreamStable, 2, kWaitMs)) << "and once for the next";
}

TEST_F(LiveShowDataProviderTest, AServerInformationBlockEndsTheWait) {
  wire::ServerInfoBlock none;
  m_provider->GetServerInfo(none);
  EXPECT_EQ(std::memcmp(none.bytes, wire::ServerInfoBlock().bytes, wire::ServerInfoBlock::kBytes), 0);
  EXPECT_FALSE(m_provider->WaitForServerInfo(0));

  m_provider->OnLoginResponse(LoginResponse{2});
  EXPECT_FALSE(m_provider->IsLoginAccepted());
  uint8_t value[wire::kServerInfoBytes] = {};
  std::memcpy(value, "ACME", 4);
  value[68] = 16;
  m_provider->OnServerInfo(wire::ServerInfoBlock::FromValue(value));
  EXPECT_TRUE(m_provider->IsLoginAccepted());
  EXPECT_TRUE(m_provider->WaitForServerInfo(0));
  wire::ServerInfoBlock block;
  m_provider->GetServerInfo(block);
  EXPECT_EQ(block.CompanyId(), "ACME");
  EXPECT_EQ(block.ChannelCount(), 16);
}

TEST_F(LiveShowDataProviderTest, ARefusedLoginEndsAWaitingThreadAtOnceWithFailure) {
  DiagnosticRecorder diagnostics;
  bool result = true;
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId.store(CurrentThreadId());
    result = m_provider->WaitForServerInfo(60000);
  });
  EXPECT_TRUE(WaitUntil([&] { return waiterId.load() != 0 && IsBlockedIn(waiterId.load(), BlockingCall::kFutex); }));
  m_provider->OnLoginResponse(LoginResponse{2});
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(diagnostics.Count(" LiveShowDataProvider::OnLoginResponse Response Code 2", 0), 1);
  // An accepted login alone ends no wait: only the block that follows it does.
  m_provider->OnLoginResponse(LoginResponse{1});
  EXPECT_TRUE(m_provider->IsLoginAccepted());
}

TEST_F(LiveShowDataProviderTest, WithoutAnAgentClientRequestsSendNothing) {
  LoopbackListener listener;
  EXPECT_EQ(m_provider->SwitchChannel(0, 3), RequestResult::kNoLink);
  EXPECT_EQ(m_provider->Channel(), 3);
  EXPECT_EQ(m_provider->SendPtzCommand(5), RequestResult::kNoLink);
  m_provider->SetVideoAccepted(false);
  m_provider->CloseConnection();
  EXPECT_FALSE(m_provider->HasAgent());
  EXPECT_TRUE(m_window.Events().empty());
  EXPECT_FALSE(listener.HasPending(50));
}

// --- Against the agent server ------------------------------------------------------------------

TEST_F(LiveShowDataProviderTest, AnAcceptedLoginBringsTheServerInformationAndVideo) {
  agentsim::Server& server = StartServer();
  Open(server, 1);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  wire::ServerInfoBlock block;
  m_provider->GetServerInfo(block);
  EXPECT_EQ(block.CompanyId(), "VELMORA-AGENT-1");
  EXPECT_EQ(block.ChannelCount(), 4);
  // The owner hears of it too, with the block's values.
  ASSERT_TRUE(m_window.WaitForCount(Kind::kServerInfo, 1, kWaitMs));
  for (const auto& event : m_window.Events()) {
    if (event.kind == Kind::kServerInfo) {
      EXPECT_EQ(event.info.CompanyId(), "VELMORA-AGENT-1");
      EXPECT_EQ(event.info.ChannelCount(), 4);
    }
  }
  // The outcome stays until the next OpenConnection: a second wait returns at once.
  EXPECT_TRUE(m_provider->WaitForServerInfo(0));
  EXPECT_EQ(m_window.StatusTexts(), (std::vector<std::u16string>{Text(133), Text(144)}));
  EXPECT_TRUE(WaitUntil([&] { return m_queue.ChunkCount() >= 2; }));
  wire::SystemPacketFields description;
  ASSERT_TRUE(m_queue.GetSystemPacket(&description));
  EXPECT_EQ(description.width, 352);
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 0);
  EXPECT_TRUE(server.WaitForEvent("login user=alice channel=1 accepted", kWaitMs));
}

TEST_F(LiveShowDataProviderTest, ARefusedLoginMakesTheWaitFailWithoutWaitingForTheTimeOut) {
  agentsim::Server& server = StartServer();
  Open(server, 0, "wrong");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_provider->WaitForServerInfo());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(m_provider->IsLoginAccepted());
  EXPECT_EQ(m_window.Count(Kind::kLoginRefused), 1) << "the shell tells the user";
  // The connection stays up; the status line keeps its last text.
  EXPECT_EQ(m_window.StatusTexts(), (std::vector<std::u16string>{Text(133), Text(144)}));
  EXPECT_TRUE(m_provider->HasAgent());
}

TEST_F(LiveShowDataProviderTest, WithoutServerInformationTheWaitFailsAfterItsTimeOut) {
  agentsim::Server& server = StartServer(agentsim::Fault::Mode::kNoServerInfo);
  Open(server);
  ASSERT_TRUE(server.WaitForEvent("accepted", kWaitMs));
  EXPECT_FALSE(m_provider->WaitForServerInfo(1500));
  EXPECT_TRUE(m_provider->IsLoginAccepted());
}

TEST_F(LiveShowDataProviderTest, AnIdleConnectionEndsWithinItsLimitAsOneLostLink) {
  agentsim::Server& silent = StartServer(agentsim::Fault::Mode::kIdle);
  m_provider->SetIdleLimitSeconds(1);
  Open(silent);
  // The login response is the last the server sends.
  ASSERT_TRUE(silent.WaitForEvent("accepted", kWaitMs));
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_window.WaitForCount(Kind::kLinkDown, 1, kWaitMs));
  // The silence is noticed at its limit, not some seconds later.
  const auto silentFor = std::chrono::steady_clock::now() - answered;
  EXPECT_GE(silentFor, std::chrono::milliseconds(900));
  EXPECT_LE(silentFor, std::chrono::milliseconds(1800));
  EXPECT_FALSE(m_window.WaitForCount(Kind::kLinkDown, 2, 300));
  EXPECT_EQ(m_window.StatusTexts(), (std::vector<std::u16string>{Text(133), Text(144), Text(135)}));
  // The agent client stays the current one until the next OpenConnection.
  EXPECT_TRUE(m_provider->HasAgent());
}

TEST_F(LiveShowDataProviderTest, OpenConnectionEndsTheOldSessionBeforeTheNewOneStarts) {
  agentsim::Server& first = StartServer();
  agentsim::Server& second = StartServer();
  Open(first);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  m_window.Clear();
  Open(second, 2);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  EXPECT_TRUE(first.WaitForEvent("disconnect", kWaitMs));
  // The old connection's end was reported before the new one was made.
  const auto texts = m_window.StatusTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], Text(135));
  EXPECT_EQ(texts[texts.size() - 2], Text(133));
  EXPECT_EQ(texts.back(), Text(144));
  EXPECT_EQ(m_provider->Channel(), 2);
  EXPECT_TRUE(second.WaitForEvent("login user=alice channel=2 accepted", kWaitMs));
  EXPECT_EQ(first.SessionCount(), 0);
}

TEST_F(LiveShowDataProviderTest, SwitchChannelAndPtzReachTheServerWithTheRightChannels) {
  agentsim::Server& server = StartServer();
  Open(server, 1);
  ASSERT_TRUE(m_provider->WaitForServerInfo());
  EXPECT_EQ(m_provider->SwitchChannel(0, 3), RequestResult::kQueued);
  EXPECT_EQ(m_provider->Channel(), 3);
  EXPECT_EQ(m_provider->SendPtzCommand(0), RequestResult::kQueued);
  EXPECT_EQ(m_provider->SendPtzCommand(9), RequestResult::kQueued);
  EXPECT_TRUE(server.WaitForEvent("channel request 1 -> 3 accepted", kWaitMs));
  EXPECT_TRUE(server.WaitForEvent("ptz channel 3 command 9", kWaitMs));
}

// Once the live connection is lost, a channel change or a PTZ command opens no connection of its
// own: on one, it would reach the server before any login, which a server ignores (or refuses).
// Nothing is sent; the next OpenConnection logs in on the channel asked for.
TEST_F(LiveShowDataProviderTest, AfterALostLinkRequestsOpenNoConnectionWithoutALogin) {
  struct Case {
    const char* name;
    agentsim::Fault::Mode fault;
    int value;
  };
  const Case cases[] = {
      {"the server closes the connection", agentsim::Fault::Mode::kCloseAfter, 8},
      {"the server stops", agentsim::Fault::Mode::kNone, 0},
  };
  for (const Case& c : cases) {
    agentsim::Options options;
    options.users = {{"alice", "secret"}};
    options.fault.mode = c.fault;
    options.fault.value = c.value;
    options.port = UnusedLoopbackPort();
    m_servers.push_back(std::make_unique<agentsim::Server>(options));
    agentsim::Server& server = *m_servers.back();
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    m_window.Clear();
    Open(server, 1);
    ASSERT_TRUE(m_provider->WaitForServerInfo()) << c.name;
    if (c.fault == agentsim::Fault::Mode::kNone) {
      server.Stop();
      ASSERT_TRUE(server.Start(&error)) << error;
    }
    ASSERT_TRUE(m_window.WaitForCount(Kind::kLinkDown, 1, kWaitMs)) << c.name;
    const int connections = server.CountEvents("connection from");
    EXPECT_EQ(m_provider->SendPtzCommand(9), RequestResult::kNoLink) << c.name;
    EXPECT_EQ(m_provider->SwitchChannel(1, 2), RequestResult::kNoLink) << c.name;
    EXPECT_EQ(m_provider->SendPtzCommand(0), RequestResult::kNoLink) << c.name;
    EXPECT_EQ(m_provider->Channel(), 2) << c.name;
    // The next start logs in on the channel asked for meanwhile, and its requests go out. The
    // server accepts connections in the order they were made: once it has seen this login, a
    // connection a request had opened before would have been counted too.
    Open(server, m_provider->Channel());
    ASSERT_TRUE(m_provider->WaitForServerInfo()) << c.name;
    EXPECT_EQ(m_provider->SendPtzCommand(0), RequestResult::kQueued) << c.name;
    EXPECT_TRUE(server.WaitForEvent("login user=alice channel=2 accepted", kWaitMs)) << c.name;
    EXPECT_TRUE(server.WaitForEvent("ptz channel 2 command 0", kWaitMs)) << c.name;
    EXPECT_EQ(server.CountEvents("connection from"), connections + 1) << c.name;
    EXPECT_EQ(server.CountEvents("before a login"), 0) << c.name;
    m_provider->CloseConnection();
  }
}

TEST_F(LiveShowDataProviderTest, CloseConnectionWhileTheLoginWaitsReturnsAndLeavesNoAgent) {
  // Connections complete in the listener's kernel; nobody answers.
  LoopbackListener listener;
  m_provider->OpenConnection(0, "127.0.0.1", listener.Port(), "alice", "secret");
  m_provider->CloseConnection();
  EXPECT_FALSE(m_provider->HasAgent());
  EXPECT_FALSE(m_provider->IsLoginAccepted() && m_provider->WaitForServerInfo(0));
  EXPECT_EQ(m_provider->SendPtzCommand(0), RequestResult::kNoLink);
}

// Requests from two threads at once stay whole: the sequence numbers run without a gap or a
// repeat, and every PTZ command carries the channel of the channel request sent before it.
TEST_F(LiveShowDataProviderTest, RequestsFromTwoThreadsAtOnceStayConsistent) {
  constexpr int kPtzCommands = 120;
  constexpr int kSwitches = 60;
  LoopbackListener listener;
  m_provider->OpenConnection(1, "127.0.0.1", listener.Port(), "alice", "secret");
  LoopbackPeer peer = listener.Accept(kWaitMs);
  ASSERT_TRUE(peer.IsOpen());

  std::thread ptz([&] {
    for (int i = 0; i < kPtzCommands; ++i) {
      m_provider->SendPtzCommand(static_cast<uint8_t>(5 + i % 10));
    }
  });
  std::thread switches([&] {
    for (int i = 0; i < kSwitches; ++i) {
      m_provider->SwitchChannel(0, static_cast<uint8_t>(i % 4));
    }
  });
  ptz.join();
  switches.join();

  uint32_t expectedSequence = 1;
  uint8_t channel = 1;  // the login's
  int ptzSeen = 0;
  int switchesSeen = 0;
  for (int i = 0; i < 1 + kPtzCommands + kSwitches; ++i) {
    const std::string lengthWord = peer.ReadExactly(4, kWaitMs);
    ASSERT_EQ(lengthWord.size(), 4u);
    const uint32_t length = wire::GetBigU32(reinterpret_cast<const uint8_t*>(lengthWord.data()));
    const std::string body = peer.ReadExactly(length, kWaitMs);
    ASSERT_EQ(body.size(), length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    EXPECT_EQ(wire::GetU32(bytes), expectedSequence++);
    const uint16_t type = wire::GetU16(bytes + 4);
    if (type == wire::kChannelRequest) {
      channel = bytes[8 + 5];
      ++switchesSeen;
    } else if (type == wire::kPtzControl) {
      EXPECT_EQ(bytes[8 + 4], channel);
      ++ptzSeen;
    }
  }
  EXPECT_EQ(ptzSeen, kPtzCommands);
  EXPECT_EQ(switchesSeen, kSwitches);
}

}  // namespace
