// agentsim::Server against a scripted client on 127.0.0.1: logins, server information, the
// stream after a login and after a channel switch, channels out of range, PTZ, every fault, hostile
// clients, a slow client, many clients, a source file, and starting and stopping.
#include "tools/agent-sim/AgentSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "foundation/ByteBuffer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/SimClient.h"
#include "tests/tools/StreamDecoder.h"
#include "tools/agent-sim/SendLog.h"
#include "wire/WireMessages.h"

namespace agentsim {
namespace {

constexpr int kWaitMs = 10000;

using Element = SimClient::Element;

Options TestOptions() {
  Options o;
  o.users = {{"alice", "wonder"}, {"bob", "builder"}};
  o.logToStandardError = false;
  return o;
}

std::string EventsText(const Server& server) {
  std::ostringstream out;
  for (const std::string& line : server.Events()) {
    out << "  " << line << "\n";
  }
  return out.str();
}

bool IsVideo(uint16_t type) {
  return type == wire::kVideoStart || type == wire::kVideoNext;
}

// Reads packets until `videoElements` video elements have arrived; keeps every element in order.
// *mostPerPacket: the most video elements that one packet held.
bool ReadElements(SimClient& client, int videoElements, std::vector<Element>* out, int timeoutMs = kWaitMs,
                  int* mostPerPacket = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int video = 0;
  SimClient::Packet packet;
  while (video < videoElements) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !client.ReadPacket(&packet, static_cast<int>(left.count()))) {
      return false;
    }
    int inPacket = 0;
    for (const Element& e : packet.elements) {
      out->push_back(e);
      inPacket += IsVideo(e.type) ? 1 : 0;
    }
    video += inPacket;
    if (mostPerPacket != nullptr) {
      *mostPerPacket = std::max(*mostPerPacket, inPacket);
    }
  }
  return true;
}

// What the video elements of a stream amount to, when each carries one whole access unit.
struct StreamCheck {
  int units = 0;
  int frames = 0;
  int errors = 0;
  int width = 0;
  int height = 0;
  std::vector<int> counters;
  std::string problem;  // empty when the stream is sound
};

// Checks the video of `elements` from the first VideoStart on: that VideoStart holds an IDR with
// its SPS and PPS, no later VideoStart comes, everything decodes, and (withBand) every picture shows
// a counter one above the one before, except at an IDR, where a slow client may resume.
StreamCheck CheckStream(const std::vector<Element>& elements, bool withBand = true) {
  StreamCheck check;
  StreamDecoder decoder;
  std::vector<bool> idr;
  bool started = false;
  for (const Element& e : elements) {
    if (!IsVideo(e.type)) {
      continue;
    }
    if (!started) {
      if (e.type != wire::kVideoStart) {
        check.problem = "video before the VideoStart";
        return check;
      }
      if (!HoldsIdrWithParameterSets(e.value.data(), e.value.size())) {
        check.problem = "the VideoStart holds no IDR with SPS and PPS";
        return check;
      }
      started = true;
    } else if (e.type == wire::kVideoStart) {
      check.problem = "a second VideoStart";
      return check;
    }
    idr.push_back(HoldsIdrSlice(e.value.data(), e.value.size()));
    decoder.Feed(e.value.data(), e.value.size());
  }
  decoder.Flush();
  check.units = static_cast<int>(idr.size());
  check.frames = decoder.Frames();
  check.errors = decoder.Errors();
  check.width = decoder.Width();
  check.height = decoder.Height();
  check.counters = decoder.Counters();
  if (!started) {
    check.problem = "no VideoStart";
  } else if (check.errors != 0) {
    check.problem = "decoding errors: " + std::to_string(check.errors);
  } else if (check.frames != check.units) {
    check.problem = std::to_string(check.units) + " access units gave " + std::to_string(check.frames) + " pictures";
  } else if (withBand) {
    for (size_t i = 0; i < check.counters.size(); ++i) {
      if (check.counters[i] < 0) {
        check.problem = "picture " + std::to_string(i) + " shows no counter";
        break;
      }
      if (i > 0 && check.counters[i] != (check.counters[i - 1] + 1) % int{kCounterModulo} && !idr[i]) {
        check.problem = "picture " + std::to_string(i) + " jumps from " + std::to_string(check.counters[i - 1]) +
                        " to " + std::to_string(check.counters[i]) + " without an IDR";
        break;
      }
    }
  }
  return check;
}

const Element* FindFirst(const std::vector<Element>& elements, uint16_t type) {
  for (const Element& e : elements) {
    if (e.type == type) {
      return &e;
    }
  }
  return nullptr;
}

class AgentSimServerTest : public ::testing::Test {
 protected:
  void StartServer(Options options) {
    m_server = std::make_unique<Server>(std::move(options));
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
    ASSERT_NE(m_server->Port(), 0);
  }
  void TearDown() override {
    if (m_server) {
      m_server->Stop();
    }
  }
  // Connects and logs in; reads the LoginResponse and returns its result (0 on failure).
  int Login(SimClient& client, const std::string& user, const std::string& password, uint8_t channel) {
    if (!client.Connect(m_server->Port()) || !client.Login(user, password, channel)) {
      return 0;
    }
    Element response;
    if (!client.WaitForElement(wire::kLoginResponse, &response, kWaitMs) || response.value.size() != 4) {
      return 0;
    }
    return wire::GetU16(response.value.data());
  }

  std::unique_ptr<Server> m_server;
};

// ---- logins and server information ----

TEST_F(AgentSimServerTest, LoginAcceptedAndRefused) {
  StartServer(TestOptions());
  struct Case {
    const char* user;
    const char* password;
    int expected;
  };
  const Case cases[] = {
      {"alice", "wonder", 1}, {"bob", "builder", 1},     {"alice", "builder", 2}, {"carol", "wonder", 2}, {"", "", 2},
      {"ALICE", "wonder", 2}, {"ev\nil\x1b[2J", "x", 2},
  };
  for (const Case& c : cases) {
    SimClient client;
    EXPECT_EQ(Login(client, c.user, c.password, 0), c.expected) << c.user << "/" << c.password;
  }
  // The log names the users and never a password.
  EXPECT_TRUE(m_server->WaitForEvent("login user=alice channel=0 accepted", kWaitMs));
  EXPECT_TRUE(m_server->WaitForEvent("login user=carol channel=0 refused", kWaitMs));
  // A user name cannot forge log lines or drive a terminal.
  EXPECT_TRUE(m_server->WaitForEvent("login user=ev?il?[2J channel=0 refused", kWaitMs));
  for (const std::string& line : m_server->Events()) {
    EXPECT_EQ(line.find("wonder"), std::string::npos) << line;
    EXPECT_EQ(line.find("builder"), std::string::npos) << line;
  }
}

TEST_F(AgentSimServerTest, RefusedLoginKeepsTheConnectionOpenForAnotherTry) {
  StartServer(TestOptions());
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wrong", 1), 2);
  EXPECT_TRUE(client.QuietFor(300)) << "nothing follows a refusal and the connection stays open";
  ASSERT_TRUE(client.Login("alice", "wonder", 1));
  Element response;
  ASSERT_TRUE(client.WaitForElement(wire::kLoginResponse, &response, kWaitMs));
  EXPECT_EQ(wire::GetU16(response.value.data()), 1);
  Element info;
  EXPECT_TRUE(client.WaitForElement(wire::kServerInfo, &info, kWaitMs));
}

TEST_F(AgentSimServerTest, ServerInfoBytes) {
  Options options = TestOptions();
  options.channels = 9;
  StartServer(options);
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
  SimClient::Packet packet;
  ASSERT_TRUE(client.ReadPacket(&packet, kWaitMs));
  ASSERT_EQ(packet.elements.size(), 1u);
  const Element& info = packet.elements[0];
  ASSERT_EQ(info.type, wire::kServerInfo);
  ASSERT_EQ(info.length, wire::kServerInfoBytes);
  ASSERT_EQ(info.value.size(), size_t{wire::kServerInfoBytes});
  uint8_t expected[wire::kServerInfoBytes] = {};
  std::memcpy(expected, "VELMORA-AGENT-1", 15);
  std::memcpy(expected + 16, "agent-sim", 9);
  std::memcpy(expected + 32, "version 1.0", 11);
  std::memcpy(expected + 48, "test camera", 11);
  expected[64] = 1;
  expected[68] = 9;
  EXPECT_EQ(std::vector<uint8_t>(info.value.begin(), info.value.end()),
            std::vector<uint8_t>(expected, expected + sizeof expected));
  const wire::ServerInfoBlock block = wire::ServerInfoBlock::FromValue(info.value.data());
  EXPECT_EQ(block.CompanyId(), "VELMORA-AGENT-1");
  EXPECT_EQ(block.ChannelCount(), 9);
  EXPECT_EQ(packet.sequence, 2u) << "the server numbers its packets from 1";
}

TEST_F(AgentSimServerTest, CompanyOfSixteenCharactersFillsItsField) {
  Options options = TestOptions();
  options.company = "ABCDEFGHIJKLMNOP";
  StartServer(options);
  SimClient client;
  ASSERT_EQ(Login(client, "bob", "builder", 0), 1);
  Element info;
  ASSERT_TRUE(client.WaitForElement(wire::kServerInfo, &info, kWaitMs));
  EXPECT_EQ(std::string(info.value.begin(), info.value.begin() + 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(info.value[16], 'a') << "the next field follows with no terminator in between";
  EXPECT_EQ(wire::ServerInfoBlock::FromValue(info.value.data()).CompanyId(), "ABCDEFGHIJKLMNOP");
}

// ---- the stream ----

TEST_F(AgentSimServerTest, StreamAfterLoginStartsWithAnIdrAndDecodes) {
  Options options = TestOptions();
  options.bitrateKbps = 400;
  StartServer(options);
  SimClient client;
  ASSERT_TRUE(client.Connect(m_server->Port()));
  ASSERT_TRUE(client.Login("alice", "wonder", 1));
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(client, 30, &elements)) << EventsText(*m_server);

  // LoginResponse, ServerInfo, SystemPacket, FrameValues, StreamValues, then video.
  std::vector<uint16_t> head;
  for (const Element& e : elements) {
    head.push_back(e.type);
    if (head.size() == 6) {
      break;
    }
  }
  const std::vector<uint16_t> expectedHead = {wire::kLoginResponse, wire::kServerInfo,   wire::kSystemPacket,
                                              wire::kFrameValues,   wire::kStreamValues, wire::kVideoStart};
  EXPECT_EQ(head, expectedHead);

  const Element* system = FindFirst(elements, wire::kSystemPacket);
  ASSERT_NE(system, nullptr);
  ASSERT_EQ(system->value.size(), size_t{wire::kSystemPacketBytes});
  const auto fields = wire::SystemPacketFields::Parse(system->value.data());
  EXPECT_EQ(fields.bitRate, 400u * 1024u);
  EXPECT_EQ(fields.width, 352);
  EXPECT_EQ(fields.height, 288);
  EXPECT_EQ(fields.frameRate, 25);
  const Element* stream = FindFirst(elements, wire::kStreamValues);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(wire::GetU32(stream->value.data() + 4), 1u) << "the channel streamed";

  const StreamCheck check = CheckStream(elements);
  EXPECT_EQ(check.problem, "");
  EXPECT_EQ(check.frames, 30);
  EXPECT_EQ(check.width, 352);
  EXPECT_EQ(check.height, 288);
  EXPECT_EQ(check.counters.front(), 0) << "a fresh encoder counts from 0";
  for (const Element& e : elements) {
    if (IsVideo(e.type)) {
      EXPECT_EQ(e.length, e.value.size()) << "every video element holds what it claims";
    }
  }
}

TEST_F(AgentSimServerTest, ChannelSwitchRestartsTheStreamAtAnIdr) {
  StartServer(TestOptions());
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
  std::vector<Element> before;
  ASSERT_TRUE(ReadElements(client, 10, &before));
  ASSERT_TRUE(client.RequestChannel(0, 3));

  // Video of channel 0 that was on its way may come first; then the answer, and from there on
  // only the new stream.
  std::vector<Element> after;
  ASSERT_TRUE(ReadElements(client, 40, &after)) << EventsText(*m_server);
  size_t answer = 0;
  while (answer < after.size() && after[answer].type != wire::kChannelResponse) {
    ASSERT_TRUE(IsVideo(after[answer].type));
    ++answer;
  }
  ASSERT_LT(answer, after.size());
  EXPECT_EQ(wire::GetU16(after[answer].value.data()), 1);
  EXPECT_EQ(after[answer].value[2], 3);
  const std::vector<Element> stream(after.begin() + static_cast<long>(answer) + 1, after.end());
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(stream[0].type, wire::kSystemPacket);
  EXPECT_EQ(stream[1].type, wire::kFrameValues);
  EXPECT_EQ(stream[2].type, wire::kStreamValues);
  EXPECT_EQ(wire::GetU32(stream[2].value.data() + 4), 3u);
  EXPECT_EQ(stream[3].type, wire::kVideoStart);
  const StreamCheck check = CheckStream(stream);
  EXPECT_EQ(check.problem, "");
  EXPECT_GE(check.frames, 30);
  EXPECT_TRUE(m_server->WaitForEvent("session 1: channel request 0 -> 3 accepted", kWaitMs));
  EXPECT_GE(m_server->CurrentFrame(3), 0);
  // Nobody watches channel 0 any more: its encoder stops.
  EXPECT_TRUE(m_server->WaitForEvent("channel 0: encoder stopped", kWaitMs));
}

// When a stream's first IDR left the server, after a login and after a channel request: the send
// of the stream's first access unit (for channel 0 the very time the send log gives that picture),
// kept while the stream goes on.
TEST_F(AgentSimServerTest, StreamStartSendTimeIsThatOfTheStreamsFirstPicture) {
  StartServer(TestOptions());
  EXPECT_EQ(m_server->StreamStartSendNs(), -1);
  SimClient client;
  const int64_t beforeLogin = SendLog::MonotonicNs();
  ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
  std::vector<Element> first;
  ASSERT_TRUE(ReadElements(client, 5, &first)) << EventsText(*m_server);
  ASSERT_TRUE(WaitUntil([&] { return m_server->StreamStartSendNs() >= 0; }));
  const int64_t login = m_server->StreamStartSendNs();
  EXPECT_GT(login, beforeLogin);
  int64_t earliest = -1;
  for (uint32_t band = 0; band < 5; ++band) {
    const int64_t sent = m_server->SendTimeNs(ClientKind::kAgent, band);
    if (sent >= 0 && (earliest < 0 || sent < earliest)) {
      earliest = sent;
    }
  }
  EXPECT_EQ(login, earliest) << "the first picture of channel 0";

  const int64_t beforeRequest = SendLog::MonotonicNs();
  ASSERT_TRUE(client.RequestChannel(0, 2));
  ASSERT_TRUE(WaitUntil([&] { return m_server->StreamStartSendNs() != login; }));
  const int64_t switched = m_server->StreamStartSendNs();
  EXPECT_GT(switched, beforeRequest);
  std::vector<Element> after;
  ASSERT_TRUE(ReadElements(client, 10, &after)) << EventsText(*m_server);
  EXPECT_EQ(m_server->StreamStartSendNs(), switched) << "later pictures leave it as it was";
}

// With the channel band on, each channel's stream shows its own number at the bottom, decoded.
TEST_F(AgentSimServerTest, ChannelBandShowsEachChannelsNumber) {
  Options options = TestOptions();
  options.channelBand = true;
  options.channels = 8;
  StartServer(options);
  for (uint8_t channel : {0, 5, 7}) {
    SCOPED_TRACE(int{channel});
    SimClient client;
    ASSERT_EQ(Login(client, "alice", "wonder", channel), 1);
    std::vector<Element> elements;
    ASSERT_TRUE(ReadElements(client, 5, &elements)) << EventsText(*m_server);
    StreamDecoder decoder;
    for (const Element& e : elements) {
      if (IsVideo(e.type)) {
        decoder.Feed(e.value.data(), e.value.size());
      }
    }
    decoder.Flush();
    ASSERT_GT(decoder.Frames(), 0);
    EXPECT_EQ(ReadChannelBand(decoder.LastLuma().data(), decoder.Width(), decoder.Height(), decoder.Width()),
              channel + 1);
    EXPECT_EQ(CheckStream(elements).problem, "") << "the counter band as before";
  }
}

// A stalled channel sends its first pictures, then nothing, while its connection stays open; a
// channel beside it goes on streaming.
TEST_F(AgentSimServerTest, StalledChannelFallsSilentAndTheOthersGoOn) {
  Options options = TestOptions();
  options.stallChannel = 2;
  options.stallAfterFrames = 10;
  StartServer(options);
  SimClient stalled;
  ASSERT_EQ(Login(stalled, "alice", "wonder", 2), 1);
  std::vector<Element> first;
  ASSERT_TRUE(ReadElements(stalled, 10, &first)) << EventsText(*m_server);
  EXPECT_EQ(CheckStream(first).problem, "");
  ASSERT_TRUE(m_server->WaitForEvent("channel 2: stalled", kWaitMs));

  SimClient other;
  ASSERT_EQ(Login(other, "bob", "builder", 1), 1);
  std::vector<Element> streaming;
  ASSERT_TRUE(ReadElements(other, 25, &streaming)) << EventsText(*m_server);
  EXPECT_EQ(CheckStream(streaming).problem, "");
  EXPECT_TRUE(stalled.QuietFor(200)) << "nothing after the tenth picture";
  EXPECT_EQ(m_server->CurrentFrame(2), 9) << "the last picture sent";
  EXPECT_EQ(m_server->SessionCount(), 2) << "the stalled client stays connected";
}

TEST_F(AgentSimServerTest, ChannelOutOfRange) {
  Options options = TestOptions();
  options.channels = 4;
  StartServer(options);
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 2), 1);
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(client, 3, &elements));
  ASSERT_TRUE(client.RequestChannel(2, 4));
  Element answer;
  ASSERT_TRUE(client.WaitForElement(wire::kChannelResponse, &answer, kWaitMs));
  EXPECT_EQ(wire::GetU16(answer.value.data()), 0);
  EXPECT_TRUE(client.QuietFor(500)) << "no stream after a refused channel";
  EXPECT_TRUE(m_server->WaitForEvent("channel request 2 -> 4 out of range", kWaitMs));

  // A login on a channel out of range is accepted, with server information, and no stream.
  SimClient second;
  ASSERT_EQ(Login(second, "bob", "builder", 200), 1);
  Element info;
  ASSERT_TRUE(second.WaitForElement(wire::kServerInfo, &info, kWaitMs));
  EXPECT_TRUE(second.QuietFor(500));
  // The channel can still be switched to one in range.
  ASSERT_TRUE(second.RequestChannel(0, 1));
  std::vector<Element> stream;
  ASSERT_TRUE(ReadElements(second, 5, &stream));
  EXPECT_EQ(CheckStream(stream).problem, "");
}

TEST_F(AgentSimServerTest, RequestsBeforeALoginAreIgnored) {
  StartServer(TestOptions());
  SimClient client;
  ASSERT_TRUE(client.Connect(m_server->Port()));
  ASSERT_TRUE(client.RequestChannel(0, 1));
  ASSERT_TRUE(client.Ptz(0, 5));
  EXPECT_TRUE(m_server->WaitForEvent("ptz channel 0 command 5 (zoom out) before a login: ignored", kWaitMs));
  EXPECT_TRUE(client.QuietFor(300));
  EXPECT_EQ(m_server->CountEvents("channel request 0 -> 1 before a login: ignored"), 1);
}

// ---- PTZ ----

TEST_F(AgentSimServerTest, PtzCommandsAreLoggedInOrder) {
  StartServer(TestOptions());
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 1), 1);
  const uint8_t commands[] = {0, 11, 0, 12, 9, 10, 6, 5, 13, 14, 7, 8, 0, 99};
  for (uint8_t command : commands) {
    ASSERT_TRUE(client.Ptz(1, command));
  }
  ASSERT_TRUE(m_server->WaitForEvent("ptz channel 1 command 99 (unknown)", kWaitMs));
  std::vector<std::string> ptz;
  for (const std::string& line : m_server->Events()) {
    if (line.find(": ptz ") != std::string::npos) {
      ptz.push_back(line.substr(line.find("ptz ")));
    }
  }
  const std::vector<std::string> expected = {
      "ptz channel 1 command 0 (stop)",        "ptz channel 1 command 11 (tilt up)",
      "ptz channel 1 command 0 (stop)",        "ptz channel 1 command 12 (tilt down)",
      "ptz channel 1 command 9 (pan left)",    "ptz channel 1 command 10 (pan right)",
      "ptz channel 1 command 6 (zoom in)",     "ptz channel 1 command 5 (zoom out)",
      "ptz channel 1 command 13 (focus near)", "ptz channel 1 command 14 (focus far)",
      "ptz channel 1 command 7 (iris open)",   "ptz channel 1 command 8 (iris close)",
      "ptz channel 1 command 0 (stop)",        "ptz channel 1 command 99 (unknown)",
  };
  EXPECT_EQ(ptz, expected);
}

// The luma of the pattern area (below the texts, right of the bars) of the last picture decoded.
std::vector<uint8_t> PatternArea(const StreamDecoder& decoder) {
  std::vector<uint8_t> area;
  const std::vector<uint8_t>& luma = decoder.LastLuma();
  const int w = decoder.Width();
  const int h = decoder.Height();
  for (int y = h / 2; y < h * 3 / 4; ++y) {
    for (int x = w / 2; x < w; ++x) {
      area.push_back(luma[static_cast<size_t>(y) * w + x]);
    }
  }
  return area;
}

int MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) {
    return 255;
  }
  long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sum += std::abs(a[i] - b[i]);
  }
  return static_cast<int>(sum / static_cast<long>(a.size()));
}

TEST_F(AgentSimServerTest, EveryMovementShowsInThePicture) {
  Options options = TestOptions();
  options.bitrateKbps = 2000;
  options.fps = 50;
  StartServer(options);
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
  StreamDecoder decoder;
  // Reads n more video elements into the decoder; the pattern area of the last picture.
  auto advance = [&](int n) {
    std::vector<Element> elements;
    EXPECT_TRUE(ReadElements(client, n, &elements));
    for (const Element& e : elements) {
      if (IsVideo(e.type)) {
        decoder.Feed(e.value.data(), e.value.size());
      }
    }
    return PatternArea(decoder);
  };
  const std::vector<uint8_t> stopped = advance(10);
  EXPECT_LE(MeanDifference(advance(4), stopped), 2) << "a stopped camera stands still";

  // Each command in turn; the picture must change while it runs.
  std::vector<uint8_t> reference = stopped;
  for (uint8_t command : {10, 12, 6, 14, 7, 9, 11, 5, 13, 8}) {
    ASSERT_TRUE(client.Ptz(0, 0));
    ASSERT_TRUE(client.Ptz(0, command));
    const std::vector<uint8_t> moved = advance(12);
    EXPECT_GT(MeanDifference(moved, reference), 2) << "command " << int{command};
    reference = moved;
  }
  EXPECT_EQ(decoder.Errors(), 0);
}

// ---- faults ----

struct FaultCase {
  const char* name;
  Fault fault;
  std::function<void(SimClient&, Server&)> check;
};

void ExpectLoginResponse(SimClient& client, int result) {
  SimClient::Packet packet;
  ASSERT_TRUE(client.ReadPacket(&packet, kWaitMs));
  ASSERT_EQ(packet.elements.size(), 1u);
  ASSERT_EQ(packet.elements[0].type, wire::kLoginResponse);
  EXPECT_EQ(wire::GetU16(packet.elements[0].value.data()), result);
}

TEST_F(AgentSimServerTest, Faults) {
  const FaultCase cases[] = {
      {"refuse-login",
       {Fault::Mode::kRefuseLogin, 0},
       [](SimClient& c, Server& s) {
         ExpectLoginResponse(c, 2);
         EXPECT_TRUE(c.QuietFor(300));
         EXPECT_TRUE(s.WaitForEvent("fault: login refused", kWaitMs));
       }},
      {"wrong-company",
       {Fault::Mode::kWrongCompany, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         Element info;
         ASSERT_TRUE(c.WaitForElement(wire::kServerInfo, &info, kWaitMs));
         EXPECT_EQ(wire::ServerInfoBlock::FromValue(info.value.data()).CompanyId(), "WRONG-COMPANY");
       }},
      {"no-server-info",
       {Fault::Mode::kNoServerInfo, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         std::vector<Element> elements;
         ASSERT_TRUE(ReadElements(c, 5, &elements));
         EXPECT_EQ(FindFirst(elements, wire::kServerInfo), nullptr);
         EXPECT_EQ(CheckStream(elements).problem, "") << "the stream follows as usual";
       }},
      {"idle",
       {Fault::Mode::kIdle, 0},
       [](SimClient& c, Server& s) {
         ExpectLoginResponse(c, 1);
         EXPECT_TRUE(c.QuietFor(1000));
         ASSERT_TRUE(c.RequestChannel(0, 1));
         EXPECT_TRUE(s.WaitForEvent("channel request 0 -> 1 accepted", kWaitMs));
         EXPECT_TRUE(c.QuietFor(300)) << "requests are logged, not answered";
       }},
      {"close-after=3",
       {Fault::Mode::kCloseAfter, 3},
       [](SimClient& c, Server& s) {
         SimClient::Packet packet;
         int packets = 0;
         while (c.ReadPacket(&packet, kWaitMs)) {
           ++packets;
         }
         EXPECT_EQ(packets, 3);
         EXPECT_TRUE(s.WaitForEvent("disconnect (closed after 3 packets)", kWaitMs));
       }},
      {"oversize-length",
       {Fault::Mode::kOversizeLength, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         Element info;
         ASSERT_TRUE(c.WaitForElement(wire::kServerInfo, &info, kWaitMs));
         SimClient::Packet packet;
         EXPECT_FALSE(c.ReadPacket(&packet, kWaitMs));
         EXPECT_EQ(c.LastLengthWord(), 102400u);
       }},
      {"bad-element-length",
       {Fault::Mode::kBadElementLength, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         std::vector<Element> elements;
         ASSERT_TRUE(ReadElements(c, 10, &elements));
         ASSERT_GE(elements.size(), 3u);
         EXPECT_EQ(elements[0].type, wire::kServerInfo);
         EXPECT_EQ(elements[1].type, wire::kVideoStart);
         EXPECT_EQ(elements[1].length, 4000);
         EXPECT_EQ(elements[1].value.size(), 16u) << "the packet holds far less than it claims";
         // The proper stream follows.
         const std::vector<Element> rest(elements.begin() + 2, elements.end());
         EXPECT_EQ(rest[0].type, wire::kSystemPacket);
         EXPECT_EQ(CheckStream(rest).problem, "");
       }},
      {"garbage",
       {Fault::Mode::kGarbage, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         EXPECT_EQ(c.ReadBytes(64 * 1024, kWaitMs).size(), 64u * 1024u);
         EXPECT_TRUE(c.QuietFor(300));
       }},
      {"trickle",
       {Fault::Mode::kTrickle, 0},
       [](SimClient& c, Server&) {
         ExpectLoginResponse(c, 1);
         Element info;
         ASSERT_TRUE(c.WaitForElement(wire::kServerInfo, &info, kWaitMs));
         // 96 bytes a millisecond apart cannot all come in one or two reads.
         EXPECT_GT(c.ReceiveCalls(), 10);
         std::vector<Element> elements;
         ASSERT_TRUE(ReadElements(c, 5, &elements));
         EXPECT_EQ(CheckStream(elements).problem, "");
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = TestOptions();
    options.fault = c.fault;
    StartServer(options);
    SimClient client;
    ASSERT_TRUE(client.Connect(m_server->Port()));
    ASSERT_TRUE(client.Login("alice", "wonder", 0));
    c.check(client, *m_server);
    client.Close();
    m_server->Stop();
  }
}

// ---- hostile clients ----

// A connected socket for sending bytes that no client builder makes.
class RawPeer {
 public:
  explicit RawPeer(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { ::close(m_fd); }
  bool Send(const std::vector<uint8_t>& bytes) {
    return m_connected && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool connected() const { return m_connected; }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

std::vector<uint8_t> LoginBytes(const std::string& user, const std::string& password) {
  ByteBuffer packet;
  wire::BuildLoginPacket(packet, 1, user, password, 0);
  return std::vector<uint8_t>(packet.Data(), packet.Data() + packet.Length());
}

TEST_F(AgentSimServerTest, HostileClientsEndOnlyTheirOwnSession) {
  StartServer(TestOptions());
  SimClient good;  // session 1
  ASSERT_EQ(Login(good, "alice", "wonder", 0), 1);

  std::mt19937 random(1234);
  std::vector<uint8_t> noise(4096);
  for (uint8_t& b : noise) {
    b = static_cast<uint8_t>(random());
  }
  std::vector<uint8_t> wrongLength = LoginBytes("alice", "wonder");
  wire::PutU16(wrongLength.data() + 8 + 4 + 4 + 2, 10);  // the LoginRequest says 10 bytes
  std::vector<uint8_t> truncated = LoginBytes("alice", "wonder");
  truncated.resize(40);
  wire::PutBigU32(truncated.data(), 36);  // a whole packet, its LoginRequest cut short
  std::vector<uint8_t> half = LoginBytes("alice", "wonder");
  half.resize(30);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool peerCloses;     // the peer closes; otherwise the server ends the session by itself
    const char* logged;  // what the server says of the session
  };
  const std::vector<Case> cases = {
      {"random bytes", noise, false, "protocol error: packet length"},
      {"a huge length word", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, false, "is too big"},
      {"a length word below the sequence number", {0, 0, 0, 2, 0, 0}, false, "is too small"},
      {"an element of the wrong length", wrongLength, false, "has length 10, not 56"},
      {"an element cut short", truncated, false, "runs past the end of its packet"},
      {"half a packet, then a close", half, true, "connection closed inside a packet"},
      {"nothing, then a close", {}, true, "disconnect (closed by the client)"},
  };
  int session = 2;
  for (const Case& c : cases) {
    const std::string prefix = "session " + std::to_string(session) + ": ";
    {
      RawPeer peer(m_server->Port());
      ASSERT_TRUE(peer.connected()) << c.name;
      ASSERT_TRUE(m_server->WaitForEvent(prefix + "connection from", kWaitMs)) << c.name;
      if (!c.bytes.empty()) {
        ASSERT_TRUE(peer.Send(c.bytes)) << c.name;
      }
      if (!c.peerCloses) {
        EXPECT_TRUE(m_server->WaitForEvent(prefix + "disconnect", kWaitMs)) << c.name << "\n" << EventsText(*m_server);
      }
    }
    EXPECT_TRUE(m_server->WaitForEvent(prefix + "disconnect", kWaitMs)) << c.name;
    bool found = false;
    for (const std::string& line : m_server->Events()) {
      found = found || (line.rfind(prefix, 0) == 0 && line.find(c.logged) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.name << "\n" << EventsText(*m_server);
    ++session;
  }

  // The largest packet the framing allows is read and ignored; the login after it is answered.
  {
    std::vector<uint8_t> biggest(4 + wire::kMaxPacketBodyBytes, 0);
    wire::PutBigU32(biggest.data(), wire::kMaxPacketBodyBytes);
    SimClient client;
    ASSERT_TRUE(client.Connect(m_server->Port()));
    ASSERT_TRUE(client.SendBytes(biggest.data(), biggest.size()));
    ASSERT_TRUE(client.Login("bob", "builder", 1));
    Element response;
    ASSERT_TRUE(client.WaitForElement(wire::kLoginResponse, &response, kWaitMs));
    EXPECT_EQ(wire::GetU16(response.value.data()), 1);
  }

  // The first session streamed on through all of it.
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(good, 40, &elements));
  EXPECT_EQ(CheckStream(elements).problem, "");
  EXPECT_EQ(m_server->CountEvents("session 1: disconnect"), 0);
}

// Every session ends with a summary line: the packets it sent, whether every one was well-formed
// (a client's packet holds only the client's elements, each of its own length, within the
// framing), and its last PTZ command; the stop names every camera that a command still moves.
TEST_F(AgentSimServerTest, EachSessionIsSummedUpAndTheStopNamesTheCamerasLeftMoving) {
  StartServer(TestOptions());
  ByteBuffer stray;
  {
    wire::PacketBuilder builder(7);
    const uint8_t value[4] = {0, 0, 0, 1};
    builder.AddElement(wire::kVideoStart, value, sizeof value);
    builder.Finish(stray);
  }
  const std::vector<uint8_t> strayPacket(stray.Data(), stray.Data() + stray.Length());
  std::vector<uint8_t> wrongLength = LoginBytes("alice", "wonder");
  wire::PutU16(wrongLength.data() + 8 + 4 + 4 + 2, 10);

  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> ptz;  // channel, command, after the login
    std::vector<uint8_t> then;                     // bytes sent after them
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"moves and goes",
       {{1, 10}},
       {},
       "received packets: 2, all well-formed; last ptz: channel 1 command 10 (pan right)"},
      {"moves and stops",
       {{2, 11}, {2, 0}},
       {},
       "received packets: 3, all well-formed; last ptz: channel 2 command 0 (stop)"},
      {"an element a client never sends", {}, strayPacket, "received packets: 2, 1 not well-formed; last ptz: none"},
      {"an element of a wrong length",
       {{3, 0}},
       wrongLength,
       "received packets: 3, 1 not well-formed; last ptz: channel 3 command 0 (stop)"},
      {"a length word past the limit",
       {},
       {0xFF, 0xFF, 0xFF, 0xFF},
       "received packets: 2, 1 not well-formed; last ptz: none"},
  };
  int session = 1;
  for (const Case& c : cases) {
    const std::string prefix = "session " + std::to_string(session++) + ": ";
    {
      SimClient client;
      ASSERT_EQ(Login(client, "alice", "wonder", 0), 1) << c.name;
      for (const auto& [channel, command] : c.ptz) {
        ASSERT_TRUE(client.Ptz(channel, command)) << c.name;
      }
      if (!c.then.empty()) {
        ASSERT_TRUE(client.SendBytes(c.then.data(), c.then.size())) << c.name;
      }
      if (!c.ptz.empty()) {
        const auto& [channel, command] = c.ptz.back();
        ASSERT_TRUE(m_server->WaitForEvent(
            prefix + "ptz channel " + std::to_string(channel) + " command " + std::to_string(command), kWaitMs))
            << c.name;
      }
      // Everything sent reaches the server before the end does.
      client.ShutdownSending();
      EXPECT_TRUE(client.WaitForClose(kWaitMs)) << c.name;
    }
    ASSERT_TRUE(m_server->WaitForEvent(prefix + "disconnect", kWaitMs)) << c.name;
    EXPECT_TRUE(m_server->WaitForEvent(prefix + "summary: " + c.summary, kWaitMs)) << c.name << "\n"
                                                                                   << EventsText(*m_server);
  }

  m_server->Stop();
  std::vector<std::string> cameras;
  for (const std::string& line : m_server->Events()) {
    if (line.rfind("summary: ", 0) == 0) {
      cameras.push_back(line);
    }
  }
  EXPECT_EQ(cameras,
            std::vector<std::string>{"summary: channel 1 camera moving: command 10 (pan right) from session 1"});

  // A server whose cameras all stopped says so.
  StartServer(TestOptions());
  {
    SimClient client;
    ASSERT_EQ(Login(client, "bob", "builder", 0), 1);
    ASSERT_TRUE(client.Ptz(0, 9));
    ASSERT_TRUE(client.Ptz(0, 0));
    ASSERT_TRUE(m_server->WaitForEvent("ptz channel 0 command 0", kWaitMs));
  }
  m_server->Stop();
  EXPECT_EQ(m_server->CountEvents("summary: every camera stopped"), 1) << EventsText(*m_server);
  EXPECT_EQ(m_server->CountEvents("camera moving"), 0);
}

// ---- load ----

TEST_F(AgentSimServerTest, SlowClientLosesWholeAccessUnitsAndResumesAtAnIdr) {
  Options options = TestOptions();
  options.gop = 1000;  // no IDR comes by itself: resuming needs one made on request
  options.bitrateKbps = 3000;
  options.sendQueueUnits = 5;
  StartServer(options);
  SimClient slow;
  ASSERT_TRUE(slow.Connect(m_server->Port(), 4096));
  ASSERT_TRUE(slow.Login("alice", "wonder", 0));
  ASSERT_TRUE(slow.Ptz(0, 10));  // a moving picture costs bits
  ASSERT_TRUE(m_server->WaitForEvent("session 1: slow client", 30000)) << EventsText(*m_server);
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(slow, 60, &elements));
  const StreamCheck check = CheckStream(elements);
  EXPECT_EQ(check.problem, "");
  bool jumped = false;
  for (size_t i = 1; i < check.counters.size(); ++i) {
    jumped = jumped || check.counters[i] != check.counters[i - 1] + 1;
  }
  EXPECT_TRUE(jumped) << "access units were dropped";
}

TEST_F(AgentSimServerTest, FiftyClientsOnFourChannels) {
  Options options = TestOptions();
  options.width = 176;
  options.height = 144;
  options.bitrateKbps = 128;
  StartServer(options);
  constexpr int kClients = 50;
  constexpr int kUnits = 40;  // over a second and a half of video each
  std::vector<StreamCheck> checks(kClients);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  std::latch finished(kClients);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      SimClient client;
      std::vector<Element> elements;
      if (!client.Connect(m_server->Port()) ||
          !client.Login(i % 2 == 0 ? "alice" : "bob", i % 2 == 0 ? "wonder" : "builder", static_cast<uint8_t>(i % 4)) ||
          !ReadElements(client, kUnits, &elements, 60000)) {
        failures.fetch_add(1);
      } else {
        checks[static_cast<size_t>(i)] = CheckStream(elements);
      }
      // Everybody stays connected until all are done, so no channel goes unwatched meanwhile.
      finished.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0) << EventsText(*m_server);
  for (int i = 0; i < kClients; ++i) {
    const StreamCheck& c = checks[static_cast<size_t>(i)];
    EXPECT_EQ(c.problem, "") << "client " << i;
    EXPECT_EQ(c.width, 176) << "client " << i;
  }
  // Encoded once per channel, not per client.
  EXPECT_EQ(m_server->CountEvents("encoder started"), 4);
}

// ---- a source file, and the chunkings ----

TEST_F(AgentSimServerTest, SourceFileWithEveryChunking) {
  TempDir dir;
  const std::string path = dir.File("clip.264");
  ASSERT_TRUE(MakeTestStream(path, 320, 240, 20, 10));
  struct Case {
    const char* name;
    Chunking chunking;
    int elementsPerPacket;
    int elements;  // enough for about a dozen pictures
  };
  const Case cases[] = {
      {"whole", {Chunking::Mode::kWhole, 0}, 1, 15},
      {"split=1000", {Chunking::Mode::kSplit, 1000}, 1, 60},
      {"merge=3", {Chunking::Mode::kMerge, 3}, 1, 5},
      {"split=500 with 4 elements per packet", {Chunking::Mode::kSplit, 500}, 4, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = TestOptions();
    options.sourceFile = path;
    options.width = 640;  // ignored: the file says 320x240
    options.chunking = c.chunking;
    options.elementsPerPacket = c.elementsPerPacket;
    StartServer(options);
    SimClient client;
    ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
    std::vector<Element> elements;
    int mostPerPacket = 0;
    ASSERT_TRUE(ReadElements(client, c.elements, &elements, kWaitMs, &mostPerPacket));
    EXPECT_EQ(mostPerPacket, c.elementsPerPacket);
    const Element* system = FindFirst(elements, wire::kSystemPacket);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(wire::SystemPacketFields::Parse(system->value.data()).width, 320);

    // Put together, the chunks are the file's access units in order, looped from the first IDR.
    StreamDecoder decoder;
    bool first = true;
    for (const Element& e : elements) {
      if (!IsVideo(e.type)) {
        continue;
      }
      if (first) {
        EXPECT_EQ(e.type, wire::kVideoStart);
        EXPECT_TRUE(HoldsIdrSlice(e.value.data(), e.value.size()) || c.chunking.mode == Chunking::Mode::kSplit);
        first = false;
      }
      if (c.chunking.mode == Chunking::Mode::kSplit) {
        EXPECT_LE(e.value.size(), static_cast<size_t>(c.chunking.value));
      }
      decoder.Feed(e.value.data(), e.value.size());
    }
    // No Flush: the parser holds back the last access unit, which may be cut short here.
    EXPECT_EQ(decoder.Errors(), 0);
    EXPECT_GE(decoder.Frames(), 5);
    EXPECT_EQ(decoder.Width(), 320);
    EXPECT_EQ(decoder.Height(), 240);
    m_server->Stop();
  }
}

TEST_F(AgentSimServerTest, LargeAccessUnitsAreSplitOverSeveralChunks) {
  TempDir dir;
  const std::string path = dir.File("big.264");
  // Noise at a fine quantiser: every picture is far beyond 65535 bytes.
  ASSERT_TRUE(MakeTestStream(path, 480, 360, 5, 5, "qp=10", "noise=alls=30:allf=t+u"));
  Options options = TestOptions();
  options.sourceFile = path;
  StartServer(options);
  SimClient client;
  ASSERT_EQ(Login(client, "alice", "wonder", 0), 1);
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(client, 30, &elements));
  const Element* start = FindFirst(elements, wire::kVideoStart);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->value.size(), 65535u) << "the IDR fills the first chunk";
  StreamDecoder decoder;
  for (const Element& e : elements) {
    if (IsVideo(e.type)) {
      EXPECT_LE(e.value.size(), 65535u);
      decoder.Feed(e.value.data(), e.value.size());
    }
  }
  // No Flush: the last access unit may be cut short here.
  EXPECT_EQ(decoder.Errors(), 0);
  EXPECT_GE(decoder.Frames(), 2);
}

// ---- the raw stream ----

// Reads a client of the raw stream until `pictures` whole access units came, and checks them as a
// stream of agent video elements would be checked: the first an IDR with its SPS and PPS, all
// decoding, the counters consecutive except where the stream resumes at an IDR.
StreamCheck ReadRawStream(SimClient& client, int pictures, int timeoutMs = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> units;
  // The last unit cut from what came may still be incomplete.
  while (units.size() <= static_cast<size_t>(pictures)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      StreamCheck late;
      late.problem = "only " + std::to_string(units.size()) + " access units came";
      return late;
    }
    const std::vector<uint8_t> more = client.ReadBytes(64 * 1024, 100);
    bytes.insert(bytes.end(), more.begin(), more.end());
    units = SplitAccessUnits(bytes);
  }
  std::vector<Element> elements;
  for (int i = 0; i < pictures; ++i) {
    Element e;
    e.type = i == 0 ? wire::kVideoStart : wire::kVideoNext;
    e.value = units[static_cast<size_t>(i)];
    e.length = static_cast<uint16_t>(std::min<size_t>(e.value.size(), 65535));
    elements.push_back(std::move(e));
  }
  return CheckStream(elements);
}

// Several raw clients and an agent client on channel 0 at once: each raw client gets an
// elementary stream from an IDR on, the very pictures the agent client gets, and the send log
// knows when each went out to either kind of client.
TEST_F(AgentSimServerTest, RawStreamCarriesChannelZeroFromAnIdr) {
  Options options = TestOptions();
  options.rawPort = 0;
  StartServer(options);
  ASSERT_NE(m_server->RawPort(), 0);
  ASSERT_NE(m_server->RawPort(), m_server->Port());
  EXPECT_TRUE(m_server->WaitForEvent("raw stream on 127.0.0.1:" + std::to_string(m_server->RawPort()), kWaitMs));
  const int64_t before = SendLog::MonotonicNs();

  SimClient agent;
  ASSERT_EQ(Login(agent, "alice", "wonder", 0), 1);
  constexpr int kRawClients = 2;
  SimClient raw[kRawClients];
  for (SimClient& client : raw) {
    ASSERT_TRUE(client.Connect(m_server->RawPort()));
  }
  EXPECT_TRUE(WaitUntil([&] { return m_server->RawClientCount() == kRawClients; }));

  // Every client is read on a thread of its own, so nobody falls behind.
  std::vector<Element> agentElements;
  StreamCheck rawChecks[kRawClients];
  bool agentRead = false;
  std::vector<std::thread> readers;
  readers.emplace_back([&] { agentRead = ReadElements(agent, 100, &agentElements); });
  for (int i = 0; i < kRawClients; ++i) {
    readers.emplace_back([&, i] { rawChecks[i] = ReadRawStream(raw[i], 30); });
  }
  for (std::thread& t : readers) {
    t.join();
  }
  ASSERT_TRUE(agentRead) << EventsText(*m_server);
  const StreamCheck agentCheck = CheckStream(agentElements);
  ASSERT_EQ(agentCheck.problem, "");
  const int64_t after = SendLog::MonotonicNs();

  for (const StreamCheck& check : rawChecks) {
    ASSERT_EQ(check.problem, "") << EventsText(*m_server);
    EXPECT_EQ(check.width, 352);
    EXPECT_EQ(check.height, 288);
    // No slow client here: not a picture is missing, and they are the agent client's pictures.
    for (size_t i = 1; i < check.counters.size(); ++i) {
      EXPECT_EQ(check.counters[i], check.counters[i - 1] + 1) << "picture " << i;
    }
    const auto first = std::find(agentCheck.counters.begin(), agentCheck.counters.end(), check.counters.front());
    ASSERT_NE(first, agentCheck.counters.end()) << "the raw stream began at " << check.counters.front();
    ASSERT_LE(check.counters.size(), static_cast<size_t>(agentCheck.counters.end() - first));
    EXPECT_TRUE(std::equal(check.counters.begin(), check.counters.end(), first));
  }

  // The send log has each picture once for each kind of client, sent while the test ran. (The
  // last picture read may have reached its reader before its writer took the time: it is left
  // out. Every earlier one was recorded before the next one was sent.)
  for (const auto& [kind, counters] :
       {std::pair{ClientKind::kAgent, agentCheck.counters}, std::pair{ClientKind::kRaw, rawChecks[0].counters}}) {
    int64_t previous = before;
    for (size_t i = 0; i + 1 < counters.size(); ++i) {
      const int counter = counters[i];
      int64_t full = -2;
      const int64_t sent = m_server->SendTimeNs(kind, static_cast<uint32_t>(counter), &full);
      EXPECT_EQ(full, counter);
      EXPECT_GE(sent, previous) << "picture " << counter << " went out before the one before it";
      EXPECT_LE(sent, after);
      previous = sent;
    }
  }
  int64_t none = 0;
  EXPECT_EQ(m_server->SendTimeNs(ClientKind::kRaw, kCounterModulo - 1, &none), -1) << "never sent";
  EXPECT_EQ(none, -1);

  raw[0].Close();
  EXPECT_TRUE(m_server->WaitForEvent("raw 1: disconnect", kWaitMs)) << EventsText(*m_server);
}

// A raw client that reads nothing loses whole access units; the agent client on the same channel
// keeps every picture, and the slow one's stream still decodes, resuming at an IDR.
TEST_F(AgentSimServerTest, SlowRawClientLosesWholeAccessUnitsAndSlowsNobody) {
  Options options = TestOptions();
  options.rawPort = 0;
  options.gop = 1000;  // no IDR comes by itself: resuming needs one made on request
  options.bitrateKbps = 3000;
  options.sendQueueUnits = 5;
  StartServer(options);
  SimClient slow;
  ASSERT_TRUE(slow.Connect(m_server->RawPort(), 4096));
  SimClient agent;
  ASSERT_EQ(Login(agent, "alice", "wonder", 0), 1);
  ASSERT_TRUE(agent.Ptz(0, 10));  // a moving picture costs bits
  std::vector<Element> elements;
  ASSERT_TRUE(ReadElements(agent, 60, &elements, 30000));
  ASSERT_TRUE(m_server->WaitForEvent("raw 1: slow client, dropped until the next IDR", 30000)) << EventsText(*m_server);
  const StreamCheck agentCheck = CheckStream(elements);
  EXPECT_EQ(agentCheck.problem, "");
  for (size_t i = 1; i < agentCheck.counters.size(); ++i) {
    EXPECT_EQ(agentCheck.counters[i], agentCheck.counters[i - 1] + 1) << "picture " << i;
  }
  EXPECT_EQ(m_server->CountEvents("session 1: slow client"), 0);

  const StreamCheck slowCheck = ReadRawStream(slow, 40, 30000);
  EXPECT_EQ(slowCheck.problem, "");
  bool jumped = false;
  for (size_t i = 1; i < slowCheck.counters.size(); ++i) {
    jumped = jumped || slowCheck.counters[i] != slowCheck.counters[i - 1] + 1;
  }
  EXPECT_TRUE(jumped) << "access units were dropped";
}

// With a file, the send log writes one line per picture and kind of client, the first hand-over
// only, the same times that Server::SendTimeNs gives.
TEST_F(AgentSimServerTest, SendLogFileHasTheFirstHandOverOfEveryPicture) {
  TempDir dir;
  Options options = TestOptions();
  options.rawPort = 0;
  options.sendLogFile = dir.File("sent.txt");
  StartServer(options);
  SimClient agents[2];
  for (SimClient& agent : agents) {
    ASSERT_EQ(Login(agent, "bob", "builder", 0), 1);
  }
  SimClient raw;
  ASSERT_TRUE(raw.Connect(m_server->RawPort()));
  std::vector<Element> elements[2];
  StreamCheck rawCheck;
  std::thread rawReader([&] { rawCheck = ReadRawStream(raw, 20); });
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ReadElements(agents[i], 30, &elements[i]));
  }
  rawReader.join();
  ASSERT_EQ(rawCheck.problem, "");
  // What SendTimeNs says now, before later pictures take the places of these (but for the last
  // one read, which may not be recorded yet).
  std::map<std::pair<std::string, int64_t>, int64_t> expected;
  for (const auto& [kind, counters] : {std::pair{ClientKind::kAgent, CheckStream(elements[0]).counters},
                                       std::pair{ClientKind::kRaw, rawCheck.counters}}) {
    for (size_t i = 0; i + 1 < counters.size(); ++i) {
      expected[{kind == ClientKind::kRaw ? "raw" : "agent", counters[i]}] =
          m_server->SendTimeNs(kind, static_cast<uint32_t>(counters[i]));
    }
  }
  m_server->Stop();  // writes what is left

  std::map<std::pair<std::string, int64_t>, int64_t> lines;
  std::istringstream file(ReadFileText(options.sendLogFile));
  std::string line;
  int64_t previous[2] = {-1, -1};
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    int64_t counter = -1;
    int64_t ns = -1;
    std::string kind;
    std::string rest;
    ASSERT_TRUE(fields >> counter >> ns >> kind) << line;
    EXPECT_FALSE(fields >> rest) << line;
    ASSERT_TRUE(kind == "agent" || kind == "raw") << line;
    EXPECT_TRUE(lines.emplace(std::pair{kind, counter}, ns).second) << "a second line for " << line;
    const int k = kind == "raw" ? 1 : 0;
    EXPECT_GT(counter, previous[k]) << line;
    previous[k] = counter;
  }
  for (const auto& [key, ns] : expected) {
    ASSERT_EQ(lines.count(key), 1u) << key.first << " " << key.second;
    EXPECT_EQ(lines[key], ns) << key.first << " " << key.second;
  }

  // A send log that cannot be made stops the start, with the reason.
  Options nowhere = TestOptions();
  nowhere.sendLogFile = dir.File("missing/sent.txt");
  Server failing(nowhere);
  std::string error;
  EXPECT_FALSE(failing.Start(&error));
  EXPECT_NE(error.find("missing/sent.txt"), std::string::npos) << error;
  EXPECT_EQ(failing.Port(), 0);
}

// ---- starting and stopping ----

TEST_F(AgentSimServerTest, StartAndStopManyTimesWithClientsConnected) {
  Server server(TestOptions());
  for (int round = 0; round < 8; ++round) {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    SimClient watching;
    SimClient idle;
    ASSERT_TRUE(watching.Connect(server.Port()));
    ASSERT_TRUE(idle.Connect(server.Port()));
    ASSERT_TRUE(watching.Login("alice", "wonder", static_cast<uint8_t>(round % 4)));
    Element start;
    ASSERT_TRUE(watching.WaitForElement(wire::kVideoStart, &start, kWaitMs));
    server.Stop();  // must return with a watcher blocked in nothing and a silent client connected
    EXPECT_EQ(server.Port(), 0);
    EXPECT_TRUE(watching.WaitForClose(kWaitMs));
    EXPECT_TRUE(idle.WaitForClose(kWaitMs));
    EXPECT_EQ(server.SessionCount(), 0);
    EXPECT_EQ(server.CurrentFrame(0), -1);
  }
  server.Stop();  // a second Stop does nothing
}

TEST_F(AgentSimServerTest, StartFailures) {
  StartServer(TestOptions());
  Options taken = TestOptions();
  taken.port = m_server->Port();
  Server second(taken);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;

  Options missing = TestOptions();
  missing.sourceFile = "/nonexistent/clip.264";
  Server third(missing);
  error.clear();
  EXPECT_FALSE(third.Start(&error));
  EXPECT_FALSE(error.empty());

  // The raw stream's port is taken: nothing listens, not even the agent port.
  Options rawTaken = TestOptions();
  rawTaken.rawPort = m_server->Port();
  Server raw(rawTaken);
  error.clear();
  EXPECT_FALSE(raw.Start(&error));
  EXPECT_NE(error.find("raw stream: cannot listen"), std::string::npos) << error;
  EXPECT_EQ(raw.Port(), 0);
  EXPECT_EQ(raw.RawPort(), 0);

  Options odd = TestOptions();
  odd.width = 351;
  Server fourth(odd);
  error.clear();
  EXPECT_FALSE(fourth.Start(&error));
  EXPECT_NE(error.find("even"), std::string::npos) << error;
}

TEST_F(AgentSimServerTest, EncoderRunsOnlyWhileWatched) {
  StartServer(TestOptions());
  EXPECT_EQ(m_server->CurrentFrame(2), -1);
  {
    SimClient client;
    ASSERT_EQ(Login(client, "alice", "wonder", 2), 1);
    Element start;
    ASSERT_TRUE(client.WaitForElement(wire::kVideoStart, &start, kWaitMs));
    EXPECT_GE(m_server->CurrentFrame(2), 0);
    EXPECT_EQ(m_server->SessionCount(), 1);
  }
  EXPECT_TRUE(m_server->WaitForEvent("channel 2: encoder stopped", kWaitMs));
  EXPECT_TRUE(m_server->WaitForEvent("session 1: disconnect (closed by the client)", kWaitMs));
  EXPECT_EQ(m_server->CurrentFrame(2), -1);
}

}  // namespace
}  // namespace agentsim
