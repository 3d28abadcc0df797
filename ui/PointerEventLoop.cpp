/*
 * Runs a thread that takes events from SDL's queue and turns a button release or the full-screen
 * key into a full-screen toggle. Push and PushFullScreenKey queue an event and then call Wake,
 * which raises a counter that the thread compares before it sleeps. The toggle goes to the target
 * if one is set, else to the player.
 */
#include "ui/PointerEventLoop.h"

#include <SDL.h>

#include "foundation/Logger.h"
#include "playback/VideoPlayer.h"

PointerEventLoop::PointerEventLoop(VideoPlayer& player) : WorkerThread("pointer"), m_player(player) {}

PointerEventLoop::~PointerEventLoop() {
  Stop();
}

void PointerEventLoop::Stop() {
  // The end flag is set before the wake, so that a sleeping thread sees it when it checks again.
  SetThreadEnd();
  Wake();
  WaitForExit(kInfinite);
}

void PointerEventLoop::SetFullScreenTarget(FullScreenTarget target) {
  // Waits for a target call under way, so what the old target uses is no longer needed once this
  // returns.
  LockGuard guard(m_targetLock);
  m_target = std::move(target);
}

void PointerEventLoop::RequestFullScreen(bool fullScreen) {
  // Called under the lock, so that a target replaced is never called afterwards; no target blocks.
  LockGuard guard(m_targetLock);
  if (m_target) {
    m_target(fullScreen);
  } else {
    m_player.RequestFullScreen(fullScreen);
  }
}

void PointerEventLoop::Wake() {
  {
    LockGuard guard(m_wakeLock);
    ++m_wakes;
  }
  m_woken.NotifyAll();
}

bool PointerEventLoop::Push(bool pressed, int x, int y) {
  SDL_Event event{};
  event.button.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.which = 0;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  // Negative positions become 0, since the cast would wrap them: -5 would turn into 65531.
  event.button.x = static_cast<Uint16>(x < 0 ? 0 : x);
  event.button.y = static_cast<Uint16>(y < 0 ? 0 : y);
  const bool pushed = SDL_PushEvent(&event) == 0;
  // The event is queued before the counter rises, so a thread that sees the new count also finds
  // the event.
  Wake();
  return pushed;
}

namespace {

// The user event's code of the window's full-screen key.
constexpr int kFullScreenKeyCode = 0x11;

}  // namespace

bool PointerEventLoop::PushFullScreenKey() {
  SDL_Event event{};
  event.user.type = SDL_USEREVENT;
  event.user.code = kFullScreenKeyCode;
  const bool pushed = SDL_PushEvent(&event) == 0;
  Wake();
  return pushed;
}

uint32_t PointerEventLoop::Run() {
  while (!m_bThreadEnd.load()) {
    uint64_t seen = 0;
    {
      LockGuard guard(m_wakeLock);
      // Read before the queue is emptied. A push during or after the emptying then makes the
      // counts differ and the wait below is skipped; read afterwards, its wake could be missed.
      seen = m_wakes;
    }
    SDL_Event event{};
    // Events of other kinds are taken out too and dropped. The end flag is not tested here, so the
    // queue is emptied before the thread leaves.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        LogDiagnostic(0, "sdl_mousedown");
      } else if (event.type == SDL_MOUSEBUTTONUP) {
        const bool fullScreen = !m_fullScreen.load();
        m_fullScreen.store(fullScreen);
        RequestFullScreen(fullScreen);
        m_releases.fetch_add(1);
        LogDiagnostic(0, "sdl_mouseup");
      } else if (event.type == SDL_USEREVENT && event.user.code == kFullScreenKeyCode) {
        const bool fullScreen = !m_fullScreen.load();
        m_fullScreen.store(fullScreen);
        RequestFullScreen(fullScreen);
      }
    }
    LockGuard guard(m_wakeLock);
    while (m_wakes == seen && !m_bThreadEnd.load()) {
      m_woken.Wait(m_wakeLock);
    }
  }
  return 0;
}
