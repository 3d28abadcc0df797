/*
 * Exercises the agent client in three ways: packets handed straight to OnPacket on the test's own
 * thread, a loopback peer that the test drives byte by byte, and the simulated agent server. What
 * the agent reports lands in a recording owner and a recording video sink; both lock, because the
 * agent's network thread writes while the test thread reads. A test over a socket therefore waits
 * for a recorded effect before it goes on. SetOwner comes before the first packet or request, and
 * requests are made while the thread holds the agent's request role.
 */
#include "agent/AgentServerAgent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Lock.h"
#include "foundation/ThreadRole.h"
#include "net/ConnectionStatus.h"
#include "tests/support/DiagnosticRecorder.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/TypedValuePrinters.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"
#include "wire/WireMessages.h"

namespace {

using Bytes = std::vector<uint8_t>;
// An upper bound for accepting, reading and waiting for server events. It is long so that a slow
// machine does not fail a test.
constexpr int kWaitMs = 10000;

// The owner of the agent in these tests: records what the agent reports, from any thread.
class RecordingOwner : public AgentServerSink {
 public:
  // The thread is kept because bring-up statuses come on the caller's thread and the later ones on
  // the network thread, and tests check which.
  struct Status {
    ConnectionStatus code;
    std::thread::id thread;
  };

  // Both records are added under one hold of the lock, so a test that has seen an entry in
  // Logins() also finds its entry in Answers().
  void OnLoginResponse(LoginResponse response) override {
    LockGuard guard(m_lock);
    m_logins.push_back(response.result);
    m_loginAnswers.push_back({response.IsAccepted(), std::this_thread::get_id()});
  }
  // Ignored: no test here looks at these messages.
  void OnServerMessage(int32_t, ByteBuffer&) override {}
  void OnConnectionStatus(ConnectionStatus status) override {
    LockGuard guard(m_lock);
    m_statuses.push_back({status, std::this_thread::get_id()});
  }
  void OnServerInfo(const wire::ServerInfoBlock& block) override {
    LockGuard guard(m_lock);
    m_infos.push_back(block);
  }
  void OnConnectFailed(ConnectFailure reason) override {
    LockGuard guard(m_lock);
    // The two vectors share m_lock, so the count places the reason among the statuses: 3 means it
    // came after the third status and before the fourth.
    m_failures.push_back({reason, m_statuses.size()});
  }

  // Each reason told, with the number of statuses that had come before it.
  struct Failure {
    ConnectFailure reason;
    size_t statusesBefore;
    // Lets a test compare the whole list of failures in one EXPECT_EQ.
    bool operator==(const Failure&) const = default;
  };
  // Like the other getters, returns a copy made under the lock, so a test can walk the result
  // while the network thread goes on adding.
  std::vector<Failure> Failures() {
    LockGuard guard(m_lock);
    return m_failures;
  }

  std::vector<int32_t> Logins() {
    LockGuard guard(m_lock);
    return m_logins;
  }
  // Whether each login was accepted, and the thread it was heard on.
  struct Answer {
    bool accepted;
    std::thread::id thread;
  };
  std::vector<Answer> Answers() {
    LockGuard guard(m_lock);
    return m_loginAnswers;
  }
  std::vector<Status> Statuses() {
    LockGuard guard(m_lock);
    return m_statuses;
  }
  // Works on the copy that Statuses() makes under the lock, so it takes no lock of its own.
  std::vector<ConnectionStatus> StatusCodes() {
    std::vector<ConnectionStatus> codes;
    for (const Status& status : Statuses()) {
      codes.push_back(status.code);
    }
    return codes;
  }
  std::vector<wire::ServerInfoBlock> Infos() {
    LockGuard guard(m_lock);
    return m_infos;
  }

 private:
  Lock m_lock;
  std::vector<int32_t> m_logins GUARDED_BY(m_lock);
  std::vector<Answer> m_loginAnswers GUARDED_BY(m_lock);
  std::vector<Status> m_statuses GUARDED_BY(m_lock);
  std::vector<wire::ServerInfoBlock> m_infos GUARDED_BY(m_lock);
  std::vector<Failure> m_failures GUARDED_BY(m_lock);
};

// A video sink that records what the agent hands on, as the frame queue would store it.
class RecordingVideoSink : public VideoElementSink {
 public:
  struct Chunk {
    Bytes bytes;
    // 0 for the bytes of a VideoStart, 1 for those of a VideoNext, as the tests below expect.
    uint8_t mark;
  };

  void PutStreamValues(const wire::StreamValues& values) override {
    LockGuard guard(m_lock);
    m_streamValues.push_back(values);
  }
  void PutFrameValues(const wire::FrameValues& values) override {
    LockGuard guard(m_lock);
    m_frameValues.push_back(values);
  }
  // Copies the bytes during the call, so the record does not depend on how long the agent's packet
  // buffer lives. A length of 0 gives a chunk with no bytes, which still counts.
  bool PutChunk(const uint8_t* bytes, int32_t length, uint8_t mark) override {
    LockGuard guard(m_lock);
    m_chunks.push_back({Bytes(bytes, bytes + length), mark});
    return true;
  }
  void PutSystemPacket(const wire::SystemPacketFields& description) override {
    LockGuard guard(m_lock);
    m_systemPackets.push_back(description);
  }

  std::vector<Chunk> Chunks() {
    LockGuard guard(m_lock);
    return m_chunks;
  }
  // Gives the number without copying the chunks, for conditions that are polled many times.
  size_t ChunkCount() {
    LockGuard guard(m_lock);
    return m_chunks.size();
  }
  std::vector<wire::StreamValues> StreamValues() {
    LockGuard guard(m_lock);
    return m_streamValues;
  }
  std::vector<wire::FrameValues> FrameValues() {
    LockGuard guard(m_lock);
    return m_frameValues;
  }
  std::vector<wire::SystemPacketFields> SystemPackets() {
    LockGuard guard(m_lock);
    return m_systemPackets;
  }

 private:
  Lock m_lock;
  std::vector<Chunk> m_chunks GUARDED_BY(m_lock);
  std::vector<wire::StreamValues> m_streamValues GUARDED_BY(m_lock);
  std::vector<wire::FrameValues> m_frameValues GUARDED_BY(m_lock);
  std::vector<wire::SystemPacketFields> m_systemPackets GUARDED_BY(m_lock);
};

// One server packet of elements, length word included.
class ServerPacket {
 public:
  ServerPacket& Add(uint16_t type, const Bytes& value) {
    m_builder.AddElement(type, value.data(), static_cast<int32_t>(value.size()));
    return *this;
  }
  // An element header that claims length bytes while the packet holds only the given value.
  ServerPacket& AddClaiming(uint16_t type, uint16_t length, const Bytes& value) {
    // The builder is handed the true size of each value, so an element with a false length is kept
    // apart and written byte by byte in Build().
    m_raw.push_back({type, length, value});
    return *this;
  }
  // Elements from AddClaiming() always end up behind those from Add(), whatever the order of the
  // calls, so an element that overruns is the last thing the packet walk meets.
  Bytes Build() {
    ByteBuffer out;
    m_builder.Finish(out);
    Bytes bytes(out.Data(), out.Data() + out.Length());
    for (const Raw& raw : m_raw) {
      // Type and length go out low byte first: a claimed length of 1000 becomes E8 03.
      bytes.push_back(static_cast<uint8_t>(raw.type));
      bytes.push_back(static_cast<uint8_t>(raw.type >> 8));
      bytes.push_back(static_cast<uint8_t>(raw.length));
      bytes.push_back(static_cast<uint8_t>(raw.length >> 8));
      bytes.insert(bytes.end(), raw.value.begin(), raw.value.end());
    }
    // The builder's length word does not count the bytes appended since, so it is written anew,
    // high byte first and without its own four bytes: a packet of 22 bytes carries 18. The
    // packet's own length is thus true, and only the element inside claims too much.
    wire::PutBigU32(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
    return bytes;
  }

 private:
  struct Raw {
    uint16_t type;
    uint16_t length;
    Bytes value;
  };
  wire::PacketBuilder m_builder{77};
  std::vector<Raw> m_raw;
};

// The four value bytes, each half low byte first: result 1 with rest 0xFFFF gives 01 00 FF FF. The
// rest lets a test show that the upper half is ignored.
Bytes LoginResponse(uint16_t result, uint16_t rest = 0) {
  return {static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8), static_cast<uint8_t>(rest),
          static_cast<uint8_t>(rest >> 8)};
}
// Result 1 is a success and 0 a failure; ChannelResponse(1, 2) gives 01 00 02 00 and confirms
// channel 2.
Bytes ChannelResponse(uint16_t result, uint8_t channel) {
  return {static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8), channel, 0};
}
// A fill value of its own for each element lets a test tell which of them became a chunk.
Bytes Video(size_t n, uint8_t fill) {
  return Bytes(n, fill);
}
Bytes SystemPacket(uint16_t width, uint16_t height) {
  // Starts as zeros, so any byte that Write() does not set still has a known value.
  uint8_t value[wire::kSystemPacketBytes] = {};
  wire::SystemPacketFields fields;
  fields.width = width;
  fields.height = height;
  fields.frameRate = 25;
  fields.bitRate = 512 * 1024;
  fields.Write(value);
  return Bytes(value, value + sizeof value);
}

// Hands the agent a packet as its network thread would: this thread plays that role meanwhile.
void Deliver(AgentServerAgent& agent, const Bytes& packet) {
  // OnPacket gets a buffer made for this one call and does its whole walk before it returns, so
  // tests that use Deliver() check the results without waiting.
  ByteBuffer buffer(packet.data(), static_cast<int32_t>(packet.size()));
  ThreadRoleScope network(agent.NetworkThread());
  agent.OnPacket(buffer);
}

// Reads one whole packet (length word included) that the agent sent; empty when none came.
Bytes ReadPacket(LoopbackPeer& peer) {
  const std::string lengthWord = peer.ReadExactly(4, kWaitMs);
  if (lengthWord.size() != 4) {
    return {};
  }
  const uint32_t length = wire::GetBigU32(reinterpret_cast<const uint8_t*>(lengthWord.data()));
  // A body that ends early gives a short packet rather than an error; the helpers below check the
  // size before they read.
  const std::string body = peer.ReadExactly(length, kWaitMs);
  Bytes packet(lengthWord.begin(), lengthWord.end());
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// The sequence number stands behind the length word, in bytes 4 to 7. The agent numbers from 1, so
// the 0 returned for a short packet fails any comparison made here.
uint32_t Sequence(const Bytes& packet) {
  return packet.size() >= 8 ? wire::GetU32(packet.data() + 4) : 0;
}
// The first element starts at byte 8: its type there, its length at byte 10 and its value from
// byte 12, hence the minimum of 12 bytes.
uint16_t FirstElementType(const Bytes& packet) {
  return packet.size() >= 12 ? wire::GetU16(packet.data() + 8) : 0;
}
Bytes FirstElementValue(const Bytes& packet) {
  if (packet.size() < 12) {
    return {};
  }
  // A length that points past the packet is cut at the packet's end. For a channel request of 20
  // bytes the length is 8, so the value is bytes 12 to 19.
  const size_t end = std::min(packet.size(), 12 + static_cast<size_t>(wire::GetU16(packet.data() + 10)));
  return Bytes(packet.begin() + 12, packet.begin() + static_cast<std::ptrdiff_t>(end));
}

bool SendPacket(LoopbackPeer& peer, const Bytes& packet) {
  return peer.SendAll(std::string(packet.begin(), packet.end()));
}

// A password the test knows only masked: it exists in clear in the string handed to the agent, and
// nowhere in the test's own memory once that string is wiped.
class MaskedPassword {
 public:
  // Twelve letters fit the small-string buffer of 64-bit libstdc++ and libc++, so filling the
  // string allocates nothing and leaves no partial copy in freed heap memory.
  static constexpr size_t kLength = 12;

  // Draws a new password of letters; *clear receives it in clear.
  explicit MaskedPassword(std::string* clear) {
    std::random_device random;
    clear->clear();
    for (size_t i = 0; i < kLength; ++i) {
      const char c = static_cast<char>('a' + random() % 26);
      // The top bit is set in every mask byte and clear in every letter, so both stored arrays
      // hold only bytes from 0x80 up and can never match the search themselves. Example: 'a' is
      // 0x61, and with mask 0x85 the stored byte is 0xE4.
      m_mask[i] = static_cast<uint8_t>(random() | 0x80);
      m_masked[i] = static_cast<uint8_t>(c) ^ m_mask[i];
      clear->push_back(c);
    }
  }

  // Whether the bytes hold the password, compared without putting it together.
  bool IsIn(const uint8_t* bytes, size_t n) const {
    // Written as a sum, since n - kLength would wrap around for n below 12; such a short input
    // gives false, and 12 bytes give exactly one position to try.
    for (size_t i = 0; i + kLength <= n; ++i) {
      size_t j = 0;
      while (j < kLength && (bytes[i + j] ^ m_mask[j]) == m_masked[j]) {
        ++j;
      }
      if (j == kLength) {
        return true;
      }
    }
    return false;
  }

  // Whether any writable memory of this process holds it: the heap (freed blocks included), the
  // stacks, the data of every library. Mappings above 1 GiB are sanitizer shadow, not data.
  bool IsInProcessMemory() const {
    std::ifstream maps("/proc/self/maps");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (!maps || memory < 0) {
      ADD_FAILURE() << "cannot read this process's memory";
      // Reports the password as found, so that a process whose memory cannot be read does not
      // count as wiped.
      return true;
    }
    constexpr size_t kChunkBytes = 1 << 20;
    // The extra bytes hold the overlap into the next chunk.
    std::vector<uint8_t> chunk(kChunkBytes + kLength);
    bool found = false;
    std::string line;
    while (!found && std::getline(maps, line)) {
      uintptr_t begin = 0;
      uintptr_t end = 0;
      char permissions[5] = {};
      // "%4s" writes the four permission letters and a terminator, which fills the five bytes
      // exactly. Only ranges that are both readable and writable go on to the search.
      if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &begin, &end, permissions) != 3 ||
          permissions[0] != 'r' || permissions[1] != 'w' || end - begin > (uintptr_t{1} << 30)) {
        continue;
      }
      // Chunks overlap by the password's length, so that none is missed at a chunk's edge.
      for (uintptr_t at = begin; !found && at < end; at += kChunkBytes) {
        // A password that starts 5 bytes before a chunk's edge ends 7 bytes after it, within the
        // 12 extra bytes of this read. The last read of a mapping stops at the mapping's end.
        const size_t want = std::min<uintptr_t>(kChunkBytes + kLength, end - at);
        const ssize_t got = ::pread(memory, chunk.data(), want, static_cast<off_t>(at));
        // A range that cannot be read, for example one unmapped since its line was listed, ends
        // the work on this mapping but not the search.
        if (got <= 0) {
          break;
        }
        found = IsIn(chunk.data(), static_cast<size_t>(got));
        // The buffer is part of what the next chunk reads.
        explicit_bzero(chunk.data(), chunk.size());
      }
    }
    ::close(memory);
    return found;
  }

 private:
  // XOR of the two arrays at one index gives the letter. Nothing here does that; IsIn() masks the
  // examined bytes instead.
  uint8_t m_mask[kLength] = {};
  uint8_t m_masked[kLength] = {};
};

// Declared ahead of the agent wherever both appear, so it is destroyed after the agent, whose
// network thread may call into both sinks until it ends.
struct Parts {
  RecordingVideoSink video;
  RecordingOwner owner;
};

// Pins the numbers as well as the names. The value 1 has no name, so it shows what ToString gives
// for a number outside the named ones.
TEST(RequestResultTest, KeepsTheDesignsValuesAndNamesEach) {
  EXPECT_EQ(static_cast<int32_t>(RequestResult::kQueued), 0);
  EXPECT_EQ(static_cast<int32_t>(RequestResult::kNoLink), 4);
  EXPECT_EQ(std::string(ToString(RequestResult::kQueued)), "Queued");
  EXPECT_EQ(std::string(ToString(RequestResult::kNoLink)), "NoLink");
  EXPECT_EQ(std::string(ToString(static_cast<RequestResult>(1))), "unknown");
}

// --- The packet walk, fed directly ------------------------------------------------------------

class AgentServerAgentPacketTest : public testing::Test {
 protected:
  Parts m_parts;
  // The tests of this fixture make no request; the agent gets its input from Deliver() alone, so
  // no server has to listen on the port.
  AgentServerAgent m_agent{"127.0.0.1", 9, m_parts.video};
  void SetUp() override { m_agent.SetOwner(&m_parts.owner); }
};

// Whether a VideoNext counts depends on the VideoStart before it, a state that lasts from packet
// to packet: the first packet is dropped and the second opens the stream.
TEST_F(AgentServerAgentPacketTest, VideoNextBeforeAnyVideoStartIsDropped) {
  Deliver(m_agent, ServerPacket().Add(wire::kVideoNext, Video(10, 1)).Build());
  EXPECT_EQ(m_parts.video.ChunkCount(), 0u);
  EXPECT_FALSE(m_agent.IsStreamStarted());

  // A VideoNext without bytes still becomes a chunk, so this packet gives three, of 20, 0 and 30
  // bytes, with marks 0, 1 and 1.
  Deliver(m_agent, ServerPacket()
                       .Add(wire::kVideoStart, Video(20, 2))
                       .Add(wire::kVideoNext, Video(0, 0))
                       .Add(wire::kVideoNext, Video(30, 3))
                       .Build());
  const auto chunks = m_parts.video.Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].mark, 0);
  EXPECT_EQ(chunks[0].bytes, Video(20, 2));
  EXPECT_EQ(chunks[1].mark, 1);
  EXPECT_TRUE(chunks[1].bytes.empty());
  EXPECT_EQ(chunks[2].mark, 1);
  EXPECT_EQ(chunks[2].bytes, Video(30, 3));
  EXPECT_TRUE(m_agent.IsStreamStarted());
}

TEST_F(AgentServerAgentPacketTest, WithoutVideoAcceptedOnlyTheVideoElementsAreSkipped) {
  m_agent.SetVideoAccepted(false);
  // Three of the six elements get through: the plain stream values, the frame values and the
  // system packet. The video variant of the stream values is skipped along with the video itself.
  Deliver(m_agent, ServerPacket()
                       .Add(wire::kStreamValues, Bytes(8, 1))
                       .Add(wire::kStreamValuesVideo, Bytes(8, 2))
                       .Add(wire::kFrameValues, Bytes(12, 3))
                       .Add(wire::kVideoStart, Video(40, 4))
                       .Add(wire::kVideoNext, Video(50, 5))
                       .Add(wire::kSystemPacket, SystemPacket(352, 288))
                       .Build());
  EXPECT_EQ(m_parts.video.ChunkCount(), 0u);
  EXPECT_FALSE(m_agent.IsStreamStarted());
  EXPECT_EQ(m_parts.video.StreamValues().size(), 1u);  // 97 only
  EXPECT_EQ(m_parts.video.FrameValues().size(), 1u);
  // The skipped elements were stepped over by their lengths: the SystemPacket behind them is read
  // from the right place.
  ASSERT_EQ(m_parts.video.SystemPackets().size(), 1u);
  EXPECT_EQ(m_parts.video.SystemPackets()[0].width, 352);
  EXPECT_EQ(m_parts.video.SystemPackets()[0].height, 288);

  // The switch takes effect with the next packet: the video variant now counts, which brings the
  // stream values from 1 to 2, and the VideoStart becomes the first chunk.
  m_agent.SetVideoAccepted(true);
  Deliver(m_agent,
          ServerPacket().Add(wire::kStreamValuesVideo, Bytes(8, 2)).Add(wire::kVideoStart, Video(40, 4)).Build());
  EXPECT_EQ(m_parts.video.StreamValues().size(), 2u);
  EXPECT_EQ(m_parts.video.ChunkCount(), 1u);
}

TEST_F(AgentServerAgentPacketTest, StreamAndFrameValuesReachTheSinkAsRead) {
  // Numbers are read low byte first, so 1, 0, 0, 0 is 1, and the tag bytes 0x10, 0x20 of the frame
  // values read as 0x2010.
  Deliver(m_agent, ServerPacket()
                       .Add(wire::kStreamValues, {1, 0, 0, 0, 2, 0, 0, 0})
                       .Add(wire::kFrameValues, {3, 0, 0, 0, 4, 0, 0, 0, 0x10, 0x20, 0, 0})
                       .Build());
  ASSERT_EQ(m_parts.video.StreamValues().size(), 1u);
  EXPECT_EQ(m_parts.video.StreamValues()[0].values[0], 1u);
  EXPECT_EQ(m_parts.video.StreamValues()[0].values[1], 2u);
  ASSERT_EQ(m_parts.video.FrameValues().size(), 1u);
  EXPECT_EQ(m_parts.video.FrameValues()[0].values[1], 4u);
  EXPECT_EQ(m_parts.video.FrameValues()[0].Tag(), 0x2010u);
}

// A value cut short by the end of its packet is not handed on: the values in force stay.
TEST_F(AgentServerAgentPacketTest, StreamAndFrameValuesCutShortAreNotHandedOn) {
  // Seven bytes are too few for either kind; the whole values used in the test above have 12 bytes
  // for a frame and 8 for a stream.
  Deliver(m_agent, ServerPacket().AddClaiming(wire::kFrameValues, wire::kFrameValuesBytes, Bytes(7, 1)).Build());
  Deliver(m_agent, ServerPacket().AddClaiming(wire::kStreamValues, wire::kStreamValuesBytes, Bytes(7, 1)).Build());
  EXPECT_TRUE(m_parts.video.FrameValues().empty());
  EXPECT_TRUE(m_parts.video.StreamValues().empty());
}

TEST_F(AgentServerAgentPacketTest, VideoRunningPastThePacketIsDroppedAndStartsNoStream) {
  // The VideoStart claims 1000 bytes; the packet holds 10 of them.
  Deliver(m_agent, ServerPacket().AddClaiming(wire::kVideoStart, 1000, Video(10, 7)).Build());
  EXPECT_EQ(m_parts.video.ChunkCount(), 0u);
  EXPECT_FALSE(m_agent.IsStreamStarted());
  // So the stream's continuation is dropped too, until a whole VideoStart arrives.
  Deliver(m_agent, ServerPacket().Add(wire::kVideoNext, Video(10, 8)).Build());
  EXPECT_EQ(m_parts.video.ChunkCount(), 0u);
  // Elements are handed on one by one as the walk reaches them: the whole VideoStart of 5 bytes is
  // kept, although the VideoNext behind it claims 300 bytes and holds 3.
  Deliver(m_agent,
          ServerPacket().Add(wire::kVideoStart, Video(5, 9)).AddClaiming(wire::kVideoNext, 300, Video(3, 10)).Build());
  const auto chunks = m_parts.video.Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].bytes, Video(5, 9));
}

TEST_F(AgentServerAgentPacketTest, SystemPacketCutShortLeavesTheStreamDescriptionAlone) {
  Deliver(m_agent, ServerPacket().Add(wire::kSystemPacket, SystemPacket(352, 288)).Build());
  // The next one claims its 40 bytes; the packet holds 10 of them.
  Deliver(m_agent, ServerPacket().AddClaiming(wire::kSystemPacket, wire::kSystemPacketBytes, Bytes(10, 0xFF)).Build());
  // Still one record: a description that is cut short is dropped whole, not filled in from the
  // bytes that did arrive.
  const auto records = m_parts.video.SystemPackets();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].width, 352);
  EXPECT_EQ(records[0].height, 288);
}

// One row of the login table: result and rest are the two halves of the value sent, reported is
// the number the owner must hear, and refused tells which outcome the agent must announce.
struct LoginCase {
  const char* name;
  uint16_t result;
  uint16_t rest;
  int32_t reported;
  bool refused;
};

class AgentServerAgentLoginResponseTest : public testing::TestWithParam<LoginCase> {};

TEST_P(AgentServerAgentLoginResponseTest, OnlyTheFirstSixteenBitsCount) {
  // Set up ahead of the delivery, so that the agent's message falls within its lifetime.
  DiagnosticRecorder diagnostics;
  Parts parts;
  AgentServerAgent agent("127.0.0.1", 9, parts.video);
  agent.SetOwner(&parts.owner);
  Deliver(agent, ServerPacket().Add(wire::kLoginResponse, LoginResponse(GetParam().result, GetParam().rest)).Build());
  EXPECT_EQ(parts.owner.Logins(), std::vector<int32_t>{GetParam().reported});
  const auto answers = parts.owner.Answers();
  ASSERT_EQ(answers.size(), 1u);
  // A refusal is the owner's to tell the user; the agent client shows nothing.
  EXPECT_EQ(answers[0].accepted, !GetParam().refused);
  if (GetParam().refused) {
    EXPECT_EQ(diagnostics.Count("login fail!!!", 0), 1);
  } else {
    EXPECT_EQ(diagnostics.Count("login succ", 0), 1);
  }
}

// The rows with high bits tell a 16-bit reading from a 32-bit one. Result 0 with rest 1 would be
// 65536 as one number, yet it must be reported as 0 and refused.
INSTANTIATE_TEST_SUITE_P(Results, AgentServerAgentLoginResponseTest,
                         testing::Values(LoginCase{"Accepted", 1, 0, 1, false},
                                         LoginCase{"AcceptedWithHighBits", 1, 0xFFFF, 1, false},
                                         LoginCase{"Refused", 2, 0, 2, true},
                                         LoginCase{"ZeroWithHighBits", 0, 1, 0, true}),
                         [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(AgentServerAgentPacketTest, ServerInfoReachesTheOwnerAsABlock) {
  Bytes value(wire::kServerInfoBytes, 0);
  std::memcpy(value.data(), "VELMORA-AGENT-1X", 16);  // 16 characters, not terminated
  // Byte 68 is where ChannelCount() has to find the 8 checked below.
  value[68] = 8;
  Deliver(m_agent, ServerPacket().Add(wire::kServerInfo, value).Build());
  const auto infos = m_parts.owner.Infos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].CompanyId(), "VELMORA-AGENT-1X");
  EXPECT_EQ(infos[0].ChannelCount(), 8);
  // The byte behind the 16 characters is still the zero that was sent, so CompanyId() had to stop
  // by length within the full field.
  EXPECT_EQ(infos[0].bytes[16], 0);
}

TEST_F(AgentServerAgentPacketTest, ChannelResponsesSetTheConfirmedChannel) {
  Deliver(
      m_agent,
      ServerPacket().Add(wire::kChannelResponse, ChannelResponse(1, 2)).Add(wire::kVideoStart, Video(10, 1)).Build());
  EXPECT_EQ(m_agent.ConfirmedChannel(), 2);
  // The walk went on behind the four-byte response.
  EXPECT_EQ(m_parts.video.ChunkCount(), 1u);
  // The failed response names channel 3, but the confirmed channel becomes 0: it neither keeps 2
  // nor takes 3.
  Deliver(m_agent, ServerPacket().Add(wire::kChannelResponse, ChannelResponse(0, 3)).Build());
  EXPECT_EQ(m_agent.ConfirmedChannel(), 0);
}

// --- Requests on the wire --------------------------------------------------------------------

TEST(AgentServerAgentTest, RequestsAreNumberedAndCarryTheRightChannels) {
  DiagnosticRecorder diagnostics;
  LoopbackListener listener;
  Parts parts;
  AgentServerAgent agent("127.0.0.1", listener.Port(), parts.video);
  agent.SetOwner(&parts.owner);
  ThreadRoleScope requests(agent.Requests());

  // The peer never answers this login, so the channel 2 seen in the next request comes from the
  // login call itself. All three requests are made before the peer accepts and are then read in
  // the order they were queued.
  ASSERT_EQ(agent.SendLoginReqeust("operator", "pass", 2), RequestResult::kQueued);
  // Source 5 is only for the diagnostic: the request carries the confirmed (login) channel.
  ASSERT_EQ(agent.SendChannelDataRequest(5, 3), RequestResult::kQueued);
  ASSERT_EQ(agent.PTZControl_Request(5), RequestResult::kQueued);
  EXPECT_EQ(diagnostics.Count(" AgentServerAgent::SendLoginReqeust with strUserName: operator", 0), 1);
  EXPECT_EQ(diagnostics.Count(" AgentServerAgent::SendChannelDataRequest with src channel: 5dst channel  3", 0), 1);
  EXPECT_EQ(diagnostics.Count(" AgentServerAgent::PTZControl_Request with Cmd: 5", 0), 1);
  LoopbackPeer peer = listener.Accept(kWaitMs);
  ASSERT_TRUE(peer.IsOpen());

  const Bytes login = ReadPacket(peer);
  const Bytes channel = ReadPacket(peer);
  const Bytes ptz = ReadPacket(peer);
  EXPECT_EQ(Sequence(login), 1u);
  EXPECT_EQ(Sequence(channel), 2u);
  EXPECT_EQ(Sequence(ptz), 3u);
  ASSERT_EQ(login.size(), 76u);
  // The length word leaves itself out: 76 bytes less 4 is 72, or 0x48, sent high byte first.
  EXPECT_EQ(Bytes(login.begin(), login.begin() + 4), (Bytes{0, 0, 0, 0x48}));
  // The element's value starts at byte 12 and the login request 8 bytes into it, so offset 53 is
  // byte 73 of the packet.
  EXPECT_EQ(login[12 + 8 + 53], 2);  // LoginRequest: the channel at offset 53
  EXPECT_EQ(FirstElementType(channel), wire::kChannelRequest);
  // Byte 4 is the source and byte 5 the destination: 2 from the login and 3 as requested, with no
  // trace of the 5 passed as source.
  EXPECT_EQ(FirstElementValue(channel), (Bytes{0, 0, 0, 0, 2, 3, 0, 0}));
  EXPECT_EQ(FirstElementType(ptz), wire::kPtzControl);
  // The command goes to channel 3, the one just asked for, although no response has confirmed it
  // yet; the 5 behind it is the command.
  EXPECT_EQ(FirstElementValue(ptz), (Bytes{1, 0, 0, 0, 3, 5, 0, 0}));

  // A failed channel response: the next request's source is 0.
  ASSERT_TRUE(SendPacket(peer, ServerPacket().Add(wire::kChannelResponse, ChannelResponse(0, 3)).Build()));
  // The response is handled on the network thread. Without this wait the next request could still
  // leave with the old source, channel 2.
  ASSERT_TRUE(WaitUntil([&] { return agent.ConfirmedChannel() == 0; }));
  ASSERT_EQ(agent.SendChannelDataRequest(0, 4), RequestResult::kQueued);
  const Bytes afterFailure = ReadPacket(peer);
  EXPECT_EQ(Sequence(afterFailure), 4u);
  EXPECT_EQ(FirstElementValue(afterFailure), (Bytes{0, 0, 0, 0, 0, 4, 0, 0}));
  // A successful one: the reported channel becomes the source.
  ASSERT_TRUE(SendPacket(peer, ServerPacket().Add(wire::kChannelResponse, ChannelResponse(1, 4)).Build()));
  // The confirmed channel is 0 until this response is handled, so reaching 4 shows that the agent
  // took it from the response and not from the request.
  ASSERT_TRUE(WaitUntil([&] { return agent.ConfirmedChannel() == 4; }));
  ASSERT_EQ(agent.SendChannelDataRequest(0, 1), RequestResult::kQueued);
  const Bytes afterSuccess = ReadPacket(peer);
  EXPECT_EQ(Sequence(afterSuccess), 5u);
  EXPECT_EQ(FirstElementValue(afterSuccess), (Bytes{0, 0, 0, 0, 4, 1, 0, 0}));
  agent.Close();
}

TEST(AgentServerAgentTest, AChannelRequestDropsVideoUntilTheNextVideoStart) {
  LoopbackListener listener;
  Parts parts;
  AgentServerAgent agent("127.0.0.1", listener.Port(), parts.video);
  agent.SetOwner(&parts.owner);
  ThreadRoleScope requests(agent.Requests());
  ASSERT_EQ(agent.SendLoginReqeust("operator", "pass", 0), RequestResult::kQueued);
  LoopbackPeer peer = listener.Accept(kWaitMs);
  ASSERT_TRUE(peer.IsOpen());
  ASSERT_TRUE(
      SendPacket(peer, ServerPacket().Add(wire::kVideoStart, Video(4, 1)).Add(wire::kVideoNext, Video(4, 2)).Build()));
  // Both chunks must be in before the channel request. A VideoStart handled after the request
  // would open the stream again and spoil the check that follows.
  ASSERT_TRUE(WaitUntil([&] { return parts.video.ChunkCount() == 2; }));

  ASSERT_EQ(agent.SendChannelDataRequest(0, 1), RequestResult::kQueued);
  // The stream stops within the call itself, before the server has answered anything.
  EXPECT_FALSE(agent.IsStreamStarted());
  ASSERT_TRUE(SendPacket(peer, ServerPacket().Add(wire::kVideoNext, Video(4, 3)).Build()));
  ASSERT_TRUE(
      SendPacket(peer, ServerPacket().Add(wire::kVideoStart, Video(4, 4)).Add(wire::kVideoNext, Video(4, 5)).Build()));
  // TCP keeps the order, so the VideoNext filled with 3 has been handled by the time the later
  // chunks arrive. Had it been let through, it would stand at index 2, where fill 4 is expected.
  ASSERT_TRUE(WaitUntil([&] { return parts.video.ChunkCount() == 4; }));
  const auto chunks = parts.video.Chunks();
  EXPECT_EQ(chunks[2].bytes, Video(4, 4));
  EXPECT_EQ(chunks[2].mark, 0);
  EXPECT_EQ(chunks[3].bytes, Video(4, 5));
  agent.Close();
}

TEST(AgentServerAgentTest, ARefusedConnectionKeepsTheLoginQueued) {
  const uint16_t port = UnusedLoopbackPort();
  Parts parts;
  AgentServerAgent agent("127.0.0.1", port, parts.video);
  agent.SetOwner(&parts.owner);
  ThreadRoleScope requests(agent.Requests());
  // The result tells only that the login was queued; whether the connection succeeds is reported
  // later through the owner.
  ASSERT_EQ(agent.SendLoginReqeust("operator", "pass", 1), RequestResult::kQueued);
  // The bring-up statuses came inside the call, on this thread.
  auto statuses = parts.owner.Statuses();
  // At least two, not exactly two, because the network thread may already have added its first
  // status.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].code, ConnectionStatus::kBringUpBegins);
  EXPECT_EQ(statuses[1].code, ConnectionStatus::kNetworkAvailable);
  EXPECT_EQ(statuses[0].thread, std::this_thread::get_id());
  EXPECT_EQ(statuses[1].thread, std::this_thread::get_id());
  // The remaining two statuses come from the network thread, so they have to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return parts.owner.StatusCodes().size() == 4; }));
  statuses = parts.owner.Statuses();
  EXPECT_EQ(statuses[2].code, ConnectionStatus::kConnecting);
  EXPECT_EQ(statuses[3].code, ConnectionStatus::kConnectFailed);
  EXPECT_NE(statuses[3].thread, std::this_thread::get_id());
  // Why, just before the status.
  EXPECT_EQ(parts.owner.Failures(), (std::vector<RecordingOwner::Failure>{{ConnectFailure::kRefused, 3}}));
  // The login took number 1, and the failed connection does not give it back.
  EXPECT_EQ(agent.NextSequence(), 2u);
  agent.Close();
}

// The password lives in the process only until the login has gone out: the agent keeps no copy,
// and the packet builder, the request and the send queue wipe theirs; a login that never went out
// is wiped when the agent goes.
TEST(AgentServerAgentTest, NoCopyOfThePasswordOutlivesTheLogin) {
  // Covers both ways a queued login can end: sent to a peer, or still waiting in the queue when
  // the agent is destroyed.
  for (const bool delivered : {true, false}) {
    SCOPED_TRACE(delivered ? "the login went out" : "the server was not reachable");
    LoopbackListener listener;
    const uint16_t port = delivered ? listener.Port() : UnusedLoopbackPort();
    Parts parts;
    auto agent = std::make_unique<AgentServerAgent>("127.0.0.1", port, parts.video);
    agent->SetOwner(&parts.owner);
    std::string password;
    const MaskedPassword masked(&password);
    {
      // The role is held just for the call and is given back before the agent is destroyed further
      // down.
      ThreadRoleScope requests(agent->Requests());
      ASSERT_EQ(agent->SendLoginReqeust("operator", password, 1), RequestResult::kQueued);
    }
    // The search covers the whole process, so the test's own copy has to go first or it would be
    // found in place of the agent's.
    explicit_bzero(password.data(), password.size());

    if (delivered) {
      LoopbackPeer peer = listener.Accept(kWaitMs);
      ASSERT_TRUE(peer.IsOpen());
      // Received straight into a stack buffer that can be wiped. ReadPacket() would pass the login
      // through strings and vectors and leave the password in their freed memory.
      uint8_t login[wire::kLoginPacketBytes] = {};
      size_t received = 0;
      pollfd ready{peer.Descriptor(), POLLIN, 0};
      // One recv may bring only part of the packet, so the loop goes on until it is full. A
      // time-out, a closed connection or an error ends it early, and the size check below then
      // fails.
      while (received < sizeof login && ::poll(&ready, 1, kWaitMs) == 1) {
        const ssize_t n = ::recv(peer.Descriptor(), login + received, sizeof login - received, 0);
        if (n <= 0) {
          break;
        }
        received += static_cast<size_t>(n);
      }
      ASSERT_EQ(received, sizeof login);
      // The password field is at offset 32 of the login request, byte 52 of the packet. This
      // proves that the search pattern is right; otherwise a search that finds nothing would mean
      // little.
      EXPECT_TRUE(masked.IsIn(login + 12 + 8 + 32, MaskedPassword::kLength)) << "the login carries it";
      explicit_bzero(login, sizeof login);
      // Polled, because the peer can hold the bytes before the agent's network thread has got
      // round to wiping its own.
      EXPECT_TRUE(WaitUntil([&] { return !masked.IsInProcessMemory(); }));
    } else {
      // The fourth status is the failed connection, so the login has not gone out and is still
      // queued when the agent is destroyed.
      ASSERT_TRUE(WaitUntil([&] { return parts.owner.StatusCodes().size() == 4; }));
      agent.reset();
      // Checked once, without waiting: the wiping has to be done by the time the destructor
      // returns.
      EXPECT_FALSE(masked.IsInProcessMemory());
    }
  }
}

TEST(AgentServerAgentTest, CloseWhileTheLoginWaitsReturnsWithoutALoginResponse) {
  // The listener's kernel completes the connections, but nobody accepts or answers them.
  LoopbackListener listener;
  // Even rounds close straight after the request, wherever the connection attempt happens to be;
  // odd rounds close once the connection stands and the login is unanswered. Repeating them varies
  // the timing.
  for (int round = 0; round < 10; ++round) {
    Parts parts;
    AgentServerAgent agent("127.0.0.1", listener.Port(), parts.video);
    agent.SetOwner(&parts.owner);
    ThreadRoleScope requests(agent.Requests());
    ASSERT_EQ(agent.SendLoginReqeust("operator", "pass", 0), RequestResult::kQueued);
    if (round % 2 == 1) {
      ASSERT_TRUE(WaitUntil([&] {
        // Takes one copy for both checks, so that the list cannot grow between the test for empty
        // and the look at the last code.
        const auto codes = parts.owner.StatusCodes();
        return !codes.empty() && codes.back() == ConnectionStatus::kConnected;
      }));
    }
    agent.Close();
    EXPECT_TRUE(parts.owner.Logins().empty());
    // Closed: nothing more can be requested, and nothing is numbered.
    DiagnosticRecorder diagnostics;
    EXPECT_EQ(agent.PTZControl_Request(0), RequestResult::kNoLink);
    EXPECT_EQ(agent.SendChannelDataRequest(0, 1), RequestResult::kNoLink);
    EXPECT_EQ(agent.SendLoginReqeust("operator", "pass", 0), RequestResult::kNoLink);
    // Only the login made before Close() took a number; the three requests turned down since have
    // used none.
    EXPECT_EQ(agent.NextSequence(), 2u);
    EXPECT_EQ(diagnostics.Count("AgentServerAgent::PTZControl_Request  connect to Agent server failed", 2), 1);
    EXPECT_EQ(diagnostics.Count("AgentServerAgent::SendChannelDataRequest  connect to Manager server failed", 2), 1);
    EXPECT_EQ(diagnostics.Count("AgentServerAgent::SendLoginReqeust  connect to Agent server failed", 2), 1);
  }
}

TEST(AgentServerAgentTest, CloseWhileTheConnectionIsStillBeingMadeReturnsPromptly) {
  // A listening queue of one connection, taken by another client: the agent's connect stays
  // pending (its handshake is never answered).
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is 0 here, so the kernel picks a free one; getsockname below reads back which.
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Linux still lets one connection into a queue with a backlog of 0, and the filler takes that
  // place.
  ASSERT_EQ(::listen(listening, 0), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Stays open until the end of the test, so that the queue is full for as long as the agent tries
  // to connect.
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  Parts parts;
  AgentServerAgent agent("127.0.0.1", ntohs(address.sin_port), parts.video);
  agent.SetOwner(&parts.owner);
  ThreadRoleScope requests(agent.Requests());
  ASSERT_EQ(agent.SendLoginReqeust("operator", "pass", 0), RequestResult::kQueued);
  ASSERT_TRUE(WaitUntil([&] { return parts.owner.StatusCodes().size() >= 3; }));
  // The connecting status alone does not prove that connect has been entered. Waiting until the
  // thread is blocked there makes Close() interrupt a pending connect rather than come before it.
  ASSERT_TRUE(WaitUntil([] { return IsThreadBlockedIn("net", BlockingCall::kConnect); }));
  const auto started = std::chrono::steady_clock::now();
  agent.Close();
  // Well before the socket's 30-second connect time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(parts.owner.Logins().empty());
  const auto codes = parts.owner.StatusCodes();
  // The whole list is searched, since Close() may add statuses of its own behind the connecting
  // one.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), ConnectionStatus::kConnected), 0);
  ::close(filler);
  ::close(listening);
}

// --- Against the agent server -----------------------------------------------------------------

class AgentServerAgentSimTest : public testing::Test {
 protected:
  // Starts the simulated server first, because the agent is built with the port that server has.
  // The fault mode selects a misbehaviour, such as refusing every login.
  void StartServer(agentsim::Fault::Mode fault = agentsim::Fault::Mode::kNone) {
    agentsim::Options options;
    options.users = {{"alice", "secret"}};
    options.fault.mode = fault;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
    m_agent = std::make_unique<AgentServerAgent>("127.0.0.1", m_server->Port(), m_parts.video);
    m_agent->SetOwner(&m_parts.owner);
  }
  // Runs after the test body has given up its request role, so the role is taken again for
  // Close(). The agent goes before the server stops, so it does not see the server vanish. The
  // null checks cover a test that failed before both were made.
  void TearDown() override {
    if (m_agent) {
      ThreadRoleScope requests(m_agent->Requests());
      m_agent->Close();
    }
    m_agent.reset();
    if (m_server) {
      m_server->Stop();
    }
  }

  // The sinks are declared first and so destroyed last, after the agent that holds references to
  // them.
  Parts m_parts;
  std::unique_ptr<agentsim::Server> m_server;
  std::unique_ptr<AgentServerAgent> m_agent;
};

TEST_F(AgentServerAgentSimTest, AnAcceptedLoginBringsServerInfoAndAStreamThatStartsWithVideoStart) {
  StartServer();
  ThreadRoleScope requests(m_agent->Requests());
  ASSERT_EQ(m_agent->SendLoginReqeust("alice", "secret", 1), RequestResult::kQueued);
  // By the third chunk the network thread has already handled the login response, the server
  // information and the stream description, so the checks below need no waits of their own.
  ASSERT_TRUE(WaitUntil([&] { return m_parts.video.ChunkCount() >= 3; }));
  EXPECT_EQ(m_parts.owner.Logins(), std::vector<int32_t>{1});
  const auto infos = m_parts.owner.Infos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].CompanyId(), "VELMORA-AGENT-1");
  EXPECT_EQ(infos[0].ChannelCount(), 4);
  ASSERT_FALSE(m_parts.video.SystemPackets().empty());
  EXPECT_EQ(m_parts.video.SystemPackets()[0].width, 352);
  EXPECT_EQ(m_parts.video.SystemPackets()[0].height, 288);
  const auto chunks = m_parts.video.Chunks();
  EXPECT_EQ(chunks[0].mark, 0);
  EXPECT_EQ(chunks[1].mark, 1);
  const auto codes = m_parts.owner.StatusCodes();
  // Compares just the first four, the course of a successful connection, so that a later status
  // would not disturb the test.
  EXPECT_EQ(std::vector<ConnectionStatus>(codes.begin(), codes.begin() + 4),
            (std::vector<ConnectionStatus>{ConnectionStatus::kBringUpBegins, ConnectionStatus::kNetworkAvailable,
                                           ConnectionStatus::kConnecting, ConnectionStatus::kConnected}));
}

TEST_F(AgentServerAgentSimTest, TheServerSeesTheConfirmedChannelAndThenTheNewOne) {
  StartServer();
  ThreadRoleScope requests(m_agent->Requests());
  ASSERT_EQ(m_agent->SendLoginReqeust("alice", "secret", 2), RequestResult::kQueued);
  // Waits until the server has taken the login, so that the events looked for below belong to a
  // logged-in client.
  ASSERT_TRUE(m_server->WaitForEvent("login user=alice channel=2 accepted", kWaitMs));
  // The 5 given as source must not reach the server, whose event names 2, the login's channel.
  ASSERT_EQ(m_agent->SendChannelDataRequest(5, 3), RequestResult::kQueued);
  ASSERT_EQ(m_agent->PTZControl_Request(0), RequestResult::kQueued);
  ASSERT_EQ(m_agent->PTZControl_Request(5), RequestResult::kQueued);
  EXPECT_TRUE(m_server->WaitForEvent("channel request 2 -> 3 accepted", kWaitMs));
  EXPECT_TRUE(m_server->WaitForEvent("ptz channel 3 command 5", kWaitMs));
  // Requests arrive in the order they were made, so once command 5 has been seen, command 0 must
  // have been counted, exactly once.
  EXPECT_EQ(m_server->CountEvents("ptz channel 3 command 0"), 1);
  // The server's events show only that it took the request; the agent's confirmed channel changes
  // when the response comes back, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return m_agent->ConfirmedChannel() == 3; }));
}

// A refused login reaches the owner as a refusal, on the network thread that read it, and nothing
// else: no server information follows, and the agent client shows nothing of its own (the shell's
// message is the owner's to show).
TEST_F(AgentServerAgentSimTest, ARefusedLoginReachesTheOwnerOnTheNetworkThreadAsARefusal) {
  StartServer(agentsim::Fault::Mode::kRefuseLogin);
  ThreadRoleScope requests(m_agent->Requests());
  ASSERT_EQ(m_agent->SendLoginReqeust("alice", "secret", 0), RequestResult::kQueued);
  ASSERT_TRUE(WaitUntil([&] { return !m_parts.owner.Logins().empty(); }));
  EXPECT_EQ(m_parts.owner.Logins(), std::vector<int32_t>{2});
  const auto answers = m_parts.owner.Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].accepted);
  // A default id stands for no thread, so if no connected status had been recorded the comparison
  // below would fail instead of passing by chance.
  std::thread::id network;
  for (const auto& status : m_parts.owner.Statuses()) {
    if (status.code == ConnectionStatus::kConnected) {
      network = status.thread;
    }
  }
  EXPECT_EQ(answers[0].thread, network);
  EXPECT_NE(answers[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(m_parts.owner.Infos().empty());
}

TEST_F(AgentServerAgentSimTest, WithoutVideoAcceptedNoChunkArrives) {
  StartServer();
  ThreadRoleScope requests(m_agent->Requests());
  // Switched off before the login, so that not even the first picture can slip through.
  m_agent->SetVideoAccepted(false);
  ASSERT_EQ(m_agent->SendLoginReqeust("alice", "secret", 0), RequestResult::kQueued);
  // Waits for values that pass even without video, which shows that the stream is running and that
  // only its pictures are held back.
  ASSERT_TRUE(
      WaitUntil([&] { return m_parts.video.SystemPackets().size() >= 1 && m_parts.video.FrameValues().size() >= 1; }));
  ASSERT_EQ(m_parts.owner.Infos().size(), 1u);
  // Three pictures have gone to the agent's socket, and its network thread waits for more: it has
  // handled them, and none became a chunk.
  ASSERT_TRUE(WaitUntil([&] { return m_server->SendTimeNs(agentsim::ClientKind::kAgent, 2) >= 0; }));
  ASSERT_TRUE(WaitUntil([] { return IsThreadBlockedIn("net", BlockingCall::kPoll); }));
  EXPECT_EQ(m_parts.video.ChunkCount(), 0u);
  // Accepted again: the stream's next VideoStart starts it (the server sends one with every new
  // stream, so ask for one).
  m_agent->SetVideoAccepted(true);
  ASSERT_EQ(m_agent->SendChannelDataRequest(0, 1), RequestResult::kQueued);
  ASSERT_TRUE(WaitUntil([&] { return m_parts.video.ChunkCount() >= 1; }));
  // The first chunk to arrive must be a VideoStart: a VideoNext from the stream that was already
  // running is dropped, although video is accepted again.
  EXPECT_EQ(m_parts.video.Chunks()[0].mark, 0);
}

}  // namespace
