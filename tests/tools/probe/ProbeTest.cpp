// corvina-probe as a user runs it: the built program in the bundle folder, against the agent server
// running in this test process on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

// Upper limit for one child run. The longest session here asks for 1.2 seconds, so reaching a
// minute means the probe hangs.
constexpr int kProbeTimeoutMs = 60000;

// Compares whole lines, so a message with anything before or after it on the same line does not
// count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with position 0 can match only at the start of the line, so "link-down" in the middle of
// another line is not counted. Several tests rely on this to tell an event line from a text that
// merely mentions one.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    agentsim::Options options;
    options.users = {{"alice", "secret"}};
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
  }
  void TearDown() override { m_server->Stop(); }

  // Runs the probe with the user's files in the test's folder and the given locale.
  ChildResult Probe(std::vector<std::string> arguments, const std::string& password = "secret\n",
                    const std::string& lang = "C") {
    return RunChild(CORVINA_PROBE_PATH, arguments, Environment(lang), password, kProbeTimeoutMs);
  }
  // The documents folder is the one Qt's rule gives this home: HOME/Documents.
  ChildEnvironment Environment(const std::string& lang = "C") {
    return {{"HOME", m_home.Path()},
            {"XDG_CONFIG_HOME", m_home.File("config")},
            {"LANG", lang},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANGUAGE", std::nullopt}};
  }
  std::vector<std::string> Login(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {
        "--server",         "127.0.0.1",   "--port",          std::to_string(m_server->Port()), "--user", "alice",
        "--password-stdin", "--documents", m_documents.Path()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // The PTZ commands the server saw, in order, as "channel:command".
  std::vector<std::string> PtzSeen() {
    std::vector<std::string> seen;
    const std::regex ptz("ptz channel ([0-9]+) command ([0-9]+)");
    for (const std::string& event : m_server->Events()) {
      std::smatch match;
      if (std::regex_search(event, match, ptz)) {
        seen.push_back(match[1].str() + ":" + match[2].str());
      }
    }
    return seen;
  }

  // The dump folder given by --documents is kept apart from the home folder, so a dump written to
  // the wrong one of them is noticed.
  TempDir m_home;
  TempDir m_documents;
  std::unique_ptr<agentsim::Server> m_server;
};

TEST_F(ProbeTest, AnAcceptedLoginPrintsTheSessionAndWritesTheDump) {
  const ChildResult result = Probe(Login({"--seconds", "1"}));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const auto lines = SplitLines(result.out);
  // Guards the fixed indexes below: four opening lines and the totals make at least five. It must
  // be an ASSERT, since going on with fewer would read past the end.
  ASSERT_GE(lines.size(), 5u) << result.out;
  EXPECT_EQ(lines[0], "Connected to the server.");
  EXPECT_EQ(lines[1], "Waiting for video…");
  EXPECT_EQ(lines[2], "server-info: company=VELMORA-AGENT-1 channels=4");
  EXPECT_EQ(lines[3], "stream: fps=25 size=352x288 bitrate=512kb");
  std::smatch match;
  // The totals have to be the last line and match in full, as the numbers taken from it are
  // compared with the file.
  ASSERT_TRUE(std::regex_match(lines.back(), match, std::regex("chunks: ([0-9]+) bytes: ([0-9]+)"))) << lines.back();
  const uint64_t chunks = std::stoull(match[1].str());
  const uint64_t bytes = std::stoull(match[2].str());
  EXPECT_GT(chunks, 5u);
  // Every chunk taken out of the queue is in the dump: a 5-byte record header and its bytes.
  EXPECT_EQ(ReadFileBytes(m_documents.File("videodata.264")).size(), bytes + 5 * chunks);
  // The probe ends this run itself when its time is up, and that must not be reported as a lost
  // link.
  EXPECT_EQ(CountPrefix(lines, "link-down"), 0);
  EXPECT_TRUE(result.err.empty()) << result.err;
}

// Two probes on one documents folder, in two processes: the first holds the dump open; the second
// gets its video as ever but writes none of its records into that file and says so once on
// standard error, so the file holds the first one's records only, each of them whole.
TEST_F(ProbeTest, ASecondProcessWritesNoRecordIntoTheDumpAnotherHolds) {
  const std::string dump = m_documents.File("videodata.264");
  ChildProcess first(CORVINA_PROBE_PATH, Login({"--seconds", "3"}), Environment());
  ASSERT_TRUE(first.Started()) << first.StartError();
  first.WriteInputAndClose("secret\n");
  ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(dump).empty(); }, kProbeTimeoutMs));
  const ChildResult second = Probe(Login({"--seconds", "1"}));
  ASSERT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  const std::string line = "videodata.264: another process is writing the stream dump " + dump;
  const std::vector<std::string> said = SplitLines(second.err);
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }), 1)
      << second.err;
  std::smatch match;
  const std::regex totals("chunks: ([1-9][0-9]*) bytes: ([0-9]+)");
  ASSERT_TRUE(std::regex_match(SplitLines(second.out).back(), match, totals)) << second.out;

  std::string out;
  std::string err;
  ASSERT_TRUE(first.CollectOutput(kProbeTimeoutMs, &out, &err));
  EXPECT_EQ(first.Wait(kProbeTimeoutMs), 0) << err;
  EXPECT_TRUE(err.empty()) << err;
  const std::string last = SplitLines(out).back();
  ASSERT_TRUE(std::regex_match(last, match, totals)) << out;
  const uint64_t chunks = std::stoull(match[1].str());
  const uint64_t bytes = std::stoull(match[2].str());
  const std::vector<uint8_t> records = ReadFileBytes(dump);
  EXPECT_EQ(records.size(), bytes + 5 * chunks);
  // Record by record to the end: every one whole, none of another writer's in between.
  size_t at = 0;
  uint64_t count = 0;
  while (at + 5 <= records.size()) {
    const size_t n = records[at + 1] | records[at + 2] << 8 | records[at + 3] << 16 | size_t{records[at + 4]} << 24;
    EXPECT_LE(records[at], 1);
    at += 5 + n;
    ++count;
  }
  EXPECT_EQ(at, records.size());
  EXPECT_EQ(count, chunks);
}

// Without --documents the dump goes to the user's documents folder as every program of the project
// takes it (Qt's documents location): the one the user's user-dirs.dirs names, made when absent.
TEST_F(ProbeTest, WithoutDocumentsTheDumpGoesToTheUsersOwnDocumentsFolder) {
  // The config folder has to exist before the file can be written into it.
  std::filesystem::create_directories(m_home.File("config"));
  // $HOME stands for the child's HOME, which Probe sets to the test's folder, so Dokumente is
  // expected there and not in the real user's home.
  WriteFileBytes(m_home.File("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // Login is not used here because it would add --documents, the very option this test leaves out.
  const ChildResult result = Probe({"--server", "127.0.0.1", "--port", std::to_string(m_server->Port()), "--user",
                                    "alice", "--password-stdin", "--seconds", "0.5"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_FALSE(ReadFileBytes(m_home.File("Dokumente/videodata.264")).empty());
  // Probe also sets XDG_DOCUMENTS_DIR in the environment, to this folder. It must stay absent: the
  // entry in user-dirs.dirs decides.
  EXPECT_FALSE(std::filesystem::exists(m_home.File("Documents")));
}

// The company identifier comes from the server: a line feed in it cannot forge an event line.
TEST_F(ProbeTest, AServersTextStaysOnItsOwnLine) {
  agentsim::Options options;
  options.users = {{"alice", "secret"}};
  // A line feed and an escape character, the start of a terminal control sequence, sit inside the
  // name.
  options.company = "X\nlink-down\x1b[2J";
  agentsim::Server hostile(options);
  std::string error;
  ASSERT_TRUE(hostile.Start(&error)) << error;
  // Zero seconds are enough, because the line under test is printed even when the session ends at
  // once.
  const ChildResult result = Probe({"--server", "127.0.0.1", "--port", std::to_string(hostile.Port()), "--user",
                                    "alice", "--password-stdin", "--documents", m_documents.Path(), "--seconds", "0"});
  hostile.Stop();
  ASSERT_FALSE(result.timedOut);
  const auto lines = SplitLines(result.out);
  // Each of the two control characters becomes one question mark and the rest is kept, so the text
  // after the line feed stays on the server-info line.
  EXPECT_TRUE(Contains(lines, "server-info: company=X?link-down?[2J channels=4")) << result.out;
  EXPECT_EQ(CountPrefix(lines, "link-down"), 0) << result.out;
}

TEST_F(ProbeTest, ARefusedLoginEndsWithTheFailureTextAndAReason) {
  const ChildResult result = Probe(Login(), "wrong\n");
  // Status 3 means that the server was reached and said no; a server that cannot be reached gives
  // 2.
  EXPECT_EQ(result.exitStatus, 3);
  const auto errors = SplitLines(result.err);
  EXPECT_TRUE(Contains(errors, "Login failed. Please check your user name and password.")) << result.err;
  EXPECT_TRUE(Contains(errors, "corvina-probe: login refused")) << result.err;
  // Without an accepted login there is no session to describe, so this line must be missing.
  EXPECT_EQ(CountPrefix(SplitLines(result.out), "server-info:"), 0);
  // The password never reaches the server's log, nor the probe's output.
  for (const std::string& event : m_server->Events()) {
    EXPECT_EQ(event.find("wrong"), std::string::npos) << event;
  }
  EXPECT_EQ(result.out.find("wrong"), std::string::npos);
}

TEST_F(ProbeTest, AWrongPortEndsWithAConnectionFailure) {
  // Needs a port with no listener, so that the connection itself fails before any login; the
  // fixture's server plays no part.
  const ChildResult result = Probe({"--server", "127.0.0.1", "--port", std::to_string(UnusedLoopbackPort()), "--user",
                                    "alice", "--password-stdin", "--documents", m_documents.Path()});
  EXPECT_EQ(result.exitStatus, 2);
  const auto lines = SplitLines(result.out);
  // The message and the link-down event belong to normal output, the reason with the program's
  // name to standard error.
  EXPECT_TRUE(Contains(lines, "Could not connect to the server.")) << result.out;
  EXPECT_TRUE(Contains(lines, "link-down")) << result.out;
  EXPECT_NE(result.err.find("corvina-probe: connection failed"), std::string::npos) << result.err;
}

TEST_F(ProbeTest, AChannelSwitchAsksTheServerAndFindsTheNewStream) {
  const ChildResult result = Probe(Login({"--channel", "1", "--switch", "2@0.4", "--seconds", "1.2"}));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(m_server->WaitForEvent("login user=alice channel=1 accepted", 1000));
  EXPECT_TRUE(m_server->WaitForEvent("channel request 1 -> 2 accepted", 1000));
  // The queue is emptied at the switch, so the new stream's description is found again.
  EXPECT_EQ(CountPrefix(SplitLines(result.out), "stream: "), 2) << result.out;
}

TEST_F(ProbeTest, PtzCommandsReachTheServerInOrderAsThePadSendsThem) {
  const ChildResult result =
      Probe(Login({"--channel", "3", "--ptz", "11@0.1", "--ptz", "0@0.3", "--ptz", "6@0.5", "--seconds", "0.8"}));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // A press is a stop and then the command; 0 alone only stops.
  EXPECT_EQ(PtzSeen(), (std::vector<std::string>{"3:0", "3:11", "3:0", "3:0", "3:6"}));
}

struct LanguageCase {
  const char* lang;
  // The expected first output line, compared in full.
  const char* connected;
};

// Takes the server, folders and helpers from ProbeTest and adds the parameter, so every locale
// runs against a server of its own.
class ProbeLanguageTest : public ProbeTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(ProbeLanguageTest, SpeaksTheUsersLanguage) {
  const ChildResult result = Probe(Login({"--seconds", "0.3"}), "secret\n", GetParam().lang);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const auto lines = SplitLines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], GetParam().connected) << GetParam().lang;
}

// Besides the two Chinese translations, the list holds locales that must fall back to English:
// zh_HK, which does not get the Traditional Chinese of zh_TW, and de_DE.
INSTANTIATE_TEST_SUITE_P(Locales, ProbeLanguageTest,
                         testing::Values(LanguageCase{"zh_CN.UTF-8", "已连接到服务器。"},
                                         LanguageCase{"zh_TW.UTF-8", "已連線到伺服器。"},
                                         LanguageCase{"zh_HK.UTF-8", "Connected to the server."},
                                         LanguageCase{"de_DE.UTF-8", "Connected to the server."}),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           std::string name = info.param.lang;
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so the part from the dot on is cut: zh_CN.UTF-8 becomes zh_CN.
                           return name.substr(0, name.find('.'));
                         });

TEST_F(ProbeTest, HelpAndBadCommandLines) {
  const ChildResult help = Probe({"--help"}, "");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("--password-stdin"), std::string::npos);
  // A password as an argument is refused as a wrong command line, and the error names the option
  // to use instead.
  const ChildResult bad = Probe({"--password", "secret"}, "");
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("--password-stdin"), std::string::npos);
}

}  // namespace
