#include "ui/PointerEventLoop.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "foundation/Logger.h"
#include "playback/VideoPlayer.h"

namespace {

// The loop's own event: it only makes the wait return so that the end flag is seen.
constexpr Uint8 kWakeEvent = SDL_USEREVENT;
// A wait that fails (SDL's queue is not running) is tried again after this long.
constexpr auto kRetryDelay = std::chrono::milliseconds(50);

}  // namespace

PointerEventLoop::PointerEventLoop(VideoPlayer& player) : WorkerThread("pointer"), m_player(player) {}

PointerEventLoop::~PointerEventLoop() {
  Stop();
}

void PointerEventLoop::Stop() {
  SetThreadEnd();
  SDL_Event wake{};
  wake.type = kWakeEvent;
  SDL_PushEvent(&wake);
  WaitForExit(kInfinite);
}

bool PointerEventLoop::PushPointerEvent(bool pressed, int x, int y) {
  SDL_Event event{};
  event.button.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.which = 0;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = static_cast<Uint16>(x < 0 ? 0 : x);
  event.button.y = static_cast<Uint16>(y < 0 ? 0 : y);
  return SDL_PushEvent(&event) == 0;
}

uint32_t PointerEventLoop::Run() {
  while (!m_bThreadEnd.load()) {
    SDL_Event event{};
    if (SDL_WaitEvent(&event) == 0) {
      std::this_thread::sleep_for(kRetryDelay);
      continue;
    }
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
        LogDiagnostic(0, "sdl_mousedown");
        break;
      case SDL_MOUSEBUTTONUP: {
        const bool fullScreen = !m_fullScreen.load();
        m_fullScreen.store(fullScreen);
        m_player.RequestFullScreen(fullScreen);
        m_releases.fetch_add(1);
        LogDiagnostic(0, "sdl_mouseup");
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
