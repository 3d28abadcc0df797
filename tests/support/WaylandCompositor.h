// A Wayland compositor of a test's own, as a Wayland desktop runs one: weston with its headless
// back end (no screen, no input devices) on a socket of its own name in a runtime folder (which
// must have mode 0700). Stopped when the object goes.
#pragma once

#include <memory>
#include <string>

class ChildProcess;

class WaylandCompositor {
 public:
  // Starts weston and waits until its socket is there. runtimeFolder: the XDG_RUNTIME_DIR of the
  // compositor and of its clients.
  explicit WaylandCompositor(const std::string& runtimeFolder);
  ~WaylandCompositor();
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  bool Started() const { return !m_socket.empty(); }
  // The value for WAYLAND_DISPLAY: the socket's name inside the runtime folder.
  const std::string& Socket() const { return m_socket; }
  // Why it did not start (weston is not installed, or it did not come up).
  const std::string& Problem() const { return m_problem; }

  // The program, found on the usual paths; empty when it is not installed.
  static std::string Program();

 private:
  std::unique_ptr<ChildProcess> m_process;
  std::string m_socket;
  std::string m_problem;
};
