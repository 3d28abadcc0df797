// The live figures on the real main window, connected to the project's agent server in this process
// and driven with real key and pointer events through the X server: I and the context menu's "Live
// figures" show and hide the box in the video area's bottom-left corner (read back from the screen
// over agent-sim's pattern there), the lines drawn are the figures of agent-sim's stream, and
// the switch is remembered in the viewer's own settings for the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>

#include <string>
#include <vector>

#include "playback/VideoDisplay.h"
#include "playback/VideoLabels.h"
#include "playback/VideoPlayer.h"
#include "settings/ViewerSettings.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/LabelPainter.h"
#include "ui/LiveFigures.h"

namespace {

// The box's translucent black over agent-sim's moving pattern, whose luma stays within 89..141 at
// the camera's first iris and focus: darker than kDark everywhere under the box, lighter than kLight
// everywhere without it.
constexpr int kDark = 65;
constexpr int kLight = 75;
constexpr size_t kLines = 7;

class MainWindowFiguresTest : public MainWindowFixture {
 protected:
  CMainDialog& OpenConnected() {
    StartServer();
    StoreServerSettings();
    CMainDialog& window = OpenWindow();
    const LayoutRect& button = window.Layout().connectButton;
    EXPECT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    return window;
  }
  // I through the X server, to the window whose Connect button has the focus.
  void PressI() { ASSERT_TRUE(m_session->Xdotool({"key", "i"})); }

  // The box's left padding, where no text is drawn, over its first two lines, on the screen: the
  // box of seven lines sits in the video area's bottom-left corner, above agent-sim's bars there.
  QRect PaddingStrip() const {
    const LayoutRect& video = m_window->Layout().video;
    const int lineHeight = QFontMetrics(m_window->Figures().Font()).height();
    const int boxHeight = static_cast<int>(kLines) * lineHeight + 2 * LabelPainter::kPaddingY;
    int32_t left = 0;
    int32_t top = 0;
    VideoLabels::PlaceIn(LiveFigures::kPlace, 1, boxHeight, video.Width(), video.Height(), &left, &top);
    return QRect(OnScreen(video.left + left + 1, video.top + top + 1),
                 QSize(LabelPainter::kPaddingX - 2, 2 * lineHeight));
  }
  // How many of the strip's pixels are darker than kDark, and lighter than kLight.
  int DarkInCorner() { return CountLuma(true); }
  int LightInCorner() { return CountLuma(false); }
  int CountLuma(bool dark) {
    const QImage screen = m_session->GrabScreen();
    const QRect strip = PaddingStrip();
    int n = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
      for (int x = strip.left(); x <= strip.right(); ++x) {
        const int grey = qGray(screen.pixel(x, y));
        n += (dark ? grey < kDark : grey > kLight) ? 1 : 0;
      }
    }
    return n;
  }
  int StripPixels() const { return PaddingStrip().width() * PaddingStrip().height(); }
  bool WaitForBox(bool shown) {
    return m_session->ProcessUntil(
        [&] { return shown ? DarkInCorner() == StripPixels() : LightInCorner() == StripPixels(); });
  }

  // Chooses "Live figures" from the window's context menu (opened with the real pointer's right
  // button at x in the video area's middle row; the pointer must move there, so each call takes
  // another x).
  void ChooseFiguresFromMenu(bool expectChecked, int x) {
    bool chosen = false;
    auto* timer = new QTimer(m_window.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || chosen) {
        return;
      }
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Live figures")) {
          EXPECT_TRUE(action->isCheckable());
          EXPECT_EQ(action->isChecked(), expectChecked);
          menu->setActiveAction(action);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(menu, &press);
          chosen = true;
        }
      }
      timer->stop();
      timer->deleteLater();
    });
    timer->start(20);
    const LayoutRect& video = m_window->Layout().video;
    const QPoint at = OnScreen(video.left + x, video.top + video.Height() / 2);
    ASSERT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return chosen; }));
  }

  // Where the display has the figures' label, on the screen (empty while it has none).
  QRect LabelBoxOnScreen() {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    m_window->Player().Display().GetLabelBox(LabelLayer::kFigures, &left, &top, &width, &height);
    const LayoutRect& video = m_window->Layout().video;
    return QRect(OnScreen(video.left + left, video.top + top), QSize(width, height));
  }
  // The share of the text's pixels of `lines`, drawn as the figures' label (those the text covers
  // wholly), that are white on the screen where the box is: near 1 when the screen shows those
  // lines.
  double TextShownOnScreen(const QImage& screen, const QRect& box, const std::vector<QString>& lines) {
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    m_window->Player().Display().GetOverlaySize(&areaWidth, &areaHeight);
    const QImage drawn = LabelPainter::PaintLines(lines, m_window->Figures().Font(), areaWidth);
    int text = 0;
    int white = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.pixel(x, y) == 0xFFFFFFFFu) {
          ++text;
          white += qGray(screen.pixel(box.left() + x, box.top() + y)) > 180 ? 1 : 0;
        }
      }
    }
    return text > 0 ? static_cast<double>(white) / text : 0;
  }

  // The label on the picture is the drawing of the lines recorded: the same size.
  bool LabelIsTheLinesDrawn() {
    VideoDisplay& display = m_window->Player().Display();
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    display.GetLabelBox(LabelLayer::kFigures, &left, &top, &width, &height);
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    display.GetOverlaySize(&areaWidth, &areaHeight);
    const QImage drawn =
        LabelPainter::PaintLines(m_window->Figures().DrawnLines(), m_window->Figures().Font(), areaWidth);
    int32_t placedLeft = 0;
    int32_t placedTop = 0;
    VideoLabels::PlaceIn(LiveFigures::kPlace, width, height, areaWidth, areaHeight, &placedLeft, &placedTop);
    return width > 0 && left == placedLeft && top == placedTop && drawn.width() == width && drawn.height() == height;
  }
};

// I shows the figures in the bottom-left corner and I hides them; the lines are the stream's: its
// picture rate and size as agent-sim sends them and declares them, the bytes it sends, no reconnect.
TEST_P(MainWindowFiguresTest, IShowsTheStreamsFiguresInTheCornerAndIHidesThem) {
  CMainDialog& window = OpenConnected();
  ASSERT_TRUE(WaitForBox(false)) << "the corner is not agent-sim's pattern: " << LightInCorner();
  EXPECT_FALSE(window.Figures().IsOn());
  PressI();
  ASSERT_TRUE(WaitForBox(true)) << "no box in the corner: " << DarkInCorner() << " of " << StripPixels();
  EXPECT_TRUE(window.Figures().IsOn());
  EXPECT_TRUE(ReadViewerFlag(viewer::kLiveFigures, false));

  // Once a whole window of figures has been measured, the lines say what agent-sim sends.
  const std::vector<QString>* lines = &window.Figures().DrawnLines();
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] {
        if (lines->size() != kLines || !(*lines)[0].startsWith(QStringLiteral("Shown: "))) {
          return false;
        }
        const double fps = (*lines)[0].mid(7, (*lines)[0].indexOf(QLatin1Char('/')) - 7).toDouble();
        return fps > 22.5 && fps < 27.5;
      },
      20000))
      << (lines->empty() ? std::string() : (*lines)[0].toStdString());
  EXPECT_EQ((*lines)[0].mid((*lines)[0].indexOf(QLatin1Char('/'))), QStringLiteral("/s (declared 25)"));
  EXPECT_EQ((*lines)[1], QStringLiteral("Size: 352x288 (declared 352x288)"));
  EXPECT_TRUE((*lines)[2].startsWith(QStringLiteral("Received: "))) << (*lines)[2].toStdString();
  EXPECT_TRUE((*lines)[2].endsWith(QStringLiteral(" kbit/s (declared 512)"))) << (*lines)[2].toStdString();
  EXPECT_TRUE((*lines)[3].startsWith(QStringLiteral("Decode: "))) << (*lines)[3].toStdString();
  EXPECT_FALSE((*lines)[3].contains(QStringLiteral(": -"))) << (*lines)[3].toStdString();
  EXPECT_TRUE((*lines)[4].startsWith(QStringLiteral("To screen: "))) << (*lines)[4].toStdString();
  EXPECT_FALSE((*lines)[4].contains(QStringLiteral(" - "))) << (*lines)[4].toStdString();
  // Every picture is shown (none dropped); how many came late depends on the machine's load.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Dropped: 0, late: \\d+$")).match((*lines)[5]).hasMatch())
      << (*lines)[5].toStdString();
  EXPECT_EQ((*lines)[6], QStringLiteral("Reconnects: 0"));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return LabelIsTheLinesDrawn(); }));
  // And the screen shows them.
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    return TextShownOnScreen(m_session->GrabScreen(), LabelBoxOnScreen(), window.Figures().DrawnLines()) > 0.95;
  }));

  PressI();
  ASSERT_TRUE(WaitForBox(false)) << "the box stayed: " << DarkInCorner();
  EXPECT_FALSE(window.Figures().IsOn());
  EXPECT_TRUE(window.Figures().DrawnLines().empty());
  EXPECT_FALSE(ReadViewerFlag(viewer::kLiveFigures, true));
}

// With no picture flowing the figures go on: once the server has gone and the picture is stale, the
// lines say that nothing is shown, and the screen shows them, in their box over the dimmed picture,
// instead of the lines of the live stream.
TEST_P(MainWindowFiguresTest, TheFiguresGoOnOverAStalePicture) {
  CMainDialog& window = OpenConnected();
  PressI();
  ASSERT_TRUE(WaitForBox(true)) << "no box in the corner: " << DarkInCorner() << " of " << StripPixels();
  const std::vector<QString>* lines = &window.Figures().DrawnLines();
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] { return lines->size() == kLines && !(*lines)[4].contains(QStringLiteral(" - ")) && LabelIsTheLinesDrawn(); },
      20000));
  const std::vector<QString> live = *lines;

  m_server->Stop();
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Player().Display().IsStale(); }, 20000));
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] {
        return lines->size() == kLines && (*lines)[0].startsWith(QStringLiteral("Shown: 0.0/s")) &&
               (*lines)[4] == QStringLiteral("To screen: - ms, p99 - ms") && LabelIsTheLinesDrawn();
      },
      20000))
      << (lines->empty() ? std::string() : (*lines)[0].toStdString());
  double shown = 0;
  double old = 1;
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    const QImage screen = m_session->GrabScreen();
    const QRect box = LabelBoxOnScreen();
    shown = TextShownOnScreen(screen, box, window.Figures().DrawnLines());
    old = TextShownOnScreen(screen, box, live);
    return shown > 0.95 && old < 0.9;
  })) << "of the stale lines "
      << shown << " on screen, of the live ones " << old;
}

// The context menu's "Live figures", checked while they show, shows and hides them like I.
TEST_P(MainWindowFiguresTest, TheContextMenusLiveFiguresShowsAndHidesThem) {
  CMainDialog& window = OpenConnected();
  ChooseFiguresFromMenu(false, 100);
  ASSERT_TRUE(WaitForBox(true)) << "no box in the corner: " << DarkInCorner() << " of " << StripPixels();
  EXPECT_TRUE(window.Figures().IsOn());
  ChooseFiguresFromMenu(true, 110);
  ASSERT_TRUE(WaitForBox(false)) << "the box stayed: " << DarkInCorner();
  EXPECT_FALSE(window.Figures().IsOn());
}

// The switch stored on: the next window shows the figures from its start, and its picture brings
// them along.
TEST_P(MainWindowFiguresTest, TheSwitchIsRememberedForTheNextStart) {
  ASSERT_TRUE(WriteViewerFlag(viewer::kLiveFigures, true));
  CMainDialog& window = OpenConnected();
  EXPECT_TRUE(window.Figures().IsOn());
  EXPECT_TRUE(WaitForBox(true)) << "no box in the corner: " << DarkInCorner() << " of " << StripPixels();
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowFiguresTest, ::testing::ValuesIn(kDeviceScreens), ScreenSizeName);

}  // namespace
