// The grid of several cameras in the real main window, on an X server of the test's own (a device
// screen of 480 x 640, and a 1280 x 960 desktop window on a 1280 x 1024 screen), driven with real
// pointer and key events against agent-sim with its channel band on. Every check of a tile reads
// the screen at the tile's rectangle: agent-sim's channel band says which channel the tile shows,
// and its frame counter band, read again, that the picture is live; a dark tile shows neither
// band, only its label. The camera commands are judged by agent-sim's log of the PTZ commands it
// received, channel by channel.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "playback/PictureFit.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoPlayer.h"
#include "session/ViewerSession.h"
#include "settings/ViewerSettings.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/CMainDialog.h"
#include "ui/CameraMotion.h"
#include "ui/PtzPad.h"
#include "ui/VideoSurface.h"

namespace {

// The remembered layout, in the viewer's own settings.
constexpr char kGridLayoutKey[] = "grid_layout";
// The focused tile's outline.
const QRgb kOutline = qRgb(255, 204, 0);
// White text of a label: no pixel of a black tile comes near it.
constexpr int kTextLevel = 215;
// Long enough for sixteen sessions to log in and show their first pictures on a loaded machine.
constexpr int kTileWaitMs = 30000;

// What one tile shows on the screen: the channel of its channel band and its frame counter, -1
// where a band does not read.
struct TileReading {
  int channel = -1;
  int counter = -1;
};

// One PTZ command as agent-sim logged it.
struct PtzLine {
  int channel;  // counted from 0, as on the wire
  int command;
};

class MainWindowGridTest : public MainWindowFixture {
 protected:
  // The screen's parameter: a desktop screen gets its window placed at 1280 x 960.
  bool DesktopScreen() const { return GetParam().width > 640; }

  // agent-sim with `channels` channels and its channel band, the settings pointing at it with the
  // same channel count and the list's channel `defaultChannel` (from 0); the window opened (and,
  // on a desktop, made 1280 x 960).
  CMainDialog& OpenOn(int channels, int defaultChannel, agentsim::Options options = agentsim::Options()) {
    options.channels = channels;
    options.channelBand = true;
    StartServer(options);
    StoreServerSettings(channels, defaultChannel);
    m_pictureWidth = options.width;
    m_pictureHeight = options.height;
    CMainDialog& window = OpenWindow();
    if (DesktopScreen()) {
      PlaceDesktopWindow(window);
    }
    return window;
  }

  void PlaceDesktopWindow(CMainDialog& window) {
    const QRect rect(0, 0, 1280, 960);
    const std::string id = std::to_string(window.winId());
    ASSERT_TRUE(m_session->Xdotool({"windowmove", id, "0", "0"}));
    ASSERT_TRUE(m_session->Xdotool({"windowsize", id, "1280", "960"}));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return window.geometry() == rect; })) << "the window is not 1280 x 960";
  }

  // OpenOn, Connect pressed, and the single picture live.
  CMainDialog& OpenConnected(int channels, int defaultChannel, agentsim::Options options = agentsim::Options()) {
    CMainDialog& window = OpenOn(channels, defaultChannel, options);
    PressConnect();
    EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    return window;
  }

  void PressConnect() {
    const LayoutRect& button = m_window->Layout().connectButton;
    ASSERT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  }

  bool PressKey(const std::string& key) { return m_session->Xdotool({"key", key}); }

  // The tile rectangles of an n x n grid over an area, as the layout formula gives them: column c
  // spans [c * W / n, (c + 1) * W / n), row r likewise, tile k at row k / n and column k % n.
  static std::vector<QRect> ExpectedTiles(int side, int width, int height) {
    std::vector<QRect> tiles;
    for (int k = 0; k < side * side; ++k) {
      const int r = k / side;
      const int c = k % side;
      const int left = c * width / side;
      const int top = r * height / side;
      tiles.emplace_back(left, top, (c + 1) * width / side - left, (r + 1) * height / side - top);
    }
    return tiles;
  }

  // Tile k's rectangle on the screen (the window's hook, in the video surface's coordinates).
  QRect TileOnScreen(int k) const {
    const PictureRect r = m_window->TileRect(k);
    return QRect(m_window->Surface().mapToGlobal(QPoint(r.left, r.top)), QSize(r.width, r.height));
  }

  // The part of tile k inside its outline's frame, on the screen: the area its picture is fitted
  // into (the whole tile for the single picture, which has no frame).
  QRect TileAreaOnScreen(int k) const {
    const int border = m_window->GridSide() > 1 ? VideoDisplay::kTileBorder : 0;
    return TileOnScreen(k).adjusted(border, border, -border, -border);
  }

  // Where the fit puts tile k's picture in its area: the whole area on a device screen, in
  // proportion and centred on a desktop.
  PictureRect ExpectedPlace(int k) const {
    const QRect area = TileAreaOnScreen(k);
    const PictureFit fit = m_window->IsDesktopWindow() ? PictureFit::kKeepAspect : PictureFit::kStretch;
    return FitPicture(fit, area.width(), area.height(), m_pictureWidth, m_pictureHeight, 0, 0);
  }

  // Where tile k's picture is on the screen: where its display says it put it in the tile's area
  // (ExpectPictureFitted checks that place), or the fit's place while the display has none.
  QRect PictureOfTile(int k) const {
    PictureRect place = ExpectedPlace(k);
    if (VideoPlayer* player = m_window->TilePlayer(k)) {
      const PictureRect shown = player->Display().PictureArea();
      if (shown.width > 0 && shown.height > 0) {
        place = shown;
      }
    }
    return QRect(TileAreaOnScreen(k).topLeft() + QPoint(place.left, place.top), QSize(place.width, place.height));
  }

  // The display of tile k puts its picture where the fit says, within a pixel of each edge (an
  // overlay may have to be of an even size).
  void ExpectPictureFitted(int k) const {
    VideoPlayer* player = m_window->TilePlayer(k);
    ASSERT_NE(player, nullptr) << "tile " << k;
    const PictureRect expected = ExpectedPlace(k);
    const PictureRect shown = player->Display().PictureArea();
    EXPECT_LE(std::abs(shown.left - expected.left), 1) << "tile " << k;
    EXPECT_LE(std::abs(shown.top - expected.top), 1) << "tile " << k;
    EXPECT_LE(std::abs(shown.width - expected.width), 1) << "tile " << k;
    EXPECT_LE(std::abs(shown.height - expected.height), 1) << "tile " << k;
  }

  TileReading ReadTile(const QImage& screen, int k) const {
    const QRect area = PictureOfTile(k).intersected(screen.rect());
    const std::vector<uint8_t> luma = LumaOf(screen, area);
    if (luma.empty()) {
      return {};
    }
    return {agentsim::ReadChannelBand(luma.data(), area.width(), area.height(), area.width()),
            agentsim::ReadFrameCounter(luma.data(), area.width(), area.height(), area.width())};
  }

  // The channels the tiles should show, counted from 1 (0: dark), for the list's channel `first`
  // (from 0) and `channels` channels: the list's channel, then the following ones around, each once.
  static std::vector<int> ExpectedChannels(int side, int first, int channels) {
    std::vector<int> expected;
    for (int k = 0; k < side * side; ++k) {
      expected.push_back(k < channels ? (first + k) % channels + 1 : 0);
    }
    return expected;
  }

  // Waits until every tile shows what `expected` says: its channel, live (a counter read twice with
  // two different values); a dark tile (0) neither band and its label's white text on black. A
  // problem of the last screen read, tile by tile, goes to *why.
  bool WaitForTiles(const std::vector<int>& expected, std::string* why, int timeoutMs = kTileWaitMs) {
    std::vector<int> firstCounter(expected.size(), -1);
    std::vector<bool> live(expected.size(), false);
    const bool ok = m_session->ProcessUntil(
        [&] {
          if (m_window->TileCount() != static_cast<int>(expected.size())) {
            *why = "TileCount " + std::to_string(m_window->TileCount());
            return false;
          }
          const QImage screen = m_session->GrabScreen();
          why->clear();
          for (size_t k = 0; k < expected.size(); ++k) {
            const int tile = static_cast<int>(k);
            const TileReading seen = ReadTile(screen, tile);
            if (expected[k] == 0) {
              if (seen.channel >= 0 || seen.counter >= 0 || !ShowsLabelOnBlack(screen, TileAreaOnScreen(tile))) {
                *why += " tile " + std::to_string(k) + " is not dark with its label (channel band " +
                        std::to_string(seen.channel) + ");";
              }
              continue;
            }
            if (seen.channel != expected[k]) {
              *why += " tile " + std::to_string(k) + " shows channel " + std::to_string(seen.channel) + ", not " +
                      std::to_string(expected[k]) + ";";
              continue;
            }
            if (seen.counter >= 0 && firstCounter[k] < 0) {
              firstCounter[k] = seen.counter;
            } else if (seen.counter >= 0 && seen.counter != firstCounter[k]) {
              live[k] = true;
            }
            if (!live[k]) {
              *why += " tile " + std::to_string(k) + " is not live yet;";
            }
          }
          return why->empty();
        },
        timeoutMs);
    return ok;
  }

  // A dark tile: mostly black, with some white text (its label) in it.
  static bool ShowsLabelOnBlack(const QImage& screen, const QRect& tile) {
    const QRect area = tile.intersected(screen.rect());
    int black = 0;
    int text = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb c = screen.pixel(x, y);
        if (qRed(c) <= 8 && qGreen(c) <= 8 && qBlue(c) <= 8) {
          ++black;
        } else if (qRed(c) >= kTextLevel && qGreen(c) >= kTextLevel && qBlue(c) >= kTextLevel) {
          ++text;
        }
      }
    }
    const int all = area.width() * area.height();
    return all > 0 && black > all * 7 / 10 && text > 0;
  }

  // The pixels of the outline's colour in the two top rows of a tile (the counter band's rows,
  // black and white, or black beside a fitted picture: never that colour unless outlined).
  int OutlinePixels(const QImage& screen, int k) const {
    const QRect tile = TileOnScreen(k);
    return CountColour(screen, QRect(tile.left(), tile.top(), tile.width(), 2), kOutline, 24);
  }

  // Waits until tile `focused` alone is outlined.
  bool WaitForOutline(int focused) {
    return m_session->ProcessUntil([&] {
      const QImage screen = m_session->GrabScreen();
      for (int k = 0; k < m_window->TileCount(); ++k) {
        const int pixels = OutlinePixels(screen, k);
        const int width = TileOnScreen(k).width();
        if (k == focused ? pixels < width : pixels > 0) {
          return false;
        }
      }
      return true;
    });
  }

  // Right-clicks the picture and chooses the menu entry of that text; *checked tells whether the
  // entry was checked before. False when the menu has no such entry.
  bool ChooseMenuEntry(const QString& text, bool* checked = nullptr) {
    bool found = false;
    bool looked = false;
    auto* timer = new QTimer(m_window.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || looked) {
        return;
      }
      looked = true;
      timer->stop();
      timer->deleteLater();
      for (QAction* action : menu->actions()) {
        if (action->text() == text) {
          found = true;
          EXPECT_TRUE(action->isCheckable()) << text.toStdString();
          if (checked != nullptr) {
            *checked = action->isChecked();
          }
          menu->setActiveAction(action);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(menu, &press);
          return;
        }
      }
      menu->close();
    });
    timer->start(20);
    // Inside tile 0 of any layout, and away from its edges and its labels.
    const QRect tile = TileOnScreen(0);
    const QPoint at = tile.topLeft() + QPoint(tile.width() / 2 + (m_menuTurns++ % 5) * 3, tile.height() / 2);
    EXPECT_TRUE(
        m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    EXPECT_TRUE(m_session->ProcessUntil([&] { return looked && QApplication::activePopupWidget() == nullptr; }));
    return found;
  }

  // A tap (press and release of the first button) at the middle of tile k.
  bool TapTile(int k) { return m_session->Click(TileOnScreen(k).center()); }

  QPoint CellCentre(int cell) const {
    const LayoutRect r = m_window->Pad().CellRect(cell);
    return OnScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  // Picks an entry of the channel list with the real pointer.
  void ChooseChannel(int index) {
    QComboBox& list = m_window->ChannelList();
    ASSERT_TRUE(m_session->Click(OnScreen(list.geometry().center().x(), list.geometry().center().y())));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return list.view()->isVisible(); }));
    const QRect item = list.view()->visualRect(list.model()->index(index, 0));
    ASSERT_TRUE(m_session->Click(list.view()->viewport()->mapToGlobal(item.center())));
    ASSERT_TRUE(m_session->ProcessUntil([&] { return !list.view()->isVisible(); }));
  }

  // Every PTZ command agent-sim received, in order.
  std::vector<PtzLine> Ptz() const {
    static const std::regex kLine(R"(ptz channel (\d+) command (\d+) )");
    std::vector<PtzLine> lines;
    for (const std::string& e : m_server->Events()) {
      std::smatch m;
      if (std::regex_search(e, m, kLine)) {
        lines.push_back({std::stoi(m[1]), std::stoi(m[2])});
      }
    }
    return lines;
  }
  // The channels that got a movement (a command other than 0) from line `from` on.
  std::vector<int> MovedChannels(size_t from = 0) const {
    std::vector<int> channels;
    const std::vector<PtzLine> lines = Ptz();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].command != 0 && std::find(channels.begin(), channels.end(), lines[i].channel) == channels.end()) {
        channels.push_back(lines[i].channel);
      }
    }
    return channels;
  }
  // Every camera that was ever moved got a stop after its last movement.
  bool EveryCameraStopped() const {
    std::map<int, int> last;
    for (const PtzLine& line : Ptz()) {
      last[line.channel] = line.command;
    }
    for (const auto& [channel, command] : last) {
      if (command != 0) {
        return false;
      }
    }
    return true;
  }
  std::string PtzText() const {
    std::string text;
    for (const PtzLine& line : Ptz()) {
      text += " " + std::to_string(line.channel) + ":" + std::to_string(line.command);
    }
    return text;
  }

  // Runs xdotool in the background while the test's event loop goes on (GuiTestSession::Xdotool
  // waits for it with the loop stopped, which would queue every key until it ends).
  bool XdotoolWhileRunning(const QStringList& arguments, int timeoutMs) {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(m_session->Display()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("/usr/bin/xdotool"), arguments);
    if (!xdotool.waitForStarted(5000)) {
      return false;
    }
    const bool ended = m_session->ProcessUntil([&] { return xdotool.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
      xdotool.kill();
      xdotool.waitForFinished(5000);
      return false;
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
  }

  // Sessions of agent-sim that logged in on `channel` (from 0) and are still open: the count of
  // its accepted logins and channel switches to it is not enough, so the open sessions are counted
  // by agent-sim itself, in all.
  bool WaitForSessions(int count) {
    return m_session->ProcessUntil([&] { return m_server->SessionCount() == count; }, kTileWaitMs);
  }

  int m_pictureWidth = 352;
  int m_pictureHeight = 288;
  int m_menuTurns = 0;
};

// The layouts in turn, by the G key and by the menu's entries: each shows the list's channel in
// tile 0 and the following channels in the others, each live, at the rectangles of the layout
// formula; the choice is remembered in the viewer's own settings; back to 1 the single picture
// shows the list's channel, as it did before.
TEST_P(MainWindowGridTest, EveryLayoutShowsItsChannelsLiveInItsTiles) {
  constexpr int kChannels = 16;
  constexpr int kFirst = 2;  // the list's channel, from 0
  CMainDialog& window = OpenConnected(kChannels, kFirst);
  ASSERT_EQ(window.GridSide(), 1) << "layout 1 is the default";
  std::string why;
  EXPECT_TRUE(WaitForTiles(ExpectedChannels(1, kFirst, kChannels), &why)) << why;

  struct Step {
    const char* key;    // pressed, or null
    const char* entry;  // chosen from the context menu, or null
    int side;
  };
  const Step steps[] = {
      {"g", nullptr, 2},          {"g", nullptr, 3},          {"g", nullptr, 4},
      {"g", nullptr, 1},          {nullptr, "Grid 3 x 3", 3}, {"g", nullptr, 4},
      {nullptr, "Grid 2 x 2", 2}, {nullptr, "Grid 4 x 4", 4}, {nullptr, "Single picture", 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key != nullptr ? std::string("key ") + step.key : std::string(step.entry));
    if (step.key != nullptr) {
      ASSERT_TRUE(PressKey(step.key));
    } else {
      bool checked = true;
      ASSERT_TRUE(ChooseMenuEntry(QString::fromUtf8(step.entry), &checked)) << "no such entry";
      EXPECT_FALSE(checked) << "the entry of a layout not in force is not checked";
    }
    ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == step.side; }));
    EXPECT_EQ(window.TileCount(), step.side * step.side);
    EXPECT_EQ(window.FocusedTile(), 0) << "tile 0 is focused after a layout change";
    const QRect surface = window.Surface().rect();
    const std::vector<QRect> tiles = ExpectedTiles(step.side, surface.width(), surface.height());
    for (int k = 0; k < window.TileCount(); ++k) {
      const PictureRect r = window.TileRect(k);
      EXPECT_EQ(QRect(r.left, r.top, r.width, r.height), tiles[static_cast<size_t>(k)]) << "tile " << k;
      EXPECT_EQ(window.TileChannel(k), (kFirst + k) % kChannels + 1) << "tile " << k;
      EXPECT_NE(window.TilePlayer(k), nullptr) << "tile " << k;
    }
    EXPECT_EQ(&window.FocusedPlayer(), window.TilePlayer(0));
    EXPECT_EQ(&window.FocusedSession(), window.TileSession(0));
    EXPECT_TRUE(WaitForTiles(ExpectedChannels(step.side, kFirst, kChannels), &why)) << why;
    for (int k = 0; k < window.TileCount(); ++k) {
      ExpectPictureFitted(k);
    }
    EXPECT_TRUE(WaitForSessions(step.side * step.side)) << "one connection per tile, the old ones closed";
    EXPECT_EQ(ReadViewerNumber(kGridLayoutKey, 0), static_cast<uint32_t>(step.side));
    EXPECT_EQ(window.ChannelList().currentIndex(), kFirst) << "the list shows the focused tile's channel";
  }

  // The menu's entry of the layout in force is checked; the next window starts with it.
  ASSERT_TRUE(ChooseMenuEntry(QStringLiteral("Grid 3 x 3")));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 3; }));
  bool checked = false;
  ASSERT_TRUE(ChooseMenuEntry(QStringLiteral("Grid 3 x 3"), &checked));
  EXPECT_TRUE(checked);
  EXPECT_EQ(window.GridSide(), 3) << "choosing the layout in force keeps it";
  CloseWindow();
  CMainDialog& next = OpenWindow();
  EXPECT_EQ(next.GridSide(), 3);
}

// The remembered layout is read back as it was written, and anything but 1 to 4 as 1.
TEST_P(MainWindowGridTest, TheRememberedLayoutIsReadAsOneUnlessItIsTwoToFour) {
  StartServer();
  StoreServerSettings();
  const struct {
    uint32_t stored;
    int side;
  } cases[] = {{2, 2}, {4, 4}, {0, 1}, {5, 1}, {4294967295u, 1}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(WriteViewerNumber(kGridLayoutKey, c.stored));
    CMainDialog& window = OpenWindow();
    EXPECT_EQ(window.GridSide(), c.side);
    EXPECT_EQ(window.TileCount(), c.side * c.side);
    CloseWindow();
  }
}

// Six channels in a 3 x 3 grid: the list's channel 5 and the five after it around (6, 1, 2, 3,
// 4) in tiles 0 to 5; tiles 6 to 8 are dark with their label, with no session and no player, and
// agent-sim sees no request for a channel beyond its count.
TEST_P(MainWindowGridTest, AServerWithFewerChannelsThanTilesLeavesTheRestDark) {
  constexpr int kChannels = 6;
  constexpr int kFirst = 4;
  CMainDialog& window = OpenConnected(kChannels, kFirst);
  ASSERT_TRUE(ChooseMenuEntry(QStringLiteral("Grid 3 x 3")));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 3; }));
  const std::vector<int> expected = {5, 6, 1, 2, 3, 4, 0, 0, 0};
  ASSERT_EQ(expected, ExpectedChannels(3, kFirst, kChannels));
  std::string why;
  EXPECT_TRUE(WaitForTiles(expected, &why)) << why;
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(window.TileChannel(k), expected[static_cast<size_t>(k)]) << "tile " << k;
    EXPECT_EQ(window.TilePlayer(k) == nullptr, k >= kChannels) << "tile " << k;
    EXPECT_EQ(window.TileSession(k) == nullptr, k >= kChannels) << "tile " << k;
  }
  EXPECT_TRUE(WaitForSessions(kChannels));
  EXPECT_EQ(m_server->CountEvents("out of range"), 0);
  // A tap on a dark tile leaves the focus where it is; the grid goes on.
  ASSERT_TRUE(TapTile(7));
  m_session->ProcessFor(300);
  EXPECT_NE(window.FocusedTile(), 7) << "a dark tile has nothing to steer";
  EXPECT_TRUE(WaitForTiles(expected, &why)) << why;
}

// The focus moves by a tap; the pad's commands go to the focused tile's channel only, and every
// release stops it; a camera held moving by a key is stopped before the focus leaves its tile.
TEST_P(MainWindowGridTest, ATapMovesTheFocusAndThePadSteersTheFocusedTilesCameraOnly) {
  constexpr int kChannels = 4;
  CMainDialog& window = OpenConnected(kChannels, 0);
  ASSERT_TRUE(PressKey("g"));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  EXPECT_EQ(window.FocusedTile(), 0);
  EXPECT_TRUE(WaitForOutline(0)) << "tile 0 alone is outlined";

  // A tap on tile 3 focuses it, leaves the window as it is, and the list shows its channel.
  ASSERT_TRUE(TapTile(3));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 3; }));
  EXPECT_TRUE(WaitForOutline(3)) << "tile 3 alone is outlined";
  EXPECT_FALSE(window.isFullScreen()) << "a tap on another tile only focuses it";
  EXPECT_EQ(window.ChannelList().currentIndex(), 3);
  EXPECT_EQ(&window.FocusedPlayer(), window.TilePlayer(3));
  EXPECT_EQ(&window.FocusedSession(), window.TileSession(3));

  // Cell 0 pressed and held, then released: a stop and tilt up, then a stop, all on channel 3.
  const size_t before = Ptz().size();
  const QPoint cell0 = CellCentre(0);
  ASSERT_TRUE(m_session->Xdotool(
      {"mousemove", "--sync", std::to_string(cell0.x()), std::to_string(cell0.y()), "mousedown", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= before + 2; })) << PtzText();
  ASSERT_TRUE(m_session->Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return Ptz().size() >= before + 3; })) << PtzText();
  m_session->ProcessFor(200);  // that no other command follows can only be waited for, briefly
  std::vector<PtzLine> lines = Ptz();
  ASSERT_EQ(lines.size(), before + 3) << PtzText();
  const int expectedCommands[] = {0, 11, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[before + i].channel, 3) << "line " << i << ":" << PtzText();
    EXPECT_EQ(lines[before + i].command, expectedCommands[i]) << "line " << i << ":" << PtzText();
  }

  // Tile 1 focused; the Up key held moves its camera (channel 1); a tap on tile 2 while it is
  // still held stops that camera before tile 2 is focused.
  ASSERT_TRUE(TapTile(1));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 1; }));
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);
  const size_t held = Ptz().size();
  ASSERT_TRUE(m_session->Xdotool({"keydown", "Up"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    const std::vector<PtzLine> now = Ptz();
    return now.size() > held && now.back().channel == 1 && now.back().command == 11;
  })) << PtzText();
  ASSERT_TRUE(window.Motion().Moving());
  ASSERT_TRUE(TapTile(2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 2; }));
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    const std::vector<PtzLine> now = Ptz();
    for (size_t i = held; i < now.size(); ++i) {
      if (now[i].channel == 1 && now[i].command == 0 && i > held) {
        return true;
      }
    }
    return false;
  })) << "the old tile's camera goes on moving:"
      << PtzText();
  ASSERT_TRUE(m_session->Xdotool({"keyup", "Up"}));
  m_session->ProcessFor(300);
  EXPECT_TRUE(EveryCameraStopped()) << PtzText();
  EXPECT_FALSE(window.Motion().Moving());
  const std::vector<int> moved = MovedChannels(before);
  for (int channel : moved) {
    EXPECT_TRUE(channel == 3 || channel == 1) << "channel " << channel << " moved:" << PtzText();
  }
  EXPECT_EQ(window.FocusedTile(), 2);
  EXPECT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << "the tiles keep their channels:" << why;
}

// A choice in the channel list changes the focused tile's channel; the other tiles keep theirs,
// and a channel another tile shows is simply shown by the focused tile too.
TEST_P(MainWindowGridTest, TheChannelListChangesTheFocusedTilesChannelOnly) {
  constexpr int kChannels = 8;
  CMainDialog& window = OpenConnected(kChannels, 0);
  ASSERT_TRUE(PressKey("g"));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  ASSERT_TRUE(TapTile(2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 2; }));

  ChooseChannel(6);
  EXPECT_TRUE(WaitForTiles({1, 2, 7, 4}, &why)) << why;
  EXPECT_EQ(window.TileChannel(2), 7);
  EXPECT_EQ(window.FocusedTile(), 2) << "the focus stays on the tile";
  EXPECT_EQ(window.ChannelList().currentIndex(), 6);
  EXPECT_EQ(m_server->CountEvents("channel request 2 -> 6 accepted"), 1);

  ChooseChannel(0);
  EXPECT_TRUE(WaitForTiles({1, 2, 1, 4}, &why)) << why;
  EXPECT_EQ(window.TileChannel(0), 1);
  EXPECT_EQ(window.TileChannel(2), 1);

  // The focus back on tile 1: the list follows it, and the pad steers channel 1 (from 0: 1).
  ASSERT_TRUE(TapTile(1));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 1; }));
  EXPECT_EQ(window.ChannelList().currentIndex(), 1);
}

// A tap on the focused tile toggles full screen of the whole grid: the tiles divide the screen,
// each still showing its channel; a second tap on the focused tile brings the window back.
TEST_P(MainWindowGridTest, ATapOnTheFocusedTileTogglesFullScreenOfTheGrid) {
  constexpr int kChannels = 4;
  CMainDialog& window = OpenConnected(kChannels, 1);
  const QRect normalSurface = window.Surface().geometry();
  ASSERT_TRUE(ChooseMenuEntry(QStringLiteral("Grid 2 x 2")));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(WaitForTiles({2, 3, 4, 1}, &why)) << why;
  ASSERT_TRUE(TapTile(3));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 3; }));

  ASSERT_TRUE(TapTile(3));
  const QRect screenRect(0, 0, GetParam().width, GetParam().height);
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == screenRect; }))
      << "no full screen after a tap on the focused tile";
  EXPECT_TRUE(window.isFullScreen());
  const std::vector<QRect> full = ExpectedTiles(2, screenRect.width(), screenRect.height());
  for (int k = 0; k < 4; ++k) {
    const PictureRect r = window.TileRect(k);
    EXPECT_EQ(QRect(r.left, r.top, r.width, r.height), full[static_cast<size_t>(k)]) << "tile " << k;
  }
  EXPECT_TRUE(WaitForTiles({2, 3, 4, 1}, &why)) << "in full screen:" << why;
  EXPECT_EQ(window.FocusedTile(), 3);

  ASSERT_TRUE(TapTile(3));
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    return window.Surface().geometry() == normalSurface && !window.isFullScreen();
  })) << "the window stays in full screen";
  const std::vector<QRect> normal = ExpectedTiles(2, normalSurface.width(), normalSurface.height());
  for (int k = 0; k < 4; ++k) {
    const PictureRect r = window.TileRect(k);
    EXPECT_EQ(QRect(r.left, r.top, r.width, r.height), normal[static_cast<size_t>(k)]) << "tile " << k;
  }
  EXPECT_TRUE(WaitForTiles({2, 3, 4, 1}, &why)) << "back in the window:" << why;
}

// One channel's encoder stalls (its connection open and silent): its tile keeps its last picture
// while the three others' counters go on advancing on the screen.
TEST_P(MainWindowGridTest, AStalledTileDoesNotHoldBackTheOthers) {
  constexpr int kChannels = 4;
  constexpr int kStallAfter = 40;
  agentsim::Options options;
  options.stallChannel = 1;  // tile 1's
  options.stallAfterFrames = kStallAfter;
  CMainDialog& window = OpenConnected(kChannels, 0, options);
  ASSERT_TRUE(PressKey("g"));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("channel 1: stalled") == 1; }, kTileWaitMs));

  // From a screen after the stall: tiles 0, 2 and 3 each show 50 more pictures; tile 1 never
  // shows a picture past the stall.
  std::vector<int> start(4, -1);
  std::vector<int> advanced(4, 0);
  int stalledSeen = -1;
  const bool ok = m_session->ProcessUntil(
      [&] {
        const QImage screen = m_session->GrabScreen();
        bool all = true;
        for (int k = 0; k < 4; ++k) {
          const TileReading seen = ReadTile(screen, k);
          if (k == 1) {
            if (seen.counter >= 0) {
              stalledSeen = std::max(stalledSeen, seen.counter);
            }
            continue;
          }
          if (seen.channel == k + 1 && seen.counter >= 0) {
            if (start[static_cast<size_t>(k)] < 0) {
              start[static_cast<size_t>(k)] = seen.counter;
            }
            advanced[static_cast<size_t>(k)] =
                (seen.counter - start[static_cast<size_t>(k)] + int{agentsim::kCounterModulo}) %
                int{agentsim::kCounterModulo};
          }
          all = all && advanced[static_cast<size_t>(k)] >= 50;
        }
        return all;
      },
      kTileWaitMs);
  EXPECT_TRUE(ok) << "pictures shown since the stall: tile 0 " << advanced[0] << ", tile 2 " << advanced[2]
                  << ", tile 3 " << advanced[3];
  EXPECT_LT(stalledSeen, kStallAfter) << "the stalled tile showed a picture it never got";
  EXPECT_EQ(window.TileChannel(1), 2);
  EXPECT_EQ(m_server->SessionCount(), 4) << "nobody gave up on the stalled tile's connection";
}

// The server closes every connection at once and comes back on its port a moment later: every
// tile's picture turns stale on its own, and every tile comes back by itself with its own channel
// (one login per tile on its channel), each on its own session's reconnect budget.
TEST_P(MainWindowGridTest, EveryTileComesBackByItselfAfterTheServerClosedEveryConnection) {
  constexpr int kChannels = 4;
  CMainDialog& window = OpenConnected(kChannels, 0);
  ASSERT_TRUE(PressKey("g"));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  const uint16_t port = m_server->Port();
  m_server->Stop();
  // A stale picture is dimmed: its bands no longer read as black and white.
  EXPECT_TRUE(m_session->ProcessUntil([&] {
    const QImage screen = m_session->GrabScreen();
    for (int k = 0; k < 4; ++k) {
      if (ReadTile(screen, k).counter >= 0) {
        return false;
      }
    }
    return true;
  })) << "a tile still shows its picture as live";
  m_session->ProcessFor(500);
  agentsim::Options options;
  options.port = port;
  options.channels = kChannels;
  options.channelBand = true;
  StartServer(options);
  ASSERT_EQ(m_server->Port(), port);
  EXPECT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_EQ(m_server->CountEvents("login user=demo channel=" + std::to_string(channel) + " accepted"), 1)
        << "channel " << channel;
  }
  EXPECT_TRUE(WaitForSessions(4));
  EXPECT_EQ(window.GridSide(), 2);
}

// Back to layout 1 from a grid: one session, one player, the single picture of the list's channel
// in the whole video area, and a tap toggles full screen as it always did.
TEST_P(MainWindowGridTest, BackToOneIsTheSinglePictureOfTheFocusedTile) {
  constexpr int kChannels = 4;
  CMainDialog& window = OpenConnected(kChannels, 0);
  ASSERT_TRUE(PressKey("g"));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  std::string why;
  ASSERT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  ASSERT_TRUE(ChooseMenuEntry(QStringLiteral("Single picture")));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 1; }));
  EXPECT_EQ(window.TileCount(), 1);
  EXPECT_TRUE(WaitForSessions(1));
  const PictureRect whole = window.TileRect(0);
  EXPECT_EQ(QRect(whole.left, whole.top, whole.width, whole.height), window.Surface().rect());
  EXPECT_TRUE(WaitForTiles({1}, &why)) << why;
  const int counter = WaitForCounter(-1);
  EXPECT_GE(counter, 0) << "no single picture where today's window shows it";
  EXPECT_GE(WaitForCounter(counter), 0) << "the single picture is not live";
  EXPECT_TRUE(WaitForOutline(-1)) << "no outline around the single picture";

  const QRect normal = window.Surface().geometry();
  ASSERT_TRUE(TapTile(0));
  const QRect screenRect(0, 0, GetParam().width, GetParam().height);
  EXPECT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == screenRect; }));
  ASSERT_TRUE(m_session->Click(QPoint(GetParam().width / 2, GetParam().height / 2)));
  EXPECT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry() == normal; }));
}

// G before the stream: pressed with Connect, it takes effect once and every tile comes up with its
// channel; pressed while the settings dialog is open, it changes nothing under the dialog, or the
// layout it gives is whole once the dialog is gone.
TEST_P(MainWindowGridTest, GWhileConnectingAndWhileTheSettingsDialogIsOpen) {
  constexpr int kChannels = 9;
  CMainDialog& window = OpenOn(kChannels, 0);
  const LayoutRect& button = window.Layout().connectButton;
  const QPoint connect = OnScreen((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  // Connect and two G presses in one go: the events reach the window one after the other, the
  // connection still being made.
  ASSERT_TRUE(m_session->Xdotool({"mousemove", "--sync", std::to_string(connect.x()), std::to_string(connect.y()),
                                  "click", "1", "key", "g", "key", "g"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 3; }));
  std::string why;
  EXPECT_TRUE(WaitForTiles(ExpectedChannels(3, 0, kChannels), &why)) << why;
  EXPECT_TRUE(WaitForSessions(9));

  // The settings dialog opened by its button; G pressed in it; the dialog cancelled.
  bool ran = false;
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == &window || !dialog->isVisible() || !dialog->isActiveWindow()) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    m_session->ProcessFor(50);
    EXPECT_TRUE(PressKey("g"));
    m_session->ProcessFor(300);
    dialog->reject();
    ran = true;
  });
  timer->start(20);
  const LayoutRect& settings = window.Layout().settingsButton;
  ASSERT_TRUE(ClickWindow((settings.left + settings.right) / 2, (settings.top + settings.bottom) / 2));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return ran; }, 20000)) << "the settings dialog did not open";
  ASSERT_TRUE(m_session->ProcessUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  const int side = window.GridSide();
  EXPECT_TRUE(side == 3 || side == 4) << side;
  EXPECT_TRUE(WaitForTiles(ExpectedChannels(side, 0, kChannels), &why)) << why;
  EXPECT_TRUE(WaitForSessions(std::min(side * side, kChannels)));
  EXPECT_TRUE(EveryCameraStopped()) << PtzText();
}

// Forty G presses, twenty a second, with the pad's tilt held all the while: no crash and no hang,
// no camera left moving, and at the end (layout 2, 41 presses from 1) every tile shows its own
// channel with one session each.
TEST_P(MainWindowGridTest, TwentyLayoutChangesASecondLeaveAWholeGridAndNoCameraMoving) {
  constexpr int kChannels = 16;
  CMainDialog& window = OpenConnected(kChannels, 0);
  const QPoint cell0 = CellCentre(0);
  ASSERT_TRUE(m_session->Xdotool(
      {"mousemove", "--sync", std::to_string(cell0.x()), std::to_string(cell0.y()), "mousedown", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return MovedChannels().size() == 1; })) << PtzText();
  ASSERT_TRUE(XdotoolWhileRunning({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                                   QStringLiteral("--repeat"), QStringLiteral("41"), QStringLiteral("g")},
                                  60000))
      << "the presses did not end";
  ASSERT_TRUE(m_session->Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; })) << window.GridSide();
  std::string why;
  EXPECT_TRUE(WaitForTiles({1, 2, 3, 4}, &why)) << why;
  EXPECT_TRUE(WaitForSessions(4)) << "sessions left over: " << m_server->SessionCount();
  EXPECT_TRUE(m_session->ProcessUntil([&] { return EveryCameraStopped(); })) << PtzText();
  EXPECT_FALSE(window.Motion().Moving());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(window.TileChannel(k), k + 1) << "tile " << k;
  }
}

const ScreenSize kGridScreens[] = {{480, 640}, {1280, 1024}};
INSTANTIATE_TEST_SUITE_P(Screens, MainWindowGridTest, ::testing::ValuesIn(kGridScreens), ScreenSizeName);

}  // namespace
