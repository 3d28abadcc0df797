#include "net/TcpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "net/NetworkManager.h"
#include "net/TCPProtocolPool.h"
#include "tests/net/ConnectedSocket.h"
#include "tests/support/DiagnosticRecorder.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/TypedValuePrinters.h"
#include "tests/support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using Statuses = std::vector<ConnectionStatus>;
using enum ConnectionStatus;

// Records every status and packet, from whichever thread they come.
class RecordingSink : public ConnectionSink {
 public:
  void OnPacket(ByteBuffer& packet) override {
    LockGuard guard(m_lock);
    m_packets.emplace_back(reinterpret_cast<const char*>(packet.Data()), static_cast<size_t>(packet.Length()));
    m_readPositions.push_back(packet.ReadPosition());
    m_changed.NotifyAll();
  }
  void OnStatus(ConnectionStatus status) override {
    LockGuard guard(m_lock);
    m_statuses.push_back(status);
    m_changed.NotifyAll();
  }
  void OnConnectFailed(ConnectFailure reason) override {
    LockGuard guard(m_lock);
    m_failures.push_back({reason, m_statuses.size()});
  }

  // Each reason told, with the number of statuses that had come before it.
  struct Failure {
    ConnectFailure reason;
    size_t statusesBefore;
    bool operator==(const Failure&) const = default;
  };
  std::vector<Failure> Failures() const {
    LockGuard guard(m_lock);
    return m_failures;
  }

  Statuses StatusCodes() const {
    LockGuard guard(m_lock);
    return m_statuses;
  }
  std::vector<std::string> Packets() const {
    LockGuard guard(m_lock);
    return m_packets;
  }
  std::vector<int32_t> ReadPositions() const {
    LockGuard guard(m_lock);
    return m_readPositions;
  }
  // Waits until at least n statuses (or packets) have arrived.
  bool WaitForStatuses(size_t n, int timeoutMs = 10000) const {
    LockGuard guard(m_lock);
    return m_changed.WaitUntil(m_lock, Clock::now() + std::chrono::milliseconds(timeoutMs),
                               [&]() REQUIRES(m_lock) { return m_statuses.size() >= n; });
  }
  bool WaitForPackets(size_t n, int timeoutMs = 10000) const {
    LockGuard guard(m_lock);
    return m_changed.WaitUntil(m_lock, Clock::now() + std::chrono::milliseconds(timeoutMs),
                               [&]() REQUIRES(m_lock) { return m_packets.size() >= n; });
  }
  bool WaitForStatus(ConnectionStatus wanted, int timeoutMs = 10000) const {
    LockGuard guard(m_lock);
    return m_changed.WaitUntil(m_lock, Clock::now() + std::chrono::milliseconds(timeoutMs), [&]() REQUIRES(m_lock) {
      for (ConnectionStatus status : m_statuses) {
        if (status == wanted) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  mutable Lock m_lock;
  mutable Condition m_changed;
  Statuses m_statuses GUARDED_BY(m_lock);
  std::vector<Failure> m_failures GUARDED_BY(m_lock);
  std::vector<std::string> m_packets GUARDED_BY(m_lock);
  std::vector<int32_t> m_readPositions GUARDED_BY(m_lock);
};

ByteBuffer Message(const std::string& bytes) {
  return ByteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void WaitUntilEnded(TcpConnection& connection) {
  EXPECT_TRUE(WaitUntil([&] { return !connection.IsAlive(); }));
}

// The connection's network thread sleeps in `call`: it waits for its socket (kPoll) or for its
// connect (kConnect).
bool NetworkThreadWaitsIn(BlockingCall call) {
  return WaitUntil([call] { return IsThreadBlockedIn("net", call); });
}

// A bring-up that answers at once: up, or never up.
NetworkManager& NetworkUp() {
  static NetworkManager manager([] { return true; }, 1);
  return manager;
}
NetworkManager& NetworkDown() {
  static NetworkManager manager([] { return false; }, 1);
  return manager;
}

// A connection with everything it needs, destroyed in the owner's order (connection first).
struct Harness {
  RecordingSink sink;
  std::unique_ptr<TCPProtocolPool> pool;
  TcpConnection connection;

  Harness(uint16_t port, bool bringUp, int32_t idleLimitSeconds, std::unique_ptr<TCPProtocolPool> customPool = nullptr,
          NetworkManager& network = NetworkUp())
      : pool(MakePool(port, std::move(customPool))),
        connection(sink, *pool, network, NetworkManager::kKindInternet, bringUp, idleLimitSeconds) {}

  static std::unique_ptr<TCPProtocolPool> MakePool(uint16_t port, std::unique_ptr<TCPProtocolPool> customPool) {
    if (customPool) {
      return customPool;
    }
    auto pool = std::make_unique<TCPProtocolPool>(false);
    pool->SetServer("127.0.0.1", port);
    return pool;
  }
};

// --- Status sequences ---

TEST(TcpConnectionTest, UnreachableServerEndsTheThreadAndKeepsTheLoginForTheNextConnection) {
  const uint16_t port = UnusedLoopbackPort();
  Harness h(port, true, 20);
  h.connection.Send(Message("login"));
  EXPECT_TRUE(h.connection.EnsureLink());
  ASSERT_TRUE(h.sink.WaitForStatuses(4));
  WaitUntilEnded(h.connection);
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kBringUpBegins, kNetworkAvailable, kConnecting, kConnectFailed}));
  // Why it failed, told just before ConnectFailed.
  EXPECT_EQ(h.sink.Failures(), (std::vector<RecordingSink::Failure>{{ConnectFailure::kRefused, 3}}));
  EXPECT_EQ(h.pool->QueuedCount(), 1);

  LoopbackListener listener = LoopbackListener::OnPort(port);
  ASSERT_TRUE(listener.IsListening());
  EXPECT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(peer.IsOpen());
  EXPECT_EQ(peer.ReadExactly(5), "login");
  ASSERT_TRUE(h.sink.WaitForStatuses(8));
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kBringUpBegins, kNetworkAvailable, kConnecting, kConnectFailed,
                                            kBringUpBegins, kNetworkAvailable, kConnecting, kConnected}));
  EXPECT_EQ(h.sink.Failures().size(), 1u) << "a connection that was made has no failure to tell";
}

// How the server behaves once it has accepted, and what the owner then sees.
struct ServerCase {
  const char* name;
  enum { kSilent, kCloses, kOversized, kStopped, kResetsDuringASend } behaviour;
  Statuses statuses;
  const char* diagnostic;
};

void PrintTo(const ServerCase& c, std::ostream* os) {
  *os << c.name;
}

class ServerBehaviourTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerBehaviourTest, OwnerSeesTheStatusesInOrder) {
  const ServerCase& c = GetParam();
  // A server that resets while a long message is being sent reads nothing meanwhile: small buffers
  // keep the message from going out at once.
  constexpr int kSmallBufferBytes = 4096;
  const bool resets = c.behaviour == ServerCase::kResetsDuringASend;
  LoopbackListener listener(resets ? kSmallBufferBytes : 0);
  DiagnosticRecorder diagnostics;
  // The idle limit matters only where the server stays silent; elsewhere it must not fire.
  Harness h(listener.Port(), false, c.behaviour == ServerCase::kSilent ? 1 : 30,
            resets ? std::make_unique<SmallSendBufferPool>("127.0.0.1", listener.Port(), kSmallBufferBytes) : nullptr);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(peer.IsOpen());
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));

  switch (c.behaviour) {
    case ServerCase::kSilent:
      break;
    case ServerCase::kCloses:
      peer.Close();
      break;
    case ServerCase::kOversized:
      ASSERT_TRUE(peer.SendAll(LengthWord(102400) + std::string(64, 'x')));
      break;
    case ServerCase::kStopped: {
      // Stop the network thread in its wait.
      ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
      const Clock::time_point start = Clock::now();
      h.connection.Stop();
      // Well before the 20-second idle limit; generous for a loaded machine.
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
      break;
    }
    case ServerCase::kResetsDuringASend: {
      h.connection.Send(Message(FramedPacket(wire::kMaxPacketBodyBytes)));
      // The first part has arrived; the rest waits for room that never comes.
      ASSERT_TRUE(WaitUntil([&] {
        int arrived = 0;
        return ::ioctl(peer.Descriptor(), FIONREAD, &arrived) == 0 && arrived > 0;
      }));
      const linger reset{1, 0};
      ASSERT_EQ(::setsockopt(peer.Descriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
      peer.Close();
      break;
    }
  }
  ASSERT_TRUE(h.sink.WaitForStatuses(c.statuses.size()));
  WaitUntilEnded(h.connection);
  EXPECT_EQ(h.sink.StatusCodes(), c.statuses);
  EXPECT_EQ(diagnostics.Count(c.diagnostic), 1) << c.diagnostic;
  EXPECT_EQ(diagnostics.Count(" TcpConnection Network Thread Exit ! m_bThreadEnd:"), 1);
  if (c.behaviour != ServerCase::kCloses && !resets) {
    EXPECT_TRUE(peer.WaitForClose());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Servers, ServerBehaviourTest,
    ::testing::Values(
        ServerCase{"AcceptsAndStaysSilent", ServerCase::kSilent,
                   {kConnecting, kConnected, kIdleTimeout, kConnectionEnded},
                   "TcpConnection::DataProcess Timeout close Socket"},
        ServerCase{"ClosesTheConnection", ServerCase::kCloses,
                   {kConnecting, kConnected, kConnectionEnded, kConnectionEnded},
                   " TcpConnection Network Thread RecvData Error ! "},
        ServerCase{"SendsAnOversizedPacket", ServerCase::kOversized,
                   {kConnecting, kConnected, kConnectionEnded, kConnectionEnded},
                   " TCPProtocolPool Data Packet Too big 102400"},
        ServerCase{"StopWhileIdle", ServerCase::kStopped,
                   {kConnecting, kConnected, kConnectionEnded, kConnectionEnded},
                   "TcpConnection::DataProcess InspectSocket Error "},
        ServerCase{"ResetsDuringAPendingSend", ServerCase::kResetsDuringASend,
                   {kConnecting, kConnected, kConnectionEnded, kConnectionEnded},
                   "TcpConnection::DataProcess Send Data Error "}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });
// clang-format on

TEST(TcpConnectionTest, FailedBringUpStartsNoThread) {
  LoopbackListener listener;
  Harness h(listener.Port(), true, 20, nullptr, NetworkDown());
  EXPECT_FALSE(h.connection.EnsureLink());
  EXPECT_FALSE(h.connection.IsAlive());
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kBringUpBegins, kBringUpFailed}));
  EXPECT_FALSE(listener.HasPending(200));
}

TEST(TcpConnectionTest, EnsureLinkWhileConnectedBringsUpButStartsNoNewThread) {
  LoopbackListener listener;
  Harness h(listener.Port(), true, 30);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatuses(4));
  EXPECT_TRUE(h.connection.EnsureLink());
  EXPECT_EQ(h.sink.StatusCodes(),
            (Statuses{kBringUpBegins, kNetworkAvailable, kConnecting, kConnected, kBringUpBegins, kNetworkAvailable}));
  EXPECT_FALSE(listener.HasPending(200));
}

// --- Sending and receiving ---

TEST(TcpConnectionTest, MessagesQueuedBeforeTheConnectionGoOutInOrder) {
  LoopbackListener listener;
  Harness h(listener.Port(), false, 30);
  for (const char* text : {"one", "two", "three"}) {
    h.connection.Send(Message(text));
  }
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  EXPECT_EQ(peer.ReadExactly(11), "onetwothree");
}

// A message queued while the network thread waits goes out at once, the very first login too:
// without the wake-up it would wait for data from the server or for the idle limit.
TEST(TcpConnectionTest, MessageQueuedDuringTheWaitGoesOutAtOnce) {
  LoopbackListener listener;
  Harness h(listener.Port(), false, 60);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  for (const char* text : {"login", "ptz"}) {
    ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
    h.connection.Send(Message(text));
    EXPECT_EQ(peer.ReadExactly(std::string(text).size(), 10000), text);
  }
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected}));
}

// The rest of a message sent only in part goes out without another message being queued.
TEST(TcpConnectionTest, PartlySentMessageFinishesWithoutAnotherMessage) {
  constexpr int kSmallBufferBytes = 4096;
  LoopbackListener listener(kSmallBufferBytes);
  Harness h(0, false, 60, std::make_unique<SmallSendBufferPool>("127.0.0.1", listener.Port(), kSmallBufferBytes));
  const std::string message = FramedPacket(wire::kMaxPacketBodyBytes, 11);
  h.connection.Send(Message(message));
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  // The peer does not read: the first send can take only part of the message, and the network
  // thread waits for room with only part of it arrived.
  ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
  int arrived = 0;
  ASSERT_EQ(::ioctl(peer.Descriptor(), FIONREAD, &arrived), 0);
  EXPECT_LT(arrived, static_cast<int>(message.size()));
  const std::string received = peer.ReadExactly(message.size(), 10000);
  EXPECT_EQ(received.size(), message.size());
  EXPECT_TRUE(received == message);
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected}));
}

// A server that neither reads nor sends: once the buffers are full, only the wake-ups of queued
// messages end the waits. They are no traffic, so the idle limit still ends the connection while
// requests keep coming (a held PTZ cell), instead of the send queue growing for ever.
TEST(TcpConnectionTest, RequestsToAStalledServerDoNotPostponeTheIdleLimit) {
  constexpr int kSmallBufferBytes = 4096;
  LoopbackListener listener(kSmallBufferBytes);
  Harness h(0, false, 1, std::make_unique<SmallSendBufferPool>("127.0.0.1", listener.Port(), kSmallBufferBytes));
  h.connection.Send(Message(FramedPacket(wire::kMaxPacketBodyBytes)));  // fills the buffers
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(peer.IsOpen());
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  // A request every 200 ms for up to 15 s, each well inside the one-second limit.
  bool idledOut = false;
  for (int i = 0; i < 75 && !idledOut; ++i) {
    h.connection.Send(Message(FramedPacket(8, static_cast<uint8_t>(i))));
    idledOut = h.sink.WaitForStatus(kIdleTimeout, 200);
  }
  EXPECT_TRUE(idledOut);
  ASSERT_TRUE(h.sink.WaitForStatuses(4));
  WaitUntilEnded(h.connection);
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected, kIdleTimeout, kConnectionEnded}));
  EXPECT_GT(h.pool->QueuedCount(), 0) << "the requests never went out";
}

TEST(TcpConnectionTest, EveryCompletePacketReachesTheOwner) {
  LoopbackListener listener;
  Harness h(listener.Port(), false, 30);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  // Two packets in one segment, then one a byte at a time.
  ASSERT_TRUE(peer.SendAll(FramedPacket(12) + FramedPacket(5, 100)));
  const std::string third = FramedPacket(6, 200);
  for (char byte : third) {
    ASSERT_TRUE(peer.SendAll(std::string(1, byte)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(h.sink.WaitForPackets(3));
  EXPECT_EQ(h.sink.Packets(), (std::vector<std::string>{FramedPacket(12), FramedPacket(5, 100), third}));
  EXPECT_EQ(h.sink.ReadPositions(), (std::vector<int32_t>{0, 0, 0}));
}

// A packet that the previous connection left unfinished is dropped: the next connection of the
// same pool reads its first bytes as a length word.
TEST(TcpConnectionTest, NewConnectionStartsReceivingAtALengthWord) {
  LoopbackListener listener;
  Harness h(listener.Port(), false, 30);
  ASSERT_TRUE(h.connection.EnsureLink());
  {
    LoopbackPeer first = listener.Accept();
    ASSERT_TRUE(first.IsOpen());
    // The half packet, then the close: the network thread reads the bytes before the end of
    // the stream, and the run ends with 6 twice.
    ASSERT_TRUE(first.SendAll(LengthWord(12) + "abcdef"));
  }
  ASSERT_TRUE(h.sink.WaitForStatuses(4));
  WaitUntilEnded(h.connection);

  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer second = listener.Accept();
  ASSERT_TRUE(second.IsOpen());
  ASSERT_TRUE(second.SendAll(FramedPacket(12, 50)));
  ASSERT_TRUE(h.sink.WaitForPackets(1));
  EXPECT_EQ(h.sink.Packets(), std::vector<std::string>{FramedPacket(12, 50)});
  EXPECT_EQ(h.sink.StatusCodes(),
            (Statuses{kConnecting, kConnected, kConnectionEnded, kConnectionEnded, kConnecting, kConnected}));
}

// --- Stop against the connect, idle and error paths ---

// Stop while the connect is pending: the close aborts it, the run ends with Connecting and
// ConnectFailed.
// --- Stop with messages still queued ---

// A pool whose network thread, once it is about to send, holds still until the owner's Stop has
// begun: the message is then still queued when Stop comes, every time.
class SendAfterStopBeginsPool : public TCPProtocolPool {
 public:
  explicit SendAfterStopBeginsPool(uint16_t port) : TCPProtocolPool(false) { SetServer("127.0.0.1", port); }

  void Watch(const TcpConnection& connection) { m_connection.store(&connection); }
  bool AboutToSend() const { return m_aboutToSend.load(); }

  int32_t OnSendData(CTCPSocket& socket) override REQUIRES(NetworkThread(), socket.NetworkThread()) {
    m_aboutToSend.store(true);
    const TcpConnection* connection = m_connection.load();
    EXPECT_TRUE(WaitUntil([connection] { return connection != nullptr && connection->EndRequested(); }));
    return TCPProtocolPool::OnSendData(socket);
  }

 private:
  std::atomic<const TcpConnection*> m_connection{nullptr};
  std::atomic<bool> m_aboutToSend{false};
};

// The stop of a moving camera queued just before the owner replaces its connection: Stop sends it
// before the socket closes, instead of closing under it.
TEST(TcpConnectionTest, StopSendsWhatIsStillQueuedBeforeItCloses) {
  LoopbackListener listener;
  auto owned = std::make_unique<SendAfterStopBeginsPool>(listener.Port());
  SendAfterStopBeginsPool& pool = *owned;
  Harness h(0, false, 60, std::move(owned));
  pool.Watch(h.connection);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
  h.connection.Send(Message("ptz-stop"));
  ASSERT_TRUE(WaitUntil([&] { return pool.AboutToSend(); }));
  h.connection.Stop();
  EXPECT_FALSE(h.connection.IsAlive());
  EXPECT_EQ(peer.ReadExactly(8), "ptz-stop");
  EXPECT_TRUE(peer.WaitForClose());
  EXPECT_EQ(h.pool->QueuedCount(), 0);
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected, kConnectionEnded, kConnectionEnded}));
}

// A server that reads nothing: the queue cannot go out, and Stop closes once its limit has passed
// rather than waiting for room that never comes. The message stays queued for a next connection.
TEST(TcpConnectionTest, StopClosesAtItsLimitWhenTheServerReadsNothing) {
  constexpr int kSmallBufferBytes = 4096;
  LoopbackListener listener(kSmallBufferBytes);
  Harness h(0, false, 60, std::make_unique<SmallSendBufferPool>("127.0.0.1", listener.Port(), kSmallBufferBytes));
  h.connection.Send(Message(FramedPacket(wire::kMaxPacketBodyBytes)));  // fills the buffers
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
  h.connection.Send(Message("ptz-stop"));
  h.connection.Stop();
  EXPECT_FALSE(h.connection.IsAlive());
  EXPECT_EQ(h.pool->QueuedCount(), 1);
  EXPECT_TRUE(peer.WaitForClose());
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected, kConnectionEnded, kConnectionEnded}));
}

// With nothing queued a connected run ends at Stop's wake-up and closes its socket itself.
TEST(TcpConnectionTest, StopWithNothingQueuedClosesTheConnectedSocket) {
  LoopbackListener listener;
  Harness h(listener.Port(), false, 60);
  ASSERT_TRUE(h.connection.EnsureLink());
  LoopbackPeer peer = listener.Accept();
  ASSERT_TRUE(h.sink.WaitForStatus(kConnected));
  ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kPoll));
  h.connection.Stop();
  EXPECT_TRUE(peer.WaitForClose());
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnected, kConnectionEnded, kConnectionEnded}));
}

TEST(TcpConnectionTest, StopDuringAPendingConnectReturnsPromptly) {
  FullListener listener;
  ASSERT_TRUE(listener.IsReady());
  Harness h(listener.Port(), false, 30);
  ASSERT_TRUE(h.connection.EnsureLink());
  ASSERT_TRUE(h.sink.WaitForStatus(kConnecting));
  ASSERT_TRUE(NetworkThreadWaitsIn(BlockingCall::kConnect)) << "the connect should be pending";
  EXPECT_TRUE(h.connection.IsAlive());
  const Clock::time_point start = Clock::now();
  h.connection.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(h.sink.StatusCodes(), (Statuses{kConnecting, kConnectFailed}));
}

// Checks that the network thread's statuses (the bring-up's left out) form whole runs: Connecting
// and ConnectFailed, or Connecting and Connected followed by IdleTimeout and ConnectionEnded, two
// ConnectionEnded or a single one.
bool AreWholeRuns(const Statuses& all) {
  Statuses codes;
  for (ConnectionStatus status : all) {
    if (status != kBringUpBegins && status != kNetworkAvailable && status != kBringUpFailed) {
      codes.push_back(status);
    }
  }
  size_t i = 0;
  while (i < codes.size()) {
    if (codes[i++] != kConnecting || i == codes.size()) {
      return false;
    }
    const ConnectionStatus outcome = codes[i++];
    if (outcome == kConnectFailed) {
      continue;
    }
    if (outcome != kConnected || i == codes.size()) {
      return false;
    }
    const ConnectionStatus end = codes[i++];
    if (end == kIdleTimeout) {
      if (i == codes.size() || codes[i++] != kConnectionEnded) {
        return false;
      }
    } else if (end == kConnectionEnded) {
      if (i < codes.size() && codes[i] == kConnectionEnded) {
        ++i;
      }
    } else {
      return false;
    }
  }
  return true;
}

TEST(TcpConnectionTest, StopRacesConnectIdleAndErrorPathsSafely) {
  constexpr int kRounds = 300;
  // A server that accepts and closes at once (the error path), one that never accepts (the
  // kernel completes the connection: the idle path) and a port nobody listens on (connect fails).
  LoopbackListener closing;
  LoopbackListener silent;
  const uint16_t refused = UnusedLoopbackPort();
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) {
      LoopbackPeer peer = closing.Accept(20);
    }
  });

  const Clock::time_point start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    const int scenario = round % 3;
    const uint16_t port = scenario == 0 ? refused : (scenario == 1 ? silent.Port() : closing.Port());
    Harness h(port, round % 4 == 0, 30);
    h.connection.Send(Message("login"));
    if (round % 2 == 0) {
      // Two requesters bring up the link at the same moment.
      std::thread other([&h] { h.connection.EnsureLink(); });
      h.connection.EnsureLink();
      other.join();
    } else {
      h.connection.EnsureLink();
    }
    std::this_thread::sleep_for(std::chrono::microseconds((round * 7919) % 2000));
    if (round % 5 == 0) {
      // A new run replaces the socket of the ended one while Stop may close it.
      h.connection.EnsureLink();
    }
    h.connection.Stop();
    EXPECT_FALSE(h.connection.IsAlive());
    const Statuses statuses = h.sink.StatusCodes();
    ASSERT_TRUE(AreWholeRuns(statuses)) << "round " << round << ": " << ::testing::PrintToString(statuses);
    // After Stop the connection can be used again, and stopped again.
    if (round % 10 == 9) {
      h.connection.EnsureLink();
      h.connection.Stop();
      ASSERT_TRUE(AreWholeRuns(h.sink.StatusCodes())) << "round " << round;
    }
  }
  done.store(true);
  closer.join();
  // Bounded: a stop never waits for an idle limit.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
