// The grid of cameras in the real window against agent-sim, driven by real keys and taps: every
// tile shows a live picture of its own channel, a tap moves the focus and the pad's commands go to
// the focused tile's channel only, a tile beyond the server's channels stays dark with its label,
// and the layout comes back to the one picture.
#include <QApplication>
#include <QComboBox>
#include <QImage>

#include <string>
#include <vector>

#include "platform/StringIds.h"
#include "platform/qt/QtConversions.h"
#include "playback/VideoDisplay.h"
#include "playback/VideoPlayer.h"
#include "session/ReconnectPolicy.h"
#include "session/ViewerSession.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/CameraMotion.h"
#include "ui/PtzPad.h"
#include "ui/TileLayout.h"
#include "ui/VideoSurface.h"

namespace {

class TileGridTest : public MainWindowFixture {
 protected:
  CMainDialog& OpenConnected(int channels) {
    agentsim::Options options;
    options.channels = channels;
    StartServer(options);
    StoreServerSettings(channels, 0);
    CMainDialog& window = OpenWindow();
    const LayoutRect& button = window.Layout().connectButton;
    EXPECT_TRUE(ClickWindow((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    EXPECT_GE(WaitForCounter(-1), 0) << "no picture after Connect";
    return window;
  }
  bool PressG() { return m_session->Xdotool({"key", "g"}); }
  // Tile k on the screen, inside its frame.
  QRect TileOnScreen(int k) const {
    const PictureRect tile = m_window->TileRect(k);
    const int border = VideoDisplay::kTileBorder;
    return QRect(m_window->Surface().mapToGlobal(QPoint(tile.left + border, tile.top + border)),
                 QSize(tile.width - 2 * border, tile.height - 2 * border));
  }
  // Where lit tile k shows its picture on the screen: its area inside the frame, and there the
  // place the display fitted the picture to (in proportion on a desktop).
  QRect PictureOfTile(int k) const {
    VideoPlayer* player = m_window->TilePlayer(k);
    if (player == nullptr) {
      return QRect();
    }
    const PictureRect area = player->Display().TileArea();
    const PictureRect place = player->Display().PictureArea();
    if (area.width <= 0 || place.width <= 0) {
      return TileOnScreen(k);
    }
    return QRect(m_window->Surface().mapToGlobal(QPoint(area.left + place.left, area.top + place.top)),
                 QSize(place.width, place.height));
  }
  // Waits until every tile in `tiles` shows a readable counter, twice, a later one the second time.
  bool AllTilesLive(const std::vector<int>& tiles) {
    std::vector<int> first(tiles.size(), -1);
    std::vector<bool> advanced(tiles.size(), false);
    return m_session->ProcessUntil([&] {
      const QImage screen = m_session->GrabScreen();
      bool all = true;
      for (size_t i = 0; i < tiles.size(); ++i) {
        const int counter = CounterIn(screen, PictureOfTile(tiles[i]));
        if (counter >= 0 && first[i] < 0) {
          first[i] = counter;
        } else if (counter > first[i] && first[i] >= 0) {
          advanced[i] = true;
        }
        all = all && advanced[i];
      }
      return all;
    });
  }
  int LoginsOn(int channel) { return m_server->CountEvents("channel=" + std::to_string(channel) + " accepted"); }
  int PtzOn(int channel) { return m_server->CountEvents("ptz channel " + std::to_string(channel) + " "); }
};

TEST_P(TileGridTest, TwoByTwoShowsFourLiveChannelsAndTheLayoutCyclesBackToOnePicture) {
  CMainDialog& window = OpenConnected(4);
  ASSERT_TRUE(PressG());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 2; }));
  EXPECT_EQ(window.TileCount(), 4);
  EXPECT_EQ(window.FocusedTile(), 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(window.TileChannel(k), k + 1);
    ASSERT_NE(window.TilePlayer(k), nullptr);
  }
  EXPECT_TRUE(AllTilesLive({0, 1, 2, 3}));
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_TRUE(m_session->ProcessUntil([&] { return LoginsOn(channel) >= 1; })) << "channel " << channel;
  }
  // 3 x 3, 4 x 4, and back to the one picture, which shows the list's channel live.
  ASSERT_TRUE(PressG());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 3; }));
  EXPECT_EQ(window.TileChannel(4), 0);
  EXPECT_EQ(window.TilePlayer(4), nullptr);
  ASSERT_TRUE(PressG());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 4; }));
  ASSERT_TRUE(PressG());
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.GridSide() == 1; }));
  EXPECT_EQ(window.TileCount(), 1);
  ASSERT_NE(window.TilePlayer(0), nullptr);
  const int counter = WaitForCounter(-1);
  EXPECT_GE(counter, 0);
  EXPECT_GT(WaitForCounter(counter), counter);
}

TEST_P(TileGridTest, ATapFocusesATileAndThePadSteersItsChannelOnly) {
  CMainDialog& window = OpenConnected(4);
  window.SetGridSide(2);
  ASSERT_TRUE(AllTilesLive({0, 1, 2, 3}));
  const QPoint tile3 = TileOnScreen(3).center();
  ASSERT_TRUE(m_session->Click(tile3));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 3; }));
  EXPECT_EQ(window.ChannelList().currentIndex(), 3);
  // The outline moved: tile 3's frame is the outline's colour, tile 0's is not.
  const QImage screen = m_session->GrabScreen();
  const QRect inner3 = TileOnScreen(3);
  const QRect inner0 = TileOnScreen(0);
  EXPECT_EQ(screen.pixel(inner3.left() - 1, inner3.center().y()), qRgb(255, 204, 0));
  EXPECT_NE(screen.pixel(inner0.left() - 1, inner0.center().y()), qRgb(255, 204, 0));

  const int before[4] = {PtzOn(0), PtzOn(1), PtzOn(2), PtzOn(3)};
  const LayoutRect cell = window.Pad().CellRect(0);
  const QPoint at = OnScreen((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  ASSERT_TRUE(
      m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "mousedown", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("ptz channel 3 command 11") >= 1; }));
  ASSERT_TRUE(m_session->Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return PtzOn(3) >= before[3] + 3; }));
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_EQ(PtzOn(channel), before[channel]) << "channel " << channel;
  }
}

TEST_P(TileGridTest, ATapOnTheFocusedTileTogglesFullScreenOfTheWholeGrid) {
  CMainDialog& window = OpenConnected(4);
  window.SetGridSide(2);
  ASSERT_TRUE(AllTilesLive({0, 1, 2, 3}));
  const QSize screen(GetParam().width, GetParam().height);
  ASSERT_TRUE(m_session->Click(TileOnScreen(0).center()));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.Surface().geometry().size() == screen; }));
  EXPECT_TRUE(AllTilesLive({0, 1, 2, 3}));
  EXPECT_EQ(window.FocusedTile(), 0);
  // A tap on another tile in full screen moves the focus and stays in full screen.
  ASSERT_TRUE(m_session->Click(TileOnScreen(1).center()));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return window.FocusedTile() == 1; }));
  EXPECT_EQ(window.Surface().geometry().size(), screen);
  ASSERT_TRUE(m_session->Click(TileOnScreen(1).center()));
  ASSERT_TRUE(
      m_session->ProcessUntil([&] { return window.Surface().geometry() == ToQRect(window.Layout().videoSurface); }));
  EXPECT_TRUE(AllTilesLive({0, 1, 2, 3}));
}

// Twenty layout changes a second while the tiles connect, a camera held on the pad meanwhile:
// the last layout's tiles all come live, and no camera is left moving.
TEST_P(TileGridTest, TwentyLayoutChangesASecondEndInALiveGridWithNoCameraMoving) {
  CMainDialog& window = OpenConnected(4);
  const LayoutRect cell = window.Pad().CellRect(0);
  const QPoint at = OnScreen((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  ASSERT_TRUE(
      m_session->Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "mousedown", "1"}));
  ASSERT_TRUE(m_session->ProcessUntil([&] { return m_server->CountEvents("command 11") >= 1; }));
  int side = 1;
  for (int change = 0; change < 41; ++change) {
    side = NextGridSide(side);
    window.SetGridSide(side);
    m_session->ProcessFor(50);
  }
  ASSERT_TRUE(m_session->Xdotool({"mouseup", "1"}));
  ASSERT_EQ(window.GridSide(), 2);
  EXPECT_TRUE(AllTilesLive({0, 1, 2, 3}));
  EXPECT_FALSE(window.Motion().Moving());
  // The last PTZ command of every session is a stop.
  const std::vector<std::string> events = m_server->Events();
  std::string last;
  for (const std::string& e : events) {
    if (e.find(" ptz ") != std::string::npos) {
      last = e;
    }
  }
  EXPECT_NE(last.find("(stop)"), std::string::npos) << last;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(window.TileChannel(k), k + 1);
  }
}

TEST_P(TileGridTest, TilesBeyondTheServersChannelsStayDarkWithTheirLabel) {
  CMainDialog& window = OpenConnected(3);
  window.SetGridSide(2);
  EXPECT_EQ(window.TileChannel(3), 0);
  EXPECT_EQ(window.TilePlayer(3), nullptr);
  EXPECT_EQ(window.TileSession(3), nullptr);
  ASSERT_TRUE(AllTilesLive({0, 1, 2}));
  // The dark tile shows white text on black, nothing else.
  const QRect dark = TileOnScreen(3);
  int white = 0;
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    white = CountColour(m_session->GrabScreen(), dark, qRgb(255, 255, 255), 40);
    return white > 10;
  }));
  const QImage screen = m_session->GrabScreen();
  EXPECT_EQ(screen.pixel(dark.left() + 1, dark.top() + 1), qRgb(0, 0, 0));
  // A tap on it moves nothing.
  ASSERT_TRUE(m_session->Click(dark.center()));
  m_session->ProcessFor(200);
  EXPECT_EQ(window.FocusedTile(), 0);
}

// The desktop window resized through the X server, as a window manager would: every tile follows
// the new video area at once and goes on live there.
TEST_P(TileGridTest, OnADesktopTheTilesFollowTheWindowsResize) {
  if (GetParam().width <= 800) {
    GTEST_SKIP() << "the device screen's window keeps its size";
  }
  CMainDialog& window = OpenConnected(4);
  window.SetGridSide(2);
  ASSERT_TRUE(AllTilesLive({0, 1, 2, 3}));
  const QRect before = window.geometry();
  const QRect after(before.x(), before.y(), before.width() + 200, before.height() + 150);
  const std::string id = std::to_string(window.winId());
  ASSERT_TRUE(m_session->Xdotool({"windowsize", id, std::to_string(after.width()), std::to_string(after.height())}));
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    return window.geometry().size() == after.size() &&
           window.Surface().geometry() == ToQRect(window.Layout().videoSurface) &&
           window.TilePlayer(3)->Display().TileArea().left + window.TilePlayer(3)->Display().TileArea().width ==
               window.Surface().width() - VideoDisplay::kTileBorder;
  }));
  EXPECT_TRUE(AllTilesLive({0, 1, 2, 3}));
}

// A server that refuses every login: each tile's round ends at its refusal; only the focused tile
// asks the user, once, and the window goes on.
TEST_P(TileGridTest, RefusedLoginsEndEachTilesRoundAndOnlyTheFocusedTileAsks) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kRefuseLogin;
  StartServer(options);
  StoreServerSettings(4, 0);
  CMainDialog& window = OpenWindow();
  QString text;
  AnswerNextMessageBox("Return", &text);
  window.SetGridSide(2);
  ASSERT_TRUE(m_session->ProcessUntil([&] {
    for (int k = 0; k < 4; ++k) {
      if (window.TileSession(k)->Reconnect().stopped != ReconnectPolicy::StopReason::kLoginRefused) {
        return false;
      }
    }
    return true;
  }));
  EXPECT_EQ(text, QString::fromStdU16String(m_language.Load(str::kLoginFailed)));
  m_session->ProcessFor(300);  // time for a second box, which must not come
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // One login a tile, each on its own channel, each refused once.
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(m_server->CountEvents("channel=" + std::to_string(channel) + " refused"), 1) << channel;
  }
  window.SetGridSide(1);
  EXPECT_EQ(window.GridSide(), 1);
  EXPECT_NE(window.TileSession(0), nullptr);
}

// A server that closes every connection after a few packets: every tile reconnects by itself, each
// on its own round, and each tile's picture comes back with its own channel.
TEST_P(TileGridTest, EveryTileReconnectsOnItsOwnWhenTheServerClosesEveryConnection) {
  agentsim::Options options;
  options.fault.mode = agentsim::Fault::Mode::kCloseAfter;
  options.fault.value = 60;
  StartServer(options);
  StoreServerSettings(4, 0);
  CMainDialog& window = OpenWindow();
  window.SetGridSide(2);
  ASSERT_TRUE(m_session->ProcessUntil(
      [&] {
        for (int k = 0; k < 4; ++k) {
          if (window.TileSession(k)->StartsMade() < 3 || LoginsOn(k) < 3) {
            return false;
          }
        }
        return true;
      },
      30000));
  for (int k = 0; k < 4; ++k) {
    const ViewerSession::ReconnectState state = window.TileSession(k)->Reconnect();
    EXPECT_LT(state.attemptsLeft, ReconnectPolicy::kBudget) << "tile " << k;
    EXPECT_EQ(state.stopped, ReconnectPolicy::StopReason::kNone) << "tile " << k;
    EXPECT_GE(LoginsOn(k), 3) << "channel " << k;
    EXPECT_EQ(window.TileChannel(k), k + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, TileGridTest, ::testing::Values(ScreenSize{480, 640}, ScreenSize{1280, 1024}),
                         ScreenSizeName);

}  // namespace
