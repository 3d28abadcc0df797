// The grid of several cameras: the tiles of the main window's video area beyond the single picture
// (layouts 2 x 2, 3 x 3, 4 x 4, TileLayout). Every lit tile is a session of its own (ViewerSession:
// its own connection and login to the stored server on its own channel, its own frame queue,
// connection thread and reconnect budget) shown by a player of its own (VideoPlayer: its own
// decoding thread and display), whose display is a tile of the process's one video surface
// (VideoDisplay::SetTile, SharedVideoSurface). Tiles share nothing else: a stalled or lost tile
// holds no other back. A tile beyond the server's channel count is dark: no session, no player,
// only its short label ("No channel"), drawn by the shared surface with every mode it sets.
//
// The window decides what the tiles' events mean (the focused tile's status texts go to the
// status line, the others' are dropped; see CMainDialog): each tile's events reach it on the UI
// thread with the tile's number, and only while the tile belongs to the grid in force.
//
// Ending tiles: a layout change, a rebuild and the window's end retire the tiles at once on the UI
// thread (their displays and hosts never draw or lay out again, their events are dropped) and hand
// them to the grid's ending thread ("tile-end"), which stops each session (joining its threads)
// and then its player, in the order they came. The UI thread never waits for a tile's threads,
// except at the grid's destruction, which the window does after closing its gate (every blocking
// call of those threads onto the UI thread then returns at once). The single picture's session and
// player are ended there as well (Retire).
//
// Threads: UI thread, except where said.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "platform/qt/UiThreadGate.h"
#include "playback/PictureFit.h"
#include "playback/VideoLabel.h"
#include "playback/VideoWindowHost.h"
#include "session/ConnectionStore.h"

class PlayerObserver;
class StreamDump;
class StringTable;
class ViewerSession;
class VideoPlayer;

class TileGrid {
 public:
  // A session and its player with what they borrow (observer, host), to be ended together. The
  // owner's extra end step runs first on the ending thread (null: none).
  struct Pair {
    std::unique_ptr<PlayerObserver> events;  // may be null (the window's own events)
    std::unique_ptr<VideoWindowHost> host;   // may be null (the window's own host)
    std::unique_ptr<ViewerSession> session;
    std::unique_ptr<VideoPlayer> player;
  };

  // What a tile needs of the window; every callback runs on the UI thread.
  struct Window {
    UiThreadGate* gate = nullptr;
    const StringTable* strings = nullptr;
    ConnectionStore* store = nullptr;
    uint64_t videoWindowId = 0;
    VideoWindowHost::Size fallbackScreen;
    std::function<void(int tile, const std::u16string& text)> statusText;
    std::function<void(int tile)> linkDown;
    std::function<void(int tile)> loginRefused;
    std::function<void(bool fullScreen)> setFullScreenLayout;
    std::function<void(int32_t left, int32_t top, int32_t width, int32_t height)> moveVideoWindow;
    std::function<VideoWindowHost::Size()> screenSize;
    std::function<LabelBitmap(const LabelText& text, int32_t maxWidth)> renderLabel;
  };

  // How the tiles of a new grid start.
  struct Setup {
    int side = 1;
    std::vector<int> channelIndexes;  // side * side list indexes, -1 for a dark tile
    StreamDump* dump = nullptr;       // tile 0's only (one writer a file)
    bool keepReconnecting = false;
    PictureFit fit = PictureFit::kStretch;
    std::string documentsFolder;
    // The video area the players are laid out in (the window's normal video rectangle).
    int32_t videoLeft = 0, videoTop = 0, videoRight = 0, videoBottom = 0;
    bool fullScreen = false;
    LabelBitmap darkLabel;
  };

  explicit TileGrid(Window window);
  // Retires every tile and ends them all, with everything handed over before (see above).
  ~TileGrid();
  TileGrid(const TileGrid&) = delete;
  TileGrid& operator=(const TileGrid&) = delete;

  // Retires the tiles in force and makes the new grid's (side 2 to 4); the players are started and
  // the lit sessions ready for their start (Connect is the window's). Nothing for side 1.
  void Build(const Setup& setup);
  // Retires every tile (the grid is empty afterwards).
  void Clear();
  // Hands a pair the window owned to the ending thread (the single picture's). Its host and events
  // must already be quiet.
  void Retire(Pair pair) EXCLUDES(m_endLock);

  int Side() const { return m_side; }
  int Count() const { return static_cast<int>(m_tiles.size()); }
  // Null for a dark tile or a k outside the grid.
  ViewerSession* Session(int k) const;
  VideoPlayer* Player(int k) const;
  int ChannelIndex(int k) const;  // -1 for a dark tile
  void SetChannelIndex(int k, int index);

 private:
  class TileHost;
  class TileEvents;
  struct Tile;

  void EndLoop() EXCLUDES(m_endLock);
  void RetireTile(Tile& tile);

  const Window m_window;
  int m_side = 1;
  std::vector<std::unique_ptr<Tile>> m_tiles;

  // The ending thread and what waits for it.
  Lock m_endLock;
  Condition m_endChanged;
  std::deque<Pair> m_toEnd GUARDED_BY(m_endLock);
  bool m_stopEnding GUARDED_BY(m_endLock) = false;
  std::thread m_ender;
};
