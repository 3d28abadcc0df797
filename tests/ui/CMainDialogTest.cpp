// The main window on an X server of the test's own, at the device-screen sizes: where its controls
// sit, what the screen shows, status texts from other threads, the channel list from the settings,
// the exit question and the ignored Escape, the live picture and the full-screen tap.
#include "ui/CMainDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "playback/VideoPlayer.h"
#include "session/ViewerSession.h"
#include "settings/RegistrySettings.h"
#include "settings/ViewerSettings.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/AboutBox.h"
#include "ui/PointerEventLoop.h"
#include "ui/PtzPad.h"
#include "ui/VideoSurface.h"

namespace {

const QRgb kBand = qRgb(0xD0, 0xDE, 0xE6);
const QRgb kBlack = qRgb(0, 0, 0);

QRect Rect(const LayoutRect& r) {
  return QRect(r.left, r.top, r.Width(), r.Height());
}

template <typename T>
T* Control(CMainDialog& window, int id) {
  return window.findChild<T*>(QStringLiteral("control-%1").arg(id));
}

// Counts the events of one type that reach the objects it filters.
class EventCounter final : public QObject {
 public:
  EventCounter(QEvent::Type type, int* count) : m_type(type), m_count(count) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == m_type) {
      ++*m_count;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const QEvent::Type m_type;
  int* m_count;
};

using MainWindowTest = MainWindowFixture;

TEST_P(MainWindowTest, WindowCoversTheDeviceScreenAndControlsSitAtTheirRectangles) {
  CMainDialog& window = OpenWindow();
  const MainWindowLayout& layout = window.Layout();
  EXPECT_EQ(window.geometry(), QRect(0, 0, GetParam().width, GetParam().height));
  EXPECT_EQ(layout, MainWindowLayout::Compute(GetParam().width, GetParam().height));

  EXPECT_EQ(Control<QLabel>(window, 106)->geometry(), Rect(layout.channelLabel));
  EXPECT_EQ(Control<QPushButton>(window, 103)->geometry(), Rect(layout.connectButton));
  EXPECT_EQ(Control<QPushButton>(window, 108)->geometry(), Rect(layout.settingsButton));
  EXPECT_EQ(Control<QLabel>(window, 105)->geometry(), Rect(layout.statusLine));
  EXPECT_EQ(Control<VideoSurface>(window, 107)->geometry(), Rect(layout.videoSurface));
  // The channel list's rectangle holds its dropped list; closed, it is as tall as the buttons.
  const QRect list = Control<QComboBox>(window, 104)->geometry();
  EXPECT_EQ(list.left(), layout.channelList.left);
  EXPECT_EQ(list.top(), layout.channelList.top);
  EXPECT_EQ(list.width(), layout.channelList.Width());
  EXPECT_EQ(list.bottom() + 1, layout.connectButton.bottom);

  // Created in the design's order: 106, 104, 103, 108, 105, 107.
  QStringList order;
  for (QObject* child : window.children()) {
    if (child->objectName().startsWith(QLatin1String("control-"))) {
      order << child->objectName().mid(8);
    }
  }
  EXPECT_EQ(order, (QStringList{"106", "104", "103", "108", "105", "107"}));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvina Player"));  // the bundle's config.ini
}

TEST_P(MainWindowTest, ScreenShowsTheSkinsTheBandAndTheBlackVideoArea) {
  CMainDialog& window = OpenWindow();
  ASSERT_FALSE(window.Skins().Banner().isNull());
  ASSERT_FALSE(window.Skins().Pad().isNull());
  const MainWindowLayout& layout = window.Layout();
  const QImage screen = m_session->GrabScreen();

  // The band's fill left and right of the pad.
  const int bandY = (layout.bottomBand.top + layout.bottomBand.bottom) / 2;
  EXPECT_EQ(screen.pixel(OnScreen(3, bandY)), kBand);
  EXPECT_EQ(screen.pixel(OnScreen(layout.screenWidth - 4, bandY)), kBand);
  // The video surface is black while no picture has come, and so is the middle beside it.
  const QRect video = OnScreen(layout.video);
  EXPECT_EQ(CountColour(screen, video, kBlack, 0), video.width() * video.height());
  EXPECT_EQ(screen.pixel(OnScreen(0, (layout.video.top + layout.video.bottom) / 2)), kBlack);
  // The pad's cells: white icons on dark tiles; the exit corner: the banner's red close mark.
  const QRect cell0 =
      OnScreen(LayoutRect{layout.pad.left, layout.pad.top, layout.pad.left + layout.pad.Height(), layout.pad.bottom});
  EXPECT_GT(CountColour(screen, cell0, qRgb(255, 255, 255), 40), cell0.width() * cell0.height() / 20);
  EXPECT_GT(CountColour(screen, cell0, qRgb(0x34, 0x49, 0x5E), 12), cell0.width() * cell0.height() / 5);
  // The red mark covers the whole exit corner (x 205..236, y 2..27 on the 240-pixel screen, x
  // 440..476, y 2..54 on the 480-pixel one): red to its edges, its white cross inside. The
  // corner's last row is the settings button's top row, which shows the button (and takes a tap
  // there).
  const LayoutRect exit = window.Pad().ExitCorner();  // both bounds included
  ASSERT_EQ(exit.bottom, layout.settingsButton.top);
  const QRect corner(OnScreen(exit.left, exit.top), OnScreen(exit.right, exit.bottom - 1));
  int unmarked = 0;
  for (int y = corner.top(); y <= corner.bottom(); ++y) {
    for (int x = corner.left(); x <= corner.right(); ++x) {
      const QRgb c = screen.pixel(x, y);
      unmarked += qRed(c) >= 0xA0 && qRed(c) >= qGreen(c) && qRed(c) >= qBlue(c) ? 0 : 1;
    }
  }
  EXPECT_EQ(unmarked, 0) << "pixels of the exit corner without the red mark";
  const QRgb exitRed = qRgb(0xC0, 0x39, 0x2B);
  for (const QRect& edge :
       {QRect(corner.topLeft(), QSize(corner.width(), 1)), QRect(corner.bottomLeft(), QSize(corner.width(), 1)),
        QRect(corner.topLeft(), QSize(1, corner.height())), QRect(corner.topRight(), QSize(1, corner.height()))}) {
    EXPECT_EQ(CountColour(screen, edge, exitRed, 30), edge.width() * edge.height());
  }
}

TEST_P(MainWindowTest, MissingSkinsLeaveOnlyTheBandsColourAndAnUnpaintedBanner) {
  TempDir bare;  // a program folder without skins (and without config.ini)
  CMainDialog& window = OpenWindow(QString::fromStdString(bare.Path()));
  EXPECT_TRUE(window.Skins().Banner().isNull());
  EXPECT_TRUE(window.Skins().Pad().isNull());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvina Player"));
  const MainWindowLayout& layout = window.Layout();
  const QImage screen = m_session->GrabScreen();
  const QRect pad = OnScreen(layout.pad);
  EXPECT_EQ(CountColour(screen, pad, kBand, 0), pad.width() * pad.height());
  // Without the banner image the window paints nothing there: the dialog's own background shows.
  const QRgb background = window.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(screen.pixel(OnScreen(layout.screenWidth / 2, 4)), background);
  EXPECT_EQ(CountColour(screen, OnScreen(layout.banner), qRgb(0xC0, 0x39, 0x2B), 30), 0);
}

TEST_P(MainWindowTest, StatusTextSentFromAnotherThreadShowsInRedOnTheDialogBackground) {
  CMainDialog& window = OpenWindow();
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    window.Events().OnStatusText(u"Hello from the network");
    returned.store(true);
  });
  // The send waits until the UI thread has shown the text.
  EXPECT_TRUE(m_session->ProcessUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(window.StatusText(), QStringLiteral("Hello from the network"));
  const QRect status = OnScreen(window.Layout().statusLine);
  QImage screen;
  m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return CountColour(screen, status, qRgb(255, 0, 0), 60) > 10;
  });
  EXPECT_GT(CountColour(screen, status, qRgb(255, 0, 0), 60), 10);
  EXPECT_EQ(screen.pixel(status.topRight()), window.palette().color(QPalette::Window).rgb());
}

// The status line (a left-aligned static text) and the channel label (a centred one) draw their
// text from the control's top, as static texts do, not centred in its height: the text's first
// rows on screen are the first rows of its line.
TEST_P(MainWindowTest, StatusLineAndChannelLabelDrawTheirTextFromTheirTop) {
  CMainDialog& window = OpenWindow();
  window.Events().OnStatusText(u"Hello from the network");
  const QRgb background = window.palette().color(QPalette::Window).rgb();
  for (int id : {105, 106}) {
    const QLabel* label = Control<QLabel>(window, id);
    const QFontMetrics metrics(label->font());
    // The ink's first row below the top of a line drawn from the control's top.
    const int expected = metrics.ascent() + metrics.tightBoundingRect(label->text()).top();
    const QRect area(OnScreen(label->x(), label->y()), label->size());
    int first = -1;
    m_session->ProcessUntil([&] {
      const QImage screen = m_session->GrabScreen();
      first = -1;
      for (int y = 0; y < area.height() && first < 0; ++y) {
        for (int x = 0; x < area.width(); ++x) {
          const QRgb c = screen.pixel(area.left() + x, area.top() + y);
          if (std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                  std::abs(qBlue(c) - qBlue(background)) >
              120) {
            first = y;
            break;
          }
        }
      }
      return first >= 0;
    });
    EXPECT_NEAR(first, expected, 1) << "control " << id << ", " << area.height() << " pixels high, line "
                                    << metrics.height();
  }
}

TEST_P(MainWindowTest, SendFromTheUiThreadIsADirectCall) {
  CMainDialog& window = OpenWindow();
  window.Events().OnStatusText(u"direct");
  EXPECT_EQ(window.StatusText(), QStringLiteral("direct"));
}

struct ChannelCase {
  const char* name;
  std::string settings;
  int items;
  int selected;
};

TEST_P(MainWindowTest, ChannelListComesFromTheSettings) {
  const ChannelCase cases[] = {
      {"nothing stored", "", 0, -1},
      {"four, default 2", "channel_count=4\nTEST=2\n", 4, 2},
      {"no TEST selects the first", "channel_count=3\n", 3, 0},
      {"TEST 0xFFFFFFFF", "channel_count=4\nTEST=4294967295\n", 4, -1},
      {"TEST beyond the last", "channel_count=4\nTEST=4\n", 4, -1},
      {"count 0", "channel_count=0\nTEST=0\n", 0, -1},
      {"count out of range", "channel_count=4294967295\nTEST=0\n", 0, -1},
      {"count of 256", "channel_count=256\n", 0, -1},
      {"negative text", "channel_count=-1\nTEST=-3\n", 0, -1},
      {"count 255", "channel_count=255\nTEST=254\n", 255, 254},
  };
  CMainDialog& window = OpenWindow();
  for (const ChannelCase& c : cases) {
    WriteSettings(c.settings);
    window.RefreshChannelList();
    QComboBox& list = window.ChannelList();
    EXPECT_EQ(list.count(), c.items) << c.name;
    EXPECT_EQ(list.currentIndex(), c.selected) << c.name;
    if (c.items > 0) {
      EXPECT_EQ(list.itemText(0), QStringLiteral("Channel 1")) << c.name;
      EXPECT_EQ(list.itemText(c.items - 1), QStringLiteral("Channel %1").arg(c.items)) << c.name;
    }
  }
}

TEST_P(MainWindowTest, EscapeDoesNothingAndTheCloseRequestAsksFirst) {
  CMainDialog& window = OpenWindow();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.isActiveWindow(); }));
  ASSERT_TRUE(m_session->Xdotool({"key", "Escape"}));
  m_session->ProcessFor(200);  // that nothing happens can only be waited for, briefly
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no question was asked

  // The close button of a window manager asks the exit question; No keeps the window.
  QString question;
  auto answer = [&](const char* key) { AnswerNextMessageBox(key, &question); };
  answer("n");
  ASSERT_TRUE(m_session->SendCloseRequest(window.winId()));
  m_session->ProcessUntil([&] { return !question.isEmpty() && QApplication::activeModalWidget() == nullptr; });
  EXPECT_EQ(question, QStringLiteral("Do you want to quit Corvina Player?"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.result(), 0);

  answer("y");
  ASSERT_TRUE(m_session->SendCloseRequest(window.winId()));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_P(MainWindowTest, ConnectShowsTheLivePictureAndTapsToggleFullScreen) {
  StartServer();
  StoreServerSettings();
  CMainDialog& window = OpenWindow();
  const MainWindowLayout& layout = window.Layout();
  ASSERT_TRUE(ClickWindow((layout.connectButton.left + layout.connectButton.right) / 2,
                          (layout.connectButton.top + layout.connectButton.bottom) / 2));
  // agent-sim's frame counter band, read from the screen, goes on increasing.
  const int first = WaitForCounter(-1);
  ASSERT_GE(first, 0) << "no picture in the video area";
  const int second = WaitForCounter(first);
  ASSERT_GE(second, 0);
  EXPECT_GT(second, first);
  EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral(" fps=25,size=352x288")))
      << window.StatusText().toStdString();

  // A tap on the video: the picture covers the whole screen.
  const QRect screenRect(0, 0, GetParam().width, GetParam().height);
  ASSERT_TRUE(ClickWindow(layout.screenWidth / 2, (layout.video.top + layout.video.bottom) / 2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == screenRect; }));
  EXPECT_EQ(window.geometry(), screenRect);
  int full = -1;
  m_session->ProcessUntil([&] {
    full = CounterIn(m_session->GrabScreen(), screenRect);
    return full >= 0;
  });
  EXPECT_GE(full, 0) << "the picture does not fill the screen";
  EXPECT_EQ(CountColour(m_session->GrabScreen(), QRect(0, GetParam().height - 4, 40, 4), kBand, 0), 0);

  // A second tap: everything is back where it was.
  ASSERT_TRUE(m_session->Click(QPoint(GetParam().width / 2, GetParam().height / 2)));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == Rect(layout.video); }));
  EXPECT_EQ(window.geometry(), QRect(0, 0, GetParam().width, GetParam().height));
  EXPECT_GE(WaitForCounter(full), 0);
  const QPoint band = OnScreen(3, (layout.bottomBand.top + layout.bottomBand.bottom) / 2);
  QImage screen;
  m_session->ProcessUntil([&] {
    screen = m_session->GrabScreen();
    return screen.pixel(band) == kBand;
  });
  EXPECT_EQ(screen.pixel(band), kBand);
  EXPECT_EQ(window.Pointer().Releases(), 2u);
}

TEST_P(MainWindowTest, ContextMenuHoldsTheAboutEntryWhichShowsTheAboutBox) {
  CMainDialog& window = OpenWindow();
  QString entry;
  QString caption;
  QString text;
  // The menu and the box each run their own loop; the timer acts inside them.
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (entry.isEmpty() && !menu->actions().isEmpty()) {
        entry = menu->actions().first()->text();
        m_session->Xdotool({"key", "Down", "Return"});
      }
      return;
    }
    if (auto* box = dynamic_cast<AboutBox*>(QApplication::activeModalWidget())) {
      caption = box->windowTitle();
      if (QLabel* label = box->findChild<QLabel*>()) {
        text = label->text();
      }
      box->accept();
      timer->stop();
    }
  });
  timer->start(20);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(OnScreen(100, 150).x()),
                                  std::to_string(OnScreen(100, 150).y()), "click", "3"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return !caption.isEmpty(); }));
  EXPECT_EQ(entry, QStringLiteral("About Corvina Player…"));
  EXPECT_EQ(caption, QStringLiteral("About Corvina Player"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Corvina Player for Linux"))) << text.toStdString();
}

TEST_P(MainWindowTest, KeepReconnectingFromTheContextMenuIsRememberedInTheViewersOwnSettings) {
  for (bool expected : {true, false}) {
    CMainDialog& window = OpenWindow();
    EXPECT_EQ(window.Session().KeepReconnecting(), !expected);
    bool chosen = false;
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || chosen) {
        return;
      }
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Keep reconnecting")) {
          EXPECT_TRUE(action->isCheckable());
          EXPECT_EQ(action->isChecked(), !expected);
          // The key goes to the menu itself: the pointer that opened it still rests over it.
          menu->setActiveAction(action);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(menu, &press);
          chosen = true;
        }
      }
      timer->stop();
    });
    timer->start(20);
    // A pointer already at the place would keep mousemove --sync waiting: another place each turn.
    const QPoint at = OnScreen(expected ? 100 : 110, 150);
    ASSERT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Session().KeepReconnecting() == expected; }));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(ReadViewerFlag(viewer::kKeepReconnecting, !expected), expected);
    CloseWindow();
  }
  uint32_t unused = 0;
  EXPECT_FALSE(ReadRegDword(QString::fromLatin1(reg::kSettingsKey), viewer::kKeepReconnecting, unused))
      << "never one of the design's keys";
}

// The context menu's second entry switches the stream dump, checked while it is on (the default):
// chosen, it goes off at once and stays off for the next window, which reads it from the viewer's
// settings; chosen there, it is on again.
TEST_P(MainWindowTest, ContextMenuSwitchesTheStreamDumpAndTheNextWindowRemembersIt) {
  for (const bool onBefore : {true, false}) {
    CMainDialog& window = OpenWindow();
    EXPECT_EQ(window.Dump().IsEnabled(), onBefore);
    QString entry;
    bool checkable = false;
    bool checked = !onBefore;
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // The about entry, a separator, then the dump's entry.
        if (entry.isEmpty() && menu->actions().size() >= 3) {
          entry = menu->actions()[2]->text();
          checkable = menu->actions()[2]->isCheckable();
          checked = menu->actions()[2]->isChecked();
          m_session->Xdotool({"key", "Down", "Down", "Return"});
          timer->stop();
        }
      }
    });
    timer->start(20);
    // Each time elsewhere: a pointer already in place never sends the motion that --sync waits for.
    const QPoint at = OnScreen(onBefore ? 100 : 120, 150);
    ASSERT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Dump().IsEnabled() != onBefore; }))
        << "the entry did not switch the dump";
    EXPECT_EQ(entry, QStringLiteral("Stream dump (videodata.264)"));
    EXPECT_TRUE(checkable);
    EXPECT_EQ(checked, onBefore);
    EXPECT_EQ(ReadViewerFlag(viewer::kStreamDump, onBefore), !onBefore);
    CloseWindow();
  }
}

// The device screen keeps the handheld's window: fixed at the screen's size, the picture stretched
// over the area, no entry to change that, and F11 (the desktop window's full-screen key) does
// nothing.
TEST_P(MainWindowTest, DeviceScreenKeepsItsFixedWindowAndFillWithoutTheDesktopsEntryOrKey) {
  CMainDialog& window = OpenWindow();
  EXPECT_FALSE(window.IsDesktopWindow());
  EXPECT_EQ(window.minimumSize(), QSize(GetParam().width, GetParam().height));
  EXPECT_EQ(window.maximumSize(), QSize(GetParam().width, GetParam().height));
  EXPECT_EQ(window.Player().Display().Fit(), PictureFit::kStretch);
  QStringList entries;
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) {
        entries << action->text();
      }
      menu->close();
      timer->stop();
    }
  });
  timer->start(20);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(OnScreen(100, 150).x()),
                                  std::to_string(OnScreen(100, 150).y()), "click", "3"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return !entries.isEmpty(); }));
  EXPECT_TRUE(entries.contains(QStringLiteral("Stream dump (videodata.264)")));
  EXPECT_FALSE(entries.contains(QStringLiteral("Stretch picture to fill")));

  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.isActiveWindow(); }));
  ASSERT_TRUE(m_session->Xdotool({"key", "F11"}));
  m_session->ProcessFor(VideoPlayer::kLayoutWaitMs + 200);
  EXPECT_FALSE(window.Pointer().FullScreen());
  EXPECT_EQ(window.geometry(), QRect(0, 0, GetParam().width, GetParam().height));
}

TEST_P(MainWindowTest, WithoutAnAboutTextTheContextMenuHasNoAboutEntry) {
  UseLanguageFile(QStringLiteral(CORVINA_TEST_LANGUAGES_DIR "/missing-texts/English.rcc"));
  CMainDialog& window = OpenWindow();
  ASSERT_TRUE(m_language.Load(str::kAboutMenuEntry).empty());
  // The window gets the right click's context menu request, and opens nothing for it: a language
  // file without texts labels none of the menu's entries.
  int requests = 0;
  bool menu = false;
  EventCounter counter(QEvent::ContextMenu, &requests);
  window.installEventFilter(&counter);
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menu = true;
      popup->close();
    }
  });
  timer->start(10);
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(OnScreen(100, 150).x()),
                                  std::to_string(OnScreen(100, 150).y()), "click", "3"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return requests > 0; }));
  m_session->ProcessFor(300);  // that no menu opens can only be waited for, briefly
  EXPECT_FALSE(menu);
  window.removeEventFilter(&counter);
}

TEST_P(MainWindowTest, LanguageFileWithoutTextsGivesEmptyTextsAndAWorkingWindow) {
  UseLanguageFile(QStringLiteral(CORVINA_TEST_LANGUAGES_DIR "/missing-texts/English.rcc"));
  WriteSettings("channel_count=2\nTEST=1\n");
  CMainDialog& window = OpenWindow();
  EXPECT_EQ(Control<QLabel>(window, 106)->text(), QString());
  EXPECT_EQ(Control<QPushButton>(window, 103)->text(), QString());
  EXPECT_EQ(window.ChannelList().itemText(1), QStringLiteral("2"));
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);
  window.Events().OnStatusText(u"");
  EXPECT_TRUE(window.StatusText().isEmpty());
}

TEST_P(MainWindowTest, ChannelPrefixIsTextNeverAFormat) {
  UseLanguageFile(QStringLiteral(CORVINA_TEST_LANGUAGES_DIR "/percent-prefix/English.rcc"));
  WriteSettings("channel_count=3\n");
  CMainDialog& window = OpenWindow();
  EXPECT_EQ(window.ChannelList().itemText(0), QStringLiteral("%s%d%n%% 1"));
  EXPECT_EQ(window.ChannelList().itemText(2), QStringLiteral("%s%d%n%% 3"));
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, MainWindowTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

// The exit question, asked by a tap on the exit corner: the caption of string 154, the text of
// string 153, the information icon and the buttons Yes and No, whose texts are Qt's own in the
// language in use. No leaves the window running.
class ExitQuestionTest : public MainWindowFixture {};

TEST_P(ExitQuestionTest, HasItsCaptionTextIconAndYesAndNoInTheLanguage) {
  CMainDialog& window = OpenWindow();
  QString caption;
  QString text;
  QString yes;
  QString no;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  auto* inspect = new QTimer(&window);
  QObject::connect(inspect, &QTimer::timeout, [&, inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isActiveWindow()) {
      return;
    }
    inspect->stop();
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    yes = box->button(QMessageBox::Yes) != nullptr ? box->button(QMessageBox::Yes)->text() : QString();
    no = box->button(QMessageBox::No) != nullptr ? box->button(QMessageBox::No)->text() : QString();
    m_session->Xdotool({"key", "n"});
  });
  inspect->start(10);
  const LayoutRect corner = window.Pad().ExitCorner();
  ASSERT_TRUE(ClickWindow((corner.left + corner.right) / 2, (corner.top + corner.bottom) / 2));
  ASSERT_TRUE(
      m_session->ProcessUntil([&] { return !caption.isEmpty() && QApplication::activeModalWidget() == nullptr; }));

  const bool english = GetParam().locale == nullptr;
  EXPECT_EQ(caption, QString::fromStdU16String(m_language.Load(str::kExitCaption)));
  EXPECT_EQ(text, QString::fromStdU16String(m_language.Load(str::kExitQuestion)));
  if (english) {
    EXPECT_EQ(caption, QStringLiteral("Quit"));
    EXPECT_EQ(text, QStringLiteral("Do you want to quit Corvina Player?"));
  }
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(yes, english ? QStringLiteral("&Yes") : QString::fromUtf8("\u662F(&Y)"));
  EXPECT_EQ(no, english ? QStringLiteral("&No") : QString::fromUtf8("\u5426(&N)"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.result(), 0);
}

const ScreenSize kScreensAndLanguages[] = {{240, 320}, {480, 640}, {240, 320, "zh_CN"}, {480, 640, "zh_TW"}};
INSTANTIATE_TEST_SUITE_P(DeviceScreens, ExitQuestionTest, ::testing::ValuesIn(kScreensAndLanguages), ScreenSizeName);

// The two Chinese language files draw their texts with real glyphs (a CJK font is installed), not
// with the empty boxes of a font that has none.
struct ChineseCase {
  const char* file;
  const char16_t* label;
};

class ChineseWindowTest : public MainWindowFixture {};

TEST_P(ChineseWindowTest, ChannelLabelIsDrawnWithRealGlyphs) {
  const ChineseCase cases[] = {{"SimpleChinese.rcc", u"通道 "}, {"TraditionalChinese.rcc", u"頻道 "}};
  for (const ChineseCase& c : cases) {
    UseLanguage(QString::fromLatin1(c.file));
    CMainDialog& window = OpenWindow();
    QLabel* label = Control<QLabel>(window, 106);
    ASSERT_EQ(label->text(), QString::fromUtf16(c.label)) << c.file;
    // Every character of the label has a glyph of its own in the fonts the label draws with.
    QTextLayout layout(label->text(), label->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (quint32 index : run.glyphIndexes()) {
        EXPECT_NE(index, 0u) << c.file << ": a character without a glyph in "
                             << run.rawFont().familyName().toStdString();
        ++glyphs;
      }
    }
    EXPECT_GE(glyphs, 2) << c.file;
    // On screen the label shows them: dark strokes on the dialog's background, as the label
    // itself renders them.
    const QRect area(OnScreen(label->x(), label->y()), label->size());
    const QImage rendered = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage shown;
    m_session->ProcessUntil([&] {
      shown = m_session->GrabScreen().copy(area);
      return shown == rendered;
    });
    EXPECT_EQ(shown, rendered) << c.file;
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        dark += qGray(shown.pixel(x, y)) < 110 ? 1 : 0;
      }
    }
    EXPECT_GT(dark, 15) << c.file;
    CloseWindow();
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceScreens, ChineseWindowTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

}  // namespace
