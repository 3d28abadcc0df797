// The soak's hand-written peer: each byte-level fault does to the server's packets what it says
// (checked packet by packet), and over real sockets between a client and agent-sim the relay passes
// the client's packets on whole, breaks the chosen packet of the server's and ends the connection
// the way the fault says (a close, a reset).
#include "tests/soak/FaultPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "tests/soak/SoakRandom.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"
#include "wire/WireMessages.h"

namespace {

// A packet of the server's kind: its sequence number and one VideoNext element of n bytes.
std::string VideoPacket(uint32_t sequence, size_t n) {
  std::vector<uint8_t> value(n);
  for (size_t i = 0; i < n; ++i) {
    value[i] = static_cast<uint8_t>(i * 7 + sequence);
  }
  wire::PacketBuilder builder(sequence);
  builder.AddElement(wire::kVideoNext, value.data(), static_cast<int32_t>(value.size()));
  ByteBuffer bytes;
  builder.Finish(bytes);
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Length()));
}

uint32_t LengthWord(const std::string& bytes) {
  return wire::GetBigU32(reinterpret_cast<const uint8_t*>(bytes.data()));
}

// The elements of a whole packet: types and value lengths, and whether the walk used every byte.
struct Walked {
  std::vector<std::pair<uint16_t, uint16_t>> elements;
  bool exact = false;
};

class Collect : public wire::ElementHandler {
 public:
  explicit Collect(Walked& walked) : m_walked(walked) {}
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer&) override {
    m_walked.elements.emplace_back(type, valueLength);
    return false;
  }

 private:
  Walked& m_walked;
};

Walked Walk(const std::string& packet) {
  Walked walked;
  size_t used = wire::kLengthWordBytes + wire::kSequenceBytes;
  ByteBuffer reader(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int32_t>(packet.size()));
  Collect collect(walked);
  wire::WalkPacket(reader, collect);
  for (const auto& element : walked.elements) {
    used += wire::kElementHeaderBytes + element.second;
  }
  walked.exact = used == packet.size() && LengthWord(packet) == packet.size() - wire::kLengthWordBytes;
  return walked;
}

PeerPlan PlanOf(PeerFault fault, int packet) {
  PeerPlan plan;
  plan.used = true;
  plan.fault = fault;
  plan.firstPacket = packet;
  plan.lastPacket = packet;
  return plan;
}

constexpr int kHit = 3;
constexpr int kPackets = 8;

TEST(PacketBreakerTest, EachFaultBreaksItsPacketAsItSaysAndLeavesTheOthers) {
  struct Case {
    PeerFault fault;
    PeerStep::Then then;
    const char* what;  // "prefix": a part of the packet; "length": the packet with another length word; "same"
  };
  const Case cases[] = {
      {PeerFault::kCutPacket, PeerStep::Then::kGoOn, "prefix"},
      {PeerFault::kCutAndClose, PeerStep::Then::kClose, "prefix"},
      {PeerFault::kResetMidPacket, PeerStep::Then::kReset, "prefix"},
      {PeerFault::kOversizeLength, PeerStep::Then::kGoOn, "oversize"},
      {PeerFault::kWrongLength, PeerStep::Then::kGoOn, "length"},
      {PeerFault::kCloseAfter, PeerStep::Then::kClose, "same"},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 0; seed < 50; ++seed) {
      const std::string name = std::string(PeerFaultName(c.fault)) + " seed " + std::to_string(seed);
      SoakRandom random(seed);
      PacketBreaker breaker(PlanOf(c.fault, kHit), true, random);
      ASSERT_EQ(breaker.HitPacket(), kHit) << name;
      for (int i = 0; i < kPackets; ++i) {
        const std::string packet = VideoPacket(static_cast<uint32_t>(i), 100 + 10 * static_cast<size_t>(i));
        const PeerStep step = breaker.Next(packet);
        if (i != kHit) {
          EXPECT_EQ(step.bytes, packet) << name << " packet " << i;
          EXPECT_EQ(step.then, PeerStep::Then::kGoOn) << name << " packet " << i;
          EXPECT_TRUE(step.note.empty()) << name;
          continue;
        }
        EXPECT_EQ(step.then, c.then) << name;
        EXPECT_FALSE(step.note.empty()) << name;
        const std::string what = c.what;
        if (what == "prefix") {
          EXPECT_GE(step.bytes.size(), 1u) << name;
          EXPECT_LT(step.bytes.size(), packet.size()) << name;
          EXPECT_EQ(packet.compare(0, step.bytes.size(), step.bytes), 0) << name;
        } else if (what == "same") {
          EXPECT_EQ(step.bytes, packet) << name;
        } else {
          ASSERT_EQ(step.bytes.size(), packet.size()) << name;
          EXPECT_EQ(step.bytes.substr(4), packet.substr(4)) << name;
          EXPECT_NE(LengthWord(step.bytes), LengthWord(packet)) << name;
          if (what == "oversize") {
            EXPECT_GT(LengthWord(step.bytes), wire::kMaxPacketBodyBytes) << name;
          }
        }
      }
    }
  }
}

TEST(PacketBreakerTest, UnknownElementsKeepEveryPacketWellFormedAndItsOwnElements) {
  int changed = 0;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    SoakRandom random(seed);
    PacketBreaker breaker(PlanOf(PeerFault::kUnknownElements, 0), true, random);
    for (int i = 0; i < 40; ++i) {
      const std::string packet = VideoPacket(static_cast<uint32_t>(i), 50 + static_cast<size_t>(i));
      const PeerStep step = breaker.Next(packet);
      EXPECT_EQ(step.then, PeerStep::Then::kGoOn);
      const Walked walked = Walk(step.bytes);
      EXPECT_TRUE(walked.exact) << "seed " << seed << " packet " << i;
      if (step.bytes == packet) {
        continue;
      }
      ++changed;
      ASSERT_EQ(walked.elements.size(), 2u);
      // The packet's own element is there, whole, beside one of a type nobody defined.
      const auto own = std::make_pair(static_cast<uint16_t>(wire::kVideoNext), static_cast<uint16_t>(50 + i));
      EXPECT_TRUE(walked.elements[0] == own || walked.elements[1] == own);
      EXPECT_EQ(step.bytes.substr(4, 4), packet.substr(4, 4)) << "the sequence number stays";
    }
  }
  EXPECT_GT(changed, 50);
}

TEST(PacketBreakerTest, AConnectionTheFaultSparesGoesAsItCame) {
  SoakRandom random(5);
  PacketBreaker breaker(PlanOf(PeerFault::kCutAndClose, 0), false, random);
  EXPECT_EQ(breaker.HitPacket(), -1);
  for (int i = 0; i < kPackets; ++i) {
    const std::string packet = VideoPacket(static_cast<uint32_t>(i), 80);
    const PeerStep step = breaker.Next(packet);
    EXPECT_EQ(step.bytes, packet);
    EXPECT_EQ(step.then, PeerStep::Then::kGoOn);
  }
}

// A client of the relay: the login goes through the peer, then everything the server's side sends
// is read until the connection ends.
class RelayClient {
 public:
  explicit RelayClient(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~RelayClient() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  bool Send(const ByteBuffer& packet) {
    return ::send(m_fd, packet.Data(), static_cast<size_t>(packet.Length()), MSG_NOSIGNAL) == packet.Length();
  }
  // Reads until the other side closes or resets, or timeoutMs pass: "close", "reset" or "open".
  std::string ReadToTheEnd(std::string* bytes, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{m_fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) {
        continue;
      }
      const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (got > 0) {
        bytes->append(chunk, static_cast<size_t>(got));
      } else if (got == 0) {
        return "close";
      } else if (errno == ECONNRESET) {
        return "reset";
      } else if (errno != EINTR) {
        return "error";
      }
    }
    return "open";
  }
  bool Connected() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The whole packets at the front of the bytes, and how many bytes follow them.
std::vector<std::string> Packets(const std::string& bytes, size_t* rest) {
  std::vector<std::string> packets;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    const size_t size = 4 + wire::GetBigU32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    if (bytes.size() - at < size) {
      break;
    }
    packets.push_back(bytes.substr(at, size));
    at += size;
  }
  *rest = bytes.size() - at;
  return packets;
}

TEST(FaultPeerTest, BetweenAClientAndAgentSimTheChosenPacketBreaksAndTheConnectionEndsAsTheFaultSays) {
  struct Case {
    PeerFault fault;
    WritePattern pattern;
    const char* end;
    bool cut;  // the last packet arrives cut short
  };
  const Case cases[] = {
      {PeerFault::kCloseAfter, WritePattern::kWhole, "close", false},
      {PeerFault::kCutAndClose, WritePattern::kPieces, "close", true},
      {PeerFault::kResetMidPacket, WritePattern::kGathered, "reset", true},
      {PeerFault::kResetMidPacket, WritePattern::kBytewise, "reset", true},
  };
  agentsim::Options options;
  options.users = {{"demo", "demo"}};
  options.logToStandardError = false;
  agentsim::Server server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  uint64_t seed = 11;
  int session = 0;
  for (const Case& c : cases) {
    const std::string name = std::string(PeerFaultName(c.fault)) + " " + WritePatternName(c.pattern);
    PeerPlan plan = PlanOf(c.fault, 6);
    plan.pattern = c.pattern;
    plan.pauseMaxUs = 500;
    FaultPeer peer(plan, seed++, server.Port());
    ASSERT_TRUE(peer.Start()) << name;
    RelayClient client(peer.Port());
    ASSERT_TRUE(client.Connected()) << name;
    ByteBuffer login;
    wire::BuildLoginPacket(login, 1, "demo", "demo", 0);
    ASSERT_TRUE(client.Send(login)) << name;
    std::string bytes;
    EXPECT_EQ(client.ReadToTheEnd(&bytes, 10000), c.end) << name;
    size_t rest = 0;
    const std::vector<std::string> packets = Packets(bytes, &rest);
    // Packets 0 to 5 whole: the login response, the server information, the stream's description
    // and its first pictures; then packet 6 cut short, or whole as the last one.
    EXPECT_EQ(packets.size(), c.cut ? 6u : 7u) << name;
    EXPECT_EQ(rest > 0, c.cut) << name;
    for (const std::string& packet : packets) {
      EXPECT_TRUE(Walk(packet).exact) << name;
    }
    // agent-sim got the login whole, through the relay's own connection, and saw it end as a close
    // of the client's after whole packets.
    ++session;
    const std::string prefix = "session " + std::to_string(session) + ": ";
    EXPECT_TRUE(server.WaitForEvent(prefix + "login user=demo channel=0 accepted", 10000)) << name;
    EXPECT_TRUE(server.WaitForEvent(prefix + "summary: received packets: 1, all well-formed", 10000)) << name;
    const std::vector<FaultPeer::Connection> connections = peer.Connections();
    ASSERT_EQ(connections.size(), 1u) << name;
    EXPECT_TRUE(connections[0].hit) << name;
    EXPECT_TRUE(
        server.WaitForEvent(prefix + "connection from 127.0.0.1:" + std::to_string(connections[0].upstreamPort), 1000))
        << name;
    peer.Stop();
  }
}

// A viewer that stops reading, so that the relay waits in a write to it, then sends one more packet
// (a camera's stop) and goes: the relay's write fails, and the packet that came meanwhile still
// reaches agent-sim, or a camera stopped by the viewer would be left moving for agent-sim.
TEST(FaultPeerTest, AViewerThatGoesAwayDuringAWriteHasItsLastPacketsPassedOn) {
  agentsim::Options options;
  options.users = {{"demo", "demo"}};
  options.logToStandardError = false;
  options.width = 1280;
  options.height = 720;
  options.bitrateKbps = 50000;
  options.gop = 1;
  // Few pictures held back: agent-sim drops soon once the relay stops taking its bytes.
  options.sendQueueUnits = 10;
  agentsim::Server server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  FaultPeer peer(PlanOf(PeerFault::kNone, 0), 7, server.Port());
  ASSERT_TRUE(peer.Start());
  // A small receive buffer, so that the relay's writes wait soon.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(peer.Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ByteBuffer login;
  wire::BuildLoginPacket(login, 1, "demo", "demo", 0);
  ASSERT_EQ(::send(fd, login.Data(), static_cast<size_t>(login.Length()), MSG_NOSIGNAL), login.Length());
  // agent-sim drops pictures for a client only once the relay has stopped taking its bytes, which
  // it does only while it waits in a write to the viewer.
  ASSERT_TRUE(server.WaitForEvent("session 1: slow client", 20000));
  ByteBuffer stop;
  wire::BuildPtzControlPacket(stop, 2, 0, 0);
  ASSERT_EQ(::send(fd, stop.Data(), static_cast<size_t>(stop.Length()), MSG_NOSIGNAL), stop.Length());
  // Gone with the relay's bytes unread: a reset.
  ::close(fd);
  EXPECT_TRUE(
      server.WaitForEvent("session 1: summary: received packets: 2, all well-formed; last ptz: channel 0 "
                          "command 0 (stop)",
                          10000))
      << testing::PrintToString(server.Events());
  peer.Stop();
}

}  // namespace
