// The benchmark's own connection to an X server: what the screen shows, read back with GetImage on
// the root window (so whatever any client drew there, SDL's pictures included), and real pointer
// and key events sent through the XTEST extension, as a person's would arrive.
//
// Used from one thread. Every call waits for the server's answer; none blocks longer than the
// server takes to answer.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A rectangle of the screen: left, top, width, height.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class XDisplayProbe {
 public:
  // Connects to display (":N"). Connected() tells whether that worked and XTEST is there.
  explicit XDisplayProbe(const std::string& display);
  ~XDisplayProbe();
  XDisplayProbe(const XDisplayProbe&) = delete;
  XDisplayProbe& operator=(const XDisplayProbe&) = delete;

  bool Connected() const { return m_connection != nullptr && m_problem.empty(); }
  const std::string& Problem() const { return m_problem; }
  // The X server's process id, from the credentials of the connection's socket; -1 when unknown.
  pid_t ServerPid() const;

  // The colours (0xRRGGBB) at points of the screen, asked for all at once. False when the server
  // did not answer every request.
  bool Pixels(const std::vector<ScreenPoint>& points, std::vector<uint32_t>* rgb);

  // The frame counter of agent-sim's test picture when a picture fills `area`: only the band's
  // rows (the area's top eighth) are grabbed. The counter (0 to 8191), -1 when the band does not
  // read, kNoAnswer when the server did not answer.
  static constexpr int kNoAnswer = -2;
  int CounterIn(const ScreenRect& area);
  // CounterIn for several areas, the grabs asked for all at once: one counter (or -1, kNoAnswer)
  // for each area.
  std::vector<int> CountersIn(const std::vector<ScreenRect>& areas);

  // The pointer moved to a point of the screen.
  bool MovePointer(int x, int y);
  // A press and a release of the left button where the pointer is, sent together.
  bool ClickLeftButton();
  // What a window manager does when a person minimises the top-level windows of process `pid`
  // (those that carry its _NET_WM_PID and are mapped) and restores them: WM_STATE set to Iconic and
  // the windows unmapped, or WM_STATE Normal and the windows mapped again. The benchmark's X server
  // has no window manager, so the benchmark plays its part. False when the process has no such
  // window (to restore: none that it minimised).
  bool Minimise(pid_t pid);
  bool Restore();

  // A key pressed and released (X keysym, e.g. 0xff54 Down), with a modifier key held around it
  // when modifierKeysym is not 0 (e.g. 0xffe1 Shift_L). False when no key of the keyboard map
  // carries the keysym.
  bool TypeKey(uint32_t keysym, uint32_t modifierKeysym = 0);

 private:
  uint8_t KeycodeOf(uint32_t keysym);
  bool Flush();
  // The band rows of `area` (its top eighth) asked for; CounterOf reads the reply.
  xcb_get_image_cookie_t RequestBand(const ScreenRect& area);
  int CounterOf(const ScreenRect& area, xcb_get_image_cookie_t cookie);

  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;
  std::string m_problem;
  xcb_atom_t Atom(const char* name);
  void SetWmState(xcb_window_t window, uint32_t state);

  std::vector<uint8_t> m_luma;  // the band reader's plane, kept between grabs
  std::vector<xcb_window_t> m_minimised;
};
