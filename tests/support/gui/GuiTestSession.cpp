/*
 * Sets up an X server and a QApplication for a test, then drives and inspects windows from
 * outside. Input goes through xdotool as a child process, while properties and close requests use
 * a short-lived xcb connection opened for each call. The test's thread is also the UI thread, so
 * Qt handles events only while a method here processes them; that is why the methods that talk to
 * the server process events before or after doing so.
 */
#include "tests/support/gui/GuiTestSession.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/ChildProcess.h"

namespace {

constexpr int kXdotoolTimeoutMs = 20000;

}  // namespace

GuiTestSession::GuiTestSession(int width, int height) : m_xvfb(width, height) {
  if (!m_xvfb.Started()) {
    m_problem = m_xvfb.Problem();
    return;
  }
  ::chmod(m_runtime.Path().c_str(), 0700);
  // The environment must be complete before the QApplication is made, since Qt picks its platform
  // and display at that moment. SDL's variables are removed so that values inherited from the
  // caller's shell cannot redirect it.
  setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_WINDOWID");
  m_argumentStore = {"window-test"};
  for (std::string& argument : m_argumentStore) {
    m_arguments.push_back(argument.data());
  }
  // Ends the array with a null as argv requires; m_argc does not count it. Qt keeps using argc and
  // argv, so both are members that outlive the application, and m_argumentStore must not change
  // once its pointers are taken.
  m_arguments.push_back(nullptr);
  m_argc = 1;
  m_application = std::make_unique<QApplication>(m_argc, m_arguments.data());
}

GuiTestSession::~GuiTestSession() {
  // The application has to go while the X server it is connected to still runs.
  m_application.reset();
}

// Events are processed and the condition is tested at least once, even with a timeout of 0, and
// the condition is tested before the time, so a late success still counts.
bool GuiTestSession::ProcessUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (condition()) {
      return true;
    }
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QThread::msleep(2);
  }
}

void GuiTestSession::ProcessFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

QImage GuiTestSession::GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // One fixed pixel format lets tests compare screenshots; without a screen the image is null.
  return screen != nullptr ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

bool GuiTestSession::Xdotool(const std::vector<std::string>& arguments) {
  // Events that Qt still holds (a repaint, a mapping) go to the server first.
  QCoreApplication::processEvents();
  const ChildResult result =
      RunChild("/usr/bin/xdotool", arguments, {{"DISPLAY", m_xvfb.Display()}}, "", kXdotoolTimeoutMs);
  ProcessFor(20);
  return result.exitStatus == 0;
}

bool GuiTestSession::Click(QPoint screenPoint) {
  // "mousemove --sync" to where the pointer already is waits for a motion that never comes.
  if (QCursor::pos() == screenPoint) {
    return Xdotool({"click", "1"});
  }
  return Xdotool(
      {"mousemove", "--sync", std::to_string(screenPoint.x()), std::to_string(screenPoint.y()), "click", "1"});
}

bool GuiTestSession::Type(const std::string& text) {
  return Xdotool({"type", "--delay", "5", text});
}

std::vector<uint64_t> GuiTestSession::VisibleWindowsOf(int pid) {
  QCoreApplication::processEvents();
  const ChildResult result = RunChild("/usr/bin/xdotool",
                                      {"search", "--maxdepth", "1", "--onlyvisible", "--pid", std::to_string(pid)},
                                      {{"DISPLAY", m_xvfb.Display()}}, "", kXdotoolTimeoutMs);
  std::vector<uint64_t> windows;
  for (const std::string& line : SplitLines(result.out)) {
    // Only lines made wholly of digits are window ids; std::stoull would throw on other text. No
    // match gives an empty list.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      windows.push_back(std::stoull(line));
    }
  }
  return windows;
}

namespace {

// A connection of the test's own to the X server; null when it cannot be made.
xcb_connection_t* Connect(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect reports failure through a connection in an error state, which must still be
  // disconnected to free it.
  if (connection != nullptr && xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return connection;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 asks the server to create an atom it does not know yet, so XCB_ATOM_NONE comes back only
  // when the request fails.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

}  // namespace

std::optional<std::string> GuiTestSession::WindowProperty(uint64_t window, const std::string& name) {
  QCoreApplication::processEvents();
  xcb_connection_t* connection = Connect(m_xvfb.Display());
  if (connection == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> value;
  const xcb_atom_t property = Atom(connection, name.c_str());
  // The length counts units of four bytes, so at most 262144 bytes are read; a longer value is cut
  // there. The 0 after the connection leaves the property in place. A missing property has the
  // reply type XCB_ATOM_NONE, whereas an empty one gives an empty string, not nullopt.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536),
      nullptr);
  if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
    value = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  xcb_disconnect(connection);
  return value;
}

bool GuiTestSession::SendCloseRequest(uint64_t window) {
  xcb_connection_t* connection = Connect(m_xvfb.Display());
  if (connection == nullptr) {
    return false;
  }
  auto atom = [connection](const char* name) { return Atom(connection, name); };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected.
  xcb_send_event(connection, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
  // The reply is of no interest, but waiting for it proves that the server has handled the message
  // before the connection closes.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  ProcessFor(20);
  // True means that the request was sent; whether the window closes is up to its program.
  return true;
}

std::vector<uint8_t> LumaOf(const QImage& image, const QRect& area) {
  std::vector<uint8_t> luma;
  // Pixels outside the image are left out, so the result can hold fewer values than the area has,
  // and none when the two do not overlap.
  const QRect clipped = area.intersected(image.rect());
  luma.reserve(static_cast<size_t>(clipped.width()) * clipped.height());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      // Black gives 16, and white gives 16 + 65.481 + 128.553 + 24.966 = 235. Adding 0.5 before
      // the cast rounds to the nearest whole number.
      const double value = 16.0 + (65.481 * qRed(c) + 128.553 * qGreen(c) + 24.966 * qBlue(c)) / 255.0;
      luma.push_back(static_cast<uint8_t>(value + 0.5));
    }
  }
  return luma;
}
