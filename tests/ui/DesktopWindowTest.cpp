// The main window on desktop screens (wider than a device screen), on an X server of the test's own
// without a window manager: where it opens, a resize by the X server (as a window manager's would
// be) laying out the controls and the picture at once, the picture in proportion and stretched
// from the context menu, F11's full screen and the window it gives back, and the size, place and
// maximised state remembered for the next start. Every check of the picture reads agent-sim's frame
// counter band from the screen: its sixteen blocks read only where the band spans exactly the
// rectangle read, so a counter read in the fitted rectangle shows that the picture fills it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/StringIds.h"
#include "playback/VideoPlayer.h"
#include "settings/RegistrySettings.h"
#include "settings/ViewerSettings.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/CMainDialog.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"
#include "ui/VideoSurface.h"

namespace {

const QRgb kBand = qRgb(0xD0, 0xDE, 0xE6);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kPadIcon = qRgb(255, 255, 255);
const QRgb kPadTile = qRgb(0x34, 0x49, 0x5E);

QRect Rect(const LayoutRect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}

template <typename T>
T* Control(CMainDialog& window, int id) {
  return window.findChild<T*>(QStringLiteral("control-%1").arg(id));
}

class DesktopWindowTest : public MainWindowFixture {
 protected:
  // The window's client area as the X server has it, in screen coordinates.
  QRect ServerGeometry(CMainDialog& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (geometry == nullptr) {
      return QRect();
    }
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
    QRect rect;
    if (at != nullptr) {
      rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    std::free(at);
    std::free(geometry);
    return rect;
  }

  // Moves and resizes the window through the X server, as a window manager would, and waits
  // until the window has taken the new geometry.
  bool PlaceWindow(CMainDialog& window, const QRect& rect) {
    const std::string id = std::to_string(window.winId());
    if (!m_session->Xdotool({"windowmove", id, std::to_string(rect.x()), std::to_string(rect.y())}) ||
        !m_session->Xdotool({"windowsize", id, std::to_string(rect.width()), std::to_string(rect.height())})) {
      return false;
    }
    return m_session->ProcessUntil([&] { return window.geometry() == rect && ServerGeometry(window) == rect; });
  }

  // The controls sit at the rectangles of the layout in force, which is the desktop formula's for
  // the client area.
  void ExpectControlsAtTheirRectangles(CMainDialog& window, const MainWindowLayout& expected) {
    EXPECT_EQ(window.Layout(), expected);
    EXPECT_EQ(Control<QWidget>(window, 106)->geometry(), Rect(expected.channelLabel));
    EXPECT_EQ(Control<QPushButton>(window, 103)->geometry(), Rect(expected.connectButton));
    EXPECT_EQ(Control<QPushButton>(window, 108)->geometry(), Rect(expected.settingsButton));
    EXPECT_EQ(Control<QWidget>(window, 105)->geometry(), Rect(expected.statusLine));
    const QRect list = Control<QWidget>(window, 104)->geometry();
    EXPECT_EQ(list.left(), expected.channelList.left);
    EXPECT_EQ(list.width(), expected.channelList.Width());
    EXPECT_EQ(Control<VideoSurface>(window, 107)->geometry(), Rect(expected.videoSurface));
  }

  void PressConnect(CMainDialog& window) {
    const LayoutRect& button = window.Layout().connectButton;
    ASSERT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  }

  // Waits until the counter reads in `rect` (screen coordinates); -1 when it never does.
  int WaitForCounterIn(const QRect& rect, int timeoutMs = 20000) {
    int counter = -1;
    m_session->ProcessUntil(
        [&] {
          counter = CounterIn(m_session->GrabScreen(), rect);
          return counter >= 0;
        },
        timeoutMs);
    return counter;
  }

  // The band at the bottom shows its colour left and right of the pad, and the pad's first and
  // last cells show their icons and tiles whole.
  void ExpectTheWholeBandAndPad(const QImage& screen, const MainWindowLayout& layout) {
    const int bandY = (layout.bottomBand.top + layout.bottomBand.bottom) / 2;
    EXPECT_EQ(screen.pixel(OnScreen(1, bandY)), kBand);
    EXPECT_EQ(screen.pixel(OnScreen(layout.screenWidth - 2, bandY)), kBand);
    EXPECT_EQ(screen.pixel(OnScreen(layout.screenWidth / 2, layout.clientBottom - 1)), kBand);
    for (int cell : {0, PtzPad::kSnapshotCell}) {
      const QRect rect = OnScreen(LayoutRect{layout.pad.left + cell * 40, layout.pad.top,
                                             layout.pad.left + (cell + 1) * 40, layout.pad.bottom});
      ASSERT_TRUE(screen.rect().contains(rect)) << "cell " << cell << " is off the screen";
      // A white icon on a dark tile (the camera cells' slate, the snapshot's green), little band.
      EXPECT_GT(CountColour(screen, rect, kPadIcon, 40), rect.width() * rect.height() / 40) << "cell " << cell;
      EXPECT_LT(CountColour(screen, rect, kBand, 8), rect.width() * rect.height() / 4) << "cell " << cell;
      if (cell == 0) {
        EXPECT_GT(CountColour(screen, rect, kPadTile, 12), rect.width() * rect.height() / 5);
      }
    }
  }

  // Every pixel of the area is black.
  bool AllBlack(const QImage& screen, const QRect& area) {
    return area.isEmpty() || CountColour(screen, area, kBlack, 0) == area.width() * area.height();
  }

  // Right-clicks the picture and chooses the menu entry of that text, noting whether it was there
  // and checked.
  void ChooseMenuEntry(CMainDialog& window, const QString& text, bool* found, bool* checked) {
    *found = false;
    bool looked = false;
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || looked) {
        return;
      }
      looked = true;
      timer->stop();
      for (QAction* action : menu->actions()) {
        if (action->text() == text) {
          *found = true;
          *checked = action->isChecked();
          menu->setActiveAction(action);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(menu, &press);
          return;
        }
      }
      menu->close();
    });
    timer->start(20);
    const LayoutRect& video = window.Layout().video;
    const QPoint at = OnScreen(video.left + 40 + (m_menuTurns++ % 8) * 10, video.top + 60);
    ASSERT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return looked && QApplication::activePopupWidget() == nullptr; }));
  }

  int m_menuTurns = 0;
};

// A 1024 x 600 screen: the largest 3:4 window that fits, 450 x 600, from the top; everything in it,
// the pad and its last cell included, is on the screen.
using NetbookScreenTest = DesktopWindowTest;

TEST_P(NetbookScreenTest, TheWholeWindowWithThePadIsOnTheScreen) {
  CMainDialog& window = OpenWindow();
  ASSERT_TRUE(window.IsDesktopWindow());
  const QRect expected((1024 - 450) / 2, 0, 450, 600);
  EXPECT_EQ(window.geometry(), expected);
  EXPECT_EQ(ServerGeometry(window), expected);
  ExpectControlsAtTheirRectangles(window, MainWindowLayout::ComputeDesktop(450, 600));
  const MainWindowLayout& layout = window.Layout();
  EXPECT_EQ(layout.pad, (LayoutRect{5, 554, 445, 594}));
  EXPECT_EQ(layout.settingsButton, (LayoutRect{345, 54, 448, 90}));
  ExpectTheWholeBandAndPad(m_session->GrabScreen(), layout);
  // The smallest the window can be made is still of the 3:4 shape and holds every control.
  EXPECT_EQ(window.minimumSize(), QSize(444, 592));
}

INSTANTIATE_TEST_SUITE_P(Desktop, NetbookScreenTest, ::testing::Values(ScreenSize{1024, 600}), ScreenSizeName);

// A 1280 x 1024 screen: the window opens at 480 x 640 (the handheld's layout), and a resize to
// 1280 x 960 lays out the controls by the desktop formula and the picture at once, before a stream
// and while one plays.
using LargeScreenTest = DesktopWindowTest;

TEST_P(LargeScreenTest, AResizeLaysOutTheControlsAndThePictureFillsItsPlaceAtOnce) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  EXPECT_EQ(window.geometry(), QRect(400, 192, 480, 640));
  EXPECT_EQ(window.Layout(), MainWindowLayout::Compute(480, 640));

  // Before any stream: the controls and the (black) video surface follow the new size.
  ASSERT_TRUE(PlaceWindow(window, QRect(20, 30, 1000, 800)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Layout().screenWidth == 1000; }));
  ExpectControlsAtTheirRectangles(window, MainWindowLayout::ComputeDesktop(1000, 800));
  m_session->ProcessFor(100);
  EXPECT_TRUE(AllBlack(m_session->GrabScreen(), OnScreen(window.Layout().video)));

  PressConnect(window);
  // 352 x 288 in the 998 x 610 area: 746 x 610 (its shape, 1.22, times the height, made even),
  // centred: bars of 126 at the sides.
  const QRect first = OnScreen(LayoutRect{1 + 126, 108, 1 + 126 + 746, 108 + 610});
  ASSERT_GE(WaitForCounterIn(first), 0) << "no picture at its place in the 1000 x 800 window";

  ASSERT_TRUE(PlaceWindow(window, QRect(0, 0, 1280, 960)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Layout().screenWidth == 1280; }));
  const MainWindowLayout expected = MainWindowLayout::ComputeDesktop(1280, 960);
  ExpectControlsAtTheirRectangles(window, expected);
  EXPECT_EQ(expected.video, (LayoutRect{1, 108, 1279, 878}));
  EXPECT_EQ(expected.settingsButton, (LayoutRect{1175, 54, 1278, 90}));
  EXPECT_EQ(expected.pad, (LayoutRect{420, 914, 860, 954}));
  // 352 x 288 in the 1278 x 770 area: 940 x 770 at 169, 0.
  const QRect place = OnScreen(LayoutRect{1 + 169, 108, 1 + 169 + 940, 108 + 770});
  ASSERT_GE(WaitForCounterIn(place, 5000), 0) << "the picture did not follow the resize";
  const QImage screen = m_session->GrabScreen();
  // Black bars beside the picture, the picture to its edges, the band and the pad whole below.
  EXPECT_TRUE(AllBlack(screen, QRect(OnScreen(1, 108), QSize(169, 770))));
  EXPECT_TRUE(AllBlack(screen, QRect(OnScreen(1 + 169 + 940, 108), QSize(169, 770))));
  // The middle third of its first and last columns shows the test picture's checkerboard, no black.
  const QRect leftColumn(place.left(), place.top() + place.height() / 3, 1, place.height() / 3);
  const QRect rightColumn(place.right(), place.top() + place.height() / 3, 1, place.height() / 3);
  EXPECT_EQ(CountColour(screen, leftColumn, kBlack, 20), 0) << "the picture does not reach its left edge";
  EXPECT_EQ(CountColour(screen, rightColumn, kBlack, 20), 0) << "the picture does not reach its right edge";
  ExpectTheWholeBandAndPad(screen, expected);
  EXPECT_EQ(window.Player().Display().PictureArea(), (PictureRect{169, 0, 940, 770}));
}

// F11 toggles full screen as a tap does; its end gives the window back at the size and place it had.
TEST_P(LargeScreenTest, F11TogglesFullScreenAndItsEndGivesTheWindowBackAsItWas) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  const QRect before(10, 20, 1000, 800);
  ASSERT_TRUE(PlaceWindow(window, before));
  PressConnect(window);
  ASSERT_GE(WaitForCounter(-1), 0);
  // The key acts on the window, which has the keyboard focus back after a click on the picture.
  window.setFocus();
  ASSERT_TRUE(m_session->Xdotool({"key", "F11"}));
  const QRect screenRect(0, 0, 1280, 1024);
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == screenRect; }));
  EXPECT_EQ(window.geometry(), screenRect);
  // 352 x 288 on the whole 1280 x 1024 screen, in proportion: 1252 x 1024 at 14, 0.
  EXPECT_GE(WaitForCounterIn(QRect(14, 0, 1252, 1024)), 0) << "the picture is not in proportion on the screen";
  EXPECT_TRUE(AllBlack(m_session->GrabScreen(), QRect(0, 0, 14, 1024)));

  ASSERT_TRUE(m_session->Xdotool({"key", "F11"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == Rect(window.Layout().video); }));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return window.geometry() == before && ServerGeometry(window) == before; }));
  ExpectControlsAtTheirRectangles(window, MainWindowLayout::ComputeDesktop(1000, 800));
  EXPECT_GE(WaitForCounter(-1), 0);

  // Maximised (the whole screen, as a window manager would make it), it comes back maximised.
  window.setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(PlaceWindow(window, screenRect));
  ASSERT_TRUE(m_session->Xdotool({"key", "F11"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.isFullScreen(); }));
  ASSERT_TRUE(m_session->Xdotool({"key", "F11"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return !window.isFullScreen(); }));
  EXPECT_TRUE(window.isMaximized());
  EXPECT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == Rect(window.Layout().video); }));
  ExpectControlsAtTheirRectangles(window, MainWindowLayout::ComputeDesktop(1280, 1024));
  EXPECT_EQ(window.Pointer().Releases(), 0u) << "F11 is no tap";
  CloseWindow();
  // The size remembered is the one it had before it was maximised.
  EXPECT_EQ(ReadViewerText(viewer::kWindowGeometry, QString()), QStringLiteral("1000x800+10+20"));
  EXPECT_EQ(ReadViewerFlag(viewer::kWindowMaximized, false), true);
}

// A 1280 x 720 camera on 1280 x 960: the picture keeps its 16:9 shape with bars above and below;
// the context menu's entry stretches it over the whole area, and the next window remembers that.
TEST_P(LargeScreenTest, AWidePictureKeepsItsProportionsUntilTheMenuStretchesIt) {
  agentsim::Options options;
  options.width = 1280;
  options.height = 720;
  options.bitrateKbps = 1024;
  StartServer(options);
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  ASSERT_TRUE(PlaceWindow(window, QRect(0, 0, 1280, 960)));
  PressConnect(window);
  // 1280 x 720 in the 1278 x 770 area: 1278 x 718 (1278 / 16 * 9, made even) at 0, 26.
  const QRect place = OnScreen(LayoutRect{1, 108 + 26, 1 + 1278, 108 + 26 + 718});
  ASSERT_GE(WaitForCounterIn(place), 0) << "no 16:9 picture at its place";
  QImage screen = m_session->GrabScreen();
  EXPECT_TRUE(AllBlack(screen, QRect(OnScreen(1, 108), QSize(1278, 26))));
  EXPECT_TRUE(AllBlack(screen, QRect(OnScreen(1, 108 + 26 + 718), QSize(1278, 26))));
  EXPECT_EQ(ReadViewerFlag(viewer::kPictureFill, false), false);

  bool found = false;
  bool checked = true;
  ChooseMenuEntry(window, QStringLiteral("Stretch picture to fill"), &found, &checked);
  ASSERT_TRUE(found) << "no entry to stretch the picture";
  EXPECT_FALSE(checked);
  const QRect whole = OnScreen(window.Layout().video);
  EXPECT_GE(WaitForCounterIn(whole, 5000), 0) << "the stretched picture does not fill the area";
  EXPECT_EQ(window.Player().Display().PictureArea(), (PictureRect{0, 0, 1278, 770}));
  EXPECT_EQ(ReadViewerFlag(viewer::kPictureFill, false), true);
  uint32_t unused = 0;
  EXPECT_FALSE(ReadRegDword(QString::fromLatin1(reg::kSettingsKey), viewer::kPictureFill, unused))
      << "never one of the design's keys";
  CloseWindow();

  // The next window stretches from its start, and its entry is checked; chosen, it is in
  // proportion again.
  CMainDialog& next = OpenWindow();
  EXPECT_EQ(next.Player().Display().Fit(), PictureFit::kStretch);
  ChooseMenuEntry(next, QStringLiteral("Stretch picture to fill"), &found, &checked);
  ASSERT_TRUE(found);
  EXPECT_TRUE(checked);
  EXPECT_EQ(next.Player().Display().Fit(), PictureFit::kKeepAspect);
  EXPECT_EQ(ReadViewerFlag(viewer::kPictureFill, true), false);
}

// The size and place at the end are those of the next start; one that no longer fits a screen is
// not used.
TEST_P(LargeScreenTest, SizeAndPlaceAreRememberedForTheNextStart) {
  CMainDialog& window = OpenWindow();
  const QRect moved(50, 60, 900, 700);
  ASSERT_TRUE(PlaceWindow(window, moved));
  CloseWindow();
  EXPECT_EQ(ReadViewerText(viewer::kWindowGeometry, QString()), QStringLiteral("900x700+50+60"));
  EXPECT_EQ(ReadViewerFlag(viewer::kWindowMaximized, true), false);

  CMainDialog& next = OpenWindow();
  EXPECT_EQ(next.geometry(), moved);
  EXPECT_EQ(ServerGeometry(next), moved);
  ExpectControlsAtTheirRectangles(next, MainWindowLayout::ComputeDesktop(900, 700));
  CloseWindow();

  // Remembered from a larger screen: reaching past this one, it gives way to the first start's.
  ASSERT_TRUE(WriteViewerText(viewer::kWindowGeometry, QStringLiteral("1600x1000+0+0")));
  CMainDialog& third = OpenWindow();
  EXPECT_EQ(third.geometry(), QRect(400, 192, 480, 640));
}

INSTANTIATE_TEST_SUITE_P(Desktop, LargeScreenTest, ::testing::Values(ScreenSize{1280, 1024}), ScreenSizeName);

// A 1920 x 1080 screen with the window maximised (without a window manager the test gives it the
// whole screen, as one would): the window is whole, the picture fills its place; the next start
// is maximised again over the size it had before.
using FullHdScreenTest = DesktopWindowTest;

TEST_P(FullHdScreenTest, TheMaximisedWindowIsWholeAndIsMaximisedAgainAtTheNextStart) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  const QRect normal = window.geometry();
  EXPECT_EQ(normal, QRect(720, 220, 480, 640));
  window.setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(PlaceWindow(window, QRect(0, 0, 1920, 1080)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Layout().screenWidth == 1920; }));
  const MainWindowLayout expected = MainWindowLayout::ComputeDesktop(1920, 1080);
  ExpectControlsAtTheirRectangles(window, expected);
  PressConnect(window);
  // 352 x 288 in the 1918 x 890 area: 1088 x 890 at 415, 0.
  const QRect place = OnScreen(LayoutRect{1 + 415, 108, 1 + 415 + 1088, 108 + 890});
  ASSERT_GE(WaitForCounterIn(place), 0) << "no picture at its place in the maximised window";
  const QImage screen = m_session->GrabScreen();
  ExpectTheWholeBandAndPad(screen, expected);
  EXPECT_TRUE(AllBlack(screen, QRect(OnScreen(1, 108), QSize(415, 890))));
  CloseWindow();
  EXPECT_EQ(ReadViewerFlag(viewer::kWindowMaximized, false), true);
  EXPECT_EQ(ReadViewerText(viewer::kWindowGeometry, QString()), QStringLiteral("480x640+720+220"));

  CMainDialog& next = OpenWindow();
  EXPECT_TRUE(next.isMaximized());
  EXPECT_EQ(next.normalGeometry(), normal);
}

INSTANTIATE_TEST_SUITE_P(Desktop, FullHdScreenTest, ::testing::Values(ScreenSize{1920, 1080}), ScreenSizeName);

// On a 1024 x 768 desktop the window opens at the handheld's size; a tap on the picture makes it
// cover the whole screen, the picture in proportion there, and a second tap gives it back.
using XgaScreenTest = DesktopWindowTest;

TEST_P(XgaScreenTest, HandheldSizedWindowGrowsToTheWholeScreenInFullScreenAndComesBack) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  EXPECT_EQ(window.geometry(), QRect((1024 - 480) / 2, (768 - 640) / 2, 480, 640));
  EXPECT_EQ(window.Layout(), MainWindowLayout::Compute(480, 640));
  PressConnect(window);
  ASSERT_GE(WaitForCounter(-1), 0);
  ASSERT_TRUE(ClickWindow(240, 300));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.geometry() == QRect(0, 0, 1024, 768); }));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == QRect(0, 0, 1024, 768); }));
  // 352 x 288 on 1024 x 768: 938 x 768 at 43, 0.
  EXPECT_GE(WaitForCounterIn(QRect(43, 0, 938, 768)), 0);
  ASSERT_TRUE(m_session->Click(QPoint(512, 384)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.geometry() == QRect(272, 64, 480, 640); }));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == Rect(window.Layout().video); }));
}

INSTANTIATE_TEST_SUITE_P(Desktop, XgaScreenTest, ::testing::Values(ScreenSize{1024, 768}), ScreenSizeName);

}  // namespace
