// The pointer thread ("pointer"): waits for pointer events on the video surface in SDL's event
// queue and toggles the player between full screen and the normal layout at every release, so each
// tap on the video toggles full screen.
//
//   press (SDL event 5):   diagnostic "sdl_mousedown"
//   release (SDL event 6): full screen = not full screen; RequestFullScreen; "sdl_mouseup"
//   the loop's own wake-up event: look at the end flag
//
// The video surface passes its presses and releases on with PushPointerEvent, as SDL receives
// none from a window it did not make. The full-screen state is this thread's alone.
//
// Start, Stop: UI thread, after SDL video was started (VideoDisplay::StartSdlVideo), so that the
// wait never pumps a display SDL has not opened. PushPointerEvent: any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/WorkerThread.h"

class VideoPlayer;

class PointerEventLoop final : public WorkerThread {
 public:
  // Borrows the player, which outlives the thread (Stop before the player goes).
  explicit PointerEventLoop(VideoPlayer& player);
  ~PointerEventLoop() override;

  // Ends the wait with an event of the loop's own and waits for the thread.
  void Stop();

  // Puts a press or release into SDL's event queue. False when SDL's queue does not take it.
  static bool PushPointerEvent(bool pressed, int x, int y);

  // Observers (tests): the state last requested, and the releases handled so far.
  bool FullScreen() const { return m_fullScreen.load(); }
  uint32_t Releases() const { return m_releases.load(); }

 protected:
  uint32_t Run() override;

 private:
  VideoPlayer& m_player;
  // written by the pointer thread only
  std::atomic<bool> m_fullScreen{false};
  std::atomic<uint32_t> m_releases{0};
};
