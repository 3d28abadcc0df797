// The agent-sim executable: its help, its refusal of bad options, the "listening on" line that
// scripts wait for, a login with the demo account, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "agent/WireMessages.h"
#include "tests/tools/SimClient.h"

extern char** environ;

namespace {

// A child process with its standard output (and error) read through pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), AGENT_SIM_PATH);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait(10000);
    }
    ::close(m_out);
    ::close(m_err);
  }

  // Reads standard output until a full line came or timeoutMs passed.
  std::string ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_buffer.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{m_out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return std::string();
      }
      char block[4096];
      const ssize_t n = ::read(m_out, block, sizeof block);
      if (n <= 0) {
        return std::string();
      }
      m_buffer.append(block, static_cast<size_t>(n));
    }
    const size_t end = m_buffer.find('\n');
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return line;
  }
  // Everything on standard output until it closes.
  std::string ReadAllOutput() {
    std::string all = m_buffer;
    char block[4096];
    ssize_t n;
    while ((n = ::read(m_out, block, sizeof block)) > 0) {
      all.append(block, static_cast<size_t>(n));
    }
    return all;
  }
  // The exit status, or -1 when it has not ended within timeoutMs.
  int Wait(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }
  void Signal(int signal) { ::kill(m_pid, signal); }
  pid_t pid() const { return m_pid; }
  bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_buffer;
};

TEST(AgentSimToolTest, HelpAndBadOptions) {
  Child help({"--help"});
  ASSERT_TRUE(help.started());
  const std::string text = help.ReadAllOutput();
  EXPECT_EQ(help.Wait(10000), 0);
  EXPECT_NE(text.find("Usage: agent-sim"), std::string::npos);
  EXPECT_NE(text.find("clear text"), std::string::npos);

  Child bad({"--channels", "0"});
  ASSERT_TRUE(bad.started());
  EXPECT_EQ(bad.Wait(10000), 2);
}

TEST(AgentSimToolTest, ListensServesTheDemoAccountAndStopsOnSigterm) {
  Child server({"--port", "0", "--quiet"});
  ASSERT_TRUE(server.started());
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
  Child server({"--port", "0", "--quiet"});
  ASSERT_TRUE(server.started());
  const std::string line = server.ReadLine(20000);
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));

  // Few descriptors to spare: the connections below run the server out of them, and the ones it
  // cannot accept wait in its listening queue.
  rlimit original{};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  const rlimit few{24, original.rlim_max};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<std::unique_ptr<SimClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<SimClient>());
    ASSERT_TRUE(clients.back()->Connect(port));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Spinning on the failing accept would burn a whole core, 100 ticks a second.
  const long before = CpuTicks(server.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = CpuTicks(server.pid()) - before;
  EXPECT_LT(used, 50) << "clock ticks in one second";

  // Once descriptors are free again, the waiting connections are served.
  clients.clear();
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &original, nullptr), 0);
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
