// The agent-sim executable: its help, its refusal of bad options, the "listening on" line that
// scripts wait for, a login with the demo account, a clean end on SIGTERM, and the raw stream as
// ffmpeg plays it, with the send log that follows it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"
#include "tests/tools/SimClient.h"
#include "wire/WireMessages.h"

namespace {

TEST(AgentSimToolTest, HelpAndBadOptions) {
  ChildProcess help(AGENT_SIM_PATH, {"--help"});
  ASSERT_TRUE(help.Started());
  const std::string text = help.ReadAllOutput();
  EXPECT_EQ(help.Wait(10000), 0);
  EXPECT_NE(text.find("Usage: agent-sim"), std::string::npos);
  EXPECT_NE(text.find("clear text"), std::string::npos);

  ChildProcess bad(AGENT_SIM_PATH, {"--channels", "0"});
  ASSERT_TRUE(bad.Started());
  EXPECT_EQ(bad.Wait(10000), 2);
}

TEST(AgentSimToolTest, ListensServesTheDemoAccountAndStopsOnSigterm) {
  ChildProcess server(AGENT_SIM_PATH, {"--port", "0", "--quiet"});
  ASSERT_TRUE(server.Started());
  const std::string line = server.ReadLine(20000);
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  ASSERT_GT(port, 0);

  SimClient client;
  ASSERT_TRUE(client.Connect(static_cast<uint16_t>(port)));
  ASSERT_TRUE(client.Login("demo", "demo", 0));
  SimClient::Element element;
  ASSERT_TRUE(client.WaitForElement(wire::kLoginResponse, &element, 10000));
  EXPECT_EQ(wire::GetU16(element.value.data()), 1);
  ASSERT_TRUE(client.WaitForElement(wire::kVideoStart, &element, 10000));

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20000), 0);
  EXPECT_TRUE(client.WaitForClose(10000));
}

// The raw stream of the program as an ordinary player reads it: ffmpeg decodes it from its first
// byte without a single error (-xerror stops at the first), at the test picture's size; each
// picture handed to it is in the send log.
TEST(AgentSimToolTest, RawStreamPlaysInFfmpegAndTheSendLogFollowsIt) {
  TempDir dir;
  ChildProcess server(AGENT_SIM_PATH,
                      {"--port", "0", "--raw-port", "0", "--quiet", "--send-log", dir.File("sent.txt")});
  ASSERT_TRUE(server.Started());
  const std::string listening = server.ReadLine(20000);
  ASSERT_EQ(listening.rfind("listening on 127.0.0.1:", 0), 0u) << listening;
  const std::string rawLine = server.ReadLine(20000);
  const std::string prefix = "raw stream on 127.0.0.1:";
  ASSERT_EQ(rawLine.rfind(prefix, 0), 0u) << rawLine;
  const int rawPort = std::stoi(rawLine.substr(prefix.size()));
  ASSERT_GT(rawPort, 0);
  ASSERT_NE("listening on 127.0.0.1:" + std::to_string(rawPort), listening);

  bool ok = false;
  const std::string md5 = RunAndCapture("ffmpeg -nostdin -v error -xerror -f h264 -i tcp://127.0.0.1:" +
                                            std::to_string(rawPort) + " -frames:v 25 -f framemd5 -",
                                        &ok);
  EXPECT_TRUE(ok);
  int pictures = 0;
  for (const std::string& line : SplitLines(md5)) {
    if (!line.empty() && line[0] != '#') {
      ++pictures;
      EXPECT_TRUE(std::regex_search(line, std::regex(", +152064, "))) << "352x288 yuv420p: " << line;
    }
  }
  EXPECT_EQ(pictures, 25);

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20000), 0);
  int rawLines = 0;
  for (const std::string& line : SplitLines(ReadFileText(dir.File("sent.txt")))) {
    rawLines += line.size() > 4 && line.compare(line.size() - 4, 4, " raw") == 0 ? 1 : 0;
  }
  EXPECT_GE(rawLines, 25);
}

// The processor time (user and system, in clock ticks) a process has used so far.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) {
      utime = std::stol(field);
    } else if (index == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST(AgentSimToolTest, RunningOutOfDescriptorsNeitherSpinsNorStopsTheServer) {
  ChildProcess server(AGENT_SIM_PATH, {"--port", "0", "--quiet"});
  ASSERT_TRUE(server.Started());
  const std::string line = server.ReadLine(20000);
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));

  // Few descriptors to spare: the connections below run the server out of them, and the ones it
  // cannot accept wait in its listening queue.
  rlimit original{};
  ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  const rlimit few{24, original.rlim_max};
  ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<std::unique_ptr<SimClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<SimClient>());
    ASSERT_TRUE(clients.back()->Connect(port));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for the accepts to meet the limit

  // Spinning on the failing accept would burn a whole core, 100 ticks a second. Only a measure
  // over a fixed time tells that it does not: a second, against half the ticks of a spinning core.
  const long before = CpuTicks(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server.Pid()) - before;
  EXPECT_LT(used, 50) << "clock ticks in one second";

  // Once descriptors are free again, the waiting connections are served.
  clients.clear();
  ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, &original, nullptr), 0);
  SimClient late;
  ASSERT_TRUE(late.Connect(port));
  ASSERT_TRUE(late.Login("demo", "demo", 0));
  SimClient::Element element;
  ASSERT_TRUE(late.WaitForElement(wire::kLoginResponse, &element, 20000));
  EXPECT_EQ(wire::GetU16(element.value.data()), 1);

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20000), 0);
}

}  // namespace
