// A virtual X server of a test's own: Xvfb on a free display (-displayfd), one screen of the given
// size at 24 bits, no window manager. Stopped when the object goes.
#pragma once

#include <memory>
#include <string>

class ChildProcess;

class XvfbServer {
 public:
  // Starts Xvfb and waits until it accepts clients. width x height: the screen.
  XvfbServer(int width, int height);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Started() const { return !m_display.empty(); }
  // ":N", the value for DISPLAY.
  const std::string& Display() const { return m_display; }
  // Why it did not start (Xvfb is not installed, or it did not come up).
  const std::string& Problem() const { return m_problem; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // The program, found on the usual paths; empty when it is not installed.
  static std::string Program();

 private:
  std::unique_ptr<ChildProcess> m_process;
  std::string m_display;
  std::string m_problem;
  int m_width;
  int m_height;
};
