// The pointer thread ("pointer"): takes the pointer events of the video surface out of SDL's event
// queue and toggles the player between full screen and the normal layout at every release, so each
// tap on the video toggles full screen.
//
//   press (SDL event 5):   diagnostic "sdl_mousedown"
//   release (SDL event 6): full screen = not full screen; RequestFullScreen; "sdl_mouseup"
//   the full-screen key (a user event of its own): full screen = not full screen; RequestFullScreen
//
// The video surface passes its presses and releases on with Push, as SDL receives none from a
// window it did not make. The thread sleeps until a push or Stop wakes it, then empties SDL's
// queue without pumping SDL's display (the display pumps it on the threads that draw), so it costs
// nothing while nobody taps. The full-screen state is this thread's alone.
//
// Start, Stop: UI thread, after SDL video was started (VideoDisplay::StartSdlVideo). Push: any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "foundation/WorkerThread.h"

class VideoPlayer;

class PointerEventLoop final : public WorkerThread {
 public:
  // Borrows the player, which outlives the thread (Stop before the player goes).
  explicit PointerEventLoop(VideoPlayer& player);
  ~PointerEventLoop() override;

  // Wakes the thread, lets it end and waits for it.
  void Stop();

  // Puts a press or release into SDL's event queue and wakes the thread. False when SDL's queue
  // does not take it.
  bool Push(bool pressed, int x, int y);
  // The window's full-screen key: toggles full screen as a tap's release does, in order with the
  // taps (it goes through SDL's queue too), and wakes the thread. False when SDL's queue does not
  // take it.
  bool PushFullScreenKey();

  // Where the full-screen toggles go from now on, in place of the player given at construction
  // (the window's grid, or a new single picture's player). Once it returns, the target before is
  // never called again. Any thread.
  using FullScreenTarget = std::function<void(bool fullScreen)>;
  void SetFullScreenTarget(FullScreenTarget target) EXCLUDES(m_targetLock);

  // Observers (tests): the state last requested, and the releases handled so far.
  bool FullScreen() const { return m_fullScreen.load(); }
  uint32_t Releases() const { return m_releases.load(); }

 protected:
  uint32_t Run() override;

 private:
  // Wakes the thread: a push, or Stop.
  void Wake();
  // The toggle's request, to the target in force.
  void RequestFullScreen(bool fullScreen) EXCLUDES(m_targetLock);

  VideoPlayer& m_player;
  Lock m_targetLock;
  FullScreenTarget m_target GUARDED_BY(m_targetLock);  // null: m_player
  // written by the pointer thread only
  std::atomic<bool> m_fullScreen{false};
  std::atomic<uint32_t> m_releases{0};

  Lock m_wakeLock;
  Condition m_woken;
  // guarded by m_wakeLock: wake-ups so far, so that one between the thread's look at the queue and
  // its sleep is not missed
  uint64_t m_wakes GUARDED_BY(m_wakeLock) = 0;
};
