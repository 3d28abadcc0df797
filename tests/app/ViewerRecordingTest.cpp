// corvina-player ended while it records, as a user ends it: SIGTERM, SIGINT or the exit question
// answered Yes. The program from the build's bundle folder, on an X server of the test's own, logs
// in to the project's agent server in this process, R (a real key event through the X server)
// starts the recording, and whatever way the viewer then ends, its documents folder holds one
// whole recording that ffprobe and ffmpeg read to its last picture without an error, and no
// temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RecordedVideo.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/gui/GuiTestSession.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/MainWindowLayout.h"

namespace {

const std::string kViewer = std::string(CORVINA_TEST_BUNDLE_DIR) + "/corvina-player";

class ViewerRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_session = std::make_unique<GuiTestSession>(240, 320);
    if (!m_session->Ready()) {
      GTEST_SKIP() << m_session->Problem();
    }
    agentsim::Options options;
    options.users = {{"demo", "demo"}};
    options.gop = 10;
    options.logToStandardError = false;
    m_server = std::make_unique<agentsim::Server>(options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
    WriteUserDirs(m_config.Path(), m_documents.Path());
    WriteViewerSettings(m_config.Path(), "server=127.0.0.1\nport=" + std::to_string(m_server->Port()) +
                                             "\nusernames=demo\npassword=demo\nchannel_count=4\nTEST=0\n");
  }

  ChildEnvironment Environment() const {
    return {{"DISPLAY", m_session->Display()},
            {"HOME", m_home.Path()},
            {"XDG_CONFIG_HOME", m_config.Path()},
            {"XDG_CACHE_HOME", m_config.File("cache")},
            {"XDG_RUNTIME_DIR", std::string(getenv("XDG_RUNTIME_DIR"))},
            {"LANG", "en_US.UTF-8"},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt}};
  }
  // The recordings in the documents folder, finished and temporary.
  std::vector<std::string> Recordings() const {
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(m_documents.Path())) {
      if (name.rfind("video-", 0) == 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  // The size of the one temporary recording file, -1 while there is none.
  int64_t TemporarySize() const {
    const std::vector<std::string> names = Recordings();
    if (names.size() != 1 || names[0].find(".part") == std::string::npos) {
      return -1;
    }
    struct stat info {};
    return ::stat(m_documents.File(names[0]).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  }

  std::unique_ptr<GuiTestSession> m_session;
  std::unique_ptr<agentsim::Server> m_server;
  TempDir m_home;
  TempDir m_config;
  TempDir m_documents;
};

TEST_F(ViewerRecordingTest, EveryWayTheViewerEndsLeavesAWholeRecording) {
  enum class End { kSigterm, kSigint, kExitQuestion };
  const struct {
    const char* name;
    End end;
  } cases[] = {{"SIGTERM", End::kSigterm}, {"SIGINT", End::kSigint}, {"the exit question", End::kExitQuestion}};
  const MainWindowLayout layout = MainWindowLayout::Compute(240, 320);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : FolderEntries(m_documents.Path())) {
      ::unlink(m_documents.File(name).c_str());
    }
    const int logins = m_server->CountEvents("accepted");
    ChildProcess viewer(kViewer, {}, Environment());
    ASSERT_TRUE(viewer.Started()) << viewer.StartError();
    ASSERT_TRUE(WaitUntil([&] { return !m_session->VisibleWindowsOf(viewer.Pid()).empty(); }, 30000)) << "no window";
    ASSERT_TRUE(m_session->Click(QPoint((layout.connectButton.left + layout.connectButton.right) / 2,
                                        (layout.connectButton.top + layout.connectButton.bottom) / 2)));
    ASSERT_TRUE(WaitUntil([&] { return m_server->CountEvents("accepted") > logins; }, 30000)) << "no login";
    // R, with the focus on the Connect button just pressed.
    ASSERT_TRUE(m_session->Xdotool({"key", "r"}));
    ASSERT_TRUE(WaitUntil([&] { return TemporarySize() > 0; }, 30000)) << "no recording began";
    const int64_t writing = m_server->CurrentFrame(0);
    ASSERT_TRUE(WaitUntil([&] { return m_server->CurrentFrame(0) > writing + 25; }, 30000));

    switch (c.end) {
      case End::kSigterm:
        viewer.Signal(SIGTERM);
        break;
      case End::kSigint:
        viewer.Signal(SIGINT);
        break;
      case End::kExitQuestion:
        // The banner's exit corner, then Yes.
        ASSERT_TRUE(m_session->Click(QPoint(220, 12)));
        ASSERT_TRUE(WaitUntil([&] { return m_session->VisibleWindowsOf(viewer.Pid()).size() == 2; }, 20000));
        ASSERT_TRUE(m_session->Xdotool({"key", "y"}));
        break;
    }
    ASSERT_EQ(viewer.Wait(30000), 0);

    const std::vector<std::string> names = Recordings();
    ASSERT_EQ(names.size(), 1u) << "a temporary file, or none at all";
    EXPECT_EQ(names[0].find(".part"), std::string::npos) << names[0];
    const std::string path = m_documents.File(names[0]);
    std::map<std::string, std::string> probed = ProbeVideoStream(path);
    EXPECT_EQ(probed.count("error"), 0u);
    const std::vector<int> counters = DecodedCounters(path, 352, 288);
    EXPECT_EQ(CountersProblem(counters), "");
    EXPECT_GE(counters.size(), 25u);
    EXPECT_EQ(probed["nb_read_frames"], std::to_string(counters.size()));
  }
}

}  // namespace
