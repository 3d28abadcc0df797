// The main window's keys and the wheel over its picture, on the real window against agent-sim,
// driven with real key and pointer events through the X server (the X server's own auto-repeat
// included) and judged by agent-sim's log of the PTZ commands it received: each camera key's
// command and its single stop, a held key when the window loses the focus or is hidden, the keys
// for Connect, the channels and the snapshot, the keys' silence while the channel list has the
// keyboard, and the wheel's steps. At the large device screen and on a desktop.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "session/ViewerSession.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/CameraMotion.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kStop = "command 0 (stop)";

// Counts the auto-repeated key presses that reach the application, to know that the X server did
// repeat a held key.
class RepeatCounter final : public QObject {
 public:
  RepeatCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~RepeatCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Repeats() const { return m_repeats; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
        qobject_cast<QWindow*>(watched) != nullptr) {
      ++m_repeats;
    }
    return false;
  }

 private:
  int m_repeats = 0;
};

class WindowKeysTest : public MainWindowFixture {
 protected:
  // Opens the window on agent-sim's settings; connected: Connect pressed with the pointer (the
  // button then has the keyboard focus) and the live picture on screen.
  CMainDialog& Open(bool connected) {
    StartServer();
    StoreServerSettings(4, 0);
    CMainDialog& window = OpenWindow();
    m_repeats = std::make_unique<RepeatCounter>();
    EXPECT_TRUE(m_session->ProcessUntil([&] { return window.isActiveWindow(); }));
    if (connected) {
      const LayoutRect& button = window.Layout().connectButton;
      EXPECT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
      EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    }
    return window;
  }

  // agent-sim's PTZ log: "command N (WHAT)" for every command received, oldest first.
  Lines Ptz() const {
    Lines lines;
    for (const std::string& e : m_server->Events()) {
      if (e.find(" ptz ") != std::string::npos) {
        lines.push_back(e.substr(e.find("command")));
      }
    }
    return lines;
  }
  // The PTZ log from line `from` on, once it holds at least `count` lines there and nothing more
  // came for a moment (a command too many can only be waited for, briefly).
  Lines PtzFrom(size_t from, size_t count) {
    m_session->ProcessUntil([&] { return Ptz().size() >= from + count; });
    m_session->ProcessFor(300);
    const Lines all = Ptz();
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  // Holds a key down until the X server has repeated it a few times, then lets it go.
  void HoldKey(const std::string& key) {
    const int before = m_repeats->Repeats();
    ASSERT_TRUE(m_session->Xdotool({"keydown", key}));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return m_repeats->Repeats() >= before + 3; }))
        << "the X server did not repeat " << key;
    ASSERT_TRUE(m_session->Xdotool({"keyup", key}));
  }

  // Turns the wheel (button 4 away from the user, 5 towards) at a point of the window.
  bool TurnWheel(int x, int y, const std::string& button, int notches = 1) {
    const QPoint at = OnScreen(x, y);
    std::vector<std::string> arguments;
    if (QCursor::pos() != at) {
      arguments = {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())};
    }
    for (const std::string& a : {std::string("click"), std::string("--repeat"), std::to_string(notches),
                                 std::string("--delay"), std::string("1"), button}) {
      arguments.push_back(a);
    }
    return m_session->Xdotool(arguments);
  }
  QPoint VideoCentre() const {
    const LayoutRect& video = m_window->Layout().video;
    return QPoint((video.left + video.right) / 2, (video.top + video.bottom) / 2);
  }

  QStringList Snapshots() const {
    return QDir(QString::fromStdString(m_documents.Path())).entryList({QStringLiteral("image-*.bmp")});
  }

  void TearDown() override {
    m_repeats.reset();
    MainWindowFixture::TearDown();
  }

  std::unique_ptr<RepeatCounter> m_repeats;  // made with the window, once the application exists
};

struct CameraKey {
  const char* key;  // xdotool's name
  const char* command;
  const char* status;
};

TEST_P(WindowKeysTest, EachCameraKeyMovesTheCameraWhileHeldAndStopsItOnceAtItsRelease) {
  CMainDialog& window = Open(true);
  const CameraKey keys[] = {
      {"Up", "command 11 (tilt up)", "Camera: up"},
      {"Down", "command 12 (tilt down)", "Camera: down"},
      {"Left", "command 9 (pan left)", "Camera: left"},
      {"Right", "command 10 (pan right)", "Camera: right"},
      {"plus", "command 6 (zoom in)", "Camera: zoom in"},
      {"equal", "command 6 (zoom in)", "Camera: zoom in"},
      {"KP_Add", "command 6 (zoom in)", "Camera: zoom in"},
      {"minus", "command 5 (zoom out)", "Camera: zoom out"},
      {"KP_Subtract", "command 5 (zoom out)", "Camera: zoom out"},
  };
  for (const CameraKey& k : keys) {
    const size_t from = Ptz().size();
    ASSERT_TRUE(m_session->Xdotool({"keydown", k.key}));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 2; })) << k.key;
    EXPECT_EQ(window.StatusText(), QString::fromUtf8(k.status)) << k.key;
    const int before = m_repeats->Repeats();
    EXPECT_TRUE(m_session->ProcessUntil([&] { return m_repeats->Repeats() >= before + 3; }))
        << "the X server did not repeat " << k.key;
    ASSERT_TRUE(m_session->Xdotool({"keyup", k.key}));
    EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, k.command, kStop})) << k.key;
    EXPECT_FALSE(window.Motion().Moving()) << k.key;
  }
  // The arrows left the focus on the button that had it.
  EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("control-103"))->hasFocus());
}

TEST_P(WindowKeysTest, HeldKeyStopsOnceWhenAnotherWindowTakesTheFocusOrTheWindowIsHidden) {
  CMainDialog& window = Open(true);
  QWidget other;
  other.setAttribute(Qt::WA_ShowWithoutActivating);
  other.setGeometry(0, 0, 60, 60);
  other.show();
  ASSERT_TRUE(
      m_session->ProcessUntil([&] { return other.windowHandle() != nullptr && other.windowHandle()->isExposed(); }));
  ASSERT_TRUE(window.isActiveWindow());

  size_t from = Ptz().size();
  ASSERT_TRUE(m_session->Xdotool({"keydown", "Up"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 2; }));
  ASSERT_TRUE(m_session->Xdotool({"windowfocus", "--sync", std::to_string(other.winId())}));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return !window.isActiveWindow(); }));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 3; })) << "no stop at the focus loss";
  ASSERT_TRUE(m_session->Xdotool({"keyup", "Up"}));
  EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, "command 11 (tilt up)", kStop}));

  // The window again with the keyboard; a key held while it is hidden.
  ASSERT_TRUE(m_session->Xdotool({"windowfocus", "--sync", std::to_string(window.winId())}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.isActiveWindow(); }));
  from = Ptz().size();
  ASSERT_TRUE(m_session->Xdotool({"keydown", "Left"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 2; }));
  window.hide();
  EXPECT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 3; })) << "no stop when hidden";
  ASSERT_TRUE(m_session->Xdotool({"keyup", "Left"}));
  EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, "command 9 (pan left)", kStop}));
  EXPECT_FALSE(window.Motion().Moving());
}

TEST_P(WindowKeysTest, WheelOverThePictureZoomsByStepsEachACommandAndItsStop) {
  CMainDialog& window = Open(true);
  const QPoint video = VideoCentre();
  const std::string in = "command 6 (zoom in)";
  const std::string out = "command 5 (zoom out)";

  // A notch away from the user zooms in, one towards zooms out: a stop, the zoom, its stop.
  size_t from = Ptz().size();
  ASSERT_TRUE(TurnWheel(video.x(), video.y(), "4"));
  EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, in, kStop}));
  EXPECT_EQ(window.StatusText(), QStringLiteral("Camera: zoom in"));
  from = Ptz().size();
  ASSERT_TRUE(TurnWheel(video.x(), video.y(), "5"));
  EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, out, kStop}));

  // Three notches in a burst, faster than a step: three whole steps one after the other.
  from = Ptz().size();
  ASSERT_TRUE(TurnWheel(video.x(), video.y(), "4", 3));
  EXPECT_EQ(PtzFrom(from, 9), (Lines{kStop, in, kStop, kStop, in, kStop, kStop, in, kStop}));

  // A notch while a key moves the camera is dropped.
  from = Ptz().size();
  ASSERT_TRUE(m_session->Xdotool({"keydown", "Up"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= from + 2; }));
  ASSERT_TRUE(TurnWheel(video.x(), video.y(), "5"));
  m_session->ProcessFor(300);
  ASSERT_TRUE(m_session->Xdotool({"keyup", "Up"}));
  EXPECT_EQ(PtzFrom(from, 3), (Lines{kStop, "command 11 (tilt up)", kStop}));

  // The wheel elsewhere in the window does nothing: over the pad, the status line, the banner.
  from = Ptz().size();
  const LayoutRect& pad = window.Layout().pad;
  const LayoutRect& status = window.Layout().statusLine;
  ASSERT_TRUE(TurnWheel((pad.left + pad.right) / 2, (pad.top + pad.bottom) / 2, "4"));
  ASSERT_TRUE(TurnWheel((status.left + status.right) / 2, (status.top + status.bottom) / 2, "4"));
  ASSERT_TRUE(TurnWheel(window.Layout().screenWidth / 2, 4, "5"));
  EXPECT_EQ(PtzFrom(from, 0), Lines{});
  // No turn of the wheel was a tap on the picture.
  EXPECT_EQ(window.Pointer().Releases(), 0u);
  EXPECT_FALSE(window.isFullScreen());
}

TEST_P(WindowKeysTest, KeysForConnectTheChannelsAndTheSnapshot) {
  CMainDialog& window = Open(false);
  ASSERT_TRUE(window.hasFocus()) << "the keyboard starts on the window";
  // C, held: one connection.
  HoldKey("c");
  ASSERT_GE(WaitForCounter(-1), 0) << "no picture after C";
  m_session->ProcessFor(500);  // that no second connection comes can only be waited for, briefly
  EXPECT_EQ(m_server->CountEvents("connection from"), 1);
  EXPECT_EQ(window.Session().StartsMade(), 1u);

  // 3 and the keypad's 2 choose those channels; 9 is not in the list of four.
  ASSERT_TRUE(m_session->Xdotool({"key", "3"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("channel request 0 -> 2 accepted") == 1; }));
  EXPECT_EQ(window.ChannelList().currentIndex(), 2);
  EXPECT_EQ(window.Session().CurrentChannel(), 2);
  ASSERT_TRUE(m_session->Xdotool({"key", "KP_2"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("channel request 2 -> 1 accepted") == 1; }));
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);
  ASSERT_TRUE(m_session->Xdotool({"key", "9"}));
  m_session->ProcessFor(300);  // that no request comes can only be waited for, briefly
  EXPECT_EQ(m_server->CountEvents("channel request"), 2);
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);

  // S and the keypad's *: the snapshot cell's action, with its outcome on the status line.
  ASSERT_GE(WaitForCounter(-1), 0);
  ASSERT_TRUE(m_session->Xdotool({"key", "s"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Snapshots().size() == 1; }));
  EXPECT_EQ(window.StatusText(), QStringLiteral("Snapshot saved: ") + Snapshots()[0]);
  ASSERT_TRUE(QFile::remove(QString::fromStdString(m_documents.Path()) + QLatin1Char('/') + Snapshots()[0]));
  ASSERT_TRUE(m_session->Xdotool({"key", "KP_Multiply"}));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return Snapshots().size() == 1; }));
  EXPECT_EQ(m_server->CountEvents(" ptz "), 0);
}

TEST_P(WindowKeysTest, KeysDoNothingWhileTheChannelListHasTheKeyboard) {
  CMainDialog& window = Open(true);
  QComboBox& list = window.ChannelList();
  // Tab from the Connect button, which Connect's click left with the focus: the settings button,
  // then round to the list.
  ASSERT_TRUE(m_session->Xdotool({"key", "Tab", "Tab"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return list.hasFocus(); }));
  // The list takes the arrows for itself (a channel request each), and the letters.
  ASSERT_TRUE(m_session->Xdotool({"key", "Down"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("channel request 0 -> 1 accepted") == 1; }));
  ASSERT_TRUE(m_session->Xdotool({"key", "s", "plus", "c"}));
  // The dropped list too.
  ASSERT_TRUE(m_session->Click(OnScreen(list.geometry().center().x(), list.geometry().center().y())));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return list.view()->isVisible(); }));
  ASSERT_TRUE(m_session->Xdotool({"key", "Up", "minus", "s"}));
  ASSERT_TRUE(m_session->Xdotool({"key", "Escape"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return !list.view()->isVisible(); }));
  m_session->ProcessFor(300);  // that nothing comes can only be waited for, briefly
  EXPECT_EQ(Ptz(), Lines{});
  EXPECT_TRUE(Snapshots().isEmpty());
  EXPECT_EQ(m_server->CountEvents("connection from"), 1);

  // A click on the window's own area (the status line) brings the keyboard back to the window.
  const LayoutRect& status = window.Layout().statusLine;
  ASSERT_TRUE(ClickWindow((status.left + status.right) / 2, (status.top + status.bottom) / 2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.hasFocus(); }));
  ASSERT_TRUE(m_session->Xdotool({"keydown", "Right"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= 2; }));
  ASSERT_TRUE(m_session->Xdotool({"keyup", "Right"}));
  EXPECT_EQ(PtzFrom(0, 3), (Lines{kStop, "command 10 (pan right)", kStop}));
}

const ScreenSize kScreens[] = {{480, 640}, {1024, 768}};
INSTANTIATE_TEST_SUITE_P(LargeAndDesktop, WindowKeysTest, ::testing::ValuesIn(kScreens), ScreenSizeName);

}  // namespace
