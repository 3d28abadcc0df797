// The one video surface of the process, as the grid's tiles share it. SDL 1.2 has a single video
// surface per process, whose mode any SDL_SetVideoMode replaces, and its drawing calls are not safe
// from several threads at once; so one object of the process owns the mode that the tiles draw
// into and the lock under which anything touches the surface. Each tile's display sets the mode
// through it (EnsureMode: set once for the whole video area, whichever tile comes first; the others
// find it set) and draws its overlay at its own rectangle under the blit lock, which is held only
// for the blit itself and the event pump, never while a picture is scaled, so a stalled or slow
// tile holds no other tile back.
//
// Generations: every mode set, and every Forget, starts a new generation. A tile keeps the
// generation of the surface it placed its overlay on and draws only while it is current; a tile
// that finds a newer surface of the size it wants adopts it (its overlay is made anew on it), else it
// waits for its own mode set, which its player brings with the layout that changed the mode.
//
// The single picture's display (no grid) sets its mode itself, as it always did, but under the
// mode lock and after Forget, so that a tile still ending never draws into it nor sets a mode over
// it.
//
// Threads: EnsureMode and Forget on the decoding threads; the blit lock from any thread (the UI
// thread's snapshot takes it too). Lock order: a display's own lock, then the mode lock, then the
// blit lock; nothing is done under the blit lock that waits for another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <vector>

#include "foundation/Lock.h"
#include "playback/PictureFit.h"
#include "playback/VideoLabel.h"

struct SDL_Surface;

class SharedVideoSurface {
 public:
  static SharedVideoSurface& Instance();

  struct Mode {
    SDL_Surface* surface = nullptr;  // belongs to SDL; null when no mode is set
    uint64_t generation = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  // A tile's decoding thread: the surface of width x height, set by setMode (SDL_SetVideoMode with
  // the display's flags, called without the blit lock) unless the current generation already has
  // that size. Nothing (a mode without surface) once retired is raised, so that a tile that ends
  // never sets a mode over its successors. setMode's failure leaves no surface.
  Mode EnsureMode(int32_t width, int32_t height, const std::atomic<bool>& retired,
                  const std::function<SDL_Surface*()>& setMode) EXCLUDES(m_modeLock, m_blitLock);

  // The single picture's display, around its own mode set: Forget with the mode lock held drops
  // the tiles' surface (a new generation without one).
  Lock& ModeLock() RETURN_CAPABILITY(m_modeLock) { return m_modeLock; }
  void ForgetLocked() REQUIRES(m_modeLock) EXCLUDES(m_blitLock);

  // The grid's dark tiles (beyond the server's channel count): places gives their rectangles in an
  // area of the mode's size; each is drawn black with label in its middle, at once when a mode is
  // set and after every mode set from now on. Null places: none. Any thread.
  using DarkPlaces = std::function<std::vector<PictureRect>(int32_t width, int32_t height)>;
  void SetDarkTiles(DarkPlaces places, const LabelBitmap& label) EXCLUDES(m_blitLock);

  Lock& BlitLock() RETURN_CAPABILITY(m_blitLock) { return m_blitLock; }
  // The current mode (under the blit lock).
  Mode Current() const REQUIRES(m_blitLock) { return m_mode; }

 private:
  SharedVideoSurface() = default;

  Lock m_modeLock;  // serialises the mode sets of every display
  Lock m_blitLock;
  void DrawDarkTiles() REQUIRES(m_blitLock);

  Mode m_mode GUARDED_BY(m_blitLock);
  DarkPlaces m_darkPlaces GUARDED_BY(m_blitLock);
  LabelBitmap m_darkLabel GUARDED_BY(m_blitLock);
  uint64_t m_generations GUARDED_BY(m_modeLock) = 0;
};
