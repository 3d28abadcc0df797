// The shell side of the video layout: what the player asks of the main window and of the child
// window that shows the video. The Qt shell implements it over its widgets; tests implement it with
// a recording fake.
//
// Every call comes from the player's decoding thread, never with the display lock held, and returns
// once the shell has done what was asked (a blocking call onto the UI thread), so that SDL's next
// mode set finds the window at its new size. The shell must not wait for the decoding thread while
// it handles one of these calls.
#pragma once

#include <cstdint>

#include "playback/VideoLabel.h"

class VideoWindowHost {
 public:
  struct Size {
    int32_t width = 0;
    int32_t height = 0;
  };

  virtual ~VideoWindowHost() = default;

  // Lays the main window out for full-screen viewing (the whole primary screen, nothing of the
  // shell's own bars left) or for normal viewing (the main window at its normal place and size).
  virtual void SetFullScreenLayout(bool fullScreen) = 0;
  // Moves the video window to (left, top) in the main window with the given size and repaints it.
  virtual void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  // The size of the whole primary screen in pixels, asked each time it is needed.
  virtual Size ScreenSize() = 0;
  // The native window that SDL draws into (the X11 window id of the video widget); 0 lets SDL make
  // a window of its own (or none, with the dummy driver).
  virtual uint64_t VideoWindowId() = 0;
  // Draws the text of a label on the picture in the language in use, with the video window's font,
  // at most maxWidth pixels wide (a longer text is cut), on a background of its own that keeps it
  // readable over any picture. An empty bitmap when there is nothing to draw (no window).
  virtual LabelBitmap RenderLabel(const LabelText& text, int32_t maxWidth) = 0;
};
