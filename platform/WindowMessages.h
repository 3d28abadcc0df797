// The window messages that the core sends to the shell, with the numbers and parameters of the
// design. Their delivery is MessageTarget's business.
#pragma once

#include <cstdint>

namespace msg {

constexpr uint32_t kUser = 0x0400;
// wParam: a zero-terminated UTF-16 text (const char16_t*) owned by the sender and valid only during
// the synchronous Send; lParam 0. The main window copies it into its status line.
constexpr uint32_t WM_STATUS_TEXT = kUser + 100;
// wParam 0, lParam 0; sent once for every live connection that failed, ended or idled (not for one
// the session closed itself, nor for a test login's). Whether a new start follows is the
// receiver's decision.
constexpr uint32_t WM_LINK_DOWN = kUser + 106;
// wParam 0, lParam 0; sent when the server refused the login of a live connection, after the
// agent client's message box was answered.
constexpr uint32_t WM_LOGIN_REFUSED = kUser + 107;
// wParam 0, lParam 0; posted once a live connection has delivered pictures for a while
// (LiveShowDataProvider::kStableStreamMs): the link works, so failures in a row count from 0 again.
constexpr uint32_t WM_STREAM_STABLE = kUser + 108;
// Posted by the server-check thread; wParam 0 for success, 1 for failure; lParam 0.
constexpr uint32_t WM_SERVER_CHECK = kUser + 103;

}  // namespace msg
