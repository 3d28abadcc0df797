/*
 * Reads pixels back from an X server's root window and injects pointer and key events, all over
 * one xcb connection. The constructor leaves either a usable connection or a text in m_problem,
 * and the input and window methods check both through Connected(). The reading methods send a
 * whole batch of requests before they wait for the first reply, so a batch costs about one round
 * trip. Input is queued as XTEST events and ends in Flush. Minimise records the windows it unmaps
 * in m_minimised, and Restore works from that list, then empties it.
 */
#include "bench/viewer/XDisplayProbe.h"

#include <sys/socket.h>
#include <xcb/xtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/gui/GuiTestSession.h"
#include "tools/agent-sim/AgentSim.h"

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A ZPixmap of a 24-bit screen holds 32 bits per pixel, blue first: QImage's RGB32 layout.
constexpr int kBytesPerPixel = 4;

}  // namespace

XDisplayProbe::XDisplayProbe(const std::string& display) {
  int screenNumber = 0;
  m_connection = xcb_connect(display.c_str(), &screenNumber);
  // xcb_connect returns an object even when it fails, and that object must still be disconnected.
  // The null pointer then keeps the destructor from doing it twice.
  if (xcb_connection_has_error(m_connection) != 0) {
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_problem = "cannot connect to X display " + display;
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
  // The iterator can only step forward; rem reaches 0 when the display string names a screen that
  // the server lacks.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
    xcb_screen_next(&screens);
  }
  if (screens.rem == 0 || screens.data->root_depth != 24) {
    m_problem = "the X screen is not 24 bits deep";
    return;
  }
  m_root = screens.data->root;
  // This reply belongs to the connection's cache, so it is not wrapped in Reply and must not be
  // freed.
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
  if (xtest == nullptr || xtest->present == 0) {
    m_problem = "the X server has no XTEST extension";
  }
}

XDisplayProbe::~XDisplayProbe() {
  if (m_connection != nullptr) {
    xcb_disconnect(m_connection);
  }
}

pid_t XDisplayProbe::ServerPid() const {
  if (m_connection == nullptr) {
    return -1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(xcb_get_file_descriptor(m_connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) {
    return -1;
  }
  return peer.pid;
}

bool XDisplayProbe::Pixels(const std::vector<ScreenPoint>& points, std::vector<uint32_t>* rgb) {
  rgb->clear();
  if (m_connection == nullptr) {
    return false;
  }
  std::vector<xcb_get_image_cookie_t> cookies;
  for (const ScreenPoint& p : points) {
    cookies.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(p.x),
                                    static_cast<int16_t>(p.y), 1, 1, ~0u));
  }
  bool answered = true;
  // The loop goes on after a failure so that the reply to every cookie is collected. When the
  // result is false, rgb may be shorter than points and its entries no longer match them by index.
  for (const xcb_get_image_cookie_t& cookie : cookies) {
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_connection, cookie, nullptr));
    if (reply == nullptr || xcb_get_image_data_length(reply.get()) < kBytesPerPixel) {
      answered = false;
      continue;
    }
    const uint8_t* bgrx = xcb_get_image_data(reply.get());
    // The bytes 33 22 11 00 become 0x112233; the fourth byte is padding.
    rgb->push_back(uint32_t{bgrx[2]} << 16 | uint32_t{bgrx[1]} << 8 | bgrx[0]);
  }
  return answered && rgb->size() == points.size();
}

int XDisplayProbe::CounterIn(const ScreenRect& area) {
  return CountersIn({area}).front();
}

std::vector<int> XDisplayProbe::CountersIn(const std::vector<ScreenRect>& areas) {
  std::vector<xcb_get_image_cookie_t> cookies;
  for (const ScreenRect& area : areas) {
    cookies.push_back(RequestBand(area));
  }
  std::vector<int> counters;
  for (size_t i = 0; i < areas.size(); ++i) {
    counters.push_back(CounterOf(areas[i], cookies[i]));
  }
  return counters;
}

namespace {

// At least one pixel column for each counter block, and a height whose eighth is at least one row.
// RequestBand and CounterOf must apply the same test: it keeps CounterOf from waiting on the empty
// cookie of a request that was never sent.
bool Readable(xcb_connection_t* connection, const ScreenRect& area) {
  return connection != nullptr && area.width >= agentsim::kCounterBlocks && area.height >= 8;
}

}  // namespace

xcb_get_image_cookie_t XDisplayProbe::RequestBand(const ScreenRect& area) {
  if (!Readable(m_connection, area)) {
    return {};
  }
  return xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(area.x),
                       static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                       static_cast<uint16_t>(area.height / 8), ~0u);
}

int XDisplayProbe::CounterOf(const ScreenRect& area, xcb_get_image_cookie_t cookie) {
  if (!Readable(m_connection, area)) {
    return kNoAnswer;
  }
  const int bandRows = area.height / 8;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_connection, cookie, nullptr));
  const int bytesPerLine = area.width * kBytesPerPixel;
  // The length is checked before the bytes are wrapped: an area of 800 x 480 needs 3200 bytes x 60
  // rows = 192000.
  if (reply == nullptr || xcb_get_image_data_length(reply.get()) < bytesPerLine * bandRows) {
    return kNoAnswer;
  }
  // The reader judges the band as the top eighth of the whole area; the rows below it stay unread.
  const QImage band(xcb_get_image_data(reply.get()), area.width, bandRows, bytesPerLine, QImage::Format_RGB32);
  // band borrows the reply's memory without a copy, so reply has to outlive it.
  const std::vector<uint8_t> luma = LumaOf(band, band.rect());
  // The plane has the size of the whole area and is zeroed each time, so no rows of an earlier
  // grab remain below the band.
  m_luma.assign(static_cast<size_t>(area.width) * static_cast<size_t>(area.height), 0);
  std::copy(luma.begin(), luma.end(), m_luma.begin());
  return agentsim::ReadFrameCounter(m_luma.data(), area.width, area.height, area.width);
}

bool XDisplayProbe::MovePointer(int x, int y) {
  if (!Connected()) {
    return false;
  }
  xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  return Flush();
}

bool XDisplayProbe::ClickLeftButton() {
  if (!Connected()) {
    return false;
  }
  xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  return Flush();
}

bool XDisplayProbe::TypeKey(uint32_t keysym, uint32_t modifierKeysym) {
  if (!Connected()) {
    return false;
  }
  // Both keys are looked up before any event is sent, so an unknown keysym cannot leave the
  // modifier held down. 0 can mean "none" because X keycodes start at 8.
  const uint8_t key = KeycodeOf(keysym);
  const uint8_t modifier = modifierKeysym != 0 ? KeycodeOf(modifierKeysym) : 0;
  if (key == 0 || (modifierKeysym != 0 && modifier == 0)) {
    return false;
  }
  if (modifier != 0) {
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (modifier != 0) {
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  return Flush();
}

xcb_atom_t XDisplayProbe::Atom(const char* name) {
  // The 0 (only_if_exists) makes the server create the atom when it does not exist yet.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void XDisplayProbe::SetWmState(xcb_window_t window, uint32_t state) {
  const xcb_atom_t wmState = Atom("WM_STATE");
  const uint32_t value[2] = {state, XCB_WINDOW_NONE};
  xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, value);
}

bool XDisplayProbe::Minimise(pid_t pid) {
  if (!Connected()) {
    return false;
  }
  constexpr uint32_t kIconicState = 3;
  const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
  // Only direct children of the root are listed, which is where top-level windows sit when no
  // window manager reparents them.
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
  if (tree == nullptr) {
    return false;
  }
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
    Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A window without the property yields length 0, so the length is tested before the value is
    // read. Windows already unmapped are skipped, so a repeated call does not record them twice.
    if (attributes == nullptr || attributes->map_state != XCB_MAP_STATE_VIEWABLE || owner == nullptr ||
        xcb_get_property_value_length(owner.get()) != 4 ||
        *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) != static_cast<uint32_t>(pid)) {
      continue;
    }
    SetWmState(children[i], kIconicState);
    xcb_unmap_window(m_connection, children[i]);
    m_minimised.push_back(children[i]);
  }
  return Flush() && !m_minimised.empty();
}

bool XDisplayProbe::Restore() {
  if (!Connected() || m_minimised.empty()) {
    return false;
  }
  constexpr uint32_t kNormalState = 1;
  for (xcb_window_t window : m_minimised) {
    SetWmState(window, kNormalState);
    xcb_map_window(m_connection, window);
  }
  m_minimised.clear();
  return Flush();
}

uint8_t XDisplayProbe::KeycodeOf(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(m_connection);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      m_connection,
      xcb_get_keyboard_mapping(m_connection, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)), nullptr));
  if (reply == nullptr || reply->keysyms_per_keycode == 0) {
    return 0;
  }
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  for (int i = 0; i < total; ++i) {
    if (keysyms[i] == keysym) {
      // The table holds keysyms_per_keycode entries for each keycode: with first 8 and 7 entries,
      // index 16 gives 8 + 2 = 10. The column is dropped, so a keysym from a shifted column needs
      // its modifier from the caller.
      return static_cast<uint8_t>(first + i / reply->keysyms_per_keycode);
    }
  }
  return 0;
}

// The server handles one client's requests in order, so a reply to this last one shows that the
// earlier ones were processed. True means the server answered, not that it accepted each event.
bool XDisplayProbe::Flush() {
  // A round trip: the events have been handled by the server when this returns.
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  return reply != nullptr;
}
