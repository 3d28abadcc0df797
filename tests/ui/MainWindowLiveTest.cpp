// The main window connected to the project's agent server in this process, driven with the real
// pointer through the X server: channel switches from the list, the PTZ pad, the snapshot cell,
// a double press of Connect, a server that goes away and comes back, and an exit while a connect
// hangs; and a picture that tells whether it is live: stale once the stream stops or the link is
// lost, cleared at a new connection, and a tap that leaves full screen once no video flows.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoPlayer.h"
#include "session/ViewerSession.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ThreadWatch.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/CameraMotion.h"
#include "ui/LabelPainter.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"
#include "ui/VideoSurface.h"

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
  // Picks an entry of the channel list with the real pointer.
  void ChooseChannel(int index) {
    QComboBox& list = m_window->ChannelList();
    ASSERT_TRUE(m_session->Click(OnScreen(list.geometry().center().x(), list.geometry().center().y())));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return list.view()->isVisible(); }));
    const QRect item = list.view()->visualRect(list.model()->index(index, 0));
    ASSERT_TRUE(m_session->Click(list.view()->viewport()->mapToGlobal(item.center())));
  }

  // The video area on screen, and the middle part of block `block` of agent-sim's counter band in
  // it (block 0 is always white, block 1 always black).
  QRect VideoArea() const { return OnScreen(m_window->Layout().video); }
  QRect BandBlock(int block) const {
    const QRect v = VideoArea();
    const int w = v.width() / agentsim::kCounterBlocks;
    const int h = v.height() / 8;
    return QRect(v.left() + block * w + w / 4, v.top() + h / 4, w / 2, h / 2);
  }
  static double MeanLuma(const QImage& screen, const QRect& area) {
    const std::vector<uint8_t> luma = LumaOf(screen, area);
    double sum = 0;
    for (uint8_t value : luma) {
      sum += value;
    }
    return luma.empty() ? -1 : sum / static_cast<double>(luma.size());
  }
  // The bounding box of the label's white text within an area of the screen (empty when none).
  static QRect TextBox(const QImage& image, const QRect& area) {
    QRect box;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
      for (int x = clipped.left(); x <= clipped.right(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (qRed(c) >= kTextLevel && qGreen(c) >= kTextLevel && qBlue(c) >= kTextLevel) {
          box |= QRect(x, y, 1, 1);
        }
      }
    }
    return box;
  }
  // The label the window draws for a text, laid over black as the screen would show it.
  QImage LabelOverBlack(const QString& text) const {
    const QImage label = LabelPainter::Paint(text, m_window->font(), m_window->Layout().video.Width());
    QImage over(label.size(), QImage::Format_RGB32);
    over.fill(Qt::black);
    QPainter painter(&over);
    painter.drawImage(0, 0, label);
    return over;
  }

  // White text: no pixel of a dimmed picture comes near it.
  static constexpr int kTextLevel = 215;
  // What the picture's luma looks like live, stale and black, at agent-sim's white marker block.
  static constexpr double kLiveWhite = 200;
  static constexpr double kDimmedWhiteMax = 150;
  static constexpr double kBlackMax = 40;
  // How long after the bound a window test may see the stale picture: the decoding thread's idle
  // turn, the presenting and the screenshots on a loaded machine.
  static constexpr int64_t kStaleMarginMs = 600;
};

using SteadyClock = std::chrono::steady_clock;

int64_t MillisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

TEST_P(MainWindowLiveTest, ChannelChosenFromTheListIsAskedForOnceAndItsPictureFollows) {
  CMainDialog& window = OpenConnected();
  // Let channel 0's counter run well ahead of the one channel 2 will start from.
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > 60; }));
  QComboBox& list = window.ChannelList();
  ChooseChannel(2);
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
  EXPECT_EQ(window.Session().CurrentChannel(), 2);
  EXPECT_EQ(list.currentIndex(), 2);
}

// The frame queue is emptied when another channel is chosen: the pictures of the old channel that
// still wait are never shown after the choice. To make them wait, a tap on the video asks for full
// screen, which the decoding thread applies with its next chunk by a call onto the UI thread; the
// test keeps that thread busy meanwhile, so channel 0's pictures pile up in the queue. The choice
// is a Down key sent to the real channel list while they wait; then the UI thread goes on, and
// every picture on screen until channel 1's is the one shown before, or the one the decoding
// thread had in hand. (A queue that catches up would skip the old pictures once the new channel's
// first IDR picture waits behind them, which hides whether the queue was emptied: this test's
// queue keeps every chunk. A larger picture makes the old ones, were they shown, stay long enough
// on screen to be seen.)
TEST_P(MainWindowLiveTest, ChannelChosenWhileOldPicturesWaitShowsNoneOfThem) {
  agentsim::Options options;
  options.width = 1280;
  options.height = 720;
  StartServer(options);
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  window.Queue().SetCatchUp(false);
  PressConnect();
  ASSERT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CurrentFrame(0) > 60; }));

  // The tap, as press and release events of the video surface; from here on this thread handles
  // no event until the channel has been chosen.
  const QPointF inside(window.Surface().width() / 2.0, window.Surface().height() / 2.0);
  const QPointF global = window.Surface().mapToGlobal(inside);
  QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&window.Surface(), &press);
  QApplication::sendEvent(&window.Surface(), &release);
  ASSERT_TRUE(WaitUntil([&] { return window.Pointer().Releases() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_GE(window.Queue().ChunkCount(), 20U) << "channel 0's pictures did not pile up";
  const int frozen = CounterInVideoArea();
  ASSERT_GE(frozen, 0);

  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&window.ChannelList(), &down);
  ASSERT_EQ(window.ChannelList().currentIndex(), 1);

  const QRect fullScreen(QPoint(0, 0), QSize(GetParam().width, GetParam().height));
  std::vector<int> seen;
  bool channel1 = false;
  m_session->ProcessUntil([&] {
    const QImage screen = m_session->GrabScreen();
    for (const QRect& area : {OnScreen(window.Layout().video), fullScreen}) {
      const int counter = CounterIn(screen, area);
      if (counter < 0) {
        continue;
      }
      if (seen.empty() || seen.back() != counter) {
        seen.push_back(counter);
      }
      const int64_t current = m_server->CurrentFrame(1);
      channel1 = channel1 || (current >= 0 && counter <= current && current - counter < 25);
    }
    return channel1;
  });
  ASSERT_TRUE(channel1) << "channel 1's picture did not come";
  std::string shown;
  for (int counter : seen) {
    shown += " " + std::to_string(counter);
  }
  for (int counter : seen) {
    EXPECT_FALSE(counter > frozen + 2) << "a later picture of channel 0 came after the choice: " << counter << " after "
                                       << frozen << "; the screen showed" << shown;
  }
  EXPECT_TRUE(WaitForEvents("channel request 0 -> 1 accepted", 1));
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

// The band of the camera cells ends at L + 10w, cell 9's right edge (L + 400 on the 480-pixel
// screen, L + 200 on the 240-pixel one): a tap there is cell 9 and its release stops the camera; a
// tap a pixel further right is the snapshot cell and sends no command. A release that follows no
// camera press stops the camera in the band only: one that began beside the pad and ends on the
// band's last pixel sends a stop, one that ends a pixel further right none.
TEST_P(MainWindowLiveTest, ReleaseStopsTheCameraUpToTheRightEdgeOfTheCameraCellsOnly) {
  CMainDialog& window = OpenConnected();
  const LayoutRect band = window.Pad().CellRect(9);
  ASSERT_EQ(band.right, window.Layout().pad.left + (GetParam().width >= 480 ? 400 : 200));
  const int y = (band.top + band.bottom) / 2;
  const auto stops = [&] { return m_server->CountEvents("command 0 (stop)"); };

  ASSERT_TRUE(ClickWindow(band.right, y));
  ASSERT_TRUE(WaitForEvents("command 8 (iris close)", 1));
  EXPECT_TRUE(WaitForEvents("command 0 (stop)", 2)) << "no stop for the release at L + 10w";
  ASSERT_TRUE(ClickWindow(band.right + 1, y));
  // The snapshot cell: its outcome follows its "Saving a snapshot…".
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return window.StatusText().startsWith(QStringLiteral("Snapshot saved: image-")); }));

  // Pressed in the bottom band left of the pad (no cell), released on the band's last pixel, then
  // on the pixel right of it.
  const QPoint beside = OnScreen(window.Layout().pad.left / 2, y);
  const auto slideTo = [&](int windowX) {
    return m_session->Xdotool({"mousemove", "--sync", std::to_string(beside.x()), std::to_string(beside.y()),
                               "mousedown", "1", "mousemove", "--sync", std::to_string(OnScreen(windowX, y).x()),
                               std::to_string(OnScreen(windowX, y).y()), "mouseup", "1"});
  };
  ASSERT_TRUE(slideTo(band.right));
  EXPECT_TRUE(WaitForEvents("command 0 (stop)", 3)) << "no stop for a release at L + 10w";
  ASSERT_TRUE(slideTo(band.right + 1));
  m_session->ProcessFor(300);  // that no stop comes can only be waited for, briefly
  EXPECT_EQ(stops(), 3) << "a release at L + 10w + 1 sent a stop";
  // Cell 9: a stop and its iris command, the stop of its release; the first slide's stop.
  EXPECT_EQ(m_server->CountEvents(" ptz "), 4);
}

// A channel change or Connect while a key or a cell moves the camera: the camera that moves gets
// its stop first, over the connection that moved it, so that no camera is left moving on the old
// channel or over a closed connection; the key's or cell's release afterwards moves nothing.
TEST_P(MainWindowLiveTest, AChannelChangeOrConnectWhileTheCameraMovesStopsThatCameraFirst) {
  CMainDialog& window = OpenConnected();
  const QPoint cell = CellCentre(CameraMotion::kPanRight);
  const QPoint video = OnScreen(window.Layout().screenWidth / 2, window.Layout().video.top + 20);
  const std::vector<std::string> holdCell = {"mousemove", "--sync", std::to_string(cell.x()), std::to_string(cell.y()),
                                             "mousedown", "1"};
  // Released off the band of the cells, where a release stops only what the cell still moves.
  const std::vector<std::string> releaseCell = {
      "mousemove", "--sync", std::to_string(video.x()), std::to_string(video.y()), "mouseup", "1"};
  struct Case {
    const char* name;
    std::vector<std::string> hold;
    std::vector<std::string> meanwhile;
    std::vector<std::string> release;
    bool connects;  // else the channel changes
  };
  const std::vector<Case> cases = {
      {"a held key, then channel 2's key", {"keydown", "Right"}, {"key", "2"}, {"keyup", "Right"}, false},
      {"a held cell, then channel 1's key", holdCell, {"key", "1"}, releaseCell, false},
      {"a held cell, then C", holdCell, {"key", "c"}, releaseCell, true},
      {"a held key, then C", {"keydown", "Right"}, {"key", "c"}, {"keyup", "Right"}, true},
  };
  int channel = 0;
  int session = 1;
  for (const Case& c : cases) {
    const size_t from = m_server->Events().size();
    const int moves = m_server->CountEvents("command 10 (pan right)");
    ASSERT_TRUE(m_session->Xdotool(c.hold)) << c.name;
    ASSERT_TRUE(WaitForEvents("command 10 (pan right)", moves + 1)) << c.name;
    ASSERT_TRUE(m_session->Xdotool(c.meanwhile)) << c.name;
    const std::string old = "session " + std::to_string(session) + ": ";
    const std::string request = old + "channel request " + std::to_string(channel) + " -> ";
    const std::string summary = old + "summary: ";
    ASSERT_TRUE(WaitForEvents(c.connects ? summary : request, 1)) << c.name;
    ASSERT_TRUE(m_session->Xdotool(c.release)) << c.name;
    m_session->ProcessFor(300);
    const std::vector<std::string> events = m_server->Events();
    if (c.connects) {
      // The old connection's last command, as its summary tells it.
      for (const std::string& line : events) {
        if (line.rfind(summary, 0) == 0) {
          EXPECT_NE(line.find("last ptz: channel " + std::to_string(channel) + " command 0 (stop)"), std::string::npos)
              << c.name << ": " << line;
        }
      }
      ++session;
      ASSERT_GE(WaitForCounter(-1), 0) << c.name;
    } else {
      // The old channel's last command before the request for the new one.
      std::string last;
      for (size_t i = from; i < events.size() && events[i].rfind(request, 0) != 0; ++i) {
        if (events[i].find(": ptz channel " + std::to_string(channel) + " ") != std::string::npos) {
          last = events[i].substr(events[i].find("command"));
        }
      }
      EXPECT_EQ(last, "command 0 (stop)") << c.name;
      channel = c.meanwhile[1][0] - '1';
    }
  }
  m_server->Stop();
  EXPECT_EQ(m_server->CountEvents("camera moving"), 0) << testing::PrintToString(m_server->Events());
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
  EXPECT_EQ(window.Session().StartsMade(), 1u);
}

// A login the server refuses: the main window shows the login-failure message over itself (the
// application's name as its title, an OK button and the information icon), the session's network
// thread waiting until it is answered; then the status line says that the round ended, and no
// automatic start follows.
TEST_P(MainWindowLiveTest, ARefusedLoginShowsTheLoginFailureMessageThenEndsTheRound) {
  StartServer();
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(m_server->Port()) +
                "\nusernames=demo\npassword=wrong\nchannel_count=4\n");
  CMainDialog& window = OpenWindow();
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* parent = nullptr;
  QString statusWhileShown;
  auto* inspect = new QTimer(&window);
  QObject::connect(inspect, &QTimer::timeout, [&, inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isActiveWindow()) {
      return;
    }
    inspect->stop();
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    parent = box->parentWidget();
    statusWhileShown = window.StatusText();
    m_session->Xdotool({"key", "Return"});
  });
  inspect->start(10);
  PressConnect();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return !text.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(text, QString::fromStdU16String(m_language.Load(str::kLoginFailed)));
  EXPECT_EQ(title, QStringLiteral("Corvina Player"));
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(parent, &window);
  EXPECT_NE(statusWhileShown, QString::fromStdU16String(m_language.Load(str::kReconnectLoginRefused)))
      << "the round ends only once the message was answered";
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return window.StatusText() == QString::fromStdU16String(m_language.Load(str::kReconnectLoginRefused)); }));
  m_session->ProcessFor(500);
  EXPECT_EQ(window.Session().StartsMade(), 1u);
  EXPECT_EQ(m_server->CountEvents("refused"), 1);
}

TEST_P(MainWindowLiveTest, ServerThatGoesAwayAndComesBackGetsTheViewerBack) {
  CMainDialog& window = OpenConnected();
  const uint16_t port = m_server->Port();
  m_server->Stop();
  // The status line says which attempt waits.
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return window.StatusText().startsWith(QStringLiteral("Reconnecting: attempt 2 of 10 in ")); }));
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

// A lost link makes the picture stale at once, far sooner than the bound: the last picture dimmed,
// with the label in the middle of the area.
TEST_P(MainWindowLiveTest, LostLinkTurnsThePictureStaleAtOnce) {
  CMainDialog& window = OpenConnected();
  // No new connection may clear the area while the stale picture is looked at.
  window.Session().SetReconnectPacing(60000, 60000);
  ASSERT_GT(MeanLuma(m_session->GrabScreen(), BandBlock(0)), kLiveWhite);
  m_server->Stop();
  const SteadyClock::time_point lost = SteadyClock::now();
  QImage screen;
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return MeanLuma(screen, BandBlock(0)) < kDimmedWhiteMax && !TextBox(screen, VideoArea()).isEmpty();
  }));
  EXPECT_LT(MillisecondsSince(lost), VideoPlayer::kStaleAfterMs * 3 / 4);
  EXPECT_GT(MeanLuma(screen, BandBlock(0)), kBlackMax) << "the last picture, dimmed, not a black area";
  const QRect text = TextBox(screen, VideoArea());
  EXPECT_LE(std::abs(text.center().x() - VideoArea().center().x()), 8);
  EXPECT_LE(std::abs(text.center().y() - VideoArea().center().y()), VideoArea().height() / 8);
}

// A new connection clears the area: after Connect to another server, which never sends a picture,
// nothing of the first server's picture is left on screen.
TEST_P(MainWindowLiveTest, NewConnectionClearsTheOldPicture) {
  OpenConnected();
  ASSERT_GT(MeanLuma(m_session->GrabScreen(), BandBlock(0)), kLiveWhite);
  agentsim::Options options;
  options.users.push_back({"demo", "demo"});
  options.fault.mode = agentsim::Fault::Mode::kIdle;
  options.logToStandardError = false;
  agentsim::Server silent(options);
  std::string error;
  ASSERT_TRUE(silent.Start(&error)) << error;
  WriteSettings("server=127.0.0.1\nport=" + std::to_string(silent.Port()) +
                "\nusernames=demo\npassword=demo\nchannel_count=4\nTEST=0\n");
  PressConnect();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return silent.CountEvents("fault: idle") >= 1; }));
  QImage screen;
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return MeanLuma(screen, BandBlock(0)) < kBlackMax;
  })) << "the first server's picture is still on screen";
  EXPECT_LT(CounterIn(screen, VideoArea()), 0);
  EXPECT_LT(MeanLuma(screen, BandBlock(1)), kBlackMax);
}

// Full screen, then the server goes: a tap still brings the normal layout back, though no chunk
// comes to apply it.
TEST_P(MainWindowLiveTest, TapLeavesFullScreenAfterTheStreamStopped) {
  CMainDialog& window = OpenConnected();
  const MainWindowLayout& layout = window.Layout();
  const QRect screenRect(0, 0, GetParam().width, GetParam().height);
  ASSERT_TRUE(ClickWindow(layout.screenWidth / 2, (layout.video.top + layout.video.bottom) / 2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == screenRect; }));
  ASSERT_TRUE(window.isFullScreen());
  m_server->Stop();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.StatusText() != QStringLiteral(" fps=25,size=352x288"); }));
  ASSERT_TRUE(m_session->Click(QPoint(GetParam().width / 2, GetParam().height / 2)));
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    return window.Surface().geometry() ==
               QRect(layout.video.left, layout.video.top, layout.video.Width(), layout.video.Height()) &&
           !window.isFullScreen();
  })) << "the window stays in full screen";
  EXPECT_EQ(window.geometry(), screenRect);
  EXPECT_EQ(window.Pointer().Releases(), 2u);
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, MainWindowLiveTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

// The stale picture in each language: the stream stops (a channel the server does not have), and
// within the bound the last picture is dimmed with the language's "no signal since HH:MM:SS" over
// it, drawn with real glyphs.
class MainWindowStaleTest : public MainWindowLiveTest {};

TEST_P(MainWindowStaleTest, StoppedStreamTurnsThePictureStaleWithinTheBound) {
  agentsim::Options options;
  options.channels = 2;
  options.users.push_back({"demo", "demo"});
  StartServer(options);
  StoreServerSettings(4, 0);
  CMainDialog& window = OpenWindow();
  PressConnect();
  ASSERT_GE(WaitForCounter(-1), 0);
  const QImage live = m_session->GrabScreen();
  const double liveWhite = MeanLuma(live, BandBlock(0));
  ASSERT_GT(liveWhite, kLiveWhite);
  const double liveBlack = MeanLuma(live, BandBlock(1));

  ChooseChannel(3);
  ASSERT_TRUE(WaitForEvents("channel request 0 -> 3 out of range", 1));
  const SteadyClock::time_point stopped = SteadyClock::now();
  QImage screen;
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] {
        screen = m_session->GrabScreen();
        return MeanLuma(screen, BandBlock(0)) < kDimmedWhiteMax;
      },
      static_cast<int>(VideoPlayer::kStaleAfterMs + 10000)));
  // The last picture came before the server stopped the stream: the bound runs from it.
  EXPECT_LE(MillisecondsSince(stopped), VideoPlayer::kStaleAfterMs + kStaleMarginMs);
  // Dimmed: white turned grey at the share of its distance from black that the display keeps,
  // black still black.
  EXPECT_NEAR(MeanLuma(screen, BandBlock(0)),
              liveBlack + (liveWhite - liveBlack) * VideoDisplay::kStaleDimPercent / 100, 6);
  EXPECT_LT(MeanLuma(screen, BandBlock(1)), liveBlack + 3);

  // The label: white text in the middle of the area, nowhere else, as wide and as tall as the
  // window draws the language's text (its time's digits are all of one width).
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return !TextBox(screen, VideoArea()).isEmpty();
  }));
  const QRect text = TextBox(screen, VideoArea());
  const QString composed = LabelPainter::Compose(m_language, LabelText{str::kNoSignalSince, {u"12:34:56"}});
  ASSERT_FALSE(composed.isEmpty());
  EXPECT_TRUE(composed.contains(QStringLiteral("12:34:56")) && !composed.contains(QLatin1Char('%')))
      << composed.toStdString();
  const QImage expected = LabelOverBlack(composed);
  const QRect expectedText = TextBox(expected, expected.rect());
  EXPECT_NEAR(text.width(), expectedText.width(), 8) << composed.toStdString();
  EXPECT_NEAR(text.height(), expectedText.height(), 4) << composed.toStdString();
  EXPECT_LE(std::abs(text.center().x() - VideoArea().center().x()), 8);
  EXPECT_LE(std::abs(text.center().y() - VideoArea().center().y()), VideoArea().height() / 8);

  // Every character of the text has a glyph of its own in the font it is drawn with (none is the
  // missing-glyph box, glyph 0).
  QTextLayout layout(composed, window.font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u) << "a character of \"" << composed.toStdString() << "\" has no glyph in "
                           << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  EXPECT_GT(glyphs, 0);
}

const ScreenSize kStaleCases[] = {{240, 320}, {480, 640}, {240, 320, "zh_CN"}, {480, 640, "zh_TW"}};
INSTANTIATE_TEST_SUITE_P(Languages, MainWindowStaleTest, ::testing::ValuesIn(kStaleCases), ScreenSizeName);

}  // namespace
