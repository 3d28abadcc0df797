// The main window connected to the project's agent server in this process, driven with the real
// pointer through the X server: channel switches from the list, the PTZ pad, the snapshot cell,
// a double press of Connect, a server that goes away and comes back, and an exit while a connect
// hangs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QImage>

#include <string>

#include "playback/VideoDisplay.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ThreadWatch.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/ConnectionStarter.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"

namespace {

const QRgb kRed = qRgb(255, 0, 0);

class MainWindowLiveTest : public MainWindowFixture {
 protected:
  // Opens the window on agent-sim's settings, presses Connect and waits for the live picture.
  CMainDialog& OpenConnected(int channelCount = 4, int defaultChannel = 0) {
    StartServer(ServerOptions());
    StoreServerSettings(channelCount, defaultChannel);
    CMainDialog& window = OpenWindow();
    PressConnect();
    EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    return window;
  }
  virtual agentsim::Options ServerOptions() { return agentsim::Options(); }

  void PressConnect() {
    const LayoutRect& button = m_window->Layout().connectButton;
    ASSERT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  }
  QPoint CellCentre(int cell) const {
    const PtzPad& pad = m_window->Pad();
    const LayoutRect r = pad.CellRect(cell);
    return OnScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Waits until agent-sim has logged `count` events holding `text`.
  bool WaitForEvents(const std::string& text, int count) {
    return m_session->ProcessUntil([&] { return m_server->CountEvents(text) >= count; });
  }
};

TEST_P(MainWindowLiveTest, ChannelChosenFromTheListIsAskedForOnceAndItsPictureFollows) {
  CMainDialog& window = OpenConnected();
  // Let channel 0's counter run well ahead of the one channel 2 will start from.
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > 60; }));
  QComboBox& list = window.ChannelList();
  ASSERT_TRUE(m_session->Click(OnScreen(list.geometry().center().x(), list.geometry().center().y())));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return list.view()->isVisible(); }));
  const QRect item = list.view()->visualRect(list.model()->index(2, 0));
  ASSERT_TRUE(m_session->Click(list.view()->viewport()->mapToGlobal(item.center())));
  ASSERT_TRUE(WaitForEvents("channel request 0 -> 2 accepted", 1));
  // The picture on screen is channel 2's: its counter, not channel 0's.
  int counter = -1;
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    counter = CounterInVideoArea();
    const int64_t channel2 = m_server->CurrentFrame(2);
    return counter >= 0 && channel2 >= 0 && counter <= channel2 && channel2 - counter < 25;
  })) << "the screen shows "
      << counter << ", channel 2 is at " << m_server->CurrentFrame(2);
  m_session->ProcessFor(300);  // that no second request comes can only be waited for, briefly
  EXPECT_EQ(m_server->CountEvents("channel request"), 1);
  EXPECT_EQ(window.Connection().CurrentChannel(), 2);
  EXPECT_EQ(list.currentIndex(), 2);
}

TEST_P(MainWindowLiveTest, HeldCameraCellMovesTheCameraAndEveryReleaseStopsIt) {
  CMainDialog& window = OpenConnected();
  // Press cell 0 and hold: its text, a stop, then tilt up; the red outline on the cell.
  const QPoint cell0 = CellCentre(0);
  ASSERT_TRUE(m_session->Xdotool(
      {"mousemove", "--sync", std::to_string(cell0.x()), std::to_string(cell0.y()), "mousedown", "1"}));
  ASSERT_TRUE(WaitForEvents("command 11 (tilt up)", 1));
  EXPECT_EQ(window.StatusText(), QStringLiteral("Camera: up"));
  const auto events = m_server->Events();
  std::vector<std::string> ptz;
  for (const std::string& e : events) {
    if (e.find(" ptz ") != std::string::npos) {
      ptz.push_back(e.substr(e.find("command")));
    }
  }
  EXPECT_EQ(ptz, (std::vector<std::string>{"command 0 (stop)", "command 11 (tilt up)"}));
  const LayoutRect r = window.Pad().CellRect(0);
  QImage screen;
  m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return screen.pixel(OnScreen(r.left, (r.top + r.bottom) / 2)) == kRed &&
           screen.pixel(OnScreen((r.left + r.right) / 2, r.bottom - 1)) == kRed;
  });
  EXPECT_EQ(screen.pixel(OnScreen(r.left, (r.top + r.bottom) / 2)), kRed);
  EXPECT_EQ(screen.pixel(OnScreen((r.left + r.right) / 2, r.bottom - 1)), kRed);
  // Released over the band: exactly one more stop, and the outline is gone.
  ASSERT_TRUE(m_session->Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitForEvents("command 0 (stop)", 2));
  m_session->ProcessFor(200);  // also for no third stop, which can only be waited for, briefly
  screen = m_session->GrabScreen();
  EXPECT_NE(screen.pixel(OnScreen(r.left, (r.top + r.bottom) / 2)), kRed);
  EXPECT_EQ(m_server->CountEvents("command 0 (stop)"), 2);

  // Pressed on cell 2, slid off the pad onto the video and released there: the camera stops.
  const QPoint cell2 = CellCentre(2);
  const QPoint video =
      OnScreen(window.Layout().screenWidth / 2, (window.Layout().video.top + window.Layout().video.bottom) / 2);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(cell2.x()), std::to_string(cell2.y()),
                                  "mousedown", "1", "mousemove", "--sync", std::to_string(video.x()),
                                  std::to_string(video.y()), "mouseup", "1"}));
  ASSERT_TRUE(WaitForEvents("command 9 (pan left)", 1));
  ASSERT_TRUE(WaitForEvents("command 0 (stop)", 4));
  m_session->ProcessFor(300);  // that no fifth stop comes can only be waited for, briefly
  EXPECT_EQ(m_server->CountEvents("command 0 (stop)"), 4);
  EXPECT_EQ(window.Pointer().Releases(), 0u) << "a release that began on the pad is no tap on the video";
}

TEST_P(MainWindowLiveTest, SnapshotCellSavesThePictureOnScreenNamedByTheClock) {
  CMainDialog& window = OpenConnected();
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  ASSERT_TRUE(m_session->Click(CellCentre(PtzPad::kSnapshotCell)));
  QStringList shots;
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    shots = QDir(QString::fromStdString(m_documents.Path())).entryList({QStringLiteral("image-*.bmp")});
    return !shots.isEmpty();
  }));
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  ASSERT_EQ(shots.size(), 1);
  // After "Saving a snapshot…", the status line names the file.
  EXPECT_EQ(window.StatusText(), QStringLiteral("Snapshot saved: ") + shots[0]);
  // image-YYYYMMDD_HHMMSS.bmp, the local time of the press.
  const QDateTime named = QDateTime::fromString(shots[0].mid(6, 15), QStringLiteral("yyyyMMdd_HHmmss"));
  ASSERT_TRUE(named.isValid()) << shots[0].toStdString();
  EXPECT_LE(before, named);
  EXPECT_LE(named, after);
  EXPECT_EQ(VideoDisplay::SnapshotFileName(named.date().year(), named.date().month(), named.date().day(),
                                           named.time().hour(), named.time().minute(), named.time().second()),
            shots[0].toStdString());
  // It holds the picture of the video area: agent-sim's counter band reads back from it.
  const QImage bitmap(QString::fromStdString(m_documents.Path()) + QLatin1Char('/') + shots[0]);
  ASSERT_FALSE(bitmap.isNull());
  EXPECT_EQ(bitmap.size(), QSize(window.Layout().video.Width(), window.Layout().video.Height()));
  EXPECT_GE(CounterIn(bitmap.convertToFormat(QImage::Format_RGB32), bitmap.rect()), 0);
  EXPECT_EQ(m_server->CountEvents(" ptz "), 0);
}

TEST_P(MainWindowLiveTest, SnapshotCellWithNoPictureOnScreenSaysNothingWasSaved) {
  CMainDialog& window = OpenWindow();
  ASSERT_TRUE(m_session->Click(CellCentre(PtzPad::kSnapshotCell)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Pad().PressedCell() < 0; }));
  EXPECT_EQ(window.StatusText(), QStringLiteral("No picture on screen: no snapshot was saved."));
  EXPECT_TRUE(QDir(QString::fromStdString(m_documents.Path())).entryList({QStringLiteral("image-*.bmp")}).isEmpty());
}

TEST_P(MainWindowLiveTest, ConnectPressedTwiceQuicklyStartsOneConnection) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  const LayoutRect& button = window.Layout().connectButton;
  const QPoint at = OnScreen((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click",
                                  "--repeat", "2", "--delay", "1", "1"}));
  ASSERT_GE(WaitForCounter(-1), 0);
  m_session->ProcessFor(500);  // that no second connection comes can only be waited for, briefly
  EXPECT_EQ(m_server->CountEvents("connection from"), 1);
  EXPECT_EQ(window.Connection().StartsMade(), 1u);
}

TEST_P(MainWindowLiveTest, ServerThatGoesAwayAndComesBackGetsTheViewerBack) {
  CMainDialog& window = OpenConnected();
  const uint16_t port = m_server->Port();
  m_server->Stop();
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return window.StatusText() == QStringLiteral("Could not connect to the server."); }));
  // agent-sim again on the same port, a moment later: an automatic start finds it.
  m_session->ProcessFor(500);
  agentsim::Options options;
  options.port = port;
  StartServer(options);
  ASSERT_EQ(m_server->Port(), port);
  ASSERT_TRUE(WaitForEvents("login user=demo channel=0 accepted", 1));
  EXPECT_GE(WaitForCounter(-1), 0) << "no picture after the server came back";
}

TEST_P(MainWindowLiveTest, NoDefaultChannelConnectsToChannelZero) {
  StartServer();
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(m_server->Port()) +
                "\nusernames=demo\npassword=demo\nchannel_count=4\nTEST=4294967295\n");
  CMainDialog& window = OpenWindow();
  EXPECT_EQ(window.ChannelList().currentIndex(), -1);
  PressConnect();
  ASSERT_TRUE(WaitForEvents("login user=demo channel=0 accepted", 1));
}

TEST_P(MainWindowLiveTest, ExitWhileAConnectHangsEndsAtOnce) {
  FullListener silent;
  ASSERT_TRUE(silent.IsReady());
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(silent.Port()) + "\nusernames=demo\npassword=demo\n");
  CMainDialog& window = OpenWindow();
  PressConnect();
  ASSERT_TRUE(
      m_session->ProcessUntil([&] { return window.StatusText() == QStringLiteral("Connecting to the server…"); }));
  ASSERT_TRUE(m_session->ProcessUntil([] { return IsThreadBlockedIn("net", BlockingCall::kConnect); }));
  // The teardown aborts the pending connect; a hang here fails the test by its time-out.
  CloseWindow();
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, MainWindowLiveTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

}  // namespace
