// The world of a window test in this process: an X server of its own (Xvfb on a free display at the
// screen size given, no window manager), DISPLAY pointing at it, a private runtime folder, Qt's xcb
// platform, SDL's X11 driver, and the QApplication. One session at a time per process.
//
//   GuiTestSession session(240, 320);
//   if (!session.Ready()) GTEST_SKIP() << session.Problem();
//
// Everything runs on the test's thread, which is the UI thread.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

class QApplication;

class GuiTestSession {
 public:
  GuiTestSession(int width, int height);
  ~GuiTestSession();
  GuiTestSession(const GuiTestSession&) = delete;
  GuiTestSession& operator=(const GuiTestSession&) = delete;

  // False when Xvfb is missing or did not start; Problem() says why (the test skips).
  bool Ready() const { return m_application != nullptr; }
  const std::string& Problem() const { return m_problem; }
  const std::string& Display() const { return m_xvfb.Display(); }
  int Width() const { return m_xvfb.Width(); }
  int Height() const { return m_xvfb.Height(); }

  // Processes the UI thread's events until condition holds (true) or timeoutMs has passed (false).
  bool ProcessUntil(const std::function<bool()>& condition, int timeoutMs = kWaitUntilDefaultMs);
  // Processes events for about ms milliseconds.
  void ProcessFor(int ms);

  // The whole screen as the X server shows it, SDL's drawing included.
  QImage GrabScreen();

  // Runs xdotool on this display (real pointer and key events through the X server) and then
  // processes events briefly. True when xdotool exited with 0.
  bool Xdotool(const std::vector<std::string>& arguments);
  // A click (press, then release) of the left button at a point of the screen.
  bool Click(QPoint screenPoint);
  // Types text (UTF-8) into the window that has the keyboard focus, key by key.
  bool Type(const std::string& text);
  // The mapped top-level windows of a process (xdotool search --maxdepth 1 --onlyvisible --pid).
  std::vector<uint64_t> VisibleWindowsOf(int pid);
  // What a window manager's close button does: the WM_DELETE_WINDOW message to a top-level window.
  bool SendCloseRequest(uint64_t window);
  // A property of a window as the X server holds it (its bytes, whatever its type), for instance
  // the title a window manager shows ("_NET_WM_NAME", "WM_NAME"); nullopt when the window has no
  // such property.
  std::optional<std::string> WindowProperty(uint64_t window, const std::string& name);

 private:
  XvfbServer m_xvfb;
  TempDir m_runtime;
  std::string m_problem;
  std::vector<std::string> m_argumentStore;
  std::vector<char*> m_arguments;
  int m_argc = 0;
  std::unique_ptr<QApplication> m_application;
};

// The luma (BT.601, studio range) of a screenshot's area, row by row, for the frame counter band
// reader and other checks of what a picture shows.
std::vector<uint8_t> LumaOf(const QImage& image, const QRect& area);
