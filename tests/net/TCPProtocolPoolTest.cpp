/*
 * Exercises TCPProtocolPool over loopback connections. Receiving goes in steps: OnRecvData reads
 * the four-byte length word, then the body, and once it reports a complete packet TakePacket hands
 * over both parts together. Sending goes through a queue: Enqueue adds a message, OnSendData sends
 * one message or as much of it as the socket takes, and the rest stays pending. StartConnection,
 * called between two sockets, drops a half-received packet and makes a partly sent message start
 * over. The driving thread holds the network roles of pool and socket, while Enqueue needs
 * neither.
 */
#include "net/TCPProtocolPool.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/net/ConnectedSocket.h"
#include "tests/support/DiagnosticRecorder.h"
#include "tests/support/LoopbackPeer.h"

namespace {

std::string Bytes(const ByteBuffer& buffer) {
  // The explicit length keeps zero bytes, which the length word of a small packet contains.
  return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Length()));
}

ByteBuffer Message(const std::string& bytes) {
  return ByteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool IsReadableNow(int fd) {
  // A time-out of zero makes poll return at once, so this reports the present state and does not
  // wait.
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

// Calls OnRecvData until the given number of packets is complete or a call fails; returns the
// packets. Every byte they need must be on its way already.
std::vector<std::string> ReceivePackets(TCPProtocolPool& pool, CTCPSocket& socket, int count)
    REQUIRES(pool.NetworkThread(), socket.NetworkThread()) {
  std::vector<std::string> packets;
  while (static_cast<int>(packets.size()) < count) {
    bool complete = false;
    // A result below 1 is either a closed peer (0) or an error (-1). Both end the loop early, and
    // the caller notices by the number of packets.
    if (pool.OnRecvData(socket, &complete) < 1) {
      break;
    }
    if (complete) {
      ByteBuffer packet;
      pool.TakePacket(packet);
      packets.push_back(Bytes(packet));
    }
  }
  return packets;
}

std::string LittleEndianLengthWord(uint32_t length) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    // For a length of 6 the shifts by 0, 8, 16 and 24 give the bytes 06 00 00 00; the cast keeps
    // the low eight bits of each.
    bytes[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
  }
  return bytes;
}

// Every test plays the network thread: it takes up the pool's and the socket's roles.

// --- Receive side: exact receive calls for small streams ---

struct ReceiveCase {
  const char* name;
  std::string stream;
  // When set, calls needs one entry for each byte of stream, because the index of the call also
  // picks the byte to send.
  bool oneByteAtATime;
  bool hostOrderLength;
  std::vector<std::pair<int, bool>> calls;  // result and packet-complete flag of each call
  std::vector<std::string> packets;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiveTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveTest, ReadsOnlyWhatThePacketInHandNeeds) {
  const ReceiveCase& c = GetParam();
  ConnectedSocket pair;
  TCPProtocolPool pool(c.hostOrderLength);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  if (!c.oneByteAtATime) {
    ASSERT_TRUE(pair.peer.SendAll(c.stream));
  }
  std::vector<std::pair<int, bool>> calls;
  std::vector<std::string> packets;
  // The table fixes the number of calls, not the completion flag, so a packet that completes too
  // early or too late shows up as a difference in the list.
  for (size_t i = 0; i < c.calls.size(); ++i) {
    if (c.oneByteAtATime) {
      // Sent just before the call, so the socket holds no more than this one byte and the pool
      // must keep its partial packet from call to call.
      ASSERT_TRUE(pair.peer.SendAll(c.stream.substr(i, 1)));
    }
    bool complete = false;
    // emplace_back takes complete by reference and reads it only after OnRecvData has returned, so
    // the pair gets the new flag whatever order the arguments are evaluated in.
    calls.emplace_back(pool.OnRecvData(pair.socket, &complete), complete);
    if (complete) {
      ByteBuffer packet;
      pool.TakePacket(packet);
      EXPECT_EQ(packet.ReadPosition(), 0);
      packets.push_back(Bytes(packet));
    }
  }
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(packets, c.packets);
  // Nothing of the stream is left unread or was read ahead.
  EXPECT_TRUE(pair.peer.SendAll("z"));
  char byte = 0;
  EXPECT_EQ(pair.socket.RecvData(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
}

std::vector<std::pair<int, bool>> OneByteCalls(int n) {
  // n must be at least 1, since back() needs an element. For 16 this gives fifteen entries {1,
  // false} and a last one {1, true}: four bytes of length word and twelve of body.
  std::vector<std::pair<int, bool>> calls(static_cast<size_t>(n), {1, false});
  calls.back().second = true;
  return calls;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiveTest,
    ::testing::Values(
        ReceiveCase{"LengthWordThenBody", FramedPacket(12), false, false, {{4, false}, {12, true}},
                    {FramedPacket(12)}},
        ReceiveCase{"OneByteAtATime", FramedPacket(12), true, false, OneByteCalls(16),
                    {FramedPacket(12)}},
        ReceiveCase{"TwoPacketsInOneSegment", FramedPacket(12) + FramedPacket(5, 100), false, false,
                    {{4, false}, {12, true}, {4, false}, {5, true}},
                    {FramedPacket(12), FramedPacket(5, 100)}},
        ReceiveCase{"HostOrderLength", LittleEndianLengthWord(6) + "abcdef", false, true,
                    {{4, false}, {6, true}},
                    {LittleEndianLengthWord(6) + "abcdef"}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });
// clang-format on

TEST(TCPProtocolPoolTest, LargestPacketFillsTheBufferExactly) {
  ConnectedSocket pair;
  TCPProtocolPool pool(false);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  const std::string packet = FramedPacket(wire::kMaxPacketBodyBytes, 7);
  // Four bytes of length word and 102398 of body.
  ASSERT_EQ(packet.size(), 102402u);
  // Sends from its own thread because a packet of this size may not fit the socket buffers;
  // SendAll could then block until the pool reads.
  std::thread sender([&] { EXPECT_TRUE(pair.peer.SendAll(packet + FramedPacket(4, 1))); });
  const std::vector<std::string> packets = ReceivePackets(pool, pair.socket, 2);
  sender.join();
  ASSERT_EQ(packets.size(), 2u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 100 KB.
  EXPECT_TRUE(packets[0] == packet);
  EXPECT_EQ(packets[1], FramedPacket(4, 1));
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // The last packet can still be looked at after TakePacket: 4 bytes of length word and 4 of body
  // make 8.
  pool.GetPacket(&data, &length);
  EXPECT_EQ(length, 8);
  EXPECT_NE(data, nullptr);
}

// --- Receive side: length words that end the connection ---

struct RefusedLength {
  uint32_t length;
  std::string diagnostic;
};

void PrintTo(const RefusedLength& c, std::ostream* os) {
  *os << "length " << c.length;
}

class RefusedLengthTest : public ::testing::TestWithParam<RefusedLength> {};

TEST_P(RefusedLengthTest, EndsWithMinusOneAndStartsAgainAtTheLengthWord) {
  const RefusedLength& c = GetParam();
  ConnectedSocket pair;
  TCPProtocolPool pool(false);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  DiagnosticRecorder diagnostics;
  // Only the length word is sent, so the refusal has to come from the word alone, before any body
  // arrives.
  ASSERT_TRUE(pair.peer.SendAll(LengthWord(c.length)));
  // Starts as true to show that the call itself clears the flag when it fails.
  bool complete = true;
  EXPECT_EQ(pool.OnRecvData(pair.socket, &complete), -1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(diagnostics.Count(c.diagnostic, 1), 1) << c.diagnostic;
  // The next bytes are read as a new length word.
  ASSERT_TRUE(pair.peer.SendAll(FramedPacket(12)));
  // No StartConnection comes in between: the refusal itself must have put the pool back to the
  // length word.
  EXPECT_EQ(ReceivePackets(pool, pair.socket, 1), std::vector<std::string>{FramedPacket(12)});
}

// 102399 is one above the largest body, 102398, and 3 is one below the 4 that other tests receive.
// 0xFFFFFFFF must count as too big; read as a signed number it would be -1 and count as too small.
INSTANTIATE_TEST_SUITE_P(Lengths, RefusedLengthTest,
                         ::testing::Values(RefusedLength{102400, " TCPProtocolPool Data Packet Too big 102400"},
                                           RefusedLength{102399, " TCPProtocolPool Data Packet Too big 102399"},
                                           RefusedLength{0xFFFFFFFF, " TCPProtocolPool Data Packet Too big 4294967295"},
                                           RefusedLength{0, " TCPProtocolPool Data Packet Too small 0"},
                                           RefusedLength{3, " TCPProtocolPool Data Packet Too small 3"}),
                         [](const ::testing::TestParamInfo<RefusedLength>& info) {
                           // Test names may hold only letters and digits here, so the name is
                           // built from the number and not from the diagnostic, which has spaces.
                           return "Length" + std::to_string(info.param.length);
                         });

TEST(TCPProtocolPoolTest, PeerCloseIsPassedUpWithDiagnostic) {
  ConnectedSocket pair;
  TCPProtocolPool pool(false);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  DiagnosticRecorder diagnostics;
  pair.peer.Close();
  bool complete = true;
  EXPECT_EQ(pool.OnRecvData(pair.socket, &complete), 0);
  EXPECT_FALSE(complete);
  EXPECT_EQ(diagnostics.Count("TCPProtocolPool::OnRecvData Revc Data Error , RetVal = 0", 1), 1);
}

TEST(TCPProtocolPoolTest, NewConnectionStartsReceivingAtTheLengthWord) {
  TCPProtocolPool pool(false);
  ThreadRoleScope network(pool.NetworkThread());
  {
    ConnectedSocket first;
    ThreadRoleScope socketThread(first.socket.NetworkThread());
    // The word promises 12 bytes and only 6 follow, so the calls return 4 and 6 and the packet
    // stays half received when the connection goes.
    ASSERT_TRUE(first.peer.SendAll(LengthWord(12) + "abcdef"));
    bool complete = false;
    EXPECT_EQ(pool.OnRecvData(first.socket, &complete), 4);
    EXPECT_EQ(pool.OnRecvData(first.socket, &complete), 6);
    EXPECT_FALSE(complete);
  }
  // Without this the pool would take the first six bytes of the next stream as the rest of the old
  // body.
  pool.StartConnection();
  ConnectedSocket second;
  ThreadRoleScope socketThread(second.socket.NetworkThread());
  ASSERT_TRUE(second.peer.SendAll(FramedPacket(12, 50)));
  EXPECT_EQ(ReceivePackets(pool, second.socket, 1), std::vector<std::string>{FramedPacket(12, 50)});
}

TEST(TCPProtocolPoolTest, TakePacketRewindsAUsedBuffer) {
  ConnectedSocket pair;
  TCPProtocolPool pool(false);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  ASSERT_TRUE(pair.peer.SendAll(FramedPacket(4, 9)));
  bool complete = false;
  // The first call takes the length word and the second the body; the flag is set by the second.
  pool.OnRecvData(pair.socket, &complete);
  pool.OnRecvData(pair.socket, &complete);
  ASSERT_TRUE(complete);
  ByteBuffer packet(Message("old content").Data(), 11);
  uint8_t scratch[64];
  // Asking for 64 bytes of an 11-byte buffer sets the overrun flag, so TakePacket has a used state
  // to clear as well as old content to replace.
  packet.Read(scratch, 64);
  ASSERT_TRUE(packet.Overrun());
  pool.TakePacket(packet);
  EXPECT_EQ(Bytes(packet), FramedPacket(4, 9));
  EXPECT_EQ(packet.ReadPosition(), 0);
  EXPECT_FALSE(packet.Overrun());
}

// --- Send side ---

TEST(TCPProtocolPoolTest, MessagesQueuedBeforeAConnectionGoOutInOrderOnePerCall) {
  TCPProtocolPool pool(false);
  EXPECT_TRUE(pool.IsSendQueueEmpty());
  for (const char* text : {"first", "second", "third"}) {
    EXPECT_EQ(pool.Enqueue(Message(text)), 0);
  }
  EXPECT_EQ(pool.QueuedCount(), 3);
  EXPECT_FALSE(pool.IsSendQueueEmpty());

  ConnectedSocket pair;
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  // Must leave the queue alone: the three messages were added before there was a connection and
  // still have to go out.
  pool.StartConnection();
  // Sends "first" alone, although the socket has room for all three, and takes it off the queue.
  EXPECT_EQ(pool.OnSendData(pair.socket), 5);
  EXPECT_EQ(pool.QueuedCount(), 2);
  EXPECT_EQ(pool.OnSendData(pair.socket), 6);
  EXPECT_EQ(pool.OnSendData(pair.socket), 5);
  EXPECT_TRUE(pool.IsSendQueueEmpty());
  EXPECT_FALSE(pool.IsSendPending());
  EXPECT_EQ(pair.peer.ReadExactly(16), "firstsecondthird");

  DiagnosticRecorder diagnostics;
  // Nothing is queued or pending, so the call returns 0, which FinishSending counts as a failure.
  // Callers therefore check the queue or IsSendPending first.
  EXPECT_EQ(pool.OnSendData(pair.socket), 0);
  EXPECT_EQ(diagnostics.Count(" TCPProtocolPool Have No Data To Send ", 1), 1);
}

TEST(TCPProtocolPoolTest, MessagesThatDoNotFitTheSendBufferAreRefused) {
  TCPProtocolPool pool(false);
  DiagnosticRecorder diagnostics;
  EXPECT_EQ(pool.Enqueue(Message(std::string(wire::kMaxPacketBytes + 1, 'x'))), -1);
  EXPECT_EQ(pool.Enqueue(ByteBuffer()), -1);
  EXPECT_TRUE(pool.IsSendQueueEmpty());
  EXPECT_EQ(diagnostics.Count(" TCPProtocolPool Enqueue refused", 2), 2);
  // The limit is inclusive: a message of exactly kMaxPacketBytes is accepted, one byte more was
  // refused above.
  EXPECT_EQ(pool.Enqueue(Message(std::string(wire::kMaxPacketBytes, 'x'))), 0);
  EXPECT_EQ(pool.QueuedCount(), 1);
}

TEST(TCPProtocolPoolTest, EnqueueWakesUntilCleared) {
  TCPProtocolPool pool(false);
  ASSERT_GE(pool.WakeDescriptor(), 0);
  EXPECT_FALSE(IsReadableNow(pool.WakeDescriptor()));
  pool.Enqueue(Message("a"));
  pool.Enqueue(Message("b"));
  EXPECT_TRUE(IsReadableNow(pool.WakeDescriptor()));
  {
    ThreadRoleScope network(pool.NetworkThread());
    // One call clears the signal of both messages and leaves them queued. After a wake the network
    // thread must therefore work from the queue and not count on one wake for each message.
    pool.ClearWake();
  }
  EXPECT_FALSE(IsReadableNow(pool.WakeDescriptor()));
  EXPECT_EQ(pool.QueuedCount(), 2);
}

// Sends until the message in the send buffer is out, waiting for room each time.
bool FinishSending(TCPProtocolPool& pool, CTCPSocket& socket) REQUIRES(pool.NetworkThread(), socket.NetworkThread()) {
  // The turn limit turns a send that makes no progress into a failed test instead of an endless
  // loop.
  for (int turn = 0; turn < 10000 && pool.IsSendPending(); ++turn) {
    // The wait comes first so that OnSendData runs only when there is room. A wait that times out
    // gives 0 and ends the loop just as an error does.
    if (socket.InspectSocket(true, 5) <= 0 || pool.OnSendData(socket) < 1) {
      return false;
    }
  }
  return !pool.IsSendPending();
}

TEST(TCPProtocolPoolTest, PartlySentMessageFinishesFromItsOffset) {
  TCPProtocolPool pool(false);
  const std::string message = FramedPacket(wire::kMaxPacketBodyBytes, 3);
  pool.Enqueue(Message(message));
  // Both ends get small buffers, so that one send cannot take all 102402 bytes while nobody reads.
  ConnectedSocket pair(4096);
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  ASSERT_GT(pair.socket.InspectSocket(true, 5), 0);
  const int first = pool.OnSendData(pair.socket);
  ASSERT_GT(first, 0);
  ASSERT_LT(first, static_cast<int>(message.size()));
  EXPECT_TRUE(pool.IsSendPending());
  // The queue is already empty although the message is only partly out, so the pool is idle only
  // when IsSendPending is false too.
  EXPECT_TRUE(pool.IsSendQueueEmpty());

  std::string received;
  // Reading has to run beside sending: the small buffers fill long before the whole message is
  // out, and FinishSending would then wait for room that never comes.
  std::thread reader([&] { received = pair.peer.ReadExactly(message.size(), 10000); });
  EXPECT_TRUE(FinishSending(pool, pair.socket));
  reader.join();
  EXPECT_TRUE(received == message) << received.size();
}

TEST(TCPProtocolPoolTest, PartlySentMessageGoesOutWholeOnTheNextConnection) {
  TCPProtocolPool pool(false);
  const std::string message = FramedPacket(wire::kMaxPacketBodyBytes, 5);
  pool.Enqueue(Message(message));
  pool.Enqueue(Message("after"));
  ThreadRoleScope network(pool.NetworkThread());
  {
    ConnectedSocket first(4096);
    ThreadRoleScope socketThread(first.socket.NetworkThread());
    ASSERT_GT(first.socket.InspectSocket(true, 5), 0);
    const int sent = pool.OnSendData(first.socket);
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, static_cast<int>(message.size()));
  }
  // The bytes sent so far went to a connection that is gone, so the message returns to its first
  // byte. It stays pending, ahead of "after" in the queue.
  pool.StartConnection();
  EXPECT_TRUE(pool.IsSendPending());
  ConnectedSocket second;
  ThreadRoleScope socketThread(second.socket.NetworkThread());
  std::string received;
  std::thread reader([&] { received = second.peer.ReadExactly(message.size() + 5, 10000); });
  EXPECT_TRUE(FinishSending(pool, second.socket));
  // The pending message is finished before the queue moves on, so this call sends the five bytes
  // of "after".
  EXPECT_EQ(pool.OnSendData(second.socket), 5);
  reader.join();
  EXPECT_TRUE(received == message + "after") << received.size();
}

TEST(TCPProtocolPoolTest, EnqueueFromSeveralThreadsKeepsEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  TCPProtocolPool pool(false);
  ConnectedSocket pair;
  ThreadRoleScope network(pool.NetworkThread());
  ThreadRoleScope socketThread(pair.socket.NetworkThread());
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&pool, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each message is two bytes, the letter of its thread and its number there; numbers stay
        // below 50 and so fit a char of either sign.
        const std::string bytes = {static_cast<char>('A' + t), static_cast<char>(i)};
        pool.Enqueue(Message(bytes));
      }
    });
  }
  int sent = 0;
  for (int turn = 0; turn < 100000 && sent < kThreads * kPerThread; ++turn) {
    // Producers may not have added anything yet. Such empty turns count towards the limit, which
    // ends the loop if messages go missing.
    if (pool.IsSendQueueEmpty()) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_GT(pair.socket.InspectSocket(true, 5), 0);
    // Both bytes of a message go out in one call, so one call counts as one message.
    ASSERT_EQ(pool.OnSendData(pair.socket), 2);
    ++sent;
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  ASSERT_EQ(sent, kThreads * kPerThread);
  const std::string received = pair.peer.ReadExactly(2 * kThreads * kPerThread);
  ASSERT_EQ(received.size(), static_cast<size_t>(2 * kThreads * kPerThread));
  int next[kThreads] = {};
  for (size_t i = 0; i < received.size(); i += 2) {
    // The letter tells which thread sent the pair; its range is checked before it is used as an
    // index.
    const int t = received[i] - 'A';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // The numbers of one thread must rise by one from 0, while the threads may be mixed with each
    // other in any order.
    EXPECT_EQ(received[i + 1], static_cast<char>(next[t]++));
  }
}

TEST(TCPProtocolPoolTest, SocketsAreMadeForTheStoredServer) {
  TCPProtocolPool pool(false);
  // The port is 73536, which does not fit 16 bits; the socket keeps the low 16 bits, 73536 - 65536
  // = 8000.
  pool.SetServer("agent.example.invalid", 0x10000 + 8000);
  ThreadRoleScope network(pool.NetworkThread());
  const std::unique_ptr<CTCPSocket> socket = pool.CreateSocket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->Host(), "agent.example.invalid");
  EXPECT_EQ(socket->Port(), 8000);
  // CreateSocket only prepares the object; its descriptor is made later, by the socket's own
  // Create.
  EXPECT_FALSE(socket->HasDescriptor());
}

}  // namespace
