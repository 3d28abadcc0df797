// What the player tells the shell: the stream's status line, " fps=..,size=..x..,bitrate=..kb" with
// the values the server declared (the design's WM_STATUS_TEXT from the decoding thread). The text
// is the event's own.
//
// Threads: called on the decoding thread. Blocking: the decoding thread waits until the shell has
// shown the text (the shell's gate returns at once once its window is gone), so the shell must
// never wait for the decoding thread while it handles the call.
#pragma once

#include <string>

class PlayerObserver {
 public:
  virtual ~PlayerObserver() = default;
  virtual void OnStatusText(std::u16string text) = 0;
};
