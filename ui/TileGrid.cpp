/*
 * Shows a square grid of live pictures, with a session and a player for each tile that has a
 * channel. Build makes the tiles; their calls to the window go through TileHost and TileEvents,
 * which wait for the UI thread at the window's gate. Clear sets each tile's retired flag, which
 * turns such calls away, and queues its pair for the ender thread, so the UI thread need not wait
 * while a pair is stopped. Only the destructor waits, by joining the ender once the queue is
 * empty.
 */
#include "ui/TileGrid.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <utility>

#include "playback/FrameQueue.h"
#include "playback/PlayerObserver.h"
#include "playback/SharedVideoSurface.h"
#include "playback/VideoPlayer.h"
#include "session/SessionObserver.h"
#include "session/ViewerSession.h"
#include "ui/TileLayout.h"

namespace {

// Runs work on the UI thread through the window's gate and waits for it, unless the tile is
// retired: looked at before the call and again on the UI thread, where tiles are retired.
void CallWhileInForce(const TileGrid::Window& window, const std::atomic<bool>& retired,
                      const std::function<void()>& work) {
  if (retired.load()) {
    return;
  }
  window.gate->Call([&] {
    // The tile may have been retired while this call waited for its turn at the gate.
    if (!retired.load()) {
      work();
    }
    return intptr_t{0};
  });
}

}  // namespace

// A tile's half of its player's layout requests, carried onto the UI thread through the window's
// gate while the tile is in force; once retired, nothing (the screen reported as the fallback).
class TileGrid::TileHost final : public VideoWindowHost {
 public:
  TileHost(const Window& window, std::shared_ptr<std::atomic<bool>> retired)
      : m_window(window), m_retired(std::move(retired)) {}

  void SetFullScreenLayout(bool fullScreen) override {
    Call([&] { m_window.setFullScreenLayout(fullScreen); });
  }
  void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Call([&] { m_window.moveVideoWindow(left, top, width, height); });
  }
  Size ScreenSize() override {
    // Stays the answer when the tile is retired and the call below does nothing.
    Size size = m_window.fallbackScreen;
    Call([&] { size = m_window.screenSize(); });
    return size;
  }
  // A plain value of the window, read on the caller's own thread without the gate.
  uint64_t VideoWindowId() override { return m_window.videoWindowId; }
  LabelBitmap RenderLabel(const LabelText& text, int32_t maxWidth) override {
    LabelBitmap bitmap;
    Call([&] { bitmap = m_window.renderLabel(text, maxWidth); });
    return bitmap;
  }

 private:
  void Call(const std::function<void()>& work) { CallWhileInForce(m_window, *m_retired, work); }

  // The grid's own member: the grid's destructor joins the ender, which destroys the retired
  // hosts, before this goes.
  const Window& m_window;
  const std::shared_ptr<std::atomic<bool>> m_retired;
};

// A tile's session and player events, carried onto the UI thread with the tile's number while the
// tile is in force; the calls that wait return at once once it is retired.
class TileGrid::TileEvents final : public SessionObserver, public PlayerObserver {
 public:
  TileEvents(const Window& window, int tile, std::shared_ptr<std::atomic<bool>> retired)
      : m_window(window), m_tile(tile), m_retired(std::move(retired)) {}

  void OnStatusText(std::u16string text) override {
    Call([&] { m_window.statusText(m_tile, text); });
  }
  void OnLinkDown() override {
    Call([&] { m_window.linkDown(m_tile); });
  }
  void OnLoginRefused() override {
    Call([&] { m_window.loginRefused(m_tile); });
  }

 private:
  void Call(const std::function<void()>& work) { CallWhileInForce(m_window, *m_retired, work); }

  const Window& m_window;
  const int m_tile;
  const std::shared_ptr<std::atomic<bool>> m_retired;
};

// A dark tile keeps channelIndex -1 and an empty pair. The flag is shared because the host and the
// events still read it on their way through the ender, after the tile itself is deleted.
struct TileGrid::Tile {
  int channelIndex = -1;
  std::shared_ptr<std::atomic<bool>> retired = std::make_shared<std::atomic<bool>>(false);
  Pair pair;
};

TileGrid::TileGrid(Window window) : m_window(std::move(window)) {
  m_ender = std::thread([this] { EndLoop(); });
}

TileGrid::~TileGrid() {
  Clear();
  {
    LockGuard guard(m_endLock);
    m_stopEnding = true;
  }
  m_endChanged.NotifyAll();
  m_ender.join();
  SharedVideoSurface::Instance().SetDarkTiles(nullptr, LabelBitmap());
}

// Takes down the old grid first, so a setup that is refused leaves no tiles at all. A side of 2
// needs exactly 4 channel indexes; a side of 1 is no grid.
void TileGrid::Build(const Setup& setup) {
  Clear();
  if (setup.side <= 1 || setup.side > kMaxGridSide ||
      setup.channelIndexes.size() != static_cast<size_t>(setup.side * setup.side)) {
    return;
  }
  m_side = setup.side;
  const int side = setup.side;
  std::vector<int> dark;
  for (int k = 0; k < side * side; ++k) {
    auto tile = std::make_unique<Tile>();
    tile->channelIndex = setup.channelIndexes[static_cast<size_t>(k)];
    if (tile->channelIndex < 0) {
      dark.push_back(k);
      // A dark tile takes its place in the list too, so that index k stays the tile's position in
      // the grid.
      m_tiles.push_back(std::move(tile));
      continue;
    }
    auto events = std::make_unique<TileEvents>(m_window, k, tile->retired);
    auto host = std::make_unique<TileHost>(m_window, tile->retired);
    // Only tile 0 gets the dump; when that tile is dark, no session has it.
    auto session =
        std::make_unique<ViewerSession>(*events, *m_window.strings, *m_window.store, k == 0 ? setup.dump : nullptr);
    session->Queue().SetCatchUp(true);
    session->SetKeepReconnecting(setup.keepReconnecting);
    session->SetSelectedChannel(tile->channelIndex);
    auto player = std::make_unique<VideoPlayer>(*host, *events, session->Queue());
    // Copies side and k, as the function outlives this pass of the loop. The place is worked out
    // anew from the size given at each call.
    player->Display().SetTile([side, k](int32_t width, int32_t height) {
      const std::vector<TileRect> rects = ComputeTileRects(side, width, height);
      if (rects.empty()) {
        return PictureRect();
      }
      const TileRect& rect = rects[static_cast<size_t>(k)];
      return PictureRect{rect.left, rect.top, rect.width, rect.height};
    });
    player->Display().SetPictureFit(setup.fit);
    player->Display().SetOutlined(k == 0);
    session->SetPlayer(player.get());
    player->SetDocumentsFolder(setup.documentsFolder);
    player->Start();
    player->SetNormalVideoRect(setup.videoLeft, setup.videoTop, setup.videoRight, setup.videoBottom);
    if (setup.fullScreen) {
      player->RequestFullScreen(true);
    }
    // Moving the pointers leaves the objects where they are, so the references that the session
    // and player took above stay valid.
    tile->pair.events = std::move(events);
    tile->pair.host = std::move(host);
    tile->pair.session = std::move(session);
    tile->pair.player = std::move(player);
    m_tiles.push_back(std::move(tile));
  }
  if (dark.empty()) {
    SharedVideoSurface::Instance().SetDarkTiles(nullptr, LabelBitmap());
    return;
  }
  // With side 2 and dark tiles 1 and 3, this gives the rectangles 1 and 3 of the four; when the
  // layout gives no rectangles, the list is empty.
  SharedVideoSurface::Instance().SetDarkTiles(
      [side, dark](int32_t width, int32_t height) {
        const std::vector<TileRect> rects = ComputeTileRects(side, width, height);
        std::vector<PictureRect> places;
        for (int k : dark) {
          if (static_cast<size_t>(k) < rects.size()) {
            const TileRect& rect = rects[static_cast<size_t>(k)];
            places.push_back(PictureRect{rect.left, rect.top, rect.width, rect.height});
          }
        }
        return places;
      },
      setup.darkLabel);
}

void TileGrid::Clear() {
  for (std::unique_ptr<Tile>& tile : m_tiles) {
    RetireTile(*tile);
  }
  m_tiles.clear();
  m_side = 1;
  SharedVideoSurface::Instance().SetDarkTiles(nullptr, LabelBitmap());
}

// The flag goes first, so that from here on new calls from the tile's threads return instead of
// waiting for the UI thread. The display is retired before the pair is moved, as the move leaves
// the tile's pointers null.
void TileGrid::RetireTile(Tile& tile) {
  tile.retired->store(true);
  if (tile.pair.player != nullptr) {
    tile.pair.player->Display().Retire();
  }
  if (tile.pair.session != nullptr || tile.pair.player != nullptr) {
    Retire(std::move(tile.pair));
  }
}

void TileGrid::Retire(Pair pair) {
  {
    LockGuard guard(m_endLock);
    m_toEnd.push_back(std::move(pair));
  }
  m_endChanged.NotifyAll();
}

void TileGrid::EndLoop() {
  pthread_setname_np(pthread_self(), "tile-end");
  for (;;) {
    Pair pair;
    {
      LockGuard guard(m_endLock);
      while (m_toEnd.empty() && !m_stopEnding) {
        m_endChanged.Wait(m_endLock);
      }
      // Stopping counts only once the queue is empty: with two pairs left when the destructor
      // asks, both are ended before the thread returns.
      if (m_toEnd.empty()) {
        return;
      }
      // Taken out under the lock but ended without it, so Retire can add a pair while this one is
      // being stopped.
      pair = std::move(m_toEnd.front());
      m_toEnd.pop_front();
    }
    // The session first (its threads joined, its client closed), then the player that takes from
    // its queue, as the window's own teardown does.
    if (pair.session != nullptr) {
      pair.session->Stop();
    }
    if (pair.player != nullptr) {
      pair.player->SetThreadEnd();
      pair.player->WaitForExit(WorkerThread::kInfinite);
    }
    // The reverse of the order they were made in: the player uses the session's queue, and both
    // were given the events, so the users go before what they use.
    pair.player.reset();
    pair.session.reset();
    pair.host.reset();
    pair.events.reset();
  }
}

// Null for a dark tile as well as for an index outside the grid, so callers must test it.
ViewerSession* TileGrid::Session(int k) const {
  return k >= 0 && k < Count() ? m_tiles[static_cast<size_t>(k)]->pair.session.get() : nullptr;
}

VideoPlayer* TileGrid::Player(int k) const {
  return k >= 0 && k < Count() ? m_tiles[static_cast<size_t>(k)]->pair.player.get() : nullptr;
}

int TileGrid::ChannelIndex(int k) const {
  return k >= 0 && k < Count() ? m_tiles[static_cast<size_t>(k)]->channelIndex : -1;
}

// Changes only the grid's record; the tile's session is not told here. A dark tile stays dark, as
// it has no session to show a channel with.
void TileGrid::SetChannelIndex(int k, int index) {
  if (k >= 0 && k < Count() && m_tiles[static_cast<size_t>(k)]->channelIndex >= 0) {
    m_tiles[static_cast<size_t>(k)]->channelIndex = index;
  }
}
