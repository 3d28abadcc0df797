#include "net/CTCPSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "foundation/Logger.h"
#include "tests/net/ConnectedSocket.h"
#include "tests/support/DiagnosticRecorder.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

using ConnectedPair = ConnectedSocket;

std::string PortText(uint16_t port) {
  return std::to_string(port);
}

struct ConnectCase {
  const char* name;
  std::string host;
  bool listening;  // false: a port nobody listens on
  bool connects;
  int32_t attempts;
  bool failureDiagnostic;  // the level-1 line of a failed second attempt
  ConnectFailure failure;  // why it failed, as the socket tells it
};

void PrintTo(const ConnectCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectTest, AttemptsResultAndDiagnostics) {
  const ConnectCase& c = GetParam();
  LoopbackListener listener;
  const uint16_t port = c.listening ? listener.Port() : UnusedLoopbackPort();
  DiagnosticRecorder diagnostics;

  CTCPSocket socket(c.host, port);
  ThreadRoleScope network(socket.NetworkThread());
  EXPECT_EQ(socket.Connect(), c.connects);
  EXPECT_EQ(socket.ConnectAttempts(), c.attempts);
  EXPECT_EQ(socket.LastConnectFailure(), c.failure) << ToString(socket.LastConnectFailure());
  EXPECT_EQ(socket.Host(), c.host);

  EXPECT_EQ(diagnostics.Count(" CTCPSocket Try To Connect To Server " + c.host + " Port : " + PortText(port), 0), 1);
  const std::string success = " CTCPSocket Connect To Server " + c.host + " Port : " + PortText(port) + " Suc ";
  EXPECT_EQ(diagnostics.Count(success, 0), c.connects ? 1 : 0);
  const std::string failure = " CTCPSocket Connect To Server connect return SOCKET_ERROR " + c.host +
                              " Port : " + PortText(port) + " ErrCode :";
  EXPECT_EQ(diagnostics.Count(failure, 1), c.failureDiagnostic ? 1 : 0);
  if (c.failureDiagnostic) {
    EXPECT_EQ(diagnostics.First(failure), failure + std::to_string(ECONNREFUSED));
  }
  if (!c.connects && c.listening == false && c.attempts == 1) {
    // The name did not resolve: nothing after the first line.
    EXPECT_EQ(diagnostics.Entries().size(), 1u);
  }

  if (c.connects) {
    EXPECT_TRUE(listener.Accept().IsOpen());
  } else {
    // A failed Connect leaves an unconnected descriptor open; the owner discards the object.
    EXPECT_TRUE(socket.HasDescriptor());
  }
}

// A dotted address longer than 39 characters that means 127.0.0.1 only when it is kept whole
// (cut to 39 characters it would read as 127.0.0.0).
const std::string kLongDotted = "127." + std::string(40, '0') + "1";

INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectTest,
    ::testing::Values(
        ConnectCase{"DottedAccepts", "127.0.0.1", true, true, 1, false, ConnectFailure::kNone},
        ConnectCase{"NameResolvesOnSecondAttempt", "localhost", true, true, 2, false, ConnectFailure::kNone},
        ConnectCase{"DottedRefusesTwice", "127.0.0.1", false, false, 2, true, ConnectFailure::kRefused},
        ConnectCase{"NameDoesNotResolve", "no-such-host.invalid", false, false, 1, false, ConnectFailure::kNoSuchHost},
        ConnectCase{"EmptyNameDoesNotResolve", "", false, false, 1, false, ConnectFailure::kNoSuchHost},
        ConnectCase{"LongHostKeptWhole", kLongDotted, true, true, 1, false, ConnectFailure::kNone}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

// A server whose accept queue is full never answers the connection request: the connect gives up
// when the socket's send time-out has passed, which counts as no answer. (The name goes straight
// to the lookup, so that only one attempt waits out the time-out.)
TEST(CTCPSocketTest, AConnectionRequestNobodyAnswersIsNoAnswerAfterTheTimeOut) {
  FullListener listener;
  ASSERT_TRUE(listener.IsReady());
  CTCPSocket socket("localhost", listener.Port());
  ThreadRoleScope network(socket.NetworkThread());
  EXPECT_FALSE(socket.Connect());
  EXPECT_EQ(socket.ConnectAttempts(), 2);
  EXPECT_EQ(socket.LastConnectFailure(), ConnectFailure::kNoAnswer) << ToString(socket.LastConnectFailure());

  // A later Connect that succeeds clears the reason.
  LoopbackListener open;
  CTCPSocket again("127.0.0.1", open.Port());
  ThreadRoleScope againNetwork(again.NetworkThread());
  EXPECT_TRUE(again.Connect());
  EXPECT_EQ(again.LastConnectFailure(), ConnectFailure::kNone);
}

// Reads the socket options of the descriptor that Create made.
class OptionReadingSocket : public CTCPSocket {
 public:
  using CTCPSocket::CTCPSocket;
  int64_t TimeoutMs(int option) {
    timeval value{};
    socklen_t length = sizeof value;
    const int fd = BeginUse();
    if (fd < 0) {
      return -1;
    }
    const int result = ::getsockopt(fd, SOL_SOCKET, option, &value, &length);
    EndUse();
    return result == 0 ? static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000 : -1;
  }
};

TEST(CTCPSocketTest, CreateSetsThirtySecondReceiveAndSendTimeouts) {
  OptionReadingSocket socket("127.0.0.1", UnusedLoopbackPort());
  ThreadRoleScope network(socket.NetworkThread());
  ASSERT_TRUE(socket.Create());
  EXPECT_EQ(socket.TimeoutMs(SO_RCVTIMEO), CTCPSocket::kIoTimeoutMs);
  EXPECT_EQ(socket.TimeoutMs(SO_SNDTIMEO), CTCPSocket::kIoTimeoutMs);
  EXPECT_EQ(CTCPSocket::kIoTimeoutMs, 30000);
}

TEST(CTCPSocketTest, IdleWaitTimesOutWithNothingReadable) {
  ConnectedPair pair;
  ThreadRoleScope network(pair.socket.NetworkThread());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(pair.socket.InspectSocket(false, 1), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_FALSE(pair.socket.IsReadable());
  EXPECT_FALSE(pair.socket.IsWritable());
}

TEST(CTCPSocketTest, WaitReportsDataRoomAndWakeUp) {
  ConnectedPair pair;
  ThreadRoleScope network(pair.socket.NetworkThread());
  EXPECT_GT(pair.socket.InspectSocket(true, 5), 0);
  EXPECT_TRUE(pair.socket.IsWritable());
  EXPECT_FALSE(pair.socket.IsReadable());

  ASSERT_TRUE(pair.peer.SendAll("abc"));
  EXPECT_GT(pair.socket.InspectSocket(false, 5), 0);
  EXPECT_TRUE(pair.socket.IsReadable());
  EXPECT_FALSE(pair.socket.IsWritable());
  char bytes[8] = {};
  EXPECT_EQ(pair.socket.RecvData(bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");

  // A second descriptor in the wait: readable ends the wait with only it flagged.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
  EXPECT_GT(pair.socket.InspectSocket(false, 5, pipeEnds[0]), 0);
  EXPECT_TRUE(pair.socket.IsWoken());
  EXPECT_FALSE(pair.socket.IsReadable());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(CTCPSocketTest, ReceiveAfterPeerCloseIsZeroWithDiagnostic) {
  ConnectedPair pair;
  ThreadRoleScope network(pair.socket.NetworkThread());
  pair.peer.Close();
  DiagnosticRecorder diagnostics;
  char byte = 0;
  EXPECT_EQ(pair.socket.RecvData(&byte, 1), 0);
  EXPECT_EQ(diagnostics.Count("recv : server close socket", 2), 1);
}

TEST(CTCPSocketTest, ReceiveErrorIsMinusOneWithErrorCode) {
  ConnectedPair pair;
  ThreadRoleScope network(pair.socket.NetworkThread());
  pair.socket.Close();
  DiagnosticRecorder diagnostics;
  char byte = 0;
  EXPECT_EQ(pair.socket.RecvData(&byte, 1), -1);
  EXPECT_EQ(diagnostics.First("CTCPSocket::RecvData socket error, code = "),
            "CTCPSocket::RecvData socket error, code = " + std::to_string(EBADF));
}

// The two send results that write to log.txt, each as one time-stamped line.
TEST(CTCPSocketTest, SendFailuresWriteOneLogLineEach) {
  struct Case {
    bool closeFirst;
    int32_t length;
    int expected;
    std::string line;
  };
  const Case cases[] = {
      {true, 1, -1, "send: socket error, code= " + std::to_string(EBADF) + " \r\n\r\n"},
      {false, 0, 0, "send: server close socket.\r\n\r\n"},
  };
  const std::string path = Logger::Instance().FilePath();
  // The file of the test folder grows over many runs; started short, the lines of this test can
  // never be the ones that pass the size limit and empty it.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  for (const Case& c : cases) {
    ConnectedPair pair;
    ThreadRoleScope network(pair.socket.NetworkThread());
    if (c.closeFirst) {
      pair.socket.Close();
    }
    const size_t before = ReadFileText(path).size();
    EXPECT_EQ(pair.socket.SendData("x", c.length), c.expected);
    const std::string text = ReadFileText(path);
    // Other test processes may append to the same file; ours is among the new lines.
    ASSERT_GE(text.size(), before);
    const std::string added = text.substr(before);
    const size_t at = added.find(c.line);
    ASSERT_NE(at, std::string::npos) << added;
    // The stamp "%d:%d:%d-%d:%d:%d" directly before the message.
    const size_t lineStart = added.rfind('\n', at) == std::string::npos ? 0 : added.rfind('\n', at) + 1;
    const std::string stamp = added.substr(lineStart, at - lineStart);
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(stamp.c_str(), "%d:%d:%d-%d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << stamp;
  }
}

TEST(CTCPSocketTest, SendTakesWhatFitsWhenThePeerDoesNotRead) {
  ConnectedPair pair(4096);
  ThreadRoleScope network(pair.socket.NetworkThread());
  const std::string big(102402, 'q');
  ASSERT_GT(pair.socket.InspectSocket(true, 5), 0);
  const int sent = pair.socket.SendData(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_EQ(pair.peer.ReadExactly(static_cast<size_t>(sent)), big.substr(0, static_cast<size_t>(sent)));
}

// Close from another thread (not the network thread) wakes a wait without a time-out and a blocked
// receive.
TEST(CTCPSocketTest, CloseFromAnotherThreadWakesBlockedCalls) {
  for (int blockedInReceive = 0; blockedInReceive < 2; ++blockedInReceive) {
    ConnectedPair pair;
    ThreadRoleScope network(pair.socket.NetworkThread());
    const pid_t waiter = CurrentThreadId();
    const BlockingCall call = blockedInReceive != 0 ? BlockingCall::kReceive : BlockingCall::kPoll;
    std::thread closer([&pair, waiter, call] {
      EXPECT_TRUE(WaitUntil([&] { return IsBlockedIn(waiter, call); }));
      pair.socket.Close();
    });
    const Clock::time_point start = Clock::now();
    if (blockedInReceive != 0) {
      char byte = 0;
      EXPECT_EQ(pair.socket.RecvData(&byte, 1), -1);
    } else {
      EXPECT_LT(pair.socket.InspectSocket(false, 0), 0);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    closer.join();
    EXPECT_FALSE(pair.socket.HasDescriptor());
    EXPECT_TRUE(pair.peer.WaitForClose());
    // Every later call fails; a closed socket cannot be connected again.
    EXPECT_LT(pair.socket.InspectSocket(false, 1), 0);
    EXPECT_FALSE(pair.socket.Connect());
  }
}

}  // namespace
