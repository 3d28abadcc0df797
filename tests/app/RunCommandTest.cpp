// The README's run command, scripts/run.sh, as a newcomer runs it: it opens the viewer already set
// up for agent-sim, Connect shows the test picture, a snapshot and the stream dump go into the
// build tree's demo folder and nothing into the user's home folder, and closing the viewer stops
// agent-sim.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>
#include <QRect>

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/gui/GuiTestSession.h"
#include "tools/agent-sim/AgentSim.h"
#include "ui/CameraMotion.h"
#include "ui/MainWindowLayout.h"
#include "ui/PtzPad.h"

namespace {

// Strips only trailing newlines and spaces, so output made of nothing else becomes empty and
// counts as "no window yet" in the wait below.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

TEST(RunCommandTest, OpensTheViewerSetUpForAgentSimAndClosingItStopsTheServer) {
  const std::string build = CORVINA_TEST_BUILD_DIR;
  if (build.size() < 6 || build.substr(build.size() - 6) != "/build") {
    GTEST_SKIP() << "the run command uses the build folder named build/, not " << build;
  }
  GuiTestSession session(240, 320);
  if (!session.Ready()) {
    GTEST_SKIP() << session.Problem();
  }
  // A newcomer's home folder, with no settings and no desktop folders of its own yet.
  TempDir home;
  const std::string documents = build + "/demo/documents";
  std::filesystem::remove_all(documents);
  ChildProcess run("/bin/bash", {CORVINA_TEST_SOURCE_DIR "/scripts/run.sh"},
                   {{"DISPLAY", session.Display()},
                    {"HOME", home.Path()},
                    {"XDG_CONFIG_HOME", std::nullopt},
                    {"XDG_CACHE_HOME", std::nullopt},
                    {"XDG_DATA_HOME", std::nullopt},
                    {"XDG_DOCUMENTS_DIR", std::nullopt},
                    {"CORVINA_BUILD_ROOT", build.substr(0, build.size() - 6)},
                    {"LANG", "C"},
                    {"LC_ALL", std::nullopt}});
  ASSERT_TRUE(run.Started());
  // "agent-sim listening on 127.0.0.1:PORT (log: ...)"
  const std::string line = run.ReadLine(300000);
  ASSERT_NE(line.find("agent-sim listening on 127.0.0.1:"), std::string::npos) << line;
  const std::string prefix = "listening on 127.0.0.1:";
  const int port = std::atoi(line.c_str() + line.find(prefix) + prefix.size());
  ASSERT_GT(port, 0) << line;
  std::string viewer;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const ChildResult found =
            RunChild("/usr/bin/xdotool",
                     {"search", "--maxdepth", "1", "--onlyvisible", "--name", "^Corvina Player$", "getwindowpid"},
                     {{"DISPLAY", session.Display()}}, "", 20000);
        viewer = Trim(found.out);
        return found.exitStatus == 0 && !viewer.empty();
      },
      60000));

  // The set-up's test login has dumped its stream there already; the viewer's own stream follows.
  const size_t dumped = ReadFileBytes(documents + "/videodata.264").size();
  const MainWindowLayout layout = MainWindowLayout::Compute(240, 320);
  ASSERT_TRUE(session.Click(QPoint((layout.connectButton.left + layout.connectButton.right) / 2,
                                   (layout.connectButton.top + layout.connectButton.bottom) / 2)));
  const QRect video(layout.video.left, layout.video.top, layout.video.Width(), layout.video.Height());
  int counter = -1;
  EXPECT_TRUE(session.ProcessUntil(
      [&] {
        const std::vector<uint8_t> luma = LumaOf(session.GrabScreen(), video);
        counter = agentsim::ReadFrameCounter(luma.data(), video.width(), video.height(), video.width());
        return counter >= 0;
      },
      30000))
      << "no test picture after Connect";

  // The snapshot cell: the picture goes into the demo's documents folder, as the dump does.
  CameraMotion motion;
  const LayoutRect snapshot = PtzPad(layout, motion).CellRect(PtzPad::kSnapshotCell);
  ASSERT_TRUE(session.Click(QPoint((snapshot.left + snapshot.right) / 2, (snapshot.top + snapshot.bottom) / 2)));
  EXPECT_TRUE(session.ProcessUntil(
      [&] { return !QDir(QString::fromStdString(documents)).entryList({QStringLiteral("image-*.bmp")}).isEmpty(); },
      20000))
      << "no snapshot in " << documents;
  EXPECT_GT(ReadFileBytes(documents + "/videodata.264").size(), dumped) << "no stream dump in " << documents;

  ::kill(std::stoi(viewer), SIGTERM);
  EXPECT_EQ(run.Wait(60000), 0);
  EXPECT_EQ(FolderEntries(home.Path()), std::vector<std::string>{}) << "the run command wrote into the home folder";
  // agent-sim went with the viewer: nothing listens on its port any more.
  LoopbackListener probe = LoopbackListener::OnPort(static_cast<uint16_t>(port));
  EXPECT_TRUE(probe.IsListening()) << "agent-sim still holds port " << port;
}

}  // namespace
