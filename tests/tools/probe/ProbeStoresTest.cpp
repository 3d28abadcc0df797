// corvina-probe with the viewer's stores: a copy of the built program and its language files in a
// folder of the test's own (so record.xml lies beside it there), the settings in a config folder of
// the test's own, and the agent server running in this test process on 127.0.0.1.
#include "tools/probe/ProbeStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/RecordFile.h"
#include "settings/RegistrySettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

// Upper limit in milliseconds for one child run. The probe runs here ask for half a second of
// video, so only a stuck probe comes near it.
constexpr int kProbeTimeoutMs = 60000;

// Each test gets its own program folder, home folder and agent server, because googletest builds a
// new fixture per test. A test fills the stores from this process or through a probe run, then
// starts the probe as a child and judges it by exit status, output and the server's events.
// Statuses seen here are 0 for success, 1 for an unusable request, 2 for a failed connection, 3
// for a refused login and 8 for another company's server.
class ProbeStoresTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path bundle = std::filesystem::path(CORVINA_PROBE_PATH).parent_path();
    // copy_file throws when a source is missing, so an incomplete bundle fails the test here and
    // not later inside the probe.
    for (const char* file : {"corvina-probe", "English.rcc", "SimpleChinese.rcc", "TraditionalChinese.rcc"}) {
      std::filesystem::copy_file(bundle / file, std::filesystem::path(m_program.Path()) / file);
    }
    // The test writes the stores the probe reads; both use this config folder.
    const char* kept = std::getenv("XDG_CONFIG_HOME");
    // An empty optional means the variable was not set at all, which differs from set but empty.
    // TearDown needs the difference to choose between setenv and unsetenv.
    m_keptConfig = kept != nullptr ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", m_home.File("config").c_str(), 1);

    agentsim::Options options;
    options.users = {{"alice", "s3cret-Pw"}};
    options.logToStandardError = false;
    // Created before Start is checked: googletest runs TearDown even after a failed assertion in
    // SetUp, and TearDown calls Stop through this pointer.
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
  }
  void TearDown() override {
    m_server->Stop();
    if (m_keptConfig) {
      ::setenv("XDG_CONFIG_HOME", m_keptConfig->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Standard input is empty here, so the password has to come from a store. Runs that use
  // --password-stdin call RunChild themselves. LC_ALL and LC_MESSAGES would take precedence over
  // LANG, so they get no value.
  ChildResult Probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--seconds", "0.5", "--documents", m_home.File("Documents")});
    return RunChild(m_program.File("corvina-probe"), arguments,
                    {{"HOME", m_home.Path()},
                     {"XDG_CONFIG_HOME", m_home.File("config")},
                     {"LANG", "C"},
                     {"LC_ALL", std::nullopt},
                     {"LC_MESSAGES", std::nullopt},
                     {"LANGUAGE", std::nullopt}},
                    "", kProbeTimeoutMs);
  }
  ChildResult ListRecords() {
    return RunChild(m_program.File("corvina-probe"), {"--list-records"},
                    {{"HOME", m_home.Path()}, {"XDG_CONFIG_HOME", m_home.File("config")}}, "", kProbeTimeoutMs);
  }

  // Opens record.xml beside the copied program, the place where the child looks for it.
  RecordFile Records() const { return RecordFile(QString::fromStdString(m_program.File("record.xml"))); }
  // User and server address always fit the fixture's server, so the password alone decides whether
  // a login with the record is accepted.
  void SaveRecord(const QString& name, const QString& password) {
    ServerRecord record;
    record.name = name;
    record.values.userName = u"alice";
    record.values.password = password.toStdU16String();
    record.values.server = u"127.0.0.1";
    record.values.port = PortText(m_server->Port());
    record.values.channelCount = u"4";
    record.values.defaultChannel = u"1";
    // ASSERT leaves only this helper on failure; the calling test goes on, with the failure
    // recorded.
    ASSERT_EQ(Records().SaveRecord(record, [] { return false; }).outcome, SaveOutcome::kAdded);
  }
  static void ExpectNoPassword(const ChildResult& result, const std::string& password) {
    EXPECT_EQ(result.out.find(password), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
  }

  TempDir m_program;
  TempDir m_home;
  std::optional<std::string> m_keptConfig;
  std::unique_ptr<agentsim::Server> m_server;
};

}  // namespace

TEST_F(ProbeStoresTest, ListRecordsPrintsTheRecordNamesOneALine) {
  ChildResult result = ListRecords();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "") << "no record file, no names";

  SaveRecord("Depot", "s3cret-Pw");
  SaveRecord("R&D <lab>", "s3cret-Pw");
  // A record without a name is listed as server:port, which is why the third expected line is
  // built from the running server's port.
  SaveRecord("", "s3cret-Pw");
  result = ListRecords();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(SplitLines(result.out),
            (std::vector<std::string>{"Depot", "R&D <lab>", "127.0.0.1:" + std::to_string(m_server->Port())}));
  ExpectNoPassword(result, "s3cret-Pw");
}

TEST_F(ProbeStoresTest, AServerRecordGivesTheWholeLogin) {
  SaveRecord("Depot", "s3cret-Pw");
  SaveRecord("Wrong", "not-it");
  // Neither server, port, user nor password is on the command line, so a successful login proves
  // that all four came from the record.
  ChildResult result = Probe({"--server-record", "Depot"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("server-info: company=VELMORA-AGENT-1 channels=4"), std::string::npos) << result.out;
  // The login asks for channel 0 although the record's default channel is 1.
  EXPECT_TRUE(m_server->WaitForEvent("login user=alice channel=0 accepted", 1000));
  ExpectNoPassword(result, "s3cret-Pw");

  result = Probe({"--server-record", "Wrong"});
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  ExpectNoPassword(result, "not-it");

  result = Probe({"--server-record", "Nowhere"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("no server record named 'Nowhere'"), std::string::npos) << result.err;
}

TEST_F(ProbeStoresTest, UseSettingsConnectsAsTheViewerDoes) {
  // Absent settings: the built-in server 127.0.0.1 and port 0, which no server listens on.
  ChildResult result = Probe({"--use-settings"});
  EXPECT_EQ(result.exitStatus, 2) << result.err;
  EXPECT_NE(result.err.find("connection failed (127.0.0.1:0)"), std::string::npos) << result.err;

  // The port and the credentials stored, the server not: 127.0.0.1 it is.
  const QString key = QString::fromLatin1(reg::kSettingsKey);
  // Written by this process and read by the child; the two meet only through the shared
  // XDG_CONFIG_HOME.
  ASSERT_TRUE(WriteRegDword(key, reg::kPort, m_server->Port()));
  ASSERT_TRUE(WriteRegString(key, reg::kUserName, "alice"));
  ASSERT_TRUE(WriteRegPassword(key, reg::kPassword, "s3cret-Pw"));
  result = Probe({"--use-settings"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("server-info: company=VELMORA-AGENT-1"), std::string::npos) << result.out;
  ExpectNoPassword(result, "s3cret-Pw");

  // No record "Depot" exists in this test, and a missing record also ends with status 1. The
  // message is what shows that the combination of options was refused.
  result = Probe({"--use-settings", "--server-record", "Depot"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("use one of them"), std::string::npos) << result.err;
}

TEST_F(ProbeStoresTest, SaveSettingsStoresTheAcceptedLoginForTheViewer) {
  const std::string port = std::to_string(m_server->Port());
  ChildResult result = RunChild(
      m_program.File("corvina-probe"),
      {"--port", port, "--user", "alice", "--password-stdin", "--channel", "2", "--save-settings", "--seconds", "0.5",
       "--documents", m_home.File("Documents")},
      {{"HOME", m_home.Path()}, {"XDG_CONFIG_HOME", m_home.File("config")}, {"LANG", "C"}, {"LC_ALL", std::nullopt}},
      "s3cret-Pw\n", kProbeTimeoutMs);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("settings saved"), std::string::npos) << result.out;
  ExpectNoPassword(result, "s3cret-Pw");
  // What the viewer reads: the server, the port, the user, the password sealed, the server's count
  // and the channel as the default.
  const QString key = QString::fromLatin1(reg::kSettingsKey);
  QString text;
  ASSERT_TRUE(ReadRegString(key, reg::kServer, text));
  EXPECT_EQ(text, "127.0.0.1");
  ASSERT_TRUE(ReadRegString(key, reg::kUserName, text));
  EXPECT_EQ(text, "alice");
  ASSERT_TRUE(ReadRegString(key, reg::kPortList, text));
  // Each port in the list ends with a semicolon, even a single one: port 40000 is stored as
  // "40000;".
  EXPECT_EQ(text.toStdString(), port + ";");
  uint32_t value = 0;
  ASSERT_TRUE(ReadRegDword(key, reg::kPort, value));
  EXPECT_EQ(value, m_server->Port());
  ASSERT_TRUE(ReadRegDword(key, reg::kChannelCount, value));
  // The command line gave no channel count; 4 is what the server reported at login.
  EXPECT_EQ(value, 4u);
  ASSERT_TRUE(ReadRegDword(key, reg::kDefaultChannel, value));
  EXPECT_EQ(value, 2u);
  // Searches the raw file for the plain password, while ReadRegPassword below must still give it
  // back.
  EXPECT_EQ(ReadFileText(m_home.File("config/velmora/settings.ini")).find("s3cret-Pw"), std::string::npos);
  ASSERT_TRUE(ReadRegPassword(key, reg::kPassword, text));
  EXPECT_EQ(text, "s3cret-Pw");
  // The next --use-settings run logs in with them.
  result = Probe({"--use-settings"});
  // This run gets no password on standard input, so success shows that another process can unseal
  // the stored one.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

TEST_F(ProbeStoresTest, SaveSettingsStoresNothingForAnotherCompanyOrARefusedLogin) {
  agentsim::Options options;
  // Same user and password as on the fixture's server, so the company is the only reason left for
  // status 8.
  options.users = {{"alice", "s3cret-Pw"}};
  options.company = "OTHER-AGENT";
  options.logToStandardError = false;
  agentsim::Server other(options);
  std::string error;
  ASSERT_TRUE(other.Start(&error)) << error;
  const ChildEnvironment environment = {
      {"HOME", m_home.Path()}, {"XDG_CONFIG_HOME", m_home.File("config")}, {"LANG", "C"}, {"LC_ALL", std::nullopt}};
  ChildResult result = RunChild(m_program.File("corvina-probe"),
                                {"--port", std::to_string(other.Port()), "--user", "alice", "--password-stdin",
                                 "--save-settings", "--seconds", "0.5", "--documents", m_home.File("Documents")},
                                environment, "s3cret-Pw\n", kProbeTimeoutMs);
  EXPECT_EQ(result.exitStatus, 8) << result.err;
  EXPECT_NE(result.err.find("OTHER-AGENT"), std::string::npos) << result.err;
  // The opposite case: the expected company, but a wrong password.
  result = RunChild(m_program.File("corvina-probe"),
                    {"--port", std::to_string(m_server->Port()), "--user", "alice", "--password-stdin",
                     "--save-settings", "--seconds", "0.5", "--documents", m_home.File("Documents")},
                    environment, "wrong\n", kProbeTimeoutMs);
  EXPECT_EQ(result.exitStatus, 3) << result.err;
  QString server;
  // Checked once after both runs. The config folder started empty and a successful save writes the
  // server, so its absence covers both.
  EXPECT_FALSE(ReadRegString(QString::fromLatin1(reg::kSettingsKey), reg::kServer, server));
}
