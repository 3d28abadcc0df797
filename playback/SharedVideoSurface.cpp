/*
 * Keeps the one SDL surface that several displays draw into, and the dark rectangles painted on
 * it. EnsureMode returns the stored mode when it still fits; otherwise it publishes a generation
 * without a surface, calls setMode, then stores the result and paints the dark tiles. The mode
 * lock spans the whole change, the blit lock only the access to the stored state and the painting.
 */
#include "playback/SharedVideoSurface.h"

#include <SDL.h>

SharedVideoSurface& SharedVideoSurface::Instance() {
  static SharedVideoSurface s_instance;
  return s_instance;
}

SharedVideoSurface::Mode SharedVideoSurface::EnsureMode(int32_t width, int32_t height, const std::atomic<bool>& retired,
                                                        const std::function<SDL_Surface*()>& setMode) {
  LockGuard mode(m_modeLock);
  // Read under the mode lock, so a caller that waited here behind another mode set still sees a
  // flag raised meanwhile.
  if (retired.load()) {
    return Mode();
  }
  {
    LockGuard blit(m_blitLock);
    // SDL's own surface is asked too: a surface of an SDL video since stopped is never reused.
    if (m_mode.surface != nullptr && m_mode.surface == SDL_GetVideoSurface() && m_mode.width == width &&
        m_mode.height == height) {
      return m_mode;
    }
    // Nobody draws while the mode changes: the new generation has no surface until it is set.
    m_mode = Mode{nullptr, ++m_generations, 0, 0};
  }
  SDL_Surface* surface = setMode();
  LockGuard blit(m_blitLock);
  if (surface != nullptr) {
    // Keeps the generation number given above, so one mode set counts once. After a failure the
    // mode stays without a surface, and the next call tries again.
    m_mode = Mode{surface, m_mode.generation, width, height};
    DrawDarkTiles();
  }
  return m_mode;
}

void SharedVideoSurface::ForgetLocked() {
  LockGuard blit(m_blitLock);
  m_mode = Mode{nullptr, ++m_generations, 0, 0};
}

void SharedVideoSurface::SetDarkTiles(DarkPlaces places, const LabelBitmap& label) {
  LockGuard blit(m_blitLock);
  m_darkPlaces = std::move(places);
  m_darkLabel = label;
  DrawDarkTiles();
}

void SharedVideoSurface::DrawDarkTiles() {
  if (m_mode.surface == nullptr || !m_darkPlaces) {
    return;
  }
  SDL_Surface* surface = m_mode.surface;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  // The label's pixels are 0xAARRGGBB with straight alpha, as SDL blends a source with SDL_SRCALPHA.
  SDL_Surface* label = nullptr;
  if (!m_darkLabel.IsEmpty()) {
    // This surface borrows the pixels of m_darkLabel without copying them, so it must be freed
    // before the blit lock is let go.
    label = SDL_CreateRGBSurfaceFrom(m_darkLabel.pixels.data(), m_darkLabel.width, m_darkLabel.height, 32,
                                     m_darkLabel.width * 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (label != nullptr) {
      SDL_SetAlpha(label, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
    }
  }
  for (const PictureRect& place : m_darkPlaces(m_mode.width, m_mode.height)) {
    if (place.width <= 0 || place.height <= 0) {
      continue;
    }
    SDL_Rect area{static_cast<Sint16>(place.left), static_cast<Sint16>(place.top), static_cast<Uint16>(place.width),
                  static_cast<Uint16>(place.height)};
    SDL_FillRect(surface, &area, black);
    // A label larger than its place is left out, as it would spill over the neighbours.
    if (label != nullptr && label->w <= place.width && label->h <= place.height) {
      SDL_Rect at{static_cast<Sint16>(place.left + (place.width - label->w) / 2),
                  static_cast<Sint16>(place.top + (place.height - label->h) / 2), 0, 0};
      SDL_BlitSurface(label, nullptr, surface, &at);
    }
    SDL_UpdateRects(surface, 1, &area);
  }
  if (label != nullptr) {
    SDL_FreeSurface(label);
  }
}
